// Internal to the drive table: the rules a boot sector must keep to be a FAT12/FAT16 volume, and
// the DOS parameter block built from it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/layout/boot_sector.h"
#include "platform/layout/volume_areas.h"

namespace platform::drive_detail {

constexpr std::size_t BPB_BYTES = boot_sector::DRIVE_NUMBER;   // what a BPB needs of a sector

// What a boot sector says (its counts), with the areas worked out from them. Every rule only
// reads these fields, so no rule can divide by zero or overflow whatever bytes the sector holds.
struct Geometry : volume_areas::Counts, volume_areas::Areas {
    uint32_t media = 0;
    int dos_major = 5;
};

// Returns nullptr when the sector holds a sane FAT12/FAT16 BPB (and fills out, if given), else
// the reason it does not.
const char* bpb_refusal(const uint8_t* sector, std::size_t length, int dos_major, Geometry* out);

// Fills DPB_BYTES of block in the layout of DOS dos_major.
void fill_dpb(const Geometry& g, int drive, int dos_major, uint8_t* block);

}  // namespace platform::drive_detail
