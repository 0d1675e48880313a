// The 32-byte FAT directory entry: where its fields lie, the bits of its attribute byte, the
// marks its first byte can carry, the names of a subdirectory's first two entries, and the
// long-name piece VFAT keeps in entries of its own. The editors' DirEntry, DOS's driver, the
// mirror and the sample builder all read and write entries through these. Words and longs sit
// little-endian at fixed offsets and are read through byte_order.h, never through a struct.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>

#include "platform/layout/byte_order.h"

namespace dir_entry {

constexpr std::size_t BYTES = 32;

constexpr std::size_t NAME = 0x00;             // 8 bytes, padded with spaces
constexpr std::size_t NAME_BYTES = 8;
constexpr std::size_t EXT = 0x08;              // 3 bytes, padded with spaces
constexpr std::size_t EXT_BYTES = 3;
constexpr std::size_t STORED_NAME_BYTES = NAME_BYTES + EXT_BYTES;   // as stored: no dot between
constexpr std::size_t ATTRIBUTES = 0x0B;
constexpr std::size_t RESERVED = 0x0C;         // 10 bytes DOS keeps zero
constexpr std::size_t RESERVED_BYTES = 10;
constexpr std::size_t CASE_FLAGS = 0x0C;       // Windows NT's case bits, in the first reserved byte
constexpr uint8_t CASE_LOWER_BASE = 0x08;      // the name is shown in lower case
constexpr uint8_t CASE_LOWER_EXT = 0x10;       // the extension is shown in lower case
constexpr std::size_t START_CLUSTER_HIGH = 0x14; // FAT32's high word of the start cluster, in the reserved bytes
constexpr std::size_t TIME = 0x16;
constexpr std::size_t DATE = 0x18;
constexpr std::size_t START_CLUSTER = 0x1A;
constexpr std::size_t SIZE = 0x1C;             // 32 bits
static_assert(NAME + NAME_BYTES == EXT && EXT + EXT_BYTES == ATTRIBUTES, "the name runs into the attributes");
static_assert(RESERVED + RESERVED_BYTES == TIME, "the reserved bytes run up to the time");
static_assert(START_CLUSTER_HIGH >= RESERVED && START_CLUSTER_HIGH + 2 <= TIME, "the high word is a reserved one");
static_assert(SIZE + 4 == BYTES, "the size ends the entry");

constexpr uint8_t ATTR_READ_ONLY = 0x01;
constexpr uint8_t ATTR_HIDDEN = 0x02;
constexpr uint8_t ATTR_SYSTEM = 0x04;
constexpr uint8_t ATTR_VOLUME = 0x08;           // the volume label
constexpr uint8_t ATTR_DIRECTORY = 0x10;
constexpr uint8_t ATTR_ARCHIVE = 0x20;

// The first name byte: 00h ends the directory (no entry from here on was ever used), E5h marks
// a deleted entry. A name whose first byte really is E5h (a Shift-JIS lead byte) is stored with
// 05h in its place, so that it is not taken for a deleted one; it is shown and compared as E5h.
constexpr uint8_t END_MARK = 0x00;
constexpr uint8_t DELETED_MARK = 0xE5;
constexpr uint8_t E5_STAND_IN = 0x05;

constexpr uint8_t stored_first_byte(uint8_t shown) { return shown == DELETED_MARK ? E5_STAND_IN : shown; }
constexpr uint8_t shown_first_byte(uint8_t stored) { return stored == E5_STAND_IN ? DELETED_MARK : stored; }

// The stored names of the entries "." and ".." that open every subdirectory.
inline constexpr char DOT_NAME[] = ".          ";
inline constexpr char DOT_DOT_NAME[] = "..         ";
static_assert(sizeof DOT_NAME == STORED_NAME_BYTES + 1 && sizeof DOT_DOT_NAME == STORED_NAME_BYTES + 1);

// A long-name piece carries read-only, hidden, system and volume at once, a combination no
// short entry has; the two bits above them are not part of the test. Byte 13 holds the
// checksum of the short name the pieces belong to.
constexpr uint8_t LONG_NAME_ATTRIBUTES = 0x0F;
constexpr uint8_t LONG_NAME_MASK = 0x3F;
constexpr std::size_t LONG_NAME_CHECKSUM = 0x0D;
// Byte 0 of a piece is its sequence number, 1 for the piece right before the short entry and
// counting up away from it; the piece farthest from it (the name's end) also carries 40h.
constexpr std::size_t LONG_NAME_SEQUENCE = 0x00;
constexpr uint8_t LONG_NAME_LAST_PIECE = 0x40;
constexpr uint8_t LONG_NAME_SEQUENCE_MASK = 0x1F;
// Each piece holds 13 UTF-16 characters in three runs: 5 at 01h, 6 at 0Eh and 2 at 1Ch.
struct LongNameRun {
    std::size_t offset;
    std::size_t characters;
};
inline constexpr LongNameRun LONG_NAME_RUNS[] = {{0x01, 5}, {0x0E, 6}, {0x1C, 2}};
constexpr std::size_t LONG_NAME_PIECE_CHARACTERS = 13;
constexpr std::size_t LONG_NAME_MAX_CHARACTERS = 255;
// 255 characters take 20 pieces.
constexpr std::size_t LONG_NAME_MAX_PIECES = 20;
static_assert(LONG_NAME_RUNS[0].offset == LONG_NAME_SEQUENCE + 1 && LONG_NAME_RUNS[0].offset + 10 == ATTRIBUTES);
static_assert(LONG_NAME_RUNS[1].offset == LONG_NAME_CHECKSUM + 1 && LONG_NAME_RUNS[1].offset + 12 == START_CLUSTER);
static_assert(LONG_NAME_RUNS[2].offset == START_CLUSTER + 2 && LONG_NAME_RUNS[2].offset + 4 == BYTES);
static_assert((LONG_NAME_MAX_CHARACTERS + LONG_NAME_PIECE_CHARACTERS - 1) / LONG_NAME_PIECE_CHARACTERS ==
              LONG_NAME_MAX_PIECES);

// Fields of the entry at entry (BYTES bytes).
inline uint8_t attributes(const uint8_t* entry) { return entry[ATTRIBUTES]; }
inline void set_attributes(uint8_t* entry, uint8_t value) { entry[ATTRIBUTES] = value; }
inline uint16_t time(const uint8_t* entry) { return load_le16(entry + TIME); }
inline void set_time(uint8_t* entry, uint16_t value) { store_le16(entry + TIME, value); }
inline uint16_t date(const uint8_t* entry) { return load_le16(entry + DATE); }
inline void set_date(uint8_t* entry, uint16_t value) { store_le16(entry + DATE, value); }
// The start cluster's low word, all of it on a FAT12 or FAT16 volume: there the word at
// START_CLUSTER_HIGH is not a cluster's (OS/2 keeps its extended attributes' handle there).
inline uint16_t start_cluster(const uint8_t* entry) { return load_le16(entry + START_CLUSTER); }
inline void set_start_cluster(uint8_t* entry, uint16_t value) { store_le16(entry + START_CLUSTER, value); }
inline bool is_long_name_piece(const uint8_t* entry);
// The whole start cluster of an entry of a volume whose FAT has 32-bit entries (wide) or not. A
// long name's piece has no high word: its ninth character stands there, and a letter would
// read as a cluster of a large volume.
inline uint32_t start_cluster(const uint8_t* entry, bool wide) {
    const uint32_t low = load_le16(entry + START_CLUSTER);
    if (!wide || is_long_name_piece(entry)) return low;
    return low | static_cast<uint32_t>(load_le16(entry + START_CLUSTER_HIGH)) << 16;
}
// Sets the start cluster; on a narrow volume the high word is left as it is.
inline void set_start_cluster(uint8_t* entry, uint32_t value, bool wide) {
    store_le16(entry + START_CLUSTER, static_cast<uint16_t>(value));
    if (wide) store_le16(entry + START_CLUSTER_HIGH, static_cast<uint16_t>(value >> 16));
}
inline uint32_t file_size(const uint8_t* entry) { return load_le32(entry + SIZE); }
inline void set_file_size(uint8_t* entry, uint32_t value) { store_le32(entry + SIZE, value); }

inline bool is_long_name_piece(const uint8_t* entry) {
    return (attributes(entry) & LONG_NAME_MASK) == LONG_NAME_ATTRIBUTES;
}

// The checksum of an entry's stored name that its long-name pieces carry: each byte is added
// to the sum rotated right by one bit.
inline uint8_t long_name_checksum(const uint8_t* entry) {
    uint8_t sum = 0;
    for (std::size_t i = 0; i < STORED_NAME_BYTES; ++i)
        sum = static_cast<uint8_t>(((sum & 1) << 7) + (sum >> 1) + entry[NAME + i]);
    return sum;
}

// The UTF-16 character at position (0..12) of a piece.
inline char16_t long_name_character(const uint8_t* piece, std::size_t position) {
    for (const LongNameRun& run : LONG_NAME_RUNS) {
        if (position < run.characters) return static_cast<char16_t>(load_le16(piece + run.offset + 2 * position));
        position -= run.characters;
    }
    return 0;
}

inline void set_long_name_character(uint8_t* piece, std::size_t position, char16_t character) {
    for (const LongNameRun& run : LONG_NAME_RUNS) {
        if (position < run.characters) {
            store_le16(piece + run.offset + 2 * position, character);
            return;
        }
        position -= run.characters;
    }
}

// What the pieces before a short entry make of it.
struct LongName {
    bool valid = false;      // a whole set of pieces precedes the entry and belongs to it
    std::size_t pieces = 0;  // how many entries before it the set takes (when valid)
    std::u16string name;     // the long name (when valid)
};

// The long name of the entry at index among count consecutive entries at entries. A set is
// valid when the entries just before the short entry are pieces numbered 1, 2, ... up to the
// one marked last, each carrying the short name's checksum, and their characters end the name
// with 0000h and FFFFh padding (or fill the last piece exactly). Anything else (a deleted or
// missing piece, a wrong checksum or number, a short entry that is itself deleted or a piece)
// gives no name: a damaged set is never joined to the entry after it.
inline LongName long_name_before(const uint8_t* entries, std::size_t count, std::size_t index) {
    LongName result;
    if (index >= count || index == 0) return result;
    const uint8_t* short_entry = entries + index * BYTES;
    if (is_long_name_piece(short_entry) || short_entry[NAME] == DELETED_MARK || short_entry[NAME] == END_MARK)
        return result;
    const uint8_t checksum = long_name_checksum(short_entry);
    std::u16string name;
    for (std::size_t sequence = 1; sequence <= LONG_NAME_MAX_PIECES && sequence <= index; ++sequence) {
        const uint8_t* piece = entries + (index - sequence) * BYTES;
        if (!is_long_name_piece(piece) || piece[LONG_NAME_CHECKSUM] != checksum) return result;
        const uint8_t mark = piece[LONG_NAME_SEQUENCE];
        if ((mark & ~LONG_NAME_LAST_PIECE) != sequence) return result;   // also a deleted piece (E5h)
        const bool last = (mark & LONG_NAME_LAST_PIECE) != 0;
        bool ended = false;
        for (std::size_t i = 0; i < LONG_NAME_PIECE_CHARACTERS; ++i) {
            const char16_t c = long_name_character(piece, i);
            if (ended) {
                if (c != 0xFFFF) return result;
            } else if (c == 0) {
                ended = true;
            } else {
                name.push_back(c);
            }
        }
        // Only the last piece may end the name.
        if (ended && !last) return result;
        if (last) {
            if (name.empty() || name.size() > LONG_NAME_MAX_CHARACTERS) return result;
            result.valid = true;
            result.pieces = sequence;
            result.name = std::move(name);
            return result;
        }
    }
    return result;
}

// Whether the piece at index belongs to the valid set of the short entry after it.
inline bool piece_in_valid_set(const uint8_t* entries, std::size_t count, std::size_t index) {
    if (index >= count || !is_long_name_piece(entries + index * BYTES)) return false;
    std::size_t owner = index + 1;
    while (owner < count && owner - index <= LONG_NAME_MAX_PIECES && is_long_name_piece(entries + owner * BYTES))
        ++owner;
    if (owner >= count || owner - index > LONG_NAME_MAX_PIECES) return false;
    const LongName set = long_name_before(entries, count, owner);
    return set.valid && owner - index <= set.pieces;
}

}  // namespace dir_entry
