// Directories inside a volume as DOS walks them: the fixed root directory, or a subdirectory's
// cluster chain, entry by entry up to the end mark. Walks end at the end of the chain, at a
// cluster outside the volume, at a cluster met before, and after the most entries a directory
// can hold.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

#include "platform/dosfs/names.h"
#include "platform/dosfs/volume.h"

namespace platform::dosfs {

constexpr uint32_t MOST_DIRECTORY_ENTRIES = 65536;   // FAT entries of a directory are counted in 16 bits
constexpr uint32_t ROOT_DIRECTORY = 0;

using RawEntry = std::array<uint8_t, dir_entry::BYTES>;

// Where an entry lies on the disk.
struct EntryPlace {
    uint32_t sector = 0;   // absolute volume sector
    uint32_t offset = 0;   // byte offset of the entry in it
    uint32_t index = 0;    // position in the directory
};

// What a search of a directory found.
struct Lookup {
    bool found = false;
    EntryPlace place;
    RawEntry entry{};
    std::vector<EntryPlace> long_names;   // the entry's VFAT long-name entries
    bool free_found = false;              // the first free slot, deleted or the end mark
    EntryPlace free_place;
    bool clear_after_free = false;        // the slot after an end mark that is taken is not empty
    EntryPlace after_free;
    bool chain_intact = true;             // the directory's chain ends with an end mark
    bool on_free_cluster = false;         // a cluster read for the search is free in the FAT
    uint32_t last_cluster = 0;            // the last cluster of a subdirectory's chain
    uint32_t slots = 0;                   // slots the directory holds
};

// Searches the directory (ROOT_DIRECTORY or a subdirectory's first cluster) for name (none:
// only the free slot) and notes the first free slot. DOS_OK or DOS_READ_FAULT.
int find_entry(const Volume& volume, uint32_t directory, const ShortName* name, Lookup& lookup);

// Calls visit with every entry in use (not deleted, no long-name entry) up to the end mark.
int list_entries(const Volume& volume, uint32_t directory, const std::function<void(const RawEntry&)>& visit);

int read_entry(const Volume& volume, const EntryPlace& place, RawEntry& entry);
int write_entry(const Volume& volume, const EntryPlace& place, const RawEntry& entry);

// Marks entries deleted (first byte E5h), one write per sector.
int mark_deleted(const Volume& volume, std::vector<EntryPlace> places);

// Puts entry into the free slot lookup found; a full subdirectory grows by one zero-filled
// cluster first, a full root directory is DOS_ACCESS_DENIED, as is a directory that the search
// found in a cluster the FAT marks free.
int add_entry(Volume& volume, uint32_t directory, const Lookup& lookup, const RawEntry& entry, EntryPlace& placed);

// The start cluster of a directory entry as a directory: 0 stands for the root directory in
// ".." entries, and anything else must be a data cluster. False when the entry is no directory.
bool directory_cluster(const Volume& volume, const RawEntry& entry, uint32_t& cluster);

// An entry's start cluster, with its high word on a FAT32 volume.
uint32_t entry_cluster(const Volume& volume, const RawEntry& entry);
void set_entry_cluster(const Volume& volume, RawEntry& entry, uint32_t cluster);
uint32_t entry_size(const RawEntry& entry);

}  // namespace platform::dosfs
