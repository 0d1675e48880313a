// A headless screen filled with a pattern, so tests can tell which cells a call changed.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "console/video.h"
#include "platform/terminal/headless.h"
#include "platform/terminal/video.h"

namespace console_test {

struct Snapshot {
    std::vector<uint8_t> characters;
    std::vector<uint8_t> attributes;
    std::vector<bool> joined;   // which lead bytes form one character with the next cell
};

// Every cell gets its own character and attribute, none of them the colours the console uses.
inline uint8_t pattern_character(int column, int row) { return static_cast<uint8_t>('!' + (column + row * 3) % 90); }
inline uint8_t pattern_attribute(int column, int row) { return static_cast<uint8_t>(0x30 + (column + row) % 7); }

inline void fill_pattern(int page = 0) {
    for (int row = 0; row < SCREEN_ROWS; ++row) {
        for (int column = 0; column < SCREEN_COLUMNS; ++column) {
            platform::video_set_cursor(page, column, row);
            platform::video_write_cell(page, pattern_character(column, row), pattern_attribute(column, row), 1);
        }
    }
}

inline Snapshot snapshot(int page = 0) {
    Snapshot shot;
    for (int row = 0; row < SCREEN_ROWS; ++row) {
        for (int column = 0; column < SCREEN_COLUMNS; ++column) {
            shot.characters.push_back(platform::headless::char_at(column, row, page));
            shot.attributes.push_back(platform::headless::attr_at(column, row, page));
            shot.joined.push_back(platform::video_cell(page, column, row).joined);
        }
    }
    return shot;
}

// Counts the cells that differ, and names the first of them.
inline void expect_same_screen(const Snapshot& before, const Snapshot& after) {
    int differing = 0;
    for (std::size_t i = 0; i < before.characters.size(); ++i) {
        if (before.characters[i] != after.characters[i] || before.attributes[i] != after.attributes[i] ||
            before.joined[i] != after.joined[i]) {
            if (differing == 0) {
                ADD_FAILURE() << "first changed cell at column " << i % SCREEN_COLUMNS << ", row " << i / SCREEN_COLUMNS;
            }
            ++differing;
        }
    }
    EXPECT_EQ(differing, 0);
}

// Starts the headless front-end with the keys, page 0 active, and the pattern on page 0.
class ScreenTest : public ::testing::Test {
protected:
    void start(std::vector<platform::headless::ScriptKey> keys = {}) {
        platform::headless::start(std::move(keys));
        platform::headless::set_idle_poll_limit(10'000);
        select_display_page(0);
        fill_pattern();
    }
    void SetUp() override { start(); }
};

}  // namespace console_test
