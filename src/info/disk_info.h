// The disk information screen: every field of the drive parameter block, one per row.
#pragma once

#include "disk/drive_params.h"

void show_disk_info(const DriveParams& params);

// How many thousand bytes of the drive's volume its image lacks (rounded up, so that any part
// counts), or 0 when the image or device holds the whole volume. A truncated image opens like a
// whole one; the screens that open a drive or show its geometry say so with this.
unsigned long missing_kilobytes(int drive);
