// Walks of a directory tree that trust the FAT as far as it holds together, or not at all: the
// salvage scans (lost directories, the FAT rebuilt from the tree) read directories by their
// raw clusters and return plain records. Every byte read is taken as possibly damaged: entries
// are checked before use and every walk ends (each cluster is claimed once).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "disk/directory.h"
#include "disk/drive_params.h"
#include "disk/fat_image.h"
#include "disk/pending_entries.h"

namespace dir_tree {

// Where an entry lies on the disk.
struct EntryPlace {
    uint32_t sector = 0;
    uint16_t offset = 0;
};

struct FoundEntry {
    EntryPlace place;
    DirEntry entry;
};

// How the clusters of a directory after its first are found.
enum class ChainBy {
    FAT,            // the FAT's links (a link out of range, free or claimed ends the directory)
    CONTENT,        // the clusters that follow it while they still hold directory entries
    FAT_OR_CONTENT, // the FAT's links where the first cluster's entry is in use, else by content
};

struct WalkedDirectory {
    uint32_t start = 0;                // 0: the root
    uint32_t parent = 0;               // the directory whose entry named it (0: the root)
    uint32_t dot_dot = 0;              // what its ".." entry names (the root: 0)
    std::vector<uint32_t> clusters;    // its chain (a fixed root: none; a FAT32 root: from the root cluster)
    std::vector<FoundEntry> files;     // entries of files in use
    std::vector<FoundEntry> subdirs;   // entries of subdirectories in use (not "." and "..")
    std::vector<EntryPlace> free_slots;// entries never used or deleted, in order
    std::vector<std::string> names;    // "NAME.EXT" of the entries in use, files and subdirectories
    uint32_t dot_dot_sector = 0;       // where its ".." entry lies (0: none)
    bool unreadable = false;           // a cluster or sector of it, or the first cluster of a
                                       // subdirectory it names, could not be read
    bool ends_open = false;            // its chain stopped at a broken link, not an end mark
    bool crosses = false;              // its FAT chain runs into a cluster claimed by another
    bool loops = false;                // its FAT chain runs into one of its own clusters
    uint32_t used_slots = 0;           // entries in use, long-name pieces and "." and ".." too
};

// Claims of clusters: 0 free, else the tag of whoever holds it.
using Claims = std::vector<uint32_t>;
constexpr uint32_t UNCLAIMED = 0;
constexpr uint32_t TREE_TAG = 1;

// Sets a FAT entry of the image (nothing outside it).
void set_fat_entry(FatImage& image, uint32_t cluster, uint32_t value);

// The name as a list shows it: "NAME.EXT", blanks dropped.
std::string entry_name(const DirEntry& entry);
// Whether the 32 bytes can be a directory entry: free, deleted, a long-name piece, or a name of
// characters DOS allows with attributes it sets.
bool plausible_entry(const uint8_t* bytes);
// Whether the entry is "." (dots 1) or ".." (dots 2).
bool is_dot_entry(const DirEntry& entry, int dots);
// Whether the cluster's bytes begin as a subdirectory that lies at cluster does: "." naming
// the cluster, then "..", both directories, and every entry of the first sector plausible.
bool starts_directory(const uint8_t* bytes, std::size_t length, uint32_t cluster, const DriveParams& params);

// What the walks read: a drive, and the entries that wait to be written over what it holds (the
// session's pending_entries), so that a walk sees the directories as Write will leave them.
struct Disk {
    int drive = 0;
    const DriveParams* params = nullptr;
    const std::vector<PendingEntry>* overlay = nullptr;
};

// Reads count clusters from first into out (resized). 0, or -1 when they could not be read.
int read_clusters(const Disk& disk, uint32_t first, uint32_t count, std::vector<uint8_t>& out);
// Reads sector into out (resized), the pending entries laid over it. 0 / -1.
int read_sector(const Disk& disk, uint32_t sector, std::vector<uint8_t>& out);

// Reads the directory at start (0: the root) and every directory below it, claiming their
// clusters with tag, and appends one record a directory (the start first). A directory whose
// first cluster is claimed already is not read again. Files are not claimed here. Without
// below, only the directory at start is read.
void walk_directories(const Disk& disk, const FatImage& fat, ChainBy chain_by, uint32_t start, uint32_t parent,
                      uint32_t tag, Claims& claims, std::vector<WalkedDirectory>& out, bool below = true);

// A file's chain as the FAT holds it, from start.
struct FatChain {
    std::vector<uint32_t> clusters;
    bool loops = false;                // runs into one of its own clusters
    bool crosses = false;              // runs into a cluster claimed by another
    bool broken = false;               // runs into a free, bad or out-of-range link
};
// What a walk along many chains keeps between them to see a chain run into itself: one mark a
// cluster, stamped with the chain's number, so that no walk clears or allocates a whole FAT's
// worth of marks.
struct ChainMarks {
    std::vector<uint32_t> stamp;
    uint32_t chain = 0;
};
FatChain fat_chain(uint32_t start, const FatImage& fat, const Claims& claims, ChainMarks& marks);

// Clusters a file of size bytes fills (0 for an empty file, or for clusters of no bytes).
uint32_t clusters_for(uint32_t size, uint32_t cluster_bytes);

// Clusters a file of size bytes takes from start on, one after another, while none is claimed
// and none after the first is in starts (clusters other entries begin at, sorted).
struct ContiguousChain {
    std::vector<uint32_t> clusters;
    uint32_t wanted = 0;               // clusters the size implies
    enum class Cut { WHOLE, CLAIMED, OTHER_START, VOLUME_END } cut = Cut::WHOLE;
};
ContiguousChain contiguous_chain(uint32_t start, uint32_t size, const DriveParams& params, const Claims& claims,
                                 const std::vector<uint32_t>& starts);

// What a FAT built from scratch holds in entries 0 and 1: the media byte and the end mark.
uint32_t media_entry(const DriveParams& params);
uint32_t end_entry(const DriveParams& params);

}  // namespace dir_tree
