// The DOS/V font read service over a .hex bitmap font, looked up through Shift-JIS ->
// Unicode. The file is read once; its lines are indexed lazily, only as far as the codes
// asked for so far, so a program that needs a few rows of glyphs never parses the rest.
#include "platform/terminal/font.h"

#include <iconv.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <unordered_map>

namespace platform {
namespace {

constexpr std::size_t HALF_WIDTH_HEX_DIGITS = 32;   // 8 x 16 dots
constexpr std::size_t FULL_WIDTH_HEX_DIGITS = 64;   // 16 x 16 dots
constexpr std::size_t MAX_CODE_POINT_DIGITS = 6;
constexpr int GLYPH_HEIGHT = 16;
constexpr uint32_t HALF_WIDTH_KATAKANA_FIRST = 0xA1;
constexpr uint32_t HALF_WIDTH_KATAKANA_LAST = 0xDF;
constexpr uint32_t UNICODE_HALF_WIDTH_KATAKANA = 0xFF61;  // U+FF61 is the glyph of byte 0xA1

struct GlyphLine {
    std::size_t offset;   // of the first hex digit of the dots
    bool wide;            // 16 dots wide, else 8
};

struct HexFont {
    bool open = false;
    std::string text;                                 // the whole file
    std::size_t scan_position = 0;                    // first byte not yet indexed
    bool seen_any = false;                            // a glyph line was indexed
    std::unordered_map<uint32_t, GlyphLine> glyphs;   // code point -> its hex digits
    iconv_t from_shift_jis = reinterpret_cast<iconv_t>(-1);
};

HexFont& font() {
    static HexFont instance;
    return instance;
}

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// Indexes the line at hex.scan_position and moves past it. Lines that are no glyph
// ("CODEPOINT:" and 32 or 64 hex digits) are passed over. Returns the code point indexed.
std::optional<uint32_t> index_next_line(HexFont& hex) {
    const std::string& text = hex.text;
    std::size_t position = hex.scan_position;
    std::size_t line_end = text.find('\n', position);
    if (line_end == std::string::npos) line_end = text.size();
    hex.scan_position = line_end < text.size() ? line_end + 1 : line_end;

    std::size_t end = line_end;
    if (end > position && text[end - 1] == '\r') --end;
    uint32_t code_point = 0;
    std::size_t digits = 0;
    while (position < end && hex_value(text[position]) >= 0 && digits < MAX_CODE_POINT_DIGITS) {
        code_point = code_point * 16 + static_cast<uint32_t>(hex_value(text[position]));
        ++position;
        ++digits;
    }
    if (digits == 0 || position >= end || text[position] != ':') return std::nullopt;
    ++position;
    const std::size_t length = end - position;
    if (length != HALF_WIDTH_HEX_DIGITS && length != FULL_WIDTH_HEX_DIGITS) return std::nullopt;
    for (std::size_t i = position; i < end; ++i) {
        if (hex_value(text[i]) < 0) return std::nullopt;
    }
    hex.seen_any = true;
    hex.glyphs.emplace(code_point, GlyphLine{position, length == FULL_WIDTH_HEX_DIGITS});
    return code_point;
}

// The glyph's line, scanning further into the file only when the lines indexed so far do
// not hold it. A code the font lacks costs one scan to the end, after which every answer
// comes from the index; the order of the lines is not relied on.
std::optional<GlyphLine> find_glyph(uint32_t code_point) {
    HexFont& hex = font();
    if (auto found = hex.glyphs.find(code_point); found != hex.glyphs.end()) return found->second;
    while (hex.scan_position < hex.text.size()) {
        if (index_next_line(hex) == code_point) return hex.glyphs.find(code_point)->second;
    }
    return std::nullopt;
}

std::optional<uint32_t> code_point_of_double_byte(uint16_t code) {
    HexFont& hex = font();
    if (hex.from_shift_jis == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
    char input[2] = {static_cast<char>(code >> 8), static_cast<char>(code & 0xFF)};
    unsigned char output[8] = {};
    char* in = input;
    std::size_t in_left = sizeof input;
    char* out = reinterpret_cast<char*>(output);
    std::size_t out_left = sizeof output;
    iconv(hex.from_shift_jis, nullptr, nullptr, nullptr, nullptr);
    if (iconv(hex.from_shift_jis, &in, &in_left, &out, &out_left) == static_cast<std::size_t>(-1)) {
        return std::nullopt;
    }
    // One character, and only one, must come out of the pair.
    if (in_left != 0 || sizeof output - out_left != 4) return std::nullopt;
    return static_cast<uint32_t>(output[0]) | static_cast<uint32_t>(output[1]) << 8 |
           static_cast<uint32_t>(output[2]) << 16 | static_cast<uint32_t>(output[3]) << 24;
}

std::optional<uint32_t> code_point_of_single_byte(uint16_t code) {
    if (code >= 0x20 && code <= 0x7E) return code;
    if (code >= HALF_WIDTH_KATAKANA_FIRST && code <= HALF_WIDTH_KATAKANA_LAST) {
        return UNICODE_HALF_WIDTH_KATAKANA + (code - HALF_WIDTH_KATAKANA_FIRST);
    }
    return std::nullopt;
}

// Decodes the glyph at offset into pattern at the requested width. An 8-dot glyph asked for
// at full width is centred; a 16-dot glyph asked for at half width gives its left half.
void decode_glyph(const GlyphLine& glyph, int width, uint8_t* pattern) {
    const std::string& text = font().text;
    const std::size_t offset = glyph.offset;
    const bool glyph_is_wide = glyph.wide;
    const int glyph_bytes_per_row = glyph_is_wide ? 2 : 1;
    for (int row = 0; row < GLYPH_HEIGHT; ++row) {
        unsigned row_dots = 0;
        for (int byte = 0; byte < glyph_bytes_per_row; ++byte) {
            const std::size_t digit = offset + static_cast<std::size_t>((row * glyph_bytes_per_row + byte) * 2);
            row_dots = row_dots << 8 |
                       static_cast<unsigned>(hex_value(text[digit]) << 4 | hex_value(text[digit + 1]));
        }
        if (width == 16) {
            if (!glyph_is_wide) row_dots <<= 4;
            pattern[row * 2] = static_cast<uint8_t>(row_dots >> 8);
            pattern[row * 2 + 1] = static_cast<uint8_t>(row_dots & 0xFF);
        } else {
            pattern[row] = static_cast<uint8_t>(glyph_is_wide ? row_dots >> 8 : row_dots);
        }
    }
}

}  // namespace

std::string display_font_path() {
    const char* setting = std::getenv(FONT_PATH_VARIABLE);
    if (setting != nullptr && *setting != '\0') return setting;
    return DEFAULT_FONT_PATH;
}

bool open_display_font(std::string& error) {
    close_display_font();
    HexFont& hex = font();
    const std::string path = display_font_path();
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) {
        error = "can't open font '" + path + "': " + std::strerror(errno);
        return false;
    }
    char buffer[65536];
    std::size_t count;
    while ((count = std::fread(buffer, 1, sizeof buffer, file)) > 0) hex.text.append(buffer, count);
    const bool failed = std::ferror(file) != 0;
    const int read_errno = errno;
    std::fclose(file);
    if (failed) {
        hex.text.clear();
        error = "can't read font '" + path + "': " + std::strerror(read_errno);
        return false;
    }
    while (hex.scan_position < hex.text.size() && !hex.seen_any) index_next_line(hex);
    if (!hex.seen_any) {
        hex.text.clear();
        hex.scan_position = 0;
        error = "font '" + path + "' holds no glyphs (expected lines CODEPOINT:HEXDOTS)";
        return false;
    }
    hex.from_shift_jis = iconv_open("UTF-32LE", "CP932");
    if (hex.from_shift_jis == reinterpret_cast<iconv_t>(-1)) {
        close_display_font();
        error = "can't convert Shift-JIS codes (iconv CP932): " + std::string(std::strerror(errno));
        return false;
    }
    hex.open = true;
    return true;
}

void close_display_font() {
    HexFont& hex = font();
    if (hex.from_shift_jis != reinterpret_cast<iconv_t>(-1)) iconv_close(hex.from_shift_jis);
    hex = HexFont{};
}

bool dos_v_read_font(uint16_t code, int width, int height, uint8_t* pattern) {
    if ((width != 16 && width != 8) || height != GLYPH_HEIGHT) return false;
    const std::size_t bytes = static_cast<std::size_t>(width / 8 * height);
    std::memset(pattern, 0, bytes);
    if (!font().open) return true;
    const std::optional<uint32_t> code_point =
        code > 0xFF ? code_point_of_double_byte(code) : code_point_of_single_byte(code);
    if (!code_point) return true;
    if (std::optional<GlyphLine> glyph = find_glyph(*code_point)) decode_glyph(*glyph, width, pattern);
    return true;
}

}  // namespace platform
