#include "disk/fat_image.h"

#include <algorithm>
#include <new>

#include "platform/layout/byte_order.h"
#include "disk/chain.h"

namespace {

using fat_layout::FatWidth;

// Both conversions stream the bytes, so a pair of 12-bit entries that straddles two FAT sectors
// is completed from the next sector: a group gathers the three bytes the pair shares, laid out
// as platform/layout/fat_layout.h draws them.
struct Fat12Group {
    uint8_t bytes[3] = {0, 0, 0};
    int filled = 0;
};

uint16_t fat12_even(const Fat12Group& group) {
    return static_cast<uint32_t>(fat_layout::load_entry(FatWidth::FAT12, group.bytes, 0));
}

uint16_t fat12_odd(const Fat12Group& group) {
    return static_cast<uint32_t>(fat_layout::load_entry(FatWidth::FAT12, group.bytes, 1));
}

// The byte at position phase (0, 1, 2) of the pair starting at even entry e, odd entry o.
uint8_t fat12_byte(int phase, uint16_t even, uint16_t odd) {
    uint8_t pair[3] = {0, 0, 0};
    fat_layout::store_entry(FatWidth::FAT12, pair, 0, even);
    fat_layout::store_entry(FatWidth::FAT12, pair, 1, odd);
    return pair[phase];
}

std::size_t entry_count(const DriveParams& params) {
    return static_cast<std::size_t>(params.highest_cluster) + 2;
}

}  // namespace

void allocate_fat_image(const DriveParams& params, FatImage& image) {
    image.entries.assign(entry_count(params), 0);
}

int load_fat(int drive, const DriveParams& params, FatImage& image) {
    return load_fat_copy(drive, params, 0, image);
}

int load_fat_copy(int drive, const DriveParams& params, int copy, FatImage& image) {
    if (copy < 0 || copy >= params.fat_count) return -1;
    const bool wide = fat_is_16bit(params);
    const uint32_t highest = params.highest_cluster;
    // The image must have room for every entry the FAT describes, whatever the caller sized.
    if (image.entries.size() != entry_count(params)) image.entries.resize(entry_count(params), 0);
    if (params.bytes_per_sector == 0) return -1;

    std::vector<uint8_t> sector;
    try {
        sector.assign(params.bytes_per_sector, 0);
    } catch (const std::bad_alloc&) {
        return -1;
    }

    uint32_t i = 0;
    Fat12Group group;
    for (uint32_t k = 0; k < params.sectors_per_fat && i <= highest; ++k) {
        if (absolute_io(ABS_READ, drive, first_fat_sector(params, copy) + k, 1, sector.data()) != 0)
            return -1;
        if (wide) {
            for (std::size_t b = 0; b + 1 < sector.size() && i <= highest; b += 2)
                image.entries[i++] = load_le16(&sector[b]);
        } else {
            for (std::size_t b = 0; b < sector.size() && i <= highest; ++b) {
                group.bytes[group.filled++] = sector[b];
                if (group.filled < 3) continue;
                image.entries[i] = fat12_even(group);
                image.entries[i + 1] = fat12_odd(group);  // i <= highest, so i + 1 is in the image
                i += 2;
                group.filled = 0;
            }
        }
    }
    return wide ? 1 : 0;
}

// How many sectors of a FAT copy hold entries 0 .. highest_cluster, the ones store_fat writes.
uint32_t fat_sectors_written(const DriveParams& params) {
    const uint32_t entries = params.highest_cluster + 1u;
    const uint32_t bytes = fat_is_16bit(params) ? entries * 2 : (entries * 3 + 1) / 2;
    return std::min<uint32_t>(params.sectors_per_fat, (bytes + params.bytes_per_sector - 1) / params.bytes_per_sector);
}

