// Directory entries whose start cluster changes together with FAT changes not yet written.
//
// When the FAT check moves the first cluster of a file or directory to another cluster, the
// entry that names it must name the new cluster, and so must a moved directory's "." entry and
// the ".." entries of its subdirectories. Until the FAT is written the disk's FAT still holds
// the old chain, so these entries wait with the FAT changes and are written with them.
#pragma once

#include <cstdint>
#include <vector>

#include "disk/drive_params.h"

struct StartChange {
    uint32_t sector = 0;     // the sector that holds the entry
    uint16_t offset = 0;     // the entry's byte offset in that sector
    uint32_t from = 0;       // the start cluster the entry holds on the disk
    uint32_t to = 0;         // the start cluster it is to hold (0: the entry keeps no cluster)
};

// The start cluster that an entry holding start will hold once the changes are written.
uint32_t start_after_changes(uint32_t start, const std::vector<StartChange>& changes);

// Adds a change; an entry that has one already is given the new start instead.
void add_start_change(std::vector<StartChange>& changes, const StartChange& change);

// The cluster has left its chain: copied to copy, or cut out (copy 0) with the chain going on at
// next. A change whose entry lies in the cluster follows the entry into the copy, or is dropped
// with the cluster; a change that gives the cluster as a start gives the copy, or next.
void follow_moved_cluster(std::vector<StartChange>& changes, const DriveParams& params, uint32_t cluster,
                          uint32_t copy, uint32_t next);

// Writes the changes into their entries, reading each sector first. An entry that holds
// neither from nor to any more was written since by someone else (the directory editor wrote
// its directory, a file was deleted) and is left alone: it no longer names the cluster. 1 when
// done, -1 when a sector could not be read or written (the changes before it are on the disk).
int write_start_changes(int drive, const DriveParams& params, const std::vector<StartChange>& changes);
