// The FAT layout module: where entries of each width lie in a table's bytes, which width a
// highest cluster number takes, and the marks of each width.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "platform/layout/fat_layout.h"

namespace {

using fat_layout::FatWidth;

// Entry values put into a table filled with FFh, and the bytes that must hold them then; a
// byte outside the entry's own bits that changes is a neighbour overwritten.
struct PackingCase {
    const char* what;
    FatWidth width;
    uint32_t index;
    uint32_t value;
    std::size_t first_byte;
    std::vector<uint8_t> bytes;   // from first_byte on
};

TEST(FatLayout, EntriesLieInTheTableAsDosPacksThem) {
    const PackingCase cases[] = {
        {"even 12-bit entry: its byte and the low nibble of the next", FatWidth::FAT12, 2, 0xABC, 3, {0xBC, 0xFA}},
        {"odd 12-bit entry: the high nibble of its byte and the next", FatWidth::FAT12, 3, 0x123, 4, {0x3F, 0x12}},
        {"entry 0 of a 12-bit FAT", FatWidth::FAT12, 0, 0xFF0, 0, {0xF0, 0xFF}},
        {"a 12-bit value wider than 12 bits is cut", FatWidth::FAT12, 4, 0xF001, 6, {0x01, 0xF0}},
        {"a zero odd entry keeps the even one's nibble", FatWidth::FAT12, 5, 0x000, 7, {0x0F, 0x00}},
        {"16-bit entry, little-endian", FatWidth::FAT16, 3, 0x1234, 6, {0x34, 0x12}},
        {"32-bit entry, little-endian, its reserved top bits kept", FatWidth::FAT32, 2, 0x0ABCDEF1, 8,
         {0xF1, 0xDE, 0xBC, 0xFA}},
        {"a FAT32 value wider than 28 bits is cut, the table's top bits stay", FatWidth::FAT32, 1, 0x30000005, 4,
         {0x05, 0x00, 0x00, 0xF0}},
    };
    for (const PackingCase& c : cases) {
        std::vector<uint8_t> table(16, 0xFF);
        fat_layout::store_entry(c.width, table.data(), c.index, c.value);
        for (std::size_t k = 0; k < table.size(); ++k) {
            const bool inside = k >= c.first_byte && k < c.first_byte + c.bytes.size();
            const uint8_t wanted = inside ? c.bytes[k - c.first_byte] : 0xFF;
            EXPECT_EQ(table[k], wanted) << c.what << ", byte " << k;
        }
        const uint32_t cut = c.value & fat_layout::facts(c.width).value_mask;
        EXPECT_EQ(fat_layout::load_entry(c.width, table.data(), c.index), cut) << c.what;
    }
}

// A table of exactly table_bytes(width, n) bytes holds entry n - 1: the sanitizer build sees a
// read or write past its end. Every entry read back is the one written, whatever its neighbours.
TEST(FatLayout, EveryEntryOfATableOfItsOwnSizeReadsBack) {
    for (const FatWidth width : {FatWidth::FAT12, FatWidth::FAT16, FatWidth::FAT32}) {
        for (const uint32_t count : {1u, 2u, 3u, 341u, 342u}) {
            std::vector<uint8_t> table(fat_layout::table_bytes(width, count), 0);
            const auto value_of = [&](uint32_t n) { return (0x0F00 + n * 7) & fat_layout::facts(width).value_mask; };
            for (uint32_t n = 0; n < count; ++n) fat_layout::store_entry(width, table.data(), n, value_of(n));
            for (uint32_t n = 0; n < count; ++n)
                EXPECT_EQ(fat_layout::load_entry(width, table.data(), n), value_of(n)) << "entry " << n << " of " << count;
        }
    }
}

TEST(FatLayout, WidthChangesWhereTwelveBitClusterNumbersEnd) {
    const struct {
        uint64_t highest;
        FatWidth width;
    } cases[] = {
        {0, FatWidth::FAT12},      {2, FatWidth::FAT12},      {0xFF6, FatWidth::FAT12},
        {0xFF7, FatWidth::FAT16},  {0xFFF5, FatWidth::FAT16}, {0xFFF6, FatWidth::FAT32},
        {0xFFFF, FatWidth::FAT32}, {0x0FFFFFF6, FatWidth::FAT32},
    };
    for (const auto& c : cases) EXPECT_EQ(fat_layout::fat_width_for(c.highest), c.width) << std::hex << c.highest;
}

TEST(FatLayout, MarksOfEachWidth) {
    const struct {
        FatWidth width;
        uint32_t bad, end, highest_link;
    } cases[] = {
        {FatWidth::FAT12, 0xFF7, 0xFFF, 0xFF6},
        {FatWidth::FAT16, 0xFFF7, 0xFFFF, 0xFFF6},
        {FatWidth::FAT32, 0x0FFFFFF7, 0x0FFFFFFF, 0x0FFFFFF6},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(fat_layout::bad_mark(c.width), c.bad);
        EXPECT_EQ(fat_layout::end_mark(c.width), c.end);
        EXPECT_FALSE(fat_layout::is_end_value(c.width, c.highest_link));
        EXPECT_FALSE(fat_layout::is_end_value(c.width, c.bad)) << "a bad cluster ends no chain";
        EXPECT_TRUE(fat_layout::is_end_value(c.width, c.bad + 1)) << "the lowest end value";
        EXPECT_TRUE(fat_layout::is_end_value(c.width, c.end));
    }
}

}  // namespace
