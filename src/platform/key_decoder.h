// BIOS key words of the IBM enhanced keyboard, and the decoder that turns terminal input
// into them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace platform {

// Keys without a character of their own, and those whose key word depends on the
// shift keys in ways a character does not show.
enum class Key : uint8_t {
    Escape, Enter, Tab, Backspace, Space,
    Up, Down, Left, Right, Home, End, PageUp, PageDown, Insert, Delete, Centre,
    F1, F2, F3, F4, F5, F6, F7, F8, F9, F10, F11, F12,
};

// The key word INT 16h function 10h returns for the key with these shift flags held
// (keyboard.h bits). Alt decides over Ctrl, Ctrl over Shift, as on the BIOS tables.
uint16_t key_word(Key key, uint8_t shift);
Key function_key(int number);                 // 1..12 -> F1..F12

// A typed byte: its key word and the shift flags it implies on a US keyboard
// (upper case and shifted symbols imply Shift, control characters Ctrl).
struct KeyStroke {
    uint16_t key = 0;
    uint8_t shift = 0;
};
// Bytes 00h-1Fh are control characters (08h is Ctrl+H, 7Fh Backspace); bytes from 80h on
// are text with scan code 0. Extra shift flags are added to the implied ones; with Alt a
// letter or digit gives 00h and its scan code.
KeyStroke char_stroke(uint8_t character, uint8_t extra_shift = 0);
uint8_t us_scan_code(uint8_t character);     // 0 when the US keyboard has no such key

}  // namespace platform
