// The buffers the main menu allocates for the whole run and lends to the editors.
#pragma once

#include <cstdint>
#include <vector>

#include "disk/drive_params.h"

struct SharedBuffers {
    std::vector<uint8_t> sector_buffer;    // bytes per sector + 1
    std::vector<uint8_t> copy_buffer;      // bytes per sector + 1; the sector editor's copy survives calls
    std::vector<uint8_t> cluster_buffer;   // one cluster
};

extern SharedBuffers shared_buffers;

// Sizes the buffers for a drive; false when memory runs out.
bool allocate_shared_buffers(const DriveParams& params);
void release_shared_buffers();
