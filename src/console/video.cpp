// Video services over the video BIOS: every cell is one call to place the cursor and one to
// write or read the character there, always on the active page.
#include "console/video.h"

#include <cstring>
#include <new>
#include <stdexcept>

#include "console/screen_save_alloc.h"
#include "platform/terminal/video.h"

int active_page = 0;

uint8_t get_video_mode() { return platform::video_get_mode(); }

void set_video_mode(uint8_t mode) { platform::video_set_mode(mode); }

void select_display_page(int page) {
    platform::video_select_page(page);
    active_page = page;
}

void set_blink(int on) { platform::video_set_blink(on == 1); }

// Positions off the screen are kept by the BIOS cursor; writes there change nothing.
void set_cursor(int column, int row) { platform::video_set_cursor(active_page, column, row); }

void cursor_on() { platform::video_set_cursor_shape(platform::CURSOR_UNDERLINE); }

void cursor_off() { platform::video_set_cursor_shape(platform::CURSOR_HIDDEN); }

void read_cell(int column, int row, uint8_t& character, uint8_t& attribute) {
    set_cursor(column, row);
    const platform::Cell cell = platform::video_read_cell(active_page);
    character = cell.character;
    attribute = cell.attribute;
}

void put_cell(int column, int row, uint8_t character, uint8_t attribute) {
    set_cursor(column, row);
    put_char_here(character, attribute);
}

void put_char_here(uint8_t character, uint8_t attribute) {
    platform::video_write_cell(active_page, character, attribute, 1);
}

// A text's Shift-JIS characters are its own: its first byte completes none with a lead byte
// that ended the text before it.
void put_text(int column, int row, const char* text, uint8_t attribute) {
    set_cursor(column, row);
    if (text == nullptr) return;
    platform::video_start_text(active_page);
    for (const char* p = text; *p != '\0'; ++p) {
        put_char_here(static_cast<uint8_t>(*p), attribute);
        ++column;
        set_cursor(column, row);
    }
}

void recolour_cells(int column, int row, int count, uint8_t attribute) {
    for (int i = 0; i < count; ++i) {
        uint8_t character = 0;
        uint8_t old_attribute = 0;
        read_cell(column + i, row, character, old_attribute);
        put_char_here(character, attribute);
    }
}

namespace {

// The saved rectangle reaches one column and one row past the edges the caller names.
int saved_columns(const ScreenSave& save) { return save.right - save.left + 2; }
int saved_rows(const ScreenSave& save) { return save.bottom - save.top + 2; }

int failing_allocations = 0;

bool allocate_screen_save(int left, int top, int right, int bottom, ScreenSave& save) {
    save.left = left;
    save.top = top;
    save.right = right;
    save.bottom = bottom;
    save.cells.clear();
    save.joined.clear();
    if (failing_allocations > 0) {
        --failing_allocations;
        return false;
    }
    const int columns = saved_columns(save);
    const int rows = saved_rows(save);
    if (columns <= 0 || rows <= 0) return true;
    try {
        save.cells.resize(static_cast<std::size_t>(columns) * static_cast<std::size_t>(rows) * 2);
        save.joined.resize(static_cast<std::size_t>(columns) * static_cast<std::size_t>(rows));
    } catch (const std::bad_alloc&) {
        return false;
    } catch (const std::length_error&) {
        return false;
    }
    return true;
}

}  // namespace

void fail_screen_save_allocations(int count) { failing_allocations = count; }

void save_rect(int left, int top, int right, int bottom, ScreenSave& save) {
    if (!allocate_screen_save(left, top, right, bottom, save)) return;
    std::size_t next = 0;
    for (int row = top; row <= bottom + 1; ++row) {
        for (int column = left; column <= right + 1; ++column) {
            read_cell(column, row, save.cells[next], save.cells[next + 1]);
            save.joined[next / 2] = platform::video_cell(active_page, column, row).joined;
            next += 2;
        }
    }
}

void restore_rect(const ScreenSave& save) {
    const int columns = saved_columns(save);
    const int rows = saved_rows(save);
    if (columns <= 0 || rows <= 0) return;
    const std::size_t needed = static_cast<std::size_t>(columns) * static_cast<std::size_t>(rows) * 2;
    // A record that was never filled (its allocation failed) holds nothing to put back.
    if (save.cells.size() < needed || save.joined.size() < needed / 2) return;
    std::size_t next = 0;
    for (int row = save.top; row <= save.bottom + 1; ++row) {
        const std::size_t row_start = next;
        for (int column = save.left; column <= save.right + 1; ++column) {
            put_cell(column, row, save.cells[next], save.cells[next + 1]);
            next += 2;
        }
        for (int column = save.left; column <= save.right + 1; ++column)
            platform::video_set_joined(active_page, column, row, save.joined[(row_start / 2) + (column - save.left)]);
    }
}

void clear_screen() { write_stdout("\x1b[2J"); }

void write_stdout(const char* text) {
    if (text == nullptr) return;
    platform::dos_write_stdout(text, std::strlen(text));
}

void beep() {
    const char bell = 7;
    platform::dos_write_stdout(&bell, 1);
}
