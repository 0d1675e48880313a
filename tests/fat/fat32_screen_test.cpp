// The FAT editor on a FAT32 volume made by mkfs.fat: four entries of eight digits a row behind
// eight-digit row labels, the moves over rows of four, Jump, search and Enter with eight-digit
// fields, the info, trace and chain panels with their wider values, the check's log, and entries
// whose reserved top bits the disk keeps.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <string>

#include "disk/drive_params.h"
#include "fat_fixture.h"
#include "platform/drive/drive_setup.h"
#include "platform/layout/byte_order.h"

namespace fat_test {
namespace {

constexpr unsigned VOLUME_KB = 34816;   // 512-byte clusters: the fewest kilobytes that give FAT32
constexpr uint32_t END = 0x0FFFFFFF;
constexpr int CELL_COLUMN = 11;         // cell j from 11 + 9j, eight digits
constexpr int CELL_STEP = 9;

std::string hex8(uint32_t value) {
    char text[12];
    std::snprintf(text, sizeof text, "%08X", static_cast<unsigned>(value));
    return text;
}

// The cluster under the cursor by the FAT32 grid's labels, or -1.
long cursor_on_grid(uint8_t attribute = 0xE1) {
    for (int r = 0; r < 16; ++r) {
        for (int j = 0; j < 4; ++j) {
            if (hl::attr_at(CELL_COLUMN + CELL_STEP * j + 7, 6 + r) != attribute) continue;
            return static_cast<long>(std::stoul(hl::text_at(2, 6 + r, 8), nullptr, 16)) + j;
        }
    }
    return -1;
}

std::string value_at(int row) { return trimmed(hl::text_at(70, row, 9)); }
std::string log_text(int row) { return trimmed(hl::text_at(55, row, 24)); }

class Fat32Editor : public FatEditorTest {
protected:
    void SetUp() override {
        FatEditorTest::SetUp();
        TAVI_REQUIRE_TOOLS("mkfs.fat", "mcopy");
        make_volume(VOLUME_KB, "-F 32 -s 1");
        // A file of six clusters: 3 -> 4 -> ... -> 8 -> end, behind the root's cluster 2.
        const std::string host = dir.file("six.txt");
        ASSERT_TRUE(tavi_test::write_file_bytes(host, std::vector<uint8_t>(3072, 'a')));
        ASSERT_TRUE(tavi_test::put_file(image, host, "/SIX.TXT"));
        open_fat32();
    }
    void open_fat32(const std::string& mount_options = "") {
        platform::clear_drives();
        if (!tavi_test::mount('A', image, mount_options) || open_session(session, 0) != SESSION_OK)
            GTEST_SKIP() << "the drive table does not open FAT32 volumes yet";
        ASSERT_TRUE(fat_is_32bit(session.params));
    }
    // The raw 32-bit word of an entry in FAT copy copy as the image holds it.
    uint32_t raw_entry(uint32_t cluster, int copy = 0) const {
        const std::vector<uint8_t> bytes = tavi_test::read_file_bytes(image);
        const uint64_t fat = (uint64_t{session.params.reserved_sectors} + uint64_t{session.params.sectors_per_fat} * copy) *
                             session.params.bytes_per_sector;
        return load_le32(bytes.data() + fat + 4u * cluster);
    }
    void set_raw_entry(uint32_t cluster, uint32_t word) {
        std::vector<uint8_t> bytes = tavi_test::read_file_bytes(image);
        for (int copy = 0; copy < session.params.fat_count; ++copy) {
            const uint64_t fat = (uint64_t{session.params.reserved_sectors} + uint64_t{session.params.sectors_per_fat} * copy) *
                                 session.params.bytes_per_sector;
            store_le32(bytes.data() + fat + 4u * cluster, word);
        }
        ASSERT_TRUE(tavi_test::write_file_bytes(image, bytes));
    }
    uint32_t highest() const { return session.params.highest_cluster; }
};

TEST_F(Fat32Editor, rows_of_four_eight_digit_entries_behind_eight_digit_labels) {
    run(0, {hl::ESC});
    EXPECT_EQ(hl::text_at(5, 5, 41), "            +0       +1       +2       +3");
    EXPECT_EQ(hl::attr_at(17, 5), 0x15);
    EXPECT_EQ(hl::text_at(2, 6, 44), "00000000 0FFFFFF8 0FFFFFFF 0FFFFFF8 00000004");
    EXPECT_EQ(hl::text_at(2, 7, 44), "00000004 00000005 00000006 00000007 00000008");
    EXPECT_EQ(hl::text_at(2, 8, 44), "00000008 0FFFFFFF 00000000 00000000 00000000");
    EXPECT_EQ(hl::text_at(2, 21, 8), "0000003C");
    EXPECT_EQ(hl::attr_at(2, 6), 0x15);
    EXPECT_EQ(hl::attr_at(CELL_COLUMN, 6), 0x1F);
    // Nothing of the grid reaches the pane divider.
    EXPECT_EQ(hl::text_at(46, 6, 6), "      ");
}

// The last row of the grid: the highest cluster's cell, blanks behind it, and nothing below.
TEST_F(Fat32Editor, the_last_row_ends_at_the_highest_cluster) {
    run_until_keys_run_out(highest(), {});
    const uint32_t first = highest() & ~3u;
    for (int r = 0; r < 16; ++r) {
        if (hl::text_at(2, 6 + r, 8) != hex8(first)) continue;
        const int last_column = CELL_COLUMN + CELL_STEP * static_cast<int>(highest() - first);
        EXPECT_EQ(hl::text_at(last_column, 6 + r, 8), "00000000");
        EXPECT_EQ(hl::text_at(last_column + 8, 6 + r, 46 - last_column - 8), std::string(46 - last_column - 8, ' '));
        if (r < 15) {
            EXPECT_EQ(hl::text_at(2, 7 + r, 44), std::string(44, ' '));
        }
        return;
    }
    ADD_FAILURE() << "no row labelled " << hex8(first);
}

TEST_F(Fat32Editor, info_panel_values_take_nine_digits_up_to_column_78) {
    run(0, {hl::ESC});
    char max[16];
    std::snprintf(max, sizeof max, "%x", static_cast<unsigned>(highest()));
    const std::string free = std::to_string(highest() - 1 - 7);
    const struct {
        int row;
        std::string label;
        std::string value;
    } rows[] = {
        {5, "FAT type      ", "32BIT"},         {6, "Sector/Cluster", "1"},
        {7, "Bytes /Cluster", "512"},           {8, "Max cluster no", max},
        {9, "Res. cluster  ", "2"},             {10, "Used cluster  ", "7"},
        {11, "Free cluster  ", free},
    };
    for (const auto& r : rows) {
        EXPECT_EQ(hl::text_at(55, r.row, 14), r.label) << r.row;
        EXPECT_EQ(hl::text_at(79 - static_cast<int>(r.value.size()), r.row, static_cast<int>(r.value.size())), r.value)
            << r.row;
        EXPECT_EQ(hl::text_at(69, r.row, 10 - static_cast<int>(r.value.size())), std::string(10 - r.value.size(), ' '))
            << r.row;
    }
}

TEST_F(Fat32Editor, moves_go_over_rows_of_four) {
    struct Case {
        const char* name;
        uint32_t start;
        Keys keys;
        long cursor;
        const char* top_label;
    };
    const Case cases[] = {
        {"right wraps to the next row", 7, {hl::RIGHT}, 8, "00000004"},
        {"left wraps to the row above", 8, {hl::LEFT}, 7, "00000004"},
        {"down is four clusters on", 5, {hl::DOWN, hl::DOWN}, 13, "00000004"},
        {"a start past 65,535 opens on its row", 0x10005, {}, 0x10005, "00010004"},
        {"right stops at the highest cluster", 0, {hl::RIGHT}, -2, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const uint32_t start = c.cursor == -2 ? highest() : c.start;
        run_until_keys_run_out(start, c.keys);
        EXPECT_EQ(cursor_on_grid(), c.cursor == -2 ? static_cast<long>(highest()) : c.cursor);
        if (c.top_label) {
            EXPECT_EQ(hl::text_at(2, 6, 8), c.top_label);
        }
    }
}

TEST_F(Fat32Editor, jump_and_search_take_eight_digits) {
    struct Case {
        const char* name;
        hl::ScriptKey key;
        std::string typed;
        long cursor;   // -1: the notice instead
        const char* notice;
    };
    const Case cases[] = {
        {"jump past 65,535", hl::fn(4), "10ABC", 0x10ABC, ""},
        {"jump to the highest cluster", hl::fn(4), hex8(highest()), static_cast<long>(highest()), ""},
        {"jump above the volume", hl::fn(4), hex8(highest() + 1), -1, "Irregal data."},
        {"search for the end value", ALT_RIGHT, "0FFFFFFF", 8, ""},
        {"search with the reserved bits typed", ALT_RIGHT, "FFFFFFFF", 8, ""},
        {"search for a link", ALT_RIGHT, "00000007", 6, ""},
        {"search for a value between the clusters and the marks", ALT_RIGHT, "0FFFFFF0", -1, "Irregal data."},
        {"search for the bad-cluster mark", ALT_RIGHT, "0FFFFFF7", -1, "Not found."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        run_until_keys_run_out(3, join({{c.key}, hl::type(c.typed.c_str()), {hl::ENTER}}));
        if (c.cursor >= 0) {
            EXPECT_EQ(cursor_on_grid(), c.cursor);
        } else {
            EXPECT_EQ(box_text(NOTICE_ROW), c.notice);
        }
    }
}

// The grid shows 28 bits of an entry; the top four are the disk's, and a write keeps them.
TEST_F(Fat32Editor, enter_edits_28_bits_and_the_write_keeps_the_reserved_top_bits) {
    set_raw_entry(0x20, 0xF0000000);
    open_fat32();
    run_until_keys_run_out(0x20, {hl::ENTER});
    // The field holds the entry's eight digits.
    EXPECT_EQ(box_text(QUESTION_ROW), "Input data (HEX).                        00000000");
    run(0x20, join({{hl::ENTER}, hl::type("FFFFFFF7"), {hl::ENTER, hl::fn(7), hl::ch('y'), hl::ESC}}));
    EXPECT_EQ(session.fat.at(0x20), 0x0FFFFFF7u);
    EXPECT_EQ(raw_entry(0x20, 0), 0xFFFFFFF7u);
    EXPECT_EQ(raw_entry(0x20, 1), 0xFFFFFFF7u);
}

TEST_F(Fat32Editor, trace_and_chain_panels_show_wide_values) {
    run_until_keys_run_out(5, {hl::fn(2)});
    EXPECT_EQ(hl::text_at(55, 16, 14), "Cur.  cluster ");
    EXPECT_EQ(value_at(16), "5");
    EXPECT_EQ(value_at(17), "3");
    EXPECT_EQ(value_at(18), "8");
    EXPECT_EQ(value_at(19), "6");
    EXPECT_EQ(hl::attr_at(CELL_COLUMN + 7, 7), 0x1C);   // cluster 4 of the traced chain

    // A chain built from free 0x10000 to 0x10002 ends in the FAT32 end value.
    run_until_keys_run_out(0x10000, {hl::fn(3), hl::RIGHT, hl::ENTER, hl::RIGHT});
    EXPECT_EQ(hl::text_at(55, 16, 14), "Start cluster ");
    EXPECT_EQ(value_at(16), "10000");
    EXPECT_EQ(value_at(17), "10002");
    EXPECT_EQ(value_at(18), "2");
    open_fat32();   // the script ran out with the chain half built
    run(0x10000, {hl::fn(3), hl::RIGHT, hl::ENTER, hl::RIGHT, hl::fn(3), hl::fn(7), hl::ch('y'), hl::ESC});
    EXPECT_EQ(session.fat.at(0x10000), 0x10001u);
    EXPECT_EQ(session.fat.at(0x10001), 0x10002u);
    EXPECT_EQ(session.fat.at(0x10002), END);
    EXPECT_EQ(raw_entry(0x10002), END);
}

TEST_F(Fat32Editor, check_logs_eight_digit_cluster_numbers) {
    open_fat32(",bad=" + sector_of(5));
    idle_poll_limit = 100000;
    run_until_keys_run_out(2, join({{hl::fn(9)}, hl::type("3"), {hl::ENTER}, hl::type("8"), {hl::ENTER}}));
    EXPECT_EQ(box_text_at(18, NOTICE_ROW), "Check is over.");
    EXPECT_EQ(log_text(4), "00000005 Used");
    EXPECT_EQ(log_text(5), "Regist & repair");
    EXPECT_EQ(log_text(6), "Copied to 00000009");
    EXPECT_EQ(session.fat.at(5), 0x0FFFFFF7u);
    EXPECT_EQ(session.fat.at(4), 9u);
    EXPECT_EQ(session.fat.at(9), 6u);
}

// The root of a FAT32 volume is a chain that no entry names: it was lost to Owner, maKfil would
// register it as a file, and the check would move its first cluster away from where the boot
// sector says it begins.
TEST_F(Fat32Editor, the_root_chain_is_owned_by_the_root_and_its_first_cluster_stays) {
    run_until_keys_run_out(2, {hl::fn(10, hl::SHIFT)});
    EXPECT_EQ(box_text(NOTICE_ROW), "The setcor is in root directory");
    run_until_keys_run_out(2, {hl::fn(5)});
    EXPECT_EQ(box_text_at(24, NOTICE_ROW), "This FAT chain already has owner: root directory");

    open_fat32(",bad=" + sector_of(2));
    idle_poll_limit = 100000;
    run_until_keys_run_out(2, join({{hl::fn(9)}, hl::type("2"), {hl::ENTER}, hl::type("2"), {hl::ENTER}}));
    EXPECT_EQ(box_text_at(18, NOTICE_ROW), "Check is over.");
    EXPECT_EQ(log_text(4), "00000002 Used");
    EXPECT_EQ(log_text(5), "Root's first: kept");
    EXPECT_EQ(session.fat.at(2), 0x0FFFFFF8u);
    EXPECT_FALSE(session.fat_pending);
}

// A chain built past cluster 65,535 and registered by maKfil reads back through mtools, and
// fsck.fat finds nothing to fix after the writes.
TEST_F(Fat32Editor, a_chain_built_past_65535_and_registered_reads_back_clean) {
    TAVI_REQUIRE_TOOLS("mdir", "mtype", "fsck.fat");
    run(0x10000, join({{hl::fn(3), hl::RIGHT, hl::ENTER, hl::RIGHT, hl::fn(3), hl::fn(5), hl::ch('y')},
                       hl::type("lost.dat"),
                       {hl::ENTER, hl::ch('y'), hl::ENTER, hl::ESC}}));
    EXPECT_EQ(hl::keys_left(), 0u);
    const tavi_test::ToolRun listing = tavi_test::list_dir(image);
    EXPECT_NE(listing.output.find("LOST     DAT      1536"), std::string::npos) << listing.output;
    const tavi_test::ToolRun six = tavi_test::read_back(image, "/SIX.TXT");
    EXPECT_EQ(six.output, std::string(3072, 'a'));
    EXPECT_TRUE(tavi_test::fsck_clean(image));
}

// Ctrl+F10 frees every entry's 28 bits; the reserved top bits stay the disk's, and entries 0
// and 1 keep their values.
TEST_F(Fat32Editor, clearing_the_fat_keeps_the_reserved_top_bits) {
    set_raw_entry(5, 0xA0000006);
    open_fat32();
    EXPECT_EQ(session.fat.at(5), 6u) << "the image holds the value without the reserved bits";
    run(0, {hl::fn(10, hl::CTRL), hl::ch('y'), hl::fn(7), hl::ch('y'), hl::ESC});
    EXPECT_EQ(raw_entry(5), 0xA0000000u);
    EXPECT_EQ(raw_entry(8), 0u);
    EXPECT_EQ(raw_entry(1, 1), 0x0FFFFFFFu);
    EXPECT_EQ(session.fat.at(0), 0x0FFFFFF8u);
}

// The root of a FAT32 volume is a chain in the FAT: clearing the FAT freed it with the files'
// chains, and the volume had no root left (fsck.fat stopped at "root dir starts with a bad
// cluster", mdir listed nothing), where a FAT16 root stays to rebuild the chains from.
TEST_F(Fat32Editor, clearing_the_fat_keeps_the_root_directorys_chain) {
    TAVI_REQUIRE_TOOLS("mdir");
    for (int k = 0; k < 20; ++k) {
        char name[16];
        std::snprintf(name, sizeof name, "/FILE%02d.TXT", k);
        ASSERT_TRUE(tavi_test::put_bytes(image, name, "x"));
    }
    open_fat32();
    const uint32_t root = session.params.root_cluster;
    const uint32_t second = session.fat.at(root);
    ASSERT_TRUE(second >= 2 && second <= highest()) << "twenty entries and more take a second cluster";
    run(0, {hl::fn(10, hl::CTRL), hl::ch('y'), hl::fn(7), hl::ch('y'), hl::ESC});
    EXPECT_EQ(raw_entry(root), second);
    EXPECT_EQ(raw_entry(second), END);
    EXPECT_EQ(raw_entry(second, 1), END);
    EXPECT_EQ(raw_entry(3), 0u) << "a file's chain is freed";
    const tavi_test::ToolRun listing = tavi_test::list_dir(image);
    EXPECT_EQ(listing.status, 0) << listing.output;
    EXPECT_NE(listing.output.find("FILE19"), std::string::npos) << listing.output;
}

// Temp follows the chain through a cluster past 65,535.
TEST_F(Fat32Editor, temp_copies_a_chain_that_runs_past_cluster_65535) {
    session.fat.entries[4] = 0x10000;
    session.fat.entries[0x10000] = 5;
    char here[4096];
    ASSERT_NE(::getcwd(here, sizeof here), nullptr);
    ASSERT_EQ(::chdir(dir.path().c_str()), 0);
    run(3, join({{hl::fn(2, hl::SHIFT)}, hl::type("T.BIN"), {hl::ENTER, hl::ch(' '), hl::ESC}}));
    EXPECT_EQ(::chdir(here), 0);
    EXPECT_EQ(hl::keys_left(), 0u);
    const std::vector<uint8_t> copy = tavi_test::read_file_bytes(dir.file("T.BIN"));
    ASSERT_EQ(copy.size(), 7u * 512);
    EXPECT_EQ(copy[1023], 'a');
    EXPECT_EQ(copy[1024], 0) << "cluster 10000h holds zeros";
    EXPECT_EQ(copy[1536], 'a');
}

// The chain list grows with the chain instead of taking a slot for every cluster of the volume
// up front (256 MB on a volume of 64 M clusters): a chain of 5,000 clusters is still listed
// whole, so cHain on its end cluster takes it from its start.
// The copies' summary with eight-digit clusters is longer than a line of the box: the wrap cut
// the first number's last digits onto the next line ("... 00000003 to " and "0001117A.").
TEST_F(Fat32Editor, the_copies_summary_keeps_each_eight_digit_number_on_one_line_and_counts_one_entry_rightly) {
    std::vector<uint8_t> bytes = tavi_test::read_file_bytes(image);
    const uint64_t second = (uint64_t{session.params.reserved_sectors} + session.params.sectors_per_fat) *
                            session.params.bytes_per_sector;
    store_le32(bytes.data() + second + 4u * 3, 0x0FFFFFF7);
    ASSERT_TRUE(tavi_test::write_file_bytes(image, bytes));
    open_fat32();
    run_until_keys_run_out(0, {hl::fn(8, hl::SHIFT)});
    EXPECT_EQ(box_text(NOTICE_ROW), "1 entry differs, 00000003.") << "one entry: one number, and the verb agrees";
    store_le32(bytes.data() + second + 4u * 0x10100, END);
    ASSERT_TRUE(tavi_test::write_file_bytes(image, bytes));
    open_fat32();
    run_until_keys_run_out(0, {hl::fn(8, hl::SHIFT)});
    EXPECT_EQ(trimmed(hl::text_at(24, NOTICE_ROW + 1, 30)), "2 entries differ,");
    EXPECT_EQ(trimmed(hl::text_at(24, NOTICE_ROW + 2, 30)), "00000003 to 00010100.");
}

TEST_F(Fat32Editor, a_chain_longer_than_the_first_slots_is_listed_whole) {
    constexpr uint32_t FIRST = 0x100;
    constexpr uint32_t LENGTH = 5000;
    for (uint32_t c = FIRST; c < FIRST + LENGTH - 1; ++c) session.fat.entries[c] = c + 1;
    session.fat.entries[FIRST + LENGTH - 1] = END;
    run_until_keys_run_out(FIRST + LENGTH - 1, {hl::fn(3)});
    EXPECT_EQ(hl::text_at(55, 16, 14), "Start cluster ");
    EXPECT_EQ(value_at(16), "100");
    EXPECT_EQ(value_at(18), "5000");
    session.fat_pending = false;   // the script ran out in the chain mode, which changed nothing
    run_until_keys_run_out(FIRST + LENGTH - 1, {hl::fn(2), hl::UP});
    EXPECT_EQ(value_at(19), "5000");
    EXPECT_EQ(hl::attr_at(CELL_COLUMN + 7, 6), 0x1C) << "a cluster far up the chain is traced";
}

}  // namespace
}  // namespace fat_test
