// Writing the FAT to its copies: every copy takes the image, each sector only where the copy
// differs from it, and a copy can be read by itself.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "disk/fat_copies.h"
#include "platform/drive/drive_setup.h"
#include "platform/layout/fat_layout.h"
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
    // Sets entry index of one copy on the disk, behind the session's back.
    void set_copy_entry(int copy, uint32_t index, uint32_t value) {
        std::vector<uint8_t> bytes = copy_bytes(copy);
        fat_layout::store_entry(fat_width(session.params), bytes.data(), index, value);
        poke(copy_offset(copy), bytes);
    }
    uint32_t copy_entry(int copy, uint32_t index) const {
        const std::vector<uint8_t> bytes = copy_bytes(copy);
        return fat_layout::load_entry(fat_width(session.params), bytes.data(), index);
    }
};

// A change written into a sector where the second copy differs in other entries takes only the
// changed entry there: the second copy's other entries are its own, perhaps the good ones. A
// 12-bit entry that straddles two sectors shares its bytes with both neighbours.
TEST_F(FatCopiesOnDisk, a_change_leaves_the_second_copys_other_entries_in_its_sector) {
    TAVI_REQUIRE_TOOLS("mkfs.fat");
    const struct {
        const char* name;
        unsigned kb;
        const char* options;
        uint32_t changed;           // the entry the writer changes
        uint32_t before, after;     // its neighbours, which only the second copy holds as 0x123
    } cases[] = {
        {"12-bit, across a sector's end", 1440, "-F 12", 341, 340, 342},
        {"12-bit, inside a sector", 1440, "-F 12", 100, 99, 101},
        {"16-bit", 20480, "-F 16", 300, 299, 301},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        make_volume(c.kb, c.options);
        load();
        set_copy_entry(1, c.before, 0x123);
        set_copy_entry(1, c.after, 0x123);
        load();
        session.fat.entries[c.changed] = session.fat.end_of_chain();
        session.fat_pending = true;
        ASSERT_EQ(store_session_fat(session), 1);
        for (int copy = 0; copy < 2; ++copy) EXPECT_EQ(copy_entry(copy, c.changed), session.fat.end_of_chain()) << copy;
        EXPECT_EQ(copy_entry(0, c.before), 0u);
        EXPECT_EQ(copy_entry(0, c.after), 0u);
        EXPECT_EQ(copy_entry(1, c.before), 0x123u);
        EXPECT_EQ(copy_entry(1, c.after), 0x123u);
    }
}

// The last FAT sector holds bytes behind the last entry, which no entry gives a value: bytes
// there that are not zero are no change of the writer's, and no reason to write the last sector
// of every copy over what the second copy holds in it.
TEST_F(FatCopiesOnDisk, bytes_behind_the_last_entry_do_not_make_a_store_write_the_last_sector) {
    TAVI_REQUIRE_TOOLS("mkfs.fat");
    make_volume(1440, "-F 12");
    load();
    const uint32_t last = session.params.highest_cluster;
    const std::size_t behind = fat_layout::table_bytes(fat_layout::FatWidth::FAT12, last + 2) + 4;
    ASSERT_LT(behind, session.params.sectors_per_fat * session.params.bytes_per_sector);
    poke(copy_offset(0) + static_cast<long>(behind), {0xAA});
    set_copy_entry(1, last, 0x456);
    load();
    session.fat.entries[3] = session.fat.end_of_chain();
    session.fat_pending = true;
    ASSERT_EQ(store_session_fat(session), 1);
    EXPECT_EQ(copy_entry(1, 3), session.fat.end_of_chain());
    EXPECT_EQ(copy_entry(1, last), 0x456u) << "the second copy's last sector is its own";
    EXPECT_EQ(copy_bytes(0)[behind], 0xAA) << "a byte behind the entries is no entry to write";
}

// A sector of the first copy that cannot be read when the FAT is written is none the writer
// changed: the copies' sectors stay as they are, the second copy's too.
TEST_F(FatCopiesOnDisk, an_unreadable_first_copy_sector_the_writer_did_not_change_leaves_the_second_copy) {
    TAVI_REQUIRE_TOOLS("mkfs.fat");
    make_volume(1440, "-F 12");
    load();
    set_copy_entry(1, 400, 0x789);               // the second sector of copy 2
    load();
    const uint32_t second = first_fat_sector(session.params, 0) + 1;
    platform::clear_drives();
    ASSERT_TRUE(tavi_test::mount('A', image, ",bad=" + std::to_string(second)));
    session.fat.entries[3] = session.fat.end_of_chain();
    ASSERT_EQ(store_fat(0, session.params, session.fat, FatCopiesStored::CHANGED_SECTORS, &session.disk_fat), 1);
    EXPECT_EQ(copy_entry(1, 3), session.fat.end_of_chain());
    EXPECT_EQ(copy_entry(1, 400), 0x789u);
}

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

