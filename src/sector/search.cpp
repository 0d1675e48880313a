// Text search over the data area, sector by sector, and byte search within the current sector.
#include "sector/search.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <new>
#include <vector>

#include "console/colours.h"
#include "console/dialog.h"
#include "console/keyboard.h"
#include "console/video.h"
#include "sector/hex.h"
#include "sector/run_scanner.h"
#include "sector/text_scan.h"

char search_text[SEARCH_TEXT_BYTES + 1] = {};
uint32_t search_sector = 0;

namespace {

// The progress fields are painted at most this often; the front-end shows no more frames anyway.
constexpr auto PROGRESS_INTERVAL = std::chrono::milliseconds(15);
constexpr uint32_t PROGRESS_CLOCK_EVERY = 64;   // sectors between looks at the clock
// The search reads runs of sectors of this many bytes with one absolute read each, straight
// into the buffer it scans: a read per sector would cost more than the scan.
constexpr std::size_t RUN_BYTES = 256 * 1024;

// Paints the sector and cluster fields for the first sector and then whenever a frame's time
// has gone by, so that the user sees the search move without a repaint per sector.
struct Progress {
    std::chrono::steady_clock::time_point last{};
    uint32_t count = 0;

    void show(const SectorEditor& ed, uint32_t sector) {
        if (count++ % PROGRESS_CLOCK_EVERY != 0) return;
        const auto now = std::chrono::steady_clock::now();
        if (count != 1 && now - last < PROGRESS_INTERVAL) return;
        last = now;
        paint_sector_fields(ed, sector);
    }
    // The sector where the search ends stays in the fields while its notice is read.
    void finish(const SectorEditor& ed, uint32_t sector) const {
        if (count != 0) paint_sector_fields(ed, sector);
    }
};

// After a search that found nothing or was stopped, sector_buffer holds a searched sector: the
// current sector is read again, and where that fails nothing of another sector stays in it.
void reread_current(SectorEditor& ed) {
    if (read_into_buffer(ed, ed.current) == 0) {
        ed.buffer_valid = true;
    } else {
        std::memset(ed.buffer, 0, ed.bytes_per_sector);
        ed.buffer_valid = false;
    }
}

bool ask_search_text(int direction) {
    const char* answer = message_box(QUESTION_COLUMN, QUESTION_ROW,
                                     direction > 0 ? "[Search (\x19)] Input string." : "[Search (\x18)] Input string.",
                                     SEARCH_TEXT_BYTES);
    if (answer[0] == '\0') return false;
    copy_bounded(search_text, answer, SEARCH_TEXT_BYTES);
    return ask_yes_no("All right ?");
}

enum class Outcome { FOUND, STOPPED, NOTHING, NO_MEMORY };

// Reads sectors from start in steps of direction while they are in the data area, in runs. A
// sector that cannot be read is skipped; the keyboard is looked at after every sector without
// a match. A match lies within one sector, as when each sector is read by itself.
Outcome scan_sectors(SectorEditor& ed, int64_t start, int direction, uint32_t& at, int& offset) {
    const int64_t first = ed.params->first_data_sector;
    const int64_t last = ed.last_sector;
    const auto* text = reinterpret_cast<const uint8_t*>(search_text);
    const std::size_t length = std::strlen(search_text);
    if (start < first || start > last) return Outcome::NOTHING;
    ScanRequest request;
    request.drive = ed.drive;
    request.sector_bytes = ed.bytes_per_sector;
    request.first = static_cast<uint32_t>(first);
    request.last = static_cast<uint32_t>(last);
    request.start = static_cast<uint32_t>(start);
    request.direction = direction;
    request.run_bytes = RUN_BYTES;
    request.text = text;
    request.length = length;
    RunScanner scanner(request);
    if (!scanner.ready()) return Outcome::NO_MEMORY;
    Progress progress;
    uint32_t sector = 0;
    for (int64_t s = start; s >= first && s <= last; s += direction) {
        sector = static_cast<uint32_t>(s);
        const ScannedRun& run = scanner.run_of(sector);
        progress.show(ed, sector);
        if (run.match_sector == s) {
            std::memcpy(ed.buffer, scanner.sector_bytes(run, sector), ed.bytes_per_sector);
            offset = run.match_offset;
            at = sector;
            return Outcome::FOUND;
        }
        if (key_waiting()) {
            uint8_t key = 0;
            get_key(key, 1);
            progress.finish(ed, sector);
            at = sector;
            return Outcome::STOPPED;
        }
    }
    progress.finish(ed, sector);
    return Outcome::NOTHING;
}

}  // namespace

