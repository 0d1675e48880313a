// The FAT editor's screen: the grid in both widths, opening on a cluster, the moves and their
// edges, search, jump, editing an entry, the info and text panels, Write and Quit.
#include <gtest/gtest.h>

#include <cstdlib>

#include "disk/drive_params.h"
#include "fat_fixture.h"

namespace fat_test {
namespace {

// 1.44 MB diskette: H = 2848 = 0xB20, data from sector 33, one sector per cluster.
constexpr uint16_t HIGHEST = 0xB20;

using tavi_test::repeat;

// Each test gets a freshly formatted diskette image with no files on it, read into the session.
// The literal numbers expected below hold only for this geometry.
class FatGrid : public FatEditorTest {
protected:
    void SetUp() override {
        FatEditorTest::SetUp();
        TAVI_REQUIRE_TOOLS("mkfs.fat", "mcopy");
        make_volume(1440, "-F 12");
        load();
        // Clusters count from 2, so 2848 as the highest means 2847 data clusters, the free count
        // the info panel must show. A failed assertion here makes gtest skip the test body, so a
        // different geometry shows up as one clear failure instead of many wrong cells.
        ASSERT_EQ(session.params.highest_cluster, HIGHEST);
    }
};

TEST_F(FatGrid, opens_in_view_with_grid_and_info_panel) {
    // Start 0 opens the editor in VIEW mode; ESC then ends it, and the checks read the screen it
    // leaves behind.
    run(0, {hl::ESC});
    EXPECT_EQ(hl::text_at(24, 3, 11), " FAT VI/ED ");
    EXPECT_EQ(hl::text_at(62, 3, 11), "   Info    ");
    EXPECT_EQ(hl::text_at(41, 4, 11), "mode : VIEW");
    EXPECT_EQ(hl::attr_at(48, 4), 0xF1);
    EXPECT_EQ(hl::text_at(5, 5, 41), "    +0   +1   +2   +3   +4   +5   +6   +7");
    EXPECT_EQ(hl::attr_at(5, 5), 0x15);
    // Narrow cells: three digits from one column into the cell.
    EXPECT_EQ(hl::text_at(2, 6, 14), "0000  FF0  FFF");
    // Rows 6 to 21 hold 16 grid rows of 8 clusters, 128 to a page, so the last label is 15 * 8 =
    // 120 = 0x78.
    EXPECT_EQ(hl::text_at(2, 21, 4), "0078");
    // Column 8 is the first digit of cluster 0: cells are five columns wide from column 7, and a
    // narrow cell leaves its first column blank.
    EXPECT_EQ(hl::attr_at(8, 6), 0x1F);
    EXPECT_EQ(hl::text_at(56, 5, 22), "FAT type         12BIT");
    EXPECT_EQ(hl::text_at(56, 6, 22), "Sector/Cluster       1");
    EXPECT_EQ(hl::text_at(56, 7, 22), "Bytes /Cluster     512");
    EXPECT_EQ(hl::text_at(56, 8, 22), "Max cluster no     b20");
    EXPECT_EQ(hl::text_at(56, 9, 22), "Res. cluster         2");
    EXPECT_EQ(hl::text_at(56, 10, 22), "Used cluster         0");
    EXPECT_EQ(hl::text_at(56, 11, 22), "Free cluster      2847");
    EXPECT_EQ(hl::text_at(4, 24, 6), " Vw/ed");
    EXPECT_EQ(hl::text_at(70, 24, 6), " Quit ");
}

TEST_F(FatGrid, view_scrolls_down_to_the_last_row_of_a_diskette) {
    // 0xB20 / 8 = 356 rows down is as far as the page can go, so 400 presses also cover presses
    // that must no longer scroll.
    run(0, join({repeat(hl::DOWN, 400), {hl::ESC}}));
    EXPECT_EQ(hl::text_at(2, 6, 4), "0B20");
    EXPECT_EQ(cell_text(HIGHEST), "000");
    EXPECT_EQ(hl::text_at(12, 6, 35), std::string(35, ' '));   // 2849 to 2855
    // The whole width of a grid row, label included: 4 for the label, 1 blank and 8 cells of 5
    // less the last cell's spare column, rounded out to column 46.
    EXPECT_EQ(hl::text_at(2, 7, 45), std::string(45, ' '));
}

TEST_F(FatGrid, start_cluster_opens_edit_with_the_cursor_on_it) {
    // A start cluster other than 0 opens EDIT. With an empty script the run ends at the editor's
    // first wait, while the cursor is still painted for cursor_on_screen to find.
    run_until_keys_run_out(0x123, {});
    EXPECT_EQ(hl::text_at(48, 4, 4), "EDIT");
    EXPECT_EQ(hl::attr_at(48, 4), 0x41);
    EXPECT_EQ(hl::text_at(2, 6, 4), "0120");
    EXPECT_EQ(cursor_on_screen(), 0x123);
    // 0x123 is column 3 of row 0x120: its cell begins at 7 + 3 * 5 = 22, and the first narrow
    // digit is one column further in.
    EXPECT_EQ(hl::attr_at(7 + 15 + 1, 6), 0xE1);
}

TEST_F(FatGrid, cursor_moves_and_stops_at_the_edges) {
    struct Case {
        const char* name;
        uint16_t start;
        Keys keys;
        int cursor;
        const char* top_label;
    };
    // A row is 8 clusters and a page 0x80. Down from 0xB1A would reach 0xB22, past 0xB20, so it is
    // refused, while 0xB18 + 8 lands exactly on the end. From 0x107, 15 downs reach 0x17F on the
    // bottom row, and one step right to 0x180 scrolls a single row. Two pages from 0xA27 would
    // give 0xB27, again past the end. Three page ups from 0x123 pass 0xA3 and 0x23 and keep column
    // 3 at the top.
    const Case cases[] = {
        {"left stops at cluster 0", 2, repeat(hl::LEFT, 3), 0, "0000"},
        {"right stops at the highest cluster", HIGHEST, {hl::RIGHT}, HIGHEST, "0B20"},
        {"down stops short of the end", 0xB1A, {hl::DOWN}, 0xB1A, "0B18"},
        {"down reaches the last cluster", 0xB18, {hl::DOWN}, 0xB20, "0B18"},
        {"up above the page scrolls", 0x123, {hl::UP}, 0x11B, "0118"},
        {"right from the bottom row scrolls",
         0x107, join({repeat(hl::DOWN, 15), {hl::RIGHT}}), 0x180, "0108"},
        {"page down moves cursor and page", 0x10, {hl::PAGE_DOWN}, 0x90, "0090"},
        {"page down past the end puts the cursor on column 0", 0xA27, {hl::PAGE_DOWN, hl::PAGE_DOWN}, 0xB20, "0B20"},
        {"page up", 0x123, {hl::PAGE_UP}, 0xA3, "00A0"},
        {"page up to the top", 0x123, repeat(hl::PAGE_UP, 3), 3, "0000"},
        {"shift up pages as page up", 0x123, {hl::shifted(hl::UP)}, 0xA3, "00A0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case opens the editor anew on its own start cluster, so the cases do not depend on
        // each other's cursor or page.
        run_until_keys_run_out(c.start, c.keys);
        EXPECT_EQ(cursor_on_screen(), c.cursor);
        EXPECT_EQ(hl::text_at(2, 6, 4), c.top_label);
    }
}

TEST_F(FatGrid, chain_and_free_moves) {
    // One chain 5, 6, 7, then two free clusters and a chain of one at 10. Only the session's image
    // is changed, not the disk, which is enough for moves that read the FAT in memory.
    set_entries({{5, 6}, {6, 7}, {7, 0xFFF}, {8, 0}, {9, 0}, {10, 0xFFF}});
    struct Case {
        const char* name;
        uint16_t start;
        Keys keys;
        int cursor;
    };
    // The free moves pass over used clusters: from 5 the search skips 6 and 7 and stops at 8, and
    // from 11 going back it skips 10 and stops at 9. A move with no target leaves the cursor where
    // it is.
    const Case cases[] = {
        {"next link", 5, {hl::shifted(hl::RIGHT)}, 6},
        {"last cluster of a chain does not move", 7, {hl::shifted(hl::RIGHT)}, 7},
        {"a free cluster does not move", 11, {hl::shifted(hl::RIGHT)}, 11},
        {"previous link", 7, {hl::shifted(hl::LEFT)}, 6},
        {"first cluster has no previous link", 5, {hl::shifted(hl::LEFT)}, 5},
        {"next free", 5, {hl::ctrl(hl::RIGHT)}, 8},
        {"previous free", 11, {hl::ctrl(hl::LEFT)}, 9},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        run_until_keys_run_out(c.start, c.keys);
        EXPECT_EQ(cursor_on_screen(), c.cursor);
    }
}

TEST_F(FatGrid, jump_by_cluster_number) {
    run_until_keys_run_out(2, join({{hl::fn(4)}, hl::type("a30"), {hl::ENTER}}));
    EXPECT_EQ(cursor_on_screen(), 0xA30);
    EXPECT_EQ(hl::text_at(2, 6, 4), "09F8");   // seven rows above the cursor's row
    // Jump takes cluster numbers below 2, since the grid shows entries 0 and 1 too; the search
    // prompt, by contrast, refuses the value 1.
    run_until_keys_run_out(2, join({{hl::fn(4)}, hl::type("1"), {hl::ENTER}}));
    EXPECT_EQ(cursor_on_screen(), 1);
    // One above the highest cluster, so this pins the upper bound exactly.
    run_until_keys_run_out(2, join({{hl::fn(4)}, hl::type("b21"), {hl::ENTER}}));
    EXPECT_EQ(box_text(NOTICE_ROW), "Irregal data.");
}

TEST_F(FatGrid, view_refuses_edit_commands_with_a_beep) {
    // The first three keys each give one beep and leave the mode alone; ESC then ends the run.
    run(0, {hl::ENTER, hl::fn(4), hl::fn(8), hl::ESC});
    EXPECT_EQ(hl::beeps(), 3);
    EXPECT_EQ(hl::text_at(48, 4, 4), "VIEW");
}

TEST_F(FatGrid, f1_toggles_view_and_edit_at_the_top_row) {
    // VIEW has no cursor, so switching to EDIT puts it on the first cluster of the top row: three
    // rows down is 3 * 8 = 24 = 0x18.
    run_until_keys_run_out(0, join({repeat(hl::DOWN, 3), {hl::fn(1)}}));
    EXPECT_EQ(hl::text_at(48, 4, 4), "EDIT");
    EXPECT_EQ(cursor_on_screen(), 0x18);
    // The letter v toggles like F1, so two presses end in VIEW again, where no cell carries the
    // cursor attribute.
    run_until_keys_run_out(0, {hl::ch('v'), hl::ch('v')});
    EXPECT_EQ(hl::text_at(48, 4, 4), "VIEW");
    EXPECT_EQ(cursor_on_screen(), -1);
}

TEST_F(FatGrid, hot_letters_of_both_layers) {
    struct Case {
        const char* name;
        uint16_t start;
        Keys keys;
        int box_row;
        const char* box;
    };
    // Cluster 2 is free on this empty volume, which decides several answers: maKfil finds no
    // chain, Owner finds no file, and Enter on 2 right after cHain began there meets a cluster
    // already in the chain.
    const Case cases[] = {
        {"j is Jump", 2, {hl::ch('j')}, QUESTION_ROW, "Input cluster number to jump (HEX)."},
        {"k is maKfil", 2, {hl::ch('k')}, NOTICE_ROW, "Use this command on FAT chain."},
        {"c is Check", 2, {hl::ch('c')}, QUESTION_ROW, "Input start cluster number (HEX)."},
        {"w is Write", 2, {hl::ch('w')}, QUESTION_ROW, "Write to disk ?"},
        {"h is cHain", 2, {hl::ch('h'), hl::ENTER}, NOTICE_ROW, "This cluster is already chained."},
        {"shifted O is Owner", 2, {hl::ch('O')}, NOTICE_ROW, "This cluster is free."},
        {"shifted T is Temp", 2, {hl::ch('T')}, NOTICE_ROW, "Input name of temporary file."},
        {"shifted L is Lostdr", 2, {hl::ch('L')}, NOTICE_ROW, "No lost directory found."},
        {"shifted B is rBuild", 2, {hl::ch('B')}, QUESTION_ROW, "FAT fits the tree.Rebuild it ?"},
        {"rBuild over a FAT that fits", 2, {hl::ch('B'), hl::ch('y')}, QUESTION_ROW, "Take the rebuilt FAT ?"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A run that ends with the script while a chain is built leaves the session pending.
        session.fat_pending = false;
        run_until_keys_run_out(c.start, c.keys);
        EXPECT_EQ(box_text(c.box_row), c.box);
    }
    // Quit asks about writing while a change is pending, so the flag has to be clear for the
    // single q below to end the run.
    session.fat_pending = false;
    // Shift held shows the shifted layer; a plain q quits.
    run_until_keys_run_out(2, {hl::SHIFT_HELD});
    EXPECT_NE(hl::row_text(24).find("Asc/st"), std::string::npos);
    EXPECT_NE(hl::row_text(24).find(" Temp "), std::string::npos);
    EXPECT_NE(hl::row_text(24).find("Lostdr"), std::string::npos);
    EXPECT_NE(hl::row_text(24).find("rBuild"), std::string::npos);
    EXPECT_NE(hl::row_text(24).find(" Owner"), std::string::npos);
    // run waits for the editor to return, and no key left over shows that q itself was taken,
    // without a question after it.
    run(2, {hl::ch('q')});
    EXPECT_EQ(hl::keys_left(), 0u);
}

TEST_F(FatGrid, narrow_entry_edit_and_escape) {
    set_entries({{3, 0x003}});
    // The first Enter opens the entry and the typed digits overwrite its text; the second Enter
    // accepts it. ESC then quits, and n declines the write, leaving the new value in the session
    // only.
    run(3, join({{hl::ENTER}, hl::type("FF7"), {hl::ENTER, hl::ESC, hl::ch('n')}}));
    EXPECT_EQ(entry(3), 0x0FF7);
    EXPECT_TRUE(session.fat_pending);

    set_entries({{3, 0x003}});
    // The accepted edit above left the flag set. It must be cleared for the check below to tell
    // whether a cancelled edit sets it.
    session.fat_pending = false;
    // The first ESC drops the typed text and the second leaves the editor.
    run(3, join({{hl::ENTER}, hl::type("FF7"), {hl::ESC, hl::ESC}}));
    EXPECT_EQ(entry(3), 0x003);
    EXPECT_FALSE(session.fat_pending);
    EXPECT_EQ(hl::keys_left(), 0u);   // no question on leaving: nothing changed
}

TEST_F(FatGrid, shortened_entry_text_counts_missing_digits_as_zero) {
    set_entries({{3, 0x003}});
    // Typing 5 turns 003 into 503, and two deletes after it leave only 5. The missing digits are
    // taken on the right, giving 500 and not 005.
    run(3, {hl::ENTER, hl::ch('5'), hl::DELETE, hl::DELETE, hl::ENTER, hl::ESC, hl::ch('n')});
    EXPECT_EQ(entry(3), 0x500);
    set_entries({{3, 0x003}});
    // The x takes the first digit's place and counts as zero: 003 becomes x03, then x13, which is
    // read as 013.
    run(3, {hl::ENTER, hl::ch('x'), hl::ch('1'), hl::ENTER, hl::ESC, hl::ch('n')});
    EXPECT_EQ(entry(3), 0x013);
}

TEST_F(FatGrid, quit_after_a_change_asks_and_no_keeps_it_in_memory) {
    // The script ends at the question, so the box is still on the screen to be read. The edit
    // stays in the session for the next run.
    run_until_keys_run_out(3, join({{hl::ENTER}, hl::type("123"), {hl::ENTER, hl::fn(10)}}));
    EXPECT_EQ(box_text(QUESTION_ROW), "Data is changed. Write to disk ?");

    run(3, join({{hl::ENTER}, hl::type("123"), {hl::ENTER, hl::fn(10), hl::ch('n')}}));
    EXPECT_EQ(entry(3), 0x123);
    // Declining leaves the disk's entry at 0 while the session holds 0x123, so memory and disk
    // differ until a later write.
    EXPECT_EQ(disk_entry(3), 0u);
    EXPECT_TRUE(session.fat_pending);

    // The change is still pending when the editor opens again, so Quit asks again; yes writes.
    run(0, {hl::ESC, hl::ch('y')});
    EXPECT_EQ(disk_entry(3), 0x123u);
    EXPECT_FALSE(session.fat_pending);
}

TEST_F(FatGrid, write_stores_both_copies) {
    // After a successful Write nothing is pending, so ESC leaves at once and needs no answer key.
    run(3, join({{hl::ENTER}, hl::type("FFF"), {hl::ENTER, hl::fn(7), hl::ch('y'), hl::ESC}}));
    EXPECT_EQ(hl::keys_left(), 0u);
    EXPECT_EQ(disk_entry(3), 0xFFFu);
    EXPECT_FALSE(session.fat_pending);
    const std::vector<uint8_t> bytes = tavi_test::read_file_bytes(image);
    // Each FAT copy takes 9 sectors: the first fills sectors 1 to 9 and the second starts at
    // sector 10. The range from byte 512 up to 5120 is compared with the equally long one behind
    // it.
    EXPECT_TRUE(std::equal(bytes.begin() + 512, bytes.begin() + 512 * 10, bytes.begin() + 512 * 10));
}

TEST_F(FatGrid, failed_write_is_reported_and_stays_pending) {
    // The image is loaded again with an option under which the editor's write fails, while the
    // edit itself still works in memory.
    load(",ro");
    run_until_keys_run_out(3, join({{hl::ENTER}, hl::type("FFF"), {hl::ENTER, hl::fn(7), hl::ch('y')}}));
    EXPECT_EQ(box_text(NOTICE_ROW), "Can not write to disk.");
    // The flag may be cleared only by a write that succeeded; otherwise Quit would drop the change
    // without asking.
    EXPECT_TRUE(session.fat_pending);
}

TEST_F(FatGrid, help_page_follows_the_mode) {
    ::setenv("TAVI", TAVI_SOURCE_DIR "/data", 1);
    struct Case {
        const char* name;
        uint16_t start;
        Keys keys;
        const char* first_line;
    };
    // END opens the help page for the current state. Trace keeps the page of EDIT mode, while
    // building a chain has one of its own.
    const Case cases[] = {
        {"view", 0, {hl::END}, "FAT EDITOR - VIEW mode"},
        {"edit", 2, {hl::END}, "FAT EDITOR - EDIT mode"},
        {"trace", 2, {hl::fn(2), hl::END}, "FAT EDITOR - EDIT mode"},
        {"chain", 0x10, {hl::fn(3), hl::END}, "FAT EDITOR - building a chain"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        run_until_keys_run_out(c.start, c.keys);
        EXPECT_EQ(trimmed(hl::text_at(10, 4, 60)), c.first_line);
    }
}

// The most clusters FAT16 counts: H = 0xFFF5, the last grid row 0x1FFE holds 0xFFF0 to 0xFFF5.
class FatMaxGrid : public FatEditorTest {
protected:
    // This volume comes from a prepared sample rather than mkfs.fat. Its highest cluster lies so
    // near the top of 16 bits that adding a page to a cluster number can pass 0xFFFF, which the
    // test below depends on.
    void SetUp() override {
        FatEditorTest::SetUp();
        image = dir.file("max.img");
        ASSERT_TRUE(tavi_test::make_sample("fat16-max", image));
        load();
        ASSERT_EQ(session.params.highest_cluster, 0xFFF5);
    }
};

TEST_F(FatMaxGrid, page_down_onto_the_last_row_keeps_the_cursor_inside_the_fat) {
    // From the bottom row of the page above the last one, a page down would put the cursor
    // sixteen rows further, past the last cluster: it goes to column 0 of the new top row.
    run_until_keys_run_out(0xFF70, join({repeat(hl::DOWN, 15), {hl::PAGE_DOWN}}));
    EXPECT_EQ(hl::text_at(2, 6, 4), "FFF0");
    EXPECT_EQ(cursor_on_screen(), 0xFFF0);
    // An edit there changes the cluster under the cursor and no other.
    run(0xFF70, join({repeat(hl::DOWN, 15), {hl::PAGE_DOWN, hl::ENTER}, hl::type("FFFF"),
                      {hl::ENTER, hl::ESC, hl::ch('n')}}));
    EXPECT_EQ(entry(0xFFF0), 0xFFFF);
    // 0xFFE8 + 0x80 is 0x10068, which cut to 16 bits is 0x68. An unchanged entry there shows that
    // the edit did not land on a wrapped cluster number.
    EXPECT_EQ(entry(0x68), 0);
}

class FatSearch : public FatEditorTest {
protected:
    void SetUp() override {
        FatEditorTest::SetUp();
        TAVI_REQUIRE_TOOLS("mkfs.fat");
        // Four sectors per cluster give 2048 bytes each and at most 8192 clusters in 16 MB, enough
        // for FAT16 but far below 0xFFF0, which the search cases use as a value above the volume.
        make_volume(16384, "-F 16 -s 4");
        load();
        ASSERT_TRUE(fat_is_16bit(session.params));
        // A chain 5, 6, 7, a chain of one at 0x20 and a bad-cluster mark at 0x30 give the searches
        // end marks, links and a bad mark at known places.
        set_entries({{5, 6}, {6, 7}, {7, 0xFFFF}, {0x20, 0xFFFF}, {0x30, 0xFFF7}});
    }
};

TEST_F(FatSearch, wide_grid_and_info_panel) {
    run(0, {hl::ESC});
    // Wide cells use four digits and begin right at the cell's first column; the label and eight
    // cells of five make the 44 columns.
    EXPECT_EQ(hl::text_at(2, 6, 44), "0000 FFF8 FFFF 0000 0000 0000 0006 0007 FFFF");
    EXPECT_EQ(hl::text_at(56, 5, 22), "FAT type         16BIT");
    EXPECT_EQ(hl::text_at(56, 7, 22), "Bytes /Cluster    2048");
}

TEST_F(FatSearch, forward_and_backward_for_end_values_and_irregal_values) {
    struct Case {
        const char* name;
        uint16_t start;
        hl::ScriptKey key;
        const char* typed;
        int cursor;            // -1: a notice is expected instead
        const char* notice;
    };
    // The search compares what entries hold, not their numbers: looking back for 6 stops at 5,
    // whose entry links to 6. It starts beyond the cursor, so from 7, itself an end, the next end
    // is 0x20. It does not wrap around: the only entry holding 7 is at 6, behind the start at
    // 0x20, so nothing is found.
    const Case cases[] = {
        {"next end of a chain", 2, ALT_RIGHT, "FFFF", 7, ""},
        {"the one after", 7, ALT_RIGHT, "ffff", 0x20, ""},
        {"backward", 0x20, ALT_LEFT, "FFFF", 7, ""},
        {"bad-cluster mark", 2, ALT_RIGHT, "FFF7", 0x30, ""},
        {"a link value", 0x10, ALT_LEFT, "6", 5, ""},
        {"value 1", 2, ALT_RIGHT, "1", -1, "Irregal data."},
        {"above the volume", 2, ALT_RIGHT, "FFF0", -1, "Irregal data."},
        {"nothing further", 0x20, ALT_RIGHT, "7", -1, "Not found."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        run_until_keys_run_out(c.start, join({{c.key}, hl::type(c.typed), {hl::ENTER}}));
        // Cursor and notice are checked in turn because a case ends either back in the grid or
        // with a box still waiting.
        if (c.cursor >= 0) {
            EXPECT_EQ(cursor_on_screen(), c.cursor);
        } else {
            EXPECT_EQ(box_text(NOTICE_ROW), c.notice);
        }
    }
}

TEST_F(FatSearch, search_prompt_names_its_direction) {
    run_until_keys_run_out(2, {ALT_RIGHT});
    // In the PC character set 0x19 is a down arrow and 0x18 an up arrow, marking forward and
    // backward. The closing bracket is no hex digit, so it ends the escape as intended.
    EXPECT_EQ(box_text(QUESTION_ROW), "[Search (\x19)] Input cluster number (HEX).");
    run_until_keys_run_out(2, {ALT_LEFT});
    EXPECT_EQ(box_text(QUESTION_ROW), "[Search (\x18)] Input cluster number (HEX).");
}

TEST_F(FatSearch, wide_entry_edit) {
    run(5, join({{hl::ENTER}, hl::type("abcd"), {hl::ENTER, hl::ESC, hl::ch('n')}}));
    EXPECT_EQ(entry(5), 0xABCD);
    // This starts from the ABCD left by the first run. G1 overwrites two digits to give G1CD, and
    // G, being no hex digit, counts as zero.
    run(5, join({{hl::ENTER}, hl::type("G1"), {hl::ENTER, hl::ESC, hl::ch('n')}}));
    EXPECT_EQ(entry(5), 0x01CD);
}

class FatTextPanel : public FatEditorTest {
protected:
    // The file fills exactly one 512-byte cluster, with known text at its start and in its last
    // 16-byte line at 0x1F0. The image is not loaded here, since the tests load it themselves, one
    // of them with an unreadable sector.
    void SetUp() override {
        FatEditorTest::SetUp();
        TAVI_REQUIRE_TOOLS("mkfs.fat", "mcopy");
        make_volume(1440, "-F 12");
        std::string text(512, 'x');
        text.replace(0, 12, "Hello, FAT!\n");
        text.replace(0x1F0, 4, "TAIL");
        ASSERT_TRUE(tavi_test::put_bytes(image, "/HELLO.TXT", text));
    }
};

TEST_F(FatTextPanel, shows_the_first_sector_and_pages_to_the_last_line) {
    load();
    run_until_keys_run_out(2, {hl::fn(8)});
    EXPECT_EQ(hl::text_at(59, 5, 16), "0123456789ABCDEF");
    // Four digits of offset are followed by 16 bytes; the newline at offset 11 is shown as a dot.
    EXPECT_EQ(hl::text_at(55, 6, 20), "0000Hello, FAT!.xxxx");
    // Rows 6 to 13 show eight lines of 16 bytes, so the last one starts at 7 * 16 = 0x70.
    EXPECT_EQ(hl::text_at(55, 13, 4), "0070");

    // The last line is 0x1F0 / 16 = 31 steps down; 40 presses show that paging stops there, with
    // blanks below it.
    run_until_keys_run_out(2, join({{hl::fn(8)}, repeat(hl::ctrl(hl::DOWN), 40)}));
    EXPECT_EQ(hl::text_at(55, 6, 20), "01F0TAILxxxxxxxxxxxx");
    EXPECT_EQ(hl::text_at(55, 7, 21), std::string(21, ' '));

    // Three lines down and one up leave the panel two lines in, at 2 * 16 = 0x20.
    run_until_keys_run_out(2, join({{hl::fn(8)}, repeat(hl::ctrl(hl::DOWN), 3), {hl::ctrl(hl::UP)}}));
    EXPECT_EQ(hl::text_at(55, 6, 4), "0020");
}

TEST_F(FatTextPanel, free_cluster_and_styles) {
    load();
    // A free cluster's first sector: zeros, shown as dots in ASCII and as blanks in STRING.
    run_until_keys_run_out(10, {hl::fn(8)});
    EXPECT_EQ(hl::text_at(59, 6, 16), std::string(16, '.'));
    // Shifted F1 changes the panel from ASCII to STRING, so the same zero bytes now appear as
    // blanks.
    run_until_keys_run_out(10, {hl::fn(8), hl::fn(1, hl::SHIFT)});
    EXPECT_EQ(hl::text_at(59, 6, 16), std::string(16, ' '));
}

TEST_F(FatTextPanel, unreadable_sector_and_bad_cluster_show_no_bytes) {
    // Data starts at sector 33 with cluster 2, so cluster 4 is sector 33 + (4 - 2) = 35.
    load(",bad=35");   // the first sector of cluster 4
    set_entries({{5, 0xFF7}});
    // Two steps right go from cluster 2 to cluster 4. The message must stand alone, with no bytes
    // of an earlier cluster left in the first line.
    run_until_keys_run_out(2, {hl::fn(8), hl::RIGHT, hl::RIGHT});
    EXPECT_EQ(hl::text_at(55, 9, 18), "Can not read disk.");
    EXPECT_EQ(hl::text_at(55, 6, 22), std::string(22, ' '));
    // Back on a readable cluster the bytes come back; on the bad cluster nothing is shown.
    run_until_keys_run_out(2, {hl::fn(8), hl::RIGHT, hl::RIGHT, hl::LEFT, hl::LEFT});
    EXPECT_EQ(hl::text_at(55, 6, 9), "0000Hello");
    // The third step reaches cluster 5, whose entry is the bad-cluster mark. Even the column
    // heading in row 5 must be gone, unlike on a free cluster, which still shows its bytes.
    run_until_keys_run_out(2, {hl::fn(8), hl::RIGHT, hl::RIGHT, hl::RIGHT});
    for (int row = 5; row <= 13; ++row) EXPECT_EQ(hl::text_at(55, row, 22), std::string(22, ' '));
}

}  // namespace
}  // namespace fat_test
