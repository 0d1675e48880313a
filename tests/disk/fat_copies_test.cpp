// Writing the FAT to its copies: every copy takes the image, each sector only where the copy
// differs from it, and a copy can be read by itself.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "disk/fat_copies.h"
#include "support/session_fixture.h"

namespace {

class FatCopiesOnDisk : public tavi_test::SessionTest {
protected:
    std::vector<uint8_t> copy_bytes(int copy) const {
        const std::vector<uint8_t> bytes = tavi_test::read_file_bytes(image);
        const std::size_t sector = session.params.bytes_per_sector;
        const std::size_t first = first_fat_sector(session.params, copy) * sector;
        return {bytes.begin() + static_cast<long>(first),
                bytes.begin() + static_cast<long>(first + session.params.sectors_per_fat * sector)};
    }
    void poke(long offset, const std::vector<uint8_t>& bytes) {
        ASSERT_TRUE(tavi_test::write_bytes_at(image, static_cast<uint64_t>(offset), bytes));
    }
    long copy_offset(int copy) const {
        return static_cast<long>(first_fat_sector(session.params, copy)) * session.params.bytes_per_sector;
    }
};

// A plain store writes the sectors it changed, to every copy; where only the second copy
// differs it may be the good one, and stays. Taking one copy for all levels them.
TEST_F(FatCopiesOnDisk, a_store_leaves_a_differing_second_copy_where_it_changed_nothing) {
    TAVI_REQUIRE_TOOLS("mkfs.fat", "fsck.fat");
    make_volume(1440, "-F 12");
    load();
    poke(copy_offset(1) + 600, {0x12, 0x34});    // the second sector of copy 2
    load();
    const std::vector<uint8_t> second = copy_bytes(1);
    session.fat.entries[3] = 0x0FF7;             // a change in the first sector only
    ASSERT_EQ(store_fat(0, session.params, session.fat), 1);
    std::vector<uint8_t> expected = copy_bytes(0);
    expected[600] = 0x12;
    expected[601] = 0x34;
    EXPECT_EQ(copy_bytes(1), expected) << "the first sector written to both, the second left";
    EXPECT_NE(copy_bytes(1), second);
    ASSERT_EQ(store_fat(0, session.params, session.fat, FatCopiesStored::LEVELLED), 1);
    EXPECT_EQ(copy_bytes(1), copy_bytes(0));
    EXPECT_TRUE(tavi_test::fsck_clean(image));
}

// FAT32 keeps the same rule: the sectors the active copy holds as the image are the ones the
// writer did not change, and every copy is read by its own number.
TEST_F(FatCopiesOnDisk, a_fat32_store_leaves_a_differing_second_copy_where_it_changed_nothing) {
    TAVI_REQUIRE_TOOLS("mkfs.fat", "fsck.fat");
    make_volume(34000, "-F 32 -s 1");
    load();
    ASSERT_TRUE(fat_is_32bit(session.params));
    poke(copy_offset(1) + 600, {0x12, 0x34, 0x00, 0x00});    // entry 150 of copy 2
    load();
    FatImage second_copy;
    allocate_fat_image(session.params, second_copy);
    ASSERT_EQ(load_fat_copy(0, session.params, 1, second_copy), 2);
    EXPECT_EQ(second_copy.entries[150], 0x3412u) << "copy 2 read by its number";
    EXPECT_EQ(session.fat.entries[150], 0u) << "the editor's FAT is the active copy's";
    session.fat.entries[3] = 0x0FFFFFF7;                     // a change in the first sector only
    ASSERT_EQ(store_fat(0, session.params, session.fat), 1);
    std::vector<uint8_t> expected = copy_bytes(0);
    expected[600] = 0x12;
    expected[601] = 0x34;
    EXPECT_EQ(copy_bytes(1), expected) << "the first sector written to both, the second left";
    ASSERT_EQ(store_fat(0, session.params, session.fat, FatCopiesStored::LEVELLED), 1);
    EXPECT_EQ(copy_bytes(1), copy_bytes(0));
    EXPECT_TRUE(tavi_test::fsck_clean(image));
}

TEST_F(FatCopiesOnDisk, a_store_writes_no_sector_the_copies_already_hold) {
    TAVI_REQUIRE_TOOLS("mkfs.fat");
    make_volume(1440, "-F 12");
    // The second sector of each copy takes no writes: a store that changes only the first
    // sector succeeds, since the second is not written.
    load(",badw=2+11");
    session.fat.entries[3] = 0x0FF7;
    EXPECT_EQ(store_fat(0, session.params, session.fat), 1);
    session.fat.entries[400] = 0x0FF7;
    EXPECT_EQ(store_fat(0, session.params, session.fat), -1);
}

TEST_F(FatCopiesOnDisk, every_fat_copy_takes_the_image_not_only_the_first_two) {
    TAVI_REQUIRE_TOOLS("mkfs.fat");
    make_volume(1440, "-F 12 -f 3");
    load();
    ASSERT_EQ(session.params.fat_count, 3);
    session.fat.entries[5] = 0x0FF7;
    ASSERT_EQ(store_fat(0, session.params, session.fat), 1);
    EXPECT_EQ(copy_bytes(2), copy_bytes(0));
    FatImage third;
    allocate_fat_image(session.params, third);
    ASSERT_EQ(load_fat_copy(0, session.params, 2, third), 0);
    EXPECT_EQ(third.entries[5], 0x0FF7);
    EXPECT_EQ(load_fat_copy(0, session.params, 3, third), -1) << "a copy the volume lacks";
}

TEST_F(FatCopiesOnDisk, an_unreadable_copy_is_not_compared) {
    TAVI_REQUIRE_TOOLS("mkfs.fat");
    make_volume(1440, "-F 12");
    load(",bad=12");    // a sector of copy 2
    FatCopies copies;
    ASSERT_EQ(compare_fat_copies(0, session.params, 0, copies), 1);
    EXPECT_TRUE(copies.readable[0]);
    EXPECT_FALSE(copies.readable[1]);
    EXPECT_TRUE(copies.entries.empty());
}

}  // namespace
