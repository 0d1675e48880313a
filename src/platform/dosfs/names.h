// DOS paths and 8.3 names, byte by byte: Shift-JIS lead and trail bytes stay together, so a
// trail byte of 5Ch is no separator and a trail byte in a..z is not upper-cased.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/layout/directory_entry.h"

namespace platform::dosfs {

using ShortName = std::array<uint8_t, dir_entry::STORED_NAME_BYTES>;

bool is_lead_byte(uint8_t byte);

// Splits text at '\' and '/' (not inside a Shift-JIS pair); empty pieces are dropped.
std::vector<std::string> split_path(const std::string& text);

// The stored form of one path component: upper-cased, padded with spaces, a first byte E5h as
// 05h. False for ".", "..", an empty name, a name or extension that is too long, more than one
// dot, and characters DOS refuses in names (control bytes, blanks, wildcards, " * + , / : ; < =
// > ? [ \ ] |).
bool make_short_name(const std::string& component, ShortName& name);

// Whether a stored 11-byte name is the one asked for, without regard to case.
bool same_short_name(const uint8_t* stored, const ShortName& wanted);

// "NAME.EXT" of a stored entry, with 05h shown as E5h again.
std::string display_name(const uint8_t* stored);

}  // namespace platform::dosfs
