// Directories inside a volume as DOS walks them: the fixed root directory, or a subdirectory's
// cluster chain, entry by entry up to the end mark. Walks end at the end of the chain, at a
// cluster outside the volume, at a cluster met before, and after the most entries a directory
// can hold.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "platform/dosfs/names.h"
#include "platform/dosfs/volume.h"

namespace platform::dosfs {

constexpr uint32_t MOST_DIRECTORY_ENTRIES = 65536;   // FAT entries of a directory are counted in 16 bits
constexpr uint32_t ROOT_DIRECTORY = 0;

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
    std::vector<EntryPlace> long_names;   // the pieces of the entry's valid long-name set
    bool has_long_name = false;
    std::u16string long_name;
};

// Searches the directory (ROOT_DIRECTORY or a subdirectory's first cluster) for the first entry
// in use that name matches by its 8.3 name or by the long name of the valid set before it; a
// damaged set (a piece missing, out of order or with another checksum) names no entry.
// DOS_OK or DOS_READ_FAULT.
int find_entry(const Volume& volume, uint32_t directory, const NameQuery& name, Lookup& lookup);

// Calls visit with every entry in use (not deleted, no long-name entry) up to the end mark,
// with the long name of its valid set (none: null).
int list_entries(const Volume& volume, uint32_t directory,
                 const std::function<void(const RawEntry&, const std::u16string*)>& visit);

// The stored names of the directory's entries in use, upper-cased (long-name pieces and deleted
// entries do not count): the names an alias must not take.
int stored_names(const Volume& volume, uint32_t directory, std::set<ShortName>& names);

int read_entry(const Volume& volume, const EntryPlace& place, RawEntry& entry);
int write_entry(const Volume& volume, const EntryPlace& place, const RawEntry& entry);

// Marks entries deleted (first byte E5h), one write per sector.
int mark_deleted(const Volume& volume, std::vector<EntryPlace> places);

// Puts entries (a long name's pieces and its short entry, or a short entry alone) into the first
// run of as many free slots one after the other (deleted ones, or from the end mark on); placed
// is where the last of them (the short entry) went. A subdirectory without such a run grows by
// zero-filled clusters first, a full root directory is DOS_ACCESS_DENIED, as is a directory
// that the search found in a cluster the FAT marks free.
int add_entries(Volume& volume, uint32_t directory, const std::vector<RawEntry>& entries, EntryPlace& placed);

// The start cluster of a directory entry as a directory: 0 stands for the root directory in
// ".." entries, and anything else must be a data cluster. False when the entry is no directory.
bool directory_cluster(const Volume& volume, const RawEntry& entry, uint32_t& cluster);

// An entry's start cluster, with its high word on a FAT32 volume.
uint32_t entry_cluster(const Volume& volume, const RawEntry& entry);
void set_entry_cluster(const Volume& volume, RawEntry& entry, uint32_t cluster);
uint32_t entry_size(const RawEntry& entry);

}  // namespace platform::dosfs
