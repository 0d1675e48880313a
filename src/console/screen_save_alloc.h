// Allocation of the cells of a ScreenSave. save_rect leaves the record empty when the cells
// cannot be allocated; a pop-up then shows nothing and answers as if cancelled.
#pragma once

#include "console/video.h"

// True when save_rect managed to allocate and fill the record.
inline bool screen_save_filled(const ScreenSave& save) { return !save.cells.empty(); }

// For tests: the next `count` allocations fail as if memory had run out.
void fail_screen_save_allocations(int count);
