// The DOS/V font read service (INT 10h AX=1800h) over a 16-dot bitmap font in the .hex
// format: one glyph a line, "CODEPOINT:HEXDOTS", 32 hex digits for 8 x 16 glyphs and 64 for
// 16 x 16. Codes are Shift-JIS: two-byte codes are full-width characters, single bytes
// ASCII and half-width katakana.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace platform {

constexpr const char* DEFAULT_FONT_PATH = "/usr/share/unifont/unifont_jp.hex";
constexpr const char* FONT_PATH_VARIABLE = "ZELFNT_FONT";   // names another .hex font
constexpr std::size_t MAX_PATTERN_BYTES = 32;                // 16 x 16 dots

// The font the service reads: $ZELFNT_FONT when set and not empty, else the default.
std::string display_font_path();

// Loads the font once. false with a message in error when the file cannot be read or holds
// no glyph line at all; a later read then gives empty patterns.
bool open_display_font(std::string& error);
void close_display_font();

// INT 10h AX=1800h, BX=0: code in CX (full-width: lead byte in CH, trail byte in CL;
// half-width: CH=0, CL=the byte), width in DH (16 or 8 dots), height in DL (16 dots).
// Fills width / 8 x height bytes of pattern, dot row after dot row, leftmost dot in the high
// bit. A code without glyph gives zeros. false, with pattern untouched, for a size the
// service does not know.
bool dos_v_read_font(uint16_t code, int width, int height, uint8_t* pattern);

}  // namespace platform