int store_fat(int drive, const DriveParams& params, const FatImage& image, FatCopiesStored stored) {
    const bool wide = fat_is_16bit(params);
    const uint32_t highest = params.highest_cluster;
    if (params.bytes_per_sector == 0 || image.entries.size() < entry_count(params)) return -1;

    std::vector<uint8_t> sector;
    std::vector<uint8_t> on_disk;
    try {
        sector.assign(params.bytes_per_sector, 0);
        on_disk.assign(params.bytes_per_sector, 0);
    } catch (const std::bad_alloc&) {
        return -1;
    }

    // Each sector is its own write, and the disk reset at the end makes them all durable at
    // once; the journal takes the old contents of every sector of the batch before the first.
    const uint32_t sectors = fat_sectors_written(params);
    const uint32_t copies = params.fat_count;
    for (uint32_t copy = 0; copy < copies; ++copy) {
        if (begin_write_batch(drive, first_fat_sector(params, static_cast<int>(copy)), sectors) != 0) {
            disk_reset();
            return -1;
        }
    }
    bool first_copy_failed = false;
    bool other_copy_failed = false;
    uint32_t i = 0;
    int phase = 0;
    for (uint32_t k = 0; k < sectors && !first_copy_failed; ++k) {
        std::size_t b = 0;
        if (wide) {
            for (; b + 1 < sector.size() && i <= highest; b += 2) store_le16(&sector[b], image.entries[i++]);
        } else {
            // i is the even entry of the current pair; it moves on after the middle byte and
            // after the last one, so the odd entry's byte is only written for i <= highest.
            for (; b < sector.size() && i <= highest; ++b) {
                const uint16_t even = image.entries[phase == 2 ? i - 1 : i];
                const uint16_t odd = image.entries[phase == 2 ? i : i + 1];
                sector[b] = fat12_byte(phase, even, odd);
                if (phase > 0) ++i;
                phase = (phase + 1) % 3;
            }
        }
        for (; b < sector.size(); ++b) sector[b] = 0;

        // Only the sectors that differ from the copy are written: a sector that reads back as
        // the image holds it is left alone, one that cannot be read is written. A sector the
        // first copy holds as the image does is one the writer did not change.
        for (uint32_t copy = 0; copy < copies; ++copy) {
            const uint32_t s = first_fat_sector(params, static_cast<int>(copy)) + k;
            const bool same = absolute_io(ABS_READ, drive, s, 1, on_disk.data()) == 0 && on_disk == sector;
            if (same && copy == 0 && stored == FatCopiesStored::CHANGED_SECTORS) break;
            if (same) continue;
            if (absolute_io(ABS_WRITE, drive, s, 1, sector.data()) == 0) continue;
            // A stale further copy is reported too, but only after the first copy is complete.
            if (copy == 0) {
                first_copy_failed = true;
                break;
            }
            other_copy_failed = true;
        }
    }
    // The writes are done only once the disk holds them: a reset that fails fails the store.
    const bool kept = disk_reset() == 0;
    return first_copy_failed || other_copy_failed || !kept ? -1 : 1;
}

uint32_t count_free(uint32_t highest_cluster, const FatImage& image) {
    uint32_t count = 0;
    const std::size_t end = std::min<std::size_t>(highest_cluster + 1u, image.entries.size());
    for (std::size_t c = 0; c < end; ++c) count += image.entries[c] == 0;
    return count;
}

uint32_t next_free(uint32_t cluster, uint32_t highest_cluster, const FatImage& image) {
    for (uint32_t c = cluster + 1u; c <= highest_cluster && c < image.entries.size(); ++c)
        if (image.entries[c] == 0) return static_cast<uint32_t>(c);
    return image.end_of_chain();
}

uint32_t prev_free(uint32_t cluster, const FatImage& image) {
    for (uint32_t c = cluster; c > 2;) {
        --c;
        if (c < image.entries.size() && image.entries[c] == 0) return static_cast<uint32_t>(c);
    }
    return image.end_of_chain();
}

void free_chain(uint32_t first, uint32_t highest_cluster, FatImage& image) {
    if (first < 2 || first > highest_cluster || first >= image.entries.size()) return;
    const uint32_t end = image.end_of_chain();
    // Every step clears the entry it leaves, and next_link answers the end value for a cleared
    // cluster, so a chain that loops back ends the walk by itself.
    uint32_t c = first;
    uint32_t n;
    do {
        n = next_link(c, highest_cluster, image);
        image.entries[c] = 0;
        c = n;
    } while (n != end && n >= 2 && n <= highest_cluster);
}

int allocate_chain(uint32_t first, uint32_t size, const DriveParams& params, FatImage& image) {
    const uint32_t highest = params.highest_cluster;
    if (first < 2 || first > highest || first >= image.entries.size()) return 0;
    if (image.entries[first] != 0) return 0;
    const uint32_t cluster_bytes = bytes_per_cluster(params);
    if (cluster_bytes == 0) return 0;

    // Clusters behind the first; a size of 0 wraps to the largest count and so always fails.
    uint32_t n = size / cluster_bytes;
    if (size % cluster_bytes == 0) n -= 1;

    const uint32_t end = image.end_of_chain();
    uint32_t c = first;
    while (n > 0) {
        const uint32_t g = next_free(c, params.highest_cluster, image);
        if (g == end) break;
        image.entries[c] = g;
        c = g;
        --n;
    }
    image.entries[c] = end;
    if (n > 0) {
        free_chain(first, params.highest_cluster, image);
        return 0;
    }
    return 1;
}
