// What the salvage walks take for the start of a directory and for a directory entry: a corrupt
// volume holds any bytes, and a cluster of file data taken for a directory would be relinked
// with entries made up of its bytes.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "disk/dir_tree.h"

namespace {

constexpr uint32_t CLUSTER = 40;

DriveParams small_volume() {
    DriveParams params;
    params.bytes_per_sector = 512;
    params.highest_cluster = 100;
    return params;
}

void put_entry(std::vector<uint8_t>& bytes, int index, const char* name11, uint8_t attributes, uint16_t start) {
    uint8_t* entry = bytes.data() + index * 32;
    std::memcpy(entry, name11, 11);
    entry[11] = attributes;
    entry[26] = static_cast<uint8_t>(start);
    entry[27] = static_cast<uint8_t>(start >> 8);
}

// A directory's first sector: ".", "..", a file.
std::vector<uint8_t> directory_start() {
    std::vector<uint8_t> bytes(512, 0);
    put_entry(bytes, 0, ".          ", 0x10, CLUSTER);
    put_entry(bytes, 1, "..         ", 0x10, 0);
    put_entry(bytes, 2, "FILE    TXT", 0x20, 50);
    return bytes;
}

TEST(DirTree, a_cluster_begins_a_directory_only_with_dot_naming_it_and_dot_dot_behind) {
    const DriveParams params = small_volume();
    const struct {
        const char* name;
        void (*damage)(std::vector<uint8_t>&);
        bool starts;
    } cases[] = {
        {"as made", [](std::vector<uint8_t>&) {}, true},
        {"\".\" names another cluster", [](std::vector<uint8_t>& b) { b[26] = CLUSTER + 1; }, false},
        {"\".\" is no directory", [](std::vector<uint8_t>& b) { b[11] = 0x20; }, false},
        {"no \"..\"", [](std::vector<uint8_t>& b) { b[32 + 1] = ' '; }, false},
        {"\"..\" names a cluster past the last", [](std::vector<uint8_t>& b) { b[32 + 27] = 0x01; }, false},
        {"an entry of control characters", [](std::vector<uint8_t>& b) { b[64 + 3] = 0x01; }, false},
        {"an entry with attribute bits DOS never sets", [](std::vector<uint8_t>& b) { b[64 + 11] = 0x80; }, false},
        {"garbage behind the end mark", [](std::vector<uint8_t>& b) { b[96 + 32 + 11] = 0xFF; }, true},
        {"a deleted entry and a long-name piece", [](std::vector<uint8_t>& b) {
             b[64] = 0xE5;
             put_entry(b, 3, "Ax\x01y\x02z\x03w\x04v\x05", 0x0F, 0);
         }, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> bytes = directory_start();
        c.damage(bytes);
        EXPECT_EQ(dir_tree::starts_directory(bytes.data(), bytes.size(), CLUSTER, params), c.starts);
    }
    std::vector<uint8_t> bytes = directory_start();
    EXPECT_FALSE(dir_tree::starts_directory(bytes.data(), 63, CLUSTER, params));   // no room for ".."
}

// A file's chain made contiguous from its start: cut where a cluster is held already, where
// another entry starts, or at the volume's end.
TEST(DirTree, a_contiguous_chain_stops_at_what_another_holds_or_starts_at) {
    DriveParams params = small_volume();
    params.cluster_mask = 0;      // one sector a cluster
    dir_tree::Claims claims(params.highest_cluster + 2u, dir_tree::UNCLAIMED);
    claims[15] = dir_tree::TREE_TAG;
    const std::vector<uint32_t> starts{10, 22};
    const struct {
        uint32_t start;
        uint32_t clusters;
        std::size_t got;
        dir_tree::ContiguousChain::Cut cut;
    } cases[] = {
        {10, 3, 3, dir_tree::ContiguousChain::Cut::WHOLE},
        {10, 9, 5, dir_tree::ContiguousChain::Cut::CLAIMED},
        {20, 5, 2, dir_tree::ContiguousChain::Cut::OTHER_START},
        {98, 5, 3, dir_tree::ContiguousChain::Cut::VOLUME_END},
        {30, 0, 0, dir_tree::ContiguousChain::Cut::WHOLE},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.start);
        const dir_tree::ContiguousChain chain = dir_tree::contiguous_chain(c.start, c.clusters * 512, params, claims, starts);
        EXPECT_EQ(chain.clusters.size(), c.got);
        EXPECT_EQ(chain.wanted, c.clusters);
        EXPECT_EQ(chain.cut, c.cut);
        for (std::size_t k = 0; k < chain.clusters.size(); ++k) EXPECT_EQ(chain.clusters[k], c.start + k);
    }
}

}  // namespace
