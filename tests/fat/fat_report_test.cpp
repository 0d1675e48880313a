// The FAT copies side by side (Shift+F8) and the consistency report (Shift+F9) on the headless
// front-end: the marks and the summary, a copy taken into the image and written to every copy,
// the report's lines and where Enter takes the cursor.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "console/colours.h"
#include "disk/consistency.h"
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
    // Copy 1 overwritten with random bytes but for entries 0 and 1, as a partial overwrite
    // leaves them; copy 2 taken for all and written; fsck.fat clean, the files as they were.
    void first_copy_of_random_bytes_is_repaired_from_the_second(uint32_t sectors, const char* options) {
        TAVI_REQUIRE_TOOLS("mkfs.fat", "mcopy", "mtype", "fsck.fat");
        make_volume(sectors, options);
        std::string big;
        for (int i = 0; i < 30000; ++i) big += static_cast<char>('A' + i % 26);
        ASSERT_TRUE(tavi_test::put_bytes(image, "/BIG.TXT", big));
        ASSERT_TRUE(tavi_test::make_dir(image, "/SUB"));
        ASSERT_TRUE(tavi_test::put_bytes(image, "/SUB/SMALL.TXT", "small file\r\n"));
        load();
        const std::vector<uint8_t> first = copy_bytes(0);
        std::mt19937 random(7);
        std::vector<uint8_t> noise(first.size());
        for (uint8_t& byte : noise) byte = static_cast<uint8_t>(random());
        const std::size_t kept = fat_layout::table_bytes(fat_width(session.params), 2);
        std::copy(first.begin(), first.begin() + static_cast<std::ptrdiff_t>(kept), noise.begin());
        poke(copy_offset(0), noise);
        load();
        run(0, join({{hl::fn(8, hl::SHIFT), hl::ENTER}, hl::type("2"), {hl::ENTER, hl::fn(7), hl::ch('y'), hl::ESC}}));
        EXPECT_EQ(hl::keys_left(), 0u);
        EXPECT_TRUE(tavi_test::fsck_clean(image));
        EXPECT_EQ(tavi_test::read_back(image, "/BIG.TXT").output, big);
        EXPECT_EQ(tavi_test::read_back(image, "/SUB/SMALL.TXT").output, "small file\r\n");
        EXPECT_EQ(copy_bytes(0), copy_bytes(1));
    }
    // A 1.44 MB diskette whose second copy differs from the first in entries 10 and 11.
    void volume_with_copies_differing() {
        make_volume(1440, "-F 12");
        load();
        poke(copy_offset(1) + 15, {0x34, 0x12, 0x00});
        load();
    }
};

// Copy 1 overwritten by random bytes: the count and range fill more than a line of the box,
// and the range goes on the second line whole instead of the box cutting "B20" after "B2".
TEST_F(FatReport, a_long_copies_summary_keeps_its_cluster_numbers_whole) {
    make_volume(1440, "-F 12");
    load();
    std::mt19937 random(23);
    std::vector<uint8_t> noise(static_cast<std::size_t>(session.params.sectors_per_fat) * session.params.bytes_per_sector);
    for (uint8_t& byte : noise) byte = static_cast<uint8_t>(random() | 1);
    poke(copy_offset(0), noise);
    load();
    run_until_keys_run_out(0, {hl::fn(8, hl::SHIFT)});
    // The box's two lines of 30 characters, read as one.
    EXPECT_EQ(box_text(NOTICE_ROW), "2849 entries differ,          000 to B20.");
}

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

// A FAT32 volume whose extended flags turn mirroring off with copy 2 active: Copies says so,
// compares copy 1 with copy 2 (the one the editor holds), and Write leaves copy 1 alone.
TEST_F(FatReport, a_fat32_volume_with_mirroring_off_is_compared_with_its_active_copy) {
    make_volume(34816, "-F 32 -s 1");
    load();
    for (const uint32_t boot : {0u, 6u})
        poke(static_cast<long>(boot) * session.params.bytes_per_sector + 0x28, {0x81, 0x00});
    poke(copy_offset(0) + 40, {0x34, 0x12, 0x00, 0x00});   // entry 10 of copy 1
    load();
    ASSERT_EQ(active_fat_copy(session.params), 1);
    EXPECT_EQ(entry(10), 0u);
    run_until_keys_run_out(0, {hl::fn(8, hl::SHIFT)});
    EXPECT_EQ(box_text(NOTICE_ROW), "Mirroring off. FAT copy 2 is active.");
    run_until_keys_run_out(0, {hl::fn(8, hl::SHIFT), hl::ENTER});
    EXPECT_EQ(box_text(NOTICE_ROW), "1 entry differs, 0000000A.");
    const std::vector<uint8_t> first = copy_bytes(0);
    // Copy 1 taken: it becomes the active copy's contents, and copy 1 itself is not written.
    run(0, join({{hl::fn(8, hl::SHIFT), hl::ENTER, hl::ENTER}, hl::type("1"), {hl::ENTER, hl::fn(7), hl::ch('y'), hl::ESC}}));
    EXPECT_EQ(hl::keys_left(), 0u);
    const std::vector<uint8_t> active = copy_bytes(1);
    EXPECT_EQ(load_le32(active.data() + 40) & 0x0FFFFFFFu, 0x1234u);
    EXPECT_EQ(copy_bytes(0), first);
}

