// Offsets of the fields of a FAT boot sector: the jump and OEM name, the BIOS parameter block,
// the extended block of DOS 4 and later, and the end mark. Words sit at odd offsets, so the
// fields are read and written through platform/layout/byte_order.h, never through a struct.
#pragma once

#include <cstddef>

namespace boot_sector {

constexpr std::size_t kJump = 0x00;
constexpr std::size_t kOemName = 0x03;
constexpr std::size_t kBytesPerSector = 0x0B;
constexpr std::size_t kSectorsPerCluster = 0x0D;
constexpr std::size_t kReservedSectors = 0x0E;
constexpr std::size_t kFatCount = 0x10;
constexpr std::size_t kRootEntries = 0x11;
constexpr std::size_t kTotalSectors16 = 0x13;
constexpr std::size_t kMedia = 0x15;
constexpr std::size_t kSectorsPerFat = 0x16;
constexpr std::size_t kSectorsPerTrack = 0x18;
constexpr std::size_t kHeads = 0x1A;
constexpr std::size_t kHiddenSectors = 0x1C;
constexpr std::size_t kTotalSectors32 = 0x20;
constexpr std::size_t kDriveNumber = 0x24;       // the BPB proper ends here
constexpr std::size_t kSignature = 0x26;         // 29h: the serial number, label and type follow
constexpr std::size_t kVolumeId = 0x27;
constexpr std::size_t kLabel = 0x2B;
constexpr std::size_t kFsType = 0x36;
constexpr std::size_t kCode = 0x3E;
constexpr std::size_t kEndMark = 0x1FE;          // 55h AAh

}  // namespace boot_sector
