// The sector editor's screen: header fields, scrolling, paging, cursor moves, sector and chain
// moves, and the write and leave questions, on volumes made by mkfs.fat.
#include <gtest/gtest.h>

#include "sector/hex.h"
#include "sector_fixture.h"

namespace sector_test {
namespace {

// 1.44 MB diskette: reserved 1, FATs at 1-18, root at 19-32, data from 33, last sector 2879.
constexpr uint32_t ROOT = 19;
constexpr uint32_t DATA = 33;
constexpr uint32_t LAST = 2879;

// Stores AA at the cursor byte through the hex prompt, so tests can see where the cursor was.
Keys mark_cursor() { return {hl::ENTER, hl::ch('A'), hl::ch('A'), hl::ENTER}; }
Keys leave_discarding() { return {hl::ESC, hl::ch('n')}; }

class SectorScreen : public SectorEditorTest {
protected:
    void SetUp() override {
        SectorEditorTest::SetUp();
        TAVI_REQUIRE_TOOLS("mkfs.fat");
        make_volume(1440, "-F 12");
        load();
        ASSERT_EQ(params.first_data_sector, DATA);
    }
};

TEST_F(SectorScreen, header_shows_sector_cluster_and_mode) {
    run(DATA + 7, {hl::ESC});
    EXPECT_EQ(hl::text_at(3, 4, 29), "sector  :     40       (0028)");
    EXPECT_EQ(hl::text_at(3, 5, 29), "cluster :     9        (0009)");
    EXPECT_EQ(hl::text_at(48, 4, 4), "VIEW");
    EXPECT_EQ(hl::attr_at(48, 4), 0xF1);
    EXPECT_EQ(hl::text_at(24, 3, 10), " SEC VI/ED");
    EXPECT_EQ(hl::text_at(62, 3, 10), "   ASCII  ");
    EXPECT_EQ(hl::text_at(5, 6, 6), " +0 +1");
    EXPECT_EQ(hl::text_at(59, 6, 16), "0123456789ABCDEF");
    EXPECT_EQ(hl::text_at(1, 7, 4), "0000");
    EXPECT_EQ(hl::text_at(1, 22, 4), "00F0");
    EXPECT_EQ(hl::text_at(4, 24, 6), " Vw/ed");
    EXPECT_EQ(hl::text_at(70, 24, 6), " Quit ");
}

TEST_F(SectorScreen, system_area_has_no_cluster) {
    run(ROOT, {hl::ESC});
    EXPECT_EQ(hl::text_at(13, 5, 19), "    -        (----)");
}

TEST_F(SectorScreen, previous_sector_leaves_nothing_behind) {
    // F3 from 40 to 39: a shorter number must not leave digits of the longer one.
    const uint32_t left = run(40, {hl::fn(3), hl::ESC});
    EXPECT_EQ(left, 39u);
    EXPECT_EQ(hl::text_at(13, 4, 19), "    39       (0027)");
}

TEST_F(SectorScreen, right_in_view_pages_then_moves_to_next_sector) {
    run(40, {hl::RIGHT, hl::ESC});
    EXPECT_EQ(hl::text_at(1, 7, 4), "0100");
    EXPECT_EQ(hl::text_at(1, 22, 4), "01F0");
    EXPECT_EQ(run(40, {hl::RIGHT, hl::RIGHT, hl::ESC}), 41u);
    EXPECT_EQ(hl::text_at(1, 7, 4), "0000");
}

TEST_F(SectorScreen, left_in_view_arrives_at_end_of_previous_sector) {
    EXPECT_EQ(run(40, {hl::LEFT, hl::ESC}), 39u);
    EXPECT_EQ(hl::text_at(1, 7, 4), "0100");
}

TEST_F(SectorScreen, view_scrolls_down_to_the_last_line_alone) {
    Keys keys(40, hl::DOWN);
    keys.push_back(hl::ESC);
    run(40, keys);
    EXPECT_EQ(hl::text_at(1, 7, 4), "01F0");
    EXPECT_EQ(hl::text_at(1, 8, 52), std::string(52, ' '));
}

TEST_F(SectorScreen, moves_stop_at_the_ends_of_the_volume) {
    EXPECT_EQ(run(0, {hl::LEFT, hl::fn(3), hl::ESC}), 0u);
    EXPECT_EQ(hl::keys_left(), 0u);   // no message waited for a key
    EXPECT_EQ(run(LAST, {hl::fn(2), hl::ESC}), LAST);
    EXPECT_EQ(hl::keys_left(), 0u);
}

TEST_F(SectorScreen, jump_by_number) {
    struct Case {
        const char* name;
        hl::ScriptKey key;
        const char* typed;
        uint32_t expected;
    };
    const Case cases[] = {
        {"decimal", hl::fn(4), "1234", 1234},
        {"decimal stops at a non-digit", hl::fn(4), "12x4", 12},
        {"hex", hl::fn(4, hl::SHIFT), "4D2", 1234},
        {"hex with a non-digit as 0", hl::fn(4, hl::SHIFT), "1G", 0x10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(run(40, join({{c.key}, hl::type(c.typed), {hl::ENTER, hl::ESC}})), c.expected);
        EXPECT_EQ(hl::keys_left(), 0u);
    }
}

TEST_F(SectorScreen, jump_beyond_the_volume_is_refused) {
    run_until_keys_run_out(40, join({{hl::fn(4)}, hl::type("2880"), {hl::ENTER}}));
    EXPECT_EQ(box_text(NOTICE_ROW), "Irregal data.");
    EXPECT_EQ(run(40, join({{hl::fn(4)}, hl::type("2880"), {hl::ENTER, hl::ENTER, hl::ESC}})), 40u);
}

TEST_F(SectorScreen, empty_jump_answer_moves_nowhere) {
    EXPECT_EQ(run(40, {hl::fn(4), hl::ENTER, hl::ESC}), 40u);
}

TEST_F(SectorScreen, edit_cursor_stays_inside_the_sector) {
    // Left on the first byte, then Right past the last byte of the last line.
    Keys keys = join({{hl::ch('v'), hl::LEFT, hl::UP}, mark_cursor(), {hl::PAGE_DOWN}});
    for (int i = 0; i < 15; ++i) keys.push_back(hl::DOWN);
    for (int i = 0; i < 20; ++i) keys.push_back(hl::RIGHT);
    for (const auto& k : mark_cursor()) keys.push_back(k);
    for (const auto& k : leave_discarding()) keys.push_back(k);
    run(40, keys);
    EXPECT_EQ(buffer()[0], 0xAA);
    EXPECT_EQ(buffer()[511], 0xAA);
    EXPECT_EQ(buffer()[510], 0x00);
}

TEST_F(SectorScreen, edit_cursor_wraps_between_lines_and_scrolls_the_page) {
    Keys keys = {hl::fn(1), hl::RIGHT, hl::LEFT, hl::LEFT};   // column 0 stays at line 0
    for (int i = 0; i < 16; ++i) keys.push_back(hl::RIGHT);     // to line 1, column 0
    keys.push_back(hl::LEFT);                                   // back to line 0, column 15
    for (const auto& k : mark_cursor()) keys.push_back(k);
    for (int i = 0; i < 16; ++i) keys.push_back(hl::DOWN);      // line 16: the page scrolls one line
    for (const auto& k : mark_cursor()) keys.push_back(k);
    for (const auto& k : leave_discarding()) keys.push_back(k);
    run(40, keys);
    EXPECT_EQ(buffer()[15], 0xAA);
    EXPECT_EQ(buffer()[16 * 16 + 15], 0xAA);
    EXPECT_EQ(hl::text_at(1, 7, 4), "0010");
}

TEST_F(SectorScreen, page_down_in_edit_keeps_the_cursor_in_the_sector) {
    struct Case {
        int top;
        int cursor;
        int expected_line;
        const char* expected_top;
    };
    const Case cases[] = {{10, 20, 26, "01A0"}, {0, 5, 21, "0100"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.top);
        Keys keys(static_cast<std::size_t>(c.top), hl::DOWN);           // VIEW scrolls
        keys.push_back(hl::fn(1));                                        // cursor on the top line
        for (int i = c.top; i < c.cursor; ++i) keys.push_back(hl::DOWN);
        keys.push_back(hl::PAGE_DOWN);
        for (const auto& k : mark_cursor()) keys.push_back(k);
        for (const auto& k : leave_discarding()) keys.push_back(k);
        run(40, keys);
        EXPECT_EQ(buffer()[static_cast<std::size_t>(c.expected_line) * 16], 0xAA);
        EXPECT_EQ(hl::text_at(1, 7, 4), c.expected_top);
    }
}

TEST_F(SectorScreen, page_up_in_edit_returns_to_line_zero) {
    Keys keys = {hl::fn(1), hl::DOWN, hl::DOWN, hl::PAGE_DOWN, hl::PAGE_UP};
    for (const auto& k : mark_cursor()) keys.push_back(k);
    for (const auto& k : leave_discarding()) keys.push_back(k);
    run(40, keys);
    EXPECT_EQ(buffer()[0], 0xAA);
}

TEST_F(SectorScreen, shift_arrows_page_in_every_mode) {
    run(40, {hl::shifted(hl::DOWN), hl::ESC});
    EXPECT_EQ(hl::text_at(1, 7, 4), "0100");
    run(40, {hl::shifted(hl::DOWN), hl::shifted(hl::UP), hl::ESC});
    EXPECT_EQ(hl::text_at(1, 7, 4), "0000");
    run(40, {hl::fn(1), hl::shifted(hl::DOWN), hl::ESC});
    EXPECT_EQ(hl::text_at(1, 7, 4), "0100");
}

TEST_F(SectorScreen, hot_letters_follow_the_shift_layer) {
    run(40, {hl::ch('v'), hl::ESC});
    EXPECT_EQ(hl::text_at(48, 4, 4), "EDIT");
    EXPECT_EQ(hl::attr_at(48, 4), 0x41);
    run(40, {hl::ch('V'), hl::ESC});   // Shift held: V is no shifted hot letter
    EXPECT_EQ(hl::text_at(48, 4, 4), "VIEW");
    run(40, {hl::ch('A'), hl::ESC});
    EXPECT_EQ(hl::text_at(62, 3, 10), "  STRING  ");
    EXPECT_EQ(char_panel_style, CHAR_PANEL_STRING);
}

TEST_F(SectorScreen, f1_switches_view_edit_and_leaves_copy_for_view) {
    run(40, {hl::fn(1), hl::fn(1), hl::ESC});
    EXPECT_EQ(hl::text_at(48, 4, 4), "VIEW");
    run(40, {hl::fn(1), hl::fn(8, hl::SHIFT), hl::ESC, hl::ESC});   // COPY, Esc to EDIT, leave
    EXPECT_EQ(hl::text_at(48, 4, 4), "EDIT");
    run(40, {hl::fn(1), hl::fn(8, hl::SHIFT), hl::fn(1), hl::ESC});
    EXPECT_EQ(hl::text_at(48, 4, 4), "VIEW");
    EXPECT_EQ(hl::attr_at(48, 4), 0xF1);
    EXPECT_EQ(hl::keys_left(), 0u);
}

TEST_F(SectorScreen, commands_that_do_not_apply_beep) {
    run(40, {hl::fn(1), hl::fn(8, hl::SHIFT), hl::fn(2), hl::fn(7), hl::fn(5), hl::fn(9, hl::SHIFT), hl::ESC,
             hl::ESC});
    EXPECT_EQ(hl::beeps(), 4);
    run(40, {hl::fn(8, hl::SHIFT), hl::alt_letter('x'), alt_arrow(ALT_RIGHT), hl::ESC});
    EXPECT_EQ(hl::beeps(), 2);
}

TEST_F(SectorScreen, write_puts_the_buffer_on_the_disk) {
    run(40, join({{hl::fn(1)}, mark_cursor(), {hl::fn(7), hl::ch('y'), hl::ESC}}));
    EXPECT_EQ(hl::keys_left(), 0u);   // after the write nothing is left to ask on leaving
    EXPECT_EQ(sector_on_disk(40)[0], 0xAA);
}

TEST_F(SectorScreen, leave_asks_and_writes_on_yes) {
    run(40, join({{hl::fn(1)}, mark_cursor(), {hl::fn(10), hl::ch('y')}}));
    EXPECT_EQ(sector_on_disk(40)[0], 0xAA);
    run(41, join({{hl::fn(1)}, mark_cursor(), {hl::ESC, hl::ch('n')}}));
    EXPECT_EQ(sector_on_disk(41)[0], 0x00);
}

TEST_F(SectorScreen, move_asks_to_write_changes_first) {
    // On the last sector F2 moves nowhere, but the question comes all the same.
    run_until_keys_run_out(LAST, join({{hl::fn(1)}, mark_cursor(), {hl::fn(2)}}));
    EXPECT_EQ(box_text(QUESTION_ROW), "Data is changed.Write to disk ?");
    EXPECT_EQ(run(40, join({{hl::fn(1)}, mark_cursor(), {hl::fn(2), hl::ch('y'), hl::ESC}})), 41u);
    EXPECT_EQ(sector_on_disk(40)[0], 0xAA);
    EXPECT_EQ(run(42, join({{hl::fn(1)}, mark_cursor(), {hl::fn(2), hl::ch('n'), hl::ESC}})), 43u);
    EXPECT_EQ(sector_on_disk(42)[0], 0x00);
    EXPECT_EQ(hl::keys_left(), 0u);   // the move dropped the changes: leaving asks nothing
}

class SectorFaults : public SectorEditorTest {
protected:
    void SetUp() override {
        SectorEditorTest::SetUp();
        TAVI_REQUIRE_TOOLS("mkfs.fat");
        make_volume(1440, "-F 12");
        patch_sector(41, 0, "next");
        load(",bad=41,badw=40");
    }
};

TEST_F(SectorFaults, failed_write_keeps_the_changes_marked) {
    run_until_keys_run_out(40, join({{hl::fn(1)}, mark_cursor(), {hl::fn(7), hl::ch('y')}}));
    EXPECT_EQ(box_text(NOTICE_ROW), "Can not write to disk.");
    // F7 fails, so leaving still asks; the leave's write fails too and the editor stays open
    // with the changes until the user leaves without writing.
    const uint32_t left = run(40, join({{hl::fn(1)}, mark_cursor(),
                                        {hl::fn(7), hl::ch('y'), hl::ENTER,     // F7: fails
                                         hl::ESC, hl::ch('y'), hl::ENTER,      // leave: fails, stays
                                         hl::ESC, hl::ch('n')}}));
    EXPECT_EQ(left, 40u);
    EXPECT_EQ(hl::keys_left(), 0u);
    EXPECT_EQ(sector_on_disk(40)[0], 0x00);
}

TEST_F(SectorFaults, failed_write_on_a_move_keeps_sector_and_changes) {
    // The write asked for by F3 fails: the editor stays on 40 with its changes, still marked.
    const uint32_t left = run(40, join({{hl::fn(1)}, mark_cursor(),
                                        {hl::fn(3), hl::ch('y'), hl::ENTER,     // write fails: no move
                                         hl::ESC, hl::ch('n')}}));
    EXPECT_EQ(left, 40u);
    EXPECT_EQ(hl::keys_left(), 0u);
    EXPECT_EQ(buffer()[0], 0xAA);
}

TEST_F(SectorFaults, failed_read_on_a_move_changes_nothing) {
    run_until_keys_run_out(42, {hl::fn(3)});
    EXPECT_EQ(box_text(NOTICE_ROW), "Can not read disk.");
    // The changed byte stays in the buffer and on the page, still marked as changed, and the
    // failed read left nothing in it: writing it puts exactly the edited sector on the disk.
    const uint32_t left = run(42, join({{hl::fn(1)}, mark_cursor(),
                                        {hl::fn(3), hl::ch('n'), hl::ENTER,    // read of 41 fails
                                         hl::fn(10), hl::ch('y')}}));
    EXPECT_EQ(left, 42u);
    EXPECT_EQ(hl::text_at(13, 4, 19), "    42       (002A)");
    EXPECT_EQ(hl::text_at(6, 7, 2), "AA");
    EXPECT_EQ(sector_on_disk(42)[0], 0xAA);
    EXPECT_EQ(sector_on_disk(42)[1], 0x00);
}

TEST_F(SectorFaults, unreadable_first_sector_returns_at_once) {
    run_until_keys_run_out(41, {});
    EXPECT_EQ(box_text(NOTICE_ROW), "Can not read disk.");
    EXPECT_EQ(run(41, {hl::ENTER}), 41u);
}

// A 64 MB FAT16 volume has sector numbers above 65535.
TEST_F(SectorEditorTest, header_of_sectors_above_65535) {
    TAVI_REQUIRE_TOOLS("mkfs.fat");
    make_volume(65536, "-F 16");
    load();
    run(65536, join({{hl::fn(4)}, hl::type("5"), {hl::ENTER}, {hl::ESC}}));
    EXPECT_EQ(hl::text_at(13, 4, 19), "    5        (0005)");
    run(65536, {hl::ESC});
    EXPECT_EQ(hl::text_at(13, 4, 19), "65536    (00010000)");
    const uint32_t cluster = (65536 - params.first_data_sector) / (params.cluster_mask + 1u) + 2;
    char digits[8];
    std::snprintf(digits, sizeof digits, "%-5u", cluster);
    EXPECT_EQ(hl::text_at(17, 5, 5), digits);
}

// 4096-byte sectors: 256 lines a sector, the bottom page starts at line 240.
TEST_F(SectorEditorTest, large_sectors_page_over_256_lines) {
    TAVI_REQUIRE_TOOLS("mkfs.fat");
    make_volume(8192, "-F 12 -S 4096");
    load();
    ASSERT_EQ(params.bytes_per_sector, 4096);
    const uint32_t sector = params.first_data_sector;
    run(sector, {hl::RIGHT, hl::ESC});
    EXPECT_EQ(hl::text_at(1, 7, 4), "0F00");
    EXPECT_EQ(hl::text_at(1, 22, 4), "0FF0");
    EXPECT_EQ(run(sector, {hl::PAGE_DOWN, hl::PAGE_DOWN, hl::PAGE_UP, hl::ESC}), sector);
    EXPECT_EQ(hl::text_at(1, 7, 4), "0100");
    // The last byte of the sector through the cursor: bottom page, last row, last column.
    Keys keys = {hl::RIGHT, hl::fn(1)};
    for (int i = 0; i < 15; ++i) keys.push_back(hl::DOWN);
    for (int i = 0; i < 15; ++i) keys.push_back(hl::RIGHT);
    run(sector, join({keys, {hl::DELETE, hl::INSERT, hl::ENTER, hl::ch('7'), hl::ch('e'), hl::ENTER, hl::fn(7),
                             hl::ch('y'), hl::ESC}}));
    EXPECT_EQ(sector_on_disk(sector)[4095], 0x7E);
}

// Chains built in the FAT image: 10 -> 20 -> 15 -> end, 4 sectors a cluster.
class SectorChain : public SectorEditorTest {
protected:
    void SetUp() override {
        SectorEditorTest::SetUp();
        TAVI_REQUIRE_TOOLS("mkfs.fat");
        make_volume(1440, "-F 12 -s 4");
        load();
        ASSERT_EQ(params.cluster_mask, 3);
        fat.entries[10] = 20;
        fat.entries[20] = 15;
        fat.entries[15] = fat.end_of_chain();
    }
};

TEST_F(SectorChain, forward_walks_sectors_then_follows_links) {
    const uint32_t c10 = first_sector_of(10);
    EXPECT_EQ(run(c10, {hl::fn(2, hl::SHIFT), hl::ESC}), c10 + 1);
    EXPECT_EQ(run(c10 + 3, {hl::fn(2, hl::SHIFT), hl::ESC}), first_sector_of(20));
    EXPECT_EQ(run(first_sector_of(20) + 3, {hl::ch('F'), hl::ESC}), first_sector_of(15));
    EXPECT_EQ(run(first_sector_of(15) + 3, {hl::fn(2, hl::SHIFT), hl::ESC}), first_sector_of(15) + 3);
}

TEST_F(SectorChain, back_arrives_at_the_last_sector_of_the_previous_cluster) {
    EXPECT_EQ(run(first_sector_of(15), {hl::fn(3, hl::SHIFT), hl::ESC}), first_sector_of(20) + 3);
    EXPECT_EQ(run(first_sector_of(20) + 2, {hl::fn(3, hl::SHIFT), hl::ESC}), first_sector_of(20) + 1);
    EXPECT_EQ(run(first_sector_of(10), {hl::fn(3, hl::SHIFT), hl::ESC}), first_sector_of(10));
}

TEST_F(SectorChain, shifted_arrows_in_view_page_then_follow_the_chain) {
    EXPECT_EQ(run(first_sector_of(10) + 3, {hl::shifted(hl::RIGHT), hl::shifted(hl::RIGHT), hl::ESC}),
              first_sector_of(20));
    EXPECT_EQ(hl::text_at(1, 7, 4), "0000");
    EXPECT_EQ(run(first_sector_of(20), {hl::shifted(hl::LEFT), hl::ESC}), first_sector_of(10) + 3);
    EXPECT_EQ(hl::text_at(1, 7, 4), "0100");
}

TEST_F(SectorChain, no_chain_moves_outside_the_data_area) {
    EXPECT_EQ(run(params.root_dir_sector, {hl::fn(2, hl::SHIFT), hl::fn(3, hl::SHIFT), hl::ESC}),
              params.root_dir_sector);
    EXPECT_EQ(hl::keys_left(), 0u);
}

}  // namespace
}  // namespace sector_test

namespace sector_test {
namespace {

std::string whole_screen() {
    std::string text;
    for (int row = 0; row < 25; ++row) text += hl::row_text(row) + "\n";
    return text;
}

TEST_F(SectorScreen, help_opens_the_page_of_the_mode) {
    setenv("TAVI", TAVI_SOURCE_DIR "/data", 1);
    struct Case {
        Keys keys;
        const char* heading;
    };
    const Case cases[] = {
        {{hl::END}, "SECTOR EDITOR - VIEW mode"},
        {{hl::fn(1), hl::END}, "SECTOR EDITOR - EDIT mode"},
        {{hl::fn(1), hl::fn(8, hl::SHIFT), hl::alt_letter('h')}, "SECTOR EDITOR - COPY mode"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.heading);
        run_until_keys_run_out(40, c.keys);
        EXPECT_NE(whole_screen().find(c.heading), std::string::npos) << whole_screen();
    }
    // Closing the help window puts the page back; the editor goes on.
    EXPECT_EQ(run(40, {hl::END, hl::ESC, hl::RIGHT, hl::ESC}), 40u);
    EXPECT_EQ(hl::text_at(1, 7, 4), "0100");
}

TEST_F(SectorScreen, home_opens_the_text_pager) {
    // The pager first asks for its file; an empty answer returns to the editor as it was.
    run_until_keys_run_out(40, {hl::HOME});
    EXPECT_EQ(box_text(QUESTION_ROW), "Input file name.");
    EXPECT_EQ(run(40, {hl::RIGHT, hl::HOME, hl::ENTER, hl::ESC}), 40u);
    EXPECT_EQ(hl::keys_left(), 0u);
    EXPECT_EQ(hl::text_at(1, 7, 4), "0100");
}

}  // namespace
}  // namespace sector_test
