// The runs a text search goes through, read and scanned by helper threads or by the search
// itself: every number of helpers gives the same runs, the same unreadable sectors and the
// same first match in the search's order, forwards and backwards, with runs that end where the
// data area ends.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "sector/run_scanner.h"
#include "sector_fixture.h"

namespace sector_test {
namespace {

constexpr uint32_t DATA = 33;
constexpr uint32_t LAST = 2879;

struct Walk {
    std::vector<uint32_t> unreadable;
    int64_t match_sector = -1;
    int match_offset = -1;
};

// Goes through the sectors as the search does, from start in steps of direction, to the first
// match; run_bytes small enough for many runs.
Walk walk(uint32_t start, int direction, unsigned helpers, const char* text) {
    ScanRequest request;
    request.drive = 0;
    request.sector_bytes = 512;
    request.first = DATA;
    request.last = LAST;
    request.start = start;
    request.direction = direction;
    request.run_bytes = 7 * 512;
    request.text = reinterpret_cast<const uint8_t*>(text);
    request.length = std::strlen(text);
    request.most_helpers = helpers;
    RunScanner scanner(request);
    Walk seen;
    EXPECT_TRUE(scanner.ready());
    for (int64_t s = start; s >= DATA && s <= LAST; s += direction) {
        const auto sector = static_cast<uint32_t>(s);
        const ScannedRun& run = scanner.run_of(sector);
        EXPECT_TRUE(sector >= run.first && sector - run.first < run.count) << sector;
        if (!run.readable[sector - run.first]) seen.unreadable.push_back(sector);
        if (run.match_sector == s) {
            seen.match_sector = s;
            seen.match_offset = run.match_offset;
            EXPECT_EQ(std::memcmp(scanner.sector_bytes(run, sector) + run.match_offset, text, std::strlen(text)), 0);
            break;
        }
    }
    return seen;
}

class RunScannerTest : public SectorEditorTest {
protected:
    void SetUp() override {
        SectorEditorTest::SetUp();
        TAVI_REQUIRE_TOOLS("mkfs.fat");
        make_volume(1440, "-F 12");
        patch_sector(100, 0, std::string(40, 'x') + "needle");
        patch_sector(101, 0, "1234567needle");
        patch_sector(2000, 0, "needle");
        load(",bad=50+99-100+1990");
    }
};

TEST_F(RunScannerTest, every_number_of_helpers_goes_through_the_same_sectors) {
    struct Case {
        const char* name;
        uint32_t start;
        int direction;
        const char* text;
        Walk expected;
    };
    const Case cases[] = {
        {"forwards past an unreadable match", DATA, 1, "needle", {{50, 99, 100}, 101, 7}},
        {"backwards from the end", LAST, -1, "needle", {{}, 2000, 0}},
        {"backwards, absent, to the first data sector", 1500, -1, "absent", {{100, 99, 50}, -1, -1}},
        {"absent, to the last sector", 1000, 1, "absent", {{1990}, -1, -1}},
        {"one sector", LAST, 1, "absent", {{}, -1, -1}},
    };
    for (const Case& c : cases) {
        for (unsigned helpers : {0u, 1u, 2u, 3u}) {
            SCOPED_TRACE(std::string(c.name) + ", helpers " + std::to_string(helpers));
            const Walk seen = walk(c.start, c.direction, helpers, c.text);
            EXPECT_EQ(seen.unreadable, c.expected.unreadable);
            EXPECT_EQ(seen.match_sector, c.expected.match_sector);
            EXPECT_EQ(seen.match_offset, c.expected.match_offset);
        }
    }
}

// A search that stops early (a match, a key) ends its scanner while helpers are still ahead:
// they stop, and the drive is the search's again.
TEST_F(RunScannerTest, a_scanner_left_early_stops_its_helpers) {
    for (int round = 0; round < 20; ++round) {
        ScanRequest request;
        request.sector_bytes = 512;
        request.first = DATA;
        request.last = LAST;
        request.start = DATA;
        request.run_bytes = 512;
        request.text = reinterpret_cast<const uint8_t*>("x");
        request.length = 1;
        RunScanner scanner(request);
        scanner.run_of(DATA);
    }
    std::vector<uint8_t> sector(512);
    EXPECT_EQ(absolute_io(ABS_READ, 0, 101, 1, sector.data()), 0);
    EXPECT_EQ(std::memcmp(sector.data() + 7, "needle", 6), 0);
}

}  // namespace
}  // namespace sector_test
