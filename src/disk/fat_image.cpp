#include "disk/fat_image.h"

#include <algorithm>
#include <new>
#include <optional>
#include <utility>

#include "platform/layout/boot_sector.h"
#include "platform/layout/byte_order.h"
#include "disk/chain.h"

namespace {

using fat_layout::FatWidth;

// The load streams the bytes, so a pair of 12-bit entries that straddles two FAT sectors is
// completed from the next sector: a group gathers the three bytes the pair shares, laid out as
// platform/layout/fat_layout.h draws them.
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

// The entries of the volume that lie in n sectors of a FAT32 copy from sector k of the copy,
// from first up to before end.
std::pair<std::size_t, std::size_t> fat32_entries_in(const DriveParams& params, uint32_t k, uint32_t n) {
    const std::size_t per_sector = params.bytes_per_sector / 4u;
    const std::size_t first = static_cast<std::size_t>(k) * per_sector;
    return {first, std::min<std::size_t>(first + n * per_sector, params.highest_cluster + 1u)};
}

// Merges the image's entries into run, which holds n sectors of a FAT copy from sector k of the
// copy: the reserved top bits and the bytes behind the last entry stay as the copy holds them.
// With before, only the entries the writer changed (those that differ from before) are merged:
// the copy's other entries stay as it holds them.
void merge_fat32_run(const DriveParams& params, const FatImage& image, uint32_t k, uint32_t n, uint8_t* run,
                     const FatSnapshot* before = nullptr) {
    const auto [first_entry, end] = fat32_entries_in(params, k, n);
    std::optional<FatSnapshot::Reader> was;
    if (before != nullptr) was.emplace(*before);
    for (std::size_t e = first_entry; e < end; ++e)
        if (!was || was->at(static_cast<uint32_t>(e)) != image.entries[e])
            fat_layout::store_entry(FatWidth::FAT32, run, static_cast<uint32_t>(e - first_entry), image.entries[e]);
}

// Whether the writer changed an entry of FAT sector k: one that differs from before.
bool fat32_sector_changed(const DriveParams& params, const FatImage& image, FatSnapshot::Reader& before, uint32_t k) {
    const auto [first_entry, end] = fat32_entries_in(params, k, 1);
    for (std::size_t e = first_entry; e < end; ++e)
        if (before.at(static_cast<uint32_t>(e)) != image.entries[e]) return true;
    return false;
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

// The sectors of a kept copy that differ from what the image makes of them, as the span from
// the first to the last; empty when the copy is level.
struct Span {
    uint32_t first = UINT32_MAX;
    uint32_t last = 0;
    bool empty() const { return first == UINT32_MAX; }
};

// With one copy taken for all, the reserved top bits are brought level too: a sector of a kept
// copy whose entries hold the image's values already (the copy taken) gives its bytes to the
// other copies, so that a copy whose sectors were overwritten (top bits of random bytes) does
// not stay different from it in bits no value shows. donor per sector: the copy, or -1.
bool find_level_donors(int drive, const DriveParams& params, const FatImage& image, std::vector<int>& donor,
                       std::vector<uint8_t>& run, std::vector<uint8_t>& merged) {
    const uint32_t sectors = fat_sectors_written(params);
    const uint32_t run_sectors = fat32_run_sectors(params);
    const uint32_t bps = params.bytes_per_sector;
    donor.assign(sectors, -1);
    for (int copy = 0; copy < params.fat_count; ++copy) {
        if (!fat_copy_kept(params, copy)) continue;
        const uint32_t base = first_fat_sector(params, copy);
        for (uint32_t k = 0; k < sectors; k += run_sectors) {
            const uint32_t n = std::min(run_sectors, sectors - k);
            if (absolute_io(ABS_READ, drive, base + k, static_cast<uint16_t>(n), run.data()) != 0) return false;
            std::copy(run.begin(), run.begin() + static_cast<std::ptrdiff_t>(n * bps), merged.begin());
            merge_fat32_run(params, image, k, n, merged.data());
            for (uint32_t j = 0; j < n; ++j)
                if (donor[k + j] < 0 && std::equal(run.begin() + j * bps, run.begin() + (j + 1) * bps, merged.begin() + j * bps))
                    donor[k + j] = copy;
        }
    }
    return true;
}

// Lays the donors' sectors over merged (n sectors of copy from sector k). false: a read failed.
bool take_level_donors(int drive, const DriveParams& params, const std::vector<int>& donor, int copy, uint32_t k,
                       uint32_t n, uint8_t* merged) {
    const uint32_t bps = params.bytes_per_sector;
    for (uint32_t j = 0; j < n; ++j) {
        const int from = donor[k + j];
        if (from < 0 || from == copy) continue;
        if (absolute_io(ABS_READ, drive, first_fat_sector(params, from) + k + j, 1, merged + j * bps) != 0) return false;
    }
    return true;
}

int store_fat32(int drive, const DriveParams& params, const FatImage& image, FatCopiesStored stored,
                const FatSnapshot* before) {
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
    // The writer changed the entries that differ from before, and writes only those, into every
    // copy's sector as that copy holds it. Without before, a sector the copy the image was loaded
    // from holds as the image does is one the writer did not change. Unless the user took one
    // copy for all, another copy that differs elsewhere stays as it is (it may be the good one).
    const int reference = active_fat_copy(params);
    const bool levelled = stored == FatCopiesStored::LEVELLED;
    const FatSnapshot* only_from = levelled ? nullptr : before;
    std::vector<bool> changed;
    std::vector<int> donor;
    std::vector<Span> spans(params.fat_count);
    try {
        changed.assign(sectors, levelled);
        if (levelled && !find_level_donors(drive, params, image, donor, run, merged)) return -1;
    } catch (const std::bad_alloc&) {
        return -1;
    }
    if (only_from != nullptr) {
        FatSnapshot::Reader was(*only_from);
        for (uint32_t k = 0; k < sectors; ++k) changed[k] = fat32_sector_changed(params, image, was, k);
    }
    for (int pass = 0; pass < params.fat_count; ++pass) {
        const int copy = pass == 0 ? reference : (pass <= reference ? pass - 1 : pass);
        if (!fat_copy_kept(params, copy)) continue;
        const uint32_t base = first_fat_sector(params, copy);
        for (uint32_t k = 0; k < sectors; k += run_sectors) {
            const uint32_t n = std::min(run_sectors, sectors - k);
            // A run the writer changed nothing in is not read: a store of a few entries of a 2 TB
            // volume's FAT reads the runs that hold them.
            if (only_from != nullptr && std::find(changed.begin() + k, changed.begin() + k + n, true) == changed.begin() + k + n)
                continue;
            if (absolute_io(ABS_READ, drive, base + k, static_cast<uint16_t>(n), run.data()) != 0) return -1;
            std::copy(run.begin(), run.begin() + static_cast<std::ptrdiff_t>(n * bps), merged.begin());
            merge_fat32_run(params, image, k, n, merged.data(), only_from);
            if (levelled && !take_level_donors(drive, params, donor, copy, k, n, merged.data())) return -1;
            for (uint32_t j = 0; j < n; ++j) {
                if (std::equal(run.begin() + j * bps, run.begin() + (j + 1) * bps, merged.begin() + j * bps)) continue;
                if (copy == reference && only_from == nullptr) changed[k + j] = true;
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
            merge_fat32_run(params, image, k, n, merged.data(), only_from);
            if (levelled && !take_level_donors(drive, params, donor, copy, k, n, merged.data())) {
                failed = true;
                break;
            }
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

bool fat_end_readable(int drive, const DriveParams& params) {
    const uint32_t sectors = fat_sectors_written(params);
    if (params.bytes_per_sector == 0 || sectors == 0) return false;
    std::vector<uint8_t> sector;
    try {
        sector.assign(params.bytes_per_sector, 0);
    } catch (const std::bad_alloc&) {
        return false;
    }
    const int copy = fat_is_32bit(params) ? active_fat_copy(params) : 0;
    return absolute_io(ABS_READ, drive, first_fat_sector(params, copy) + sectors - 1, 1, sector.data()) == 0;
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

int fat_matches_disk(int drive, const DriveParams& params, const FatImage& image) {
    if (params.bytes_per_sector == 0) return -1;
    bool same = image.entries.size() == entry_count(params);
    const bool read = same && visit_fat_copy(drive, params, fat_is_32bit(params) ? active_fat_copy(params) : 0,
                                             [&](uint32_t first, const uint32_t* values, std::size_t count) {
                                                 for (std::size_t e = 0; e < count && same; ++e)
                                                     same = image.at(first + static_cast<uint32_t>(e)) == values[e];
                                             });
    if (!read && same) return -1;
    return same ? 1 : 0;
}

namespace {

// The bytes an entry's value lies in: a 12-bit entry shares each of its two with a neighbour.
std::size_t entry_span(FatWidth width) { return width == FatWidth::FAT32 ? 4 : 2; }

// The FAT sector that begins at byte first of a copy, and the entries whose bytes lie in it: a
// 12-bit entry may lie half in the sector before or after.
struct FatSector {
    FatWidth width;
    uint64_t first;
    std::vector<uint8_t>& bytes;

    uint32_t first_entry() const {
        const uint64_t e = width == FatWidth::FAT12 ? first * 2 / 3 : first / entry_span(width);
        return static_cast<uint32_t>(e > 0 ? e - 1 : 0);
    }
    bool holds_entry_from(uint32_t index) const {
        return fat_layout::entry_offset(width, index) < first + bytes.size();
    }
    bool holds(uint32_t index) const {
        const uint64_t offset = fat_layout::entry_offset(width, index);
        return offset < first + bytes.size() && offset + entry_span(width) > first;
    }
    // Sets entry index to value in the bytes of it that lie in the sector, every other entry's
    // bits (and a FAT32 entry's reserved ones) left as the sector holds them.
    void put(uint32_t index, uint32_t value) {
        uint8_t window[6] = {};
        // An index of the same parity stands for it: a 12-bit entry's nibbles depend on it.
        const uint32_t stand_in = width == FatWidth::FAT12 ? (index & 1u) : 0;
        const std::size_t at = fat_layout::entry_offset(width, stand_in);
        const uint64_t offset = fat_layout::entry_offset(width, index);
        const std::size_t span = entry_span(width);
        for (std::size_t b = 0; b < span; ++b)
            if (offset + b >= first && offset + b < first + bytes.size()) window[at + b] = bytes[offset + b - first];
        fat_layout::store_entry(width, window, stand_in, value);
        for (std::size_t b = 0; b < span; ++b)
            if (offset + b >= first && offset + b < first + bytes.size()) bytes[offset + b - first] = window[at + b];
    }
};

}  // namespace

int store_fat(int drive, const DriveParams& params, const FatImage& image, FatCopiesStored stored,
              const FatSnapshot* before_snapshot) {
    const FatWidth width = fat_width(params);
    const uint32_t highest = params.highest_cluster;
    if (params.bytes_per_sector == 0 || image.entries.size() < entry_count(params)) return -1;
    if (fat_is_32bit(params)) return store_fat32(drive, params, image, stored, before_snapshot);

    std::vector<uint8_t> sector;
    std::vector<uint8_t> on_disk;
    FatImage first_copy;
    const FatImage* before = nullptr;   // a 12- or 16-bit FAT is small: the snapshot is read out
    std::vector<bool> journaled;     // per copy: the journal holds its old contents
    try {
        sector.assign(params.bytes_per_sector, 0);
        on_disk.assign(params.bytes_per_sector, 0);
        journaled.assign(params.fat_count, true);
        if (before_snapshot != nullptr) {
            first_copy.entries = before_snapshot->expanded();
            before = &first_copy;
        }
        // Without the FAT the copies held, the first copy as the disk holds it now says what the
        // writer changed; when it cannot be read, every entry is taken as changed.
        if (before == nullptr && stored == FatCopiesStored::CHANGED_SECTORS) {
            allocate_fat_image(params, first_copy);
            if (load_fat_copy(drive, params, 0, first_copy) != -1) before = &first_copy;
        }
    } catch (const std::bad_alloc&) {
        return -1;
    }
    // The writer's entries: those it changed, or every one when the copies are to be levelled.
    const auto writers = [&](uint32_t e) {
        return stored == FatCopiesStored::LEVELLED || before == nullptr || image.at(e) != before->at(e);
    };

    // Each sector is its own write, and the disk reset at the end makes them all durable at
    // once; the journal takes the old contents of every sector of the batch before the first. A
    // later copy whose old contents the journal cannot take (an image cut short inside it) is
    // not written, and the store fails, but only after the first copy is complete.
    const uint32_t sectors = fat_sectors_written(params);
    const uint32_t copies = params.fat_count;
    bool first_copy_failed = false;
    bool other_copy_failed = false;
    for (uint32_t copy = 0; copy < copies; ++copy) {
        if (begin_write_batch(drive, first_fat_sector(params, static_cast<int>(copy)), sectors) == 0) continue;
        if (copy == 0) {
            disk_reset();
            return -1;
        }
        journaled[copy] = false;
        other_copy_failed = true;
    }
    for (uint32_t k = 0; k < sectors && !first_copy_failed; ++k) {
        const uint64_t first = uint64_t{k} * params.bytes_per_sector;
        const FatSector image_sector{width, first, sector};
        bool changed = false;
        for (uint32_t e = image_sector.first_entry(); e <= highest && image_sector.holds_entry_from(e) && !changed; ++e)
            changed = image_sector.holds(e) && writers(e);
        // A sector where the writer changed nothing stays as every copy holds it: a copy that
        // differs there may be the good one.
        if (!changed) continue;

        // Each copy takes the writer's entries into the sector as it holds it: its other entries,
        // and the bytes behind the last entry, stay. A sector that cannot be read takes the
        // image's entries, all of them (no byte of it is taken from the failed read), and so does
        // every copy that is to be levelled, bytes behind the last entry zero, as the first copy.
        const bool levelled = stored == FatCopiesStored::LEVELLED;
        for (uint32_t copy = 0; copy < copies; ++copy) {
            if (!journaled[copy]) continue;
            const uint32_t s = first_fat_sector(params, static_cast<int>(copy)) + k;
            const bool read = absolute_io(ABS_READ, drive, s, 1, on_disk.data()) == 0;
            const bool whole = !read || levelled;
            if (whole) {
                std::fill(sector.begin(), sector.end(), uint8_t{0});
            } else {
                sector = on_disk;
            }
            // The image's entry behind the last shares the last 12-bit pair: it is written back as
            // it was loaded.
            const uint32_t last = whole ? highest + 1 : highest;
            FatSector target{width, first, sector};
            for (uint32_t e = target.first_entry(); e <= last && target.holds_entry_from(e); ++e)
                if (target.holds(e) && (whole || writers(e))) target.put(e, image.at(e));
            if (read && sector == on_disk) continue;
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
