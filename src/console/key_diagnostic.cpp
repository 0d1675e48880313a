// tavi --keys: shows what the keyboard gives, one line per key, as the key table sees it.
#include "console/key_diagnostic.h"

#include <cstdio>
#include <string>
#include <vector>

#include "console/box_chars.h"
#include "console/colours.h"
#include "console/keyboard.h"
#include "console/video.h"
#include "platform/terminal/keyboard.h"
#include "platform/terminal/terminal.h"
#include "platform/terminal/video.h"

namespace {

// This is compared with the whole key word, scan code 01h over character 1Bh, so leaving does not
// depend on what the key table binds to Esc.
constexpr uint16_t ESC_KEY = 0x011B;
constexpr int ESC_PRESSES_TO_END = 2;
constexpr int FIRST_LINE_ROW = 3;

// Goes through the same make_key_code and key_table_command steps as get_key. Key 4800h with shift
// state 0 gives code 4800 and KC_UP; 1E61h gives code 0061, which no row binds, so the line ends
// in char=61.
std::string key_line(uint16_t key, uint8_t shift_state) {
    KeyCode code = make_key_code(key, shift_state);
    uint8_t command = key_table_command(code);
    const char* name = command != KC_NONE ? key_command_name(command) : nullptr;
    char text[80];
    if (name)
        std::snprintf(text, sizeof text, "key=%04X shift=%u code=%04X %s", key, shift_state, code, name);
    else
        std::snprintf(text, sizeof text, "key=%04X shift=%u code=%04X char=%02X", key, shift_state, code, key & 0xFF);
    return text;
}

void put_padded(int row, const std::string& text, uint8_t attribute) {
    // Cutting and padding to the full row overwrites whatever a longer line left there.
    std::string line = text.substr(0, SCREEN_COLUMNS);
    line.resize(SCREEN_COLUMNS, ' ');
    put_text(0, row, line.c_str(), attribute);
}

void draw_header() {
    put_padded(0, " TAVI key diagnostic", COLOUR_VALUE);
    put_padded(1, " Keys show their BIOS key word, shift state and key table row. Esc twice ends.", COLOUR_LABEL);
    put_padded(2, std::string(SCREEN_COLUMNS, static_cast<char>(BOX_HORIZONTAL)), COLOUR_VALUE);
}

// The newest lines at the bottom of the screen, the oldest scrolling away at the top.
void draw_lines(const std::vector<std::string>& lines) {
    int visible = SCREEN_ROWS - FIRST_LINE_ROW;
    // With 25 rows 22 lines fit, so of 30 lines the first shown is index 8.
    std::size_t first = lines.size() > static_cast<std::size_t>(visible) ? lines.size() - visible : 0;
    for (int row = 0; row < visible; ++row) {
        std::size_t index = first + static_cast<std::size_t>(row);
        put_padded(FIRST_LINE_ROW + row, index < lines.size() ? lines[index] : std::string(), COLOUR_PLAIN);
    }
}

}  // namespace

int run_key_diagnostic() {
    std::string error;
    if (!platform::install_terminal_front_end(error)) {
        std::fprintf(stderr, "tavi: %s\n", error.c_str());
        return 1;
    }
    // On a terminal the lines would land on the full screen; they follow when it closes.
    bool lines_after_screen = platform::standard_output_is_terminal();
    uint8_t saved_mode = get_video_mode();
    set_video_mode(platform::TEXT_MODE80X25);
    set_blink(0);
    cursor_off();
    draw_header();

    std::vector<std::string> lines;
    int esc_presses = 0;
    while (esc_presses < ESC_PRESSES_TO_END) {
        // Waits without taking the key, so the shift flags are read while it is still in the
        // buffer; read afterwards, they could already show Shift released.
        platform::keyboard_wait_key();
        uint8_t shift_state = key_shift_state(read_shift_state());
        uint16_t key = read_key();
        // Every line is kept, not just the visible ones, because the whole list may be printed at
        // the end.
        lines.push_back(key_line(key, shift_state));
        if (!lines_after_screen) {
            std::fprintf(stdout, "%s\n", lines.back().c_str());
            // Flushed per key so that a pipe or file receives each line at once.
            std::fflush(stdout);
        }
        draw_lines(lines);
        // Another key resets the count: Esc, A, Esc, Esc ends at the fourth key.
        esc_presses = key == ESC_KEY ? esc_presses + 1 : 0;
    }

    set_video_mode(saved_mode);
    platform::video_shutdown();
    if (lines_after_screen)
        for (const std::string& line : lines) std::fprintf(stdout, "%s\n", line.c_str());
    return 0;
}
