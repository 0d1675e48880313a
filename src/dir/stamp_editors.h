// Pop-up editors of an entry's attribute byte and of its packed DOS date and time. Both change
// their values only when the user confirms with Enter, and put back the screen under the box.
#pragma once

#include <cstdint>

// 1: attribute replaced (bits 3 and 4 kept, bits 6 and 7 cleared); 0: unchanged.
int edit_attributes(int column, int row, const char* prompt, uint8_t& attribute);
// 1: both words replaced; 0: unchanged.
int edit_time_stamp(int column, int row, const char* prompt, uint16_t& date, uint16_t& time);
