// Video pages, cursor and the DOS console teletype, in memory.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "platform/terminal/front_end.h"
#include "platform/terminal/headless.h"
#include "platform/terminal/video.h"

namespace hl = platform::headless;
using platform::Cell;

namespace {

// Drives the video functions and the DOS console output, then reads the result back through the
// headless front-end. The video state is shared by the whole process, so each test begins with
// hl::start(). The tests go from cells, pages and mode to the teletype with its control bytes and
// escape sequences, and end with the rules for joining Shift-JIS pairs. One test removes the
// front-end and catches real standard output in a pipe.
void write_stdout(const std::string& text) { platform::dos_write_stdout(text.data(), text.size()); }

// On a blank row find_last_not_of gives npos, and adding 1 wraps it to 0, so the result is an
// empty string.
std::string trimmed_row(int row, int page = -1) {
    std::string text = hl::row_text(row, page);
    return text.substr(0, text.find_last_not_of(' ') + 1);
}

class VideoTest : public ::testing::Test {
protected:
    // Runs before each test, so cells, cursors and counters left by an earlier one don't leak in.
    void SetUp() override { hl::start(); }
};

TEST_F(VideoTest, StartsInMode3WithBlankPages) {
    EXPECT_EQ(platform::video_get_mode(), platform::TEXT_MODE80X25);
    for (int page = 0; page < platform::VIDEO_PAGES; ++page) {
        Cell cell = platform::video_cell(page, 79, 24);
        EXPECT_EQ(cell.character, ' ');
        EXPECT_EQ(cell.attribute, 0x07);
    }
    EXPECT_EQ(hl::shown_page(), 0);
}

TEST_F(VideoTest, WriteCellAtCursorLeavesCursorAndRunsOnToNextRow) {
    platform::video_set_cursor(0, 78, 3);
    // Four cells from column 78: two fill row 3 and two run on to columns 0 and 1 of row 4. The
    // write leaves the cursor alone, which is why the read further down still finds the first x.
    platform::video_write_cell(0, 'x', 0x1F, 4);
    int column = 0, row = 0;
    platform::video_get_cursor(0, column, row);
    EXPECT_EQ(column, 78);
    EXPECT_EQ(row, 3);
    EXPECT_EQ(hl::text_at(78, 3, 2), "xx");
    EXPECT_EQ(hl::text_at(0, 4, 3), "xx ");
    EXPECT_EQ(hl::attr_at(1, 4), 0x1F);
    Cell read = platform::video_read_cell(0);
    EXPECT_EQ(read.character, 'x');
    EXPECT_EQ(read.attribute, 0x1F);
}

TEST_F(VideoTest, WritesAtTheEndOfThePageStopThere) {
    platform::video_set_cursor(0, 79, 24);
    // Only one cell is left on the page. The check of page 1 shows that the other 999 don't spill
    // into the next page.
    platform::video_write_cell(0, 'z', 0x70, 1000);
    EXPECT_EQ(hl::char_at(79, 24), 'z');
    EXPECT_EQ(hl::char_at(0, 0, 1), ' ');
}

TEST_F(VideoTest, OutOfRangePagesAndPositionsAreIgnoredAndReadBlank) {
    // As a plain cell index, column 80 of row 0 would be column 0 of row 1, and column -1 of row 5
    // would be the end of row 4. The loop over all rows below would find either.
    platform::video_set_cursor(0, 80, 0);
    platform::video_write_cell(0, 'q', 0x4E, 1);
    platform::video_set_cursor(0, -1, 5);
    platform::video_write_cell(0, 'q', 0x4E, 1);
    platform::video_set_cursor(9, 0, 0);
    platform::video_write_cell(9, 'q', 0x4E, 1);
    platform::video_write_cell(-1, 'q', 0x4E, 1);
    platform::video_select_page(8);
    EXPECT_EQ(hl::shown_page(), 0);
    for (int row = 0; row < platform::SCREEN_ROWS; ++row) EXPECT_EQ(trimmed_row(row), "") << row;
    Cell outside = platform::video_cell(3, 80, 25);
    EXPECT_EQ(outside.character, ' ');
    EXPECT_EQ(outside.attribute, 0x07);
}

TEST_F(VideoTest, PagesKeepTheirOwnCellsAndCursor) {
    platform::video_set_cursor(0, 5, 5);
    platform::video_write_cell(0, 'A', 0x1F, 1);
    platform::video_set_cursor(1, 7, 7);
    platform::video_write_cell(1, 'B', 0x0F, 1);
    platform::video_select_page(1);
    EXPECT_EQ(hl::shown_page(), 1);
    // Without a page argument char_at reads the shown page, so the same position gives different
    // cells before and after a switch.
    EXPECT_EQ(hl::char_at(7, 7), 'B');
    EXPECT_EQ(hl::char_at(5, 5), ' ');
    platform::video_select_page(0);
    EXPECT_EQ(hl::char_at(5, 5), 'A');
    int column = 0, row = 0;
    platform::video_get_cursor(1, column, row);
    EXPECT_EQ(column, 7);
    EXPECT_EQ(row, 7);
}

TEST_F(VideoTest, SetModeClearsEveryPageAndResetsCursorBlinkAndShape) {
    platform::video_set_cursor(2, 10, 10);
    platform::video_write_cell(2, '#', 0x21, 5);
    platform::video_select_page(2);
    platform::video_set_blink(false);
    platform::video_set_cursor_shape(platform::CURSOR_HIDDEN);
    // The mode is the one already set; setting it again must still clear everything, including
    // pages that aren't shown.
    platform::video_set_mode(platform::TEXT_MODE80X25);
    EXPECT_EQ(hl::char_at(10, 10, 2), ' ');
    EXPECT_EQ(hl::shown_page(), 0);
    EXPECT_TRUE(platform::video_blink());
    EXPECT_EQ(platform::video_cursor_shape(), platform::CURSOR_UNDERLINE);
    // Starting from -1 proves that the zeros come from the call.
    int column = -1, row = -1;
    platform::video_get_cursor(2, column, row);
    EXPECT_EQ(column, 0);
    EXPECT_EQ(row, 0);
}

TEST_F(VideoTest, TeletypeHandlesCrLfBackspaceAndKeepsAttributes) {
    platform::video_set_cursor(0, 0, 0);
    // Colours row 0 without moving the cursor. The teletype then replaces only the characters, so
    // row 0 stays 1Fh and row 1 keeps the default 07h.
    platform::video_write_cell(0, ' ', 0x1F, 80);
    // The backspace only moves back, and X then overwrites c. The last CR returns to column 0 of
    // row 1, where L replaces l and leaves the cursor at column 1.
    write_stdout("abc\bX\r\nline two\rL");
    EXPECT_EQ(trimmed_row(0), "abX");
    EXPECT_EQ(trimmed_row(1), "Line two");
    EXPECT_EQ(hl::attr_at(0, 0), 0x1F);
    EXPECT_EQ(hl::attr_at(0, 1), 0x07);
    int column = 0, row = 0;
    platform::video_get_cursor(0, column, row);
    EXPECT_EQ(column, 1);
    EXPECT_EQ(row, 1);
}

TEST_F(VideoTest, TeletypeWrapsLongLinesAndScrollsAtTheBottom) {
    write_stdout("first\r\n");
    // The 24 lines fill rows 1 to 24, and the last line feed scrolls "first" off the top. The
    // cursor is then at the start of row 24.
    for (int line = 0; line < 24; ++line) write_stdout("x\r\n");
    EXPECT_EQ(trimmed_row(0), "x");
    // 80 characters fill row 24; the 81st wraps, which scrolls the full row up to 23.
    write_stdout(std::string(81, 'w'));
    EXPECT_EQ(trimmed_row(23), std::string(80, 'w'));
    EXPECT_EQ(trimmed_row(24), "w");
}

TEST_F(VideoTest, BackspaceStopsAtTheLeftEdge) {
    write_stdout("\b\b\bok");
    EXPECT_EQ(trimmed_row(0), "ok");
}

TEST_F(VideoTest, ClearSequenceClearsTheShownPageEvenWhenSplit) {
    write_stdout("some text\r\nmore");
    // The sequence arrives in three calls, so the teletype must remember its place in it from one
    // call to the next. Clearing also homes the cursor, as the next text lands in row 0.
    write_stdout("\x1b[");
    write_stdout("2");
    write_stdout("Jafter");
    EXPECT_EQ(trimmed_row(0), "after");
    EXPECT_EQ(trimmed_row(1), "");
}

TEST_F(VideoTest, OtherSequencesAreSwallowed) {
    // Covers sequences with parameters, without them, and without a bracket, where the single byte
    // Z ends it and d is text again.
    write_stdout("a\x1b[1;31mb\x1b[Kc\x1bZd");
    EXPECT_EQ(trimmed_row(0), "abcd");
}

TEST_F(VideoTest, TeletypeWritesOnTheShownPage) {
    platform::video_select_page(1);
    write_stdout("on one");
    EXPECT_EQ(trimmed_row(0, 1), "on one");
    EXPECT_EQ(trimmed_row(0, 0), "");
}

TEST_F(VideoTest, BellIsCountedAndNotDrawn) {
    write_stdout("\a-\a");
    EXPECT_EQ(hl::beeps(), 2);
    EXPECT_EQ(trimmed_row(0), "-");
    EXPECT_EQ(hl::stdout_bytes(), "\a-\a");
    // Clearing the recorded output also sets the beep count back to 0.
    hl::clear_stdout();
    EXPECT_EQ(hl::beeps(), 0);
    EXPECT_EQ(hl::stdout_bytes(), "");
}

TEST_F(VideoTest, TabsAdvanceToTheNextEighthColumn) {
    // The tab goes from column 2 to column 8, so six blanks lie between b and c.
    write_stdout("ab\tc");
    EXPECT_EQ(trimmed_row(0), "ab      c");
}

}  // namespace

