#include "platform/dosfs/volume.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "platform/dosfs/dos_files.h"
#include "platform/drive/drive_bpb.h"
#include "platform/drive/drive_services.h"
#include "platform/layout/boot_sector.h"
#include "platform/layout/byte_order.h"
#include "platform/layout/dpb_layout.h"

namespace platform::dosfs {
namespace {

constexpr uint32_t LARGEST_SECTOR = 4096;        // the drive table accepts no larger sectors
constexpr std::size_t BOOT_SECTOR_BYTES = 512;    // what the BPB rules read of sector 0
// The parameter block's free-search cluster word; DOS 2 and 3 keep it one byte earlier.
constexpr std::size_t DPB_FREE_SEARCH_CLUSTER = 0x1D;

// The geometry of a boot sector by the drive table's own rules for a FAT12, FAT16 or FAT32 BPB,
// with the numbers this driver works with; false when the sector breaks a rule.
bool read_geometry(const uint8_t* sector, Geometry& g) {
    drive_detail::Geometry bpb;
    if (drive_detail::bpb_refusal(sector, BOOT_SECTOR_BYTES, dos_version(), &bpb) != nullptr) return false;
    static_cast<volume_areas::Counts&>(g) = bpb;
    static_cast<volume_areas::Areas&>(g) = bpb;
    g.width = fat_layout::fat_width_for(g.highest_cluster);
    if (bpb.fat32 != g.fat32()) return false;
    g.root_cluster = bpb.root_cluster;
    g.fsinfo_sector = bpb.fsinfo_sector;
    g.ext_flags = bpb.ext_flags;
    // Cluster numbers stay below the bad mark: the entry of a cluster could not point at it.
    return g.bytes_per_sector <= LARGEST_SECTOR && g.highest_cluster < fat_layout::bad_mark(g.width);
}

uint32_t fat_bytes_needed(const Geometry& g) {
    return static_cast<uint32_t>(fat_layout::table_bytes(g.width, g.highest_cluster + 1));
}

bool write_protected_now(int drive) { return drive_read_only(drive); }

}  // namespace

bool Geometry::copy_kept(uint32_t copy) const {
    return !fat32() || (ext_flags & boot_sector::EXT_FLAGS_NOT_MIRRORED) == 0 || copy == active_copy();
}

uint32_t Geometry::active_copy() const {
    if (!fat32() || (ext_flags & boot_sector::EXT_FLAGS_NOT_MIRRORED) == 0) return 0;
    return ext_flags & boot_sector::EXT_FLAGS_ACTIVE_FAT;
}

namespace {

// FAT32's FSInfo sector after a FAT store: its free count and the first free cluster as the
// FAT now gives them, written only when they changed and only into a sector that carries the
// FSInfo signatures.
int store_fsinfo(Volume& volume) {
    const Geometry& g = volume.geometry;
    if (!g.fat32() || g.fsinfo_sector == boot_sector::NO_SECTOR || g.fsinfo_sector == 0 ||
        g.fsinfo_sector >= g.reserved_sectors || g.bytes_per_sector < fsinfo::BYTES)
        return DOS_OK;
    std::vector<uint8_t> sector(g.bytes_per_sector);
    if (read_sectors(volume, g.fsinfo_sector, 1, sector.data()) != DOS_OK) return DOS_READ_FAULT;
    if (!fsinfo::signed_as_fsinfo(sector.data())) return DOS_OK;
    uint32_t free_count = 0;
    uint32_t next_free = fsinfo::UNKNOWN;
    for (uint32_t c = FIRST_DATA_CLUSTER; c <= g.highest_cluster; ++c) {
        if (fat_entry(volume, c) != fat_layout::FREE) continue;
        if (free_count == 0) next_free = c;
        ++free_count;
    }
    const std::vector<uint8_t> before = sector;
    if (!fsinfo::set_counts(sector.data(), free_count, next_free, g.highest_cluster)) return DOS_OK;
    note_old_sector(volume, g.fsinfo_sector, before.data());
    return write_sectors(volume, g.fsinfo_sector, 1, sector.data());
}

}  // namespace

int mount(int drive, Volume& volume) {
    volume = Volume{};
    volume.drive = drive;
    // Like DOS's media check: the parameter block is built again from the boot sector. A FAT32
    // drive has only DOS 7.1's extended one.
    uint8_t block[DPB_BYTES];
    uint8_t ext_block[EXT_DPB_BYTES];
    const bool old_block = dos_get_dpb(drive, block) == 0;
    if (!old_block && dos_get_ext_dpb(drive, ext_block) != 0) return DOS_GENERAL_FAILURE;
    std::vector<uint8_t> boot(LARGEST_SECTOR);
    if (dos_absolute_read(drive, 0, 1, boot.data()) != 0) return DOS_READ_FAULT;
    Geometry g;
    if (!read_geometry(boot.data(), g) || g.fat32() == old_block) return DOS_GENERAL_FAILURE;
    const std::size_t free_search = DPB_FREE_SEARCH_CLUSTER - (dos_version() >= 4 ? 0 : 1);
    g.free_search_cluster = old_block ? load_le16(block + free_search) : load_le32(ext_block + dpb::ext::FREE_SEARCH);

    const uint32_t fat_sectors = (fat_bytes_needed(g) + g.bytes_per_sector - 1) / g.bytes_per_sector;
    if (fat_sectors > g.sectors_per_fat) return DOS_GENERAL_FAILURE;
    volume.geometry = g;
    const uint32_t fat_start = static_cast<uint32_t>(g.reserved_sectors + g.active_copy() * g.sectors_per_fat);
    // A boot sector may claim a FAT of 1 GB on an image of a few megabytes: the FAT's memory is
    // taken only once its last sector is known to be there.
    if (fat_sectors == 0 || dos_absolute_read(drive, fat_start + fat_sectors - 1, 1, boot.data()) != 0)
        return DOS_READ_FAULT;
    try {
        volume.fat.assign(static_cast<std::size_t>(fat_sectors) * g.bytes_per_sector, 0);
    } catch (const std::bad_alloc&) {
        return DOS_INSUFFICIENT_MEMORY;
    }
    if (dos_absolute_read(drive, fat_start, fat_sectors, volume.fat.data()) != 0) return DOS_READ_FAULT;
    return DOS_OK;
}

// The FAT is one array here, so an entry that straddles two FAT sectors needs nothing special.
uint32_t fat_entry(const Volume& volume, uint32_t cluster) {
    if (cluster > volume.geometry.highest_cluster) return 0;
    return fat_layout::load_entry(volume.geometry.width, volume.fat.data(), cluster);
}

void set_fat_entry(Volume& volume, uint32_t cluster, uint32_t value) {
    const Geometry& g = volume.geometry;
    if (cluster > g.highest_cluster) return;
    // The sectors the entry's bytes lie in keep their bytes as stored, before the first change.
    const std::size_t first = fat_layout::entry_offset(g.width, cluster);
    const std::size_t last = first + (g.fat32() ? 3 : 1);
    for (std::size_t at = first; at <= last && at < volume.fat.size(); ++at) {
        const auto sector = static_cast<uint32_t>(at / g.bytes_per_sector);
        if (volume.stored_sectors.count(sector) != 0) continue;
        const auto from = volume.fat.begin() + static_cast<std::ptrdiff_t>(static_cast<std::size_t>(sector) * g.bytes_per_sector);
        volume.stored_sectors.emplace(sector, std::vector<uint8_t>(from, from + static_cast<std::ptrdiff_t>(g.bytes_per_sector)));
    }
    fat_layout::store_entry(g.width, volume.fat.data(), cluster, value);
}

bool is_data_cluster(const Volume& volume, uint32_t value) {
    return value >= FIRST_DATA_CLUSTER && value <= volume.geometry.highest_cluster;
}

bool is_end_of_chain(const Volume& volume, uint32_t value) {
    return fat_layout::is_end_value(volume.geometry.width, value);
}

uint32_t end_of_chain_mark(const Volume& volume) { return fat_layout::end_mark(volume.geometry.width); }

int store_fat(Volume& volume) {
    const Geometry& g = volume.geometry;
    std::vector<uint32_t> changed;
    for (const auto& [s, bytes] : volume.stored_sectors) {
        const std::size_t at = static_cast<std::size_t>(s) * g.bytes_per_sector;
        if (std::memcmp(&volume.fat[at], bytes.data(), g.bytes_per_sector) != 0) changed.push_back(s);
    }
    if (changed.empty()) {
        volume.stored_sectors.clear();
        return DOS_OK;
    }
    // Copy one first, whole, then copy two: a failure on the way leaves one copy consistent.
    for (uint32_t copy = 0; copy < g.fat_count; ++copy) {
        if (!g.copy_kept(copy)) continue;
        const uint32_t base = g.reserved_sectors + copy * g.sectors_per_fat;
        for (std::size_t i = 0; i < changed.size();) {
            std::size_t run = 1;
            while (i + run < changed.size() && changed[i + run] == changed[i] + run) ++run;
            const std::size_t at = static_cast<std::size_t>(changed[i]) * g.bytes_per_sector;
            for (std::size_t k = 0; k < run; ++k)
                note_old_sector(volume, base + changed[i] + static_cast<uint32_t>(k),
                                volume.stored_sectors.at(changed[i] + static_cast<uint32_t>(k)).data());
            const int result = write_sectors(volume, base + changed[i], static_cast<uint32_t>(run), &volume.fat[at]);
            if (result != DOS_OK) return result;
            i += run;
        }
    }
    volume.stored_sectors.clear();
    return store_fsinfo(volume);
}

uint32_t cluster_first_sector(const Volume& volume, uint32_t cluster) {
    const Geometry& g = volume.geometry;
    return volume_areas::cluster_first_sector(g.first_data_sector, g.sectors_per_cluster, cluster);
}

bool in_free_cluster(const Volume& volume, uint32_t sector) {
    const Geometry& g = volume.geometry;
    if (sector < g.first_data_sector) return false;
    const uint32_t cluster = volume_areas::sector_cluster(g.first_data_sector, g.sectors_per_cluster, sector);
    return is_data_cluster(volume, cluster) && fat_entry(volume, cluster) == fat_layout::FREE;
}

int read_sectors(const Volume& volume, uint32_t first, uint32_t count, void* buffer) {
    return dos_absolute_read(volume.drive, first, count, buffer) == 0 ? DOS_OK : DOS_READ_FAULT;
}

int write_sectors(const Volume& volume, uint32_t first, uint32_t count, const void* buffer) {
    if (write_protected_now(volume.drive)) return DOS_WRITE_PROTECTED;
    volume.wrote = true;
    return dos_absolute_write(volume.drive, first, count, buffer) == 0 ? DOS_OK : DOS_WRITE_FAULT;
}

int walk_chain(const Volume& volume, uint32_t first, std::vector<uint32_t>& clusters) {
    clusters.clear();
    if (first == 0) return DOS_OK;
    std::vector<bool> seen(volume.geometry.highest_cluster + 1, false);
    uint32_t cluster = first;
    for (;;) {
        if (!is_data_cluster(volume, cluster) || seen[cluster]) return DOS_GENERAL_FAILURE;
        seen[cluster] = true;
        clusters.push_back(cluster);
        const uint32_t next = fat_entry(volume, cluster);
        if (is_end_of_chain(volume, next)) return DOS_OK;
        cluster = next;
    }
}

void allocate_clusters(Volume& volume, uint32_t count, uint32_t previous, std::vector<uint32_t>& taken) {
    const Geometry& g = volume.geometry;
    uint32_t start = FIRST_DATA_CLUSTER;
    if (g.free_search_cluster >= FIRST_DATA_CLUSTER && g.free_search_cluster <= g.highest_cluster)
        start = g.free_search_cluster;
    const uint32_t span = g.highest_cluster - FIRST_DATA_CLUSTER + 1;
    for (uint32_t step = 0; step < span && count > 0; ++step) {
        const uint32_t cluster = FIRST_DATA_CLUSTER + (start - FIRST_DATA_CLUSTER + step) % span;
        if (fat_entry(volume, cluster) != fat_layout::FREE) continue;
        set_fat_entry(volume, cluster, end_of_chain_mark(volume));
        if (previous != 0) set_fat_entry(volume, previous, cluster);
        previous = cluster;
        taken.push_back(cluster);
        --count;
    }
}

void release_chain(Volume& volume, uint32_t first) {
    std::vector<uint32_t> clusters;
    walk_chain(volume, first, clusters);
    for (uint32_t cluster : clusters) set_fat_entry(volume, cluster, fat_layout::FREE);
}

void note_old_sector(const Volume& volume, uint32_t sector, const uint8_t* bytes) {
    volume.old_sectors.push_back({sector, std::vector<uint8_t>(bytes, bytes + volume.geometry.bytes_per_sector)});
}

int finish_call(const Volume& volume, int result) {
    if (result != DOS_OK) {
        for (auto old = volume.old_sectors.rbegin(); old != volume.old_sectors.rend(); ++old)
            write_sectors(volume, old->sector, 1, old->bytes.data());
    }
    volume.old_sectors.clear();
    const int reset = commit_writes(volume);
    return result != DOS_OK ? result : reset;
}

int commit_writes(const Volume& volume) {
    if (!volume.wrote) return DOS_OK;
    return dos_disk_reset() == 0 ? DOS_OK : DOS_WRITE_FAULT;
}

}  // namespace platform::dosfs
