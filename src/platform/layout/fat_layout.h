// The FAT as it lies on the disk: which entry width a volume's FAT has, where an entry lies in
// the table's bytes, and the values that mark a cluster free, bad or the end of a chain. The
// editors' FatImage, DOS's driver, the BPB rules, the mirror and the sample builder all take
// these from here. A width is one row of WIDTHS and one case in each switch below.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/layout/byte_order.h"

namespace fat_layout {

enum class FatWidth : uint8_t { FAT12, FAT16, FAT32 };

struct WidthFacts {
    FatWidth width;
    uint32_t first_highest;   // the lowest highest cluster number whose FAT has this width
    uint32_t last_highest;    // the highest cluster number this width can count up to
    uint32_t value_mask;      // the bits of an entry that hold its value
    uint32_t end_mark;        // the end-of-chain value written
    char type_name[9];        // the boot sector's file system type field (8 bytes)
};

// Narrowest first, in the order of FatWidth. As DOS decides it, a FAT whose highest cluster
// number is 0xFF7 or more (more than 4085 data clusters) has 16-bit entries: 12-bit cluster
// numbers end below the 12-bit bad mark FF7h. FAT16 numbers at most 65,524 clusters; from
// 65,525 on the FAT has 32-bit entries of which the low 28 bits hold the value (FAT32). The
// top 4 bits of a FAT32 entry are reserved: they are kept as they are on the disk.
inline constexpr WidthFacts WIDTHS[] = {
    {FatWidth::FAT12, 0x000, 0xFF6, 0x0FFF, 0x0FFF, "FAT12   "},
    {FatWidth::FAT16, 0xFF7, 0xFFF5, 0xFFFF, 0xFFFF, "FAT16   "},
    {FatWidth::FAT32, 0xFFF6, 0x0FFFFFF6, 0x0FFFFFFF, 0x0FFFFFFF, "FAT32   "},
};

constexpr std::size_t WIDTH_COUNT = sizeof WIDTHS / sizeof WIDTHS[0];

constexpr bool widths_follow_each_other() {
    for (std::size_t i = 0; i < WIDTH_COUNT; ++i) {
        if (WIDTHS[i].width != static_cast<FatWidth>(i)) return false;
        if (i > 0 && WIDTHS[i].first_highest != WIDTHS[i - 1].last_highest + 1) return false;
    }
    return WIDTHS[0].first_highest == 0;
}
static_assert(widths_follow_each_other(), "each width begins where the narrower one ends");

// The row of a width. No FatWidth outside the table is ever made; the compiler cannot know that,
// so such a value would read the first row rather than past the table.
constexpr const WidthFacts& facts(FatWidth width) {
    const std::size_t row = static_cast<std::size_t>(width);
    return WIDTHS[row < WIDTH_COUNT ? row : 0];
}

// The width of a FAT by its highest cluster number (the number of data clusters + 1).
constexpr FatWidth fat_width_for(uint64_t highest_cluster) {
    FatWidth width = WIDTHS[0].width;
    for (const WidthFacts& row : WIDTHS)
        if (highest_cluster >= row.first_highest) width = row.width;
    return width;
}

// Marks. A free cluster's entry is 0. In every width the bad-cluster mark lies 8 below the end
// value written, and every value above the bad mark ends a chain (FF8h-FFFh, FFF8h-FFFFh,
// 0FFFFFF8h-0FFFFFFFh).
constexpr uint32_t FREE = 0;
constexpr uint32_t end_mark(FatWidth width) { return facts(width).end_mark; }
constexpr uint32_t bad_mark_below(uint32_t end_value) { return end_value - 8; }
constexpr uint32_t bad_mark(FatWidth width) { return bad_mark_below(end_mark(width)); }
constexpr bool is_end_value(FatWidth width, uint32_t value) { return value > bad_mark(width); }
constexpr uint32_t last_highest(FatWidth width) { return facts(width).last_highest; }

// The bytes that entries 0 .. count - 1 take in the table.
constexpr uint64_t table_bytes(FatWidth width, uint64_t count) {
    switch (width) {
    case FatWidth::FAT12: return (count * 3 + 1) / 2;
    case FatWidth::FAT16: return count * 2;
    case FatWidth::FAT32: return count * 4;
    }
    return 0;
}

// Two 12-bit entries share three bytes; the even entry owns the low nibble of the middle byte:
//
//   byte:      b0               b1                    b2
//   bits:  [ even 7..0 ]  [ odd 3..0 | even 11..8 ]  [ odd 11..4 ]
//
// so entry n starts at byte n * 3 / 2 and takes, with the byte after it, one little-endian word:
// its low 12 bits for an even n, its high 12 bits for an odd one. An entry of a FAT on the disk
// can straddle two sectors; callers that read sector by sector complete it from the next one.
constexpr std::size_t entry_offset(FatWidth width, uint32_t index) {
    switch (width) {
    case FatWidth::FAT12: return static_cast<std::size_t>(index) * 3 / 2;
    case FatWidth::FAT16: return static_cast<std::size_t>(index) * 2;
    case FatWidth::FAT32: return static_cast<std::size_t>(index) * 4;
    }
    return 0;
}

// Entry index of table, which holds at least table_bytes(width, index + 1) bytes: its value, so
// without the reserved top bits of a FAT32 entry.
inline uint32_t load_entry(FatWidth width, const uint8_t* table, uint32_t index) {
    const uint8_t* at = table + entry_offset(width, index);
    switch (width) {
    case FatWidth::FAT12: return (index & 1) ? load_le16(at) >> 4 : load_le16(at) & 0x0FFFu;
    case FatWidth::FAT16: return load_le16(at);
    case FatWidth::FAT32: return load_le32(at) & facts(FatWidth::FAT32).value_mask;
    }
    return 0;
}

// Sets entry index of table to value (cut to the width), leaving every other entry's bits alone,
// and the reserved top bits of a FAT32 entry as the table holds them.
inline void store_entry(FatWidth width, uint8_t* table, uint32_t index, uint32_t value) {
    uint8_t* at = table + entry_offset(width, index);
    value &= facts(width).value_mask;
    switch (width) {
    case FatWidth::FAT12: {
        const uint16_t word = load_le16(at);
        store_le16(at, static_cast<uint16_t>((index & 1) ? (word & 0x000Fu) | (value << 4) : (word & 0xF000u) | value));
        return;
    }
    case FatWidth::FAT16: store_le16(at, static_cast<uint16_t>(value)); return;
    case FatWidth::FAT32: store_le32(at, (load_le32(at) & ~facts(FatWidth::FAT32).value_mask) | value); return;
    }
}

}  // namespace fat_layout