namespace {

// A program that never installs a front-end (no full screen) still prints through DOS output.
TEST(VideoWithoutFrontEnd, ConsoleOutputReachesStandardOutputAndThePage) {
    hl::start();
    platform::install_front_end(nullptr);
    int pipe_ends[2];
    ASSERT_EQ(::pipe(pipe_ends), 0);
    // Anything still buffered would otherwise be flushed into the pipe and mix with the bytes
    // under test.
    std::fflush(stdout);
    // Keeps the real standard output so it can be put back before the checks report anything.
    int saved = ::dup(STDOUT_FILENO);
    ::dup2(pipe_ends[1], STDOUT_FILENO);
    write_stdout("plain\r\n");
    ::dup2(saved, STDOUT_FILENO);
    ::close(saved);
    ::close(pipe_ends[1]);
    char bytes[32] = {};
    // The few bytes fit in the pipe's buffer, so writing first and reading afterwards in one
    // thread doesn't block. With all write ends closed, a read without data returns 0 instead of
    // waiting.
    ssize_t count = ::read(pipe_ends[0], bytes, sizeof bytes);
    ::close(pipe_ends[0]);
    EXPECT_EQ(std::string(bytes, count > 0 ? static_cast<std::size_t>(count) : 0), "plain\r\n");
    EXPECT_EQ(trimmed_row(0), "plain");
    // Sets up the headless state again after the front-end was taken away.
    hl::start();
}

}  // namespace

