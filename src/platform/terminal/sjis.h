// Shift-JIS byte classes, for everything that walks, cuts or shows texts of DOS bytes.
#pragma once

#include <cstddef>
#include <cstdint>

namespace platform {

constexpr bool sjis_lead_byte(uint8_t byte) { return (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC); }
constexpr bool sjis_trail_byte(uint8_t byte) { return (byte >= 0x40 && byte <= 0x7E) || (byte >= 0x80 && byte <= 0xFC); }

// How many bytes of text (length bytes) fit in limit bytes without parting a lead byte from
// its trail byte. Characters are taken from the start of the text, so a trail byte is never
// read as the lead byte of the next character.
constexpr std::size_t sjis_cut(const uint8_t* text, std::size_t length, std::size_t limit) {
    std::size_t end = 0;
    while (end < length) {
        const std::size_t width = sjis_lead_byte(text[end]) && end + 1 < length && sjis_trail_byte(text[end + 1]) ? 2 : 1;
        if (end + width > limit) break;
        end += width;
    }
    return end;
}

}  // namespace platform
