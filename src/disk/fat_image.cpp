#include "disk/fat_image.h"

#include <algorithm>
#include <new>

#include "platform/layout/boot_sector.h"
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
    return static_cast<uint16_t>(fat_layout::load_entry(FatWidth::FAT12, group.bytes, 0));
}

uint16_t fat12_odd(const Fat12Group& group) {
    return static_cast<uint16_t>(fat_layout::load_entry(FatWidth::FAT12, group.bytes, 1));
}

// The byte at position phase (0, 1, 2) of the pair starting at even entry e, odd entry o.
uint8_t fat12_byte(int phase, uint16_t even, uint16_t odd) {
    uint8_t pair[3] = {0, 0, 0};
    fat_layout::store_entry(FatWidth::FAT12, pair, 0, even);
    fat_layout::store_entry(FatWidth::FAT12, pair, 1, odd);
    return pair[phase];
}

// How many sectors of a FAT copy hold entries 0 .. highest_cluster, the ones store_fat writes.
uint32_t fat_sectors_written(const DriveParams& params) {
    const uint64_t bytes = fat_layout::table_bytes(fat_width(params), params.highest_cluster + 1u);
    return static_cast<uint32_t>(
        std::min<uint64_t>(params.sectors_per_fat, (bytes + params.bytes_per_sector - 1) / params.bytes_per_sector));
}

std::size_t entry_count(const DriveParams& params) {
    return static_cast<std::size_t>(params.highest_cluster) + 2;
}

// A FAT32 FAT is read and written in runs of sectors of this many bytes: a 2 TB volume's FAT
// holds 256 MB.
constexpr uint32_t FAT32_RUN_BYTES = 1u << 20;

uint32_t fat32_run_sectors(const DriveParams& params) {
    return std::max<uint32_t>(1, FAT32_RUN_BYTES / params.bytes_per_sector);
}

// Reads a FAT copy run by run, handing each run's entries (from entry first on) to visit until it
// answers false. false when a run cannot be read.
template <typename Visit>
bool read_fat32_runs(int drive, const DriveParams& params, int copy, Visit visit) {
    const uint32_t highest = params.highest_cluster;
    const uint32_t sectors = fat_sectors_written(params);
    const uint32_t run_sectors = fat32_run_sectors(params);
    const uint32_t first = first_fat_sector(params, copy);
    const std::size_t per_sector = params.bytes_per_sector / 4u;
    std::vector<uint8_t> run;
    try {
        run.assign(static_cast<std::size_t>(run_sectors) * params.bytes_per_sector, 0);
    } catch (const std::bad_alloc&) {
        return false;
    }
    uint32_t i = 0;
    for (uint32_t k = 0; k < sectors && i <= highest; k += run_sectors) {
        const uint32_t n = std::min(run_sectors, sectors - k);
        if (absolute_io(ABS_READ, drive, first + k, static_cast<uint16_t>(n), run.data()) != 0) return false;
        const std::size_t count = std::min<std::size_t>(n * per_sector, highest + 1u - i);
        if (!visit(i, run.data(), count)) return true;
        i += static_cast<uint32_t>(count);
    }
    return true;
}

int load_fat32(int drive, const DriveParams& params, int copy, FatImage& image) {
    const bool read = read_fat32_runs(drive, params, copy, [&](uint32_t first, const uint8_t* run, std::size_t count) {
        for (std::size_t e = 0; e < count; ++e)
            image.entries[first + e] = fat_layout::load_entry(FatWidth::FAT32, run, static_cast<uint32_t>(e));
        return true;
    });
    return read ? 2 : -1;
}

// Merges the image's entries into run, which holds n sectors of a FAT copy from sector k of the
// copy: the reserved top bits and the bytes behind the last entry stay as the copy holds them.
void merge_fat32_run(const DriveParams& params, const FatImage& image, uint32_t k, uint32_t n, uint8_t* run) {
    const std::size_t per_sector = params.bytes_per_sector / 4u;
    const std::size_t first_entry = static_cast<std::size_t>(k) * per_sector;
    const std::size_t end = std::min<std::size_t>(first_entry + n * per_sector, params.highest_cluster + 1u);
    for (std::size_t e = first_entry; e < end; ++e)
        fat_layout::store_entry(FatWidth::FAT32, run, static_cast<uint32_t>(e - first_entry), image.entries[e]);
}

// The FSInfo sector's counts as the image gives them: its free clusters, and the first of them
// (FFFFFFFFh when none is free). One pass over the image.
void fsinfo_counts(const DriveParams& params, const FatImage& image, uint32_t& free_count, uint32_t& next_free) {
    free_count = 0;
    next_free = fsinfo::UNKNOWN;
    for (uint32_t c = 2; c <= params.highest_cluster; ++c) {
        if (image.entries[c] != 0) continue;
        if (free_count == 0) next_free = c;
        ++free_count;
    }
}

