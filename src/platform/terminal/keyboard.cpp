// The BIOS key buffer and the keyboard services over it.
#include "platform/terminal/keyboard.h"

#include <deque>

#include "platform/drive/drive_services.h"
#include "platform/terminal/front_end.h"

namespace platform {
namespace {

struct BufferedKey {
    uint16_t key;
    uint8_t shift;
};

struct Keyboard {
    std::deque<BufferedKey> buffer;
    uint8_t held_shift = 0;
    bool scan_pending = false;   // function 07h owes the scan code of an extended key
    uint8_t pending_scan = 0;
    bool overflow_told = false;  // keys were dropped and the bell rang for them
};

Keyboard& keyboard() {
    static Keyboard state;
    return state;
}

FrontEnd* current_front_end = nullptr;

}  // namespace

void install_front_end(FrontEnd* front_end) { current_front_end = front_end; }

FrontEnd* installed_front_end() { return current_front_end; }

void key_buffer_push(uint16_t key, uint8_t shift) {
    Keyboard& state = keyboard();
    if (state.buffer.size() < KEY_BUFFER_SIZE) {
        state.buffer.push_back({key, shift});
        return;
    }
    // A paste that overruns the buffer would ring once a key lost; once is enough to say so.
    if (state.overflow_told) return;
    state.overflow_told = true;
    const uint8_t bell = 0x07;
    if (current_front_end) current_front_end->console_output(&bell, 1);
}

std::size_t key_buffer_size() { return keyboard().buffer.size(); }

void set_held_shift(uint8_t flags) { keyboard().held_shift = flags; }

void reset_keyboard() { keyboard() = Keyboard{}; }

bool keyboard_key_waiting() {
    Keyboard& state = keyboard();
    if (state.buffer.empty() && current_front_end) current_front_end->poll_keys();
    return !state.buffer.empty();
}

bool keyboard_wait_key() {
    Keyboard& state = keyboard();
    while (state.buffer.empty() && current_front_end) current_front_end->wait_keys();
    return !state.buffer.empty();
}

bool keyboard_wait_input() {
    if (!keyboard().buffer.empty()) return true;
    if (!current_front_end) return false;
    current_front_end->wait_input();
    return true;
}

// Without a front-end there is no keyboard; the word 0000h (Ctrl+Break) stands for "no key".
uint16_t keyboard_read_key() {
    Keyboard& state = keyboard();
    while (state.buffer.empty()) {
        if (!current_front_end) return 0;
        current_front_end->wait_keys();
    }
    BufferedKey taken = state.buffer.front();
    state.buffer.pop_front();
    if (state.buffer.empty()) state.overflow_told = false;
    state.held_shift = taken.shift;
    // A write refused before this key has had its notice: the next notice is about something new.
    forget_refused_write();
    return taken.key;
}

// A waiting key carries the flags that were held when it was pressed; callers read the
// flags just before they take the key, so those are the ones that belong to it.
uint8_t keyboard_shift_flags() {
    Keyboard& state = keyboard();
    if (!state.buffer.empty()) return state.buffer.front().shift;
    if (current_front_end) {
        int live = current_front_end->live_shift_flags();
        if (live >= 0) return static_cast<uint8_t>(live);
    }
    return state.held_shift;
}

// Grey keys carry E0h as their character; DOS hands them out like other extended keys.
// A byte E0h with scan code 0 is typed text (a Shift-JIS lead byte) and stays a character.
uint8_t dos_console_input() {
    Keyboard& state = keyboard();
    if (state.scan_pending) {
        state.scan_pending = false;
        return state.pending_scan;
    }
    uint16_t key = keyboard_read_key();
    uint8_t character = static_cast<uint8_t>(key & 0xFF);
    uint8_t scan = static_cast<uint8_t>(key >> 8);
    if (character == 0 || (character == 0xE0 && scan != 0)) {
        state.scan_pending = true;
        state.pending_scan = scan;
        return 0;
    }
    return character;
}

}  // namespace platform
