// The FAT copies as the disk holds them, side by side: which entries differ from the first
// copy, and which copies could not be read. Copies are numbered from 0 (the first copy) to
// fat_count - 1; every call takes the copy as a parameter, so that a volume whose active copy
// is not the first can be shown the same way.
#pragma once

#include <cstdint>
#include <vector>

#include "disk/drive_params.h"
#include "disk/fat_image.h"

struct FatCopies {
    int copies = 0;                      // fat_count
    int reference = 0;                   // the copy the others are compared with
    std::vector<bool> readable;          // per copy: it could be read whole
    std::vector<uint32_t> differing;     // per copy: how many entries differ from the reference
    // Entries 0 .. highest_cluster where some readable copy differs from the reference, rising.
    std::vector<uint32_t> entries;
};

// Reads every copy and compares it with copy reference. 1, or -1 when the reference copy
// cannot be read (nothing is compared then).
int compare_fat_copies(int drive, const DriveParams& params, int reference, FatCopies& out);

// Whether entry cluster is one where the copies differ (entries is sorted).
bool copies_differ_at(const FatCopies& copies, uint32_t cluster);
// The first differing entry above cluster, or below it for direction < 0; false when none.
bool next_copy_difference(const FatCopies& copies, uint32_t cluster, int direction, uint32_t& found);
