// A FAT built again from the directory tree, for a volume whose FAT is lost: the root and every
// directory reachable from it are read without the FAT (a directory goes on into the clusters
// that follow while they still hold its entries), each file gets the contiguous chain its start
// cluster and size imply, cut where it would run into a cluster another entry starts at or a
// directory holds, and every other cluster is free (a cluster the FAT in hand marks bad stays
// marked). And whether the second FAT copy is intact and can be taken instead. Nothing here
// writes: the caller takes the image and the entry writes into the session.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "disk/dir_tree.h"
#include "disk/pending_entries.h"

namespace fat_rebuild {

enum class Result {
    WHOLE,              // chained for its whole size
    CUT_BY_DIRECTORY,   // it runs into a cluster a directory holds
    CUT_BY_FILE,        // it runs into a cluster another entry starts at or another file holds
    CUT_BY_VOLUME_END,  // it runs past the last cluster
    CLAIMED_TWICE,      // its first cluster is another entry's, or a directory's
    OUT_OF_RANGE,       // it starts outside the volume
};

struct FileResult {
    std::string path;       // "\DIR\FILE.EXT"
    uint32_t start = 0;
    uint32_t wanted = 0;    // clusters its size implies
    uint32_t chained = 0;   // clusters it got
    Result result = Result::WHOLE;
};

struct Rebuild {
    FatImage fat;                          // the FAT built from the tree
    std::vector<PendingEntry> entries;     // sizes cut to the chains they got
    uint32_t directories = 0;
    uint32_t files_whole = 0;
    std::vector<FileResult> not_whole;     // files cut short or left without a chain, and why
    uint32_t claimed_twice = 0;
    uint32_t unreadable = 0;               // directory clusters or sectors that could not be read
};

// With marks_from (the FAT in hand), the clusters it marks bad that the rebuild chains nothing
// to keep their mark.
Rebuild rebuild_fat(const dir_tree::Disk& disk, const FatImage* marks_from = nullptr);

// Whether the FAT copy fits the tree: entry 0 holds the media byte, entry 1 an end mark, every
// directory reachable by its links ends with an end mark, and every file's chain is as long as
// its size says, with no chain running into another or into itself.
bool fat_fits_tree(const dir_tree::Disk& disk, const FatImage& image);

}  // namespace fat_rebuild
