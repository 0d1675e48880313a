#include "disk/long_name_sets.h"

#include <array>
#include <cstring>
#include <utility>
#include <vector>

#include "platform/terminal/ascii.h"
#include "platform/layout/directory_entry.h"

namespace long_name_sets {
namespace {

using dir_entry::BYTES;

const uint8_t* entry_at(const uint8_t* entries, std::size_t index) { return entries + index * BYTES; }

bool deleted_piece(const uint8_t* piece) {
    return dir_entry::is_long_name_piece(piece) && piece[dir_entry::LONG_NAME_SEQUENCE] == dir_entry::DELETED_MARK;
}

// How a piece's 13 characters stand: all name characters, the name's end inside it (0000h and
// only FFFFh after), or damaged (padding before the end, characters after it).
enum class PieceShape { FULL, ENDS, DAMAGED };

PieceShape read_piece(const uint8_t* piece, std::u16string& name) {
    bool ended = false;
    for (std::size_t i = 0; i < dir_entry::LONG_NAME_PIECE_CHARACTERS; ++i) {
        const char16_t c = dir_entry::long_name_character(piece, i);
        if (ended) {
            if (c != 0xFFFF) return PieceShape::DAMAGED;
        } else if (c == 0) {
            ended = true;
        } else if (c == 0xFFFF) {
            return PieceShape::DAMAGED;
        } else {
            name.push_back(c);
        }
    }
    return ended ? PieceShape::ENDS : PieceShape::FULL;
}

// Bytes DOS takes in a short name's first place: no space, no mark of a free or deleted entry,
// none of the characters names cannot hold, no lower case (DOS stores names upper-cased).
bool can_begin_short_name(uint8_t byte) {
    if (byte <= 0x20 && byte != dir_entry::E5_STAND_IN) return false;
    if (byte == dir_entry::DELETED_MARK || byte == 0x7F) return false;
    if (byte >= 'a' && byte <= 'z') return false;
    return std::strchr("\"*+,./:;<=>?[\\]|", byte) == nullptr;
}

// Whether byte can be what an alias makes of the long name's ASCII character c: a letter
// upper-cased, a digit as it is, any other character itself or '_' in its place.
bool alias_byte_agrees(uint8_t byte, char16_t c) {
    if ((c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9'))
        return byte == static_cast<uint8_t>(c >= u'a' && c <= u'z' ? c - u'a' + u'A' : c);
    return byte == static_cast<uint8_t>(c) || byte == '_';
}

// The extension an alias takes from the long name's characters after its last dot: upper-cased,
// '_' for one a short name cannot hold, spaces dropped, at most three. Windows drops the spaces
// before it counts three, mtools after (".t x t" gives TXT, or TX). false when a character is
// beyond ASCII: the code page decides what it becomes.
bool alias_extension(const std::u16string& name, std::size_t dot, bool spaces_first,
                     uint8_t (&extension)[dir_entry::EXT_BYTES]) {
    std::memset(extension, ' ', sizeof extension);
    std::size_t stored = 0;
    std::size_t counted = 0;
    for (std::size_t i = dot + 1; i < name.size() && stored < dir_entry::EXT_BYTES && counted < dir_entry::EXT_BYTES;
         ++i) {
        const char16_t c = name[i];
        if (c >= 0x80) return false;
        if (!spaces_first) ++counted;
        if (c == u' ') continue;
        const uint8_t byte = upper_case(static_cast<uint8_t>(c));
        extension[stored++] = std::strchr("+,;=[]", byte) != nullptr ? static_cast<uint8_t>('_') : byte;
    }
    return true;
}

// Whether the short entry's extension is one an alias gets from the long name: none without a
// dot past the leading ones, else alias_extension's in either way of counting.
bool extension_agrees(const uint8_t* short_entry, const std::u16string& name) {
    std::size_t start = 0;
    while (start < name.size() && name[start] == u'.') ++start;
    const std::size_t dot = name.find_last_of(u'.');
    const uint8_t* stored = short_entry + dir_entry::EXT;
    if (dot == std::u16string::npos || dot < start) return std::memcmp(stored, "   ", dir_entry::EXT_BYTES) == 0;
    for (const bool spaces_first : {true, false}) {
        uint8_t extension[dir_entry::EXT_BYTES];
        if (!alias_extension(name, dot, spaces_first, extension)) return true;
        if (std::memcmp(stored, extension, dir_entry::EXT_BYTES) == 0) return true;
    }
    return false;
}

std::u16string without_dots_and_spaces(const std::u16string& text) {
    std::u16string kept;
    for (const char16_t c : text)
        if (c != u'.' && c != u' ') kept.push_back(c);
    return kept;
}

// Whether the short entry, first_byte in its first place, can be the alias made of the long
// name. An alias takes its name from the long name's characters before the last dot, and its
// extension from those after it, leaving out dots and spaces (a long name that is all an
// extension, as ".profile", gives its name), upper-cased, '_' for one a short name cannot hold.
// The name's first two places are looked at (after them the systems put a number or a hash)
// and the extension's three; a character beyond ASCII becomes what the code page makes of it,
// one byte or two, so from the first such character on any bytes agree.
bool is_alias_of(const uint8_t* entry, uint8_t first_byte, const std::u16string& name) {
    const std::size_t dot = name.rfind(u'.');
    std::u16string base = without_dots_and_spaces(name.substr(0, dot));
    std::u16string extension;
    if (dot != std::u16string::npos) extension = without_dots_and_spaces(name.substr(dot + 1));
    if (base.empty()) std::swap(base, extension);
    if (base.empty()) return false;
    if (base[0] < 0x80) {
        if (!alias_byte_agrees(dir_entry::shown_first_byte(first_byte), base[0])) return false;
        // A base of one character is followed by blanks or by the number's '~'.
        const uint8_t second = entry[dir_entry::NAME + 1];
        if (base.size() == 1 ? second != ' ' && second != '~'
                             : base[1] < 0x80 && !alias_byte_agrees(second, base[1]) && second != '~')
            return false;
    }
    // Some systems cut the extension to three characters before they leave out its spaces
    // ("d e f" gives "DE"): past its first place, the alias's extension may end early.
    for (std::size_t at = 0; at < dir_entry::EXT_BYTES; ++at) {
        const uint8_t byte = entry[dir_entry::EXT + at];
        if (byte == ' ') {
            if (at == 0 && !extension.empty()) return false;
            for (++at; at < dir_entry::EXT_BYTES; ++at)
                if (entry[dir_entry::EXT + at] != ' ') return false;
            return true;
        }
        if (at >= extension.size()) return false;
        if (extension[at] >= 0x80) return true;
        if (!alias_byte_agrees(byte, extension[at])) return false;
    }
    return true;
}

// Renumbers a copy of the set and the short entry and reads it back as a whole set.
bool reads_back_whole(const uint8_t* entries, std::size_t index, std::size_t pieces, uint8_t first_byte,
                      const std::u16string& name) {
    std::vector<uint8_t> copy(entries + (index - pieces) * BYTES, entries + (index + 1) * BYTES);
    copy[pieces * BYTES + dir_entry::NAME] = first_byte;
    renumber_set(copy.data(), pieces, pieces);
    const dir_entry::LongName read = dir_entry::long_name_before(copy.data(), pieces + 1, pieces);
    return read.valid && read.pieces == pieces && read.name == name;
}

}  // namespace

DeletedSet deleted_set_before(const uint8_t* entries, std::size_t count, std::size_t index) {
    DeletedSet set;
    if (index == 0 || index >= count || dir_entry::is_long_name_piece(entry_at(entries, index))) return set;
    std::u16string name;
    for (std::size_t k = 1; k <= dir_entry::LONG_NAME_MAX_PIECES && k <= index; ++k) {
        const uint8_t* piece = entry_at(entries, index - k);
        if (!deleted_piece(piece)) return set;
        if (k == 1) set.checksum = piece[dir_entry::LONG_NAME_CHECKSUM];
        if (piece[dir_entry::LONG_NAME_CHECKSUM] != set.checksum) return set;
        const PieceShape shape = read_piece(piece, name);
        if (shape == PieceShape::DAMAGED) return set;
        // A full piece is the last when no piece of the same set stands before it.
        const bool more = shape == PieceShape::FULL && k < dir_entry::LONG_NAME_MAX_PIECES && k < index &&
                          deleted_piece(entry_at(entries, index - k - 1)) &&
                          entry_at(entries, index - k - 1)[dir_entry::LONG_NAME_CHECKSUM] == set.checksum;
        if (more) continue;
        // No set ever has a piece before its last one: a piece there (live, or deleted with
        // another checksum) says this one was not the last, and the name would come back cut.
        if (k < index && dir_entry::is_long_name_piece(entry_at(entries, index - k - 1))) return set;
        if (name.empty() || name.size() > dir_entry::LONG_NAME_MAX_CHARACTERS) return set;
        // A file made after the deletion takes the first free slots, the set's last pieces: what
        // stays ends in a full piece and reads as a shorter name. Such a name is taken only when
        // the short name's extension is the one it gives (a cut name has lost its own).
        if (shape == PieceShape::FULL && !extension_agrees(entry_at(entries, index), name)) return set;
        set.found = true;
        set.pieces = k;
        set.name = std::move(name);
        return set;
    }
    return set;
}

SetRestore restorable_set(const uint8_t* entries, std::size_t count, std::size_t index) {
    SetRestore restore;
    const DeletedSet set = deleted_set_before(entries, count, index);
    if (!set.found) return restore;
    std::array<uint8_t, BYTES> entry{};
    std::memcpy(entry.data(), entry_at(entries, index), BYTES);
    // The checksum takes the first byte before any other, and each step after it is one to one:
    // of the 256 bytes exactly one gives the set's checksum.
    int matching = -1;
    for (int byte = 0; byte <= 0xFF; ++byte) {
        entry[dir_entry::NAME] = static_cast<uint8_t>(byte);
        if (dir_entry::long_name_checksum(entry.data()) == set.checksum) matching = byte;
    }
    if (matching < 0) return restore;
    const auto first_byte = static_cast<uint8_t>(matching);
    if (!can_begin_short_name(first_byte) || !is_alias_of(entry.data(), first_byte, set.name) ||
        !reads_back_whole(entries, index, set.pieces, first_byte, set.name))
        return restore;
    restore.possible = true;
    restore.first_byte = first_byte;
    restore.pieces = set.pieces;
    restore.name = set.name;
    return restore;
}

SetRestore restorable_set_of_name(const uint8_t* entries, std::size_t count, std::size_t index) {
    SetRestore restore;
    const DeletedSet set = deleted_set_before(entries, count, index);
    if (!set.found) return restore;
    const uint8_t* entry = entry_at(entries, index);
    if (dir_entry::long_name_checksum(entry) != set.checksum || !is_alias_of(entry, entry[dir_entry::NAME], set.name))
        return restore;
    if (!reads_back_whole(entries, index, set.pieces, entry[dir_entry::NAME], set.name)) return restore;
    restore.possible = true;
    restore.first_byte = entry[dir_entry::NAME];
    restore.pieces = set.pieces;
    restore.name = set.name;
    return restore;
}

void renumber_set(uint8_t* entries, std::size_t index, std::size_t pieces) {
    for (std::size_t k = 1; k <= pieces && k <= index; ++k) {
        uint8_t sequence = static_cast<uint8_t>(k);
        if (k == pieces) sequence |= dir_entry::LONG_NAME_LAST_PIECE;
        entries[(index - k) * BYTES + dir_entry::LONG_NAME_SEQUENCE] = sequence;
    }
}

std::size_t mark_set_deleted(uint8_t* entries, std::size_t count, std::size_t index) {
    const dir_entry::LongName set = dir_entry::long_name_before(entries, count, index);
    if (!set.valid) return 0;
    for (std::size_t k = 1; k <= set.pieces; ++k)
        entries[(index - k) * BYTES + dir_entry::LONG_NAME_SEQUENCE] = dir_entry::DELETED_MARK;
    return set.pieces;
}

}  // namespace long_name_sets
