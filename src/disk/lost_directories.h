// Lost directories: clusters that begin a subdirectory ("." naming the cluster itself, then
// "..") that no directory reachable from the root names, and the plan that links them into the
// tree again. The scan reads the disk only; the plan is a list of FAT entries to set and of
// directory entries to write, which the caller lays into the session (nothing here writes).
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "disk/dir_tree.h"
#include "disk/pending_entries.h"

namespace lost_dirs {

constexpr std::size_t NAMES_SHOWN = 4;

struct LostDirectory {
    uint32_t cluster = 0;
    uint32_t parent = 0;               // what its ".." names (0: the root)
    bool parent_alive = false;         // the root, or a directory reachable from it
    uint32_t entries = 0;              // entries in use, "." and ".." too
    uint32_t files = 0;
    uint32_t subdirs = 0;
    std::vector<std::string> names;    // the first NAMES_SHOWN names
};

struct Scan {
    std::vector<LostDirectory> found;
    uint32_t clusters_read = 0;        // clusters outside the tree that were looked at
    uint32_t unreadable = 0;           // of those, clusters that could not be read
};

// Walks the tree from the root by the FAT and looks at every cluster nothing of it holds. A lost
// directory named by another lost one is not listed: it comes back with the one that names it.
Scan scan_lost_directories(const dir_tree::Disk& disk, const FatImage& fat);

enum class Refusal {
    NONE,
    NOT_A_DIRECTORY,     // the cluster no longer begins a directory
    INSIDE_ANOTHER,      // it was taken in with a directory relinked before it
    CROSSES,             // a chain of it or of an entry inside runs into a cluster in use
    LOOPS,               // a chain of an entry inside runs into itself
    NO_ROOM,             // neither its parent nor the root has a free entry (or a free FOUND.nnn)
    UNREADABLE,          // a cluster of it or of a directory inside cannot be read
};

struct Outcome {
    uint32_t cluster = 0;
    Refusal refusal = Refusal::NONE;
    std::string name;                  // the entry's name: "FOUND.000"
    uint32_t into = 0;                 // the directory that holds it (0: the root)
    uint32_t directories = 0;          // directories taken in, the relinked one too
    uint32_t files = 0;
    uint32_t chains_rebuilt = 0;       // chains made anew (their FAT chain was gone)
    uint32_t files_cut = 0;            // files whose chain ended before their size
};

struct Plan {
    std::vector<std::pair<uint32_t, uint32_t>> links;   // FAT entries to set: cluster, value
    std::vector<PendingEntry> entries;
    std::vector<Outcome> outcomes;                       // one a chosen cluster, in order
};

// Plans the relinking of the chosen lost directories (their first clusters), each with every
// directory and file inside: into the directory its ".." names when that one is alive, else
// into the root, as FOUND.nnn; its ".." is made to name that parent. A chain whose FAT entries
// are gone is rebuilt (a directory's by the clusters that still hold its entries, a file's
// contiguous from its start); a chain that runs into a cluster in use refuses the directory.
Plan plan_relink(const dir_tree::Disk& disk, const FatImage& fat, const std::vector<uint32_t>& chosen);

// Lays the plan into fat and pending (add_pending_entry).
void apply_plan(const Plan& plan, FatImage& fat, std::vector<PendingEntry>& pending);

}  // namespace lost_dirs
