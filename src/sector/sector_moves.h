// Sector moves, Write and Leave of the sector editor.
#pragma once

#include "sector/sector_state.h"

enum SectorMove : int {
    MOVE_NEXT, MOVE_PREVIOUS, MOVE_JUMP_DECIMAL, MOVE_JUMP_HEX, MOVE_CHAIN_FORWARD, MOVE_CHAIN_BACK,
};
enum SectorArrival : int { ARRIVE_AT_START, ARRIVE_AT_END };

// Offers unwritten changes for writing, works out the target and reads it; a failed write, a
// failed read or a target beyond the volume leaves sector, page and flags as they were.
void move_sector(SectorEditor& ed, SectorMove move, SectorArrival arrival);
// F7: "Write to disk ?".
void write_command(SectorEditor& ed);
// Esc and F10: true when the editor may return.
bool leave_command(SectorEditor& ed);
