// The sector view/edit screen.
#pragma once

#include <cstdint>

#include "disk/drive_params.h"
#include "disk/fat_image.h"

// Opens on sector_position and leaves the last sector shown in it.
void sector_editor(int drive, const DriveParams& params, uint32_t& sector_position, FatImage& image);
