// Keyboard BIOS (INT 16h) and DOS console input, over a key buffer that a front-end fills.
#pragma once

#include <cstdint>

namespace platform {

// Shift flag bits of INT 16h function 02h.
constexpr uint8_t SHIFT_RIGHT = 0x01;
constexpr uint8_t SHIFT_LEFT = 0x02;
constexpr uint8_t SHIFT_CTRL = 0x04;
constexpr uint8_t SHIFT_ALT = 0x08;

// 11h: a key is waiting (it stays in the buffer). Never blocks; the front-end may read
// terminal input and repaint (at most about 60 times a second) while answering.
bool keyboard_key_waiting();
// Waits until a key is waiting and leaves it in the buffer (INT 16h function 11h asked until
// it says yes, without keeping the processor busy). Callers that must read the shift flags
// before they take the key wait here first instead of looping on keyboard_key_waiting.
// false when there is no keyboard (no front-end), so nothing can ever arrive.
bool keyboard_wait_key();
// Waits until a key is waiting or the shift flags may have changed, for a screen that shows
// what the shift keys do: it draws that again, then waits here again. false when there is no
// keyboard.
bool keyboard_wait_input();
// 10h: waits for a key and takes it: scan code in the high byte, character in the low byte.
// The front-end repaints before it waits.
uint16_t keyboard_read_key();
// 02h: shift flags. While a key waits they are the flags held with it. Else, with a live
// source (kitty key events, the Linux console) they follow the
// keys held now; otherwise they are those of the last key taken from the buffer.
uint8_t keyboard_shift_flags();
// INT 21h function 07h: one byte without echo; a key without a character gives 00h, then
// its scan code on the next call.
uint8_t dos_console_input();

}  // namespace platform
