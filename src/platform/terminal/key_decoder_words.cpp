// BIOS key words of the IBM enhanced keyboard (INT 16h function 10h).
#include <array>
#include <cstring>

#include "platform/terminal/key_decoder.h"
#include "platform/terminal/keyboard.h"

namespace platform {
namespace {

// Sits in the low byte of a key word: Up is 4800h | E0h = 48E0h. The Alt column leaves it out, so
// those words end in 00h.
constexpr uint8_t GREY = 0xE0;   // character byte of the separate grey keys

// key_word picks a single column, so modifiers held together have no words of their own.
struct KeyRow {
    Key key;
    uint16_t plain, shifted, ctrl, alt;
};

// Scan codes per shift layer; from HelpPC's INT 16h scan code table.
constexpr std::array<KeyRow, 28> KEY_ROWS{{
    {Key::Escape, 0x011B, 0x011B, 0x011B, 0x0100},
    {Key::Enter, 0x1C0D, 0x1C0D, 0x1C0A, 0x1C00},
    {Key::Tab, 0x0F09, 0x0F00, 0x9400, 0xA500},
    {Key::Backspace, 0x0E08, 0x0E08, 0x0E7F, 0x0E00},
    {Key::Space, 0x3920, 0x3920, 0x3920, 0x3920},
    {Key::Up, 0x4800 | GREY, 0x4800 | GREY, 0x8D00 | GREY, 0x9800},
    {Key::Down, 0x5000 | GREY, 0x5000 | GREY, 0x9100 | GREY, 0xA000},
    {Key::Left, 0x4B00 | GREY, 0x4B00 | GREY, 0x7300 | GREY, 0x9B00},
    {Key::Right, 0x4D00 | GREY, 0x4D00 | GREY, 0x7400 | GREY, 0x9D00},
    {Key::Home, 0x4700 | GREY, 0x4700 | GREY, 0x7700 | GREY, 0x9700},
    {Key::End, 0x4F00 | GREY, 0x4F00 | GREY, 0x7500 | GREY, 0x9F00},
    {Key::PageUp, 0x4900 | GREY, 0x4900 | GREY, 0x8400 | GREY, 0x9900},
    {Key::PageDown, 0x5100 | GREY, 0x5100 | GREY, 0x7600 | GREY, 0xA100},
    {Key::Insert, 0x5200 | GREY, 0x5200 | GREY, 0x9200 | GREY, 0xA200},
    {Key::Delete, 0x5300 | GREY, 0x5300 | GREY, 0x9300 | GREY, 0xA300},
    {Key::Centre, 0x4C00, 0x4C35, 0x8F00, 0x0000},
    {Key::F1, 0x3B00, 0x5400, 0x5E00, 0x6800},
    {Key::F2, 0x3C00, 0x5500, 0x5F00, 0x6900},
    {Key::F3, 0x3D00, 0x5600, 0x6000, 0x6A00},
    {Key::F4, 0x3E00, 0x5700, 0x6100, 0x6B00},
    {Key::F5, 0x3F00, 0x5800, 0x6200, 0x6C00},
    {Key::F6, 0x4000, 0x5900, 0x6300, 0x6D00},
    {Key::F7, 0x4100, 0x5A00, 0x6400, 0x6E00},
    {Key::F8, 0x4200, 0x5B00, 0x6500, 0x6F00},
    {Key::F9, 0x4300, 0x5C00, 0x6600, 0x7000},
    {Key::F10, 0x4400, 0x5D00, 0x6700, 0x7100},
    {Key::F11, 0x8500, 0x8700, 0x8900, 0x8B00},
    {Key::F12, 0x8600, 0x8800, 0x8A00, 0x8C00},
}};

// The US layout: each string holds the characters of one scan code run, unshifted and
// shifted, starting at the scan code given.
struct ScanRun {
    // A character's scan code is this plus its index in the string: 'e' is at index 2 of the run
    // from 10h, so 12h.
    uint8_t first_scan;
    const char* plain;
    // Must match plain in length and order, because us_shifted uses an index found in plain to
    // read this string.
    const char* shifted;
};
constexpr std::array<ScanRun, 5> SCAN_RUNS{{
    {0x02, "1234567890-=", "!@#$%^&*()_+"},
    {0x10, "qwertyuiop[]", "QWERTYUIOP{}"},
    {0x1E, "asdfghjkl;'`", "ASDFGHJKL:\"~"},
    {0x2B, "\\zxcvbnm,./", "|ZXCVBNM<>?"},
    {0x39, " ", " "},
}};

// Decides whether char_stroke adds an implied Shift. The space run is skipped since its two
// strings are equal and a space implies nothing; 0 is kept out because strchr would match the
// string's terminator.
bool is_shifted_character(uint8_t character) {
    for (const ScanRun& run : SCAN_RUNS)
        if (run.first_scan != 0x39 && character != 0 && std::strchr(run.shifted, character)) return true;
    return false;
}

// Alt with the digit row gives scan codes 78h-83h and no character.
uint16_t alt_word(uint8_t character, uint8_t scan) {
    // '1' has scan code 02h, and 02h + 76h = 78h gives 7800h; '=' at 0Dh ends the row with 8300h.
    if (scan >= 0x02 && scan <= 0x0D) return static_cast<uint16_t>((scan + 0x76) << 8);
    if (character == ' ') return 0x3920;
    return static_cast<uint16_t>(scan << 8);
}

// Ctrl with a printable key: letters and a few symbols give control characters.
uint16_t ctrl_word(uint8_t character, uint8_t scan) {
    uint8_t lower = (character >= 'A' && character <= 'Z') ? character + 0x20 : character;
    // The low five bits of a letter are its control character: 'c' is 63h, so 03h, and with scan
    // code 2Eh the word is 2E03h.
    if (lower >= 'a' && lower <= 'z') return static_cast<uint16_t>(scan << 8 | (lower & 0x1F));
    switch (character) {
    case '[': case '{': return 0x1A1B;
    case ']': case '}': return 0x1B1D;
    case '\\': case '|': return 0x2B1C;
    case '-': case '_': return 0x0C1F;
    // Ctrl+2 has character 00h, so only the scan code tells it apart; control_stroke gives the
    // same word for a 00h byte.
    case '2': case '@': return 0x0300;
    case '6': case '^': return 0x071E;
    case ' ': return 0x3920;
    default: return static_cast<uint16_t>(scan << 8 | character);
    }
}

KeyStroke control_stroke(uint8_t character) {
    switch (character) {
    case 0x00: return {0x0300, SHIFT_CTRL};
    case 0x09: return {0x0F09, 0};
    // Read as Ctrl+Enter, not Ctrl+J, with the word from the Ctrl column of Enter.
    case 0x0A: return {0x1C0A, SHIFT_CTRL};
    case 0x0D: return {0x1C0D, 0};
    case 0x1B: return {0x011B, 0};
    case 0x1C: return {0x2B1C, SHIFT_CTRL};
    case 0x1D: return {0x1B1D, SHIFT_CTRL};
    case 0x1E: return {0x071E, SHIFT_CTRL};
    case 0x1F: return {0x0C1F, SHIFT_CTRL};
    default: {
        // Turns the control character back into its letter: 08h becomes 'h', scan code 23h, so the
        // word is 2308h.
        uint8_t scan = us_scan_code(static_cast<uint8_t>('a' + character - 1));
        return {static_cast<uint16_t>(scan << 8 | character), SHIFT_CTRL};
    }
    }
}

}  // namespace

uint16_t key_word(Key key, uint8_t shift) {
    for (const KeyRow& row : KEY_ROWS) {
        if (row.key != key) continue;
        // The order of these tests is the precedence: F1 with Ctrl and Alt gives 6800h, not 5E00h.
        if (shift & SHIFT_ALT) return row.alt;
        if (shift & SHIFT_CTRL) return row.ctrl;
        if (shift & (SHIFT_LEFT | SHIFT_RIGHT)) return row.shifted;
        return row.plain;
    }
    // Reached only by a Key without a row, so a new enumerator needs one in KEY_ROWS.
    return 0;
}

Key function_key(int number) {
    // Out-of-range numbers become F1, which keeps the cast below inside the enum; it relies on F1
    // to F12 being consecutive.
    if (number < 1 || number > 12) number = 1;
    return static_cast<Key>(static_cast<int>(Key::F1) + number - 1);
}

uint8_t us_scan_code(uint8_t character) {
    // strchr finds the terminator when asked for 0, which would give 02h + 12 = 0Eh from the first
    // run.
    if (character == 0) return 0;
    for (const ScanRun& run : SCAN_RUNS) {
        if (const char* at = std::strchr(run.plain, character)) return static_cast<uint8_t>(run.first_scan + (at - run.plain));
        if (const char* at = std::strchr(run.shifted, character)) return static_cast<uint8_t>(run.first_scan + (at - run.shifted));
    }
    return 0;
}

uint8_t us_shifted(uint8_t character) {
    for (const ScanRun& run : SCAN_RUNS)
        if (const char* at = std::strchr(run.plain, character); at && character != 0) return static_cast<uint8_t>(run.shifted[at - run.plain]);
    // Characters already shifted, such as 'A' or '!', are in no plain string and end up here.
    return character;
}

KeyStroke char_stroke(uint8_t character, uint8_t extra_shift) {
    // Handled first, as 7Fh is in no scan run; extra Ctrl gives 0E7Fh.
    if (character == 0x7F) return {key_word(Key::Backspace, extra_shift), extra_shift};
    if (character < 0x20) {
        KeyStroke stroke = control_stroke(character);
        stroke.shift |= extra_shift;
        if (extra_shift & SHIFT_ALT) {
            // These keys take their Alt words from the table. For Tab it matters: clearing the
            // character of 0F09h would leave 0F00h, the word of Shift+Tab, instead of A500h.
            if (character == 0x1B) stroke.key = key_word(Key::Escape, SHIFT_ALT);
            else if (character == 0x0D) stroke.key = key_word(Key::Enter, SHIFT_ALT);
            else if (character == 0x09) stroke.key = key_word(Key::Tab, SHIFT_ALT);
            else stroke.key = static_cast<uint16_t>(stroke.key & 0xFF00);
        }
        return stroke;
    }
    // The zero scan code lets dos_console_input tell a typed E0h from a grey key.
    if (character >= 0x80) return {character, extra_shift};
    uint8_t scan = us_scan_code(character);
    uint8_t shift = extra_shift;
    // The byte cannot say which Shift was used, so Left is assumed unless the caller already
    // passed one.
    if (is_shifted_character(character) && !(shift & (SHIFT_LEFT | SHIFT_RIGHT))) shift |= SHIFT_LEFT;
    // Alt is tested before Ctrl, as in key_word. With neither, 'A' gives 1E41h and the Left Shift
    // flag.
    if (shift & SHIFT_ALT) return {alt_word(character, scan), shift};
    if (shift & SHIFT_CTRL) return {ctrl_word(character, scan), shift};
    return {static_cast<uint16_t>(scan << 8 | character), shift};
}

}  // namespace platform
