/*
 * Checks how a BIOS key word and its shift flags turn into an editor command or a plain character.
 * The first tests take the steps singly: the byte layout of key_table, the lookup in it, the
 * folding of the shift flags, the building of the key code and the command names. The GetKey tests
 * then run the whole path: headless::start loads a script of keys, and get_key takes the next one
 * and gives a result and an output byte. The script is state shared by all of them, so each test
 * that reads keys starts it anew first.
 */
#include "console/keyboard.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/terminal/front_end.h"
#include "platform/terminal/headless.h"

namespace {

namespace headless = platform::headless;
using headless::ScriptKey;

// Bits of the raw shift flags. Ctrl and Alt keep these places in the folded state, while both
// Shift bits end up in bit 0.
constexpr uint8_t RIGHT_SHIFT = 0x01;
constexpr uint8_t LEFT_SHIFT = 0x02;
constexpr uint8_t CTRL = 0x04;
constexpr uint8_t ALT = 0x08;

uint16_t table_word(std::size_t offset) {
    // The low byte comes first: the bytes 05 04 read as 0x0405. Built byte by byte, because the
    // words of a 7-byte row fall on odd offsets too.
    return static_cast<uint16_t>(key_table[offset] | (key_table[offset + 1] << 8));
}

// One expected binding: a command and up to two key codes that give it. A second code of 0 means
// the slot holds no key.
struct Row {
    uint8_t command;
    uint16_t first;
    uint16_t second;
};

// The default bindings, written out from the key list rather than from the table source.
std::vector<Row> default_rows() {
    // A key without a character has its scan code in the high byte and the shift state in the low
    // one, so Shift+Up is 0x4801. A key with a character has the state high and the character low,
    // so Ctrl+E is 0x0405. The order matters, since the layout test compares row by row.
    std::vector<Row> rows = {
        {KC_UP, 0x4800, 0x0405},         {KC_LEFT, 0x4B00, 0x0413},
        {KC_RIGHT, 0x4D00, 0x0404},      {KC_DOWN, 0x5000, 0x0418},
        {KC_SHIFT_UP, 0x4801, 0x0505},   {KC_SHIFT_LEFT, 0x4B01, 0x0518},
        {KC_SHIFT_RIGHT, 0x4D01, 0x0513}, {KC_SHIFT_DOWN, 0x5001, 0x0504},
        {KC_CTRL_UP, 0x8D04, 0},         {KC_CTRL_LEFT, 0x7304, 0},
        {KC_CTRL_RIGHT, 0x7404, 0},      {KC_CTRL_DOWN, 0x9104, 0},
        {KC_ALT_UP, 0x9808, 0},          {KC_ALT_LEFT, 0x9B08, 0},
        {KC_ALT_RIGHT, 0x9D08, 0},       {KC_ALT_DOWN, 0xA008, 0},
        {KC_PAGE_DOWN, 0x5100, 0x0403},  {KC_PAGE_UP, 0x4900, 0x0412},
        {KC_HELP, 0x4F00, 0x2308},       {KC_INSERT, 0x5200, 0x0416},
        {KC_DELETE, 0x5300, 0x0407},     {KC_ESCAPE, 0x001B, 0x041B},
        {KC_BACKSPACE, 0x0008, 0x0408},  {KC_ENTER, 0x000D, 0x040D},
        {KC_SHIFT_ENTER, 0x010D, 0x050D}, {KC_HOME, 0x4700, 0},
    };
    // Scan codes and command numbers both rise by one per key, so F10 is KC_F1 + 9 with code
    // 0x3B00 + 0x900 = 0x4400.
    for (int n = 0; n < 10; ++n) rows.push_back({static_cast<uint8_t>(KC_F1 + n), static_cast<uint16_t>(0x3B00 + n * 0x100), 0});
    // The low byte holds the shift state: 1 for Shift here, 4 for Ctrl in the next loop.
    for (int n = 0; n < 10; ++n) rows.push_back({static_cast<uint8_t>(KC_SHIFT_F1 + n), static_cast<uint16_t>(0x5401 + n * 0x100), 0});
    for (int n = 0; n < 10; ++n) rows.push_back({static_cast<uint8_t>(KC_CTRL_F1 + n), static_cast<uint16_t>(0x5E04 + n * 0x100), 0});
    return rows;
}

TEST(KeyTable, holds_the_default_rows_a_zero_row_and_the_marker) {
    const std::vector<Row> rows = default_rows();
    // 26 listed rows and three groups of ten make 56. A wrong count ends the test here, before the
    // loop could index past the table.
    ASSERT_EQ(rows.size(), KEY_TABLE_ROWS);
    // 56 binding rows and the zero row, 7 bytes each, then the 8 bytes of the marker: 407 in all.
    ASSERT_EQ(sizeof(key_table), 57u * 7u + 8u);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        // Within a row the command is at 0 and three words follow at 1, 3 and 5. No default
        // binding uses the third word.
        const std::size_t offset = i * KEY_BINDING_BYTES;
        EXPECT_EQ(key_table[offset], rows[i].command) << "row " << i;
        EXPECT_EQ(table_word(offset + 1), rows[i].first) << "row " << i;
        EXPECT_EQ(table_word(offset + 3), rows[i].second) << "row " << i;
        EXPECT_EQ(table_word(offset + 5), 0) << "row " << i;
    }
    for (std::size_t i = 0; i < KEY_BINDING_BYTES; ++i) EXPECT_EQ(key_table[KEY_TABLE_ROWS * KEY_BINDING_BYTES + i], 0);
    // The marker begins right after the zero row, at 57 * 7 = 399. The comparison over 8 bytes
    // takes in the closing NUL.
    const auto* marker = reinterpret_cast<const char*>(&key_table[(KEY_TABLE_ROWS + 1) * KEY_BINDING_BYTES]);
    EXPECT_EQ(std::memcmp(marker, "__KEY__", 8), 0);
}

