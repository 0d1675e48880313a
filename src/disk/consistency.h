// The consistency of a volume: the directory tree walked from the root against a FAT image,
// cluster by cluster, and every way the two disagree, as plain records. The walk reads only
// directory blocks and the first sector of lost chains, never writes, and ends on any bytes:
// every cluster is claimed by at most one entry, a directory is read from the clusters its
// own entry claimed, so no cluster is followed or read twice.
//
// The order is a checker's: all entries of a directory claim their chains before the walk
// goes down into its subdirectories, so of two entries that share clusters the one met first
// owns them and the other is cut where it runs into them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "disk/drive_params.h"
#include "disk/fat_image.h"
#include "disk/volume_session.h"

enum class FindingKind : uint8_t {
    LOST_CHAIN,            // clusters in use that no entry reaches
    CROSS_LINK,            // an entry's chain runs into clusters an entry met before owns
    LOOP,                  // a chain comes back to a cluster it holds already
    CHAIN_LONGER,          // a file's chain goes on behind the clusters its size needs
    CHAIN_SHORTER,         // a file's chain ends before its size
    START_FREE,            // an entry starts at a free cluster
    START_BAD,             // an entry starts at a cluster marked bad
    START_OUT_OF_RANGE,    // an entry starts at a number that is no cluster of the volume
    RUNS_INTO_FREE,        // a chain links to a free cluster
    RUNS_INTO_BAD,         // a chain links to a cluster marked bad
    LINK_OUT_OF_RANGE,     // a chain links to a number that is no cluster of the volume
    DIRECTORY_AT_ROOT,     // a subdirectory entry names no cluster (its start is the root's)
    DIRECTORY_SIZE,        // a directory entry with a size other than 0
    BAD_DOT,               // "." does not name its own directory (or is no directory)
    BAD_DOT_DOT,           // ".." does not name the parent directory (or is no directory)
    DOT_MISSING,           // a subdirectory without "."
    DOT_DOT_MISSING,       // a subdirectory without ".."
    DOT_IN_ROOT,           // "." or ".." in the root directory
    UNREADABLE_DIRECTORY,  // a block of a directory could not be read
    COPIES_DIFFER,         // a FAT copy differs from the first one
    UNREADABLE_COPY,       // a FAT copy could not be read
    ENTRIES_BEHIND_END,    // entries in use behind a directory's end mark (a zeroed entry): DOS
                           // and mtools see none of them, fsck.fat sees them all
};

// The command that mends what a finding says.
enum class Repair : uint8_t {
    MAKE_FILE,         // maKfil: give a lost chain an entry
    LOST_DIRECTORIES,  // a lost chain that starts like a directory: relink it
    SIZE,              // the directory editor's Size: the size from the chain
    CHAIN,             // cHain: end, cut or rebuild the chain
    CHECK,             // Check: read the clusters and mark those that cannot be read
    REBUILD,           // rebuild the FAT from the tree
    COPIES,            // the FAT copies side by side: take one for all
    ENTRY,             // the entry itself, in the directory editor
    SECTOR,            // the sector editor: the end mark in front of entries in use
};

// A directory entry the walk met.
struct EntryPlace {
    bool valid = false;
    uint32_t dir_cluster = 0;      // the directory that holds it; 0 the root
    std::string dir_path;          // that directory: "\" or "\DOCS\"
    std::string path;              // the entry: "\DOCS\GUIDE.TXT"
    uint32_t index = 0;            // its index in the directory
    uint32_t start = 0;            // its start cluster
    uint32_t size = 0;
    uint8_t attributes = 0;
};

constexpr std::size_t FINDING_BYTES = 16;

struct Finding {
    FindingKind kind = FindingKind::LOST_CHAIN;
    Repair repair = Repair::CHAIN;
    uint32_t cluster = 0;          // the cluster to look at on the grid; 0 none
    EntryPlace entry;              // the entry the finding is about, when there is one
    EntryPlace other;              // CROSS_LINK: the entry that owns the shared cluster; CHAIN_LONGER:
                                   // the entry whose clusters the chain runs into past its size;
                                   // LOST_CHAIN: an entry behind an end mark that starts at it
    uint32_t clusters = 0;         // chain findings: clusters counted; COPIES_DIFFER: entries that differ
    uint32_t value = 0;            // a link's value, the cluster a dot entry should name, a copy's number (1 ..)
    bool loops = false;            // LOST_CHAIN: the lost chain closes on itself
    bool bytes_read = false;       // LOST_CHAIN: first_bytes hold the chain's first bytes
    uint8_t first_bytes[FINDING_BYTES] = {};
};

// A damaged volume can have more findings than anyone reads: the walk lists this many, in its
// order, and counts the others.
constexpr std::size_t MAX_LISTED_FINDINGS = 65536;

struct ConsistencyReport {
    std::vector<Finding> findings;
    uint32_t unlisted = 0;         // findings behind the listed ones, counted only
    uint32_t files = 0;            // entries walked, "." and ".." not counted
    uint32_t directories = 0;      // subdirectories walked
    uint32_t used_clusters = 0;    // clusters the entries' chains hold
    uint32_t lost_clusters = 0;    // clusters of the lost chains
};

// Walks the tree on the drive against fat (the image, with whatever changes it holds), then
// the lost chains, then the FAT copies on the disk. With pending, the entries' starts and the
// clusters' bytes that wait with those changes (the check's moved starts and cluster copies) are
// taken as they will be once written. 1, or -1 when memory runs out.
int check_consistency(int drive, const DriveParams& params, const FatImage& fat, ConsistencyReport& out,
                      const VolumeSession* pending = nullptr);
