// Offsets of the fields of a FAT boot sector: the jump and OEM name, the BIOS parameter block,
// the extended block of DOS 4 and later, FAT32's own fields, and the end mark; and FAT32's
// FSInfo sector. Words sit at odd offsets, so the
// fields are read and written through platform/layout/byte_order.h, never through a struct.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/layout/byte_order.h"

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

// FAT32's BPB: the 16-bit sectors per FAT and the root entry count are 0, and the fields below
// follow the 32-bit sector count where FAT12/FAT16 keep the drive number and the DOS 4 block;
// that block (drive number, signature, serial number, label, type) comes behind them.
constexpr std::size_t SECTORS_PER_FAT32 = 0x24;
constexpr std::size_t EXT_FLAGS = 0x28;          // bits 0-3 the active FAT, bit 7 mirroring off
constexpr std::size_t FS_VERSION = 0x2A;         // 0.0 is the only version there is
constexpr std::size_t ROOT_CLUSTER = 0x2C;
constexpr std::size_t FSINFO_SECTOR = 0x30;
constexpr std::size_t BACKUP_BOOT_SECTOR = 0x32;
constexpr std::size_t FAT32_BPB_END = 0x34;      // the FAT32 BPB proper ends here
constexpr std::size_t FAT32_DRIVE_NUMBER = 0x40;
constexpr std::size_t FAT32_SIGNATURE = 0x42;
constexpr std::size_t FAT32_VOLUME_ID = 0x43;
constexpr std::size_t FAT32_LABEL = 0x47;
constexpr std::size_t FAT32_FS_TYPE = 0x52;
constexpr std::size_t FAT32_CODE = 0x5A;

constexpr uint16_t EXT_FLAGS_ACTIVE_FAT = 0x000F;
constexpr uint16_t EXT_FLAGS_NOT_MIRRORED = 0x0080;
// A sector number of FFFFh (or 0 for the backup boot sector) in these fields names no sector.
constexpr uint16_t NO_SECTOR = 0xFFFF;

}  // namespace boot_sector
