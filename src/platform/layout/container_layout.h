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
constexpr std::size_t kZero = 0x00;           // always 0
constexpr std::size_t kDiskType = 0x04;       // the emulator's drive type, not needed here
constexpr std::size_t kHeaderBytes = 0x08;    // where the sectors start
constexpr std::size_t kDataBytes = 0x0C;      // the disk's bytes
constexpr std::size_t kSectorBytes = 0x10;
constexpr std::size_t kSectorsPerTrack = 0x14;
constexpr std::size_t kHeads = 0x18;          // surfaces
constexpr std::size_t kCylinders = 0x1C;
constexpr std::size_t kFieldsEnd = 0x20;
constexpr uint32_t kUsualHeaderBytes = 4096;
}  // namespace pc98_header

// T98-Next hard disk images (.nhd): a 512-byte header starting with a signature.
namespace nhd_header {
constexpr char kSignature[] = "T98HDDIMAGE.R0";   // and a zero byte: 15 bytes
constexpr std::size_t kSignatureBytes = sizeof kSignature;
constexpr std::size_t kComment = 0x010;           // 256 bytes of text
constexpr std::size_t kHeaderBytes = 0x110;       // 32-bit: where the sectors start
constexpr std::size_t kCylinders = 0x114;         // 32-bit
constexpr std::size_t kHeads = 0x118;             // 16-bit
constexpr std::size_t kSectorsPerTrack = 0x11A;   // 16-bit
constexpr std::size_t kSectorBytes = 0x11C;       // 16-bit
constexpr std::size_t kFieldsEnd = 0x11E;
constexpr uint32_t kUsualHeaderBytes = 512;
}  // namespace nhd_header

// Virtual PC hard disk images (.vhd): the sectors, then a 512-byte footer of big-endian fields.
// A fixed disk holds every sector in place; a dynamic or differencing one keeps them in blocks
// found through a table, which is no plain volume.
namespace vhd_footer {
constexpr std::size_t kBytes = 512;
constexpr char kCookie[] = "conectix";            // 8 bytes, no zero
constexpr std::size_t kCookieBytes = 8;
constexpr std::size_t kFeatures = 0x08;
constexpr std::size_t kFormatVersion = 0x0C;
constexpr std::size_t kDataOffset = 0x10;         // 64-bit; all ones on a fixed disk
constexpr std::size_t kTimeStamp = 0x18;
constexpr std::size_t kCreatorApplication = 0x1C;
constexpr std::size_t kCreatorVersion = 0x20;
constexpr std::size_t kCreatorHostOs = 0x24;
constexpr std::size_t kOriginalSize = 0x28;       // 64-bit
constexpr std::size_t kCurrentSize = 0x30;        // 64-bit: the disk's bytes
constexpr std::size_t kGeometry = 0x38;           // cylinders (16-bit), heads, sectors per track
constexpr std::size_t kDiskType = 0x3C;
constexpr std::size_t kChecksum = 0x40;           // one's complement of the sum of the other bytes
constexpr std::size_t kUniqueId = 0x44;           // 16 bytes
constexpr uint32_t kFeaturesReserved = 0x00000002;
constexpr uint32_t kVersion = 0x00010000;
constexpr uint64_t kNoDataOffset = ~uint64_t{0};
constexpr uint32_t kDiskFixed = 2;
constexpr uint32_t kDiskDynamic = 3;
constexpr uint32_t kDiskDifferencing = 4;
constexpr uint32_t kSectorBytes = 512;

// The checksum of a footer: every byte but the checksum's own four, summed and inverted.
inline uint32_t checksum(const uint8_t* footer) {
    uint32_t sum = 0;
    for (std::size_t i = 0; i < kBytes; ++i)
        if (i < kChecksum || i >= kChecksum + 4) sum += footer[i];
    return ~sum;
}
}  // namespace vhd_footer

// The PC-98 partition table: in sector 1 of the disk, 16 entries of 32 bytes. Places are given
// as cylinder, head and sector, all counted from 0, in the geometry of the disk (a container's
// header gives it). Sector 0 holds the initial program loader, marked "IPL1" at byte 4.
namespace pc98_partitions {
constexpr std::size_t kTableSector = 1;
constexpr std::size_t kEntries = 16;
constexpr std::size_t kEntryBytes = 32;
constexpr std::size_t kMid = 0x00;            // 80h bootable, 20h (with the low bits) DOS
constexpr std::size_t kSid = 0x01;            // 80h active, low bits the system (01h FAT12, 21h FAT16...)
constexpr std::size_t kReserved = 0x02;       // 16-bit, zero
constexpr std::size_t kIplSector = 0x04;
constexpr std::size_t kIplHead = 0x05;
constexpr std::size_t kIplCylinder = 0x06;    // 16-bit
constexpr std::size_t kStartSector = 0x08;
constexpr std::size_t kStartHead = 0x09;
constexpr std::size_t kStartCylinder = 0x0A;  // 16-bit
constexpr std::size_t kEndSector = 0x0C;
constexpr std::size_t kEndHead = 0x0D;
constexpr std::size_t kEndCylinder = 0x0E;    // 16-bit
constexpr std::size_t kName = 0x10;           // 16 bytes, padded with spaces
constexpr std::size_t kIplMark = 4;
constexpr char kIplMarkText[] = "IPL1";
}  // namespace pc98_partitions
