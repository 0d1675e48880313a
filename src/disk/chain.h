// Chain walks over the FAT image, with loop detection by turning points.
#pragma once

#include <cstddef>
#include <cstdint>

#include "disk/fat_image.h"

// Shared by the walks; each multi-step walk clears it first. A turn of 0 means none recorded,
// since clusters start at 2.
struct WalkState {
    int16_t direction = 0;
    uint32_t turn_low = 0;
    uint32_t turn_high = 0;
};

extern WalkState walk_state;

bool carries_link(uint32_t cluster, uint32_t highest_cluster, const FatImage& image);
uint32_t next_link(uint32_t cluster, uint32_t highest_cluster, const FatImage& image);
uint32_t prev_link(uint32_t cluster, uint32_t highest_cluster, const FatImage& image);
uint32_t chain_start(uint32_t cluster, uint32_t highest_cluster, const FatImage& image);
uint32_t chain_end(uint32_t cluster, uint32_t highest_cluster, const FatImage& image);
// Returns 0 when first carries no link, and -1 when the chain loops.
int32_t chain_length(uint32_t first, uint32_t highest_cluster, const FatImage& image);
// Capacity counts the closing end value: 4 slots list at most three clusters.
void list_chain(uint32_t first, uint32_t highest_cluster, const FatImage& image,
                uint32_t* slots, std::size_t capacity);
