/*
 * Holds changes to directory entries in a list until they are stored, and checks or writes them
 * against the disk. Each entry carries the bytes to write and the bytes its slot held when read,
 * so a slot changed since then is noticed before it is overwritten. The check and the store both
 * go through the list sector by sector, and return 1 for success, 0 when a slot holds something
 * else and -1 for a failure.
 */
#include "disk/pending_entries.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace {

// Must pass before holds or holds_written looks at the entry, as their memcmp would otherwise run
// past the sector buffer.
bool fits(const DriveParams& params, const PendingEntry& entry) {
    return entry.offset + DIR_ENTRY_BYTES <= params.bytes_per_sector;
}

bool holds_written(const std::vector<uint8_t>& sector, const PendingEntry& entry) {
    return std::memcmp(sector.data() + entry.offset, entry.bytes.data(), DIR_ENTRY_BYTES) == 0;
}

// The slot still holds what it held when read, or already what it is to hold: a store stopped
// after its sector was written leaves it so, and the next store writes the rest.
bool holds(const std::vector<uint8_t>& sector, const PendingEntry& entry) {
    return std::memcmp(sector.data() + entry.offset, entry.as_read.data(), DIR_ENTRY_BYTES) == 0 ||
           holds_written(sector, entry);
}

// The entries sorted by sector, so that each sector is read and written once.
std::vector<const PendingEntry*> by_sector(const std::vector<PendingEntry>& entries) {
    std::vector<const PendingEntry*> sorted;
    sorted.reserve(entries.size());
    for (const PendingEntry& entry : entries) sorted.push_back(&entry);
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const PendingEntry* a, const PendingEntry* b) { return a->sector < b->sector; });
    return sorted;
}

// False when the memory runs out and also for a sector size of 0.
bool sector_sized(const DriveParams& params, std::vector<uint8_t>& sector) {
    try {
        sector.assign(params.bytes_per_sector, 0);
    } catch (const std::bad_alloc&) {
        return false;
    }
    return !sector.empty();
}

}  // namespace

void add_pending_entry(std::vector<PendingEntry>& entries, const PendingEntry& entry) {
    for (PendingEntry& held : entries) {
        if (held.sector == entry.sector && held.offset == entry.offset) {
            // Only the new bytes are taken; as_read stays that of the first entry, since the disk
            // is still compared with it.
            held.bytes = entry.bytes;
            return;
        }
    }
    entries.push_back(entry);
}

// The pointer leads into the vector, so adding an entry may invalidate it.
const PendingEntry* pending_entry_at(const std::vector<PendingEntry>& entries, uint32_t sector, uint16_t offset) {
    for (const PendingEntry& entry : entries)
        if (entry.sector == sector && entry.offset == offset) return &entry;
    return nullptr;
}

int pending_entries_current(int drive, const DriveParams& params, const std::vector<PendingEntry>& entries) {
    if (entries.empty()) return 1;
    std::vector<uint8_t> sector;
    if (!sector_sized(params, sector)) return -1;
    uint32_t loaded = 0;
    // Needed because loaded starts at 0, which is also a valid sector number.
    bool have = false;
    for (const PendingEntry* entry : by_sector(entries)) {
        if (!fits(params, *entry)) return -1;
        if (!have || loaded != entry->sector) {
            if (absolute_io(ABS_READ, drive, entry->sector, 1, sector.data()) != 0) return -1;
            loaded = entry->sector;
            have = true;
        }
        if (!holds(sector, *entry)) return 0;
    }
    return 1;
}

int write_pending_entries(int drive, const DriveParams& params, const std::vector<PendingEntry>& entries) {
    if (entries.empty()) return 1;
    std::vector<uint8_t> sector;
    if (!sector_sized(params, sector)) return -1;
    const std::vector<const PendingEntry*> sorted = by_sector(entries);
    int result = 1;
    for (std::size_t i = 0; i < sorted.size() && result == 1;) {
        const uint32_t at = sorted[i]->sector;
        if (absolute_io(ABS_READ, drive, at, 1, sector.data()) != 0) {
            result = -1;
            break;
        }
        // All entries of a sector are checked before the buffer is altered. For sectors 5, 5, 9
        // the first round covers i = 0 to end = 2, the second only index 2. A mismatch leaves this
        // sector unwritten, but sectors stored in earlier rounds stay written.
        std::size_t end = i;
        while (end < sorted.size() && sorted[end]->sector == at) {
            if (!fits(params, *sorted[end])) result = -1;
            else if (!holds(sector, *sorted[end])) result = 0;
            ++end;
        }
        if (result != 1) break;
        bool changes = false;
        for (std::size_t k = i; k < end; ++k) {
            // Compared before the copy, which would make every slot look written already.
            changes = changes || !holds_written(sector, *sorted[k]);
            std::memcpy(sector.data() + sorted[k]->offset, sorted[k]->bytes.data(), DIR_ENTRY_BYTES);
        }
        if (changes && absolute_io(ABS_WRITE, drive, at, 1, sector.data()) != 0) result = -1;
        i = end;
    }
    // Reached after a failure too; a failed reset turns only a success into -1, so an earlier 0 is
    // kept.
    if (disk_reset() != 0 && result == 1) result = -1;
    return result;
}
