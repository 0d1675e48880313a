// The disk information screen: every field of the drive parameter block, one per row.
#pragma once

#include "disk/drive_params.h"

void show_disk_info(const DriveParams& params);