bool has_fsinfo(const DriveParams& params) {
    return params.fsinfo_sector != boot_sector::NO_SECTOR && params.fsinfo_sector >= 1 &&
           params.fsinfo_sector < params.reserved_sectors;
}

// The FSInfo sector as the disk holds it, read before the FAT is written so that a sector that
// cannot be read fails the store before anything is written. present is false when the volume
// has none (no sector named, or one without the FSInfo signatures, which is left alone).
bool read_fsinfo(int drive, const DriveParams& params, std::vector<uint8_t>& sector, bool& present) {
    present = false;
    if (!has_fsinfo(params) || params.bytes_per_sector < fsinfo::BYTES) return true;
    sector.assign(params.bytes_per_sector, 0);
    if (absolute_io(ABS_READ, drive, params.fsinfo_sector, 1, sector.data()) != 0) return false;
    present = fsinfo::signed_as_fsinfo(sector.data());
    return true;
}

// Brings the FSInfo sector read by read_fsinfo level with the image: written only when its
// counts change. false when the write failed.
bool store_fsinfo(int drive, const DriveParams& params, const FatImage& image, std::vector<uint8_t>& sector) {
    uint32_t free_count = 0;
    uint32_t next_free = 0;
    fsinfo_counts(params, image, free_count, next_free);
    if (!fsinfo::set_counts(sector.data(), free_count, next_free, params.highest_cluster)) return true;
    return begin_write_batch(drive, params.fsinfo_sector, 1) == 0 &&
           absolute_io(ABS_WRITE, drive, params.fsinfo_sector, 1, sector.data()) == 0;
}

// The sectors of each kept copy that differ from what the image makes of them, as the span from
// the first to the last; empty when the copy is level. false when a sector cannot be read.
struct Span {
    uint32_t first = UINT32_MAX;
    uint32_t last = 0;
    bool empty() const { return first == UINT32_MAX; }
};

int store_fat32(int drive, const DriveParams& params, const FatImage& image, FatCopiesStored stored) {
    const uint32_t sectors = fat_sectors_written(params);
    const uint32_t run_sectors = fat32_run_sectors(params);
    const uint32_t bps = params.bytes_per_sector;
    std::vector<uint8_t> run;
    std::vector<uint8_t> merged;
    try {
        run.assign(static_cast<std::size_t>(run_sectors) * bps, 0);
        merged.assign(run.size(), 0);
    } catch (const std::bad_alloc&) {
        return -1;
    }
    // First every kept copy (and the FSInfo sector) is read and compared, so that nothing is
    // written when a sector cannot be read: a FAT sector's reserved bits would be lost.
    std::vector<uint8_t> fsinfo_sector;
    bool fsinfo_present = false;
    if (!read_fsinfo(drive, params, fsinfo_sector, fsinfo_present)) return -1;
    // A sector the copy the image was loaded from holds as the image does is one the writer did
    // not change: unless the user took one copy for all, another copy that differs there stays
    // as it is (it may be the good one).
    const int reference = active_fat_copy(params);
    std::vector<bool> changed;
    std::vector<Span> spans(params.fat_count);
    try {
        changed.assign(sectors, stored == FatCopiesStored::LEVELLED);
    } catch (const std::bad_alloc&) {
        return -1;
    }
    for (int pass = 0; pass < params.fat_count; ++pass) {
        const int copy = pass == 0 ? reference : (pass <= reference ? pass - 1 : pass);
        if (!fat_copy_kept(params, copy)) continue;
        const uint32_t base = first_fat_sector(params, copy);
        for (uint32_t k = 0; k < sectors; k += run_sectors) {
            const uint32_t n = std::min(run_sectors, sectors - k);
            if (absolute_io(ABS_READ, drive, base + k, static_cast<uint16_t>(n), run.data()) != 0) return -1;
            std::copy(run.begin(), run.begin() + static_cast<std::ptrdiff_t>(n * bps), merged.begin());
            merge_fat32_run(params, image, k, n, merged.data());
            for (uint32_t j = 0; j < n; ++j) {
                if (std::equal(run.begin() + j * bps, run.begin() + (j + 1) * bps, merged.begin() + j * bps)) continue;
                if (copy == reference) changed[k + j] = true;
                else if (!changed[k + j]) continue;
                spans[copy].first = std::min(spans[copy].first, k + j);
                spans[copy].last = k + j;
            }
        }
    }
    for (int copy = 0; copy < params.fat_count; ++copy) {
        const Span& span = spans[copy];
        if (span.empty()) continue;
        if (begin_write_batch(drive, first_fat_sector(params, copy) + span.first, span.last - span.first + 1) != 0) {
            disk_reset();
            return -1;
        }
    }
    bool failed = false;
    for (int copy = 0; copy < params.fat_count && !failed; ++copy) {
        const Span& span = spans[copy];
        if (span.empty()) continue;
        const uint32_t base = first_fat_sector(params, copy);
        for (uint32_t k = span.first; k <= span.last && !failed; k += run_sectors) {
            const uint32_t n = std::min(run_sectors, span.last + 1 - k);
            if (absolute_io(ABS_READ, drive, base + k, static_cast<uint16_t>(n), run.data()) != 0) {
                failed = true;
                break;
            }
            std::copy(run.begin(), run.begin() + static_cast<std::ptrdiff_t>(n * bps), merged.begin());
            merge_fat32_run(params, image, k, n, merged.data());
            for (uint32_t j = 0; j < n; ++j) {
                if (!changed[k + j]) continue;
                if (std::equal(run.begin() + j * bps, run.begin() + (j + 1) * bps, merged.begin() + j * bps)) continue;
                if (absolute_io(ABS_WRITE, drive, base + k + j, 1, merged.data() + j * bps) != 0) {
                    failed = true;
                    break;
                }
            }
        }
    }
    if (!failed && fsinfo_present && !store_fsinfo(drive, params, image, fsinfo_sector)) failed = true;
    // The writes are done only once the disk holds them: a reset that fails fails the store.
    const bool kept = disk_reset() == 0;
    return failed || !kept ? -1 : 1;
}

}  // namespace

