// The 32-byte FAT directory entry: where its fields lie, the bits of its attribute byte, the
// marks its first byte can carry, the names of a subdirectory's first two entries, and the
// long-name piece VFAT keeps in entries of its own. The editors' DirEntry, DOS's driver, the
// mirror and the sample builder all read and write entries through these. Words and longs sit
// little-endian at fixed offsets and are read through byte_order.h, never through a struct.
#pragma once

#include <cstddef>
#include <cstdint>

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

// Fields of the entry at entry (BYTES bytes).
inline uint8_t attributes(const uint8_t* entry) { return entry[ATTRIBUTES]; }
inline void set_attributes(uint8_t* entry, uint8_t value) { entry[ATTRIBUTES] = value; }
inline uint16_t time(const uint8_t* entry) { return load_le16(entry + TIME); }
inline void set_time(uint8_t* entry, uint16_t value) { store_le16(entry + TIME, value); }
inline uint16_t date(const uint8_t* entry) { return load_le16(entry + DATE); }
inline void set_date(uint8_t* entry, uint16_t value) { store_le16(entry + DATE, value); }
inline uint16_t start_cluster(const uint8_t* entry) { return load_le16(entry + START_CLUSTER); }
inline void set_start_cluster(uint8_t* entry, uint16_t value) { store_le16(entry + START_CLUSTER, value); }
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

}  // namespace dir_entry
