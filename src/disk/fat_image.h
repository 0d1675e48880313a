// The whole FAT in memory, its entries' values indexed by cluster number.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "disk/drive_params.h"
#include "disk/fat_snapshot.h"
#include "platform/layout/fat_layout.h"

struct FatImage {
    // highest_cluster + 2 entries; entry 1 is the end-of-chain value.
    std::vector<uint32_t> entries;

    // Entry 1 as the FAT holds it is the end-of-chain value of the whole program. A damaged
    // entry 1 (a 16-bit FAT whose entry 1 is not 0xFFFF, e.g. with its clean-shutdown bit
    // cleared; a 12-bit one that is neither 0x0FFF nor 0xFFFF) would make chains end at, and
    // new chains be closed with, a value that may be a cluster number; the width's full value
    // is taken instead. The entry itself stays as stored, so store_fat writes it back unchanged.
    // A FAT32 entry 1 keeps two flags in its value (bits 27 and 26, clean shutdown and no disk
    // error), so its end value is the width's too.
    uint32_t end_of_chain() const {
        if (entries.size() < 2) return FAT16_END;
        const fat_layout::FatWidth width = fat_layout::fat_width_for(entries.size() - 2);
        if (width == fat_layout::FatWidth::FAT32) return FAT32_END;
        if (width != fat_layout::FatWidth::FAT12) return FAT16_END;
        return entries[1] == FAT12_END || entries[1] == FAT16_END ? entries[1] : FAT12_END;
    }
    uint32_t bad_cluster_mark() const { return static_cast<uint32_t>(fat_layout::bad_mark_below(end_of_chain())); }
    // End values are those above the bad-cluster mark: other systems close chains with any of
    // them, not only with the value entry 1 holds.
    bool is_end_value(uint32_t value) const { return value > bad_cluster_mark(); }

    static constexpr uint16_t FAT12_END = fat_layout::end_mark(fat_layout::FatWidth::FAT12);
    static constexpr uint16_t FAT16_END = fat_layout::end_mark(fat_layout::FatWidth::FAT16);
    static constexpr uint32_t FAT32_END = fat_layout::end_mark(fat_layout::FatWidth::FAT32);
    // Entry c, or 0 for an index outside the image.
    uint32_t at(uint32_t c) const { return c < entries.size() ? entries[c] : 0; }
};

// Sizes the image for the drive (highest_cluster + 2 entries, all 0).
void allocate_fat_image(const DriveParams& params, FatImage& image);

// Whether the last sector of the FAT that load_fat reads can be read. A boot sector may claim
// a FAT of 1 GB on an image of a few megabytes: its image is not allocated before the disk is
// known to hold it.
bool fat_end_readable(int drive, const DriveParams& params);

// Reads the FAT (the active copy of a FAT32 volume whose copies are not mirrored, else the
// first): 0 12-bit, 1 16-bit, 2 32-bit, -1. A FAT32 entry is held as its 28-bit value.
int load_fat(int drive, const DriveParams& params, FatImage& image);
// The same from copy 0 .. fat_count - 1 of the FAT; -1 also for a copy the volume lacks.
int load_fat_copy(int drive, const DriveParams& params, int copy, FatImage& image);
// Hands copy copy of the FAT to visit piece by piece, entries 0 .. highest_cluster by rising
// cluster (visit(first, values, count)); a FAT32 FAT a run at a time, so that no whole second
// image is taken. false when a sector of the copy cannot be read (what was handed on before is
// then no copy of the FAT) or the copy is not on the volume.
using FatPieceVisit = std::function<void(uint32_t first, const uint32_t* values, std::size_t count)>;
bool visit_fat_copy(int drive, const DriveParams& params, int copy, const FatPieceVisit& visit);
// Whether the FAT the disk holds now (the copy load_fat reads) is what the snapshot holds: 1 it
// is, 0 it is not, -1 it cannot be read.
int fat_matches_disk(int drive, const DriveParams& params, const FatSnapshot& snapshot);
int fat_matches_disk(int drive, const DriveParams& params, const FatImage& image);
// What a store writes to the copies. A writer writes what it changed: the entries that differ
// from the FAT the copies held before, each into every copy's sector as that copy holds it, so a
// second copy that differs elsewhere, even in the same sector, keeps its entries there (it may
// be the good one). Only when the user took one copy's contents for all are the copies brought
// level wherever they differ from the image.
enum class FatCopiesStored { CHANGED_SECTORS, LEVELLED };
// Writes the image to the FAT copies, each sector only where a copy differs from what it is to
// hold (a sector that cannot be read takes the image's entries). before is the FAT the disk held
// when the image was taken (the session's disk_fat); without it the first copy as the disk
// holds it now, and every entry when that cannot be read. 1 / -1: a sector of any copy could not
// be written (the first copy is complete before a later copy's failure is reported), or the
// disk reset failed. FAT32 writes only the kept copies (fat_copy_kept), each entry merged into
// what the copy holds so that its reserved top 4 bits stay, and brings the FSInfo sector's free
// count and next free cluster level with the image; a sector of a kept copy that cannot be read
// fails the store before anything is written, and without before the active copy says what the
// writer changed.
int store_fat(int drive, const DriveParams& params, const FatImage& image,
              FatCopiesStored stored = FatCopiesStored::CHANGED_SECTORS, const FatSnapshot* before = nullptr);
uint32_t count_free(uint32_t highest_cluster, const FatImage& image);
uint32_t next_free(uint32_t cluster, uint32_t highest_cluster, const FatImage& image);
uint32_t prev_free(uint32_t cluster, const FatImage& image);
void free_chain(uint32_t first, uint32_t highest_cluster, FatImage& image);
int allocate_chain(uint32_t first, uint32_t size, const DriveParams& params, FatImage& image);
