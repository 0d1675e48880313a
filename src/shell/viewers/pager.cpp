// The text file pager: a text file page by page on display page 1, so that the screen it
// was called from stays intact on page 0. The file stays open between calls until Q.
#include "shell/viewers/pager.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <vector>

#include "console/colours.h"
#include "console/dialog.h"
#include "console/keyboard.h"
#include "console/video.h"
#include "platform/dosfs/dos_files.h"
#include "platform/dosfs/dos_stream.h"
#include "platform/dosfs/host_text.h"
#include "platform/terminal/sjis.h"
#include "shell/viewers/text_file.h"

namespace {

constexpr int PAGER_PAGE = 1;
constexpr int CALLER_PAGE = 0;
constexpr int NAME_CHARS = 24;
constexpr int FIRST_TEXT_ROW = 1;
constexpr int TEXT_ROWS = 24;
constexpr int ROW_CHARS = 80;
constexpr int HEADER_BLANK_CHARS = 25;
constexpr int KEY_LINE_COLUMN = 25;
constexpr int PAGE_LABEL_COLUMN = 72;
constexpr int PAGE_NUMBER_COLUMN = 78;
constexpr int PAGE_NUMBER_END_COLUMN = 79;

constexpr uint8_t LINE_END_MARK = 0x19;    // the down arrow glyph
constexpr uint8_t FILE_END_MARK = 0x11;    // the left-pointing triangle glyph
constexpr uint8_t NEXT_PAGE_CHARACTER = 0x04;

struct PagerState {
    std::FILE* file = nullptr;
    char name[NAME_CHARS + 1] = {};
    uint16_t tab_width = 8;
    uint16_t page = 0;
    uint16_t page_limit = PAGER_MAX_PAGES;
    uint32_t page_offsets[PAGER_MAX_PAGES + 1] = {};
};

PagerState pager;

enum class RowEnd { Full, LineFeed, FileEnd };

struct Row {
    uint8_t cells[ROW_CHARS];
    int mark_column = -1;
    RowEnd end = RowEnd::Full;
};

Row build_row(std::FILE* file, int tab_width) {
    Row row;
    for (uint8_t& cell : row.cells) cell = ' ';
    int column = 0;
    while (column < ROW_CHARS) {
        const int character = read_text_char(file);
        if (character == EOF) {
            row.cells[column] = FILE_END_MARK;
            row.end = RowEnd::FileEnd;
            return row;
        }
        if (character == '\n') {
            row.cells[column] = LINE_END_MARK;
            row.mark_column = column;
            row.end = RowEnd::LineFeed;
            return row;
        }
        if (character == '\t') {
            const int next_stop = (column / tab_width + 1) * tab_width;
            column = next_stop < ROW_CHARS ? next_stop : ROW_CHARS;
            continue;
        }
        row.cells[column++] = static_cast<uint8_t>(character);
    }
    return row;
}

Row end_of_file_row() {
    Row row;
    for (uint8_t& cell : row.cells) cell = ' ';
    row.cells[0] = FILE_END_MARK;
    row.end = RowEnd::FileEnd;
    return row;
}

// Cell by cell, since a file may hold zero bytes that a text write would stop at.
void put_row(int screen_row, const Row& row) {
    for (int column = 0; column < ROW_CHARS; ++column) {
        put_cell(column, screen_row, row.cells[column], COLOUR_PAGER_TEXT);
    }
    if (row.end == RowEnd::LineFeed) recolour_cells(row.mark_column, screen_row, 1, COLOUR_PAGER_LINE_END);
}

void draw_header() {
    for (int column = 0; column < HEADER_BLANK_CHARS; ++column) put_cell(column, 0, ' ', COLOUR_PAGER_TEXT);
    put_text(0, 0, pager.name, COLOUR_PAGER_NAME);
}

void draw_key_line() {
    put_text(KEY_LINE_COLUMN, 0, "\x19:Next \x18:Prev V:View Q:Quit HM:Change", COLOUR_PAGER_KEYS);
}

void draw_page_number() {
    put_text(PAGE_LABEL_COLUMN, 0, "page :", COLOUR_PAGER_PAGE_NUMBER);
    put_text(PAGE_NUMBER_COLUMN, 0, "  ", COLOUR_PAGER_PAGE_NUMBER);
    char text[12];
    std::snprintf(text, sizeof text, "%u", static_cast<unsigned>(pager.page + 1));
    int length = 0;
    while (text[length] != '\0') ++length;
    put_text(PAGE_NUMBER_END_COLUMN + 1 - length, 0, text, COLOUR_PAGER_PAGE_NUMBER);
}

void draw_screen() {
    draw_header();
    draw_pager_page();
    draw_key_line();
    draw_page_number();
}

void draw_page_and_number() {
    draw_pager_page();
    draw_page_number();
}

// "X:\..." reaches the file through DOS, inside the drive's volume, where names are the
// Shift-JIS bytes typed. Any other name is a host file, whose name the file system holds in the
// locale's character set.
std::FILE* open_text_file(const char* name) {
    const auto first = static_cast<unsigned char>(name[0]);
    const bool on_drive = first < 0x80 && std::isalpha(first) && name[1] == ':';
    if (on_drive) return platform::dos_open_read_stream(name);
    const std::string host_name = platform::host_text(name);
    std::error_code error;
    if (std::filesystem::is_directory(host_name, error)) return nullptr;
    return std::fopen(host_name.c_str(), "rb");
}

void close_file() {
    if (pager.file != nullptr) std::fclose(pager.file);
    pager.file = nullptr;
}

// Asks for a file and opens it on page 1; false when nothing was opened.
bool open_new_file() {
    pager.page = 0;
    pager.page_limit = PAGER_MAX_PAGES;
    // The field shows 24 characters; a longer path scrolls in it and is opened whole.
    std::vector<char> typed(platform::DOS_PATH_BYTES + 1, '\0');
    if (line_input(QUESTION_COLUMN, QUESTION_ROW, "Input file name.", NAME_CHARS, typed.data(), platform::DOS_PATH_BYTES) !=
            0 ||
        typed[0] == '\0')
        return false;
    const char* answer = typed.data();
    std::FILE* file = open_text_file(answer);
    if (file == nullptr) {
        message_box(QUESTION_COLUMN, QUESTION_ROW, "File not found.", MB_NOTICE);
        return false;
    }
    pager.file = file;
    // The header shows the first 24 bytes of the name, ending between two characters.
    const std::size_t length =
        platform::sjis_cut(reinterpret_cast<const uint8_t*>(answer), std::strlen(answer), NAME_CHARS);
    std::memcpy(pager.name, answer, length);
    pager.name[length] = '\0';
    select_display_page(PAGER_PAGE);
    pager.page_offsets[0] = 0;
    return true;
}

int wait_for_key(uint8_t& key) {
    int kind = GK_NONE;
    while ((kind = get_key(key, 1)) == GK_NONE) {
    }
    return kind;
}

}  // namespace

