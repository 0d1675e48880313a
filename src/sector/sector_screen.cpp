// Painting the sector editor's header and page; painting only reads the editor's state.
#include <cstdio>

#include "console/colours.h"
#include "console/video.h"
#include "sector/hex.h"
#include "platform/layout/volume_areas.h"
#include "sector/sector_state.h"

namespace {

constexpr int SECTOR_FIELD_CELLS = HEADER_CLOSE_COLUMN - HEADER_VALUE_COLUMN + 1;  // 13..31
constexpr int WIDE_OPEN_COLUMN = 22;
constexpr int NARROW_OPEN_COLUMN = 26;

void blank(int column, int row, int count) {
    for (int i = 0; i < count; ++i) put_cell(column + i, row, ' ', COLOUR_VALUE);
}

void put_decimal(int column, int row, uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "%lu", static_cast<unsigned long>(value));
    put_text(column, row, text, COLOUR_VALUE);
}

// '(' at open, the low bytes of value most significant first, ')' at column 31.
void put_hex_in_parentheses(int open, int row, uint32_t value, int bytes) {
    put_cell(open, row, '(', COLOUR_VALUE);
    for (int i = 0; i < bytes; ++i) {
        put_hex_byte(open + 1 + 2 * i, row, (value >> (8 * (bytes - 1 - i))) & 0xFF, COLOUR_VALUE);
    }
    put_cell(HEADER_CLOSE_COLUMN, row, ')', COLOUR_VALUE);
}

// A number of the header in decimal and in hex: four hex digits up to 65,535, eight beyond,
// with the decimal moved left to make room.
void put_header_number(int row, uint32_t value) {
    blank(HEADER_VALUE_COLUMN, row, SECTOR_FIELD_CELLS);
    if (value >= 0x10000) {
        put_decimal(HEADER_VALUE_COLUMN, row, value);
        put_hex_in_parentheses(WIDE_OPEN_COLUMN, row, value, 4);
    } else {
        put_decimal(HEADER_NARROW_COLUMN, row, value);
        put_hex_in_parentheses(NARROW_OPEN_COLUMN, row, value, 2);
    }
}

}  // namespace

uint32_t cluster_of(const SectorEditor& ed, uint32_t sector) {
    return volume_areas::sector_cluster(ed.params->first_data_sector, ed.sectors_per_cluster, sector);
}

void repaint_page(const SectorEditor& ed) {
    draw_dump_page(ed.top_line, ed.last_line, ed.buffer);
}

void paint_sector_fields(const SectorEditor& ed, uint32_t sector) {
    put_header_number(HEADER_ROW_SECTOR, sector);
    if (!in_data_area(ed, sector)) {
        blank(HEADER_VALUE_COLUMN, HEADER_ROW_CLUSTER, SECTOR_FIELD_CELLS);
        put_cell(HEADER_NARROW_COLUMN, HEADER_ROW_CLUSTER, '-', COLOUR_VALUE);
        put_text(NARROW_OPEN_COLUMN, HEADER_ROW_CLUSTER, "(----)", COLOUR_VALUE);
        return;
    }
    // A FAT32 cluster number past 65,535 takes the wide form of a sector number.
    put_header_number(HEADER_ROW_CLUSTER, cluster_of(ed, sector));
}

void paint_mode_word(const SectorEditor& ed) {
    switch (ed.mode) {
    case SECTOR_EDIT: put_text(MODE_WORD_COLUMN, HEADER_ROW_SECTOR, "EDIT", COLOUR_MODE_EDIT); break;
    case SECTOR_COPY: put_text(MODE_WORD_COLUMN, HEADER_ROW_SECTOR, "COPY", COLOUR_MODE_COPY); break;
    default: put_text(MODE_WORD_COLUMN, HEADER_ROW_SECTOR, "VIEW", COLOUR_MODE_VIEW); break;
    }
}
