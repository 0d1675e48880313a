// Painting the FAT editor: the grid of entries, the info panel, the text panel and the mode word.
#include <cstdio>
#include <cstring>

#include "console/colours.h"
#include "console/video.h"
#include "disk/drive_params.h"
#include "fat/fat_state.h"
#include "sector/hex.h"

namespace {

// Four blanks match the classic grid's cell and row label, and also the four hex digits of a text
// panel offset. The eight below match FAT32 cells and labels.
constexpr char BLANK_CELL[] = "    ";
constexpr char BLANK_WIDE_CELL[] = "        ";
constexpr char TEXT_RULER[] = "0123456789ABCDEF";
constexpr char UNREADABLE[] = "Can not read disk.";
// Lies inside the panel's rows 5 to 13, so the next blanking or dump overwrites the message.
constexpr int UNREADABLE_ROW = 9;
constexpr int INFO_FIRST_ROW = 5;
constexpr int RESERVED_ENTRIES = 2;   // entries 0 and 1 hold the media byte and the end value

void blank_text_panel() {
    char blank[TEXT_PANEL_WIDTH + 1];
    std::memset(blank, ' ', TEXT_PANEL_WIDTH);
    blank[TEXT_PANEL_WIDTH] = '\0';
    // The bound is inclusive: one ruler row plus TEXT_PANEL_LINES dump rows, nine in all.
    for (int row = TEXT_PANEL_TOP; row <= TEXT_PANEL_TOP + TEXT_PANEL_LINES; ++row) {
        put_text(TEXT_PANEL_COLUMN, row, blank, COLOUR_VALUE);
    }
}

// Blanks of the layout's cell (or row label) width.
const char* blank_of(int width) { return width > 4 ? BLANK_WIDE_CELL : BLANK_CELL; }

void put_offset(int row, uint32_t offset) {
    put_hex_byte(TEXT_PANEL_COLUMN, row, static_cast<uint16_t>((offset >> 8) & 0xFF), COLOUR_RULER);
    put_hex_byte(TEXT_PANEL_COLUMN + 2, row, static_cast<uint16_t>(offset & 0xFF), COLOUR_RULER);
}

// Reads the cursor cluster's first sector into the panel's own buffer when it is not there yet.
// A failed read leaves nothing to show: the panel then says so instead of showing the bytes of
// the sector shown before.
void load_text_sector(FatEditorState& st, uint32_t sector) {
    // Scrolling within the same sector keeps both the buffer and text_top; only another sector
    // starts again at its first line.
    if (sector == st.text_sector) return;
    st.text_top = 0;
    // Recorded before the result is known, so a sector that failed is not read again on each
    // repaint while the cursor stays on its cluster.
    st.text_sector = sector;
    st.text_readable = absolute_io(ABS_READ, st.drive(), sector, 1, st.text_buffer.data()) == 0;
}

}  // namespace

// The order is the precedence: a cluster of the traced or built chain keeps the chain colour even
// where the FAT copies differ.
uint8_t cell_colour(const FatEditorState& st, uint32_t cluster) {
    if (st.mode == FM_TRACE && in_chain_list(st, cluster)) return COLOUR_TRACED;
    if (st.mode == FM_CHAIN && in_chain_list(st, cluster)) return COLOUR_CHAINED;
    if (st.copies_shown && copies_differ_at(st.copies, cluster)) return COLOUR_COPIES_DIFFER;
    return COLOUR_VALUE;
}

uint8_t cursor_colour(const FatEditorState& st) {
    switch (st.mode) {
    case FM_TRACE: return COLOUR_TRACE_CURSOR;
    case FM_CHAIN: return COLOUR_CHAIN_CURSOR;
    case FM_CHECK: return COLOUR_CHECK_CURSOR;
    default: return COLOUR_CURSOR;
    }
}

// Linear search that ends at the first slot holding the end value. Slots behind it do not count:
// with 5, 6, E, 9 in the list, 9 is not found. An empty list gives false.
bool in_chain_list(const FatEditorState& st, uint32_t cluster) {
    for (uint32_t slot : st.chain_list) {
        if (slot == st.end) return false;
        if (slot == cluster) return true;
    }
    return false;
}

// Writes the highest digit first: 1A3 in three digits is shifted by 8, 4 and 0 bits. Higher digits
// that do not fit are dropped, and digits must not exceed 8, or the shift would reach the width of
// value.
void put_hex_number(int column, int row, uint32_t value, int digits, uint8_t attribute) {
    for (int i = 0; i < digits; ++i) {
        put_hex_digit(column + i, row, static_cast<uint16_t>(value >> (4 * (digits - 1 - i))), attribute);
    }
}

