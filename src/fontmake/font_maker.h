// zelfnt: writes the dot patterns of the DOS/V display font into one font file of raw
// glyphs, a 480-byte header of 96 row entries and then the glyphs row by row.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

constexpr int FIRST_ROW = 0x21;            // JIS rows 0x21 to 0x7F are full-width
constexpr int HALF_WIDTH_ROW = 0x80;        // stands for the half-width characters
constexpr int ROW_COUNT = HALF_WIDTH_ROW - FIRST_ROW + 1;
constexpr int FIRST_CELL = 0x21;
constexpr int LAST_FULL_WIDTH_CELL = 0x7E;
constexpr int LAST_HALF_WIDTH_CELL = 0xFF;
constexpr int NO_CELL = FIRST_CELL - 1;    // last_cell of a row whose cells were all trimmed

constexpr std::size_t FULL_WIDTH_GLYPH_BYTES = 32;   // 16 x 16 dots, 2 bytes a dot row
constexpr std::size_t HALF_WIDTH_GLYPH_BYTES = 16;   // 8 x 16 dots, 1 byte a dot row
constexpr std::size_t HEADER_ENTRY_BYTES = 5;       // size byte, 32-bit offset
constexpr std::size_t HEADER_BYTES = ROW_COUNT * HEADER_ENTRY_BYTES;
static_assert(HEADER_BYTES == 480);
constexpr std::size_t MAX_FILE_NAME_CHARS = 63;

struct FontMakerOptions {
    bool ruled_lines_only = false;        // K: rows 0x28, 0x2B and 0x2C only
    bool no_level2_kanji = false;         // 2: leave out rows 0x50 to 0x7E
    bool no_machine_dependent = false;    // I: leave out rows 0x29-0x2F and 0x75-0x7E
    bool trim_empty = false;              // S: trim trailing cells without a dot
    bool trim_solid = false;              // T: trim trailing cells of solid blocks
    std::string file_name;                // the last argument that is no option group
};

// The two tables of the header, collected while the glyphs are written.
struct FontFileHeader {
    std::array<uint8_t, ROW_COUNT> glyph_size{};
    std::array<uint32_t, ROW_COUNT> row_offset{};
};

// JIS code j1 x 256 + j2 to its Shift-JIS code, lead byte in the high byte.
uint16_t jis_to_sjis(uint16_t jis);

// The glyph of code row x 256 + cell from the display font into pattern (32 bytes of room);
// returns the glyph size, 16 for row 0x80 and 32 for the others.
std::size_t read_font_pattern(uint16_t code, uint8_t* pattern);

// An argument is an option group when it begins with '-' or with the switch character.
FontMakerOptions parse_arguments(const std::vector<std::string>& arguments, char switch_char);

bool row_left_out(const FontMakerOptions& options, int row);

// The row's last cell after trimming, NO_CELL when every cell was trimmed.
int last_cell(const FontMakerOptions& options, int row);

// The header's 480 bytes: per row its size byte and its offset, little-endian.
std::array<uint8_t, HEADER_BYTES> encode_header(const FontFileHeader& header);

// The whole program: arguments without the program name; returns the exit status.
int run_font_maker(const std::vector<std::string>& arguments);