void allocate_fat_image(const DriveParams& params, FatImage& image) {
    image.entries.assign(entry_count(params), 0);
}

int load_fat(int drive, const DriveParams& params, FatImage& image) {
    return load_fat_copy(drive, params, fat_is_32bit(params) ? active_fat_copy(params) : 0, image);
}

int load_fat_copy(int drive, const DriveParams& params, int copy, FatImage& image) {
    if (copy < 0 || copy >= params.fat_count) return -1;
    const bool wide = fat_is_16bit(params);
    const uint32_t highest = params.highest_cluster;
    // The image must have room for every entry the FAT describes, whatever the caller sized.
    if (image.entries.size() != entry_count(params)) image.entries.resize(entry_count(params), 0);
    if (params.bytes_per_sector == 0) return -1;
    if (fat_is_32bit(params)) return load_fat32(drive, params, copy, image);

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


bool visit_fat_copy(int drive, const DriveParams& params, int copy, const FatPieceVisit& visit) {
    if (copy < 0 || copy >= params.fat_count || params.bytes_per_sector == 0) return false;
    if (!fat_is_32bit(params)) {
        FatImage image;
        try {
            allocate_fat_image(params, image);
        } catch (const std::bad_alloc&) {
            return false;
        }
        if (load_fat_copy(drive, params, copy, image) == -1) return false;
        visit(0, image.entries.data(), static_cast<std::size_t>(params.highest_cluster) + 1u);
        return true;
    }
    std::vector<uint32_t> values;
    try {
        values.assign(static_cast<std::size_t>(fat32_run_sectors(params)) * (params.bytes_per_sector / 4u), 0);
    } catch (const std::bad_alloc&) {
        return false;
    }
    bool whole = true;
    const bool read = read_fat32_runs(drive, params, copy, [&](uint32_t first, const uint8_t* run, std::size_t count) {
        if (count > values.size()) {
            whole = false;
            return false;
        }
        for (std::size_t e = 0; e < count; ++e) values[e] = fat_layout::load_entry(FatWidth::FAT32, run, static_cast<uint32_t>(e));
        visit(first, values.data(), count);
        return true;
    });
    return read && whole;
}

int fat_matches_disk(int drive, const DriveParams& params, const FatSnapshot& snapshot) {
    if (params.bytes_per_sector == 0) return -1;
    if (!fat_is_32bit(params)) {
        FatImage on_disk;
        try {
            allocate_fat_image(params, on_disk);
        } catch (const std::bad_alloc&) {
            return -1;
        }
        if (load_fat(drive, params, on_disk) == -1) return -1;
        return snapshot.same_as(on_disk.entries) ? 1 : 0;
    }
    // A FAT32 FAT is compared run by run: a second image of a 2 TB volume's would take 256 MB.
    bool same = snapshot.size() == entry_count(params);
    FatSnapshot::Reader reader(snapshot);
    const bool read = read_fat32_runs(drive, params, active_fat_copy(params), [&](uint32_t first, const uint8_t* run, std::size_t count) {
        for (std::size_t e = 0; e < count && same; ++e)
            same = reader.at(first + static_cast<uint32_t>(e)) == fat_layout::load_entry(FatWidth::FAT32, run, static_cast<uint32_t>(e));
        return same;
    });
    if (!read) return -1;
    return same ? 1 : 0;
}

int store_fat(int drive, const DriveParams& params, const FatImage& image, FatCopiesStored stored) {
    const bool wide = fat_is_16bit(params);
    const uint32_t highest = params.highest_cluster;
    if (params.bytes_per_sector == 0 || image.entries.size() < entry_count(params)) return -1;
    if (fat_is_32bit(params)) return store_fat32(drive, params, image, stored);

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