int entry_digits(const FatEditorState& st) {
    // Only the FAT32 layout has more than 4; the classic layout serves both 12-bit and 16-bit
    // entries, so wide decides there.
    if (st.layout->entry_digits > 4) return st.layout->entry_digits;
    return st.wide ? 4 : 3;
}

// Paints nothing for a cluster off the visible page, so a caller need not check the scroll
// position. The cluster itself must be within the volume, since its entry is read without a check.
void paint_fat_cell(const FatEditorState& st, uint32_t cluster, uint8_t attribute) {
    const FatLayout& layout = *st.layout;
    const uint32_t grid_row = cluster / layout.columns;
    if (grid_row < st.top_row || grid_row >= st.top_row + static_cast<uint32_t>(GRID_ROWS)) return;
    const int row = GRID_TOP_ROW + static_cast<int>(grid_row - st.top_row);
    const int column = layout.cell_column + layout.cell_step * static_cast<int>(cluster % layout.columns);
    const int digits = entry_digits(st);
    // Right-aligns the entry in its cell. Cluster 19 on a classic page with top_row 0 has its cell
    // at column 22, row 8; a three-digit entry starts at column 23.
    put_hex_number(column + layout.cell_width - digits, row, st.entry(cluster), digits, attribute);
}

// Repaints the whole page in cell colours, the cursor's cell included, so a cursor highlight has
// to be painted after it.
void draw_fat_grid(const FatEditorState& st) {
    const FatLayout& layout = *st.layout;
    const char* blank_cell = blank_of(layout.cell_width);
    for (int r = 0; r < GRID_ROWS; ++r) {
        const uint32_t first = layout.columns * (st.top_row + static_cast<uint32_t>(r));
        const int row = GRID_TOP_ROW + r;
        // Rows and cells past the last cluster are overwritten with blanks, or digits of the
        // previous page would stay. With highest 21 in the classic layout, the row of 16 shows six
        // cells and two blanks, and the row of 24 loses its label too.
        const bool beyond = first > st.highest;
        if (beyond) {
            put_text(GRID_LABEL_COLUMN, row, blank_of(layout.label_digits), COLOUR_GRID_LABEL);
        } else {
            put_hex_number(GRID_LABEL_COLUMN, row, first, layout.label_digits, COLOUR_GRID_LABEL);
        }
        for (uint32_t j = 0; j < layout.columns; ++j) {
            const uint32_t cluster = first + j;
            if (beyond || cluster > st.highest) {
                put_text(layout.cell_column + layout.cell_step * static_cast<int>(j), row, blank_cell, COLOUR_VALUE);
            } else {
                paint_fat_cell(st, cluster, cell_colour(st, cluster));
            }
        }
    }
}

// Both words have four letters, so either one covers the other without clearing.
void paint_mode_word(const FatEditorState& st) {
    if (st.edit_mode) {
        put_text(MODE_WORD_COLUMN, MODE_ROW, "EDIT", COLOUR_MODE_EDIT);
    } else {
        put_text(MODE_WORD_COLUMN, MODE_ROW, "VIEW", COLOUR_MODE_VIEW);
    }
}

void put_panel_value(const FatEditorState& st, int row, const char* text) {
    const int length = static_cast<int>(std::strlen(text));
    // The last character lands on panel_value_end: in the classic layout "354" takes columns 75 to
    // 77. Columns to the left are not touched.
    put_text(st.layout->panel_value_end + 1 - length, row, text, COLOUR_VALUE);
}

void put_panel_number(const FatEditorState& st, int row, uint32_t value, NumberBase base) {
    // Room for the longest 32-bit value, ten decimal digits, and the terminator.
    char text[16];
    std::snprintf(text, sizeof text, base == NumberBase::HEX ? "%lx" : "%lu", static_cast<unsigned long>(value));
    put_panel_value(st, row, text);
}

void blank_panel_value(const FatEditorState& st, int row) {
    for (int column = st.layout->panel_value_field; column <= st.layout->panel_value_end; ++column)
        put_cell(column, row, ' ', COLOUR_VALUE);
}

void replace_panel_number(const FatEditorState& st, int row, uint32_t value, NumberBase base) {
    blank_panel_value(st, row);
    put_panel_number(st, row, value, base);
}

void draw_used_and_free(const FatEditorState& st) {
    const uint32_t free = count_free(st.highest, st.fat());
    // Clusters are numbered from 2, so highest 355 means 354 data clusters. The guards here and
    // below keep the unsigned subtractions from wrapping round.
    const uint32_t data_clusters = st.highest >= 1 ? st.highest - 1u : 0u;
    const uint32_t used = data_clusters >= free ? data_clusters - free : 0u;
    replace_panel_number(st, INFO_FIRST_ROW + 5, used, NumberBase::DECIMAL);
    replace_panel_number(st, INFO_FIRST_ROW + 6, free, NumberBase::DECIMAL);
}

