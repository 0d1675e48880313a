// The one-pass sector scan: every path this processor runs (the portable one always, SSE2 and
// AVX2 where there) gives the answer of a plain reading of the rule, on the edges of its
// blocks and of the sector, with zero bytes anywhere.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "sector/text_scan.h"

namespace {

constexpr ScanPath PATHS[] = {ScanPath::PORTABLE, ScanPath::SSE2, ScanPath::AVX2};

const char* path_name(ScanPath path) {
    return path == ScanPath::AVX2 ? "AVX2" : path == ScanPath::SSE2 ? "SSE2" : "portable";
}

// The rule as it reads: the text before the sector's first zero byte, its first occurrence.
int reference(const std::vector<uint8_t>& sector, const std::string& text) {
    std::size_t limit = 0;
    while (limit < sector.size() && sector[limit] != 0) ++limit;
    for (std::size_t at = 0; at + text.size() <= limit; ++at)
        if (std::memcmp(sector.data() + at, text.data(), text.size()) == 0) return static_cast<int>(at);
    return -1;
}

int find(ScanPath path, const std::vector<uint8_t>& sector, const std::string& text) {
    return find_text_with(path, sector.data(), sector.size(), reinterpret_cast<const uint8_t*>(text.data()),
                          text.size());
}

TEST(TextScan, the_portable_path_is_always_there_and_the_best_one_runs_here) {
    EXPECT_TRUE(scan_path_available(ScanPath::PORTABLE));
    EXPECT_TRUE(scan_path_available(best_scan_path()));
}

TEST(TextScan, every_path_finds_what_the_rule_says_at_block_and_sector_edges) {
    struct Case {
        const char* name;
        std::size_t sector_bytes;
        std::size_t at;           // where the text is put (npos: nowhere)
        std::size_t zero_at;      // where a zero byte is put (npos: none)
        std::string text;
    };
    constexpr std::size_t NONE = std::string::npos;
    const Case cases[] = {
        {"at the start", 512, 0, NONE, "needle"},
        {"ends at the last byte", 512, 512 - 6, NONE, "needle"},
        {"straddles the first 16-byte block", 512, 13, NONE, "needle"},
        {"straddles the first 32-byte block", 512, 29, NONE, "needle"},
        {"in the tail behind the last whole block", 512, 500, NONE, "needle"},
        {"in the tail behind a zero byte in the tail", 512, 506, 503, "needle"},
        {"in the tail, a zero byte behind it", 512, 500, 510, "needle"},
        {"in the tail, cut by a zero byte", 512, 506, 509, "needle"},
        {"right before a zero byte", 512, 100, 106, "needle"},
        {"cut by a zero byte", 512, 100, 103, "needle"},
        {"behind a zero byte", 512, 100, 50, "needle"},
        {"behind a zero byte in the same block", 512, 40, 33, "needle"},
        {"a zero byte at once", 512, 10, 0, "needle"},
        {"one byte at the last offset", 512, 511, NONE, "q"},
        {"the longest text", 512, 480, NONE, std::string(22, 'k')},
        {"longer than the sector", 16, NONE, NONE, std::string(22, 'k')},
        {"a sector shorter than a block", 20, 12, NONE, "needle"},
        {"a 4096-byte sector, near its end", 4096, 4090, NONE, "needle"},
        {"absent", 4096, NONE, NONE, "needle"},
    };
    for (ScanPath path : PATHS) {
        if (!scan_path_available(path)) continue;
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(path_name(path)) + ": " + c.name);
            // A fill with many first and last bytes of the text but no whole text.
            std::vector<uint8_t> sector(c.sector_bytes);
            for (std::size_t i = 0; i < sector.size(); ++i) sector[i] = "nexe"[i % 4];
            if (c.at != NONE) std::memcpy(sector.data() + c.at, c.text.data(), c.text.size());
            if (c.zero_at != NONE) sector[c.zero_at] = 0;
            EXPECT_EQ(find(path, sector, c.text), reference(sector, c.text));
        }
    }
}

// Many sectors of a small alphabet with zero bytes here and there: candidates everywhere, and
// matches at every offset of a block.
TEST(TextScan, every_path_agrees_with_the_rule_on_random_sectors) {
    uint32_t state = 12345;
    const auto next = [&state] {
        state = state * 1103515245u + 12345u;
        return state >> 16;
    };
    for (ScanPath path : PATHS) {
        if (!scan_path_available(path)) continue;
        SCOPED_TRACE(path_name(path));
        for (int round = 0; round < 3000; ++round) {
            std::vector<uint8_t> sector(round % 3 == 0 ? 4096 : 512);
            for (uint8_t& byte : sector) byte = static_cast<uint8_t>("abc"[next() % 3]);
            if (round % 4 == 0) sector[next() % sector.size()] = 0;
            std::string text(1 + next() % 5, 'a');
            for (char& c : text) c = "abc"[next() % 3];
            ASSERT_EQ(find(path, sector, text), reference(sector, text)) << "round " << round << ", text " << text;
        }
    }
}

TEST(TextScan, a_text_that_holds_a_zero_byte_is_never_found) {
    const std::vector<uint8_t> sector(512, 0);
    for (ScanPath path : PATHS) {
        if (!scan_path_available(path)) continue;
        EXPECT_EQ(find(path, sector, std::string("\0\0", 2)), -1) << path_name(path);
    }
}

}  // namespace