void draw_pager_page() {
    if (pager.file == nullptr) return;
    std::clearerr(pager.file);
    std::fseek(pager.file, static_cast<long>(pager.page_offsets[pager.page]), SEEK_SET);
    bool at_end = false;
    for (int row = FIRST_TEXT_ROW; row < FIRST_TEXT_ROW + TEXT_ROWS; ++row) {
        const Row built = at_end ? end_of_file_row() : build_row(pager.file, pager.tab_width);
        if (built.end == RowEnd::FileEnd) at_end = true;
        put_row(row, built);
    }
    if (at_end) {
        pager.page_limit = static_cast<uint16_t>(pager.page + 1);
    } else {
        // This page was the last one under another tab width; now the file goes on past it.
        if (pager.page_limit <= pager.page + 1) pager.page_limit = PAGER_MAX_PAGES;
        const long position = std::ftell(pager.file);
        pager.page_offsets[pager.page + 1] = position < 0 ? 0 : static_cast<uint32_t>(position);
    }
}

void text_pager() {
    if (pager.file != nullptr) {
        select_display_page(PAGER_PAGE);
        // Setting the video mode while the pager was away (after an outside command) clears
        // page 1; drawing the same page again puts it back as it was left.
        draw_screen();
    } else {
        if (!open_new_file()) return;
        draw_screen();
    }
    for (;;) {
        uint8_t key = 0;
        const int kind = wait_for_key(key);
        if (kind == GK_COMMAND) {
            if (key == KC_UP && pager.page > 0) {
                --pager.page;
                draw_page_and_number();
            } else if (key == KC_DOWN && pager.page + 1 < pager.page_limit) {
                ++pager.page;
                draw_page_and_number();
            } else if (key == KC_ESCAPE || key == KC_HOME) {
                select_display_page(CALLER_PAGE);
                return;
            }
            continue;
        }
        switch (key) {
        case ' ':
        case NEXT_PAGE_CHARACTER:
            if (pager.page + 1 < pager.page_limit) {
                ++pager.page;
                draw_page_and_number();
            }
            break;
        case 'V':
        case 'v':
            draw_page_and_number();
            break;
        case '4':
            pager.tab_width = 4;
            draw_page_and_number();
            break;
        case '8':
            pager.tab_width = 8;
            draw_page_and_number();
            break;
        case 'Q':
        case 'q':
            close_file();
            select_display_page(CALLER_PAGE);
            return;
        default:
            break;
        }
    }
}
