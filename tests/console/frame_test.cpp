/*
 * Checks the fixed parts of the main screen (border, titles, panes, drive status, function-key
 * bar) and the loop that waits for a key while it keeps the bar up to date. The drawing tests
 * write over a known pattern, so a cell that should stay untouched can be told from one that was
 * written. The waiting tests feed keys through start() or a front-end of their own, then look at
 * the kind of result, the code returned beside it and the labels left on row 24.
 */
#include "console/frame.h"

#include <gtest/gtest.h>

#include <string>

#include "console/keyboard.h"
#include "platform/terminal/front_end.h"
#include "platform/terminal/headless.h"
#include "platform/terminal/keyboard.h"
#include "screen_fixture.h"

namespace {

namespace headless = platform::headless;
using console_test::pattern_attribute;
using console_test::pattern_character;

using FrameTest = console_test::ScreenTest;

TEST_F(FrameTest, draw_frame_lays_out_the_lines_and_labels) {
    draw_frame();
    struct Cell {
        int column;
        int row;
        uint8_t character;
    };
    // The line down column 53 begins at the dividing line in row 3 and ends in row 23, which is
    // why 53,0 is a plain border cell while 53,3 and 53,23 are junctions.
    const Cell cells[] = {
        {0, 0, 0xC9},  {1, 0, 0xCD},  {53, 0, 0xCD},  {78, 0, 0xCD},  {79, 0, 0xBB},
        {0, 1, 0xBA},  {79, 2, 0xBA},
        {0, 3, 0xCC},  {52, 3, 0xCD}, {53, 3, 0xCB},  {54, 3, 0xCD},  {79, 3, 0xB9},
        {0, 4, 0xBA},  {53, 4, 0xBA}, {79, 4, 0xBA},  {0, 22, 0xBA},  {53, 22, 0xBA}, {79, 22, 0xBA},
        {0, 23, 0xC8}, {1, 23, 0xCD}, {53, 23, 0xCA}, {78, 23, 0xCD}, {79, 23, 0xBC},
    };
    for (const Cell& cell : cells) {
        EXPECT_EQ(headless::char_at(cell.column, cell.row), cell.character) << cell.column << "," << cell.row;
        EXPECT_EQ(headless::attr_at(cell.column, cell.row), 0x14) << cell.column << "," << cell.row;
    }
    EXPECT_EQ(headless::text_at(2, 1, 8), "Drive : ");
    EXPECT_EQ(headless::text_at(2, 2, 7), "Path : ");
    EXPECT_EQ(headless::text_at(50, 2, 8), "Total : ");
    EXPECT_EQ(headless::text_at(65, 2, 7), "Free : ");
    EXPECT_EQ(headless::attr_at(2, 1), 0x1E);
    // Column 71 is the last cell of the label that starts in column 65.
    EXPECT_EQ(headless::attr_at(71, 2), 0x1E);
    // Panes, the header's other cells and the bar row are not written.
    const int untouched[][2] = {{1, 1}, {53, 1}, {10, 1}, {9, 2}, {1, 4}, {52, 12}, {54, 12}, {78, 22}, {0, 24}, {40, 24}};
    // Includes the cells right behind the labels, 10,1 and 9,2, where the drive letter and the
    // path are shown later.
    for (const auto& cell : untouched) {
        EXPECT_EQ(headless::char_at(cell[0], cell[1]), pattern_character(cell[0], cell[1])) << cell[0] << "," << cell[1];
        EXPECT_EQ(headless::attr_at(cell[0], cell[1]), pattern_attribute(cell[0], cell[1])) << cell[0] << "," << cell[1];
    }
}

TEST_F(FrameTest, title_slots) {
    show_program_title("TAVI");
    show_banner("banner");
    show_title("SECTOR");
    show_subtitle("EDIT");
    EXPECT_EQ(headless::text_at(29, 0, 4), "TAVI");
    EXPECT_EQ(headless::attr_at(29, 0), 0x1E);
    EXPECT_EQ(headless::text_at(33, 1, 6), "banner");
    EXPECT_EQ(headless::attr_at(33, 1), 0x1B);
    EXPECT_EQ(headless::text_at(24, 3, 6), "SECTOR");
    EXPECT_EQ(headless::attr_at(24, 3), 0x1A);
    EXPECT_EQ(headless::text_at(62, 3, 4), "EDIT");
    EXPECT_EQ(headless::attr_at(65, 3), 0x1A);
}

// Screens' titles differ in length: a shorter one that follows a longer one leaves the dividing
// line whole behind it, not the longer title's last cells.
TEST_F(FrameTest, a_shorter_title_leaves_the_dividing_line_whole) {
    // The titles need the dividing line beneath them, since the test looks for its cells
    // afterwards.
    draw_frame();
    show_title("   MIRROR   ");
    show_subtitle("   INFO     ");
    show_title("  M A I N ");
    show_subtitle("   S U B  ");
    EXPECT_EQ(headless::text_at(24, 3, 10), "  M A I N ");
    EXPECT_EQ(headless::text_at(62, 3, 10), "   S U B  ");
    // The longer titles are 12 cells wide and the shorter ones 10, so columns 34, 35, 72 and 73
    // held the end of a longer title. Columns 52 and 78 are the last line cells before a junction.
    for (const int column : {34, 35, 52, 72, 73, 78}) {
        EXPECT_EQ(headless::char_at(column, 3), 0xCD) << column;
        EXPECT_EQ(headless::attr_at(column, 3), 0x14) << column;
    }
    // Redrawing the line behind a title must not flatten the junctions either.
    EXPECT_EQ(headless::char_at(53, 3), 0xCB);
    EXPECT_EQ(headless::char_at(79, 3), 0xB9);
}

// Each clear covers exactly its area in 0x1F and leaves the neighbours alone.
void expect_cleared(int first_column, int last_column, int first_row, int last_row) {
    // Walks one cell past the area on each side, so the area must not touch the edge of the
    // screen. The assertions stop at the first wrong cell instead of reporting a whole pane.
    for (int row = first_row - 1; row <= last_row + 1; ++row) {
        for (int column = first_column - 1; column <= last_column + 1; ++column) {
            const bool inside = column >= first_column && column <= last_column && row >= first_row && row <= last_row;
            const uint8_t character = inside ? ' ' : pattern_character(column, row);
            const uint8_t attribute = inside ? 0x1F : pattern_attribute(column, row);
            ASSERT_EQ(headless::char_at(column, row), character) << column << "," << row;
            ASSERT_EQ(headless::attr_at(column, row), attribute) << column << "," << row;
        }
    }
}

TEST_F(FrameTest, clear_header) {
    clear_header();
    expect_cleared(1, 78, 1, 2);
}

TEST_F(FrameTest, clear_left_pane) {
    clear_left_pane();
    // Column 53, the line between the panes, belongs to neither of them and has to survive both
    // clears.
    expect_cleared(1, 52, 4, 22);
}

TEST_F(FrameTest, clear_right_pane) {
    clear_right_pane();
    expect_cleared(54, 78, 4, 22);
}

TEST_F(FrameTest, drive_status_shows_sizes_in_thousands_of_bytes) {
    // An older, longer number: the new one has to be padded to seven cells to wipe it out.
    put_text(58, 2, "9999999", 0x1F);
    show_drive_status(2, "\\DOS", 20971520, 1000);
    EXPECT_EQ(headless::char_at(10, 1), 'C');
    EXPECT_EQ(headless::text_at(9, 2, 4), "\\DOS");
    EXPECT_EQ(headless::char_at(13, 2), pattern_character(13, 2));   // the path field is not blanked
    // Sizes are divided by 1000, not 1024, and rounded down: 20971520 gives 20971K, and 999 below
    // gives 0K.
    EXPECT_EQ(headless::text_at(58, 2, 7), "20971K ");
    EXPECT_EQ(headless::text_at(72, 2, 7), "1K     ");
    EXPECT_EQ(headless::attr_at(64, 2), 0x1F);
    EXPECT_EQ(headless::char_at(65, 2), pattern_character(65, 2));
    EXPECT_EQ(headless::char_at(79, 2), pattern_character(79, 2));
    show_drive_status(0, "", 999, 0);
    EXPECT_EQ(headless::char_at(10, 1), 'A');
    EXPECT_EQ(headless::text_at(58, 2, 7), "0K     ");
}

TEST_F(FrameTest, drive_status_of_a_gigabyte_volume_stays_inside_its_fields) {
    show_drive_status(0, "", 999999999, 4294967295u);
    // The largest size shown in K, as it fills all seven cells. 1000000000 would need eight, so
    // from there on the unit is M.
    EXPECT_EQ(headless::text_at(58, 2, 7), "999999K");
    EXPECT_EQ(headless::text_at(72, 2, 7), "4294M  ");
    // One more than a signed 32-bit number can hold; it must not turn negative.
    show_drive_status(0, "", 2147483648u, 1000000000);
    EXPECT_EQ(headless::text_at(58, 2, 7), "2147M  ");
    EXPECT_EQ(headless::text_at(72, 2, 7), "1000M  ");
    EXPECT_EQ(headless::char_at(65, 2), pattern_character(65, 2));
    EXPECT_EQ(headless::char_at(79, 2), pattern_character(79, 2));
}

// A FAT32 volume passes 4 GB: its sizes were cut to 32 bits (a 42 GB card showed "4284M").
TEST_F(FrameTest, drive_status_of_a_fat32_volume_past_4_gb_is_not_cut_to_32_bits) {
    struct Case {
        uint64_t bytes;
        const char* shown;
    };
    // The unit changes to G at 1000000000000 for the same reason: 1000000M would take eight cells.
    const Case cases[] = {
        {42949672960ull, "42949M "},      // a 40 GiB card
        {999999999999ull, "999999M"},     // the widest millions
        {1000000000000ull, "1000G  "},    // a terabyte
        {2199023255552ull, "2199G  "},    // 2 TiB, the largest FAT32 volume of 512-byte sectors
    };
    for (const Case& c : cases) {
        // The same size goes into both fields, so each limit is tested for total and free space.
        show_drive_status(0, "", c.bytes, c.bytes);
        EXPECT_EQ(headless::text_at(58, 2, 7), c.shown) << c.bytes;
        EXPECT_EQ(headless::text_at(72, 2, 7), c.shown) << c.bytes;
        EXPECT_EQ(headless::char_at(65, 2), pattern_character(65, 2));
        EXPECT_EQ(headless::char_at(79, 2), pattern_character(79, 2));
    }
}

TEST_F(FrameTest, drive_status_shows_at_most_40_characters_of_the_path) {
    std::string path = "\\";
    while (path.size() < 60) path += "ABCDEFGH\\";
    // The loop adds nine characters at a time and overshoots to 64.
    path.resize(60);
    show_drive_status(0, path.c_str(), 0, 0);
    EXPECT_EQ(headless::text_at(9, 2, 40), path.substr(0, 40));
    // The path field ends in column 48, so the path cannot reach the label that draw_frame puts in
    // column 50.
    EXPECT_EQ(headless::char_at(49, 2), pattern_character(49, 2));
}

TEST_F(FrameTest, function_key_labels_are_six_characters_at_fixed_columns) {
    // Holds the special cases: a label one character too long, a null pointer and an empty string.
    // The last two both have to come out as six blanks.
    const FnLabels labels = {"Logdsk", " Quit", "Seven77", nullptr, "", "F6", "F7", "F8", "F9", "F10"};
    draw_fn_key_bar(labels);
    EXPECT_EQ(headless::text_at(4, 24, 6), "Logdsk");
    EXPECT_EQ(headless::text_at(11, 24, 6), " Quit ");
    EXPECT_EQ(headless::text_at(18, 24, 6), "Seven7");
    EXPECT_EQ(headless::char_at(24, 24), pattern_character(24, 24));
    EXPECT_EQ(headless::text_at(25, 24, 6), "      ");
    EXPECT_EQ(headless::text_at(32, 24, 6), "      ");
    // Labels start seven columns apart, which leaves one cell between them; the step from the
    // fifth to the sixth is ten.
    const int columns[] = {4, 11, 18, 25, 32, 42, 49, 56, 63, 70};
    for (int column : columns) {
        EXPECT_EQ(headless::attr_at(column, 24), 0x71) << column;
        EXPECT_EQ(headless::attr_at(column + 5, 24), 0x71) << column;
        EXPECT_EQ(headless::attr_at(column + 6, 24), pattern_attribute(column + 6, 24)) << column;
    }
    EXPECT_EQ(headless::text_at(70, 24, 6), "F10   ");
    EXPECT_EQ(headless::attr_at(3, 24), pattern_attribute(3, 24));
    EXPECT_EQ(headless::attr_at(41, 24), pattern_attribute(41, 24));
}

// The place of a letter in a hot-letter string gives its function key: W is the seventh letter and
// stands for F7. Spaces hold the place of keys without a letter, so in the shifted string Y is
// fourth and Z tenth.
FnKeyBar two_layer_bar() {
    FnKeyBar bar;
    bar.labels = {"Read", "Dump", "Copy", "Asc", "Trace", "Find", "Write", "Link", "Paste", "Quit"};
    bar.hot_letters = "RDCATFWLPQ";
    bar.has_shifted = true;
    bar.shifted_labels = {"SRead", "", "", "", "", "", "", "", "", "SQuit"};
    bar.shifted_hot_letters = "X  Y     Z";
    return bar;
}

TEST(HotLetter, finds_the_function_key_of_a_letter_in_either_case) {
    const FnKeyBar bar = two_layer_bar();
    struct Case {
        bool shifted;
        uint8_t character;
        uint8_t command;
    };
    // A typed space must not match the placeholders in the shifted string, nor 00h the end of a
    // string. A letter of one layer does not count in the other: z is free without Shift, r with
    // it.
    const Case cases[] = {
        {false, 'w', KC_F7},       {false, 'W', KC_F7},       {false, 'r', KC_F1},
        {false, 'q', KC_F10},      {false, 'z', KC_NONE},     {false, ' ', KC_NONE},
        {true, 'x', KC_SHIFT_F1},  {true, 'Y', KC_SHIFT_F4},  {true, 'z', KC_SHIFT_F10},
        {true, ' ', KC_NONE},      {true, 'r', KC_NONE},      {false, 0x00, KC_NONE},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(hot_letter_command(bar, c.shifted, c.character), c.command)
            << (c.shifted ? "shifted " : "") << c.character;
    }
}

TEST(HotLetter, a_short_or_missing_letter_string_ends_the_search) {
    FnKeyBar bar;
    // Shorter than ten letters: the search has to stop at the terminator and not go on to the
    // tenth key.
    bar.hot_letters = "AB";
    EXPECT_EQ(hot_letter_command(bar, false, 'b'), KC_F2);
    EXPECT_EQ(hot_letter_command(bar, false, 'c'), KC_NONE);
    bar.hot_letters = nullptr;
    EXPECT_EQ(hot_letter_command(bar, false, 'a'), KC_NONE);
}

class WaitKeyWithBarTest : public console_test::ScreenTest {};

TEST_F(WaitKeyWithBarTest, holding_shift_shows_the_shifted_layer_without_a_key) {
    const FnKeyBar bar = two_layer_bar();
    start({headless::SHIFT_HELD});
    uint8_t out = 0;
    // The script holds no key, so the wait ends by running dry, and the bar stays as it was last
    // drawn.
    EXPECT_THROW(wait_key_with_bar(bar, out), headless::ScriptExhausted);
    EXPECT_EQ(headless::text_at(4, 24, 6), "SRead ");
    EXPECT_EQ(headless::text_at(70, 24, 6), "SQuit ");
    // F2 has no shifted label, so its normal label must be blanked.
    EXPECT_EQ(headless::text_at(11, 24, 6), "      ");
}

TEST_F(WaitKeyWithBarTest, releasing_shift_brings_the_normal_layer_back) {
    const FnKeyBar bar = two_layer_bar();
    start({headless::SHIFT_HELD, headless::SHIFT_HELD, headless::ch('k')});
    uint8_t out = 0;
    // Starts with a value the call would not give, so the 0 below shows that it was written.
    uint8_t shift_state = 0xFF;
    EXPECT_EQ(wait_key_with_bar(bar, out, &shift_state), GK_CHAR);
    EXPECT_EQ(out, 'k');
    EXPECT_EQ(shift_state, 0);
    // The normal labels are back by the time the key is returned.
    EXPECT_EQ(headless::text_at(4, 24, 6), "Read  ");
    EXPECT_EQ(headless::text_at(70, 24, 6), "Quit  ");
}

TEST_F(WaitKeyWithBarTest, hot_letters_act_as_their_function_keys) {
    const FnKeyBar bar = two_layer_bar();
    start({headless::ch('w'), headless::ch('Z'), headless::ch('z'), headless::fn(3), headless::UP});
    struct Expected {
        int result;
        uint8_t out;
    };
    const Expected expected[] = {
        {GK_COMMAND, KC_F7},         // 'w'
        {GK_COMMAND, KC_SHIFT_F10},  // Shift+Z: the shifted layer's hot letter
        {GK_CHAR, 'z'},              // no normal hot letter Z
        {GK_COMMAND, KC_F3},
        {GK_COMMAND, KC_UP},
    };
    for (const Expected& e : expected) {
        // Each call takes the next key of the one script started above.
        uint8_t out = 0;
        EXPECT_EQ(wait_key_with_bar(bar, out), e.result);
        EXPECT_EQ(out, e.out);
    }
}

TEST_F(WaitKeyWithBarTest, reports_the_shift_state_of_the_last_poll) {
    const FnKeyBar bar = two_layer_bar();
    start({headless::fn(2, headless::SHIFT)});
    uint8_t out = 0;
    uint8_t shift_state = 0;
    EXPECT_EQ(wait_key_with_bar(bar, out, &shift_state), GK_COMMAND);
    EXPECT_EQ(out, KC_SHIFT_F2);
    EXPECT_EQ(shift_state, 1);
    // The key is there at once, yet the layer that fits its shift state is drawn before the call
    // returns.
    EXPECT_EQ(headless::text_at(4, 24, 6), "SRead ");
}

TEST_F(WaitKeyWithBarTest, a_bar_with_one_layer_answers_its_letters_with_shift_too) {
    FnKeyBar bar;
    // The shifted layer is left switched off, so its labels and letters must not be used even
    // while Shift is down.
    bar.labels = {"Info", "", "", "", "", "", "", "", "", "Quit"};
    bar.hot_letters = "I        Q";
    start({headless::SHIFT_HELD, headless::ch('Q')});
    uint8_t out = 0;
    EXPECT_EQ(wait_key_with_bar(bar, out), GK_COMMAND);
    EXPECT_EQ(out, KC_F10);
    EXPECT_EQ(headless::text_at(4, 24, 6), "Info  ");
}

// A front-end whose input comes only to a caller that waits: the shift keys go down at the
// first wait, a key comes at the second. A loop that polled instead would find nothing for
// thousands of polls (then a key ends it), redrawing the bar at every one.
class WaitingOnlyFrontEnd final : public platform::FrontEnd {
public:
    int polls = 0;
    int waits = 0;
    int shift = 0;
    std::string bar_at_second_wait;
    void full_screen(bool) override {}
    void console_output(const uint8_t*, std::size_t) override {}
    void shutdown() override {}
    void poll_keys() override {
        // Ends a loop that polls without waiting, so that such a loop fails the test instead of
        // hanging it.
        if (++polls == 10000) platform::key_buffer_push('k', 0);
    }
    // Waiting for keys alone would also get one, but it leaves waits at 0, which the test does not
    // accept.
    void wait_keys() override { platform::key_buffer_push('k', 0); }
    void wait_input() override {
        ++waits;
        if (waits == 1) {
            shift = platform::SHIFT_LEFT;
            return;
        }
        // Read before the key is pushed: the shifted labels must already be on the screen when the
        // loop goes back to waiting.
        bar_at_second_wait = headless::text_at(4, 24, 6);
        shift = 0;
        platform::key_buffer_push('k', 0);
    }
    int live_shift_flags() override { return shift; }
};

TEST_F(WaitKeyWithBarTest, the_bar_waits_for_a_key_or_the_shift_keys_instead_of_polling_and_redrawing) {
    const FnKeyBar bar = two_layer_bar();
    start({});
    WaitingOnlyFrontEnd front_end;
    // Comes after start(), which puts the headless front-end in place.
    platform::install_front_end(&front_end);
    uint8_t out = 0;
    const int result = wait_key_with_bar(bar, out);
    // Must be read before the next start(), which also has to replace the local front_end before
    // it goes out of scope.
    const std::string bar_after = headless::text_at(4, 24, 6);
    start({});   // the headless front-end again
    EXPECT_EQ(result, GK_CHAR);
    EXPECT_EQ(out, 'k');
    EXPECT_EQ(front_end.waits, 2);
    // Leaves room for a poll before, between and after the two waits, but not for a polling loop.
    EXPECT_LE(front_end.polls, 3);
    EXPECT_EQ(front_end.bar_at_second_wait, "SRead ");
    EXPECT_EQ(bar_after, "Read  ");
}

}  // namespace
