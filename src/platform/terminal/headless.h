// The headless front-end for tests: keys come from a script, the screen is read back by cells.
#pragma once

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace platform::headless {

// One scripted key: a BIOS key word (scan << 8 | character) and the shift flags held with it
// (bits of keyboard.h). A key word of 0 with shift flags set is a poll that finds Shift held
// and no key; key 0 with flags 0 is Ctrl+Break.
struct ScriptKey {
    uint16_t key = 0;
    uint8_t shift = 0;
};

// Thrown when the program waits for a key and the script has run out, or when it has polled
// without a key more than the idle limit allows: the test fails instead of hanging.
class ScriptExhausted : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Installs the headless front-end (again), clears every page to blanks in attribute 07h,
// page 0 shown, text mode 3, cursor home, and sets the key script.
void start(std::vector<ScriptKey> keys = {});
void push_keys(const std::vector<ScriptKey>& keys);
std::size_t keys_left();
// Polls of key_waiting without any key in between before ScriptExhausted (default 1,000,000).
void set_idle_poll_limit(long polls);
// Runs action once, just before the program takes the next key while that many keys of the
// script are left: an outside program writing the disk at that point of a run. start() drops
// the actions not yet run.
void run_when_keys_left(std::size_t keys, std::function<void()> action);

// The screen: page -1 means the page shown.
std::string row_text(int row, int page = -1);          // the 80 character bytes of a row
std::string text_at(int column, int row, int length, int page = -1);
// The same cells as a terminal shows them, in UTF-8: each joined Shift-JIS pair as its one
// character, every other byte as its code page 437 glyph.
std::string shown_text(int column, int row, int length, int page = -1);
uint8_t char_at(int column, int row, int page = -1);
uint8_t attr_at(int column, int row, int page = -1);
int shown_page();
int beeps();                                            // BEL bytes written to standard output
std::string stdout_bytes();                             // everything written to standard output
void clear_stdout();

// Keys, by name: plain characters get their US keyboard scan code; upper-case letters and
// shifted symbols come with Shift held, control characters (01h-1Ah) with Ctrl, as a real
// keyboard gives them. '\r' is Enter, '\b' Backspace, '\t' Tab, 1Bh Esc.
ScriptKey ch(char c, uint8_t shift = 0);
ScriptKey text_key(uint8_t byte);                       // a byte with scan code 0 (Shift-JIS input)
std::vector<ScriptKey> type(const std::string& text);
constexpr uint8_t SHIFT = 0x02;   // left Shift
constexpr uint8_t CTRL = 0x04;
constexpr uint8_t ALT = 0x08;
constexpr ScriptKey ENTER{0x1C0D, 0};
constexpr ScriptKey SHIFT_ENTER{0x1C0D, SHIFT};
constexpr ScriptKey ESC{0x011B, 0};
constexpr ScriptKey BACKSPACE{0x0E08, 0};
constexpr ScriptKey TAB{0x0F09, 0};
constexpr ScriptKey UP{0x48E0, 0};
constexpr ScriptKey DOWN{0x50E0, 0};
constexpr ScriptKey LEFT{0x4BE0, 0};
constexpr ScriptKey RIGHT{0x4DE0, 0};
constexpr ScriptKey HOME{0x47E0, 0};
constexpr ScriptKey END{0x4FE0, 0};
constexpr ScriptKey PAGE_UP{0x49E0, 0};
constexpr ScriptKey PAGE_DOWN{0x51E0, 0};
constexpr ScriptKey INSERT{0x52E0, 0};
constexpr ScriptKey DELETE{0x53E0, 0};
constexpr ScriptKey SHIFT_HELD{0, SHIFT};              // a poll: Shift down, no key
ScriptKey fn(int n, uint8_t shift = 0);                 // F1..F10 with Shift/Ctrl/Alt scan codes
ScriptKey shifted(ScriptKey key);                       // the same key with Shift held (arrows: same scan)
ScriptKey ctrl(ScriptKey key);                          // arrows and Home/End/PgUp/PgDn: Ctrl scan codes
ScriptKey alt_letter(char letter);                      // Alt+letter: 00h and the letter's scan code

}  // namespace platform::headless
