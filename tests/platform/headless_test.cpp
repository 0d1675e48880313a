// Key names of the headless front-end give the BIOS key words of the enhanced keyboard.
#include <gtest/gtest.h>

#include "platform/terminal/headless.h"
#include "platform/terminal/video.h"

namespace hl = platform::headless;

namespace {

// A key as a script names it, with the two halves expected of it: the BIOS word, scan code in the
// high byte and character in the low one, and the shift state held with it.
struct NamedKeyCase {
    const char* name;
    hl::ScriptKey key;
    uint16_t word;
    uint8_t shift;
};

TEST(HeadlessKeyNames, GiveRealBiosKeyWords) {
    // Characters and control bytes bring their own modifiers: 'A' gives Shift, and byte 05h gives
    // Ctrl with the scan code of E. Function keys have no character, so the low byte is 0 and the
    // modifier picks another scan code: F1 is 3Bh, with Shift 54h, with Ctrl 5Eh, with Alt 68h. A
    // text_key byte has scan code 0.
    const NamedKeyCase cases[] = {
        {"a", hl::ch('a'), 0x1E61, 0},
        {"A implies Shift", hl::ch('A'), 0x1E41, hl::SHIFT},
        {"z", hl::ch('z'), 0x2C7A, 0},
        {"digit 1", hl::ch('1'), 0x0231, 0},
        {"! implies Shift", hl::ch('!'), 0x0221, hl::SHIFT},
        {"space", hl::ch(' '), 0x3920, 0},
        {"slash", hl::ch('/'), 0x352F, 0},
        {"Enter as CR", hl::ch('\r'), 0x1C0D, 0},
        {"Esc as byte", hl::ch('\x1b'), 0x011B, 0},
        {"Backspace as BS", hl::ch('\b'), 0x0E08, 0},
        {"Ctrl+E as byte", hl::ch('\x05'), 0x1205, hl::CTRL},
        {"Ctrl+C as byte", hl::ch('\x03'), 0x2E03, hl::CTRL},
        {"Ctrl+E", hl::ctrl(hl::ch('e')), 0x1205, hl::CTRL},
        {"Ctrl+Shift+X", hl::ctrl(hl::ch('X')), 0x2D18, hl::CTRL | hl::SHIFT},
        {"F1", hl::fn(1), 0x3B00, 0},
        {"F10", hl::fn(10), 0x4400, 0},
        {"Shift+F1", hl::fn(1, hl::SHIFT), 0x5400, hl::SHIFT},
        {"Shift+F10", hl::shifted(hl::fn(10)), 0x5D00, hl::SHIFT},
        {"Ctrl+F1", hl::fn(1, hl::CTRL), 0x5E00, hl::CTRL},
        {"Ctrl+F10", hl::ctrl(hl::fn(10)), 0x6700, hl::CTRL},
        {"Alt+F1", hl::fn(1, hl::ALT), 0x6800, hl::ALT},
        {"F11", hl::fn(11), 0x8500, 0},
        {"Shift+F12", hl::fn(12, hl::SHIFT), 0x8800, hl::SHIFT},
        {"Up", hl::UP, 0x48E0, 0},
        {"Shift+Up", hl::shifted(hl::UP), 0x48E0, hl::SHIFT},
        {"Ctrl+Up", hl::ctrl(hl::UP), 0x8DE0, hl::CTRL},
        {"Ctrl+Down", hl::ctrl(hl::DOWN), 0x91E0, hl::CTRL},
        {"Ctrl+Left", hl::ctrl(hl::LEFT), 0x73E0, hl::CTRL},
        {"Ctrl+Right", hl::ctrl(hl::RIGHT), 0x74E0, hl::CTRL},
        {"Ctrl+Shift+Up", hl::ctrl(hl::shifted(hl::UP)), 0x8DE0, hl::CTRL | hl::SHIFT},
        {"Ctrl+Home", hl::ctrl(hl::HOME), 0x77E0, hl::CTRL},
        {"Ctrl+End", hl::ctrl(hl::END), 0x75E0, hl::CTRL},
        {"Ctrl+PgUp", hl::ctrl(hl::PAGE_UP), 0x84E0, hl::CTRL},
        {"Ctrl+PgDn", hl::ctrl(hl::PAGE_DOWN), 0x76E0, hl::CTRL},
        {"Ctrl+Enter", hl::ctrl(hl::ENTER), 0x1C0A, hl::CTRL},
        {"Shift+Enter", hl::SHIFT_ENTER, 0x1C0D, hl::SHIFT},
        {"Shift+Tab", hl::shifted(hl::TAB), 0x0F00, hl::SHIFT},
        {"Alt+H", hl::alt_letter('h'), 0x2300, hl::ALT},
        {"Alt+X upper", hl::alt_letter('X'), 0x2D00, hl::ALT},
        {"Alt+Up", hl::ScriptKey{0x9800, hl::ALT}, 0x9800, hl::ALT},
        {"Shift-JIS byte", hl::text_key(0x82), 0x0082, 0},
    };
    for (const NamedKeyCase& c : cases) {
        EXPECT_EQ(c.key.key, c.word) << c.name;
        // The word alone cannot tell all keys apart: Up and Shift+Up are both 48E0h and differ in
        // the shift state.
        EXPECT_EQ(c.key.shift, c.shift) << c.name;
    }
}

TEST(HeadlessKeyNames, TypeSpellsOutText) {
    // Three characters give three keys, each with its own modifiers: H takes Shift, i drops it
    // again.
    std::vector<hl::ScriptKey> keys = hl::type("Hi!");
    ASSERT_EQ(keys.size(), 3u);
    EXPECT_EQ(keys[0].key, 0x2348);
    EXPECT_EQ(keys[0].shift, hl::SHIFT);
    EXPECT_EQ(keys[1].key, 0x1769);
    EXPECT_EQ(keys[1].shift, 0);
    EXPECT_EQ(keys[2].key, 0x0221);
}

TEST(HeadlessScreen, RowAndCellReadersFollowTheShownPage) {
    hl::start();
    // The cursor goes to page 1, column 3, row 2, while page 0 stays on show. The write then fills
    // two cells, columns 3 and 4.
    platform::video_set_cursor(1, 3, 2);
    platform::video_write_cell(1, 'P', 0x2F, 2);
    EXPECT_EQ(hl::text_at(3, 2, 3, 1), "PP ");
    // Without a page argument the reader looks at the shown page, still 0, where this cell is
    // blank. The line above named page 1 and found the text.
    EXPECT_EQ(hl::char_at(3, 2), ' ');
    platform::video_select_page(1);
    EXPECT_EQ(hl::char_at(4, 2), 'P');
    EXPECT_EQ(hl::attr_at(4, 2), 0x2F);
    EXPECT_EQ(hl::row_text(2).size(), 80u);
    // Columns 0 to 2 are blank, 3 and 4 hold the two letters, and column 5 is blank again.
    EXPECT_EQ(hl::row_text(2).substr(0, 6), "   PP ");
    // A second start puts page 0 back on show and blanks page 1 too, so nothing written by one
    // test is left for the next.
    hl::start();
    EXPECT_EQ(hl::shown_page(), 0);
    EXPECT_EQ(hl::char_at(4, 2, 1), ' ');
}

}  // namespace
