// Video services of the editor: one cell at a time on the active display page.
#pragma once

#include <cstdint>
#include <vector>

constexpr int SCREEN_COLUMNS = 80;
constexpr int SCREEN_ROWS = 25;

extern int active_page;

uint8_t get_video_mode();
void set_video_mode(uint8_t mode);
void select_display_page(int page);
void set_blink(int on);
void set_cursor(int column, int row);
void cursor_on();
void cursor_off();
void read_cell(int column, int row, uint8_t& character, uint8_t& attribute);
void put_cell(int column, int row, uint8_t character, uint8_t attribute);
void put_char_here(uint8_t character, uint8_t attribute);
void put_text(int column, int row, const char* text, uint8_t attribute);
void recolour_cells(int column, int row, int count, uint8_t attribute);

// A saved rectangle: columns left..right+1 and rows top..bottom+1, character then attribute.
struct ScreenSave {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
    std::vector<uint8_t> cells;
    // For each saved cell: its lead byte and the next cell were one character, so the cells
    // put back pair up exactly as they did, and no more.
    std::vector<bool> joined;
};
void save_rect(int left, int top, int right, int bottom, ScreenSave& save);
void restore_rect(const ScreenSave& save);

// ESC "[2J" on standard output.
void clear_screen();
// Writes text to standard output (DOS console output).
void write_stdout(const char* text);
// The character 7 on standard output.
void beep();
