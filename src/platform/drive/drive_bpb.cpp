// The rules a boot sector must keep to be a FAT12/FAT16 volume DOS could use, and the DOS
// parameter block built from one that keeps them.
#include "platform/drive/drive_bpb.h"

#include <cstring>

#include "platform/drive/drive_services.h"
#include "platform/layout/byte_order.h"
#include "platform/layout/dpb_layout.h"
#include "platform/layout/fat_layout.h"

namespace platform::drive_detail {
namespace {


static_assert(dpb::DOS4_BYTES == DPB_BYTES, "the DOS 4 block ends with the free cluster count");
constexpr uint16_t FREE_COUNT_UNKNOWN = 0xFFFF;
constexpr uint32_t NO_NEXT_BLOCK = 0xFFFFFFFF;

bool power_of_two(uint32_t value) { return value != 0 && (value & (value - 1)) == 0; }

Geometry read_geometry(const uint8_t* sector, int dos_major) {
    Geometry g;
    g.dos_major = dos_major;
    g.bytes_per_sector = load_le16(sector + boot_sector::BYTES_PER_SECTOR);
    g.sectors_per_cluster = sector[boot_sector::SECTORS_PER_CLUSTER];
    g.reserved_sectors = load_le16(sector + boot_sector::RESERVED_SECTORS);
    g.fat_count = sector[boot_sector::FAT_COUNT];
    g.root_entries = load_le16(sector + boot_sector::ROOT_ENTRIES);
    g.total_sectors = load_le16(sector + boot_sector::TOTAL_SECTORS16);
    if (g.total_sectors == 0) g.total_sectors = load_le32(sector + boot_sector::TOTAL_SECTORS32);
    g.media = sector[boot_sector::MEDIA];
    g.sectors_per_fat = load_le16(sector + boot_sector::SECTORS_PER_FAT);
    static_cast<volume_areas::Areas&>(g) = volume_areas::areas_of(g);
    return g;
}

struct BpbRule {
    bool (*holds)(const Geometry&);
    const char* reason;
};

// Each rule is one line with the reason a boot sector that breaks it is not a FAT12/FAT16
// volume DOS could use. They are checked in order.
constexpr BpbRule BPB_RULES[] = {
    {[](const Geometry& g) { return power_of_two(g.bytes_per_sector) && g.bytes_per_sector >= 512 && g.bytes_per_sector <= 4096; },
     "sector size is not a power of two from 512 to 4096 (zeros, exFAT or no boot sector)"},
    {[](const Geometry& g) { return power_of_two(g.sectors_per_cluster); },
     "sectors per cluster is not a power of two"},
    {[](const Geometry& g) { return g.bytes_per_sector * g.sectors_per_cluster <= 65536; },
     "clusters larger than 64 KB were never made for FAT12/FAT16"},
    {[](const Geometry& g) { return g.reserved_sectors >= 1; },
     "no reserved sectors: the boot sector itself must be one (NTFS keeps 0 here)"},
    {[](const Geometry& g) { return g.fat_count >= 1; },
     "no FAT copies"},
    {[](const Geometry& g) { return g.root_entries >= 1; },
     "no fixed root directory (FAT32 keeps 0 here)"},
    {[](const Geometry& g) { return g.sectors_per_fat >= 1; },
     "16-bit sectors per FAT is 0 (FAT32 keeps its FAT size elsewhere)"},
    {[](const Geometry& g) { return g.total_sectors >= 1; },
     "the volume has no sectors"},
    {[](const Geometry& g) { return g.media == 0xF0 || g.media >= 0xF8; },
     "media descriptor is not F0h or F8h-FFh"},
    {[](const Geometry& g) { return g.first_data_sector <= 0xFFFF; },
     "the data area starts beyond sector 65535, which the parameter block cannot hold"},
    {[](const Geometry& g) { return g.data_clusters >= 1; },
     "the volume ends before its first data cluster"},
    {[](const Geometry& g) { return g.highest_cluster <= fat_layout::last_highest(fat_layout::FatWidth::FAT16); },
     "more than 65,524 clusters: FAT32 or not a FAT volume"},
    {[](const Geometry& g) {
         const fat_layout::FatWidth width = fat_layout::fat_width_for(g.highest_cluster);
         const uint64_t fat_bytes = static_cast<uint64_t>(g.sectors_per_fat) * g.bytes_per_sector;
         return fat_bytes >= fat_layout::table_bytes(width, g.highest_cluster + 1);
     },
     "the FAT is too short to hold an entry for every cluster"},
    {[](const Geometry& g) { return g.dos_major >= 4 || g.sectors_per_fat <= 0xFF; },
     "more than 255 sectors per FAT, which the DOS 2/3 parameter block keeps in one byte"},
};

int log2_of(uint32_t value) {
    int shift = 0;
    while (value > 1) {
        value >>= 1;
        ++shift;
    }
    return shift;
}

}  // namespace

const char* bpb_refusal(const uint8_t* sector, std::size_t length, int dos_major, Geometry* out) {
    if (length < BPB_BYTES) return "the boot sector is shorter than a BPB";
    Geometry g = read_geometry(sector, dos_major);
    for (const BpbRule& rule : BPB_RULES)
        if (!rule.holds(g)) return rule.reason;
    if (out) *out = g;
    return nullptr;
}

void fill_dpb(const Geometry& g, int drive, int dos_major, uint8_t* block) {
    std::memset(block, 0, DPB_BYTES);
    block[dpb::DRIVE] = static_cast<uint8_t>(drive);
    block[dpb::UNIT] = static_cast<uint8_t>(drive);
    store_le16(block + dpb::BYTES_PER_SECTOR, static_cast<uint16_t>(g.bytes_per_sector));
    block[dpb::CLUSTER_MASK] = static_cast<uint8_t>(g.sectors_per_cluster - 1);
    block[dpb::CLUSTER_SHIFT] = static_cast<uint8_t>(log2_of(g.sectors_per_cluster));
    store_le16(block + dpb::RESERVED_SECTORS, static_cast<uint16_t>(g.reserved_sectors));
    block[dpb::FAT_COUNT] = static_cast<uint8_t>(g.fat_count);
    store_le16(block + dpb::ROOT_ENTRIES, static_cast<uint16_t>(g.root_entries));
    store_le16(block + dpb::FIRST_DATA_SECTOR, static_cast<uint16_t>(g.first_data_sector));
    store_le16(block + dpb::HIGHEST_CLUSTER, static_cast<uint16_t>(g.highest_cluster));
    uint8_t* tail = nullptr;
    if (dos_major >= 4) {
        store_le16(block + dpb::SECTORS_PER_FAT, static_cast<uint16_t>(g.sectors_per_fat));
        tail = block + dpb::TAIL_DOS4;
    } else {
        block[dpb::SECTORS_PER_FAT] = static_cast<uint8_t>(g.sectors_per_fat);
        tail = block + dpb::TAIL_DOS3;
    }
    store_le16(tail + dpb::TAIL_ROOT_DIR_SECTOR, static_cast<uint16_t>(g.root_dir_sector));
    store_le32(tail + dpb::TAIL_DRIVER_HEADER, 0);
    tail[dpb::TAIL_MEDIA] = static_cast<uint8_t>(g.media);
    tail[dpb::TAIL_ACCESS_FLAG] = 0;   // this call has just read the boot sector
    store_le32(tail + dpb::TAIL_NEXT_BLOCK, NO_NEXT_BLOCK);
    store_le16(tail + dpb::TAIL_FREE_SEARCH, 0);
    if (dos_major >= 4) store_le16(tail + dpb::TAIL_FREE_COUNT, FREE_COUNT_UNKNOWN);
}

}  // namespace platform::drive_detail
