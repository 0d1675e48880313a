// Keyboard input through the key table. The table is initialised data in the program file:
// 7-byte rows (KeyCommand, then three little-endian KeyCodes, 0 = none), a row of zeros, and
// the marker "__KEY__" with its zero, so the bindings can be found and changed in the file.
#include "console/keyboard.h"

#include "platform/layout/byte_order.h"
#include "platform/terminal/keyboard.h"

namespace {

constexpr uint8_t lo(KeyCode code) { return static_cast<uint8_t>(code & 0xFF); }
constexpr uint8_t hi(KeyCode code) { return static_cast<uint8_t>(code >> 8); }

}  // namespace

// clang-format off
extern const uint8_t key_table[(KEY_TABLE_ROWS + 1) * KEY_BINDING_BYTES + sizeof(KEY_MARKER)] = {
    KC_UP,          lo(0x4800), hi(0x4800), lo(0x0405), hi(0x0405), 0, 0,
    KC_LEFT,        lo(0x4B00), hi(0x4B00), lo(0x0413), hi(0x0413), 0, 0,
    KC_RIGHT,       lo(0x4D00), hi(0x4D00), lo(0x0404), hi(0x0404), 0, 0,
    KC_DOWN,        lo(0x5000), hi(0x5000), lo(0x0418), hi(0x0418), 0, 0,
    KC_SHIFT_UP,    lo(0x4801), hi(0x4801), lo(0x0505), hi(0x0505), 0, 0,
    KC_SHIFT_LEFT,  lo(0x4B01), hi(0x4B01), lo(0x0518), hi(0x0518), 0, 0,
    KC_SHIFT_RIGHT, lo(0x4D01), hi(0x4D01), lo(0x0513), hi(0x0513), 0, 0,
    KC_SHIFT_DOWN,  lo(0x5001), hi(0x5001), lo(0x0504), hi(0x0504), 0, 0,
    KC_CTRL_UP,     lo(0x8D04), hi(0x8D04), 0, 0, 0, 0,
    KC_CTRL_LEFT,   lo(0x7304), hi(0x7304), 0, 0, 0, 0,
    KC_CTRL_RIGHT,  lo(0x7404), hi(0x7404), 0, 0, 0, 0,
    KC_CTRL_DOWN,   lo(0x9104), hi(0x9104), 0, 0, 0, 0,
    KC_ALT_UP,      lo(0x9808), hi(0x9808), 0, 0, 0, 0,
    KC_ALT_LEFT,    lo(0x9B08), hi(0x9B08), 0, 0, 0, 0,
    KC_ALT_RIGHT,   lo(0x9D08), hi(0x9D08), 0, 0, 0, 0,
    KC_ALT_DOWN,    lo(0xA008), hi(0xA008), 0, 0, 0, 0,
    KC_PAGE_DOWN,   lo(0x5100), hi(0x5100), lo(0x0403), hi(0x0403), 0, 0,
    KC_PAGE_UP,     lo(0x4900), hi(0x4900), lo(0x0412), hi(0x0412), 0, 0,
    KC_HELP,        lo(0x4F00), hi(0x4F00), lo(0x2308), hi(0x2308), 0, 0,
    KC_INSERT,      lo(0x5200), hi(0x5200), lo(0x0416), hi(0x0416), 0, 0,
    KC_DELETE,      lo(0x5300), hi(0x5300), lo(0x0407), hi(0x0407), 0, 0,
    KC_ESCAPE,      lo(0x001B), hi(0x001B), lo(0x041B), hi(0x041B), 0, 0,
    KC_BACKSPACE,   lo(0x0008), hi(0x0008), lo(0x0408), hi(0x0408), 0, 0,
    KC_ENTER,       lo(0x000D), hi(0x000D), lo(0x040D), hi(0x040D), 0, 0,
    KC_SHIFT_ENTER, lo(0x010D), hi(0x010D), lo(0x050D), hi(0x050D), 0, 0,
    KC_HOME,        lo(0x4700), hi(0x4700), 0, 0, 0, 0,
    KC_F1,          lo(0x3B00), hi(0x3B00), 0, 0, 0, 0,
    KC_F2,          lo(0x3C00), hi(0x3C00), 0, 0, 0, 0,
    KC_F3,          lo(0x3D00), hi(0x3D00), 0, 0, 0, 0,
    KC_F4,          lo(0x3E00), hi(0x3E00), 0, 0, 0, 0,
    KC_F5,          lo(0x3F00), hi(0x3F00), 0, 0, 0, 0,
    KC_F6,          lo(0x4000), hi(0x4000), 0, 0, 0, 0,
    KC_F7,          lo(0x4100), hi(0x4100), 0, 0, 0, 0,
    KC_F8,          lo(0x4200), hi(0x4200), 0, 0, 0, 0,
    KC_F9,          lo(0x4300), hi(0x4300), 0, 0, 0, 0,
    KC_F10,         lo(0x4400), hi(0x4400), 0, 0, 0, 0,
    KC_SHIFT_F1,    lo(0x5401), hi(0x5401), 0, 0, 0, 0,
    KC_SHIFT_F2,    lo(0x5501), hi(0x5501), 0, 0, 0, 0,
    KC_SHIFT_F3,    lo(0x5601), hi(0x5601), 0, 0, 0, 0,
    KC_SHIFT_F4,    lo(0x5701), hi(0x5701), 0, 0, 0, 0,
    KC_SHIFT_F5,    lo(0x5801), hi(0x5801), 0, 0, 0, 0,
    KC_SHIFT_F6,    lo(0x5901), hi(0x5901), 0, 0, 0, 0,
    KC_SHIFT_F7,    lo(0x5A01), hi(0x5A01), 0, 0, 0, 0,
    KC_SHIFT_F8,    lo(0x5B01), hi(0x5B01), 0, 0, 0, 0,
    KC_SHIFT_F9,    lo(0x5C01), hi(0x5C01), 0, 0, 0, 0,
    KC_SHIFT_F10,   lo(0x5D01), hi(0x5D01), 0, 0, 0, 0,
    KC_CTRL_F1,     lo(0x5E04), hi(0x5E04), 0, 0, 0, 0,
    KC_CTRL_F2,     lo(0x5F04), hi(0x5F04), 0, 0, 0, 0,
    KC_CTRL_F3,     lo(0x6004), hi(0x6004), 0, 0, 0, 0,
    KC_CTRL_F4,     lo(0x6104), hi(0x6104), 0, 0, 0, 0,
    KC_CTRL_F5,     lo(0x6204), hi(0x6204), 0, 0, 0, 0,
    KC_CTRL_F6,     lo(0x6304), hi(0x6304), 0, 0, 0, 0,
    KC_CTRL_F7,     lo(0x6404), hi(0x6404), 0, 0, 0, 0,
    KC_CTRL_F8,     lo(0x6504), hi(0x6504), 0, 0, 0, 0,
    KC_CTRL_F9,     lo(0x6604), hi(0x6604), 0, 0, 0, 0,
    KC_CTRL_F10,    lo(0x6704), hi(0x6704), 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0,
    '_', '_', 'K', 'E', 'Y', '_', '_', 0,
};
// clang-format on