namespace {

// Writes bytes one cell after the other from (column, row), as put_text does.
void write_text(int column, int row, const std::string& bytes, uint8_t attribute = 0x07) {
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        platform::video_set_cursor(0, column + static_cast<int>(i), row);
        platform::video_write_cell(0, static_cast<uint8_t>(bytes[i]), attribute, 1);
    }
}

// The flag sits on the left cell of a pair, so pass the column of the lead byte.
bool joined(int column, int row) { return platform::video_cell(0, column, row).joined; }

}  // namespace

// A lead byte and a trail byte are one character only when the trail byte was written right
// after its lead byte, in the next cell of the same row: the two belong to one text.
TEST_F(VideoTest, ShiftJisPairsJoinOnlyWithinTheTextThatWroteThem) {
    write_text(10, 1, "\x93\xfa");
    EXPECT_TRUE(joined(10, 1)) << "written one after the other";

    write_text(11, 2, "\xba");   // a frame byte first, then a text that ends in a lead byte
    write_text(9, 2, "A\x82");
    EXPECT_FALSE(joined(10, 2));
    EXPECT_EQ(hl::shown_text(9, 2, 3), "Aé║");

    write_text(40, 2, "A\x82");   // two texts, the second right where the first ended
    // The bytes before and after this call are neighbours written in order, and B (42h) lies in
    // the trail byte range. Only the start of a new text keeps them apart.
    platform::video_start_text(0);
    write_text(42, 2, "B");
    EXPECT_FALSE(joined(41, 2));

    write_text(11, 3, "\xfa");   // the trail byte before its lead byte
    write_text(10, 3, "\x93");
    EXPECT_FALSE(joined(10, 3));

    platform::video_set_cursor(0, 79, 4);   // one write running from the end of a row
    platform::video_write_cell(0, 0x93, 0x07, 1);
    platform::video_set_cursor(0, 0, 5);
    platform::video_write_cell(0, 0xfa, 0x07, 1);
    EXPECT_FALSE(joined(79, 4)) << "no character across two rows";

    // 81h can be a lead or a trail byte. Cells 0 and 1 pair first, which uses up cell 1, so the
    // next pair is cells 2 and 3.
    write_text(0, 6, "\x81\x81\x81\x40");   // pairs are taken from the start of the text
    EXPECT_TRUE(joined(0, 6));
    EXPECT_FALSE(joined(1, 6));
    EXPECT_TRUE(joined(2, 6));

    write_stdout("\x1b[2J\x93\xfa\x96\x7b");   // console output is one text too
    EXPECT_TRUE(joined(0, 0));
    EXPECT_TRUE(joined(2, 0));
    EXPECT_EQ(hl::shown_text(0, 0, 4), "日本");
}

