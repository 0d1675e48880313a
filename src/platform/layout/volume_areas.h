// Where the areas of a FAT volume lie, worked out from the counts of its BPB: the reserved
// sectors, the FAT copies, the fixed root directory, and the data area whose first cluster is
// number 2. The drive table's BPB rules (and through them DOS's driver and the parameter block
// the editors read), the editors' cluster arithmetic and the sample builder all use these
// formulas. Sums are 64-bit, so no count a damaged boot sector holds overflows them.
#pragma once

#include <cstdint>

#include "platform/layout/directory_entry.h"

namespace volume_areas {

constexpr uint32_t FIRST_DATA_CLUSTER = 2;   // entries 0 and 1 of the FAT name no cluster

// The BPB's counts.
struct Counts {
    uint64_t bytes_per_sector = 0;
    uint64_t sectors_per_cluster = 0;
    uint64_t reserved_sectors = 0;
    uint64_t fat_count = 0;
    uint64_t sectors_per_fat = 0;
    uint64_t root_entries = 0;
    uint64_t total_sectors = 0;
};

struct Areas {
    uint64_t root_dir_sector = 0;     // behind the reserved sectors and every FAT copy
    uint64_t root_sectors = 0;        // the root directory's entries in whole sectors
    uint64_t first_data_sector = 0;   // where cluster 2 begins
    uint64_t data_clusters = 0;       // whole clusters from there to the end of the volume
    uint64_t highest_cluster = 0;     // the last cluster number: data_clusters + 1
};

// A count of 0 where a division needs it gives no root sectors or no clusters, never a fault.
constexpr Areas areas_of(const Counts& c) {
    Areas a;
    a.root_dir_sector = c.reserved_sectors + c.fat_count * c.sectors_per_fat;
    if (c.bytes_per_sector != 0)
        a.root_sectors = (c.root_entries * dir_entry::BYTES + c.bytes_per_sector - 1) / c.bytes_per_sector;
    a.first_data_sector = a.root_dir_sector + a.root_sectors;
    if (c.sectors_per_cluster != 0 && c.total_sectors > a.first_data_sector)
        a.data_clusters = (c.total_sectors - a.first_data_sector) / c.sectors_per_cluster;
    a.highest_cluster = a.data_clusters + 1;
    return a;
}

// The first sector of a cluster and the cluster of a data sector, in 32 bits as the callers
// keep sector numbers; a cluster below 2 or a sector before the data area wraps round as
// unsigned arithmetic does.
constexpr uint32_t cluster_first_sector(uint32_t first_data_sector, uint32_t sectors_per_cluster, uint32_t cluster) {
    return first_data_sector + (cluster - FIRST_DATA_CLUSTER) * sectors_per_cluster;
}

constexpr uint32_t sector_cluster(uint32_t first_data_sector, uint32_t sectors_per_cluster, uint32_t sector) {
    return (sector - first_data_sector) / sectors_per_cluster + FIRST_DATA_CLUSTER;
}

}  // namespace volume_areas
