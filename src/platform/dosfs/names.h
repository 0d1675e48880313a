// DOS paths and 8.3 names, byte by byte: Shift-JIS lead and trail bytes stay together, so a
// trail byte of 5Ch is no separator and a trail byte in a..z is not upper-cased.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/layout/directory_entry.h"

namespace platform::dosfs {

using ShortName = std::array<uint8_t, dir_entry::STORED_NAME_BYTES>;
using RawEntry = std::array<uint8_t, dir_entry::BYTES>;

bool is_lead_byte(uint8_t byte);

// Splits text at '\' and '/' (not inside a Shift-JIS pair); empty pieces are dropped.
std::vector<std::string> split_path(const std::string& text);

// The stored form of one path component: upper-cased, padded with spaces, a first byte E5h as
// 05h. False for ".", "..", an empty name, a name or extension that is too long, more than one
// dot, and characters DOS refuses in names (control bytes, blanks, wildcards, " * + , / : ; < =
// > ? [ \ ] |).
bool make_short_name(const std::string& component, ShortName& name);

// A stored 11-byte name upper-cased (both bytes of a Shift-JIS pair left alone), and whether it
// is the one asked for, without regard to case.
ShortName folded_short_name(const uint8_t* stored);
bool same_short_name(const uint8_t* stored, const ShortName& wanted);

// "NAME.EXT" of a stored entry, with 05h shown as E5h again.
std::string display_name(const uint8_t* stored);

// What a path component can match in a directory: the stored 8.3 name (when the component is
// one) and the long name (when the component has a UTF-16 form a long name can hold).
struct NameQuery {
    bool has_short = false;
    ShortName short_name{};
    bool has_long = false;
    std::u16string long_name;
};
// False when the component can match nothing.
bool make_query(const std::string& component, NameQuery& query);
bool query_matches(const NameQuery& query, const uint8_t* stored, const std::u16string* long_name);

// Long names are compared as Windows compares them: each UTF-16 unit upper-cased alone.
char16_t fold_long_name_unit(char16_t unit);
bool same_long_name(std::u16string_view a, std::u16string_view b);

// How a new entry of a component is named. An 8.3 name in upper case is stored as it is; one
// whose name and extension are each in one case has the lower-case one kept in the entry's
// case bits, as Windows NT and mtools store it; any other name becomes a long name with an
// 8.3 alias. Trailing blanks and dots are dropped from a long name, as Windows drops them.
struct NewName {
    bool long_form = false;
    ShortName short_name{};     // the 8.3 name, when not long_form
    uint8_t case_bits = 0;      // dir_entry::CASE_LOWER_BASE / CASE_LOWER_EXT
    std::u16string long_name;   // when long_form
};
// DOS_OK, or DOS_PATH_NOT_FOUND for a name no directory can hold: over 255 UTF-16 units, a
// character " * / : < > ? \ | or a control character, bytes that make no Shift-JIS text.
int make_new_name(const std::string& component, NewName& name);

// The 8.3 alias of a long name by Windows' rules: upper-cased, blanks and dots dropped but the
// last dot, a character no 8.3 name holds as '_', the first 6 characters and "~1", "~2", ...
// (fewer characters from "~10" on), the extension from the last dot, 3 characters. A long name
// that is an 8.3 name in upper case but for its case takes that name when free. taken tells
// whether a stored name is in the directory already. False when every alias is taken.
bool make_alias(std::u16string_view long_name, const std::function<bool(const ShortName&)>& taken, ShortName& alias);

// The long-name pieces of name for the short entry whose stored name is alias, in the order
// they stand on the disk (the last piece first, sequence 1 right before the short entry).
std::vector<RawEntry> long_name_pieces(std::u16string_view name, const ShortName& alias);

}  // namespace platform::dosfs