TEST_F(VideoTest, RecolouringKeepsACharacterAndAnotherByteEndsIt) {
    write_text(20, 1, "\x93\xfa\x96\x7b");
    // Rewriting the same byte changes only the colour, so the pair holds although its lead byte
    // wasn't written just before.
    write_text(21, 1, "\xfa", 0x1F);   // the same trail byte in another colour, alone
    EXPECT_TRUE(joined(20, 1));
    write_text(20, 1, "\x93\xfa", 0x4E);   // both halves recoloured
    EXPECT_TRUE(joined(20, 1));
    // Once 本 is broken up, its lead byte 96h shows as û, its own code page 437 glyph.
    write_text(23, 1, ".");   // the trail byte of 本 replaced: its lead byte stands alone
    EXPECT_FALSE(joined(22, 1));
    EXPECT_EQ(hl::shown_text(20, 1, 4), "日û.");

    platform::video_set_joined(0, 22, 1, true);   // refused: '.' is no trail byte
    EXPECT_FALSE(joined(22, 1));
    write_text(30, 1, "\x93");
    // Writing x in between means that FAh doesn't directly follow its lead byte, so the pair has
    // to be joined by the explicit call below. That call is accepted because the two bytes do form
    // a pair.
    write_text(32, 1, "x");
    write_text(31, 1, "\xfa");
    platform::video_set_joined(0, 30, 1, true);   // as a saved rectangle puts it back
    EXPECT_TRUE(joined(30, 1));
}
