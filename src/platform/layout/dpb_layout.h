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

}  // namespace dpb
