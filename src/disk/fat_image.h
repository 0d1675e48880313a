// The whole FAT in memory as 16-bit entries indexed by cluster number.
#pragma once

#include <cstdint>
#include <vector>

#include "disk/drive_params.h"

struct FatImage {
    // highest_cluster + 2 entries; entry 1 is the end-of-chain value.
    std::vector<uint16_t> entries;

    uint16_t end_of_chain() const { return entries.size() > 1 ? entries[1] : 0xFFFF; }
    uint16_t bad_cluster_mark() const { return static_cast<uint16_t>(end_of_chain() - 8); }
    // Entry c, or 0 for an index outside the image.
    uint16_t at(uint32_t c) const { return c < entries.size() ? entries[c] : 0; }
};

// Sizes the image for the drive (highest_cluster + 2 entries, all 0).
void allocate_fat_image(const DriveParams& params, FatImage& image);

int load_fat(int drive, const DriveParams& params, FatImage& image);    // 0 12-bit, 1 16-bit, -1
int store_fat(int drive, const DriveParams& params, const FatImage& image);  // 1 / -1
uint32_t count_free(uint16_t highest_cluster, const FatImage& image);
uint16_t next_free(uint16_t cluster, uint16_t highest_cluster, const FatImage& image);
uint16_t prev_free(uint16_t cluster, const FatImage& image);
void free_chain(uint16_t first, uint16_t highest_cluster, FatImage& image);
int allocate_chain(uint16_t first, uint32_t size, const DriveParams& params, FatImage& image);
