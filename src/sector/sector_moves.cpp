// Moving the sector editor to another sector: next, previous, along the chain and by number.
#include "sector/sector_moves.h"

#include <cctype>
#include <cstring>

#include "console/dialog.h"
#include "console/video.h"
#include "disk/chain.h"
#include "platform/layout/volume_areas.h"
#include "sector/hex.h"

namespace {

// Like the C library's atol: blanks, an optional sign, digits up to the first other character;
// the signed 32-bit value is taken as unsigned, so "-1" names the highest sector number.
uint32_t parse_decimal(const char* text) {
    while (*text == ' ' || *text == '\t') ++text;
    bool negative = false;
    if (*text == '+' || *text == '-') negative = *text++ == '-';
    uint32_t value = 0;
    while (std::isdigit(static_cast<unsigned char>(*text))) value = value * 10 + static_cast<uint32_t>(*text++ - '0');
    return negative ? 0u - value : value;
}

uint32_t first_sector_of(const SectorEditor& ed, uint32_t cluster) {
    return volume_areas::cluster_first_sector(ed.params->first_data_sector, ed.sectors_per_cluster, cluster);
}

uint32_t chain_forward(const SectorEditor& ed) {
    if (!in_data_area(ed, ed.current)) return ed.current;
    if ((ed.current - ed.params->first_data_sector) % ed.sectors_per_cluster != ed.sectors_per_cluster - 1) {
        return ed.current + 1;
    }
    const uint32_t cluster = cluster_of(ed, ed.current);
    const uint32_t highest = ed.params->highest_cluster;
    if (cluster > highest) return ed.current;
    const uint32_t next = next_link(static_cast<uint32_t>(cluster), highest, *ed.image);
    // next_link answers E, or an end value above it, where the chain ends.
    if (next >= ed.image->end_of_chain() || next < 2) return ed.current;
    return first_sector_of(ed, next);
}

uint32_t chain_back(const SectorEditor& ed) {
    if (!in_data_area(ed, ed.current)) return ed.current;
    if ((ed.current - ed.params->first_data_sector) % ed.sectors_per_cluster != 0) return ed.current - 1;
    const uint32_t cluster = cluster_of(ed, ed.current);
    const uint32_t highest = ed.params->highest_cluster;
    if (cluster > highest) return ed.current;
    const uint32_t previous = prev_link(static_cast<uint32_t>(cluster), highest, *ed.image);
    if (previous >= ed.image->end_of_chain() || previous < 2) return ed.current;
    return first_sector_of(ed, previous) + ed.sectors_per_cluster - 1;
}

// The sector a move asks for; false when an empty answer cancelled it.
bool move_target(const SectorEditor& ed, SectorMove move, uint32_t& target) {
    target = ed.current;
    switch (move) {
    case MOVE_NEXT:
        if (ed.current < ed.last_sector) target = ed.current + 1;
        return true;
    case MOVE_PREVIOUS:
        if (ed.current > 0) target = ed.current - 1;
        return true;
    case MOVE_JUMP_DECIMAL: {
        const char* answer = message_box(QUESTION_COLUMN, QUESTION_ROW, "Input sector number to jump. (DEC)",
                                         ed.decimal_width);
        if (answer[0] == '\0') return false;
        target = parse_decimal(answer);
        return true;
    }
    case MOVE_JUMP_HEX: {
        const char* answer = message_box(QUESTION_COLUMN, QUESTION_ROW, "Input sector number to jump. (HEX)",
                                         ed.hex_width);
        if (answer[0] == '\0') return false;
        target = parse_hex_long(answer);
        return true;
    }
    case MOVE_CHAIN_FORWARD: target = chain_forward(ed); return true;
    case MOVE_CHAIN_BACK: target = chain_back(ed); return true;
    }
    return true;
}

}  // namespace

void move_sector(SectorEditor& ed, SectorMove move, SectorArrival arrival) {
    if (ed.mode == SECTOR_COPY) {
        beep();
        return;
    }
    // A move drops the buffer; after a failed write it stays, so the changes are not lost unseen.
    if (offer_write(ed) == -1) return;
    uint32_t target = ed.current;
    if (!move_target(ed, move, target)) return;
    if (target > ed.last_sector) {
        notice_box("Irregal data.");
        return;
    }
    if (target == ed.current) return;
    if (read_into_buffer(ed, target) != 0) {
        notice_box("Can not read disk.");
        return;
    }
    ed.current = target;
    ed.buffer_valid = true;
    ed.header_flag = true;
    ed.modified = false;
    ed.top_line = ed.cursor_line = arrival == ARRIVE_AT_END ? ed.bottom_top_line : 0;
    ed.cursor_column = 0;
}

void write_command(SectorEditor& ed) {
    if (ed.mode == SECTOR_COPY) {
        beep();
        return;
    }
    if (ask_yes_no("Write to disk ?")) write_current(ed);
}

bool leave_command(SectorEditor& ed) {
    if (!ed.modified) return true;
    if (!ask_yes_no("Data is changed.Write to disk ?")) return true;
    // After a failed write the editor stays open with its changes, so nothing is lost unseen;
    // leaving again and answering no drops them.
    return write_current(ed) == 0;
}
