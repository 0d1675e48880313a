// zelfnt: writes the dot patterns of the DOS/V display font into one font file of raw
// glyphs, a 480-byte header of 96 row entries and then the glyphs row by row.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

constexpr int kFirstRow = 0x21;            // JIS rows 0x21 to 0x7F are full-width
constexpr int kHalfWidthRow = 0x80;        // stands for the half-width characters
constexpr int kRowCount = kHalfWidthRow - kFirstRow + 1;
constexpr int kFirstCell = 0x21;
constexpr int kLastFullWidthCell = 0x7E;
constexpr int kLastHalfWidthCell = 0xFF;
constexpr int kNoCell = kFirstCell - 1;    // last_cell of a row whose cells were all trimmed

constexpr std::size_t kFullWidthGlyphBytes = 32;   // 16 x 16 dots, 2 bytes a dot row
constexpr std::size_t kHalfWidthGlyphBytes = 16;   // 8 x 16 dots, 1 byte a dot row
constexpr std::size_t kHeaderEntryBytes = 5;       // size byte, 32-bit offset
constexpr std::size_t kHeaderBytes = kRowCount * kHeaderEntryBytes;
static_assert(kHeaderBytes == 480);
constexpr std::size_t kMaxFileNameChars = 63;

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
    std::array<uint8_t, kRowCount> glyph_size{};
    std::array<uint32_t, kRowCount> row_offset{};
};

// JIS code j1 x 256 + j2 to its Shift-JIS code, lead byte in the high byte.
uint16_t jis_to_sjis(uint16_t jis);

// The glyph of code row x 256 + cell from the display font into pattern (32 bytes of room);
// returns the glyph size, 16 for row 0x80 and 32 for the others.
std::size_t read_font_pattern(uint16_t code, uint8_t* pattern);

// An argument is an option group when it begins with '-' or with the switch character.
FontMakerOptions parse_arguments(const std::vector<std::string>& arguments, char switch_char);

bool row_left_out(const FontMakerOptions& options, int row);

// The row's last cell after trimming, kNoCell when every cell was trimmed.
int last_cell(const FontMakerOptions& options, int row);

// The header's 480 bytes: per row its size byte and its offset, little-endian.
std::array<uint8_t, kHeaderBytes> encode_header(const FontFileHeader& header);

// The whole program: arguments without the program name; returns the exit status.
int run_font_maker(const std::vector<std::string>& arguments);
