// Key names of the headless front-end give the BIOS key words of the enhanced keyboard.
#include <gtest/gtest.h>

#include "platform/terminal/headless.h"
#include "platform/terminal/video.h"

namespace hl = platform::headless;

namespace {

struct NamedKeyCase {
    const char* name;
    hl::ScriptKey key;
    uint16_t word;
    uint8_t shift;
};

TEST(HeadlessKeyNames, GiveRealBiosKeyWords) {
    const NamedKeyCase cases[] = {
        {"a", hl::ch('a'), 0x1E61, 0},
        {"A implies Shift", hl::ch('A'), 0x1E41, hl::kShift},
        {"z", hl::ch('z'), 0x2C7A, 0},
        {"digit 1", hl::ch('1'), 0x0231, 0},
        {"! implies Shift", hl::ch('!'), 0x0221, hl::kShift},
        {"space", hl::ch(' '), 0x3920, 0},
        {"slash", hl::ch('/'), 0x352F, 0},
        {"Enter as CR", hl::ch('\r'), 0x1C0D, 0},
        {"Esc as byte", hl::ch('\x1b'), 0x011B, 0},
        {"Backspace as BS", hl::ch('\b'), 0x0E08, 0},
        {"Ctrl+E as byte", hl::ch('\x05'), 0x1205, hl::kCtrl},
        {"Ctrl+C as byte", hl::ch('\x03'), 0x2E03, hl::kCtrl},
        {"Ctrl+E", hl::ctrl(hl::ch('e')), 0x1205, hl::kCtrl},
        {"Ctrl+Shift+X", hl::ctrl(hl::ch('X')), 0x2D18, hl::kCtrl | hl::kShift},
        {"F1", hl::fn(1), 0x3B00, 0},
        {"F10", hl::fn(10), 0x4400, 0},
        {"Shift+F1", hl::fn(1, hl::kShift), 0x5400, hl::kShift},
        {"Shift+F10", hl::shifted(hl::fn(10)), 0x5D00, hl::kShift},
        {"Ctrl+F1", hl::fn(1, hl::kCtrl), 0x5E00, hl::kCtrl},
        {"Ctrl+F10", hl::ctrl(hl::fn(10)), 0x6700, hl::kCtrl},
        {"Alt+F1", hl::fn(1, hl::kAlt), 0x6800, hl::kAlt},
        {"F11", hl::fn(11), 0x8500, 0},
        {"Shift+F12", hl::fn(12, hl::kShift), 0x8800, hl::kShift},
        {"Up", hl::kUp, 0x48E0, 0},
        {"Shift+Up", hl::shifted(hl::kUp), 0x48E0, hl::kShift},
        {"Ctrl+Up", hl::ctrl(hl::kUp), 0x8DE0, hl::kCtrl},
        {"Ctrl+Down", hl::ctrl(hl::kDown), 0x91E0, hl::kCtrl},
        {"Ctrl+Left", hl::ctrl(hl::kLeft), 0x73E0, hl::kCtrl},
        {"Ctrl+Right", hl::ctrl(hl::kRight), 0x74E0, hl::kCtrl},
        {"Ctrl+Shift+Up", hl::ctrl(hl::shifted(hl::kUp)), 0x8DE0, hl::kCtrl | hl::kShift},
        {"Ctrl+Home", hl::ctrl(hl::kHome), 0x77E0, hl::kCtrl},
        {"Ctrl+End", hl::ctrl(hl::kEnd), 0x75E0, hl::kCtrl},
        {"Ctrl+PgUp", hl::ctrl(hl::kPageUp), 0x84E0, hl::kCtrl},
        {"Ctrl+PgDn", hl::ctrl(hl::kPageDown), 0x76E0, hl::kCtrl},
        {"Ctrl+Enter", hl::ctrl(hl::kEnter), 0x1C0A, hl::kCtrl},
        {"Shift+Enter", hl::kShiftEnter, 0x1C0D, hl::kShift},
        {"Shift+Tab", hl::shifted(hl::kTab), 0x0F00, hl::kShift},
        {"Alt+H", hl::alt_letter('h'), 0x2300, hl::kAlt},
        {"Alt+X upper", hl::alt_letter('X'), 0x2D00, hl::kAlt},
        {"Alt+Up", hl::ScriptKey{0x9800, hl::kAlt}, 0x9800, hl::kAlt},
        {"Shift-JIS byte", hl::text_key(0x82), 0x0082, 0},
    };
    for (const NamedKeyCase& c : cases) {
        EXPECT_EQ(c.key.key, c.word) << c.name;
        EXPECT_EQ(c.key.shift, c.shift) << c.name;
    }
}

TEST(HeadlessKeyNames, TypeSpellsOutText) {
    std::vector<hl::ScriptKey> keys = hl::type("Hi!");
    ASSERT_EQ(keys.size(), 3u);
    EXPECT_EQ(keys[0].key, 0x2348);
    EXPECT_EQ(keys[0].shift, hl::kShift);
    EXPECT_EQ(keys[1].key, 0x1769);
    EXPECT_EQ(keys[1].shift, 0);
    EXPECT_EQ(keys[2].key, 0x0221);
}

TEST(HeadlessScreen, RowAndCellReadersFollowTheShownPage) {
    hl::start();
    platform::video_set_cursor(1, 3, 2);
    platform::video_write_cell(1, 'P', 0x2F, 2);
    EXPECT_EQ(hl::text_at(3, 2, 3, 1), "PP ");
    EXPECT_EQ(hl::char_at(3, 2), ' ');
    platform::video_select_page(1);
    EXPECT_EQ(hl::char_at(4, 2), 'P');
    EXPECT_EQ(hl::attr_at(4, 2), 0x2F);
    EXPECT_EQ(hl::row_text(2).size(), 80u);
    EXPECT_EQ(hl::row_text(2).substr(0, 6), "   PP ");
    hl::start();
    EXPECT_EQ(hl::shown_page(), 0);
    EXPECT_EQ(hl::char_at(4, 2, 1), ' ');
}

}  // namespace
