// The attribute and time-stamp boxes: their cells, their keys and what they store.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/screen_save_alloc.h"
#include "dir/stamp_editors.h"
#include "platform/terminal/headless.h"
#include "../console/screen_fixture.h"

namespace {

namespace hl = platform::headless;
using Keys = std::vector<hl::ScriptKey>;

constexpr char PROMPT[] = "COMMAND .COM";
constexpr int COLUMN = 23;
constexpr int ROW = 10;
// The box starts at COLUMN and ROW with its frame, so text begins one column in and one row down:
// rows 11 and 12 hold the prompt text, row 13 the cells or fields, row 14 the bottom edge.
constexpr int EDIT_ROW = ROW + 3;   // the prompt and instruction take two lines: a 5-row box

// Packs the year since 1980 from bit 9 up, the month in bits 5 to 8 and the day in bits 0 to 4:
// 2005, 3, 9 gives 25 * 512 + 3 * 32 + 9 = 12905. Nothing is range-checked, so a month above 15
// would spill into the year.
uint16_t dos_date(int year, int month, int day) { return static_cast<uint16_t>(((year - 1980) << 9) | (month << 5) | day); }
// Seconds lose their lowest bit: 58 is stored as 29, and an odd 31 as 15, which reads back as 30.
uint16_t dos_time(int hour, int minute, int second) { return static_cast<uint16_t>((hour << 11) | (minute << 5) | (second / 2)); }

class StampEditors : public console_test::ScreenTest {
protected:
    // Runs the attribute editor with keys; the result, and the byte it leaves.
    int attributes(uint8_t& attribute, Keys keys) {
        start(std::move(keys));
        // Taken after start() and before the editor draws, so it is the screen the box has to give
        // back when it closes.
        before = console_test::snapshot();
        return edit_attributes(COLUMN, ROW, PROMPT, attribute);
    }
    int stamp(uint16_t& date, uint16_t& time, Keys keys) {
        start(std::move(keys));
        before = console_test::snapshot();
        return edit_time_stamp(COLUMN, ROW, PROMPT, date, time);
    }
    // Overwritten by each call of attributes() or stamp(): compare it with the screen before the
    // next call.
    console_test::Snapshot before;
};

TEST_F(StampEditors, attribute_cells_and_their_colours) {
    uint8_t attribute = 0x21;
    // With no keys scripted the editor throws at its first read, which leaves the open box on the
    // screen for the checks below.
    start({});
    EXPECT_THROW(edit_attributes(COLUMN, ROW, PROMPT, attribute), hl::ScriptExhausted);
    EXPECT_EQ(hl::text_at(24, 11, 30), "COMMAND .COM,<spa>change attri");
    EXPECT_EQ(hl::text_at(24, 12, 30), "bute <ret>exit <esc>cancel    ");
    // 0x21 has bits 0 and 5 set, so the first and fourth cells show their letters and the two
    // between show dashes. Cells stand three columns apart: 33, 36, 39, 42.
    EXPECT_EQ(hl::text_at(33, EDIT_ROW, 10), "R  -  -  A");
    EXPECT_EQ(hl::attr_at(33, EDIT_ROW), 0x31);
    EXPECT_EQ(hl::attr_at(36, EDIT_ROW), 0x6F);
    EXPECT_EQ(hl::attr_at(COLUMN, ROW), 0x6E);
}

TEST_F(StampEditors, attribute_keys_and_results) {
    struct Case {
        const char* what;
        uint8_t before;
        Keys keys;
        int result;
        uint8_t after;
    };
    // The four cells toggle bits 0x01, 0x02, 0x04 and 0x20. Bits 0x08 and 0x10 have no cell and
    // must come through unchanged, while 0xC0 is dropped even if no cell is touched: 0xC1 becomes
    // 0x01.
    const Case cases[] = {
        {"toggle the first cell", 0x21, {hl::ch(' '), hl::ENTER}, 1, 0x20},
        {"directory bit is kept whatever is toggled", 0x10, {hl::ch(' '), hl::RIGHT, hl::ch(' '), hl::ENTER}, 1, 0x13},
        {"bits 6 and 7 are cleared", 0xC1, {hl::ENTER}, 1, 0x01},
        {"volume bit is kept", 0x08, {hl::RIGHT, hl::RIGHT, hl::RIGHT, hl::ch(' '), hl::ENTER}, 1, 0x28},
        {"Esc after toggling changes nothing", 0x21, {hl::ch(' '), hl::ESC}, 0, 0x21},
        {"Left stops at the first cell", 0x00, {hl::LEFT, hl::LEFT, hl::ch(' '), hl::ENTER}, 1, 0x01},
        {"Right stops at the fourth", 0x00, {hl::RIGHT, hl::RIGHT, hl::RIGHT, hl::RIGHT, hl::RIGHT, hl::ch(' '), hl::ENTER}, 1, 0x20},
        {"other keys are ignored", 0x00, {hl::ch('x'), hl::UP, hl::fn(1), hl::ENTER}, 1, 0x00},
    };
    for (const Case& c : cases) {
        uint8_t attribute = c.before;
        EXPECT_EQ(attributes(attribute, c.keys), c.result) << c.what;
        EXPECT_EQ(attribute, c.after) << c.what;
        // Checked for Enter and Esc alike: either way out must restore what the box covered.
        console_test::expect_same_screen(before, console_test::snapshot());
    }
}

TEST_F(StampEditors, time_fields_shown_in_their_columns) {
    uint16_t date = dos_date(2005, 3, 9);
    uint16_t time = dos_time(10, 30, 58);
    start({});
    EXPECT_THROW(edit_time_stamp(COLUMN, ROW, PROMPT, date, time), hl::ScriptExhausted);
    EXPECT_EQ(hl::text_at(24, 11, 30), "COMMAND .COM<0-9>change time s");
    EXPECT_EQ(hl::text_at(30, EDIT_ROW, 17), " 5- 3- 9 10:30:58");
    EXPECT_EQ(hl::attr_at(30, EDIT_ROW), 0x31);
    // The highlight covers both columns of the two-digit field; column 33 already belongs to the
    // month, which is not selected.
    EXPECT_EQ(hl::attr_at(31, EDIT_ROW), 0x31);
    EXPECT_EQ(hl::attr_at(33, EDIT_ROW), 0x6F);
}

TEST_F(StampEditors, time_keys_and_results) {
    const uint16_t date0 = dos_date(1993, 5, 7);
    const uint16_t time0 = dos_time(10, 30, 58);
    struct Case {
        const char* what;
        Keys keys;
        int result;
        uint16_t date;
        uint16_t time;
    };
    // Typed digits replace a field and only the last two count. Month 1, 2, 3 leaves 23, and its
    // four bits keep 23 & 15 = 7. After 8, Right, Left, 2 the year is 2, so 2002; had the 8 been
    // kept, 82 would result.
    const Case cases[] = {
        {"unchanged", {hl::ENTER}, 1, date0, time0},
        {"Esc cancels typed digits", {hl::ch('0'), hl::ch('1'), hl::ESC}, 0, date0, time0},
        {"month keeps the last two digits, masked", {hl::RIGHT, hl::ch('1'), hl::ch('2'), hl::ch('3'), hl::ENTER}, 1,
         static_cast<uint16_t>((date0 & ~0x01E0) | (7 << 5)), time0},
        {"year 05 is 2005", {hl::ch('0'), hl::ch('5'), hl::ENTER}, 1, dos_date(2005, 5, 7), time0},
        {"year 93 is 1993", {hl::ch('9'), hl::ch('3'), hl::ENTER}, 1, date0, time0},
        {"BackSpace takes the last digit typed", {hl::RIGHT, hl::RIGHT, hl::ch('4'), hl::ch('5'), hl::BACKSPACE, hl::ENTER},
         1, dos_date(1993, 5, 4), time0},
        {"BackSpace on an untyped field does nothing", {hl::BACKSPACE, hl::ENTER}, 1, date0, time0},
        {"moving away and back starts a new value", {hl::ch('8'), hl::RIGHT, hl::LEFT, hl::ch('2'), hl::ENTER}, 1,
         dos_date(2002, 5, 7), time0},
        {"seconds are stored halved", {hl::RIGHT, hl::RIGHT, hl::RIGHT, hl::RIGHT, hl::RIGHT, hl::ch('3'), hl::ch('1'), hl::ENTER},
         1, date0, dos_time(10, 30, 30)},
        {"Right on the last field stays", {hl::RIGHT, hl::RIGHT, hl::RIGHT, hl::RIGHT, hl::RIGHT, hl::RIGHT, hl::ch('4'), hl::ENTER},
         1, date0, dos_time(10, 30, 4)},
    };
    for (const Case& c : cases) {
        uint16_t date = date0;
        uint16_t time = time0;
        EXPECT_EQ(stamp(date, time, c.keys), c.result) << c.what;
        EXPECT_EQ(date, c.date) << c.what;
        EXPECT_EQ(time, c.time) << c.what;
        console_test::expect_same_screen(before, console_test::snapshot());
    }
}

TEST_F(StampEditors, box_without_memory_changes_nothing) {
    uint8_t attribute = 0x21;
    uint16_t date = 1;
    uint16_t time = 2;
    // Had a box opened, these keys would have turned 0x21 into 0x20 and returned 1.
    start({hl::ch(' '), hl::ENTER});
    fail_screen_save_allocations(1);
    EXPECT_EQ(edit_attributes(COLUMN, ROW, PROMPT, attribute), 0);
    // Armed again for the second editor, so that each of them meets the failure at its own box.
    fail_screen_save_allocations(1);
    EXPECT_EQ(edit_time_stamp(COLUMN, ROW, PROMPT, date, time), 0);
    fail_screen_save_allocations(0);
    EXPECT_EQ(attribute, 0x21);
    EXPECT_EQ(date, 1);
    EXPECT_EQ(time, 2);
    // Both keys are still queued: each editor gave up before reading any input, with the same 0
    // that Esc returns.
    EXPECT_EQ(hl::keys_left(), 2u);
}

}  // namespace
