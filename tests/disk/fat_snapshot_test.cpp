// The session's snapshot of the disk's FAT: every value reads back as it was taken, whatever
// mix of free entries, one-piece files and other values the FAT holds, and a FAT of few files
// takes a few bytes a file instead of four a cluster.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "disk/fat_snapshot.h"

namespace {

struct SnapshotCase {
    const char* what;
    std::vector<uint32_t> entries;
};

// Entries 0 and 1 as a FAT32 volume holds them, then free entries.
std::vector<uint32_t> empty_fat(std::size_t clusters) {
    std::vector<uint32_t> entries(clusters + 2, 0);
    entries[0] = 0x0FFFFFF8;
    entries[1] = 0x0FFFFFFF;
    return entries;
}

// A file of length clusters from first, in one piece.
void put_file(std::vector<uint32_t>& entries, uint32_t first, uint32_t length) {
    for (uint32_t c = first; c + 1 < first + length; ++c) entries[c] = c + 1;
    entries[first + length - 1] = 0x0FFFFFFF;
}

std::vector<SnapshotCase> cases() {
    std::vector<SnapshotCase> all;
    all.push_back({"no entries", {}});
    all.push_back({"one entry", {0x0FFFFFF8}});
    all.push_back({"an empty volume", empty_fat(5000)});
    std::vector<uint32_t> files = empty_fat(5000);
    put_file(files, 2, 1);
    put_file(files, 3, 100);
    put_file(files, 4990, 12);   // up to the last cluster
    all.push_back({"files in one piece, the last at the end", files});
    // Stretches of free and next-linking entries just shorter and just as long as a run.
    std::vector<uint32_t> stretches = empty_fat(600);
    uint32_t c = 2;
    for (uint32_t length = 1; c + 2 * length + 1 < stretches.size(); length = length % 10 + 1) {
        for (uint32_t k = 0; k < length; ++k, ++c) stretches[c] = c + 1;
        stretches[c++] = 0x0FFFFFF7;
        c += length;   // free
    }
    all.push_back({"stretches of every length up to ten", stretches});
    std::vector<uint32_t> scattered = empty_fat(3000);
    uint32_t seed = 12345;
    for (std::size_t k = 2; k < scattered.size(); ++k) {
        seed = seed * 1103515245u + 12345u;
        scattered[k] = (seed >> 4) & 0x0FFFFFFF;
    }
    all.push_back({"scattered values", scattered});
    std::vector<uint32_t> last_next = empty_fat(40);
    for (uint32_t k = 20; k < last_next.size(); ++k) last_next[k] = k + 1;   // the last links past the FAT
    all.push_back({"next links up to the last entry", last_next});
    return all;
}

TEST(FatSnapshot, every_entry_reads_back_as_taken_in_any_order) {
    for (const SnapshotCase& test : cases()) {
        SCOPED_TRACE(test.what);
        FatSnapshot snapshot;
        snapshot.take(test.entries);
        ASSERT_EQ(snapshot.size(), test.entries.size());
        EXPECT_EQ(snapshot.expanded(), test.entries);
        EXPECT_TRUE(snapshot.same_as(test.entries));
        FatSnapshot::Reader rising(snapshot);
        for (uint32_t c = 0; c < test.entries.size(); ++c) {
            ASSERT_EQ(snapshot.at(c), test.entries[c]) << c;
            ASSERT_EQ(rising.at(c), test.entries[c]) << c;
        }
        // A reader asked for a cluster below the last one finds it too.
        FatSnapshot::Reader back(snapshot);
        for (uint32_t c = static_cast<uint32_t>(test.entries.size()); c-- > 0;) ASSERT_EQ(back.at(c), test.entries[c]) << c;
        const auto size = static_cast<uint32_t>(test.entries.size());
        EXPECT_EQ(snapshot.at(size), 0u);
        EXPECT_EQ(rising.at(size + 100), 0u);
    }
}

TEST(FatSnapshot, one_changed_entry_anywhere_makes_it_differ) {
    for (const SnapshotCase& test : cases()) {
        SCOPED_TRACE(test.what);
        FatSnapshot snapshot;
        snapshot.take(test.entries);
        for (std::size_t c : {std::size_t{0}, test.entries.size() / 2, test.entries.size() - 1}) {
            if (test.entries.empty()) break;
            std::vector<uint32_t> changed = test.entries;
            changed[c] ^= 1;
            EXPECT_FALSE(snapshot.same_as(changed)) << c;
        }
        std::vector<uint32_t> longer = test.entries;
        longer.push_back(0);
        EXPECT_FALSE(snapshot.same_as(longer));
    }
}

// 64 M clusters of a 2 TB volume take 256 MB as an image: a snapshot of a FAT of few files
// must not.
TEST(FatSnapshot, a_fat_of_few_files_takes_a_few_bytes_a_file) {
    std::vector<uint32_t> entries = empty_fat(1 << 20);
    for (uint32_t file = 0; file < 100; ++file) put_file(entries, 2 + file * 5000, 1000 + file);
    FatSnapshot snapshot;
    snapshot.take(entries);
    EXPECT_LT(snapshot.held_bytes(), 100u * 64);
    EXPECT_TRUE(snapshot.same_as(entries));
    snapshot.clear();
    EXPECT_EQ(snapshot.size(), 0u);
    EXPECT_EQ(snapshot.at(5), 0u);
}

}  // namespace
