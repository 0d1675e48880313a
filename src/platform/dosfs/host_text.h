// Texts crossing between the DOS side and Linux. What the user types and the screens show is
// Shift-JIS bytes (code page 932); Linux takes file names and command lines in the character
// set of the user's locale, UTF-8 on most systems. Names inside a FAT volume stay Shift-JIS:
// they are the volume's own bytes, never handed to Linux.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace platform {

// The character set host texts are in: the locale's (LC_ALL, LC_CTYPE, LANG), UTF-8 where the
// locale names nothing beyond ASCII (the C locale cannot hold a Japanese name at all, and
// the terminal front-end speaks UTF-8 already).
const std::string& host_charset();

// A host path or a command line typed as Shift-JIS, as Linux is to get it. Bytes that make
// no Shift-JIS character, and characters the host set lacks, are handed over as they are, so
// a name that is already in the host's bytes still reaches its file.
std::string host_text(std::string_view dos_text);

// A host text (a file name, the program's path) as Shift-JIS bytes for the screen and for
// DOS-side texts; what has no Shift-JIS form stays as it is.
std::string dos_text(std::string_view host_text);

// A UTF-16 text (a long file name, surrogate pairs too) as Shift-JIS bytes for the screen, and
// in the host's character set for host paths. A character the target set lacks, and a lone
// surrogate, become '?'.
std::string dos_text_of_utf16(std::u16string_view text);
std::string host_text_of_utf16(std::u16string_view text);

// DOS text (Shift-JIS) as UTF-16, for a long file name. False when a byte makes no Shift-JIS
// character: such a name has no UTF-16 form to store.
bool utf16_of_dos_text(std::string_view text, std::u16string& out);
// Whether a host text is short enough to be one element of a host path (a file's name).
bool fits_host_name(std::string_view host_text);

}  // namespace platform
