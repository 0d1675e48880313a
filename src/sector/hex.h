// Hex formatting and parsing, bounded copies, the Shift-JIS byte classifier and the dump page.
#pragma once

#include <cstdint>

#include "platform/terminal/sjis.h"

constexpr char HEX_DIGITS[] = "0123456789ABCDEF";

constexpr int DBCS_SINGLE = 0;
constexpr int DBCS_LEAD = 1;
constexpr int DBCS_TRAIL = 2;

enum CharPanelStyle : uint8_t { CHAR_PANEL_ASCII = 0, CHAR_PANEL_STRING = 1 };
extern CharPanelStyle char_panel_style;

constexpr int DUMP_TOP_ROW = 7;
constexpr int DUMP_LINES = 16;
constexpr int DUMP_BYTES_PER_LINE = 16;
constexpr int DUMP_OFFSET_COLUMN = 1;
constexpr int DUMP_HEX_COLUMN = 6;      // byte i at 6 + 3i
constexpr int DUMP_CHAR_COLUMN = 59;    // byte i at 59 + i

void format_hex_byte(uint16_t value, char* text);
uint8_t parse_hex_byte(char* text);
uint16_t parse_hex_word(const char* text);
uint32_t parse_hex_long(const char* text);
void put_hex_byte(int column, int row, uint16_t value, uint8_t attribute);
void put_hex_digit(int column, int row, uint16_t value, uint8_t attribute);
// How many digits value takes in base (at least one).
int digit_count(uint32_t value, uint32_t base);
void copy_bounded(char* destination, const char* source, int count);
void append_bounded(char* destination, const char* source, int count);
int dbcs_byte_class(const uint8_t* start, const uint8_t* p);
// Whether a byte can open a two-byte Shift-JIS character (the shared class of platform/terminal/sjis.h).
inline bool is_sjis_lead(uint8_t byte) { return platform::sjis_lead_byte(byte); }
// The character column of one line of buffer from column on, as the dump page shows it in style.
void draw_char_line(int column, int row, int line_index, int last, const uint8_t* buffer, CharPanelStyle style);
// Paints rows 7..22 from lines top..top+15 of buffer; last is the buffer's last line.
void draw_dump_page(int top, int last, const uint8_t* buffer);
