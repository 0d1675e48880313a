// The sector editor's text search over the data area and its byte search within the sector.
#pragma once

#include <cstddef>
#include <cstdint>

#include "sector/sector_state.h"

constexpr int SEARCH_TEXT_BYTES = 22;

// Kept for the whole run: the text of the last new search, and the sector where the last
// search found its text or was stopped (0: no search yet).
extern char search_text[SEARCH_TEXT_BYTES + 1];
extern uint32_t search_sector;

// Offset of the first occurrence of text (length > 0) in sector taken as a zero-terminated
// text: before its first zero byte, or anywhere when it has none; -1 when absent.
int find_in_sector(const uint8_t* sector, std::size_t sector_bytes, const uint8_t* text, std::size_t length);

enum SearchStart : int { SEARCH_NEW = 0, SEARCH_REPEAT = 1 };

// F5, Shift+F5 (new) and F6, Shift+F6 (repeat); direction +1 or -1.
void text_search(SectorEditor& ed, SearchStart start, int direction);
// Alt+Right, Alt+Left (new) and Alt+Down, Alt+Up (repeat) in EDIT.
void byte_search(SectorEditor& ed, SearchStart start, int direction);
