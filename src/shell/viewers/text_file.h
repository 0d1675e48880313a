// Reading a file as a DOS text stream while keeping byte offsets: the help viewer and the
// pager note where pages start and seek back to them.
#pragma once

#include <cstdio>

constexpr int TEXT_FILE_END = 0x1A;   // Ctrl+Z ends a text file

// One character as a text stream gives it: CR LF comes as LF, and Ctrl+Z (left in the stream,
// so every later read meets it again) or a read error is the end of the file. The stream
// position stays the byte offset of the next character in the file.
inline int read_text_char(std::FILE* file) {
    const int character = std::fgetc(file);
    if (character == TEXT_FILE_END) std::ungetc(character, file);
    if (character == EOF || character == TEXT_FILE_END) return EOF;
    if (character == '\r') {
        const int following = std::fgetc(file);
        if (following == '\n') return '\n';
        if (following != EOF) std::ungetc(following, file);
    }
    return character;
}
