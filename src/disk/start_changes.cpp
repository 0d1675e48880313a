/*
 * Keeps a list of start cluster changes, one per sector and offset, correct while clusters go on
 * moving in memory, then patches the entries on the disk. Each later move has to pass through
 * follow_moved_cluster before the write, since it can shift both the target and the entry's own
 * place. The write leaves the list as it is, so after a failure the same list can be written
 * again.
 */
#include "disk/start_changes.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "disk/directory.h"

namespace {

bool in_cluster(const DriveParams& params, uint32_t sector, uint32_t cluster) {
    const uint32_t first = first_sector_of_cluster(params, cluster);
    return sector >= first && sector - first < sectors_per_cluster(params);
}

}  // namespace

uint32_t start_after_changes(uint32_t start, const std::vector<StartChange>& changes) {
    // One step only: with 5 to 9 and 9 to 12 listed, 5 gives 9.
    for (const StartChange& change : changes)
        if (change.from == start) return change.to;
    return start;
}

void add_start_change(std::vector<StartChange>& changes, const StartChange& change) {
    for (StartChange& held : changes) {
        if (held.sector == change.sector && held.offset == change.offset) {
            // from stays, as the disk still holds it: 5 to 9, then a change to 12, leaves 5 to 12.
            held.to = change.to;
            return;
        }
    }
    changes.push_back(change);
}

void follow_moved_cluster(std::vector<StartChange>& changes, const DriveParams& params, uint32_t cluster,
                          uint32_t copy, uint32_t next) {
    for (StartChange& change : changes) {
        if (change.to == cluster) change.to = copy != 0 ? copy : next;
        // The entry keeps its place within the cluster: its third sector becomes the copy's third.
        if (copy != 0 && in_cluster(params, change.sector, cluster))
            change.sector = change.sector - first_sector_of_cluster(params, cluster) + first_sector_of_cluster(params, copy);
    }
    if (copy == 0) {
        changes.erase(std::remove_if(changes.begin(), changes.end(),
                                     [&](const StartChange& change) { return in_cluster(params, change.sector, cluster); }),
                      changes.end());
    }
}

int write_start_changes(int drive, const DriveParams& params, const std::vector<StartChange>& changes) {
    std::vector<uint8_t> sector;
    try {
        sector.assign(params.bytes_per_sector, 0);
    } catch (const std::bad_alloc&) {
        return -1;
    }
    for (const StartChange& change : changes) {
        if (change.offset + DIR_ENTRY_BYTES > sector.size()) continue;
        // Read anew for each change, so a second entry in the same sector builds on the first
        // one's write.
        if (absolute_io(ABS_READ, drive, change.sector, 1, sector.data()) != 0) return -1;
        DirEntry entry;
        std::memcpy(entry.raw.data(), sector.data() + change.offset, DIR_ENTRY_BYTES);
        const uint8_t first = entry.name()[0];
        if (first == DIR_END_MARK || first == DIR_DELETED_MARK) continue;
        const uint32_t start = entry.start_cluster(params);
        if (start == change.to || start != change.from) continue;
        entry.set_start_cluster(change.to, params);
        std::memcpy(sector.data() + change.offset, entry.raw.data(), DIR_ENTRY_BYTES);
        if (absolute_io(ABS_WRITE, drive, change.sector, 1, sector.data()) != 0) return -1;
    }
    // The entries are written only once the disk holds them: a reset that fails fails the write.
    return disk_reset() == 0 ? 1 : -1;
}
