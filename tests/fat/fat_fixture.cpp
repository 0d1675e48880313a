#include "fat_fixture.h"

#include <fstream>

#include "console/frame.h"
#include "fat/fat_editor.h"
#include "platform/layout/byte_order.h"
#include "support/box_text.h"

namespace fat_test {

Keys idle(std::size_t polls) { return Keys(polls, hl::ScriptKey{0, hl::CTRL}); }

std::string trimmed(std::string text) {
    while (!text.empty() && text.back() == ' ') text.pop_back();
    std::size_t first = 0;
    while (first < text.size() && text[first] == ' ') ++first;
    return text.substr(first);
}

std::string box_text_at(int column, int row) { return tavi_test::box_text_at(column, row); }

std::string box_text(int row) { return box_text_at(23, row); }

int cursor_on_screen(uint8_t attribute) {
    for (int r = 0; r < 16; ++r) {
        for (int j = 0; j < 8; ++j) {
            // Narrow cells start one column later; look at the cell's last digit.
            if (hl::attr_at(7 + 5 * j + 3, 6 + r) != attribute) continue;
            const std::string label = hl::text_at(2, 6 + r, 4);
            return static_cast<int>(std::stoul(label, nullptr, 16)) + j;
        }
    }
    return -1;
}

namespace {

// The screen column and row of a cluster's cell, found by the row labels; false when its row
// is not on the page.
bool cell_position(uint16_t cluster, int& column, int& row) {
    for (int r = 0; r < 16; ++r) {
        const std::string label = hl::text_at(2, 6 + r, 4);
        if (label == "    ") continue;
        const unsigned long first = std::stoul(label, nullptr, 16);
        if (cluster >= first && cluster < first + 8) {
            column = 7 + 5 * static_cast<int>(cluster - first);
            row = 6 + r;
            return true;
        }
    }
    return false;
}

}  // namespace

std::string cell_text(uint16_t cluster) {
    int column = 0, row = 0;
    return cell_position(cluster, column, row) ? trimmed(hl::text_at(column, row, 4)) : "";
}

uint8_t cell_attribute(uint16_t cluster) {
    int column = 0, row = 0;
    return cell_position(cluster, column, row) ? hl::attr_at(column + 3, row) : 0;
}

void FatEditorTest::set_entries(std::initializer_list<std::pair<uint16_t, uint16_t>> entries, bool store) {
    for (const auto& [cluster, value] : entries) session.fat.entries.at(cluster) = value;
    if (store) {
        ASSERT_EQ(store_session_fat(session), 1);
    }
}

void FatEditorTest::run(uint32_t start, const Keys& keys) {
    hl::start(keys);
    if (outside_write) hl::run_when_keys_left(outside_keys_left, outside_write);
    // The editor polls for keys while it waits; a short limit makes a script that has run out
    // end the run at once. The check polls once per cluster and raises it.
    hl::set_idle_poll_limit(idle_poll_limit);
    draw_frame();
    uint32_t cluster = start;
    fat_editor(session, cluster);
}

void FatEditorTest::run_until_keys_run_out(uint32_t start, const Keys& keys) {
    EXPECT_THROW(run(start, keys), hl::ScriptExhausted);
}

uint16_t FatEditorTest::disk_entry(uint16_t cluster) const {
    const std::vector<uint8_t> bytes = tavi_test::read_file_bytes(image);
    const uint64_t fat = uint64_t{session.params.reserved_sectors} * session.params.bytes_per_sector;
    if (fat_is_16bit(session.params)) return load_le16(bytes.data() + fat + 2u * cluster);
    const uint16_t pair = load_le16(bytes.data() + fat + cluster * 3u / 2u);
    return cluster % 2 == 0 ? static_cast<uint16_t>(pair & 0x0FFF) : static_cast<uint16_t>(pair >> 4);
}

uint32_t FatEditorTest::first_sector_of(uint32_t cluster) const {
    return session.params.first_data_sector + (cluster - 2) * (session.params.cluster_mask + 1u);
}

std::string FatEditorTest::sectors_of(uint32_t cluster) const {
    const uint32_t first = first_sector_of(cluster);
    return std::to_string(first) + "-" + std::to_string(first + session.params.cluster_mask);
}

std::string FatEditorTest::sector_of(uint32_t cluster, uint32_t index) const {
    return std::to_string(first_sector_of(cluster) + index);
}

}  // namespace fat_test
