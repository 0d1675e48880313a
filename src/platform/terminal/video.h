// Video BIOS (INT 10h) and DOS console output, kept as pages of cells in memory.
// A front-end (a real terminal, or the headless one of the tests) shows the display page.
#pragma once

#include <cstddef>
#include <cstdint>

namespace platform {

constexpr int SCREEN_COLUMNS = 80;
constexpr int SCREEN_ROWS = 25;
constexpr int VIDEO_PAGES = 8;
constexpr uint8_t TEXT_MODE80X25 = 3;
// The mode found at start: the terminal in its ordinary line mode, not full-screen.
constexpr uint8_t LINE_MODE = 0x02;
constexpr uint16_t CURSOR_UNDERLINE = 0x0607;
constexpr uint16_t CURSOR_HIDDEN = 0x2000;

struct Cell {
    uint8_t character = ' ';
    uint8_t attribute = 0x07;
    // The cell holds a Shift-JIS lead byte whose character ends in the next cell: the trail
    // byte there was written right after it, as part of the same text. A lead byte that
    // ends a text stays a cell of its own whatever is written beside it later.
    bool joined = false;
};

// INT 10h services. Pages are numbered 0..VIDEO_PAGES-1; out-of-range pages and
// positions are ignored by writers and read as a blank cell.
uint8_t video_get_mode();                                   // 0Fh
void video_set_mode(uint8_t mode);                          // 00h: clears every page, cursor home;
                                                            // mode 3 enters full-screen mode,
                                                            // any other mode leaves it
void video_select_page(int page);                           // 05h: the page shown
int video_shown_page();
void video_set_blink(bool on);                              // 1003h: off = bright backgrounds
bool video_blink();
void video_set_cursor(int page, int column, int row);       // 02h
void video_get_cursor(int page, int& column, int& row);     // 03h
void video_set_cursor_shape(uint16_t start_end);            // 01h: 0x2000 hides it
uint16_t video_cursor_shape();
Cell video_read_cell(int page);                             // 08h at the page's cursor
void video_write_cell(int page, uint8_t character, uint8_t attribute, int count);  // 09h at the cursor,
                                                            // the cursor does not move
Cell video_cell(int page, int column, int row);             // direct view for front-ends and tests
// The next cell written on the page opens a text of its own (one put_text): it completes no
// character with the cell before it, even where the text before ended right there.
void video_start_text(int page);
// Puts back whether a cell's lead byte and the next cell form one character, as a saved
// rectangle recorded it; refused (false) where they are no lead and trail byte.
void video_set_joined(int page, int column, int row, bool joined);

// DOS standard output (INT 21h function 40h on handle 1) as the console driver sees it:
// a teletype writer on the shown page that understands CR, LF, BS, BEL and ESC "[2J".
// The bytes then go to the front-end; without one, to the process's standard output.
void dos_write_stdout(const void* bytes, std::size_t count);

// When the program is about to end: the front-end shows the last state and the
// terminal is put back as it was found.
void video_shutdown();

}  // namespace platform
