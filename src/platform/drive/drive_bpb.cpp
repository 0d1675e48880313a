// The rules a boot sector must keep to be a FAT12/FAT16 volume DOS could use, and the DOS
// parameter block built from one that keeps them.
#include "platform/drive/drive_bpb.h"

#include <cstring>

#include "platform/drive/drive_services.h"
#include "platform/layout/byte_order.h"
#include "platform/layout/fat_layout.h"

namespace platform::drive_detail {
namespace {


// Parameter block layout under DOS 4 and later; DOS 2 and 3 keep sectors per FAT in one byte,
// so every field after it lies one byte earlier.
constexpr std::size_t kDpbDrive = 0x00;
constexpr std::size_t kDpbUnit = 0x01;
constexpr std::size_t kDpbBytesPerSector = 0x02;
constexpr std::size_t kDpbClusterMask = 0x04;
constexpr std::size_t kDpbClusterShift = 0x05;
constexpr std::size_t kDpbReservedSectors = 0x06;
constexpr std::size_t kDpbFatCount = 0x08;
constexpr std::size_t kDpbRootEntries = 0x09;
constexpr std::size_t kDpbFirstDataSector = 0x0B;
constexpr std::size_t kDpbHighestCluster = 0x0D;
constexpr std::size_t kDpbSectorsPerFat = 0x0F;
constexpr std::size_t kDpbRootDirSector = 0x11;     // 0x10 under DOS 2/3
constexpr std::size_t kDpbDriverHeader = 0x13;
constexpr std::size_t kDpbMedia = 0x17;
constexpr std::size_t kDpbAccessFlag = 0x18;
constexpr std::size_t kDpbNextBlock = 0x19;
constexpr std::size_t kDpbFreeSearchCluster = 0x1D;
constexpr std::size_t kDpbFreeCount = 0x1F;
static_assert(kDpbFreeCount + 2 == kDpbBytes, "the DOS 4 block ends with the free cluster count");
constexpr uint16_t kFreeCountUnknown = 0xFFFF;
constexpr uint32_t kNoNextBlock = 0xFFFFFFFF;

bool power_of_two(uint32_t value) { return value != 0 && (value & (value - 1)) == 0; }

Geometry read_geometry(const uint8_t* sector, int dos_major) {
    Geometry g;
    g.dos_major = dos_major;
    g.bytes_per_sector = load_le16(sector + boot_sector::kBytesPerSector);
    g.sectors_per_cluster = sector[boot_sector::kSectorsPerCluster];
    g.reserved_sectors = load_le16(sector + boot_sector::kReservedSectors);
    g.fat_count = sector[boot_sector::kFatCount];
    g.root_entries = load_le16(sector + boot_sector::kRootEntries);
    g.total_sectors = load_le16(sector + boot_sector::kTotalSectors16);
    if (g.total_sectors == 0) g.total_sectors = load_le32(sector + boot_sector::kTotalSectors32);
    g.media = sector[boot_sector::kMedia];
    g.sectors_per_fat = load_le16(sector + boot_sector::kSectorsPerFat);
    static_cast<volume_areas::Areas&>(g) = volume_areas::areas_of(g);
    return g;
}

struct BpbRule {
    bool (*holds)(const Geometry&);
    const char* reason;
};

// Each rule is one line with the reason a boot sector that breaks it is not a FAT12/FAT16
// volume DOS could use. They are checked in order.
constexpr BpbRule kBpbRules[] = {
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
    {[](const Geometry& g) { return g.highest_cluster <= fat_layout::last_highest(fat_layout::FatWidth::kFat16); },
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
    if (length < kBpbBytes) return "the boot sector is shorter than a BPB";
    Geometry g = read_geometry(sector, dos_major);
    for (const BpbRule& rule : kBpbRules)
        if (!rule.holds(g)) return rule.reason;
    if (out) *out = g;
    return nullptr;
}

void fill_dpb(const Geometry& g, int drive, int dos_major, uint8_t* block) {
    std::memset(block, 0, kDpbBytes);
    block[kDpbDrive] = static_cast<uint8_t>(drive);
    block[kDpbUnit] = static_cast<uint8_t>(drive);
    store_le16(block + kDpbBytesPerSector, static_cast<uint16_t>(g.bytes_per_sector));
    block[kDpbClusterMask] = static_cast<uint8_t>(g.sectors_per_cluster - 1);
    block[kDpbClusterShift] = static_cast<uint8_t>(log2_of(g.sectors_per_cluster));
    store_le16(block + kDpbReservedSectors, static_cast<uint16_t>(g.reserved_sectors));
    block[kDpbFatCount] = static_cast<uint8_t>(g.fat_count);
    store_le16(block + kDpbRootEntries, static_cast<uint16_t>(g.root_entries));
    store_le16(block + kDpbFirstDataSector, static_cast<uint16_t>(g.first_data_sector));
    store_le16(block + kDpbHighestCluster, static_cast<uint16_t>(g.highest_cluster));
    std::size_t shift = 0;
    if (dos_major >= 4) {
        store_le16(block + kDpbSectorsPerFat, static_cast<uint16_t>(g.sectors_per_fat));
    } else {
        block[kDpbSectorsPerFat] = static_cast<uint8_t>(g.sectors_per_fat);
        shift = 1;
    }
    store_le16(block + kDpbRootDirSector - shift, static_cast<uint16_t>(g.root_dir_sector));
    store_le32(block + kDpbDriverHeader - shift, 0);
    block[kDpbMedia - shift] = static_cast<uint8_t>(g.media);
    block[kDpbAccessFlag - shift] = 0;   // this call has just read the boot sector
    store_le32(block + kDpbNextBlock - shift, kNoNextBlock);
    store_le16(block + kDpbFreeSearchCluster - shift, 0);
    if (dos_major >= 4) store_le16(block + kDpbFreeCount, kFreeCountUnknown);
}

}  // namespace platform::drive_detail
