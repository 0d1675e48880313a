// Offsets of the fields of a FAT boot sector: the jump and OEM name, the BIOS parameter block,
// the extended block of DOS 4 and later, and the end mark. Words sit at odd offsets, so the
// fields are read and written through platform/layout/byte_order.h, never through a struct.
#pragma once

#include <cstddef>

namespace boot_sector {

constexpr std::size_t JUMP = 0x00;
constexpr std::size_t OEM_NAME = 0x03;
constexpr std::size_t BYTES_PER_SECTOR = 0x0B;
constexpr std::size_t SECTORS_PER_CLUSTER = 0x0D;
constexpr std::size_t RESERVED_SECTORS = 0x0E;
constexpr std::size_t FAT_COUNT = 0x10;
constexpr std::size_t ROOT_ENTRIES = 0x11;
constexpr std::size_t TOTAL_SECTORS16 = 0x13;
constexpr std::size_t MEDIA = 0x15;
constexpr std::size_t SECTORS_PER_FAT = 0x16;
constexpr std::size_t SECTORS_PER_TRACK = 0x18;
constexpr std::size_t HEADS = 0x1A;
constexpr std::size_t HIDDEN_SECTORS = 0x1C;
constexpr std::size_t TOTAL_SECTORS32 = 0x20;
constexpr std::size_t DRIVE_NUMBER = 0x24;       // the BPB proper ends here
constexpr std::size_t SIGNATURE = 0x26;         // 29h: the serial number, label and type follow
constexpr std::size_t VOLUME_ID = 0x27;
constexpr std::size_t LABEL = 0x2B;
constexpr std::size_t FS_TYPE = 0x36;
constexpr std::size_t CODE = 0x3E;
constexpr std::size_t END_MARK = 0x1FE;          // 55h AAh

}  // namespace boot_sector
