// The six chain walks: the answers of the turning-point loop test, cross-link preference,
// links outside the volume, end values, and walks that must end on any FAT.
#include "disk/chain.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <random>
#include <vector>

#include "disk_test_util.h"

namespace {

using disk_test::image_with;

constexpr uint32_t HIGHEST = 40;
constexpr uint32_t E = 0xFFFF;

std::vector<uint32_t> listed(uint32_t first, const FatImage& image, std::size_t capacity = 64,
                             uint32_t highest = HIGHEST) {
    std::vector<uint32_t> slots(capacity, 0x1234);
    list_chain(first, highest, image, slots.data(), slots.size());
    std::vector<uint32_t> out;
    for (uint32_t s : slots) {
        out.push_back(s);
        if (s == image.end_of_chain()) break;
    }
    return out;
}

TEST(ChainWalk, SimpleChain) {
    const FatImage image = image_with(HIGHEST, E, {{2, 3}, {3, 4}, {4, 0xFFFF}});
    EXPECT_EQ(next_link(2, HIGHEST, image), 3);
    EXPECT_EQ(walk_state.direction, 1);
    EXPECT_EQ(chain_length(2, HIGHEST, image), 3);
    EXPECT_EQ(chain_end(2, HIGHEST, image), 4);
    EXPECT_EQ(chain_start(4, HIGHEST, image), 2);
    EXPECT_EQ(chain_start(3, HIGHEST, image), 2);
    EXPECT_EQ(listed(2, image), (std::vector<uint32_t>{2, 3, 4, E}));
    EXPECT_EQ(prev_link(2, HIGHEST, image), E);
    EXPECT_EQ(walk_state.direction, 1);
    EXPECT_EQ(prev_link(4, HIGHEST, image), 3);
    EXPECT_EQ(walk_state.direction, -1);
}

struct CrossLinkCase {
    const char* name;
    std::vector<std::pair<uint32_t, uint32_t>> links;
    uint32_t predecessor_of_7;
};

TEST(ChainWalk, PrevLinkPrefersNearestBelowThenNearestAbove) {
    const std::vector<CrossLinkCase> cases = {
        {"5 and 6 link to 7", {{5, 7}, {6, 7}}, 6},
        {"6 and 8 link to 7", {{6, 7}, {8, 7}}, 6},
        {"only 8 links to 7", {{8, 7}}, 8},
        {"9 and 8 link to 7", {{9, 7}, {8, 7}}, 8},
        {"nothing links to 7", {}, E},
    };
    for (const auto& c : cases) {
        for (uint32_t entry_of_7 : {uint32_t{0xFFFF}, uint32_t{0}}) {
            FatImage image = image_with(HIGHEST, E, {});
            for (const auto& [from, to] : c.links) image.entries[from] = to;
            image.entries[7] = entry_of_7;
            // A cluster whose own entry is free has no predecessor, whatever points to it.
            const uint32_t expected = entry_of_7 == 0 ? E : c.predecessor_of_7;
            EXPECT_EQ(prev_link(7, HIGHEST, image), expected) << c.name << ", entry 7 = " << entry_of_7;
            if (entry_of_7 != 0 && expected != E) {
                EXPECT_EQ(chain_start(7, HIGHEST, image), expected) << c.name;
            }
        }
    }
}

TEST(ChainWalk, SelfLink) {
    const FatImage image = image_with(HIGHEST, E, {{9, 9}});
    EXPECT_EQ(next_link(9, HIGHEST, image), 9);
    EXPECT_EQ(walk_state.direction, 0);
    EXPECT_EQ(chain_length(9, HIGHEST, image), -1);
    EXPECT_EQ(listed(9, image), (std::vector<uint32_t>{9, E}));
    EXPECT_EQ(chain_end(9, HIGHEST, image), 9);
    EXPECT_EQ(chain_start(9, HIGHEST, image), 9);
}

TEST(ChainWalk, LoopBackIntoChain) {
    const FatImage image = image_with(HIGHEST, E, {{2, 3}, {3, 4}, {4, 5}, {5, 3}});
    EXPECT_EQ(chain_length(2, HIGHEST, image), -1);
    EXPECT_EQ(chain_end(2, HIGHEST, image), 4);
    EXPECT_EQ(chain_start(5, HIGHEST, image), 2);
    EXPECT_EQ(listed(2, image), (std::vector<uint32_t>{2, 3, 4, 5, 3, 4, 5, E}));
}

TEST(ChainWalk, ValuesThatAreNoLinks) {
    struct Case {
        const char* name;
        uint32_t value;
    };
    const Case cases[] = {
        {"above the volume, below the end value", 45},
        {"the bad-cluster mark", 0xFFF7},
        {"reserved value 1", 1},
        {"free", 0},
    };
    for (const auto& c : cases) {
        const FatImage image = image_with(HIGHEST, E, {{12, c.value}, {11, 12}});
        EXPECT_FALSE(carries_link(12, HIGHEST, image)) << c.name;
        EXPECT_EQ(next_link(12, HIGHEST, image), E) << c.name;
        EXPECT_EQ(chain_length(12, HIGHEST, image), 0) << c.name;
        EXPECT_EQ(chain_end(12, HIGHEST, image), 12) << c.name;
        EXPECT_EQ(chain_start(12, HIGHEST, image), 12) << c.name;
        EXPECT_EQ(prev_link(12, HIGHEST, image), E) << c.name;
        EXPECT_EQ(listed(12, image), (std::vector<uint32_t>{E})) << c.name;
        // The chain that reaches it ends there.
        EXPECT_EQ(chain_length(11, HIGHEST, image), 2) << c.name;
    }
}

TEST(ChainWalk, ClustersOutsideTheVolumeCarryNoLink) {
    const FatImage image = image_with(HIGHEST, E, {{40, 0xFFFF}, {41, 5}});
    for (uint32_t cluster : {uint32_t{0}, uint32_t{1}, uint32_t{41}, uint32_t{42}, uint32_t{0xFFFF}}) {
        EXPECT_FALSE(carries_link(cluster, HIGHEST, image)) << cluster;
        EXPECT_EQ(next_link(cluster, HIGHEST, image), E) << cluster;
        EXPECT_EQ(chain_length(cluster, HIGHEST, image), 0) << cluster;
        EXPECT_EQ(chain_start(cluster, HIGHEST, image), cluster) << cluster;
        EXPECT_EQ(chain_end(cluster, HIGHEST, image), cluster) << cluster;
    }
    EXPECT_EQ(chain_length(40, HIGHEST, image), 1);
}

// Chains closed by another end value than entry 1 (0xFFF8 as other systems write it) end
// there and count their last cluster.
TEST(ChainWalk, EveryEndValueClosesAChain) {
    for (uint32_t end_value : {uint32_t{0xFFF8}, uint32_t{0xFFFC}, uint32_t{0xFFFF}}) {
        const FatImage image = image_with(5000, E, {{20, 21}, {21, end_value}, {30, end_value}});
        EXPECT_EQ(next_link(21, 5000, image), E) << end_value;
        EXPECT_EQ(chain_length(20, 5000, image), 2) << end_value;
        EXPECT_EQ(chain_length(30, 5000, image), 1) << end_value;
        EXPECT_EQ(chain_end(20, 5000, image), 21) << end_value;
        EXPECT_EQ(chain_start(21, 5000, image), 20) << end_value;
        EXPECT_EQ(listed(20, image, 64, 5000), (std::vector<uint32_t>{20, 21, E})) << end_value;
    }
    // 12-bit: 0xFF8 ... 0xFFF end a chain, 0xFF7 is the bad-cluster mark.
    const FatImage fat12 = image_with(HIGHEST, 0x0FFF, {{2, 3}, {3, 0xFF8}, {4, 0xFF7}});
    EXPECT_EQ(chain_length(2, HIGHEST, fat12), 2);
    EXPECT_EQ(next_link(3, HIGHEST, fat12), 0x0FFF);
    EXPECT_EQ(chain_length(4, HIGHEST, fat12), 0);
}

// A loop whose numbers rise and fall twice per pass escapes the turning-point test; the walks
// still end, each at the one cluster the turning points it moved on the way give: forwards the
// walk stops at 15, backwards at 30.
TEST(ChainWalk, UnrecognisedLoopStillEnds) {
    const FatImage image = image_with(HIGHEST, E, {{10, 20}, {20, 15}, {15, 30}, {30, 12}, {12, 10}});
    EXPECT_EQ(chain_length(10, HIGHEST, image), -1);
    EXPECT_EQ(chain_end(10, HIGHEST, image), 15);
    EXPECT_EQ(chain_start(10, HIGHEST, image), 30);
    std::vector<uint32_t> slots(1000, 0);
    list_chain(10, HIGHEST, image, slots.data(), slots.size());
    const auto closing = std::find(slots.begin(), slots.end(), E);
    ASSERT_NE(closing, slots.end());
    EXPECT_LE(closing - slots.begin(), 2 * HIGHEST + 3);
}

TEST(ChainWalk, ListIsClosedInTheLastSlot) {
    const FatImage image = image_with(HIGHEST, E, {{2, 3}, {3, 4}, {4, 5}, {5, 0xFFFF}});
    EXPECT_EQ(listed(2, image, 3), (std::vector<uint32_t>{2, 3, E}));
    EXPECT_EQ(listed(2, image, 1), (std::vector<uint32_t>{E}));
    EXPECT_EQ(listed(2, image, 5), (std::vector<uint32_t>{2, 3, 4, 5, E}));
    std::vector<uint32_t> none(1, 0x1234);
    list_chain(2, HIGHEST, image, none.data(), 0);
    EXPECT_EQ(none[0], 0x1234);
}

TEST(ChainWalk, MultiStepWalksClearTheWalkState) {
    const FatImage image = image_with(HIGHEST, E, {{2, 3}, {3, 4}, {4, 5}, {5, 3}});
    walk_state = WalkState{1, 4, 5};
    EXPECT_EQ(chain_length(2, HIGHEST, image), -1);
    walk_state = WalkState{-1, 3, 3};
    EXPECT_EQ(chain_end(2, HIGHEST, image), 4);
}

// chain_start uses a lookup built in one pass instead of prev_link's scans; on any FAT it must
// give what stepping with prev_link and the turning-point rule gives.
uint32_t plain_chain_start(uint32_t c, uint32_t highest, const FatImage& image) {
    walk_state = WalkState{};
    if (!carries_link(c, highest, image)) return c;
    for (uint32_t steps = 0; steps < 2u * highest + 2u; ++steps) {
        const int16_t prev = walk_state.direction;
        const uint32_t p = prev_link(c, highest, image);
        if (p == walk_state.turn_low || p == walk_state.turn_high || p == image.end_of_chain() ||
            walk_state.direction == 0)
            return c;
        if (prev != 0 && prev != walk_state.direction) {
            if (walk_state.direction == 1) walk_state.turn_low = c;
            else walk_state.turn_high = c;
        }
        c = p;
    }
    return c;
}

TEST(ChainWalk, ChainStartAgreesWithPrevLinkOnRandomFats) {
    std::mt19937 random(12345);
    for (int round = 0; round < 300; ++round) {
        const uint32_t highest = static_cast<uint32_t>(20 + random() % 200);
        FatImage image = image_with(highest, round % 2 ? 0xFFFF : 0x0FFF, {});
        for (uint32_t c = 2; c <= highest; ++c) {
            const uint32_t kind = random() % 10;
            if (kind < 6) image.entries[c] = static_cast<uint32_t>(2 + random() % (highest - 1));
            else if (kind < 8) image.entries[c] = image.end_of_chain();
            else if (kind < 9) image.entries[c] = 0;
            else image.entries[c] = static_cast<uint32_t>(random() % 0x10000);
        }
        for (uint32_t c = 0; c <= highest + 1u; ++c) {
            const auto cluster = static_cast<uint32_t>(c);
            ASSERT_EQ(chain_start(cluster, highest, image), plain_chain_start(cluster, highest, image))
                << "round " << round << " cluster " << c;
        }
    }
}

// Files in many fragments, the common FAT, where chain_start steps inside a fragment by itself
// and keeps a table only of the links between fragments: it still agrees with prev_link's
// steps, also for a fragment moved between two calls on the same image.
TEST(ChainWalk, ChainStartAgreesWithPrevLinkOnFragmentedFiles) {
    std::mt19937 random(54321);
    for (int round = 0; round < 60; ++round) {
        const uint32_t highest = static_cast<uint32_t>(400 + random() % 600);
        FatImage image = image_with(highest, 0xFFFF, {});
        // Fragments of 3 to 40 clusters; each file takes 1 to 12 of them, in any order.
        std::vector<std::pair<uint32_t, uint32_t>> fragments;
        for (uint32_t c = 2; c + 3 <= highest;) {
            const uint32_t length = std::min<uint32_t>(3 + random() % 38, highest + 1u - c);
            fragments.emplace_back(c, length);
            c += length + random() % 3;
        }
        std::shuffle(fragments.begin(), fragments.end(), random);
        for (std::size_t f = 0; f < fragments.size();) {
            const std::size_t pieces = std::min<std::size_t>(1 + random() % 12, fragments.size() - f);
            for (std::size_t k = 0; k < pieces; ++k) {
                const auto [first, length] = fragments[f + k];
                for (uint32_t c = first; c + 1 < first + length; ++c) image.entries[c] = c + 1;
                image.entries[first + length - 1] = k + 1 < pieces ? fragments[f + k + 1].first : image.end_of_chain();
            }
            f += pieces;
        }
        for (int change = 0; change < 3; ++change) {
            for (uint32_t c = 0; c <= highest + 1u; c += 1 + random() % 4)
                ASSERT_EQ(chain_start(c, highest, image), plain_chain_start(c, highest, image))
                    << "round " << round << " change " << change << " cluster " << c;
            // One fragment's end relinked in place, as an editor does.
            const auto [first, length] = fragments[random() % fragments.size()];
            image.entries[first + length - 1] = fragments[random() % fragments.size()].first;
        }
    }
}

// Links changed in the image between two calls are seen by the next one.
TEST(ChainWalk, ChainStartSeesChangedLinks) {
    FatImage image = image_with(HIGHEST, E, {{2, 3}, {3, 4}, {4, 0xFFFF}});
    EXPECT_EQ(chain_start(4, HIGHEST, image), 2);
    image.entries[10] = 2;
    EXPECT_EQ(chain_start(4, HIGHEST, image), 10);
    image.entries[2] = 0;
    EXPECT_EQ(chain_start(4, HIGHEST, image), 3);
    EXPECT_EQ(chain_start(4, 3, image), 4) << "a smaller highest cluster puts 4 outside the volume";
}

// Every walk ends on every FAT, however its links run.
TEST(ChainWalk, WalksEndOnRandomFats) {
    std::mt19937 random(777);
    std::vector<uint32_t> slots(4096);
    for (int round = 0; round < 200; ++round) {
        const uint32_t highest = static_cast<uint32_t>(2 + random() % 300);
        FatImage image = image_with(highest, 0xFFFF, {});
        for (uint32_t c = 2; c <= highest; ++c) image.entries[c] = static_cast<uint32_t>(2 + random() % (highest - 1));
        for (uint32_t c = 2; c <= highest; c += 7) {
            const auto cluster = static_cast<uint32_t>(c);
            const int32_t length = chain_length(cluster, highest, image);
            EXPECT_TRUE(length == -1 || (length >= 1 && length <= static_cast<int32_t>(highest) - 1));
            EXPECT_LE(chain_end(cluster, highest, image), highest);
            EXPECT_LE(chain_start(cluster, highest, image), highest);
            list_chain(cluster, highest, image, slots.data(), slots.size());
            EXPECT_NE(std::find(slots.begin(), slots.end(), image.end_of_chain()), slots.end());
        }
    }
}

TEST(ChainWalk, LongestChainOfALargeFat) {
    constexpr uint32_t highest = 65525;
    FatImage image = image_with(highest, 0xFFFF, {});
    for (uint32_t c = 2; c < highest; ++c) image.entries[c] = static_cast<uint32_t>(c + 1);
    image.entries[highest] = 0xFFFF;
    EXPECT_EQ(chain_length(2, highest, image), highest - 1);
    EXPECT_EQ(chain_start(highest, highest, image), 2);
    EXPECT_EQ(chain_end(2, highest, image), highest);
    // Closing the chain into a ring makes it a loop.
    image.entries[highest] = 2;
    EXPECT_EQ(chain_length(2, highest, image), -1);
}

}  // namespace
