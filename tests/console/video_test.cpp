/*
 * Checks the console's screen calls by their effect on the cells, cursor, pages and settings of
 * the headless terminal. The fixture starts every test on page 0 with a pattern in which
 * neighbouring cells differ, so a stray write shows up against the expected pattern or an earlier
 * snapshot. Most checks read the cells back through the headless helpers, past the console calls
 * under test. The save and restore tests also look into the ScreenSave record that passes between
 * the two calls.
 */
#include "console/video.h"

#include <gtest/gtest.h>

#include "platform/terminal/headless.h"
#include "platform/terminal/video.h"
#include "screen_fixture.h"

namespace {

namespace headless = platform::headless;
using console_test::ScreenTest;

using VideoTest = ScreenTest;

TEST_F(VideoTest, put_text_writes_one_cell_per_byte_and_leaves_the_cursor_behind_it) {
    put_text(10, 5, "ABC", 0x1F);
    EXPECT_EQ(headless::text_at(10, 5, 3), "ABC");
    for (int column = 10; column < 13; ++column) EXPECT_EQ(headless::attr_at(column, 5), 0x1F);
    // The text fills columns 10 to 12. Column 13 still has its pattern, though the cursor now
    // stands there.
    EXPECT_EQ(headless::char_at(13, 5), console_test::pattern_character(13, 5));
    int column = 0;
    int row = 0;
    platform::video_get_cursor(0, column, row);
    EXPECT_EQ(column, 13);
    EXPECT_EQ(row, 5);
}

TEST_F(VideoTest, put_text_does_not_wrap_past_the_last_column) {
    // Only W and X fit, in columns 78 and 79. Y and Z are dropped, and the start of the next row
    // keeps its pattern.
    put_text(78, 3, "WXYZ", 0x1F);
    EXPECT_EQ(headless::text_at(78, 3, 2), "WX");
    EXPECT_EQ(headless::char_at(0, 4), console_test::pattern_character(0, 4));
    EXPECT_EQ(headless::attr_at(0, 4), console_test::pattern_attribute(0, 4));
}

TEST_F(VideoTest, writes_off_the_screen_change_nothing) {
    const auto before = console_test::snapshot();
    put_cell(-1, 0, 'X', 0x1F);
    put_cell(80, 24, 'X', 0x1F);
    put_cell(0, 25, 'X', 0x1F);
    // X, Y and Z fall on columns -3 to -1 and are lost, but W lands on column 0: clipping is per
    // character, not per call.
    put_text(-3, 0, "XYZW", 0x1F);
    // Starts on the last cell of the screen, so of the five cells asked for just one is
    // recoloured.
    recolour_cells(79, 24, 5, 0x1F);
    EXPECT_EQ(headless::char_at(0, 0), 'W');
    EXPECT_EQ(headless::attr_at(79, 24), 0x1F);
    // These two cells were changed rightly. Putting their pattern back lets the snapshot
    // comparison cover the whole screen.
    put_cell(0, 0, console_test::pattern_character(0, 0), console_test::pattern_attribute(0, 0));
    put_cell(79, 24, console_test::pattern_character(79, 24), console_test::pattern_attribute(79, 24));
    console_test::expect_same_screen(before, console_test::snapshot());
}

TEST_F(VideoTest, read_cell_gives_character_and_attribute) {
    put_cell(40, 12, 'Q', 0xE1);
    uint8_t character = 0;
    uint8_t attribute = 0;
    read_cell(40, 12, character, attribute);
    EXPECT_EQ(character, 'Q');
    EXPECT_EQ(attribute, 0xE1);
}

TEST_F(VideoTest, recolour_keeps_both_halves_of_a_shift_jis_character) {
    // The letter after the escape has to be no hex digit, or the compiler would read it as part of
    // \xA0.
    put_text(20, 7, "\x82\xA0x", 0x1F);   // a double-byte kana, then a letter
    // The count is in cells, so 2 covers one double-byte character and stops before the x.
    recolour_cells(20, 7, 2, 0xE1);
    EXPECT_EQ(headless::char_at(20, 7), 0x82);
    EXPECT_EQ(headless::char_at(21, 7), 0xA0);
    EXPECT_EQ(headless::attr_at(20, 7), 0xE1);
    EXPECT_EQ(headless::attr_at(21, 7), 0xE1);
    EXPECT_EQ(headless::char_at(22, 7), 'x');
    EXPECT_EQ(headless::attr_at(22, 7), 0x1F);
}

TEST_F(VideoTest, save_rect_keeps_one_column_and_one_row_beyond_its_edges) {
    ScreenSave save;
    save_rect(8, 3, 71, 20, save);
    EXPECT_EQ(save.left, 8);
    EXPECT_EQ(save.top, 3);
    EXPECT_EQ(save.right, 71);
    EXPECT_EQ(save.bottom, 20);
    // Columns 8 to 72 are 65 and rows 3 to 21 are 19, two bytes each: 2470. The record's edges
    // stay as they were passed, so the extra column and row show only in the cells. A wrong size
    // ends the test before the indexing below.
    ASSERT_EQ(save.cells.size(), 65u * 19u * 2u);
    // Row by row from the top, character then attribute.
    EXPECT_EQ(save.cells[0], console_test::pattern_character(8, 3));
    EXPECT_EQ(save.cells[1], console_test::pattern_attribute(8, 3));
    // The last pair of bytes belongs to the extra corner, one past right and one past bottom.
    const std::size_t last = save.cells.size() - 2;
    EXPECT_EQ(save.cells[last], console_test::pattern_character(72, 21));
    EXPECT_EQ(save.cells[last + 1], console_test::pattern_attribute(72, 21));
}

TEST_F(VideoTest, restore_rect_puts_back_exactly_the_saved_cells) {
    ScreenSave save;
    save_rect(8, 3, 71, 20, save);
    for (int row = 0; row < SCREEN_ROWS; ++row) {
        // The pattern contains '#' too, but never the attribute 0x4E, so each cell left alone can
        // be told from a restored one.
        for (int column = 0; column < SCREEN_COLUMNS; ++column) put_cell(column, row, '#', 0x4E);
    }
    restore_rect(save);
    for (int row = 0; row < SCREEN_ROWS; ++row) {
        for (int column = 0; column < SCREEN_COLUMNS; ++column) {
            // Includes column 72 and row 21, the extra edge that save_rect took.
            const bool inside = column >= 8 && column <= 72 && row >= 3 && row <= 21;
            const uint8_t character = inside ? console_test::pattern_character(column, row) : '#';
            const uint8_t attribute = inside ? console_test::pattern_attribute(column, row) : 0x4E;
            ASSERT_EQ(headless::char_at(column, row), character) << column << "," << row;
            ASSERT_EQ(headless::attr_at(column, row), attribute) << column << "," << row;
        }
    }
}

TEST_F(VideoTest, restore_of_an_unfilled_record_writes_nothing) {
    const auto before = console_test::snapshot();
    ScreenSave never_saved;
    // The edges name an area, but cells is empty. Going by the edges alone would read past the end
    // of the vector.
    never_saved.right = 10;
    never_saved.bottom = 10;
    restore_rect(never_saved);
    console_test::expect_same_screen(before, console_test::snapshot());
}

TEST_F(VideoTest, output_goes_to_the_active_page_and_the_other_page_keeps_its_cells) {
    const auto page0 = console_test::snapshot(0);
    // One call switches both the page that output goes to and the page that is shown.
    select_display_page(1);
    EXPECT_EQ(active_page, 1);
    EXPECT_EQ(headless::shown_page(), 1);
    put_text(0, 0, "PAGER", 0x0F);
    EXPECT_EQ(headless::text_at(0, 0, 5, 1), "PAGER");
    console_test::expect_same_screen(page0, console_test::snapshot(0));

    select_display_page(0);
    EXPECT_EQ(active_page, 0);
    EXPECT_EQ(headless::shown_page(), 0);
    console_test::expect_same_screen(page0, console_test::snapshot());
}

TEST_F(VideoTest, mode_blink_and_cursor_shape_reach_the_bios) {
    set_video_mode(3);
    EXPECT_EQ(get_video_mode(), 3);
    // Off and then on: a call that did nothing would fail one of the two checks. The cursor shape
    // is tested the same way.
    set_blink(0);
    EXPECT_FALSE(platform::video_blink());
    set_blink(1);
    EXPECT_TRUE(platform::video_blink());
    cursor_off();
    EXPECT_EQ(platform::video_cursor_shape(), 0x2000);
    cursor_on();
    EXPECT_EQ(platform::video_cursor_shape(), 0x0607);
}

TEST_F(VideoTest, clear_screen_and_beep_write_to_standard_output) {
    // Drops what earlier calls wrote, because the comparison is with the whole output and not with
    // its end.
    headless::clear_stdout();
    clear_screen();
    EXPECT_EQ(headless::stdout_bytes(), "\x1b[2J");
    headless::clear_stdout();
    beep();
    EXPECT_EQ(headless::stdout_bytes(), "\x07");
    EXPECT_EQ(headless::beeps(), 1);
}

}  // namespace
