// The rules a boot sector must keep to be a FAT12, FAT16 or FAT32 volume DOS could use, and the
// DOS parameter blocks built from one that keeps them.
#include "platform/drive/drive_bpb.h"

#include <cstring>

#include "platform/drive/drive_services.h"
#include "platform/layout/byte_order.h"
#include "platform/layout/dpb_layout.h"
#include "platform/layout/fat_layout.h"

namespace platform::drive_detail {
namespace {


// Decides whether a boot sector describes a volume DOS could use, and turns an accepted one into
// the parameter blocks DOS hands to programs. bpb_refusal reads the fields into a Geometry, picks
// the FAT32 or the FAT12/FAT16 rule table by what the BPB says of itself, and returns the reason
// of the first rule broken, or nullptr. fill_dpb and fill_ext_dpb then copy that Geometry into
// byte layouts, narrowing many numbers without a check. They therefore need a Geometry that
// bpb_refusal has accepted, since its rules are what make those numbers fit. Nothing is kept
// between calls.
static_assert(dpb::DOS4_BYTES == DPB_BYTES, "the DOS 4 block ends with the free cluster count");
// Callers size their buffers with EXT_DPB_BYTES, as mount does in volume.cpp, while fill_ext_dpb
// clears dpb::ext::BYTES. If the two drifted apart, the clearing could run past the caller's
// buffer.
static_assert(dpb::ext::BYTES == EXT_DPB_BYTES, "the extended block ends with the 32-bit free search cluster");
constexpr uint16_t FREE_COUNT_UNKNOWN = 0xFFFF;
constexpr uint32_t NO_NEXT_BLOCK = 0xFFFFFFFF;

// Clearing the lowest set bit leaves nothing only when there was one bit: 8 & 7 is 0, but 6 & 5 is
// 4. Zero would pass that test, so it is excluded first.
bool power_of_two(uint32_t value) { return value != 0 && (value & (value - 1)) == 0; }

// A BPB says it is FAT32's by a 16-bit sectors per FAT and a root entry count of 0, and a 32-bit
// sectors per FAT that is not (a sector of zeros says nothing). sector holds BPB_BYTES.
bool says_fat32(const uint8_t* sector, std::size_t length) {
    // The length test stands before the 32-bit load, so a short buffer is never read beyond its
    // end; it then simply does not count as FAT32.
    return load_le16(sector + boot_sector::SECTORS_PER_FAT) == 0 && load_le16(sector + boot_sector::ROOT_ENTRIES) == 0 &&
           length >= boot_sector::SECTORS_PER_FAT32 + 4 && load_le32(sector + boot_sector::SECTORS_PER_FAT32) != 0;
}

// The one place a boot sector's fields are read. sector holds at least BPB_BYTES, and
// FAT32_BPB_END for a FAT32 BPB.
Geometry read_geometry(const uint8_t* sector, std::size_t length, int dos_major) {
    Geometry g;
    // Kept in the Geometry because a rule sees nothing else, and the limit of 255 sectors per FAT
    // depends on the DOS version.
    g.dos_major = dos_major;
    g.bytes_per_sector = load_le16(sector + boot_sector::BYTES_PER_SECTOR);
    g.sectors_per_cluster = sector[boot_sector::SECTORS_PER_CLUSTER];
    g.reserved_sectors = load_le16(sector + boot_sector::RESERVED_SECTORS);
    g.fat_count = sector[boot_sector::FAT_COUNT];
    g.root_entries = load_le16(sector + boot_sector::ROOT_ENTRIES);
    g.total_sectors = load_le16(sector + boot_sector::TOTAL_SECTORS16);
    // A 16-bit count of 0 sends the reader to the 32-bit field, the only one that can hold, say,
    // 100,000 sectors.
    if (g.total_sectors == 0) g.total_sectors = load_le32(sector + boot_sector::TOTAL_SECTORS32);
    g.media = sector[boot_sector::MEDIA];
    g.sectors_per_fat = load_le16(sector + boot_sector::SECTORS_PER_FAT);
    g.fat32 = says_fat32(sector, length);
    // In a FAT12/FAT16 boot sector these offsets hold other data, so the fields are read only for
    // FAT32 and otherwise keep their defaults.
    if (g.fat32) {
        g.sectors_per_fat = load_le32(sector + boot_sector::SECTORS_PER_FAT32);
        g.ext_flags = load_le16(sector + boot_sector::EXT_FLAGS);
        g.fs_version = load_le16(sector + boot_sector::FS_VERSION);
        g.root_cluster = load_le32(sector + boot_sector::ROOT_CLUSTER);
        g.fsinfo_sector = load_le16(sector + boot_sector::FSINFO_SECTOR);
        g.backup_boot_sector = load_le16(sector + boot_sector::BACKUP_BOOT_SECTOR);
    }
    // Comes last because the areas follow from the counts above, including the 32-bit FAT size
    // that replaced the 0. No rule has been checked yet, so the results mean something only once
    // the rules hold.
    static_cast<volume_areas::Areas&>(g) = volume_areas::areas_of(g);
    return g;
}

// Leaves 512, 1024, 2048 and 4096. The upper limit matches LARGEST_SECTOR in volume.cpp, the size
// of the buffer mount reads sector 0 into.
bool power_of_two_sectors(const Geometry& g) {
    return power_of_two(g.bytes_per_sector) && g.bytes_per_sector >= 512 && g.bytes_per_sector <= 4096;
}

// holds is a plain function pointer, so a rule's lambda can capture nothing and must work from the
// Geometry alone. reason goes to the caller as it is, where nullptr means accepted, so it must
// never be null.
struct BpbRule {
    bool (*holds)(const Geometry&);
    const char* reason;
};

// 512 * 128 and 4096 * 16 both give exactly 65536 and pass; 4096 * 32 gives 131072 and is refused.
bool clusters_up_to_64k(const Geometry& g) { return g.bytes_per_sector * g.sectors_per_cluster <= 65536; }

// The rules FAT12/FAT16 and FAT32 boot sectors share.
constexpr BpbRule SECTOR_SIZE_RULE{power_of_two_sectors,
                                   "sector size is not a power of two from 512 to 4096 (zeros, exFAT or no boot sector)"};
// A count of 0 fails here too. fill_dpb needs the power of two, since it stores the count as a
// mask and a shift.
constexpr BpbRule CLUSTER_SIZE_RULE{[](const Geometry& g) { return power_of_two(g.sectors_per_cluster); },
                                    "sectors per cluster is not a power of two"};
constexpr BpbRule RESERVED_SECTORS_RULE{[](const Geometry& g) { return g.reserved_sectors >= 1; },
                                        "no reserved sectors: the boot sector itself must be one (NTFS keeps 0 here)"};
constexpr BpbRule FAT_COUNT_RULE{[](const Geometry& g) { return g.fat_count >= 1; }, "no FAT copies"};
constexpr BpbRule SECTORS_RULE{[](const Geometry& g) { return g.total_sectors >= 1; }, "the volume has no sectors"};
constexpr BpbRule MEDIA_RULE{[](const Geometry& g) { return g.media == 0xF0 || g.media >= 0xF8; },
                             "media descriptor is not F0h or F8h-FFh"};
constexpr BpbRule DATA_CLUSTERS_RULE{[](const Geometry& g) { return g.data_clusters >= 1; },
                                     "the volume ends before its first data cluster"};

// Each rule is one line with the reason a boot sector that breaks it is not a FAT12/FAT16
// volume DOS could use. They are checked in order. A BPB that says it is FAT32's keeps the
// rules of FAT32_RULES instead.
constexpr BpbRule BPB_RULES[] = {
    SECTOR_SIZE_RULE,
    CLUSTER_SIZE_RULE,
    {clusters_up_to_64k, "clusters larger than 64 KB were never made for FAT12/FAT16"},
    RESERVED_SECTORS_RULE,
    FAT_COUNT_RULE,
    {[](const Geometry& g) { return g.root_entries >= 1; },
     "no fixed root directory (FAT32 keeps 0 here)"},
    {[](const Geometry& g) { return g.sectors_per_fat >= 1; },
     "16-bit sectors per FAT is 0 (FAT32 keeps its FAT size elsewhere)"},
    SECTORS_RULE,
    MEDIA_RULE,
    {[](const Geometry& g) { return g.first_data_sector <= 0xFFFF; },
     "the data area starts beyond sector 65535, which the parameter block cannot hold"},
    DATA_CLUSTERS_RULE,
    {[](const Geometry& g) { return g.highest_cluster <= fat_layout::last_highest(fat_layout::FatWidth::FAT16); },
     "more than 65,524 clusters: FAT32 or not a FAT volume"},
    {[](const Geometry& g) {
         // Entries 0 and 1 stand before cluster 2, so the table needs highest_cluster + 1 entries.
         // For a highest cluster of 65,525 on FAT16 that is 65,526 entries or 131,052 bytes: 256
         // sectors of 512 bytes suffice, 255 do not.
         const fat_layout::FatWidth width = fat_layout::fat_width_for(g.highest_cluster);
         const uint64_t fat_bytes = static_cast<uint64_t>(g.sectors_per_fat) * g.bytes_per_sector;
         return fat_bytes >= fat_layout::table_bytes(width, g.highest_cluster + 1);
     },
     "the FAT is too short to hold an entry for every cluster"},
    {[](const Geometry& g) { return g.dos_major >= 4 || g.sectors_per_fat <= 0xFF; },
     "more than 255 sectors per FAT, which the DOS 2/3 parameter block keeps in one byte"},
};

// A sector field of FAT32's BPB that names a reserved sector other than the boot sector.
bool names_reserved_sector(const Geometry& g, uint32_t sector) { return sector >= 1 && sector < g.reserved_sectors; }
bool names_no_sector(uint32_t sector) { return sector == boot_sector::NO_SECTOR; }

// The same for a BPB that says it is FAT32's: fields that contradict each other are named.
constexpr BpbRule FAT32_RULES[] = {
    SECTOR_SIZE_RULE,
    CLUSTER_SIZE_RULE,
    {clusters_up_to_64k, "clusters larger than 64 KB were never made for FAT32"},
    RESERVED_SECTORS_RULE,
    FAT_COUNT_RULE,
    SECTORS_RULE,
    MEDIA_RULE,
    {[](const Geometry& g) { return g.fs_version == 0; },
     "FAT32 version is not 0.0"},
    DATA_CLUSTERS_RULE,
    {[](const Geometry& g) { return g.highest_cluster > fat_layout::last_highest(fat_layout::FatWidth::FAT16); },
     "fewer than 65,525 clusters: too few for FAT32, whose BPB this is"},
    {[](const Geometry& g) { return g.highest_cluster <= fat_layout::last_highest(fat_layout::FatWidth::FAT32); },
     "more than 268,435,445 clusters, more than 28-bit cluster numbers count"},
    {[](const Geometry& g) {
         // Multiplied in 64 bits because the FAT size is a 32-bit field here: 800000h sectors of
         // 512 bytes make 2^32, which would wrap to 0 in 32 bits.
         const uint64_t fat_bytes = static_cast<uint64_t>(g.sectors_per_fat) * g.bytes_per_sector;
         return fat_bytes >= fat_layout::table_bytes(fat_layout::FatWidth::FAT32, g.highest_cluster + 1);
     },
     "the FAT is too short to hold an entry for every cluster"},
    {[](const Geometry& g) { return g.root_cluster >= 2 && g.root_cluster <= g.highest_cluster; },
     "root cluster is outside the data area"},
    {[](const Geometry& g) {
         // The active copy's number counts only when mirroring is off. It starts at 0, so with two
         // FATs 1 passes and 2 is refused; volume.cpp multiplies it by the FAT size to find where
         // to read.
         return (g.ext_flags & boot_sector::EXT_FLAGS_NOT_MIRRORED) == 0 ||
                (g.ext_flags & boot_sector::EXT_FLAGS_ACTIVE_FAT) < g.fat_count;
     },
     "extended flags name an active FAT the volume does not have"},
    {[](const Geometry& g) { return names_no_sector(g.fsinfo_sector) || names_reserved_sector(g, g.fsinfo_sector); },
     "FSInfo sector is not one of the reserved sectors behind the boot sector"},
    {[](const Geometry& g) {
         // Unlike the FSInfo field, 0 is accepted here. With 32 reserved sectors and FSInfo in
         // sector 1, a backup in sector 6 passes, but 1 or 32 does not.
         return g.backup_boot_sector == 0 || names_no_sector(g.backup_boot_sector) ||
                (names_reserved_sector(g, g.backup_boot_sector) && g.backup_boot_sector != g.fsinfo_sector);
     },
     "backup boot sector is not one of the reserved sectors, or is the FSInfo sector"},
};

// Halves until 1 is left: 8, 4, 2, 1 gives 3. Both 0 and 1 give 0, and the result is exact only
// for a power of two.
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
    // Recognising FAT32 takes fewer bytes than reading all its fields, so the full length is
    // required before read_geometry runs.
    if (says_fat32(sector, length) && length < boot_sector::FAT32_BPB_END)
        return "the boot sector is shorter than a FAT32 BPB";
    Geometry g = read_geometry(sector, length, dos_major);
    if (g.fat32) {
        for (const BpbRule& rule : FAT32_RULES)
            if (!rule.holds(g)) return rule.reason;
    } else {
        // The order decides which reason is reported: a sector of zeros breaks several rules, but
        // is named by its sector size.
        for (const BpbRule& rule : BPB_RULES)
            if (!rule.holds(g)) return rule.reason;
    }
    // Written only on acceptance, so a refused sector leaves the caller's Geometry as it was.
    if (out) *out = g;
    return nullptr;
}

const char* refused_kind(const uint8_t* sector, std::size_t length) {
    // The length is tested first because says_fat32 reads BPB fields unchecked; a sector too short
    // for them is called FAT12/FAT16.
    return length >= BPB_BYTES && says_fat32(sector, length) ? "FAT32" : "FAT12/FAT16";
}

// block must hold DPB_BYTES whatever the version. dos_major should be the one the Geometry was
// checked with, as the FAT size rule depends on it.
void fill_dpb(const Geometry& g, int drive, int dos_major, uint8_t* block) {
    std::memset(block, 0, DPB_BYTES);
    block[dpb::DRIVE] = static_cast<uint8_t>(drive);
    block[dpb::UNIT] = static_cast<uint8_t>(drive);
    store_le16(block + dpb::BYTES_PER_SECTOR, static_cast<uint16_t>(g.bytes_per_sector));
    // 8 sectors per cluster are stored as mask 7 and shift 3.
    block[dpb::CLUSTER_MASK] = static_cast<uint8_t>(g.sectors_per_cluster - 1);
    block[dpb::CLUSTER_SHIFT] = static_cast<uint8_t>(log2_of(g.sectors_per_cluster));
    store_le16(block + dpb::RESERVED_SECTORS, static_cast<uint16_t>(g.reserved_sectors));
    block[dpb::FAT_COUNT] = static_cast<uint8_t>(g.fat_count);
    store_le16(block + dpb::ROOT_ENTRIES, static_cast<uint16_t>(g.root_entries));
    store_le16(block + dpb::FIRST_DATA_SECTOR, static_cast<uint16_t>(g.first_data_sector));
    store_le16(block + dpb::HIGHEST_CLUSTER, static_cast<uint16_t>(g.highest_cluster));
    // DOS 4 widened sectors per FAT from one byte to two, which moves each later field up by one.
    // The fields from here on are therefore addressed from a tail whose start depends on the
    // version.
    uint8_t* tail = nullptr;
    if (dos_major >= 4) {
        store_le16(block + dpb::SECTORS_PER_FAT, static_cast<uint16_t>(g.sectors_per_fat));
        tail = block + dpb::TAIL_DOS4;
    } else {
        // The cast loses nothing for a Geometry checked under DOS 2 or 3, where more than 255
        // sectors per FAT is refused.
        block[dpb::SECTORS_PER_FAT] = static_cast<uint8_t>(g.sectors_per_fat);
        tail = block + dpb::TAIL_DOS3;
    }
    store_le16(tail + dpb::TAIL_ROOT_DIR_SECTOR, static_cast<uint16_t>(g.root_dir_sector));
    store_le32(tail + dpb::TAIL_DRIVER_HEADER, 0);
    tail[dpb::TAIL_MEDIA] = static_cast<uint8_t>(g.media);
    tail[dpb::TAIL_ACCESS_FLAG] = 0;   // this call has just read the boot sector
    store_le32(tail + dpb::TAIL_NEXT_BLOCK, NO_NEXT_BLOCK);
    // 0 is no data cluster, so allocate_clusters in volume.cpp starts its search at cluster 2.
    store_le16(tail + dpb::TAIL_FREE_SEARCH, 0);
    if (dos_major >= 4) store_le16(tail + dpb::TAIL_FREE_COUNT, FREE_COUNT_UNKNOWN);
}

void fill_ext_dpb(const Geometry& g, int drive, uint8_t* block) {
    std::memset(block, 0, dpb::ext::BYTES);
    if (g.fat32) {
        // The DOS 4 part as DOS 7.1 fills it for a FAT32 drive: the 16-bit fields that cannot
        // hold its numbers are 0, the root entry count is, and the rest is the same.
        Geometry narrow = g;
        // Cleared in the copy before the fill, because the casts in fill_dpb would keep the low 16
        // bits: cluster 12345h would appear as a plausible 2345h.
        narrow.first_data_sector = 0;
        narrow.highest_cluster = 0;
        narrow.sectors_per_fat = 0;
        narrow.root_dir_sector = 0;
        fill_dpb(narrow, drive, 4, block);
    } else {
        fill_dpb(g, drive, 4, block);
    }
    // fill_dpb has set the low word to FFFFh already, so both halves together say the count is
    // unknown.
    store_le16(block + dpb::ext::FREE_COUNT_HIGH, FREE_COUNT_UNKNOWN);
    store_le16(block + dpb::ext::EXT_FLAGS, static_cast<uint16_t>(g.ext_flags));
    // FAT12 and FAT16 have neither of these two sectors, so both fields get the mark for none
    // instead of a number that could be taken for a sector.
    store_le16(block + dpb::ext::FSINFO_SECTOR, static_cast<uint16_t>(g.fat32 ? g.fsinfo_sector : boot_sector::NO_SECTOR));
    store_le16(block + dpb::ext::BACKUP_BOOT_SECTOR, static_cast<uint16_t>(g.fat32 ? g.backup_boot_sector : boot_sector::NO_SECTOR));
    store_le32(block + dpb::ext::FIRST_DATA_SECTOR, static_cast<uint32_t>(g.first_data_sector));
    // Taken from g and not from the narrowed copy, so a FAT32 drive has its true numbers here
    // while the 16-bit fields read 0.
    store_le32(block + dpb::ext::HIGHEST_CLUSTER, static_cast<uint32_t>(g.highest_cluster));
    store_le32(block + dpb::ext::SECTORS_PER_FAT, static_cast<uint32_t>(g.sectors_per_fat));
    store_le32(block + dpb::ext::ROOT_CLUSTER, g.root_cluster);
    store_le32(block + dpb::ext::FREE_SEARCH, 0);   // as the old block: from cluster 2
}

}  // namespace platform::drive_detail
