// FAT32 boot sectors: the extended parameter block built from a sound one, and every field that
// contradicts the others refused with a reason that names it.
#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <string>
#include <vector>

#include "platform/drive/drive_services.h"
#include "platform/layout/boot_sector.h"
#include "platform/layout/byte_order.h"
#include "platform/layout/dpb_layout.h"

namespace {

// 32 reserved sectors, two FATs of 523 sectors, 66,922 clusters of one 512-byte sector.
std::vector<uint8_t> fat32_boot_sector() {
    // The sector starts all zero, so every field not stored below reads as 0. Among them are
    // EXT_FLAGS and FS_VERSION, which two groups of the contradiction cases then set to something
    // else.
    std::vector<uint8_t> s(512, 0);
    store_le16(&s[boot_sector::BYTES_PER_SECTOR], 512);
    s[boot_sector::SECTORS_PER_CLUSTER] = 1;
    store_le16(&s[boot_sector::RESERVED_SECTORS], 32);
    s[boot_sector::FAT_COUNT] = 2;
    s[boot_sector::MEDIA] = 0xF8;
    // 68,000 sectors less 32 reserved and 2 * 523 of FAT leave 66,922 for data. With one sector
    // per cluster that is also the cluster count, comfortably above the 65,525 at which FAT32
    // begins.
    store_le32(&s[boot_sector::TOTAL_SECTORS32], 68000);
    // A FAT32 entry takes 4 bytes, so a sector holds 128 of them and 523 sectors hold 66,944. The
    // volume needs 66,924: one for each cluster and two for entries 0 and 1, which stand for no
    // cluster.
    store_le32(&s[boot_sector::SECTORS_PER_FAT32], 523);
    store_le32(&s[boot_sector::ROOT_CLUSTER], 2);
    store_le16(&s[boot_sector::FSINFO_SECTOR], 1);
    // Sectors 1 and 6 differ from each other and from the boot sector, and both lie below 32,
    // inside the reserved area. The cases that move either one break one of these conditions.
    store_le16(&s[boot_sector::BACKUP_BOOT_SECTOR], 6);
    s[0x1FE] = 0x55;
    s[0x1FF] = 0xAA;
    return s;
}

TEST(Fat32BootSector, a_sound_one_gives_the_extended_block_and_no_old_one) {
    const std::vector<uint8_t> boot = fat32_boot_sector();
    std::array<uint8_t, platform::EXT_DPB_BYTES> block{};
    std::string reason;
    // A result of 0 means the block was built. The check is an ASSERT because the fields read
    // below mean nothing after a refusal.
    ASSERT_EQ(platform::synthesise_ext_dpb(boot.data(), boot.size(), 3, block.data(), &reason), 0) << reason;
    const uint8_t* b = block.data();
    EXPECT_EQ(b[dpb::DRIVE], 3);
    EXPECT_EQ(load_le16(b + dpb::BYTES_PER_SECTOR), 512);
    EXPECT_EQ(load_le16(b + dpb::ROOT_ENTRIES), 0);
    EXPECT_EQ(load_le16(b + dpb::HIGHEST_CLUSTER), 0) << "the 16-bit fields a FAT32 drive cannot fill are 0";
    EXPECT_EQ(load_le16(b + dpb::SECTORS_PER_FAT), 0);
    // The data area starts after the reserved sectors and both FATs: 32 + 1046 = sector 1078,
    // counted from 0.
    EXPECT_EQ(load_le32(b + dpb::ext::FIRST_DATA_SECTOR), 32u + 2 * 523);
    // Cluster numbers start at 2, so the highest number is the count plus one: 66,922 clusters end
    // at 66,923.
    EXPECT_EQ(load_le32(b + dpb::ext::HIGHEST_CLUSTER), 66923u);
    EXPECT_EQ(load_le32(b + dpb::ext::SECTORS_PER_FAT), 523u);
    EXPECT_EQ(load_le32(b + dpb::ext::ROOT_CLUSTER), 2u);
    EXPECT_EQ(load_le16(b + dpb::ext::FSINFO_SECTOR), 1);
    EXPECT_EQ(load_le16(b + dpb::ext::BACKUP_BOOT_SECTOR), 6);
    std::array<uint8_t, platform::DPB_BYTES> old_block{};
    // The very same sector is refused for the old block. The refusal is 0xFF with a fixed reason,
    // which a caller can compare whole instead of searching for a part of it.
    EXPECT_EQ(platform::synthesise_dpb(boot.data(), boot.size(), 3, 5, old_block.data(), &reason), 0xFF);
    EXPECT_EQ(reason, platform::FAT32_HAS_NO_OLD_BLOCK);
}

// One change to the sound sector and the outcome it must have. Changing one thing at a time ties
// the reason given to the field that was damaged.
struct Contradiction {
    const char* what;
    std::function<void(std::vector<uint8_t>&)> damage;
    const char* reason;   // a part of the reason given; nullptr: the sector is accepted
};

TEST(Fat32BootSector, fields_that_contradict_each_other_are_refused_by_name) {
    // The values follow from the sound sector. A total of 60,000 sectors leaves 58,922 clusters,
    // and a FAT of 400 sectors holds 51,200 entries for 67,168 clusters. Root cluster 70,000 lies
    // past the highest number, 66,923. In EXT_FLAGS, 80h turns mirroring off and the low bits
    // number the active FAT from 0, so with two FATs 1 exists and 2 does not. The reserved area
    // ends at sector 31, so sectors 32 and 40 are already in the first FAT.
    const Contradiction cases[] = {
        {"mirroring off, active FAT 1 of 2", [](auto& s) { store_le16(&s[boot_sector::EXT_FLAGS], 0x0081); }, nullptr},
        {"no FSInfo sector", [](auto& s) { store_le16(&s[boot_sector::FSINFO_SECTOR], 0xFFFF); }, nullptr},
        {"no backup boot sector", [](auto& s) { store_le16(&s[boot_sector::BACKUP_BOOT_SECTOR], 0); }, nullptr},
        {"too few clusters", [](auto& s) { store_le32(&s[boot_sector::TOTAL_SECTORS32], 60000); }, "fewer than 65,525"},
        {"FAT too short", [](auto& s) { store_le32(&s[boot_sector::SECTORS_PER_FAT32], 400); }, "FAT is too short"},
        {"root cluster 0", [](auto& s) { store_le32(&s[boot_sector::ROOT_CLUSTER], 0); }, "root cluster"},
        {"root cluster past the volume", [](auto& s) { store_le32(&s[boot_sector::ROOT_CLUSTER], 70000); }, "root cluster"},
        {"active FAT the volume lacks", [](auto& s) { store_le16(&s[boot_sector::EXT_FLAGS], 0x0082); }, "active FAT"},
        {"FSInfo on the boot sector", [](auto& s) { store_le16(&s[boot_sector::FSINFO_SECTOR], 0); }, "FSInfo"},
        {"FSInfo in the FAT", [](auto& s) { store_le16(&s[boot_sector::FSINFO_SECTOR], 32); }, "FSInfo"},
        {"backup boot sector in the FAT", [](auto& s) { store_le16(&s[boot_sector::BACKUP_BOOT_SECTOR], 40); }, "backup boot"},
        {"backup boot sector on FSInfo", [](auto& s) { store_le16(&s[boot_sector::BACKUP_BOOT_SECTOR], 1); }, "backup boot"},
        {"version 1.0", [](auto& s) { store_le16(&s[boot_sector::FS_VERSION], 0x0100); }, "version"},
        {"more than 28-bit clusters",
         [](auto& s) {
             // This leaves 4,278,190,047 clusters. The FAT stored next has 2^30 entries, too few
             // for that many, yet the reason expected is the 28-bit limit and not the short FAT.
             store_le32(&s[boot_sector::TOTAL_SECTORS32], 0xFFFFFFFF);
             store_le32(&s[boot_sector::SECTORS_PER_FAT32], 0x00800000);
         },
         "28-bit"},
        {"no reserved sectors", [](auto& s) { store_le16(&s[boot_sector::RESERVED_SECTORS], 0); }, "reserved sectors"},
    };
    for (const Contradiction& c : cases) {
        // Each case damages its own fresh sector, so no change carries over into the next case.
        std::vector<uint8_t> boot = fat32_boot_sector();
        c.damage(boot);
        std::array<uint8_t, platform::EXT_DPB_BYTES> block{};
        std::string reason;
        const int result = platform::synthesise_ext_dpb(boot.data(), boot.size(), 0, block.data(), &reason);
        if (c.reason == nullptr) {
            EXPECT_EQ(result, 0) << c.what << ": " << reason;
        } else {
            EXPECT_EQ(result, 0xFF) << c.what;
            // Searching for a part of the reason leaves its wording free to change, as long as it
            // still names the field at fault.
            EXPECT_NE(reason.find(c.reason), std::string::npos) << c.what << ": " << reason;
        }
    }
}

// The cluster counts at the edges of FAT32: 65,525 and 268,435,445 clusters are FAT32's, one
// fewer and one more are not.
TEST(Fat32BootSector, cluster_counts_at_the_edges_of_fat32) {
    struct Edge {
        uint32_t clusters;
        uint32_t sectors_per_fat;
        const char* reason;   // nullptr: accepted
    };
    // Each FAT is long enough for its clusters, so the count alone decides. 512 sectors hold
    // 65,536 entries where 65,525 clusters need 65,527, and 2,097,152 sectors hold 2^28 entries
    // where 268,435,446 clusters need 268,435,448.
    const Edge edges[] = {
        {65524, 512, "fewer than 65,525"},
        {65525, 512, nullptr},
        {268435445, 2097152, nullptr},
        {268435446, 2097152, "28-bit"},
    };
    for (const Edge& e : edges) {
        std::vector<uint8_t> boot = fat32_boot_sector();
        store_le32(&boot[boot_sector::SECTORS_PER_FAT32], e.sectors_per_fat);
        // The layout sum run backwards: reserved sectors, two FATs, then one sector for each
        // cluster. The largest total, 272,629,782, still fits the 32-bit field.
        store_le32(&boot[boot_sector::TOTAL_SECTORS32], 32 + 2 * e.sectors_per_fat + e.clusters);
        std::array<uint8_t, platform::EXT_DPB_BYTES> block{};
        std::string reason;
        const int result = platform::synthesise_ext_dpb(boot.data(), boot.size(), 0, block.data(), &reason);
        if (e.reason == nullptr) {
            EXPECT_EQ(result, 0) << e.clusters << ": " << reason;
            EXPECT_EQ(load_le32(block.data() + dpb::ext::HIGHEST_CLUSTER), e.clusters + 1) << e.clusters;
        } else {
            EXPECT_EQ(result, 0xFF) << e.clusters;
            EXPECT_NE(reason.find(e.reason), std::string::npos) << e.clusters << ": " << reason;
        }
    }
}

// A sector too short for FAT32's fields is refused, not read past its end.
TEST(Fat32BootSector, a_short_sector_is_refused) {
    const std::vector<uint8_t> boot = fat32_boot_sector();
    std::array<uint8_t, platform::EXT_DPB_BYTES> block{};
    std::string reason;
    // The buffer still has 512 bytes; the length argument alone says that it ends after 48. The
    // refusal therefore has to come from checking that length, not from anything in the sector.
    EXPECT_EQ(platform::synthesise_ext_dpb(boot.data(), 0x30, 0, block.data(), &reason), 0xFF);
    EXPECT_NE(reason.find("FAT32 BPB"), std::string::npos) << reason;
}

}  // namespace