// A write whose second copy failed left the change on the first copy only: Write again puts it
// on the second copy too, instead of finding the first copy level with the image and writing
// nothing.
TEST_F(FatCopiesOnDisk, a_change_a_copy_failed_to_take_is_written_to_it_by_the_next_store) {
    TAVI_REQUIRE_TOOLS("mkfs.fat", "fsck.fat");
    make_volume(1440, "-F 12");
    load();
    const uint32_t second = first_fat_sector(session.params, 1);
    load(",badw=" + std::to_string(second));
    session.fat.entries[3] = session.fat.bad_cluster_mark();
    session.fat_pending = true;
    EXPECT_EQ(store_session_fat(session), -1);
    EXPECT_EQ(copy_entry(0, 3), session.fat.bad_cluster_mark());
    EXPECT_EQ(copy_entry(1, 3), 0u);
    platform::clear_drives();
    ASSERT_TRUE(tavi_test::mount('A', image, ""));
    EXPECT_EQ(store_session_fat(session), 1);
    EXPECT_EQ(copy_entry(1, 3), session.fat.bad_cluster_mark());
    EXPECT_EQ(copy_bytes(1), copy_bytes(0));
    EXPECT_TRUE(tavi_test::fsck_clean(image));
}

// An image that ends inside the second FAT copy: the journal cannot take that copy's old
// contents, so it is not written and the store fails, but the first copy takes the change.
TEST_F(FatCopiesOnDisk, an_image_cut_short_in_the_second_copy_still_takes_the_first) {
    TAVI_REQUIRE_TOOLS("mkfs.fat");
    make_volume(1440, "-F 12");
    load();
    const uint64_t cut = (static_cast<uint64_t>(first_fat_sector(session.params, 1)) + 3) * session.params.bytes_per_sector;
    std::vector<uint8_t> bytes = tavi_test::read_file_bytes(image);
    bytes.resize(cut);
    ASSERT_TRUE(tavi_test::write_file_bytes(image, bytes));
    load();
    session.fat.entries[3] = session.fat.end_of_chain();
    session.fat_pending = true;
    EXPECT_EQ(store_session_fat(session), -1) << "the second copy is not written";
    FatImage first;
    allocate_fat_image(session.params, first);
    ASSERT_EQ(load_fat_copy(0, session.params, 0, first), 0);
    EXPECT_EQ(first.at(3), session.fat.end_of_chain());
    EXPECT_EQ(tavi_test::read_file_bytes(image).size(), cut) << "nothing written behind the image's end";
}

// The user takes the second copy for all (the first holds a lost chain the second has not),
// then another program adds a file: that is a change of the disk's FAT under pending changes,
// which the user keeps, and Write puts the second copy with the new file's chain on every copy.
TEST_F(FatCopiesOnDisk, a_copy_taken_for_all_keeps_a_file_another_program_added_before_write) {
    TAVI_REQUIRE_TOOLS("mkfs.fat", "mcopy", "mtype", "fsck.fat");
    make_volume(1440, "-F 12");
    ASSERT_TRUE(tavi_test::put_bytes(image, "/A.TXT", std::string(1500, 'a')));
    load();
    set_copy_entry(0, 100, 0x0FFF);              // a lost cluster in the first copy only
    load();
    FatImage second;
    allocate_fat_image(session.params, second);
    ASSERT_EQ(load_fat_copy(0, session.params, 1, second), 0);
    session.fat = second;
    session.fat_pending = true;
    session.level_fat_copies = true;
    ASSERT_TRUE(tavi_test::put_bytes(image, "/B.TXT", std::string(3000, 'b')));
    ASSERT_EQ(refresh_session(session), SESSION_CONFLICT);
    ASSERT_EQ(keep_session_fat(session), 1);
    ASSERT_EQ(store_session_fat(session), 1);
    EXPECT_EQ(copy_entry(0, 100), 0u);
    EXPECT_EQ(copy_bytes(1), copy_bytes(0));
    EXPECT_TRUE(tavi_test::fsck_clean(image));
    EXPECT_EQ(tavi_test::read_back(image, "/B.TXT").output, std::string(3000, 'b'));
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
