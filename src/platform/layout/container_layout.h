// Offsets of the fields of the disk image containers the drive table opens: files that hold a
// raw disk behind a header or before a footer of their own. The drive table reads them and the
// sample builder writes them, so both take the offsets from here.
#pragma once

#include <cstddef>
#include <cstdint>

// PC-98 emulator images of a hard disk (.hdi) or a diskette (.fdi): a header of little-endian
// 32-bit words, commonly 4096 bytes long, then the sectors as they lie on the disk. The header
// carries no signature: its first word is zero and the size of the disk is the product of the
// geometry, which is what tells it from a raw disk.
namespace pc98_header {
constexpr std::size_t ZERO = 0x00;           // always 0
constexpr std::size_t DISK_TYPE = 0x04;       // the emulator's drive type, not needed here
constexpr std::size_t HEADER_BYTES = 0x08;    // where the sectors start
constexpr std::size_t DATA_BYTES = 0x0C;      // the disk's bytes
constexpr std::size_t SECTOR_BYTES = 0x10;
constexpr std::size_t SECTORS_PER_TRACK = 0x14;
constexpr std::size_t HEADS = 0x18;          // surfaces
constexpr std::size_t CYLINDERS = 0x1C;
constexpr std::size_t FIELDS_END = 0x20;
constexpr uint32_t USUAL_HEADER_BYTES = 4096;
}  // namespace pc98_header

// T98-Next hard disk images (.nhd): a 512-byte header starting with a signature.
namespace nhd_header {
constexpr char SIGNATURE[] = "T98HDDIMAGE.R0";   // and a zero byte: 15 bytes
constexpr std::size_t SIGNATURE_BYTES = sizeof SIGNATURE;
constexpr std::size_t COMMENT = 0x010;           // 256 bytes of text
constexpr std::size_t HEADER_BYTES = 0x110;       // 32-bit: where the sectors start
constexpr std::size_t CYLINDERS = 0x114;         // 32-bit
constexpr std::size_t HEADS = 0x118;             // 16-bit
constexpr std::size_t SECTORS_PER_TRACK = 0x11A;   // 16-bit
constexpr std::size_t SECTOR_BYTES = 0x11C;       // 16-bit
constexpr std::size_t FIELDS_END = 0x11E;
constexpr uint32_t USUAL_HEADER_BYTES = 512;
}  // namespace nhd_header

// Virtual PC hard disk images (.vhd): the sectors, then a 512-byte footer of big-endian fields.
// A fixed disk holds every sector in place; a dynamic or differencing one keeps them in blocks
// found through a table, which is no plain volume.
namespace vhd_footer {
constexpr std::size_t BYTES = 512;
constexpr char COOKIE[] = "conectix";            // 8 bytes, no zero
constexpr std::size_t COOKIE_BYTES = 8;
constexpr std::size_t FEATURES = 0x08;
constexpr std::size_t FORMAT_VERSION = 0x0C;
constexpr std::size_t DATA_OFFSET = 0x10;         // 64-bit; all ones on a fixed disk
constexpr std::size_t TIME_STAMP = 0x18;
constexpr std::size_t CREATOR_APPLICATION = 0x1C;
constexpr std::size_t CREATOR_VERSION = 0x20;
constexpr std::size_t CREATOR_HOST_OS = 0x24;
constexpr std::size_t ORIGINAL_SIZE = 0x28;       // 64-bit
constexpr std::size_t CURRENT_SIZE = 0x30;        // 64-bit: the disk's bytes
constexpr std::size_t GEOMETRY = 0x38;           // cylinders (16-bit), heads, sectors per track
constexpr std::size_t DISK_TYPE = 0x3C;
constexpr std::size_t CHECKSUM = 0x40;           // one's complement of the sum of the other bytes
constexpr std::size_t UNIQUE_ID = 0x44;           // 16 bytes
constexpr uint32_t FEATURES_RESERVED = 0x00000002;
constexpr uint32_t VERSION = 0x00010000;
constexpr uint64_t NO_DATA_OFFSET = ~uint64_t{0};
constexpr uint32_t DISK_FIXED = 2;
constexpr uint32_t DISK_DYNAMIC = 3;
constexpr uint32_t DISK_DIFFERENCING = 4;
constexpr uint32_t SECTOR_BYTES = 512;

// The checksum of a footer: every byte but the checksum's own four, summed and inverted.
inline uint32_t checksum(const uint8_t* footer) {
    uint32_t sum = 0;
    for (std::size_t i = 0; i < BYTES; ++i)
        if (i < CHECKSUM || i >= CHECKSUM + 4) sum += footer[i];
    return ~sum;
}
}  // namespace vhd_footer

// The PC-98 partition table: in sector 1 of the disk, 16 entries of 32 bytes. Places are given
// as cylinder, head and sector, all counted from 0, in the geometry of the disk (a container's
// header gives it). Sector 0 holds the initial program loader, marked "IPL1" at byte 4.
namespace pc98_partitions {
constexpr std::size_t TABLE_SECTOR = 1;
constexpr std::size_t ENTRIES = 16;
constexpr std::size_t ENTRY_BYTES = 32;
constexpr std::size_t MID = 0x00;            // 80h bootable, 20h (with the low bits) DOS
constexpr std::size_t SID = 0x01;            // 80h active, low bits the system (01h FAT12, 21h FAT16...)
constexpr std::size_t RESERVED = 0x02;       // 16-bit, zero
constexpr std::size_t IPL_SECTOR = 0x04;
constexpr std::size_t IPL_HEAD = 0x05;
constexpr std::size_t IPL_CYLINDER = 0x06;    // 16-bit
constexpr std::size_t START_SECTOR = 0x08;
constexpr std::size_t START_HEAD = 0x09;
constexpr std::size_t START_CYLINDER = 0x0A;  // 16-bit
constexpr std::size_t END_SECTOR = 0x0C;
constexpr std::size_t END_HEAD = 0x0D;
constexpr std::size_t END_CYLINDER = 0x0E;    // 16-bit
constexpr std::size_t NAME = 0x10;           // 16 bytes, padded with spaces
constexpr std::size_t IPL_MARK = 4;
constexpr char IPL_MARK_TEXT[] = "IPL1";
}  // namespace pc98_partitions
