// BIOS key words of the IBM enhanced keyboard, and the decoder that turns terminal input
// into them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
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
// The character Shift gives on the same US key ('1' -> '!', 'a' -> 'A'); others unchanged.
uint8_t us_shifted(uint8_t character);

// What the decoder makes of terminal input.
struct TerminalEvent {
    enum class Kind : uint8_t {
        Key,              // key, shift: a BIOS key word and the shift flags held with it
        ShiftState,       // shift: the modifier keys held now (kitty modifier key events)
        CursorReport,     // row, column (1-based): answer to CSI 6n
        KittyFlags,       // value: answer to CSI ? u, the flags in force
        DeviceAttributes, // answer to DA1 (CSI c); ends the start-up queries
    };
    Kind kind = Kind::Key;
    uint16_t key = 0;
    uint8_t shift = 0;
    int row = 0;
    int column = 0;
    int value = 0;
};

// Terminal families whose sequences collide: on the Linux console CSI 23~ and 24~ are
// Shift+F1 and Shift+F2 (it sends F11.. for Shift+F1..), elsewhere F11 and F12.
enum class TerminalFamily : uint8_t { Xterm, LinuxConsole };

// A pure state machine from terminal bytes to keys. Bytes come in any split; a lone ESC
// (or an unfinished sequence) stays pending until more bytes or a timeout() arrive.
class KeyDecoder {
public:
    explicit KeyDecoder(TerminalFamily family = TerminalFamily::Xterm) : family_(family) {}
    void feed(std::string_view bytes, std::vector<TerminalEvent>& out);
    // The input has been quiet for the escape timeout: a lone ESC is the Esc key.
    void timeout(std::vector<TerminalEvent>& out);
    bool pending() const { return state_ != State::Ground; }
    // While a CSI 6n waits for its answer, CSI r;c R is that answer, not Shift+F3 & co.
    void expect_cursor_report(bool expect) { expect_cursor_report_ = expect; }
    // Typed characters that Shift-JIS has are given as its bytes (scan code 0), one key
    // per byte; with false, only the code page 437 byte of the glyph is given.
    void set_shift_jis_input(bool on) { shift_jis_input_ = on; }

private:
    enum class State : uint8_t { Ground, Escape, Csi, Ss3, LinuxFunction, Utf8 };
    void ground_byte(uint8_t byte, std::vector<TerminalEvent>& out);
    void escape_byte(uint8_t byte, std::vector<TerminalEvent>& out);
    void csi_byte(uint8_t byte, std::vector<TerminalEvent>& out);
    void ss3_byte(uint8_t byte, std::vector<TerminalEvent>& out);
    void utf8_byte(uint8_t byte, std::vector<TerminalEvent>& out);
    void restart(uint8_t byte, std::vector<TerminalEvent>& out);
    void finish_csi(uint8_t final_byte, std::vector<TerminalEvent>& out);
    void finish_reply(uint8_t final_byte, const std::vector<std::vector<int>>& fields, std::vector<TerminalEvent>& out);
    void finish_ss3(uint8_t final_byte, std::vector<TerminalEvent>& out);
    void finish_tilde(const std::vector<int>& numbers, uint8_t shift, std::vector<TerminalEvent>& out);
    void finish_csi_u(std::vector<TerminalEvent>& out);
    uint8_t track_shift_keys(int code, int event_type, uint8_t shift);
    void text_codepoint(uint32_t codepoint, uint8_t shift, std::vector<TerminalEvent>& out);
    void emit_key(uint16_t key, uint8_t shift, std::vector<TerminalEvent>& out);
    void reset();

    TerminalFamily family_;
    State state_ = State::Ground;
    bool alt_ = false;                 // an ESC came first: the key is an Alt key
    bool expect_cursor_report_ = false;
    bool shift_jis_input_ = true;
    std::string sequence_;            // parameter and intermediate bytes of CSI / SS3
    uint32_t utf8_codepoint_ = 0;
    int utf8_left_ = 0;
    bool left_shift_down_ = false;    // kitty modifier key events tell the two Shifts apart
    bool right_shift_down_ = false;
};

}  // namespace platform
