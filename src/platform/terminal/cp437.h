// How bytes of the video pages look on a Unicode terminal: code page 437 glyphs, and
// Shift-JIS pairs as the DOS/V video BIOS joins them.
#pragma once

#include <cstdint>
#include <string>

#include "platform/terminal/sjis.h"

namespace platform {

// The code page 437 glyph of a byte, as UTF-8. 00h-1Fh and 7Fh are the IBM graphics
// (0x18 up arrow, 0x11 left pointer); 00h and FFh draw as a space.
const char* cp437_glyph(uint8_t byte);
// The same glyph for a terminal that draws East Asian ambiguous-width characters two
// cells wide: glyphs it would widen (box drawing, Greek, most accented letters) get a
// narrow ASCII stand-in so the 80-column grid stays aligned.
const char* cp437_narrow_glyph(uint8_t byte);
uint32_t cp437_codepoint(uint8_t byte);

// The character of a Shift-JIS pair, 0 when the pair is not one (unassigned codes).
uint32_t sjis_pair_codepoint(uint8_t lead, uint8_t trail);
// A character typed on the terminal as Shift-JIS: 1 or 2 bytes, 0 when it has none.
int codepoint_to_sjis(uint32_t codepoint, uint8_t out[2]);
// East Asian Wide or Fullwidth: two cells on every terminal. Other characters of a
// Shift-JIS pair are ambiguous: one cell or two, as the terminal decides.
bool wide_codepoint(uint32_t codepoint);

void append_utf8(std::string& out, uint32_t codepoint);

}  // namespace platform
