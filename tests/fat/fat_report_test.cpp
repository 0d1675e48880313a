// The FAT copies side by side (Shift+F8) and the consistency report (Shift+F9) on the headless
// front-end: the marks and the summary, a copy taken into the image and written to every copy,
// the report's lines and where Enter takes the cursor.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "console/colours.h"
#include "disk/fat_copies.h"
#include "fat_fixture.h"

namespace fat_test {
namespace {

constexpr hl::ScriptKey ALT_DOWN{0xA000, hl::ALT};
constexpr hl::ScriptKey ALT_UP{0x9800, hl::ALT};

class FatReport : public FatEditorTest {
protected:
    long copy_offset(int copy) const {
        return static_cast<long>(first_fat_sector(session.params, copy)) * session.params.bytes_per_sector;
    }
    void poke(long offset, const std::vector<uint8_t>& bytes) {
        ASSERT_TRUE(tavi_test::write_bytes_at(image, static_cast<uint64_t>(offset), bytes));
    }
    std::vector<uint8_t> copy_bytes(int copy) const {
        const std::vector<uint8_t> bytes = tavi_test::read_file_bytes(image);
        const long first = copy_offset(copy);
        const long size = static_cast<long>(session.params.sectors_per_fat) * session.params.bytes_per_sector;
        return {bytes.begin() + first, bytes.begin() + first + size};
    }
    // A 1.44 MB diskette whose second copy differs from the first in entries 10 and 11.
    void volume_with_copies_differing() {
        make_volume(1440, "-F 12");
        load();
        poke(copy_offset(1) + 15, {0x34, 0x12, 0x00});
        load();
    }
};

TEST_F(FatReport, copies_that_differ_are_marked_counted_and_stepped_through) {
    volume_with_copies_differing();
    run_until_keys_run_out(0, {hl::fn(8, hl::SHIFT)});
    EXPECT_EQ(box_text(NOTICE_ROW), "2 entries differ, 00A to 00B.");
    EXPECT_EQ(cell_attribute(10), COLOUR_COPIES_DIFFER);
    EXPECT_EQ(cell_attribute(11), COLOUR_COPIES_DIFFER);
    EXPECT_EQ(cell_attribute(12), COLOUR_VALUE);
    // The summary read and no copy loaded: the cursor stands on the first difference.
    run_until_keys_run_out(0, {hl::fn(8, hl::SHIFT), hl::ENTER, hl::ENTER});
    EXPECT_EQ(cursor_on_screen(), 10);
    // Alt+Down goes on to the next difference, Alt+Up back.
    run_until_keys_run_out(0, {hl::fn(8, hl::SHIFT), hl::ENTER, hl::ENTER, ALT_DOWN});
    EXPECT_EQ(cursor_on_screen(), 11);
    EXPECT_EQ(cell_attribute(10), COLOUR_COPIES_DIFFER);
    run_until_keys_run_out(0, {hl::fn(8, hl::SHIFT), hl::ENTER, hl::ENTER, ALT_DOWN, ALT_UP});
    EXPECT_EQ(cursor_on_screen(), 10);
    run_until_keys_run_out(0, {hl::fn(8, hl::SHIFT), hl::ENTER, hl::ENTER, ALT_DOWN, ALT_DOWN});
    EXPECT_EQ(box_text(NOTICE_ROW), "Not found.");
    EXPECT_FALSE(session.fat_pending) << "comparing loads nothing";
}

TEST_F(FatReport, copies_that_agree_are_said_to_be_the_same) {
    make_volume(1440, "-F 12");
    load();
    run_until_keys_run_out(0, {hl::fn(8, hl::SHIFT)});
    EXPECT_EQ(box_text(NOTICE_ROW), "FAT copies are the same.");
    make_volume(16384, "-F 16 -f 1");
    load();
    run_until_keys_run_out(0, {hl::fn(8, hl::SHIFT)});
    EXPECT_EQ(box_text(NOTICE_ROW), "This volume has one FAT.");
}

// The loaded copy is a pending change the session holds over the disk's first copy: the sync
// before Write asks nothing, and Write puts it on both copies.
TEST_F(FatReport, a_loaded_copy_is_pending_until_write_puts_it_on_every_copy) {
    volume_with_copies_differing();
    run(0, join({{hl::fn(8, hl::SHIFT), hl::ENTER}, hl::type("2"), {hl::ENTER, hl::fn(7), hl::ch('y'), hl::ESC}}));
    EXPECT_EQ(hl::keys_left(), 0u);
    EXPECT_FALSE(session.fat_pending);
    EXPECT_EQ(entry(10), 0x234);
    EXPECT_EQ(copy_bytes(0), copy_bytes(1));
    EXPECT_EQ(disk_entry(10), 0x234);
}

// Three copies: the second cannot be read, the third differs from the first.
TEST_F(FatReport, a_copy_that_cannot_be_read_is_never_loaded) {
    make_volume(1440, "-F 12 -f 3");
    load();
    poke(copy_offset(2) + 15, {0x34, 0x12, 0x00});
    load(",bad=12");    // a sector of the second copy
    run_until_keys_run_out(0, {hl::fn(8, hl::SHIFT)});
    EXPECT_EQ(box_text(NOTICE_ROW), "Can not read FAT copy 2.");
    run_until_keys_run_out(0, {hl::fn(8, hl::SHIFT), hl::ENTER});
    EXPECT_EQ(box_text(NOTICE_ROW), "2 entries differ, 00A to 00B.");
    run_until_keys_run_out(0, join({{hl::fn(8, hl::SHIFT), hl::ENTER, hl::ENTER}, hl::type("2"), {hl::ENTER}}));
    EXPECT_EQ(box_text(NOTICE_ROW), "Can not read FAT copy 2.");
    EXPECT_FALSE(session.fat_pending);
    // The third copy can be taken.
    run_until_keys_run_out(0, join({{hl::fn(8, hl::SHIFT), hl::ENTER, hl::ENTER}, hl::type("3"), {hl::ENTER}}));
    EXPECT_TRUE(session.fat_pending);
    EXPECT_EQ(entry(10), 0x234);
}

// Copy 1 overwritten with random bytes (a tool run on the wrong device): copy 2 taken for
// both, and every file reads back as it was.
TEST_F(FatReport, a_first_copy_of_random_bytes_is_repaired_from_the_second) {
    TAVI_REQUIRE_TOOLS("mkfs.fat", "mcopy", "mtype", "fsck.fat");
    make_volume(1440, "-F 12");
    std::string big;
    for (int i = 0; i < 30000; ++i) big += static_cast<char>('A' + i % 26);
    ASSERT_TRUE(tavi_test::put_bytes(image, "/BIG.TXT", big));
    ASSERT_TRUE(tavi_test::make_dir(image, "/SUB"));
    ASSERT_TRUE(tavi_test::put_bytes(image, "/SUB/SMALL.TXT", "small file\r\n"));
    load();
    std::mt19937 random(7);
    std::vector<uint8_t> noise(static_cast<std::size_t>(session.params.sectors_per_fat) * session.params.bytes_per_sector);
    for (uint8_t& byte : noise) byte = static_cast<uint8_t>(random());
    noise[0] = 0xF0;   // the media byte and entry 1 stay, as a partial overwrite leaves them
    noise[1] = 0xFF;
    noise[2] = 0xFF;
    poke(copy_offset(0), noise);
    load();
    run(0, join({{hl::fn(8, hl::SHIFT), hl::ENTER}, hl::type("2"), {hl::ENTER, hl::fn(7), hl::ch('y'), hl::ESC}}));
    EXPECT_EQ(hl::keys_left(), 0u);
    EXPECT_TRUE(tavi_test::fsck_clean(image));
    EXPECT_EQ(tavi_test::read_back(image, "/BIG.TXT").output, big);
    EXPECT_EQ(tavi_test::read_back(image, "/SUB/SMALL.TXT").output, "small file\r\n");
    EXPECT_EQ(copy_bytes(0), copy_bytes(1));
}

// ---- The report ----

TEST_F(FatReport, the_report_lists_a_lost_chain_and_enter_puts_the_cursor_on_it) {
    make_volume(1440, "-F 12");
    load();
    set_entries({{0x300, 0x301}, {0x301, 0xFFF}});
    run_until_keys_run_out(0, {hl::fn(9, hl::SHIFT)});
    EXPECT_EQ(trimmed(hl::text_at(2, 4, 51)), "1 found: 0 files, 0 dirs, 2 lost clusters");
    EXPECT_EQ(trimmed(hl::text_at(2, 5, 40)).substr(0, 21), "300 Lost chain of 2 \"");
    EXPECT_EQ(trimmed(hl::text_at(55, 5, 8)), "maKfil");
    run_until_keys_run_out(0, {hl::fn(9, hl::SHIFT), hl::ENTER});
    EXPECT_EQ(cursor_on_screen(), 0x300);
}

TEST_F(FatReport, the_report_names_both_owners_of_a_cross_link_and_the_repair) {
    TAVI_REQUIRE_TOOLS("mcopy");
    make_volume(1440, "-F 12 -s 1");
    ASSERT_TRUE(tavi_test::put_bytes(image, "/A.TXT", std::string(1500, 'a')));
    ASSERT_TRUE(tavi_test::put_bytes(image, "/B.TXT", std::string(1500, 'b')));
    load();
    // A is 2, 3, 4 and B 5, 6, 7: B's second cluster links into A's third.
    set_entries({{6, 4}});
    run_until_keys_run_out(0, {hl::fn(9, hl::SHIFT)});
    EXPECT_EQ(trimmed(hl::text_at(2, 5, 51)), "004 \\B.TXT runs into \\A.TXT.");
    EXPECT_EQ(trimmed(hl::text_at(55, 5, 8)), "cHain");
    EXPECT_EQ(trimmed(hl::text_at(2, 6, 30)).substr(0, 18), "007 Lost chain of ");
    run_until_keys_run_out(0, {hl::fn(9, hl::SHIFT), hl::DOWN, hl::ENTER});
    EXPECT_EQ(cursor_on_screen(), 7);
}

// One entry that differs is counted as one: "differs in 1 entries." was the text.
TEST_F(FatReport, copies_that_differ_in_one_entry_are_counted_in_the_singular) {
    make_volume(1440, "-F 12");
    load();
    poke(copy_offset(1) + 15, {0x34, 0x02});   // entry 10 only
    load();
    run_until_keys_run_out(0, {hl::fn(9, hl::SHIFT)});
    EXPECT_EQ(trimmed(hl::text_at(2, 5, 51)), "00A FAT copy 2 differs in 1 entry.");
    volume_with_copies_differing();
    run_until_keys_run_out(0, {hl::fn(9, hl::SHIFT)});
    EXPECT_EQ(trimmed(hl::text_at(2, 5, 51)), "00A FAT copy 2 differs in 2 entries.");
}

TEST_F(FatReport, a_sound_volume_has_nothing_to_report) {
    make_volume(1440, "-F 12");
    load();
    run_until_keys_run_out(0, {hl::fn(9, hl::SHIFT)});
    EXPECT_EQ(box_text(NOTICE_ROW), "No problem found.");
}

// The report on damaged volumes reads and shows, and writes nothing.
TEST_F(FatReport, the_report_on_random_fat_bytes_ends_and_writes_nothing) {
    make_volume(1440, "-F 12");
    std::mt19937 random(11);
    for (int round = 0; round < 10; ++round) {
        load();
        std::vector<uint8_t> noise(512 * 3);
        for (uint8_t& byte : noise) byte = static_cast<uint8_t>(random());
        poke(copy_offset(0) + 512, noise);
        const std::vector<uint8_t> before = tavi_test::read_file_bytes(image);
        load();
        run(0, {hl::fn(9, hl::SHIFT), hl::PAGE_DOWN, hl::PAGE_DOWN, hl::ESC, hl::ESC});
        EXPECT_TRUE(tavi_test::read_file_bytes(image) == before) << "round " << round;
    }
}

}  // namespace
}  // namespace fat_test
