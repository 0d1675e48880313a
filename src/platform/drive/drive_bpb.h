// Internal to the drive table: the rules a boot sector must keep to be a FAT12, FAT16 or FAT32
// volume, and the DOS parameter blocks built from it.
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
    // A FAT32 BPB: its 16-bit sectors per FAT and root entry count are 0 (sectors_per_fat then
    // holds the 32-bit count), and these fields of its own are read.
    bool fat32 = false;
    uint32_t ext_flags = 0;
    uint32_t fs_version = 0;
    uint32_t root_cluster = 0;
    uint32_t fsinfo_sector = 0;
    uint32_t backup_boot_sector = 0;
};

// Returns nullptr when the sector holds a sane FAT12/FAT16 or FAT32 BPB (and fills out, if
// given), else the reason it does not.
const char* bpb_refusal(const uint8_t* sector, std::size_t length, int dos_major, Geometry* out);
// What a refused sector is not, for the line that gives the reason: "FAT32" when its BPB says it
// is one, else "FAT12/FAT16".
const char* refused_kind(const uint8_t* sector, std::size_t length);

// Fills DPB_BYTES of block in the layout of DOS dos_major (FAT12/FAT16 only).
void fill_dpb(const Geometry& g, int drive, int dos_major, uint8_t* block);
// Fills dpb::ext::BYTES of block: DOS 7.1's extended block, for any of the three widths.
void fill_ext_dpb(const Geometry& g, int drive, uint8_t* block);

}  // namespace platform::drive_detail
