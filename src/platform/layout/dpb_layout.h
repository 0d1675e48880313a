// DOS's drive parameter block (INT 21h function 32h): the platform builds it from the boot
// sector, the editor's drive parameters read it. Up to the sectors-per-FAT field both layouts
// agree; DOS 4 widened that field to a word, so every later field lies one byte further on and
// is given here relative to the field behind sectors-per-FAT.
#pragma once

#include <cstddef>

namespace dpb {

constexpr std::size_t DRIVE = 0x00;
constexpr std::size_t UNIT = 0x01;
constexpr std::size_t BYTES_PER_SECTOR = 0x02;
constexpr std::size_t CLUSTER_MASK = 0x04;
constexpr std::size_t CLUSTER_SHIFT = 0x05;
constexpr std::size_t RESERVED_SECTORS = 0x06;
constexpr std::size_t FAT_COUNT = 0x08;
constexpr std::size_t ROOT_ENTRIES = 0x09;
constexpr std::size_t FIRST_DATA_SECTOR = 0x0B;
constexpr std::size_t HIGHEST_CLUSTER = 0x0D;
constexpr std::size_t SECTORS_PER_FAT = 0x0F;
// Where the fields behind sectors-per-FAT begin: DOS 2/3 (a byte) and DOS 4+ (a word).
constexpr std::size_t TAIL_DOS3 = SECTORS_PER_FAT + 1;
constexpr std::size_t TAIL_DOS4 = SECTORS_PER_FAT + 2;
constexpr std::size_t TAIL_ROOT_DIR_SECTOR = 0x00;
constexpr std::size_t TAIL_DRIVER_HEADER = 0x02;
constexpr std::size_t TAIL_MEDIA = 0x06;
constexpr std::size_t TAIL_ACCESS_FLAG = 0x07;
constexpr std::size_t TAIL_NEXT_BLOCK = 0x08;
constexpr std::size_t TAIL_FREE_SEARCH = 0x0C;
constexpr std::size_t TAIL_FREE_COUNT = 0x0E;   // DOS 4+ only
constexpr std::size_t DOS4_BYTES = TAIL_DOS4 + TAIL_FREE_COUNT + 2;

// DOS 7.1's extended block (INT 21h AX=7302h), the only one a FAT32 drive has: the DOS 4 block
// (whose 16-bit first data sector, highest cluster and sectors per FAT a FAT32 drive leaves
// 0) and behind it the high word of the free count, the FAT32 fields and the 32-bit forms.
namespace ext {
constexpr std::size_t FREE_COUNT_HIGH = DOS4_BYTES;           // 21h
constexpr std::size_t EXT_FLAGS = 0x23;
constexpr std::size_t FSINFO_SECTOR = 0x25;
constexpr std::size_t BACKUP_BOOT_SECTOR = 0x27;
constexpr std::size_t FIRST_DATA_SECTOR = 0x29;               // 32 bits from here on
constexpr std::size_t HIGHEST_CLUSTER = 0x2D;
constexpr std::size_t SECTORS_PER_FAT = 0x31;
constexpr std::size_t ROOT_CLUSTER = 0x35;
constexpr std::size_t FREE_SEARCH = 0x39;
constexpr std::size_t BYTES = 0x3D;
static_assert(FREE_COUNT_HIGH + 2 == EXT_FLAGS && FREE_SEARCH + 4 == BYTES);
}  // namespace ext

}  // namespace dpb