void draw_info_panel(const FatEditorState& st) {
    static const char* const labels[] = {"FAT type      ", "Sector/Cluster", "Bytes /Cluster", "Max cluster no",
                                         "Res. cluster  ", "Used cluster  ", "Free cluster  "};
    for (int i = 0; i < 7; ++i) put_text(st.layout->panel_label_column, INFO_FIRST_ROW + i, labels[i], COLOUR_LABEL);
    // Compares the address, so the state must point at FAT32_LAYOUT itself, not at a copy.
    const char* type = st.layout == &FAT32_LAYOUT ? "32BIT" : st.wide ? "16BIT" : "12BIT";
    put_text(st.layout->type_column, INFO_FIRST_ROW, type, COLOUR_VALUE);
    put_panel_number(st, INFO_FIRST_ROW + 1, sectors_per_cluster(st.params()), NumberBase::DECIMAL);
    put_panel_number(st, INFO_FIRST_ROW + 2, bytes_per_cluster(st.params()), NumberBase::DECIMAL);
    put_panel_number(st, INFO_FIRST_ROW + 3, st.highest, NumberBase::HEX);
    put_panel_number(st, INFO_FIRST_ROW + 4, RESERVED_ENTRIES, NumberBase::HEX);
    draw_used_and_free(st);
}

// Shows the first sector of the cursor's cluster, from line text_top on. The state is not const
// because loading another sector replaces the buffer and resets text_top.
void draw_text_panel(FatEditorState& st) {
    const uint32_t cluster = cursor_cluster(st);
    // Clusters 0 and 1 have no sectors; a bad cluster is not read.
    if (cluster < 2 || cluster > st.highest || st.entry(cluster) == st.bad_mark()) {
        blank_text_panel();
        return;
    }
    load_text_sector(st, first_sector_of_cluster(st.params(), cluster));
    if (!st.text_readable) {
        // The message covers part of one row only, so the old dump is cleared first.
        blank_text_panel();
        put_text(TEXT_PANEL_COLUMN, UNREADABLE_ROW, UNREADABLE, COLOUR_VALUE);
        return;
    }
    put_text(TEXT_PANEL_CHARS, TEXT_PANEL_TOP, TEXT_RULER, COLOUR_RULER);
    // Index of the sector's last full line: 31 for 512 bytes at 16 a line.
    const int last = st.params().bytes_per_sector / DUMP_BYTES_PER_LINE - 1;
    for (int i = 0; i < TEXT_PANEL_LINES; ++i) {
        const int line = st.text_top + i;
        const int row = TEXT_PANEL_TOP + 1 + i;
        if (line > last) {
            put_text(TEXT_PANEL_COLUMN, row, BLANK_CELL, COLOUR_RULER);
            // Two blanks at each step of one column, so the last pair also clears column 75.
            for (int k = 0; k < DUMP_BYTES_PER_LINE; ++k) put_text(TEXT_PANEL_CHARS + k, row, "  ", COLOUR_VALUE);
            continue;
        }
        put_offset(row, static_cast<uint32_t>(DUMP_BYTES_PER_LINE * line));
        // Column 75 holds the second half of a character that STRING style shows whole; ASCII
        // style leaves it blank.
        put_cell(TEXT_PANEL_CHARS + DUMP_BYTES_PER_LINE, row, ' ', COLOUR_VALUE);
        // Has to follow the blank in column 75, which would otherwise wipe out the second half of
        // a character just drawn.
        draw_char_line(TEXT_PANEL_CHARS, row, line, last, st.text_buffer.data(), st.text_style);
    }
}

void jump_to_cluster(FatEditorState& st, uint32_t cluster) {
    // A number past the volume leaves cursor and page as they are.
    if (cluster > st.highest) return;
    const uint32_t old_top = st.top_row;
    place_cursor(st, static_cast<uint32_t>(cluster));
    // Without a scroll nothing is painted here, and the old and new cursor cells are left to the
    // caller.
    if (st.top_row != old_top) draw_fat_grid(st);
}

// Does not check the cluster against highest; jump_to_cluster does so before calling.
void place_cursor(FatEditorState& st, uint32_t cluster) {
    st.cursor_row = cluster / grid_columns(st);
    st.cursor_col = cluster % grid_columns(st);
    if (st.cursor_row < st.top_row || st.cursor_row > st.top_row + GRID_ROWS - 1) {
        // Puts the cursor on the eighth row of the new page: row 20 seen from top_row 0 gives
        // top_row 13. Near the start the page stays at 0 instead of wrapping below it.
        st.top_row = st.cursor_row >= 7 ? static_cast<uint32_t>(st.cursor_row - 7) : 0;
    }
}
