// Painting the sector editor's header and page, and its reads and writes of the current sector.
#include <cstdio>
#include <cstring>

#include "console/dialog.h"
#include "console/video.h"
#include "sector/hex.h"
#include "platform/layout/volume_areas.h"
#include "sector/sector_state.h"

namespace {

constexpr int SECTOR_FIELD_CELLS = HEADER_CLOSE_COLUMN - HEADER_VALUE_COLUMN + 1;  // 13..31
constexpr int CLUSTER_BLANK_CELLS = 22 - HEADER_VALUE_COLUMN + 1;                 // 13..22
constexpr int WIDE_OPEN_COLUMN = 22;
constexpr int NARROW_OPEN_COLUMN = 26;

void blank(int column, int row, int count) {
    for (int i = 0; i < count; ++i) put_cell(column + i, row, ' ', ATTR_HEADER_VALUE);
}

void put_decimal(int column, int row, uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "%lu", static_cast<unsigned long>(value));
    put_text(column, row, text, ATTR_HEADER_VALUE);
}

// '(' at open, the low bytes of value most significant first, ')' at column 31.
void put_hex_in_parentheses(int open, int row, uint32_t value, int bytes) {
    put_cell(open, row, '(', ATTR_HEADER_VALUE);
    for (int i = 0; i < bytes; ++i) {
        put_hex_byte(open + 1 + 2 * i, row, (value >> (8 * (bytes - 1 - i))) & 0xFF, ATTR_HEADER_VALUE);
    }
    put_cell(HEADER_CLOSE_COLUMN, row, ')', ATTR_HEADER_VALUE);
}

}  // namespace

uint32_t cluster_of(const SectorEditor& ed, uint32_t sector) {
    return volume_areas::sector_cluster(ed.params->first_data_sector, ed.sectors_per_cluster, sector);
}

void repaint_page(const SectorEditor& ed) {
    draw_dump_page(ed.top_line, ed.last_line, ed.buffer);
}

void paint_sector_fields(const SectorEditor& ed, uint32_t sector) {
    blank(HEADER_VALUE_COLUMN, HEADER_ROW_SECTOR, SECTOR_FIELD_CELLS);
    if (sector >= 0x10000) {
        put_decimal(HEADER_VALUE_COLUMN, HEADER_ROW_SECTOR, sector);
        put_hex_in_parentheses(WIDE_OPEN_COLUMN, HEADER_ROW_SECTOR, sector, 4);
    } else {
        put_decimal(HEADER_NARROW_COLUMN, HEADER_ROW_SECTOR, sector);
        put_hex_in_parentheses(NARROW_OPEN_COLUMN, HEADER_ROW_SECTOR, sector, 2);
    }

    blank(HEADER_VALUE_COLUMN, HEADER_ROW_CLUSTER, CLUSTER_BLANK_CELLS);
    if (!in_data_area(ed, sector)) {
        put_cell(HEADER_NARROW_COLUMN, HEADER_ROW_CLUSTER, '-', ATTR_HEADER_VALUE);
        put_text(NARROW_OPEN_COLUMN, HEADER_ROW_CLUSTER, "(----)", ATTR_HEADER_VALUE);
        return;
    }
    const uint32_t cluster = cluster_of(ed, sector);
    put_decimal(HEADER_NARROW_COLUMN, HEADER_ROW_CLUSTER, cluster);
    put_hex_in_parentheses(NARROW_OPEN_COLUMN, HEADER_ROW_CLUSTER, cluster & 0xFFFF, 2);
}

void paint_mode_word(const SectorEditor& ed) {
    switch (ed.mode) {
    case SECTOR_EDIT: put_text(MODE_WORD_COLUMN, HEADER_ROW_SECTOR, "EDIT", 0x41); break;
    case SECTOR_COPY: put_text(MODE_WORD_COLUMN, HEADER_ROW_SECTOR, "COPY", 0x31); break;
    default: put_text(MODE_WORD_COLUMN, HEADER_ROW_SECTOR, "VIEW", 0xF1); break;
    }
}

int read_into_buffer(SectorEditor& ed, uint32_t sector) {
    if (absolute_io(ABS_READ, ed.drive, sector, 1, ed.scratch.data()) != 0) return -1;
    std::memcpy(ed.buffer, ed.scratch.data(), ed.bytes_per_sector);
    std::memcpy(ed.as_read.data(), ed.scratch.data(), ed.bytes_per_sector);
    return 0;
}

namespace {

// Whether the disk's sector is still what the editor read: another program may have written it
// since, and the buffer written back would put the old bytes back over its change. A sector
// that cannot be read now counts as unchanged; the write then reports its own failure.
bool changed_on_disk(SectorEditor& ed) {
    if (absolute_io(ABS_READ, ed.drive, ed.current, 1, ed.scratch.data()) != 0) return false;
    return std::memcmp(ed.scratch.data(), ed.as_read.data(), ed.bytes_per_sector) != 0;
}

}  // namespace

int write_current(SectorEditor& ed) {
    if (!ed.buffer_valid) {
        // The buffer holds what a failed read left; writing it would put junk on the disk.
        notice("Sector was not read. Not written.");
        return -1;
    }
    const bool was_level = !session_outdated(*ed.session);
    if (changed_on_disk(ed) && !ask_yes("Sector on disk has changed.   Write over it ?")) return -1;
    if (absolute_io(ABS_WRITE, ed.drive, ed.current, 1, ed.buffer) != 0) {
        notice("Can not write to disk.");
        return -1;
    }
    ed.modified = false;
    std::memcpy(ed.as_read.data(), ed.buffer, ed.bytes_per_sector);
    // A sector behind the FATs leaves the session's FAT and geometry as the disk holds them.
    if (was_level && ed.current >= ed.params->root_dir_sector) {
        mark_session_level(*ed.session);
        return 0;
    }
    level_with_disk(ed);
    return 0;
}

void level_with_disk(SectorEditor& ed) {
    const uint64_t loads = ed.session->loads;
    bring_session_level(*ed.session);
    if (ed.session->loads != loads) follow_session(ed);
    if (ed.must_leave || ed.modified || !ed.buffer_valid) return;
    // Nothing of the user's is in the buffer: the page shows the sector as the disk holds it
    // now, not as it was before another path wrote it.
    if (changed_on_disk(ed)) {
        std::memcpy(ed.buffer, ed.scratch.data(), ed.bytes_per_sector);
        std::memcpy(ed.as_read.data(), ed.scratch.data(), ed.bytes_per_sector);
        ed.header_flag = true;
    }
}

int offer_write(SectorEditor& ed) {
    if (!ed.modified) return 0;
    if (!ask_yes("Data is changed.Write to disk ?")) return 0;
    return write_current(ed);
}

void notice(const char* text) {
    message_box(NOTICE_COLUMN, NOTICE_ROW, text, MB_NOTICE);
}

bool ask_yes(const char* text) {
    return message_box(QUESTION_COLUMN, QUESTION_ROW, text, MB_YES_NO)[0] == 'y';
}
