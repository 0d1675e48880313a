// The sector editor on a FAT32 volume made by mkfs.fat: Owner names the FSInfo and backup boot
// sectors and the root directory's chain, chain moves and fsiZe follow a chain past cluster
// 65,535, and the header shows such a cluster whole.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "disk/chain.h"
#include "platform/drive/drive_setup.h"
#include "sector/owner.h"
#include "sector_fixture.h"

namespace sector_test {
namespace {

constexpr uint32_t FAR_CLUSTER = 0x10000;

class Fat32Sectors : public SectorEditorTest {
protected:
    void SetUp() override {
        SectorEditorTest::SetUp();
        TAVI_REQUIRE_TOOLS("mkfs.fat", "mcopy", "mmd");
        make_volume(34816, "-F 32 -s 1");
        // SIX.TXT takes clusters 3 to 8 behind the root's cluster 2; SUB takes 9.
        ASSERT_TRUE(tavi_test::put_bytes(image, "/SIX.TXT", std::string(3072, 's')));
        ASSERT_TRUE(tavi_test::make_dir(image, "/SUB"));
        platform::clear_drives();
        if (!tavi_test::mount('A', image, "") || open_session(session, 0) != SESSION_OK)
            GTEST_SKIP() << "the drive table does not open FAT32 volumes yet";
        ASSERT_TRUE(fat_is_32bit(params));
        // The root grows by a cluster past 65,535, and SIX.TXT runs through one: 3 -> 4 -> 10000h -> 5.
        fat.entries[2] = FAR_CLUSTER + 1;
        fat.entries[FAR_CLUSTER + 1] = fat.end_of_chain();
        fat.entries[4] = FAR_CLUSTER;
        fat.entries[FAR_CLUSTER] = 5;
    }
    std::string notice_for(uint32_t sector, const Keys& keys) {
        run_until_keys_run_out(sector, keys);
        return box_text(NOTICE_ROW);
    }
};

// The FSInfo and backup boot sectors were "Reserved sector." and the root's clusters, which no
// entry names, "Sector of lost cluster.".
TEST_F(Fat32Sectors, owner_names_the_fsinfo_and_backup_boot_sectors_and_the_root_chain) {
    struct Case {
        const char* name;
        uint32_t sector;
        const char* expected;
    };
    const Case cases[] = {
        {"boot sector", 0, "Reserved sector."},
        {"FSInfo sector", params.fsinfo_sector, "FSInfo sector."},
        {"backup boot sector", params.backup_boot_sector, "Backup boot sector."},
        {"another reserved sector", 2, "Reserved sector."},
        {"first FAT sector", params.reserved_sectors, "Sector of FAT."},
        {"the root's first cluster", first_sector_of(2), "Secotor of root directory"},
        {"the root's cluster past 65,535", first_sector_of(FAR_CLUSTER + 1), "Secotor of root directory"},
        {"a file's cluster past 65,535", first_sector_of(FAR_CLUSTER), "The setcor is in SIX     .TXT (file)"},
        {"a subdirectory", first_sector_of(9), "The setcor is in SUB          <dir>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(notice_for(c.sector, {hl::fn(10, hl::SHIFT)}), c.expected);
    }
    char answer[OWNER_ANSWER_BYTES] = {};
    EXPECT_EQ(find_cluster_owner(0, params, 2, fat, answer), 1);
    EXPECT_EQ(std::string(answer), "root directory");
}

TEST_F(Fat32Sectors, chain_moves_fsize_and_the_header_reach_past_cluster_65535) {
    // Shift+F2 from cluster 4 follows its link to 10000h, Shift+F3 comes back.
    EXPECT_EQ(run(first_sector_of(4), {hl::fn(2, hl::SHIFT), hl::ESC}), first_sector_of(FAR_CLUSTER));
    EXPECT_EQ(run(first_sector_of(FAR_CLUSTER), {hl::fn(3, hl::SHIFT), hl::ESC}), first_sector_of(4));
    run_until_keys_run_out(first_sector_of(FAR_CLUSTER), {});
    EXPECT_EQ(hl::text_at(3, 5, 29), "cluster : 65536    (00010000)");
    run_until_keys_run_out(first_sector_of(5), {});
    EXPECT_EQ(hl::text_at(3, 5, 29), "cluster :     5        (0005)");
    // Three clusters of 512 bytes up to the end of 10000h's sector.
    EXPECT_EQ(notice_for(first_sector_of(FAR_CLUSTER), {hl::fn(7, hl::SHIFT)}),
              "Size of current sector( or cursor position) is 1536 \x82\xC5\x82\xB7\x81\x42");
}

// A long name's piece keeps a character at offset 20, where a FAT32 entry keeps the high word of
// its start cluster: on a volume of millions of clusters a letter there names a cluster in it
// (U+0001 does here), and Owner took the piece for the entry that starts there.
TEST_F(Fat32Sectors, owner_takes_no_long_name_piece_for_an_entry_that_starts_a_chain) {
    std::vector<uint8_t> root(params.bytes_per_sector);
    ASSERT_EQ(absolute_io(ABS_READ, 0, first_sector_of(2), 1, root.data()), 0);
    unsigned slot = 0;
    while (slot + 32 <= root.size() && root[slot] != 0) slot += 32;
    ASSERT_LT(slot + 32, root.size());
    std::string piece(32, '\0');
    piece[0] = 0x41;        // the last piece, number 1
    piece[1] = 'A';
    piece[11] = 0x0F;       // a long name's attributes
    piece[20] = 0x01;       // its ninth character, U+0001: "cluster" 10000h
    patch_sector(first_sector_of(2), slot, piece);
    char answer[OWNER_ANSWER_BYTES] = {};
    EXPECT_EQ(find_cluster_owner(0, params, FAR_CLUSTER, fat, answer), 0) << answer;
    EXPECT_EQ(notice_for(first_sector_of(FAR_CLUSTER), {hl::fn(10, hl::SHIFT)}), "The setcor is in SIX     .TXT (file)");
}

}  // namespace
}  // namespace sector_test
