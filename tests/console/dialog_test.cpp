/*
 * Drives the pop-up boxes on a scripted headless terminal and compares answers, edited text and
 * single screen cells with fixed values. A test hands its keys to start() and then makes a
 * blocking call, which takes them one by one. If the script ends with an answering key, the call
 * returns and the screen has to equal a snapshot taken just before it. If the script runs dry, the
 * call throws and leaves the box standing, so that its frame, prompt and cursor can be read.
 */
#include "console/dialog.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "console/screen_save_alloc.h"
#include "platform/terminal/headless.h"
#include "screen_fixture.h"

namespace {

namespace headless = platform::headless;
using headless::ScriptKey;

// 30 characters exactly fill the inside of a 32-column box, and one more is the shortest text that
// needs a second line. The Z marks the character that has to land there.
const std::string TEXT30(30, 'a');
const std::string TEXT31 = TEXT30 + "Z";

class DialogTest : public console_test::ScreenTest {
protected:
    // Runs the pop-up with keys that leave it waiting, so the open box can be looked at.
    template <typename Call>
    void open_and_stop(std::vector<ScriptKey> keys, Call call) {
        start(std::move(keys));
        // The throw unwinds out of the call, so code after the call in the lambda does not run. A
        // box that closes on these keys fails here.
        EXPECT_THROW(call(), headless::ScriptExhausted);
    }

    // Runs the pop-up to its end and checks that it left every cell as it found it.
    template <typename Call>
    void run_and_expect_restored(std::vector<ScriptKey> keys, Call call) {
        start(std::move(keys));
        // Taken after start(), so that the comparison covers the call alone and not what start()
        // does to the screen.
        const auto before = console_test::snapshot();
        call();
        console_test::expect_same_screen(before, console_test::snapshot());
        // A key left over means the box closed earlier than the script intended, which the answer
        // alone may not show.
        EXPECT_EQ(headless::keys_left(), 0u);
    }

    // Answers checked through here also prove that the box put the screen back and read its keys
    // to the last. A mode given as a plain number is the length of an input field in bytes.
    std::string ask(int mode, std::vector<ScriptKey> keys, const char* text = "Question") {
        std::string answer;
        run_and_expect_restored(std::move(keys), [&] { answer = message_box(QUESTION_COLUMN, QUESTION_ROW, text, mode); });
        return answer;
    }

