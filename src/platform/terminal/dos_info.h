// Small DOS answers for the tools: the switch character (INT 21h AX=3700h) and console
// text in the user's character set.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

namespace platform {

// INT 21h AX=3700h: the character DOS expects before options, returned in DL.
char dos_switch_char();

// True when the locale's character set (after setlocale(LC_ALL, "")) is Shift-JIS, so the
// program's Shift-JIS texts can go out as they are.
bool user_charset_is_shift_jis();

// Shift-JIS text as the user's terminal shows it: unchanged for a Shift-JIS locale, else
// UTF-8. A byte that is no valid Shift-JIS character and every control character (00h-1Fh,
// DEL) become '?', so a listing of raw codes never sends stray bytes or control characters
// to the terminal.
std::string dos_text_for_user(std::string_view text);

// Writes Shift-JIS text to stream in the user's character set (DOS console output). The
// text's own line ends, tabs and bells stay; the text between them goes through
// dos_text_for_user.
void write_dos_text(std::FILE* stream, std::string_view text);

}  // namespace platform