namespace {

constexpr std::size_t CODES_PER_BINDING = 3;
constexpr std::size_t TABLE_BYTES = sizeof(key_table);

// Shift flag bits 4 and 5 (Scroll Lock and Num Lock) are not part of the shift state.
constexpr uint8_t LOCK_BITS = 0x30;
constexpr uint8_t EITHER_SHIFT = platform::SHIFT_RIGHT | platform::SHIFT_LEFT;
constexpr uint8_t CTRL_ALT = platform::SHIFT_CTRL | platform::SHIFT_ALT;
constexpr uint8_t SHIFT_STATE_SHIFT = 0x01;

// Keys without a character carry one of these in the character byte; only their scan code
// tells them apart, so keypad and grey keys give the same KeyCode.
bool has_no_character(uint8_t character) {
    return character == 0x00 || character == 0xE0 || character == 0xF0;
}

}  // namespace

static_assert(sizeof(key_table) == 57 * 7 + 8, "56 rows, a zero row and the marker");

// The first row that binds the code, walking the table's bytes up to its zero row.
uint8_t key_table_command(KeyCode code) {
    for (std::size_t row = 0; row + KEY_BINDING_BYTES <= TABLE_BYTES; row += KEY_BINDING_BYTES) {
        const uint8_t command = key_table[row];
        if (command == KC_NONE) break;
        for (std::size_t i = 0; i < CODES_PER_BINDING; ++i) {
            const KeyCode bound = load_le16(&key_table[row + 1 + 2 * i]);
            // A zero KeyCode is an unused slot; it must not catch a key whose code is 0.
            if (bound != 0 && bound == code) return command;
        }
    }
    return KC_NONE;
}

bool key_waiting() { return platform::keyboard_key_waiting(); }

uint16_t read_key() { return platform::keyboard_read_key(); }

bool wait_key_or_shift() { return platform::keyboard_wait_input(); }

uint8_t read_shift_state() {
    return static_cast<uint8_t>(platform::keyboard_shift_flags() & ~LOCK_BITS);
}

uint8_t key_shift_state(uint8_t shift_flags) {
    const uint8_t state = shift_flags & CTRL_ALT;
    if ((shift_flags & EITHER_SHIFT) != 0) return static_cast<uint8_t>(state + SHIFT_STATE_SHIFT);
    return state;
}

KeyCode make_key_code(uint16_t bios_key, uint8_t shift_state) {
    const uint8_t character = static_cast<uint8_t>(bios_key & 0xFF);
    if (has_no_character(character)) return static_cast<KeyCode>((bios_key & 0xFF00) + shift_state);
    return static_cast<KeyCode>((shift_state << 8) + character);
}

