// DOS's own view of a FAT12, FAT16 or FAT32 volume: the geometry from its boot sector, the FAT
// (its active copy) in memory, and sector and cluster I/O through the drive table's absolute I/O. Every call of the
// file services mounts the volume afresh, so what it sees is the disk as it is now, whoever wrote
// it last.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "platform/layout/fat_layout.h"
#include "platform/layout/volume_areas.h"

namespace platform::dosfs {

using volume_areas::FIRST_DATA_CLUSTER;

// The boot sector's counts and the areas worked out from them, as the drive table's BPB rules
// read them, with what this driver adds.
struct Geometry : volume_areas::Counts, volume_areas::Areas {
    fat_layout::FatWidth width = fat_layout::FatWidth::FAT12;
    uint32_t free_search_cluster = 0; // where a search for free clusters starts (0: cluster 2)
    // FAT32's own fields (0 for FAT12/FAT16): the root directory's first cluster, the FSInfo
    // sector and the extended flags (active FAT, mirroring).
    uint32_t root_cluster = 0;
    uint32_t fsinfo_sector = 0;
    uint32_t ext_flags = 0;
    bool fat32() const { return width == fat_layout::FatWidth::FAT32; }
    // Whether FAT copy copy is kept: every copy, unless FAT32's extended flags turn mirroring off.
    bool copy_kept(uint32_t copy) const;
    uint32_t active_copy() const;
    uint32_t cluster_bytes() const { return static_cast<uint32_t>(bytes_per_sector * sectors_per_cluster); }
};

struct Volume {
    int drive = -1;
    Geometry geometry;
    std::vector<uint8_t> fat;         // the active FAT copy's entries as the call has changed them
    // The FAT sectors changed since the FAT was read or last stored, with their bytes as they
    // are on the disk: a copy of the whole FAT would double what a call holds (256 MB more on a
    // 2 TB FAT32 volume).
    std::map<uint32_t, std::vector<uint8_t>> stored_sectors;
    mutable bool wrote = false;       // a write was made (or tried) in this call
    // What the FAT and directory sectors this call wrote held before, in the order written, so
    // that a call failing half-way can put them back.
    struct OldSector {
        uint32_t sector;
        std::vector<uint8_t> bytes;
    };
    mutable std::vector<OldSector> old_sectors;
};

// Reads the boot sector and the FAT. DOS_OK, or a DOS error: a drive without a usable FAT12/
// FAT16 boot sector answers DOS_GENERAL_FAILURE, a failed read DOS_READ_FAULT.
int mount(int drive, Volume& volume);

// FAT entries. Values outside the entry width never occur: a FAT12 entry is 12 bits wide.
uint32_t fat_entry(const Volume& volume, uint32_t cluster);
void set_fat_entry(Volume& volume, uint32_t cluster, uint32_t value);
bool is_data_cluster(const Volume& volume, uint32_t value);   // 2 .. highest cluster
bool is_end_of_chain(const Volume& volume, uint32_t value);
uint32_t end_of_chain_mark(const Volume& volume);

// Writes the FAT sectors this call changed into every FAT copy that is kept, and on FAT32 brings
// the FSInfo sector's free count and next free cluster level with the FAT. DOS_OK,
// DOS_WRITE_PROTECTED or DOS_WRITE_FAULT (DOS_READ_FAULT: the FSInfo sector could not be read).
int store_fat(Volume& volume);

uint32_t cluster_first_sector(const Volume& volume, uint32_t cluster);

// Whether sector lies in a data cluster that the FAT marks free (a damaged directory's).
bool in_free_cluster(const Volume& volume, uint32_t sector);

// Absolute I/O with DOS error results: DOS_READ_FAULT, DOS_WRITE_FAULT, DOS_WRITE_PROTECTED.
int read_sectors(const Volume& volume, uint32_t first, uint32_t count, void* buffer);
int write_sectors(const Volume& volume, uint32_t first, uint32_t count, const void* buffer);

// The clusters of a chain from first, in order, up to its end mark. DOS_OK when it ends with an
// end mark; DOS_GENERAL_FAILURE when it meets a cluster outside the volume, a free or bad
// cluster, or one it has met already (clusters then holds the part before that). A first
// cluster of 0 is the empty chain.
int walk_chain(const Volume& volume, uint32_t first, std::vector<uint32_t>& clusters);

// Takes up to count free clusters first-fit from cluster 2 (or the free-search cluster) and
// links them after previous (0: a new chain); the last one ends the chain. In memory only:
// store_fat puts them on the disk. Appends what it took to taken; fewer than count means the
// disk is full.
void allocate_clusters(Volume& volume, uint32_t count, uint32_t previous, std::vector<uint32_t>& taken);

// Marks the chain's clusters free in memory, stopping at anything that is not a data cluster
// of this chain (a loop, a cluster outside the volume).
void release_chain(Volume& volume, uint32_t first);

// Notes a FAT or directory sector's contents before this call writes it.
void note_old_sector(const Volume& volume, uint32_t sector, const uint8_t* bytes);

// Ends a call: one that failed after it wrote FAT or directory sectors gets them back as they
// were (best effort: a sector that cannot be written cannot be put back either), then the disk
// reset. result, or the reset's failure.
int finish_call(const Volume& volume, int result);

// Makes everything this call wrote durable (DOS's disk reset); nothing to do for a call that
// wrote nothing. DOS_OK or DOS_WRITE_FAULT.
int commit_writes(const Volume& volume);

}  // namespace platform::dosfs
