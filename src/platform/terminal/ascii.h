// ASCII letters in DOS texts, drive letters, hot keys and hex digits. Bytes above 7Fh (Shift-JIS,
// code page 437) are never letters here, whatever the locale says: after setlocale, isalpha and
// toupper may take them for letters and move them.
#pragma once

#include <cstdint>

constexpr bool ascii_letter(uint8_t character) {
    return (character >= 'a' && character <= 'z') || (character >= 'A' && character <= 'Z');
}

constexpr uint8_t upper_case(uint8_t character) {
    return character >= 'a' && character <= 'z' ? static_cast<uint8_t>(character - 'a' + 'A') : character;
}

constexpr char upper_case(char character) {
    return static_cast<char>(upper_case(static_cast<uint8_t>(character)));
}
