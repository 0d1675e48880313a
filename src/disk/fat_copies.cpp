#include "disk/fat_copies.h"

#include <algorithm>
#include <new>

int compare_fat_copies(int drive, const DriveParams& params, int reference, FatCopies& out) {
    out = FatCopies{};
    out.copies = params.fat_count;
    out.reference = reference;
    out.readable.assign(static_cast<std::size_t>(out.copies), false);
    out.differing.assign(static_cast<std::size_t>(out.copies), 0);
    // The reference copy is held whole; every other copy is compared with it piece by piece
    // (a 2 TB FAT32 volume's copy takes 256 MB as an image).
    FatImage base;
    try {
        allocate_fat_image(params, base);
    } catch (const std::bad_alloc&) {
        return -1;
    }
    if (load_fat_copy(drive, params, reference, base) == -1) return -1;
    out.readable[static_cast<std::size_t>(reference)] = true;
    const uint32_t last = params.highest_cluster;
    std::vector<bool> differs;
    std::vector<bool> differs_here;
    try {
        differs.assign(static_cast<std::size_t>(last) + 1, false);
        differs_here.assign(static_cast<std::size_t>(last) + 1, false);
    } catch (const std::bad_alloc&) {
        return -1;
    }
    for (int copy = 0; copy < out.copies; ++copy) {
        if (copy == reference) continue;
        // A copy that cannot be read whole is no copy to compare or to take: what was compared
        // of it before the failed sector counts for nothing.
        std::fill(differs_here.begin(), differs_here.end(), false);
        uint32_t differing = 0;
        const bool whole = visit_fat_copy(drive, params, copy, [&](uint32_t first, const uint32_t* values, std::size_t count) {
            for (std::size_t e = 0; e < count; ++e) {
                const auto c = static_cast<uint32_t>(first + e);
                if (c > last || values[e] == base.at(c)) continue;
                ++differing;
                differs_here[c] = true;
            }
        });
        if (!whole) continue;
        out.readable[static_cast<std::size_t>(copy)] = true;
        out.differing[static_cast<std::size_t>(copy)] = differing;
        for (uint32_t c = 0; c <= last; ++c)
            if (differs_here[c]) differs[c] = true;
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
