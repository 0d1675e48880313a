// Video pages in memory, the BIOS services over them and the DOS console teletype.
#include "platform/terminal/video.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <array>
#include <string_view>

#include "platform/terminal/front_end.h"
#include "platform/terminal/sjis.h"

namespace platform {
namespace {

constexpr uint8_t BLANK_ATTRIBUTE = 0x07;
constexpr int TAB_WIDTH = 8;
constexpr int LAST_ROW = SCREEN_ROWS - 1;

constexpr int NO_CELL = -1;

struct Page {
    std::array<Cell, SCREEN_COLUMNS * SCREEN_ROWS> cells{};
    int column = 0;
    int row = 0;
    // The cell written last (function 09h or the teletype): a trail byte written right after
    // its lead byte completes that character.
    int last_written = NO_CELL;
};

// Escape sequences reach the console driver byte by byte, possibly split over writes.
enum class Teletype { Text, Escape, Sequence };

struct Video {
    std::array<Page, VIDEO_PAGES> pages{};
    uint8_t mode = LINE_MODE;
    int shown = 0;
    bool blink = true;
    uint16_t cursor_shape = CURSOR_UNDERLINE;
    Teletype teletype = Teletype::Text;
    std::array<char, 16> sequence{};
    std::size_t sequence_length = 0;
};

Video& video() {
    static Video state;
    return state;
}

// Counts changes to what a front-end shows (not cursor moves, which redraws make all the time
// without changing anything).
uint64_t change_count = 0;

bool valid_page(int page) { return page >= 0 && page < VIDEO_PAGES; }
bool on_screen(int column, int row) {
    return column >= 0 && column < SCREEN_COLUMNS && row >= 0 && row < SCREEN_ROWS;
}
Cell& cell_of(Page& page, int column, int row) { return page.cells[row * SCREEN_COLUMNS + column]; }

void clear_page(Page& page) {
    ++change_count;
    page.cells.fill(Cell{' ', BLANK_ATTRIBUTE});
    page.column = 0;
    page.row = 0;
    page.last_written = NO_CELL;
}

// Whether the cell at index holds a lead byte that starts a character: no trail byte of the
// character to its left.
bool opens_character(const Page& page, int index) {
    if (!sjis_lead_byte(page.cells[index].character)) return false;
    return index % SCREEN_COLUMNS == 0 || !page.cells[index - 1].joined;
}

// One cell of a write. A cell given another character leaves the character it was part of;
// a trail byte written right after a lead byte that opens a character completes it. The
// same character written again (a recolouring) keeps the cell's place in its character.
// True when anything a front-end shows changed.
bool write_cell(Page& page, int index, uint8_t character, uint8_t attribute) {
    Cell& cell = page.cells[index];
    Cell* left = index % SCREEN_COLUMNS == 0 ? nullptr : &page.cells[index - 1];
    const Cell before = cell;
    const bool left_joined = left != nullptr && left->joined;
    if (cell.character != character) {
        cell.joined = false;
        if (left != nullptr) left->joined = false;
    }
    cell.character = character;
    cell.attribute = attribute;
    const bool continues = left != nullptr && page.last_written == index - 1 && !left->joined &&
                           opens_character(page, index - 1) && sjis_trail_byte(character);
    if (continues) {
        left->joined = true;
        cell.joined = false;
    }
    page.last_written = index;
    const bool left_changed = left != nullptr && left->joined != left_joined;
    return left_changed || cell.character != before.character || cell.attribute != before.attribute ||
           cell.joined != before.joined;
}

// The BIOS fills the line that scrolls in with the attribute found at the cursor.
void scroll_up(Page& page) {
    ++change_count;
    uint8_t attribute = cell_of(page, std::min(page.column, SCREEN_COLUMNS - 1), LAST_ROW).attribute;
    std::copy(page.cells.begin() + SCREEN_COLUMNS, page.cells.end(), page.cells.begin());
    std::fill(page.cells.end() - SCREEN_COLUMNS, page.cells.end(), Cell{' ', attribute});
    page.last_written = NO_CELL;
}

void line_feed(Page& page) {
    if (page.row >= LAST_ROW) {
        page.row = LAST_ROW;
        scroll_up(page);
    } else {
        ++page.row;
    }
}

// Text keeps the attribute already in the cell, as the BIOS teletype does in text modes.
void put_teletype_char(Page& page, uint8_t character) {
    if (page.column >= SCREEN_COLUMNS) {
        page.column = 0;
        line_feed(page);
    }
    if (on_screen(page.column, page.row)) {
        const int index = page.row * SCREEN_COLUMNS + page.column;
        if (write_cell(page, index, character, page.cells[index].attribute)) ++change_count;
    }
    ++page.column;
}

void finish_sequence(Video& state, Page& page, char final_byte) {
    std::string_view parameters(state.sequence.data(), state.sequence_length);
    if (final_byte == 'J' && parameters == "2") clear_page(page);
    // Other sequences mean nothing to this console driver and are swallowed.
}

void teletype_byte(Video& state, Page& page, uint8_t byte) {
    switch (state.teletype) {
    case Teletype::Escape:
        state.teletype = byte == '[' ? Teletype::Sequence : Teletype::Text;
        state.sequence_length = 0;
        return;
    case Teletype::Sequence:
        if (byte >= 0x40 && byte <= 0x7E) {
            finish_sequence(state, page, static_cast<char>(byte));
            state.teletype = Teletype::Text;
        } else if (state.sequence_length < state.sequence.size()) {
            state.sequence[state.sequence_length++] = static_cast<char>(byte);
        }
        return;
    case Teletype::Text:
        break;
    }
    switch (byte) {
    case 0x1B: state.teletype = Teletype::Escape; break;
    case '\r': page.column = 0; break;
    case '\n': line_feed(page); break;
    case '\b': if (page.column > 0) --page.column; break;
    case 0x07: break;  // the bell is the front-end's
    case '\t':
        do put_teletype_char(page, ' '); while (page.column % TAB_WIDTH != 0);
        break;
    default: put_teletype_char(page, byte); break;
    }
}

}  // namespace

uint8_t video_get_mode() { return video().mode; }

// What function 00h does to the adapter: every page blank, cursors home, page 0 shown,
// blinking attributes and the underline cursor again.
static void reset_to_mode(uint8_t mode) {
    Video& state = video();
    for (Page& page : state.pages) clear_page(page);
    state.mode = mode;
    state.shown = 0;
    state.blink = true;
    state.cursor_shape = CURSOR_UNDERLINE;
    state.teletype = Teletype::Text;
}

void video_set_mode(uint8_t mode) {
    reset_to_mode(mode);
    if (FrontEnd* front_end = installed_front_end()) front_end->full_screen(mode == TEXT_MODE80X25);
}

void reset_video() { reset_to_mode(TEXT_MODE80X25); }

void video_select_page(int page) {
    if (valid_page(page) && video().shown != page) {
        video().shown = page;
        ++change_count;
    }
}

int video_shown_page() { return video().shown; }

void video_set_blink(bool on) {
    if (video().blink != on) ++change_count;
    video().blink = on;
}

bool video_blink() { return video().blink; }

void video_set_cursor(int page, int column, int row) {
    if (!valid_page(page)) return;
    video().pages[page].column = column;
    video().pages[page].row = row;
}

void video_get_cursor(int page, int& column, int& row) {
    column = 0;
    row = 0;
    if (!valid_page(page)) return;
    column = video().pages[page].column;
    row = video().pages[page].row;
}

void video_set_cursor_shape(uint16_t start_end) {
    if (video().cursor_shape != start_end) ++change_count;
    video().cursor_shape = start_end;
}

uint64_t video_change_count() { return change_count; }

uint16_t video_cursor_shape() { return video().cursor_shape; }

Cell video_cell(int page, int column, int row) {
    if (!valid_page(page) || !on_screen(column, row)) return Cell{};
    return cell_of(video().pages[page], column, row);
}

Cell video_read_cell(int page) {
    if (!valid_page(page)) return Cell{};
    const Page& current = video().pages[page];
    return video_cell(page, current.column, current.row);
}

// Function 09h writes count cells from the cursor on through the page's memory, so a
// count that passes the end of a row continues on the next one; the page's end stops it.
void video_write_cell(int page, uint8_t character, uint8_t attribute, int count) {
    if (!valid_page(page)) return;
    Page& current = video().pages[page];
    if (!on_screen(current.column, current.row)) return;
    int start = current.row * SCREEN_COLUMNS + current.column;
    int end = std::min<long>(static_cast<long>(start) + std::max(count, 0), SCREEN_COLUMNS * SCREEN_ROWS);
    for (int index = start; index < end; ++index)
        if (write_cell(current, index, character, attribute)) ++change_count;
}

void video_start_text(int page) {
    if (valid_page(page)) video().pages[page].last_written = NO_CELL;
}

void video_set_joined(int page, int column, int row, bool joined) {
    if (!valid_page(page) || !on_screen(column, row)) return;
    Page& current = video().pages[page];
    Cell& cell = cell_of(current, column, row);
    const bool pair = column + 1 < SCREEN_COLUMNS && sjis_lead_byte(cell.character) &&
                      sjis_trail_byte(cell_of(current, column + 1, row).character);
    const bool wanted = joined && pair;
    if (cell.joined == wanted) return;
    cell.joined = wanted;
    if (wanted) cell_of(current, column + 1, row).joined = false;
    ++change_count;
}

void dos_write_stdout(const void* bytes, std::size_t count) {
    Video& state = video();
    const auto* data = static_cast<const uint8_t*>(bytes);
    Page& page = state.pages[state.shown];
    for (std::size_t i = 0; i < count; ++i) teletype_byte(state, page, data[i]);
    if (FrontEnd* front_end = installed_front_end()) {
        front_end->console_output(data, count);
        return;
    }
    // No front-end: a program that never takes the screen still talks on its standard output.
    while (count > 0) {
        ssize_t written = ::write(STDOUT_FILENO, data, count);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return;
        data += written;
        count -= static_cast<std::size_t>(written);
    }
}

void video_shutdown() {
    if (FrontEnd* front_end = installed_front_end()) front_end->shutdown();
}

}  // namespace platform
