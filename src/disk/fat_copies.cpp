#include "disk/fat_copies.h"

#include <algorithm>
#include <new>

int compare_fat_copies(int drive, const DriveParams& params, int reference, FatCopies& out) {
    out = FatCopies{};
    out.copies = params.fat_count;
    out.reference = reference;
    out.readable.assign(static_cast<std::size_t>(out.copies), false);
    out.differing.assign(static_cast<std::size_t>(out.copies), 0);
    FatImage base;
    FatImage other;
    try {
        allocate_fat_image(params, base);
        allocate_fat_image(params, other);
    } catch (const std::bad_alloc&) {
        return -1;
    }
    if (load_fat_copy(drive, params, reference, base) == -1) return -1;
    out.readable[static_cast<std::size_t>(reference)] = true;
    const uint32_t last = params.highest_cluster;
    std::vector<bool> differs(static_cast<std::size_t>(last) + 1, false);
    for (int copy = 0; copy < out.copies; ++copy) {
        if (copy == reference) continue;
        // A copy that cannot be read whole is no copy to compare or to take: what load_fat_copy
        // left in the image behind the failed sector is not on the disk.
        if (load_fat_copy(drive, params, copy, other) == -1) continue;
        out.readable[static_cast<std::size_t>(copy)] = true;
        for (uint32_t c = 0; c <= last; ++c) {
            if (other.at(c) == base.at(c)) continue;
            ++out.differing[static_cast<std::size_t>(copy)];
            differs[c] = true;
        }
    }
    for (uint32_t c = 0; c <= last; ++c)
        if (differs[c]) out.entries.push_back(c);
    return 1;
}

bool copies_differ_at(const FatCopies& copies, uint32_t cluster) {
    return std::binary_search(copies.entries.begin(), copies.entries.end(), cluster);
}

bool next_copy_difference(const FatCopies& copies, uint32_t cluster, int direction, uint32_t& found) {
    const auto& entries = copies.entries;
    if (direction > 0) {
        const auto at = std::upper_bound(entries.begin(), entries.end(), cluster);
        if (at == entries.end()) return false;
        found = *at;
        return true;
    }
    const auto at = std::lower_bound(entries.begin(), entries.end(), cluster);
    if (at == entries.begin()) return false;
    found = *(at - 1);
    return true;
}