// The table has to stand in the program file as bytes, where it can be found by its marker.
TEST(KeyTable, stands_in_the_program_file_as_it_is_laid_out) {
    // On Linux this path leads to the running program's own file, so the test reads the bytes on
    // disk and not the loaded copy.
    std::ifstream file("/proc/self/exe", std::ios::binary);
    ASSERT_TRUE(file.good());
    // The extra parentheses around the first argument keep this from being parsed as a function
    // declaration.
    const std::string image((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    const std::string table(reinterpret_cast<const char*>(key_table), sizeof(key_table));
    EXPECT_NE(image.find(table), std::string::npos);
}

TEST(KeyTableCommand, finds_each_bound_code_and_never_an_unused_slot) {
    for (const Row& row : default_rows()) {
        EXPECT_EQ(key_table_command(row.first), row.command) << std::hex << row.first;
        // A zero second slot is no binding, and looking it up would wrongly expect this row's
        // command for code 0.
        if (row.second != 0) {
            EXPECT_EQ(key_table_command(row.second), row.command) << std::hex << row.second;
        }
    }
    // Code 0 equals the content of many empty slots, so a plain comparison with every slot would
    // match the first of them.
    EXPECT_EQ(key_table_command(0x0000), KC_NONE);
    EXPECT_EQ(key_table_command(0x8D05), KC_NONE);   // Ctrl+Shift+Up
    EXPECT_EQ(key_table_command(0x0141), KC_NONE);   // Shift+A
}

TEST(KeyShiftState, folds_either_shift_into_bit_zero_and_drops_the_rest) {
    // The flags as the BIOS gives them, and the state expected from them. For example 0x07, Ctrl
    // with both Shifts, becomes 4 + 1 = 5.
    struct Case {
        uint8_t flags;
        uint8_t state;
    };
    const Case cases[] = {
        {0x00, 0}, {RIGHT_SHIFT, 1}, {LEFT_SHIFT, 1}, {LEFT_SHIFT | RIGHT_SHIFT, 1},
        {CTRL, 4}, {CTRL | LEFT_SHIFT, 5}, {ALT, 8}, {ALT | RIGHT_SHIFT, 9},
        {CTRL | ALT, 12}, {CTRL | ALT | LEFT_SHIFT | RIGHT_SHIFT, 13},
        {0xF0, 0}, {0x40 | CTRL, 4},   // lock and Insert states play no part
    };
    for (const Case& c : cases) EXPECT_EQ(key_shift_state(c.flags), c.state) << "flags " << int(c.flags);
}

TEST(MakeKeyCode, uses_the_scan_code_only_for_keys_without_a_character) {
    // The BIOS word, the folded state and the code built from both. A low byte of 00h, E0h or F0h
    // counts as no character: 0x48E0 with state 1 would give 0x4801, while 0x1C0D with state 1
    // drops the scan code and gives 0x010D.
    struct Case {
        uint16_t key;
        uint8_t state;
        KeyCode code;
    };
    const Case cases[] = {
        {0x4800, 0, 0x4800}, {0x48E0, 0, 0x4800}, {0x4800, 1, 0x4801},   // keypad and grey Up
        {0x1205, 4, 0x0405}, {0x1C0D, 0, 0x000D}, {0x1C0D, 1, 0x010D},
        {0xE00D, 0, 0x000D},                                              // keypad Enter
        {0x3BF0, 0, 0x3B00}, {0x1E61, 0, 0x0061},
    };
    for (const Case& c : cases) EXPECT_EQ(make_key_code(c.key, c.state), c.code) << std::hex << c.key;
}

TEST(KeyCommandName, names_every_bound_command_and_nothing_else) {
    EXPECT_STREQ(key_command_name(KC_SHIFT_UP), "KC_SHIFT_UP");
    EXPECT_STREQ(key_command_name(KC_F1), "KC_F1");
    EXPECT_STREQ(key_command_name(KC_CTRL_F10), "KC_CTRL_F10");
    EXPECT_STREQ(key_command_name(KC_HOME), "KC_HOME");
    // Walks the same rows as the layout test, so a binding added there without a name fails here.
    for (const Row& row : default_rows()) EXPECT_NE(key_command_name(row.command), nullptr) << int(row.command);
    EXPECT_EQ(key_command_name(0), nullptr);
    EXPECT_EQ(key_command_name(26), nullptr);
    EXPECT_EQ(key_command_name(255), nullptr);
}

// One key through get_key: the scripted BIOS word with its shift flags, the expected result and
// the expected output byte. The text in what also becomes the test's name, so it has to stay
// unique after the clean-up at the end of the list.
struct GetKeyCase {
    const char* what;
    ScriptKey key;
    int result;
    uint8_t out;
};

// GoogleTest finds this by argument lookup and prints the text in place of the raw bytes of the
// struct.
void PrintTo(const GetKeyCase& c, std::ostream* os) { *os << c.what; }

class GetKeyTest : public ::testing::TestWithParam<GetKeyCase> {};

TEST_P(GetKeyTest, turns_the_bios_key_into_a_command_or_a_character) {
    const GetKeyCase& c = GetParam();
    headless::start({c.key});
    // A start value that no case expects, so a call that leaves out unwritten fails, even where 0
    // is the right answer.
    uint8_t out = 0xAA;
    EXPECT_EQ(get_key(out, 0), c.result);
    EXPECT_EQ(out, c.out);
    // Each case has to use up its single key, also when the result is GK_NONE as for Ctrl+Break.
    EXPECT_EQ(headless::keys_left(), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Keys, GetKeyTest,
    ::testing::Values(
        GetKeyCase{"Up", {0x48E0, 0}, GK_COMMAND, KC_UP},
        GetKeyCase{"keypad Up", {0x4800, 0}, GK_COMMAND, KC_UP},
        GetKeyCase{"Ctrl+E", {0x1205, CTRL}, GK_COMMAND, KC_UP},
        GetKeyCase{"Ctrl+X", {0x2D18, CTRL}, GK_COMMAND, KC_DOWN},
        GetKeyCase{"Ctrl+Shift+X", {0x2D18, CTRL | LEFT_SHIFT}, GK_COMMAND, KC_SHIFT_LEFT},
        GetKeyCase{"Ctrl+Shift+S", {0x1F13, CTRL | RIGHT_SHIFT}, GK_COMMAND, KC_SHIFT_RIGHT},
        GetKeyCase{"Ctrl+Shift+D", {0x2004, CTRL | LEFT_SHIFT}, GK_COMMAND, KC_SHIFT_DOWN},
        GetKeyCase{"right Shift+Up", {0x48E0, RIGHT_SHIFT}, GK_COMMAND, KC_SHIFT_UP},
        GetKeyCase{"left Shift+Up", {0x48E0, LEFT_SHIFT}, GK_COMMAND, KC_SHIFT_UP},
        GetKeyCase{"both Shifts+Up", {0x48E0, LEFT_SHIFT | RIGHT_SHIFT}, GK_COMMAND, KC_SHIFT_UP},
        GetKeyCase{"Up with Num and Caps Lock", {0x48E0, 0x60}, GK_COMMAND, KC_UP},
        GetKeyCase{"Ctrl+Shift+Up, grey", {0x8DE0, CTRL | LEFT_SHIFT}, GK_CHAR, 0xE0},
        GetKeyCase{"Ctrl+Shift+Up, keypad", {0x8D00, CTRL | LEFT_SHIFT}, GK_CHAR, 0x00},
        GetKeyCase{"Ctrl+Up", {0x8DE0, CTRL}, GK_COMMAND, KC_CTRL_UP},
        GetKeyCase{"Alt+Down", {0xA000, ALT}, GK_COMMAND, KC_ALT_DOWN},
        GetKeyCase{"a", {0x1E61, 0}, GK_CHAR, 'a'},
        GetKeyCase{"Shift+A", {0x1E41, LEFT_SHIFT}, GK_CHAR, 'A'},
        GetKeyCase{"Ctrl+A", {0x1E01, CTRL}, GK_CHAR, 0x01},
        GetKeyCase{"F11", {0x8500, 0}, GK_CHAR, 0x00},
        GetKeyCase{"Alt+X", {0x2D00, ALT}, GK_CHAR, 0x00},
        GetKeyCase{"Alt+F1", {0x6800, ALT}, GK_CHAR, 0x00},
        GetKeyCase{"Alt+H", {0x2300, ALT}, GK_COMMAND, KC_HELP},
        GetKeyCase{"End", {0x4FE0, 0}, GK_COMMAND, KC_HELP},
        GetKeyCase{"Home", {0x47E0, 0}, GK_COMMAND, KC_HOME},
        GetKeyCase{"Esc", {0x011B, 0}, GK_COMMAND, KC_ESCAPE},
        GetKeyCase{"Ctrl+[", {0x1A1B, CTRL}, GK_COMMAND, KC_ESCAPE},
        GetKeyCase{"Shift+Esc", {0x011B, LEFT_SHIFT}, GK_CHAR, 0x1B},
        GetKeyCase{"Enter", {0x1C0D, 0}, GK_COMMAND, KC_ENTER},
        GetKeyCase{"keypad Enter", {0xE00D, 0}, GK_COMMAND, KC_ENTER},
        GetKeyCase{"Shift+Enter", {0x1C0D, RIGHT_SHIFT}, GK_COMMAND, KC_SHIFT_ENTER},
        GetKeyCase{"Ctrl+C", {0x2E03, CTRL}, GK_COMMAND, KC_PAGE_DOWN},
        GetKeyCase{"Backspace", {0x0E08, 0}, GK_COMMAND, KC_BACKSPACE},
        GetKeyCase{"F1", {0x3B00, 0}, GK_COMMAND, KC_F1},
        GetKeyCase{"F10", {0x4400, 0}, GK_COMMAND, KC_F10},
        GetKeyCase{"Shift+F10", {0x5D00, LEFT_SHIFT}, GK_COMMAND, KC_SHIFT_F10},
        GetKeyCase{"Ctrl+F5", {0x6200, CTRL}, GK_COMMAND, KC_CTRL_F5},
        // A Shift-JIS lead byte E0h typed as text has no scan code, so its KeyCode is 0; the
        // table's unused slots hold 0 too and must not bind it.
        GetKeyCase{"Shift-JIS lead E0h", {0x00E0, 0}, GK_CHAR, 0xE0},
        GetKeyCase{"Shift-JIS lead 82h", {0x0082, 0}, GK_CHAR, 0x82},
        GetKeyCase{"Ctrl+Break", {0x0000, 0}, GK_NONE, 0}),
    [](const ::testing::TestParamInfo<GetKeyCase>& info) {
        std::string name;
        // GoogleTest takes only letters, digits and underscores in these names, so "Ctrl+Up"
        // becomes "Ctrl_Up". The cast is needed because isalnum is undefined for negative char
        // values.
        for (const char* p = info.param.what; *p != '\0'; ++p) name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
        return name;
    });

TEST(GetKey, scripted_keys_by_name_give_their_commands) {
    headless::start({headless::UP, headless::shifted(headless::UP), headless::ctrl(headless::UP),
                     headless::fn(1), headless::fn(1, headless::SHIFT), headless::fn(1, headless::CTRL),
                     headless::alt_letter('h'), headless::ch('A'), headless::SHIFT_ENTER});
    // The first seven of the nine scripted keys, in order. The 'A' and Shift+Enter are read one by
    // one below, because the 'A' comes back as GK_CHAR.
    const uint8_t expected[] = {KC_UP, KC_SHIFT_UP, KC_CTRL_UP, KC_F1, KC_SHIFT_F1, KC_CTRL_F1, KC_HELP};
    for (uint8_t command : expected) {
        uint8_t out = 0;
        EXPECT_EQ(get_key(out, 0), GK_COMMAND);
        EXPECT_EQ(out, command);
    }
    uint8_t out = 0;
    EXPECT_EQ(get_key(out, 0), GK_CHAR);
    EXPECT_EQ(out, 'A');
    EXPECT_EQ(get_key(out, 0), GK_COMMAND);
    EXPECT_EQ(out, KC_SHIFT_ENTER);
}

TEST(GetKey, no_wait_without_a_key_returns_none_and_takes_nothing) {
    headless::start();
    uint8_t out = 0xAA;
    // The second argument 1 asks without waiting. The output byte is set to 0 even when there is
    // no key.
    EXPECT_EQ(get_key(out, 1), GK_NONE);
    EXPECT_EQ(out, 0);

    // The key arrives only after the empty call. It is read once, and the next call finds nothing
    // again.
    headless::push_keys({headless::ch('z')});
    EXPECT_EQ(get_key(out, 1), GK_CHAR);
    EXPECT_EQ(out, 'z');
    EXPECT_EQ(get_key(out, 1), GK_NONE);
}

TEST(GetKey, a_waiting_call_with_no_key_left_ends_the_test_instead_of_hanging) {
    headless::start();
    // Bounds the number of idle polls, so the waiting call ends in ScriptExhausted and not in an
    // endless loop.
    headless::set_idle_poll_limit(100);
    uint8_t out = 0;
    EXPECT_THROW(get_key(out, 0), headless::ScriptExhausted);
}

TEST(GetKey, a_waiting_call_passes_over_shift_polls_and_takes_the_flags_of_the_key) {
    // Two polls see Shift held without a key, then Up comes with flags 0. Flags kept from the
    // polls would give KC_SHIFT_UP.
    headless::start({headless::SHIFT_HELD, headless::SHIFT_HELD, {0x48E0, 0}});
    uint8_t out = 0;
    EXPECT_EQ(get_key(out, 0), GK_COMMAND);
    EXPECT_EQ(out, KC_UP);
}

TEST(GetKey, without_a_keyboard_a_waiting_call_returns_none) {
    headless::start();
    // With no front end there is nothing to wait for, so even a waiting call has to come back.
    platform::install_front_end(nullptr);
    uint8_t out = 0xAA;
    EXPECT_EQ(get_key(out, 0), GK_NONE);
    EXPECT_EQ(out, 0);
    // Puts the headless front end back, so tests that run later in this process have one.
    headless::start();
}

TEST(GetKey, each_key_is_combined_with_its_own_shift_flags) {
    // The same key twice, first with Shift and then without. The second result shows that no state
    // is carried over from the first.
    headless::start({{0x48E0, LEFT_SHIFT}, {0x48E0, 0}});
    uint8_t out = 0;
    get_key(out, 0);
    EXPECT_EQ(out, KC_SHIFT_UP);
    get_key(out, 0);
    EXPECT_EQ(out, KC_UP);
}

TEST(ReadShiftState, clears_the_scroll_and_num_lock_bits) {
    // No key, only flags with the six low bits set. The state read back keeps the low four: 0x3F
    // becomes 0x0F.
    headless::start({{0, 0x3F}});
    key_waiting();   // the poll finds the flags held without a key
    EXPECT_EQ(read_shift_state(), 0x0F);
}

}  // namespace
