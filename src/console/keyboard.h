// Keyboard input through the key table.
#pragma once

#include <cstddef>
#include <cstdint>

enum KeyCommand : uint8_t {
    KC_NONE = 0,
    KC_UP = 1, KC_LEFT = 2, KC_RIGHT = 3, KC_DOWN = 4,
    KC_SHIFT_UP = 5, KC_SHIFT_LEFT = 6, KC_SHIFT_RIGHT = 7, KC_SHIFT_DOWN = 8,
    KC_CTRL_UP = 9, KC_CTRL_LEFT = 10, KC_CTRL_RIGHT = 11, KC_CTRL_DOWN = 12,
    KC_ALT_UP = 13, KC_ALT_LEFT = 14, KC_ALT_RIGHT = 15, KC_ALT_DOWN = 16,
    KC_PAGE_DOWN = 17, KC_PAGE_UP = 18, KC_HELP = 19, KC_INSERT = 20, KC_DELETE = 21,
    KC_ESCAPE = 22, KC_BACKSPACE = 23, KC_ENTER = 24, KC_SHIFT_ENTER = 25,
    KC_HOME = 32,
    KC_F1 = 49, KC_F2, KC_F3, KC_F4, KC_F5, KC_F6, KC_F7, KC_F8, KC_F9, KC_F10,
    KC_SHIFT_F1 = 65, KC_SHIFT_F2, KC_SHIFT_F3, KC_SHIFT_F4, KC_SHIFT_F5,
    KC_SHIFT_F6, KC_SHIFT_F7, KC_SHIFT_F8, KC_SHIFT_F9, KC_SHIFT_F10,
    KC_CTRL_F1 = 81, KC_CTRL_F2, KC_CTRL_F3, KC_CTRL_F4, KC_CTRL_F5,
    KC_CTRL_F6, KC_CTRL_F7, KC_CTRL_F8, KC_CTRL_F9, KC_CTRL_F10,
};

using KeyCode = uint16_t;

constexpr int GK_NONE = 0;
constexpr int GK_CHAR = 1;
constexpr int GK_COMMAND = 2;

// One row of the key table: a KeyCommand and up to three KeyCodes, 7 bytes little-endian.
constexpr std::size_t KEY_BINDING_BYTES = 7;
constexpr std::size_t KEY_TABLE_ROWS = 56;
constexpr char KEY_MARKER[] = "__KEY__";   // 8 bytes with its zero

// The table in initialised data, rows then a zero row then the marker, as in the program file.
extern const uint8_t key_table[(KEY_TABLE_ROWS + 1) * KEY_BINDING_BYTES + sizeof(KEY_MARKER)];

bool key_waiting();
uint16_t read_key();
uint8_t read_shift_state();                       // flags with bits 4 and 5 cleared
// Waits for a key or a change of the shift keys without taking the key; false without a keyboard.
bool wait_key_or_shift();
KeyCode make_key_code(uint16_t bios_key, uint8_t shift_state);
// Shift state as the key table sees it: (flags & 0x0C) + 1 with a Shift down, else flags & 0x0C.
uint8_t key_shift_state(uint8_t shift_flags);
int get_key(uint8_t& out, int no_wait);
// The KeyCommand of the first table row that binds the code, or KC_NONE; as get_key looks it up.
uint8_t key_table_command(KeyCode code);
// The name of a KeyCommand, "KC_UP"; nullptr for a value without a name.
const char* key_command_name(uint8_t command);
