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

constexpr std::size_t kBytes = 32;

constexpr std::size_t kName = 0x00;             // 8 bytes, padded with spaces
constexpr std::size_t kNameBytes = 8;
constexpr std::size_t kExt = 0x08;              // 3 bytes, padded with spaces
constexpr std::size_t kExtBytes = 3;
constexpr std::size_t kStoredNameBytes = kNameBytes + kExtBytes;   // as stored: no dot between
constexpr std::size_t kAttributes = 0x0B;
constexpr std::size_t kReserved = 0x0C;         // 10 bytes DOS keeps zero
constexpr std::size_t kReservedBytes = 10;
constexpr std::size_t kStartClusterHigh = 0x14; // FAT32's high word of the start cluster, in the reserved bytes
constexpr std::size_t kTime = 0x16;
constexpr std::size_t kDate = 0x18;
constexpr std::size_t kStartCluster = 0x1A;
constexpr std::size_t kSize = 0x1C;             // 32 bits
static_assert(kName + kNameBytes == kExt && kExt + kExtBytes == kAttributes, "the name runs into the attributes");
static_assert(kReserved + kReservedBytes == kTime, "the reserved bytes run up to the time");
static_assert(kStartClusterHigh >= kReserved && kStartClusterHigh + 2 <= kTime, "the high word is a reserved one");
static_assert(kSize + 4 == kBytes, "the size ends the entry");

constexpr uint8_t kAttrReadOnly = 0x01;
constexpr uint8_t kAttrHidden = 0x02;
constexpr uint8_t kAttrSystem = 0x04;
constexpr uint8_t kAttrVolume = 0x08;           // the volume label
constexpr uint8_t kAttrDirectory = 0x10;
constexpr uint8_t kAttrArchive = 0x20;

// The first name byte: 00h ends the directory (no entry from here on was ever used), E5h marks
// a deleted entry. A name whose first byte really is E5h (a Shift-JIS lead byte) is stored with
// 05h in its place, so that it is not taken for a deleted one; it is shown and compared as E5h.
constexpr uint8_t kEndMark = 0x00;
constexpr uint8_t kDeletedMark = 0xE5;
constexpr uint8_t kE5StandIn = 0x05;

constexpr uint8_t stored_first_byte(uint8_t shown) { return shown == kDeletedMark ? kE5StandIn : shown; }
constexpr uint8_t shown_first_byte(uint8_t stored) { return stored == kE5StandIn ? kDeletedMark : stored; }

// The stored names of the entries "." and ".." that open every subdirectory.
inline constexpr char kDotName[] = ".          ";
inline constexpr char kDotDotName[] = "..         ";
static_assert(sizeof kDotName == kStoredNameBytes + 1 && sizeof kDotDotName == kStoredNameBytes + 1);

// A long-name piece carries read-only, hidden, system and volume at once, a combination no
// short entry has; the two bits above them are not part of the test. Byte 13 holds the
// checksum of the short name the pieces belong to.
constexpr uint8_t kLongNameAttributes = 0x0F;
constexpr uint8_t kLongNameMask = 0x3F;
constexpr std::size_t kLongNameChecksum = 0x0D;

// Fields of the entry at entry (kBytes bytes).
inline uint8_t attributes(const uint8_t* entry) { return entry[kAttributes]; }
inline void set_attributes(uint8_t* entry, uint8_t value) { entry[kAttributes] = value; }
inline uint16_t time(const uint8_t* entry) { return load_le16(entry + kTime); }
inline void set_time(uint8_t* entry, uint16_t value) { store_le16(entry + kTime, value); }
inline uint16_t date(const uint8_t* entry) { return load_le16(entry + kDate); }
inline void set_date(uint8_t* entry, uint16_t value) { store_le16(entry + kDate, value); }
inline uint16_t start_cluster(const uint8_t* entry) { return load_le16(entry + kStartCluster); }
inline void set_start_cluster(uint8_t* entry, uint16_t value) { store_le16(entry + kStartCluster, value); }
inline uint32_t file_size(const uint8_t* entry) { return load_le32(entry + kSize); }
inline void set_file_size(uint8_t* entry, uint32_t value) { store_le32(entry + kSize, value); }

inline bool is_long_name_piece(const uint8_t* entry) {
    return (attributes(entry) & kLongNameMask) == kLongNameAttributes;
}

// The checksum of an entry's stored name that its long-name pieces carry: each byte is added
// to the sum rotated right by one bit.
inline uint8_t long_name_checksum(const uint8_t* entry) {
    uint8_t sum = 0;
    for (std::size_t i = 0; i < kStoredNameBytes; ++i)
        sum = static_cast<uint8_t>(((sum & 1) << 7) + (sum >> 1) + entry[kName + i]);
    return sum;
}

}  // namespace dir_entry
