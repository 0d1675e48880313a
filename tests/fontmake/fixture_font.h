// Small .hex fonts of our own for the font maker's tests, and the Unicode code point of a
// Shift-JIS pair (the same mapping the font service uses, so that fixtures can place
// glyphs on JIS cells).
#pragma once

#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace fontmake_test {

using Pattern = std::vector<uint8_t>;   // 16 bytes (8 x 16) or 32 bytes (16 x 16)

// A pattern that tells glyphs apart and is neither empty nor solid.
inline Pattern distinct_pattern(uint32_t seed, std::size_t bytes) {
    Pattern pattern(bytes);
    for (std::size_t i = 0; i < bytes; ++i) pattern[i] = static_cast<uint8_t>(((seed * 7 + i * 13) & 0x7F) | 0x01);
    return pattern;
}

inline std::string hex_line(uint32_t code_point, const Pattern& pattern) {
    char head[16];
    std::snprintf(head, sizeof head, "%04X:", code_point);
    std::string line = head;
    for (uint8_t byte : pattern) {
        char digits[3];
        std::snprintf(digits, sizeof digits, "%02X", byte);
        line += digits;
    }
    return line + "\n";
}

inline void write_text_file(const std::string& path, const std::string& text) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) return;
    std::fwrite(text.data(), 1, text.size(), file);
    std::fclose(file);
}

inline void write_hex_font(const std::string& path, const std::map<uint32_t, Pattern>& glyphs) {
    std::string text;
    for (const auto& [code_point, pattern] : glyphs) text += hex_line(code_point, pattern);
    write_text_file(path, text);
}

// A new folder below /tmp named after prefix; empty when it cannot be made.
std::string make_temp_directory(const std::string& prefix);

// 0 when the pair is no CP932 character.
uint32_t code_point_of_sjis(uint16_t sjis);

// The pattern of a code point as the .hex file at path gives it; empty when absent.
Pattern pattern_in_hex_file(const std::string& path, uint32_t code_point);

}  // namespace fontmake_test