int find_in_sector(const uint8_t* sector, std::size_t sector_bytes, const uint8_t* text, std::size_t length) {
    return find_text_with(best_scan_path(), sector, sector_bytes, text, length);
}

void text_search(SectorEditor& ed, SearchStart start, int direction) {
    if (ed.mode == SECTOR_COPY) {
        beep();
        return;
    }
    if (start == SEARCH_NEW) {
        if (!ask_search_text(direction)) return;
    } else if (search_sector == 0 || search_text[0] == '\0') {
        return;
    }
    // The search reads into sector_buffer: unwritten changes are offered for writing first.
    if (offer_write(ed) == -1) return;

    int64_t first_sector = ed.current;
    if (ed.current == search_sector) first_sector += direction;
    if (first_sector < ed.params->first_data_sector) first_sector = ed.params->first_data_sector;
    put_text(MODE_WORD_COLUMN, HEADER_ROW_SECTOR, direction > 0 ? "SR\x19 " : "SR\x18 ", COLOUR_MODE_SEARCH);

    uint32_t at = 0;
    int offset = 0;
    const Outcome outcome = scan_sectors(ed, first_sector, direction, at, offset);
    ed.modified = false;
    ed.header_flag = true;
    if (outcome == Outcome::FOUND) {
        ed.current = search_sector = at;
        ed.top_line = ed.cursor_line = offset / DUMP_BYTES_PER_LINE;
        ed.cursor_column = offset % DUMP_BYTES_PER_LINE;
        ed.mode = SECTOR_EDIT;
        ed.buffer_valid = true;
        std::memcpy(ed.as_read.data(), ed.buffer, ed.bytes_per_sector);
        return;
    }
    if (outcome == Outcome::STOPPED) {
        ed.current = search_sector = at;
        ed.top_line = ed.cursor_line = ed.cursor_column = 0;
    }
    reread_current(ed);
    const char* notice = outcome == Outcome::STOPPED     ? "Search aboat."
                         : outcome == Outcome::NO_MEMORY ? "Out of memory."
                                                         : "Not found.";
    notice_box(notice, QUESTION_COLUMN, QUESTION_ROW);
}

void byte_search(SectorEditor& ed, SearchStart start, int direction) {
    if (ed.mode != SECTOR_EDIT) {
        beep();
        return;
    }
    if (start == SEARCH_NEW) {
        const char* answer = message_box(QUESTION_COLUMN, QUESTION_ROW,
                                         direction > 0 ? "[Search (\x19)] Input data (HEX)."
                                                       : "[Search (\x18)] Input data (HEX).",
                                         2);
        if (answer[0] == '\0') return;
        char digits[3] = {};
        copy_bounded(digits, answer, 2);
        ed.search_byte = parse_hex_byte(digits);
    }
    if (ed.search_byte < 0) return;
    for (int i = cursor_offset(ed) + direction; i >= 0 && i < ed.bytes_per_sector; i += direction) {
        if (ed.buffer[i] == ed.search_byte) {
            ed.top_line = ed.cursor_line = i / DUMP_BYTES_PER_LINE;
            ed.cursor_column = i % DUMP_BYTES_PER_LINE;
            repaint_page(ed);
            return;
        }
    }
    notice_box("Not found.", QUESTION_COLUMN, QUESTION_ROW);
}
