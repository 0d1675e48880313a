// Byte entry, typed text, insert and delete, clear, and the two kinds of copy and paste.
#include "sector/edit.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "console/colours.h"
#include "console/dialog.h"
#include "console/video.h"
#include "sector/hex.h"

namespace {

constexpr int SPAN_LAST_COLUMN = DUMP_CHAR_COLUMN + DUMP_BYTES_PER_LINE - 1;  // 74
constexpr int SPAN_PROMPT_COLUMN = 15;

int page_row(const SectorEditor& ed, int line) { return DUMP_TOP_ROW + line - ed.top_line; }

void changed(SectorEditor& ed) {
    ed.modified = true;
    repaint_page(ed);
}

}  // namespace

void enter_byte(SectorEditor& ed) {
    const int offset = cursor_offset(ed);
    char text[3];
    format_hex_byte(ed.buffer[offset], text);
    if (line_input(QUESTION_COLUMN, QUESTION_ROW, "Input new data. (HEX)", 2, text) == -1) return;
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    ed.buffer[offset] = parse_hex_byte(text);
    changed(ed);
}

// The span runs from the cursor byte to the end of its line and, where the next row of the page
// holds the following line, on to the byte below the cursor, so it is 16 bytes when it can be.
void type_over_span(SectorEditor& ed) {
    const int row = page_row(ed, ed.cursor_line);
    int length = DUMP_BYTES_PER_LINE - ed.cursor_column;
    recolour_cells(DUMP_CHAR_COLUMN + ed.cursor_column, row, SPAN_LAST_COLUMN - DUMP_CHAR_COLUMN - ed.cursor_column + 1,
                   COLOUR_CURSOR);
    if (ed.cursor_column > 0 && ed.cursor_line < ed.top_line + DUMP_LINES - 1 && ed.cursor_line < ed.last_line) {
        recolour_cells(DUMP_CHAR_COLUMN, row + 1, ed.cursor_column, COLOUR_CURSOR);
        length = DUMP_BYTES_PER_LINE;
    }
    const char* answer = message_box(SPAN_PROMPT_COLUMN, QUESTION_ROW, "Input new data at reversed line.", length);
    const int typed = static_cast<int>(std::strlen(answer));
    if (typed == 0) {
        repaint_page(ed);
        return;
    }
    const int offset = cursor_offset(ed);
    const int count = std::min({typed, length, ed.bytes_per_sector - offset});
    std::memcpy(ed.buffer + offset, answer, static_cast<std::size_t>(count));
    changed(ed);
}

void insert_byte(SectorEditor& ed) {
    const int offset = cursor_offset(ed);
    std::memmove(ed.buffer + offset + 1, ed.buffer + offset, static_cast<std::size_t>(ed.bytes_per_sector - 1 - offset));
    ed.buffer[offset] = 0;
    changed(ed);
}

void delete_byte(SectorEditor& ed) {
    const int offset = cursor_offset(ed);
    std::memmove(ed.buffer + offset, ed.buffer + offset + 1, static_cast<std::size_t>(ed.bytes_per_sector - 1 - offset));
    ed.buffer[ed.bytes_per_sector - 1] = 0;
    changed(ed);
}

void clear_sector(SectorEditor& ed) {
    if (!ask_yes_no("clear current sector , all right ?")) return;
    std::memset(ed.buffer, 0, ed.bytes_per_sector);
    ed.buffer_valid = true;   // every byte is now the user's
    changed(ed);
}

void copy_whole_sector(SectorEditor& ed) {
    // Blanking the first digit of every byte for a moment shows that the page was taken.
    for (int row = 0; row < DUMP_LINES; ++row) {
        for (int i = 0; i < DUMP_BYTES_PER_LINE; ++i) {
            put_cell(DUMP_HEX_COLUMN + 3 * i, DUMP_TOP_ROW + row, ' ', COLOUR_VALUE);
        }
    }
    std::memcpy(ed.copy, ed.buffer, ed.bytes_per_sector);
    repaint_page(ed);
    ed.whole_sector = true;
    ed.range_length = 0;
}

void paste_whole_sector(SectorEditor& ed) {
    if (!ed.whole_sector) {
        notice_box("Buffer is empty.");
        return;
    }
    std::memcpy(ed.buffer, ed.copy, ed.bytes_per_sector);
    ed.buffer_valid = true;   // every byte is now the user's
    changed(ed);
}

void toggle_copy_mode(SectorEditor& ed) {
    if (ed.mode == SECTOR_EDIT) {
        ed.mark_line = ed.cursor_line;
        ed.mark_column = ed.cursor_column;
        ed.mode = SECTOR_COPY;
    } else {
        ed.mode = SECTOR_EDIT;
    }
    ed.header_flag = true;
}

void take_range(SectorEditor& ed) {
    const int start = ed.mark_line * DUMP_BYTES_PER_LINE + ed.mark_column;
    const int end = cursor_offset(ed);
    if (end < start) return;
    ed.range_length = static_cast<int16_t>(end - start + 1);
    std::memcpy(ed.copy, ed.buffer + start, static_cast<std::size_t>(ed.range_length));
    ed.whole_sector = false;
    ed.mode = SECTOR_EDIT;
    ed.header_flag = true;
}

void paste_range(SectorEditor& ed) {
    if (ed.range_length <= 0) return;
    const int offset = cursor_offset(ed);
    const int count = std::min<int>(ed.range_length, ed.bytes_per_sector - offset);
    std::memcpy(ed.buffer + offset, ed.copy, static_cast<std::size_t>(count));
    changed(ed);
}