int get_key(uint8_t& out, int no_wait) {
    out = 0;
    uint8_t shift_state = 0;
    uint16_t key = 0;
    for (;;) {
        if (key_waiting()) {
            shift_state = key_shift_state(read_shift_state());
            key = read_key();
            break;
        }
        // Blocks until a key is in the buffer without taking it, so that the shift flags are still
        // read before the key; asking again and again would keep a core busy while the user
        // thinks. Without a keyboard nothing can arrive: answer as the BIOS does for Ctrl+Break.
        if (no_wait != 0 || !platform::keyboard_wait_key()) return GK_NONE;
    }
    // The BIOS stores 0000h for Ctrl+Break.
    if (key == 0) return GK_NONE;
    const uint8_t command = key_table_command(make_key_code(key, shift_state));
    if (command != KC_NONE) {
        out = command;
        return GK_COMMAND;
    }
    out = static_cast<uint8_t>(key & 0xFF);
    return GK_CHAR;
}

namespace {

struct CommandName {
    uint8_t command;
    const char* name;
};

constexpr CommandName COMMAND_NAMES[] = {
    {KC_UP, "KC_UP"}, {KC_LEFT, "KC_LEFT"}, {KC_RIGHT, "KC_RIGHT"}, {KC_DOWN, "KC_DOWN"},
    {KC_SHIFT_UP, "KC_SHIFT_UP"}, {KC_SHIFT_LEFT, "KC_SHIFT_LEFT"},
    {KC_SHIFT_RIGHT, "KC_SHIFT_RIGHT"}, {KC_SHIFT_DOWN, "KC_SHIFT_DOWN"},
    {KC_CTRL_UP, "KC_CTRL_UP"}, {KC_CTRL_LEFT, "KC_CTRL_LEFT"},
    {KC_CTRL_RIGHT, "KC_CTRL_RIGHT"}, {KC_CTRL_DOWN, "KC_CTRL_DOWN"},
    {KC_ALT_UP, "KC_ALT_UP"}, {KC_ALT_LEFT, "KC_ALT_LEFT"},
    {KC_ALT_RIGHT, "KC_ALT_RIGHT"}, {KC_ALT_DOWN, "KC_ALT_DOWN"},
    {KC_PAGE_DOWN, "KC_PAGE_DOWN"}, {KC_PAGE_UP, "KC_PAGE_UP"}, {KC_HELP, "KC_HELP"},
    {KC_INSERT, "KC_INSERT"}, {KC_DELETE, "KC_DELETE"}, {KC_ESCAPE, "KC_ESCAPE"},
    {KC_BACKSPACE, "KC_BACKSPACE"}, {KC_ENTER, "KC_ENTER"}, {KC_SHIFT_ENTER, "KC_SHIFT_ENTER"},
    {KC_HOME, "KC_HOME"},
    {KC_F1, "KC_F1"}, {KC_F2, "KC_F2"}, {KC_F3, "KC_F3"}, {KC_F4, "KC_F4"}, {KC_F5, "KC_F5"},
    {KC_F6, "KC_F6"}, {KC_F7, "KC_F7"}, {KC_F8, "KC_F8"}, {KC_F9, "KC_F9"}, {KC_F10, "KC_F10"},
    {KC_SHIFT_F1, "KC_SHIFT_F1"}, {KC_SHIFT_F2, "KC_SHIFT_F2"}, {KC_SHIFT_F3, "KC_SHIFT_F3"},
    {KC_SHIFT_F4, "KC_SHIFT_F4"}, {KC_SHIFT_F5, "KC_SHIFT_F5"}, {KC_SHIFT_F6, "KC_SHIFT_F6"},
    {KC_SHIFT_F7, "KC_SHIFT_F7"}, {KC_SHIFT_F8, "KC_SHIFT_F8"}, {KC_SHIFT_F9, "KC_SHIFT_F9"},
    {KC_SHIFT_F10, "KC_SHIFT_F10"},
    {KC_CTRL_F1, "KC_CTRL_F1"}, {KC_CTRL_F2, "KC_CTRL_F2"}, {KC_CTRL_F3, "KC_CTRL_F3"},
    {KC_CTRL_F4, "KC_CTRL_F4"}, {KC_CTRL_F5, "KC_CTRL_F5"}, {KC_CTRL_F6, "KC_CTRL_F6"},
    {KC_CTRL_F7, "KC_CTRL_F7"}, {KC_CTRL_F8, "KC_CTRL_F8"}, {KC_CTRL_F9, "KC_CTRL_F9"},
    {KC_CTRL_F10, "KC_CTRL_F10"},
};

}  // namespace

const char* key_command_name(uint8_t command) {
    for (const CommandName& entry : COMMAND_NAMES) {
        if (entry.command == command) return entry.name;
    }
    return nullptr;
}
