// Chain walks over the FAT image, with loop detection by turning points.
#pragma once

#include <cstddef>
#include <cstdint>

#include "disk/fat_image.h"

struct WalkState {
    int16_t direction = 0;
    uint16_t turn_low = 0;
    uint16_t turn_high = 0;
};

extern WalkState walk_state;

bool carries_link(uint16_t cluster, uint16_t highest_cluster, const FatImage& image);
uint16_t next_link(uint16_t cluster, uint16_t highest_cluster, const FatImage& image);
uint16_t prev_link(uint16_t cluster, uint16_t highest_cluster, const FatImage& image);
uint16_t chain_start(uint16_t cluster, uint16_t highest_cluster, const FatImage& image);
uint16_t chain_end(uint16_t cluster, uint16_t highest_cluster, const FatImage& image);
int32_t chain_length(uint16_t first, uint16_t highest_cluster, const FatImage& image);
void list_chain(uint16_t first, uint16_t highest_cluster, const FatImage& image,
                uint16_t* slots, std::size_t capacity);
