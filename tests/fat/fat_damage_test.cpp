// A damaged FAT: loops, a cluster linked to itself, chains into clusters 0 and 1, values past
// the highest cluster, cross-links and an entry 1 that is no end value. Every command over it
// ends, and what it shows stays inside its fields.
#include <gtest/gtest.h>

#include <random>

#include "fat_fixture.h"

namespace fat_test {
namespace {

Keys right(int times) { return Keys(static_cast<std::size_t>(times), hl::RIGHT); }

// The commands that walk chains, tried on the cursor cluster, then the cursor moved on.
Keys walk_everything(int clusters) {
    Keys keys{hl::fn(2)};   // trace follows the cursor over every cluster
    for (int i = 0; i < clusters; ++i) {
        keys.push_back(hl::RIGHT);
        keys.push_back(hl::shifted(hl::RIGHT));
        keys.push_back(hl::shifted(hl::LEFT));
    }
    keys.push_back(hl::fn(2));
    return keys;
}

class FatDamage : public FatEditorTest {
protected:
    void SetUp() override {
        FatEditorTest::SetUp();
        TAVI_REQUIRE_TOOLS("mkfs.fat");
        make_volume(1440, "-F 12");
        load();
        // 2 -> 3 -> 2, 4 -> 4, 5 -> 1, 6 -> 0 (a link to "free"), 7 -> past the volume,
        // 8 and 9 both -> 10 -> E, 11 -> 12 -> 13 -> 11.
        set_entries({{1, 0x123}, {2, 3}, {3, 2}, {4, 4}, {5, 1}, {7, 0xB21}, {8, 10}, {9, 10}, {10, 0xFFF},
                     {11, 12}, {12, 13}, {13, 11}});
    }
};

TEST_F(FatDamage, an_entry_1_that_is_no_end_value_still_gives_the_12_bit_end) {
    run(0, {hl::ESC});
    EXPECT_EQ(hl::text_at(56, 5, 22), "FAT type         12BIT");
    EXPECT_EQ(cell_text(1), "123");
}

TEST_F(FatDamage, trace_and_the_chain_moves_end_on_every_cluster) {
    run(2, join({walk_everything(20), {hl::ESC}}));
    EXPECT_EQ(hl::keys_left(), 0u);
    run_until_keys_run_out(12, {hl::fn(2)});
    EXPECT_EQ(hl::text_at(72, 19, 6), "LOOP  ");
    run_until_keys_run_out(4, {hl::fn(2)});
    EXPECT_EQ(hl::text_at(72, 19, 6), "LOOP  ");
}

TEST_F(FatDamage, building_and_cancelling_on_the_damaged_chains) {
    // From the cross-linked end 10: a run of free clusters, take one back, cancel.
    run(10, join({{hl::fn(3)}, right(8), {hl::SHIFT_ENTER, hl::BACKSPACE}, {hl::ESC, hl::ESC}}));
    EXPECT_EQ(hl::keys_left(), 0u);
    EXPECT_EQ(entry(10), 0xFFF);
    for (uint16_t c = 14; c <= 18; ++c) {
        EXPECT_EQ(entry(c), 0) << c;
    }
    EXPECT_EQ(entry(8), 10);
    EXPECT_EQ(entry(9), 10);
    EXPECT_FALSE(session.fat_pending);
}

TEST_F(FatDamage, salvage_commands_on_loops_and_odd_links) {
    // maKfil and Owner walk to each chain's start; an empty name ends maKfil.
    for (uint16_t start : {2, 4, 5, 6, 7, 9, 12}) {
        SCOPED_TRACE(start);
        run(start, {hl::fn(5), hl::ENTER, hl::fn(10, hl::SHIFT), hl::ENTER, hl::ESC});
        EXPECT_EQ(hl::keys_left(), 0u);
    }
    // A check over the damage reads every cluster and changes nothing when all can be read.
    idle_poll_limit = 100'000;
    run(2, join({{hl::fn(9)}, hl::type("2"), {hl::ENTER}, hl::type("20"), {hl::ENTER}, idle(31),
                 {hl::ENTER, hl::ESC}}));
    EXPECT_EQ(hl::keys_left(), 0u);
    EXPECT_EQ(entry(13), 11);
    EXPECT_FALSE(session.fat_pending);
}

TEST_F(FatDamage, random_fats_are_walked_to_the_end) {
    std::mt19937 random(12345);
    const uint16_t highest = session.params.highest_cluster;
    // Links, free entries, end values, the bad mark and values past the volume, in a mixture
    // that makes long chains, loops and cross-links.
    const auto value = [&]() -> uint16_t {
        switch (random() % 8) {
        case 0: return 0;
        case 1: return 0xFFF;
        case 2: return 0xFF7;
        case 3: return static_cast<uint16_t>(0xB21 + random() % 0x4D6);
        default: return static_cast<uint16_t>(random() % (highest + 1u));
        }
    };
    for (int round = 0; round < 3; ++round) {
        for (uint32_t c = 2; c <= highest; ++c) session.fat.entries[c] = value();
        session.fat_pending = false;
        run(static_cast<uint16_t>(2 + random() % 400),
            join({walk_everything(40), {hl::fn(3), hl::ESC, hl::ESC}}));
        EXPECT_EQ(hl::keys_left(), 0u);
        // Every cell of the grid holds at most three digits on a 12-bit FAT.
        for (int row = 6; row < 22; ++row) {
            EXPECT_EQ(hl::char_at(7, row), ' ');
        }
    }
}

}  // namespace
}  // namespace fat_test