    // Takes the top left corner; rows counts both border lines, and the width is fixed at 32. A
    // box at 10,5 with 4 rows thus has its other corners at 41,5, 10,8 and 41,8, and its shadow in
    // column 42 and row 9.
    void expect_box(int column, int row, int rows, uint8_t frame) {
        EXPECT_EQ(headless::char_at(column, row), 0xC9);
        EXPECT_EQ(headless::char_at(column + 31, row), 0xBB);
        EXPECT_EQ(headless::char_at(column, row + rows - 1), 0xC8);
        EXPECT_EQ(headless::char_at(column + 31, row + rows - 1), 0xBC);
        EXPECT_EQ(headless::attr_at(column, row), frame);
        EXPECT_EQ(headless::attr_at(column + 31, row + 1), frame);
        // The shadow darkens the cells beneath without changing them.
        EXPECT_EQ(headless::attr_at(column + 32, row + 1), 0x01);
        EXPECT_EQ(headless::char_at(column + 32, row + 1), console_test::pattern_character(column + 32, row + 1));
        EXPECT_EQ(headless::attr_at(column + 1, row + rows), 0x01);
        EXPECT_EQ(headless::attr_at(column + 32, row + rows), 0x01);
        // The shadow is set off by one cell both ways, so the cell right of the top border and the
        // cell below the left border still carry the pattern.
        EXPECT_EQ(headless::attr_at(column + 32, row), console_test::pattern_attribute(column + 32, row));
        EXPECT_EQ(headless::attr_at(column, row + rows), console_test::pattern_attribute(column, row + rows));
    }
};

TEST_F(DialogTest, draw_box_frames_a_32_column_box_with_a_shadow) {
    draw_box(10, 5, 4, 0x6B);
    expect_box(10, 5, 4, 0x6B);
    EXPECT_EQ(headless::char_at(11, 5), 0xCD);
    EXPECT_EQ(headless::char_at(10, 6), 0xBA);
    EXPECT_EQ(headless::text_at(11, 6, 30), std::string(30, ' '));
    // The inside does not follow the frame colour: a notice with frame 0x67 expects 0x6F here as
    // well.
    EXPECT_EQ(headless::attr_at(11, 6), 0x6F);
    EXPECT_EQ(headless::attr_at(40, 7), 0x6F);
}

// One request and its outcome: the position asked for, then the position and height the box really
// gets. The text is held by pointer, so the string has to outlive the table.
struct Placement {
    int column;
    int row;
    const std::string* text;
    int drawn_column;
    int drawn_row;
    int rows;
};

TEST_F(DialogTest, boxes_are_kept_on_the_screen) {
    const std::string short_text = "Hello";
    // A box is pulled back far enough for its shadow to fit too. Column 79 becomes 45, which puts
    // the shadow in column 77; row 20 becomes 18 for 4 rows and 17 for 5, so the shadow's row is
    // 22 both times. At the top left the limit is 1,1.
    const Placement cases[] = {
        {23, 14, &short_text, 23, 14, 4},
        {50, 10, &short_text, 45, 10, 4},
        {10, 20, &short_text, 10, 18, 4},
        {10, 20, &TEXT31, 10, 17, 5},
        {0, 0, &short_text, 1, 1, 4},
        {79, 24, &TEXT31, 45, 17, 5},
    };
    // Each pass needs a fresh pattern from start(). The fourth case expects the pattern at column
    // 42, row 17, which lies in the bottom border of the first case's box.
    for (const Placement& c : cases) {
        SCOPED_TRACE(std::to_string(c.column) + "," + std::to_string(c.row));
        open_and_stop({}, [&] { message_box(c.column, c.row, c.text->c_str(), MB_NOTICE); });
        expect_box(c.drawn_column, c.drawn_row, c.rows, 0x67);
        // The prompt stands on the row above the bottom border, so it moves down by one when the
        // text takes two lines.
        EXPECT_EQ(headless::text_at(c.drawn_column + 1, c.drawn_row + c.rows - 2, 12), "Hit any key.");
    }
}

TEST_F(DialogTest, a_text_longer_than_30_characters_takes_a_second_line) {
    // Exactly 30 characters still make the 4-row box: border, text, prompt, border.
    open_and_stop({}, [&] { message_box(23, 14, TEXT30.c_str(), MB_NOTICE); });
    expect_box(23, 14, 4, 0x67);
    EXPECT_EQ(headless::text_at(24, 15, 30), TEXT30);
    EXPECT_EQ(headless::attr_at(24, 15), 0x6F);

    open_and_stop({}, [&] { message_box(23, 14, TEXT31.c_str(), MB_NOTICE); });
    expect_box(23, 14, 5, 0x67);
    // The 31st character opens the second line, and the rest of that line is blank.
    EXPECT_EQ(headless::text_at(24, 16, 2), "Z ");
    EXPECT_EQ(headless::text_at(24, 17, 12), "Hit any key.");
}

TEST_F(DialogTest, characters_beyond_60_are_not_shown) {
    // 68 characters for two lines of 30. The last eight must neither show nor run over the right
    // border, which is in column 10 + 31 = 41.
    const std::string text = std::string(30, 'a') + std::string(30, 'b') + "OVERFLOW";
    open_and_stop({}, [&] { message_box(10, 5, text.c_str(), MB_NOTICE); });
    EXPECT_EQ(headless::text_at(11, 7, 30), std::string(30, 'b'));
    EXPECT_EQ(headless::char_at(41, 7), 0xBA);
}

// The fsiZe notice: " です。" after the size. From 100 MB on it no longer fits in 60 bytes, and
// the lead byte of "す" would be the last cell of the second line, beside the frame.
TEST_F(DialogTest, a_message_box_cuts_its_text_only_between_shift_jis_characters) {
    struct SizeCase {
        const char* size;
        const char* second_line;   // as the terminal shows it, up to and with the right border
    };
    // The English part is 47 bytes long, 30 of them on the first line. With 8 digits and a space
    // that makes 56, so two pairs end exactly at byte 60. With 9 digits the second pair would
    // start at byte 60, so that cell stays blank; with 10 digits the first pair ends there.
    const SizeCase cases[] = {
        {"99999999", "sor position) is 99999999 です║"},
        {"104857600", "sor position) is 104857600 で ║"},
        {"1073741824", "sor position) is 1073741824 で║"},
    };
    for (const SizeCase& c : cases) {
        SCOPED_TRACE(c.size);
        const std::string text = std::string("Size of current sector( or cursor position) is ") + c.size +
                                 " \x82\xC5\x82\xB7\x81\x42";
        open_and_stop({}, [&] { message_box(23, 14, text.c_str(), MB_NOTICE); });
        expect_box(23, 14, 5, 0x67);
        EXPECT_EQ(headless::shown_text(24, 16, 31), c.second_line);
        EXPECT_EQ(headless::char_at(54, 16), 0xBA) << "the right border";
        EXPECT_EQ(headless::attr_at(54, 16), 0x67);
        // Column 53 is the last cell inside the box. If it were joined, it would form one
        // character with the border cell in column 54.
        EXPECT_FALSE(platform::video_cell(0, 53, 16).joined) << "no character reaches into the border";
    }
    // A character that would straddle the two lines starts the second one.
    const std::string straddling = std::string(29, 'a') + "\x93\xfa" + "b";
    open_and_stop({}, [&] { message_box(23, 14, straddling.c_str(), MB_NOTICE); });
    // The pair would take bytes 30 and 31, so the first line gives up its last cell and shows a
    // blank there.
    EXPECT_EQ(headless::shown_text(24, 15, 31), std::string(29, 'a') + " ║");
    EXPECT_EQ(headless::shown_text(24, 16, 4), "日b ");
}

// Japanese text under a box, with characters across both of its edges and a lead byte that
// ends one text beside another: all of it pairs up as before once the box is closed.
TEST_F(DialogTest, a_closed_box_puts_back_which_cells_form_one_character) {
    // Comes before the texts are written, since they have to be on the screen that the box covers.
    start({headless::ch('x')});
    put_text(20, 15, "\x93\xfa\x96\x7b\x8c\xea", 0x1F);   // 日本語 over columns 20-25
    // The box covers columns 23 to 54 and its shadow column 55. The second character of the first
    // text lies across the left border (22 and 23), and that of this text across the outer edge of
    // the shadow (55 and 56).
    put_text(53, 16, "\x93\xfa\x96\x7b\x8c\xea", 0x1F);   // and over 53-58
    put_text(30, 16, "A\x82", 0x1F);                          // a text ending in a lead byte,
    put_text(32, 16, "\xba", 0x1F);                           // and a trail-like byte after it
    // Preconditions: without a joined pair at one place and an unjoined lead byte at the other,
    // the comparison after the box would prove nothing.
    ASSERT_TRUE(platform::video_cell(0, 22, 15).joined);
    ASSERT_FALSE(platform::video_cell(0, 31, 16).joined);
    const auto before = console_test::snapshot();
    message_box(23, 14, "Notice", MB_NOTICE);
    console_test::expect_same_screen(before, console_test::snapshot());
    EXPECT_EQ(headless::shown_text(20, 15, 6), "日本語");
    // The bytes 82h and BAh would make a valid pair, but two separate writes put them there.
    // Restoring by byte values alone could join them; they have to stay two single characters.
    EXPECT_EQ(headless::shown_text(30, 16, 3), "Aé║");
}

TEST_F(DialogTest, every_pop_up_puts_back_every_cell_it_covered) {
    run_and_expect_restored({headless::ch('x')}, [] { message_box(23, 14, "Notice", MB_NOTICE); });
    // The corner positions also cover boxes that are moved before they are drawn: the saved area
    // must be the one drawn, not the one asked for.
    run_and_expect_restored({headless::ENTER}, [] { message_box(79, 24, TEXT31.c_str(), MB_YES_NO); });
    run_and_expect_restored({headless::ch('a'), headless::ENTER}, [] { message_box(0, 0, "Input", 8); });
    // 64 bytes of text and the terminating zero.
    char text[65] = "preset";
    run_and_expect_restored({headless::ch('q'), headless::ENTER}, [&] { line_input(45, 18, "Line", 64, text); });
}

TEST_F(DialogTest, a_notice_answers_empty_and_takes_a_whole_extended_key) {
    std::string answer;
    run_and_expect_restored({headless::UP}, [&] { answer = message_box(23, 14, "Done.", MB_NOTICE); });
    EXPECT_EQ(answer, "");
    // The Up key's scan code 48h must not arrive in the next box as a typed 'H'.
    start({headless::UP, headless::ch('a'), headless::ENTER});
    message_box(23, 14, "Done.", MB_NOTICE);
    // If the notice took just the first byte of the Up key, this answer would be "Ha".
    EXPECT_STREQ(message_box(23, 10, "Name", 4), "a");
}

TEST_F(DialogTest, yes_no_answers) {
    using headless::ch;
    struct Case {
        ScriptKey key;
        const char* answer;
    };
    const Case cases[] = {
        {ch('Y'), "y"}, {ch('y'), "y"}, {headless::ENTER, "y"},
        {ch('N'), "n"}, {ch('n'), "n"}, {headless::ESC, "n"},
    };
    // The answer comes in lower case whichever case was typed, so callers need to compare with one
    // letter only.
    for (const Case& c : cases) EXPECT_EQ(ask(MB_YES_NO, {c.key}), c.answer);
}

// A question whose two answers both go on to write: Esc gives neither, and the box says so.
TEST_F(DialogTest, yes_no_cancel_answers_and_prompt) {
    using headless::ch;
    struct Case {
        ScriptKey key;
        const char* answer;
    };
    const Case cases[] = {{ch('y'), "y"}, {headless::ENTER, "y"}, {ch('N'), "n"}, {headless::ESC, ""}};
    // Esc is "n" in the plain yes/no box but empty here, so a caller of this mode has three
    // answers to tell apart.
    for (const Case& c : cases) EXPECT_EQ(ask(MB_YES_NO_CANCEL, {c.key}), c.answer);
    open_and_stop({}, [] { message_box(QUESTION_COLUMN, QUESTION_ROW, "File ?", MB_YES_NO_CANCEL); });
    EXPECT_EQ(headless::text_at(24, 12, 29), "Yes=Y,<RET> No=N Cancel=<ESC>");
}

TEST_F(DialogTest, yes_no_ignores_every_other_key) {
    // Shift+F6 has scan code 59h ('Y') and Alt+] scan code 1Bh (Esc): neither is an answer.
    const std::vector<ScriptKey> keys = {headless::ch('x'), headless::ch('1'), headless::UP,
                                         headless::fn(6, headless::SHIFT), {0x1B00, headless::ALT},
                                         headless::ch(' '), headless::ch('n')};
    // A wrongly accepted Shift+F6 would answer "y". A wrongly accepted Alt+] would answer "n" just
    // like the last key, and is noticed because ask() then finds two keys unread.
    EXPECT_EQ(ask(MB_YES_NO, keys), "n");
}

TEST_F(DialogTest, yes_no_box_shows_its_prompt_in_the_question_frame) {
    open_and_stop({}, [] { message_box(QUESTION_COLUMN, QUESTION_ROW, "Write to disk ?", MB_YES_NO); });
    // Questions use frame colour 0x6B, where notices use 0x67.
    expect_box(23, 10, 4, 0x6B);
    EXPECT_EQ(headless::text_at(24, 11, 15), "Write to disk ?");
    EXPECT_EQ(headless::text_at(24, 12, 28), "Yes = Y,<RET> / No = N,<ESC>");
}

TEST_F(DialogTest, input_answers) {
    using headless::ch;
    using headless::type;
    // Takes the list by value, so the closing key is added to a copy.
    auto keys = [](std::vector<ScriptKey> first, ScriptKey last) {
        first.push_back(last);
        return first;
    };
    EXPECT_EQ(ask(1, keys({ch('a')}, headless::ENTER)), "a");
    // The field is full after one byte: b is dropped, and the box still waits for Enter.
    EXPECT_EQ(ask(1, keys(type("ab"), headless::ENTER)), "a");
    // Esc discards what was typed, so it gives the same answer as Enter on an empty field.
    EXPECT_EQ(ask(1, keys({ch('a')}, headless::ESC)), "");
    // BackSpace in an empty field does nothing and does not close the box.
    EXPECT_EQ(ask(1, keys({headless::BACKSPACE, ch('b')}, headless::ENTER)), "b");
}

TEST_F(DialogTest, input_editing) {
    using headless::ch;
    using headless::type;
    std::vector<ScriptKey> keys = type("abc");
    keys.push_back(headless::BACKSPACE);
    keys.push_back(ch('Z'));
    keys.push_back(headless::ENTER);
    EXPECT_EQ(ask(8, keys), "abZ");
    // An arrow key arrives as 00h and its scan code, so Up types 'H'.
    EXPECT_EQ(ask(8, {headless::UP, headless::ENTER}), "H");
    // Control bytes other than Backspace, Enter and Esc are ignored.
    EXPECT_EQ(ask(8, {headless::TAB, ch('q'), headless::ENTER}), "q");
}

TEST_F(DialogTest, input_takes_shift_jis_pairs_whole) {
    // The two bytes of one character arrive as two separate keys, so the input has to remember the
    // lead byte until its partner comes.
    const std::vector<ScriptKey> pair = {headless::text_key(0x82), headless::text_key(0xA0)};
    std::vector<ScriptKey> keys = pair;
    keys.push_back(headless::ENTER);
    EXPECT_EQ(ask(4, keys), "\x82\xA0");

    keys = pair;
    keys.push_back(headless::ch('x'));
    keys.push_back(headless::BACKSPACE);
    keys.push_back(headless::BACKSPACE);
    keys.push_back(headless::ch('y'));
    keys.push_back(headless::ENTER);
    // The first BackSpace takes x and the second both bytes of the pair. Going byte by byte would
    // leave 82h in front of the y.
    EXPECT_EQ(ask(4, keys), "y");

    // A pair that does not fit in the field is left out whole.
    keys = {headless::ch('a')};
    keys.insert(keys.end(), pair.begin(), pair.end());
    keys.push_back(headless::ENTER);
    // One byte is still free, but a lead byte on its own must not be stored in it.
    EXPECT_EQ(ask(2, keys), "a");
}

TEST_F(DialogTest, input_never_stores_more_than_the_field_or_the_buffer) {
    std::vector<ScriptKey> keys = headless::type(std::string(40, 'k'));
    keys.push_back(headless::ENTER);
    EXPECT_EQ(ask(24, keys), std::string(24, 'k'));
    // A field length above 24 is cut to 24. The other 16 typed keys are read and dropped, since
    // Enter comes after them.
    EXPECT_EQ(ask(99, keys), std::string(24, 'k'));
}

TEST_F(DialogTest, input_field_shows_typed_characters) {
    open_and_stop(headless::type("ab"), [] { message_box(23, 10, "Drive", 5); });
    expect_box(23, 10, 4, 0x6B);
    // The label takes columns 24 to 29 and the 5-byte field columns 30 to 34. Typed cells are 0xE1
    // and free ones 0xF0; column 35 is box background again.
    EXPECT_EQ(headless::text_at(24, 12, 6), "Input:");
    EXPECT_EQ(headless::text_at(30, 12, 5), "ab   ");
    EXPECT_EQ(headless::attr_at(30, 12), 0xE1);
    EXPECT_EQ(headless::attr_at(31, 12), 0xE1);
    EXPECT_EQ(headless::attr_at(32, 12), 0xF0);
    EXPECT_EQ(headless::attr_at(34, 12), 0xF0);
    EXPECT_EQ(headless::attr_at(35, 12), 0x6F);
}

TEST_F(DialogTest, without_memory_for_the_save_nothing_is_shown_and_the_answer_is_empty) {
    // This key would confirm the deletion if the box read it.
    start({headless::ch('y')});
    const auto before = console_test::snapshot();
    // Makes the next save fail; it is set again below because the first call uses it up.
    fail_screen_save_allocations(1);
    EXPECT_STREQ(message_box(23, 10, "Delete ?", MB_YES_NO), "");
    console_test::expect_same_screen(before, console_test::snapshot());
    // The waiting key stays in the buffer, as no question was shown that it could answer.
    EXPECT_EQ(headless::keys_left(), 1u);

    char text[9] = "keep";
    fail_screen_save_allocations(1);
    // The same result as after Esc, so a caller that handles a cancelled edit handles this too.
    EXPECT_EQ(line_input(23, 10, "Name", 8, text), -1);
    EXPECT_STREQ(text, "keep");
    console_test::expect_same_screen(before, console_test::snapshot());
}

// --- line_input ---

class LineInputTest : public DialogTest {
protected:
    // Runs one edit that starts from preset and hands back both the status and the text, the
    // latter even after Esc, so that a test can see it unchanged. The preset must not be longer
    // than width.
    int edit(const char* preset, int width, std::vector<ScriptKey> keys, std::string& result) {
        std::vector<char> text(static_cast<std::size_t>(width) + 1, '\0');
        // Copies no terminator; the zero-filled buffer supplies it.
        std::copy(preset, preset + std::strlen(preset), text.begin());
        int status = 0;
        run_and_expect_restored(std::move(keys), [&] { status = line_input(23, 10, "Edit", width, text.data()); });
        result = text.data();
        return status;
    }
};

TEST_F(LineInputTest, enter_returns_the_preset_unchanged) {
    std::string result;
    EXPECT_EQ(edit("AB", 2, {headless::ENTER}, result), 0);
    EXPECT_EQ(result, "AB");
}

TEST_F(LineInputTest, typing_overwrites_and_the_cursor_stops_at_the_last_byte) {
    std::string result;
    edit("AB", 2, {headless::ch('C'), headless::ENTER}, result);
    // Typing starts on the first byte in overwrite mode, so C replaces A.
    EXPECT_EQ(result, "CB");
    edit("AB", 2, {headless::ch('C'), headless::ch('D'), headless::ENTER}, result);
    EXPECT_EQ(result, "CD");

    // v = 2 cells, centred: column 23 + (30 - 2) / 2 + 1.
    open_and_stop({headless::ch('C')}, [] {
        char text[3] = "AB";
        line_input(23, 10, "Edit", 2, text);
    });
    expect_box(23, 10, 4, 0x6A);
    EXPECT_EQ(headless::text_at(38, 12, 2), "CB");
    // After C the cursor (0xE1) stands on the second cell. Typing D below must leave it there,
    // since there is no cell behind it.
    EXPECT_EQ(headless::attr_at(38, 12), 0xF0);
    EXPECT_EQ(headless::attr_at(39, 12), 0xE1);

    open_and_stop({headless::ch('C'), headless::ch('D')}, [] {
        char text[3] = "AB";
        line_input(23, 10, "Edit", 2, text);
    });
    EXPECT_EQ(headless::text_at(38, 12, 2), "CD");
    EXPECT_EQ(headless::attr_at(39, 12), 0xE1);
}

TEST_F(LineInputTest, esc_leaves_the_text_unchanged) {
    std::string result;
    // The x would have turned the text into xEEP, so the edit must not reach the caller's buffer
    // before Enter.
    EXPECT_EQ(edit("KEEP", 8, {headless::ch('x'), headless::ESC}, result), -1);
    EXPECT_EQ(result, "KEEP");
}

TEST_F(LineInputTest, enter_drops_trailing_spaces_and_keeps_leading_ones) {
    std::string result;
    edit("  X", 10, {headless::ENTER}, result);
    EXPECT_EQ(result, "  X");
    // Spaces that become trailing through the edit are dropped too.
    edit("AB  CD", 10, {headless::RIGHT, headless::RIGHT, headless::RIGHT, headless::RIGHT,
                        headless::DELETE, headless::DELETE, headless::ENTER}, result);
    // Four steps right reach C, and two deletions leave "AB" with two spaces, which Enter then
    // cuts.
    EXPECT_EQ(result, "AB");
}

TEST_F(LineInputTest, insert_mode_shifts_the_rest_right_and_loses_the_last_byte) {
    std::string result;
    edit("ABC", 5, {headless::INSERT, headless::ch('Z'), headless::ENTER}, result);
    EXPECT_EQ(result, "ZABC");
    edit("ABCDE", 5, {headless::INSERT, headless::ch('Z'), headless::ENTER}, result);
    // The field was full, so E is pushed out at the end.
    EXPECT_EQ(result, "ZABCD");
    // Insert is a toggle: pressed twice, it is back to overwriting.
    edit("ABCDE", 5, {headless::INSERT, headless::INSERT, headless::ch('Z'), headless::ENTER}, result);
    EXPECT_EQ(result, "ZBCDE");

    open_and_stop({headless::INSERT}, [] {
        char text[6] = "ABC";
        line_input(23, 10, "Edit", 5, text);
    });
    // The integer division rounds down: 23 + 12 + 1 = 36.
    const int field = 23 + (30 - 5) / 2 + 1;
    EXPECT_EQ(headless::char_at(field, 12), 'A');
    // The cursor cell is 0x21 in insert mode and 0xE1 in overwrite mode.
    EXPECT_EQ(headless::attr_at(field, 12), 0x21);
    EXPECT_EQ(headless::attr_at(field + 1, 12), 0xF0);
}

TEST_F(LineInputTest, backspace_and_delete_close_up_the_text) {
    std::string result;
    edit("ABC", 5, {headless::RIGHT, headless::BACKSPACE, headless::ENTER}, result);
    // The cursor stood on B: BackSpace takes the byte before it, Delete below the byte under it.
    EXPECT_EQ(result, "BC");
    edit("ABC", 5, {headless::RIGHT, headless::DELETE, headless::ENTER}, result);
    EXPECT_EQ(result, "AC");
    edit("ABC", 5, {headless::DELETE, headless::ch('X'), headless::ENTER}, result);
    // Delete leaves the cursor in place, now on B, which X overwrites.
    EXPECT_EQ(result, "XC");
}

TEST_F(LineInputTest, backspace_delete_and_the_arrows_take_a_shift_jis_character_whole) {
    // 日 is 93h FAh, 本 96h 7Bh: a path typed as B:\日本 (the terminal's keys arrive as bytes).
    const auto typed = [](const std::string& bytes) {
        std::vector<ScriptKey> keys;
        for (const char c : bytes) keys.push_back(headless::ch(c));
        return keys;
    };
    // The last byte, 7Bh, is also a plain ASCII character, so its value alone does not show that
    // it belongs to a pair.
    const std::string nihon = "\x93\xFA\x96\x7B";
    std::string result;
    std::vector<ScriptKey> keys = typed("B:\\" + nihon);
    keys.push_back(headless::BACKSPACE);
    keys.push_back(headless::ENTER);
    edit("", 12, keys, result);
    EXPECT_EQ(result, "B:\\\x93\xFA") << "one BackSpace takes 本, not its second byte alone";

    // Left lands on the first byte of 日 and Delete takes both bytes.
    keys = typed("A" + nihon.substr(0, 2));
    keys.insert(keys.end(), {headless::LEFT, headless::DELETE, headless::ENTER});
    edit("", 5, keys, result);
    EXPECT_EQ(result, "A");

    // Right steps over 日 to the A behind it, which X then replaces.
    edit("\x93\xFA" "A", 5, {headless::RIGHT, headless::ch('X'), headless::ENTER}, result);
    // X is no hexadecimal digit and can follow the escape directly; the A above needs a split
    // literal, or it would be read as part of the escape.
    EXPECT_EQ(result, "\x93\xFAX");
}

TEST_F(LineInputTest, moving_past_either_end_beeps) {
    std::string result;
    edit("ABC", 5, {headless::LEFT, headless::BACKSPACE, headless::ENTER}, result);
    // One beep for Left and one for BackSpace, both on the first byte.
    EXPECT_EQ(headless::beeps(), 2);
    EXPECT_EQ(result, "ABC");
}

TEST_F(LineInputTest, keys_without_a_character_are_not_entered) {
    std::string result;
    // If either key were entered as a character, it would overwrite the A.
    edit("ABC", 5, {headless::alt_letter('x'), headless::fn(11), headless::ENTER}, result);
    EXPECT_EQ(result, "ABC");
}

TEST_F(LineInputTest, a_wide_field_shows_30_cells_and_scrolls_one_cell_at_a_time) {
    const std::string preset = "0123456789abcdefghijklmnopqrstuvwxyzABCD";   // 40 bytes
    // Each call opens a new box on the same preset, so the key list has to hold the whole way to
    // the wanted position.
    auto open_path = [&](const std::vector<ScriptKey>& keys) {
        open_and_stop(keys, [&] {
            std::vector<char> text(65, '\0');
            std::copy(preset.begin(), preset.end(), text.begin());
            line_input(23, 10, "Path", 64, text.data());
        });
    };
    // 29 steps put the cursor on the last of the 30 visible cells, which does not scroll yet; the
    // 30th step moves the window by one.
    std::vector<ScriptKey> keys(29, headless::RIGHT);
    open_path(keys);
    EXPECT_EQ(headless::text_at(24, 12, 30), preset.substr(0, 30));
    EXPECT_EQ(headless::attr_at(24 + 29, 12), 0xE1);

    keys.push_back(headless::RIGHT);
    open_path(keys);
    EXPECT_EQ(headless::text_at(24, 12, 30), preset.substr(1, 30));
    EXPECT_EQ(headless::attr_at(24 + 29, 12), 0xE1);
    EXPECT_EQ(headless::char_at(24 + 29, 12), preset[30]);

    // Back to the start scrolls back one cell at a time.
    keys.insert(keys.end(), 30, headless::LEFT);
    open_path(keys);
    EXPECT_EQ(headless::text_at(24, 12, 30), preset.substr(0, 30));
    EXPECT_EQ(headless::attr_at(24, 12), 0xE1);
}

// A path typed into a field narrower than itself: the field keeps its 12 cells, the text
// scrolls inside them, and the whole path comes back; a preset longer than the field too.
TEST_F(LineInputTest, a_path_longer_than_its_field_scrolls_in_it_and_is_kept_whole) {
    const std::string typed = "backup/lost.bin";
    const auto edit_path = [](const char* preset, std::string& result) {
        std::vector<char> text(65, '\0');
        std::copy(preset, preset + std::strlen(preset), text.begin());
        // The field shows 12 cells while the last argument lets the text grow to 64 bytes, the
        // size of the buffer less its terminator.
        const int status = line_input(23, 10, "Input name of temporary file.", 12, text.data(), 64);
        result = text.data();
        return status;
    };
    std::string result;
    std::vector<ScriptKey> keys = headless::type(typed);
    keys.push_back(headless::ENTER);
    run_and_expect_restored(keys, [&] { EXPECT_EQ(edit_path("", result), 0); });
    EXPECT_EQ(result, typed);
    const std::string long_preset = "A:\\A-FOLDER-LONGER-THAN-THE-FIELD\\T.BIN";
    run_and_expect_restored({headless::ENTER}, [&] { edit_path(long_preset.c_str(), result); });
    // Enter without an edit must not cut the text to the 12 visible cells.
    EXPECT_EQ(result, long_preset);

    // 12 cells from column 23 + (30 - 12) / 2 + 1, scrolled so that the cursor, one place past
    // the typed text, stays in them.
    open_and_stop(headless::type(typed), [&] { edit_path("", result); });
    const int field = 23 + (30 - 12) / 2 + 1;
    // 15 bytes are typed, so the cursor is at offset 15 and the window shows offsets 4 to 15:
    // eleven characters and the blank under the cursor.
    EXPECT_EQ(headless::text_at(field, 12, 12), typed.substr(4) + " ");
    EXPECT_EQ(headless::attr_at(field + 11, 12), 0xE1);
    EXPECT_EQ(headless::attr_at(field + 12, 12), 0x6F);
}

TEST_F(LineInputTest, the_edited_text_never_grows_past_its_width) {
    std::string result;
    std::vector<ScriptKey> keys = headless::type(std::string(20, 'w'));
    keys.insert(keys.begin(), headless::INSERT);
    keys.push_back(headless::ENTER);
    edit("abcdefgh", 8, keys, result);
    // Eight insertions push out the whole preset; the other twelve change nothing but the last
    // byte.
    EXPECT_EQ(result, "wwwwwwww");
}

}  // namespace