// The check moved HELLO.TXT's first cluster to 100 (a copy of its bytes waits to be written, and
// the entry's new start), then the user takes the second copy for all: the copy has no such
// chain, so Write must put neither the entry's new start nor the cluster's copy on the disk.
TEST_F(FatReport, a_loaded_copy_drops_the_moved_starts_and_cluster_copies_of_the_changes_it_replaces) {
    make_volume(1440, "-F 12");
    ASSERT_TRUE(tavi_test::put_bytes(image, "/HELLO.TXT", "hello"));
    load();
    poke(copy_offset(1) + 15, {0x34, 0x12, 0x00});
    load();
    session.fat.entries[100] = session.fat.entries[2];
    session.fat.entries[2] = session.fat.bad_cluster_mark();
    session.fat_pending = true;
    session.start_changes.push_back({session.params.root_dir_sector, 0, 2, 100});
    session.pending_clusters.push_back({100, std::vector<uint8_t>(512, 'h')});
    run(0, join({{hl::fn(8, hl::SHIFT), hl::ENTER}, hl::type("2"), {hl::ENTER, hl::fn(7), hl::ch('y'), hl::ESC}}));
    EXPECT_EQ(hl::keys_left(), 0u);
    EXPECT_FALSE(session.fat_pending);
    EXPECT_EQ(disk_entry(2), 0x0FFF);
    EXPECT_EQ(disk_entry(100), 0);
    const std::vector<uint8_t> bytes = tavi_test::read_file_bytes(image);
    const std::size_t root = static_cast<std::size_t>(session.params.root_dir_sector) * 512;
    EXPECT_EQ(bytes[root + 26], 2) << "HELLO.TXT still starts at 2";
    const std::size_t cluster_100 = static_cast<std::size_t>(first_sector_of_cluster(session.params, 100)) * 512;
    EXPECT_EQ(bytes[cluster_100], 0) << "no copy written into a cluster the FAT calls free";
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

// A boot sector may count more than nine FATs: the copy to load is asked for with as many
// digits as the count has, and copy 10 is copy 10, not copy 1 with a digit lost.
TEST_F(FatReport, a_copy_numbered_above_nine_can_be_loaded) {
    make_volume(1440, "-F 12");
    load();
    std::vector<uint8_t> tenth = copy_bytes(0);
    tenth[15] = 0x34;
    tenth[16] = 0x12;
    poke(copy_offset(9), tenth);                  // where copy 10 lies once the boot sector says ten
    poke(16, {10});
    load();
    ASSERT_EQ(session.params.fat_count, 10);
    run_until_keys_run_out(0, join({{hl::fn(8, hl::SHIFT), hl::ENTER}, hl::type("10"), {hl::ENTER}}));
    EXPECT_TRUE(session.fat_pending);
    EXPECT_EQ(entry(10), 0x234);
}

// A boot sector that counts ten FATs on an image that ends behind the second: the copies that
// cannot be read are named in one notice, not one notice a copy for the user to step through.
TEST_F(FatReport, many_copies_that_cannot_be_read_are_said_in_one_notice) {
    make_volume(1440, "-F 12");
    load();
    const long end_of_second = copy_offset(2);
    poke(16, {10});
    std::vector<uint8_t> bytes = tavi_test::read_file_bytes(image);
    bytes.resize(static_cast<std::size_t>(end_of_second));
    ASSERT_TRUE(tavi_test::write_file_bytes(image, bytes));
    load();
    ASSERT_EQ(session.params.fat_count, 10);
    run_until_keys_run_out(0, {hl::fn(8, hl::SHIFT)});
    EXPECT_EQ(box_text(NOTICE_ROW), "Can not read 8 FAT copies.");
    run_until_keys_run_out(0, {hl::fn(8, hl::SHIFT), hl::ENTER});
    EXPECT_EQ(box_text(NOTICE_ROW), "FAT copies are the same.");
}

// Copy 1 overwritten with random bytes (a tool run on the wrong device), on FAT12 and FAT32:
// copy 2 taken for both, and every file reads back as it was.
TEST_F(FatReport, a_first_copy_of_random_bytes_is_repaired_from_the_second) {
    first_copy_of_random_bytes_is_repaired_from_the_second(1440, "-F 12");
}

TEST_F(FatReport, a_fat32_first_copy_of_random_bytes_is_repaired_from_the_second) {
    first_copy_of_random_bytes_is_repaired_from_the_second(69632, "-F 32 -s 1");
    EXPECT_TRUE(fat_is_32bit(session.params));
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

// A.TXT's root entry zeroed whole hides B.TXT and D behind it, and D's file with them: the
// report says so and gives their chains to Sector (make the zeroed entry's byte E5), naming
// each; only A.TXT's own chain, named nowhere, is for maKfil.
TEST_F(FatReport, the_report_names_entries_behind_a_zeroed_entry_and_sends_them_to_sector) {
    TAVI_REQUIRE_TOOLS("mcopy", "mmd");
    make_volume(1440, "-F 12 -s 1");
    ASSERT_TRUE(tavi_test::put_bytes(image, "/A.TXT", std::string(1500, 'a')));   // 2, 3, 4
    ASSERT_TRUE(tavi_test::put_bytes(image, "/B.TXT", std::string(1500, 'b')));   // 5, 6, 7
    ASSERT_TRUE(tavi_test::make_dir(image, "/D"));                                // 8
    ASSERT_TRUE(tavi_test::put_bytes(image, "/D/E.TXT", std::string(100, 'e')));  // 9
    load();
    poke(static_cast<long>(session.params.root_dir_sector) * session.params.bytes_per_sector, std::vector<uint8_t>(32, 0));
    load();
    run_until_keys_run_out(0, {hl::fn(9, hl::SHIFT)});
    struct Line {
        const char* text;
        const char* repair;
    };
    const Line lines[] = {
        {"--- \\: 2 entries behind an end mark (entry 0).", "Sector"},
        {"002 Lost chain of 3 \"aaaaaaaaaaaaaaaa\"", "maKfil"},
        {"005 Lost chain of 3 of \\B.TXT (hidden).", "Sector"},
        {"008 Lost chain of 1 of \\D (hidden).", "Sector"},
        {"009 Lost chain of 1 of E.TXT in lost 008.", "Sector"},
    };
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(trimmed(hl::text_at(2, 5 + i, 51)), lines[i].text);
        EXPECT_EQ(trimmed(hl::text_at(55, 5 + i, 8)), lines[i].repair);
    }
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

// A folder whose chain runs through the diskette, each slot a folder with a size that starts at
// no cluster: the heading counts every finding, and a notice says how many are not listed.
TEST_F(FatReport, the_report_counts_the_findings_it_does_not_list) {
    make_volume(1440, "-F 12 -s 1");
    load();
    const uint32_t last = session.params.highest_cluster;
    std::vector<uint8_t> slot(32, 0);
    const char name[] = "DAMAGED    ";
    std::copy(name, name + 11, slot.begin());
    slot[11] = 0x10;
    slot[26] = 0xF0;
    slot[27] = 0xFF;
    slot[28] = 1;
    poke(static_cast<long>(session.params.root_dir_sector) * 512, slot);   // the one in the root starts at 2
    poke(static_cast<long>(session.params.root_dir_sector) * 512 + 26, {2, 0});
    std::vector<uint8_t> slots;
    for (int k = 0; k < 16; ++k) slots.insert(slots.end(), slot.begin(), slot.end());
    for (uint32_t c = 2; c <= last; ++c) {
        poke(static_cast<long>(first_sector_of_cluster(session.params, c)) * 512, slots);
        session.fat.entries[c] = c == last ? session.fat.end_of_chain() : c + 1;
    }
    ConsistencyReport report;
    ASSERT_EQ(check_consistency(0, session.params, session.fat, report, &session), 1);
    ASSERT_GT(report.unlisted, 0u);
    run_until_keys_run_out(0, {hl::fn(9, hl::SHIFT)});
    EXPECT_EQ(box_text(NOTICE_ROW), std::to_string(report.unlisted) + " more are not listed.");
    const std::string heading = std::to_string(report.findings.size() + report.unlisted) + " found:";
    EXPECT_EQ(trimmed(hl::text_at(2, 4, 51)).substr(0, heading.size()), heading);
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
