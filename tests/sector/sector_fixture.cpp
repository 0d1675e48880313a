/*
 * Plays a script of keys into the sector editor and gives tests a way to the disk image that
 * bypasses the editor's buffer. SetUp and TearDown both reset the search text, the search sector
 * and the panel style, since that state outlives an editor call and would leak into the next test.
 * A run loads the script first, then draws the frame and enters the editor. The image helpers open
 * the file anew on each call.
 */
#include "sector_fixture.h"

#include <fstream>

#include "support/box_text.h"

#include "console/frame.h"
#include "sector/hex.h"
#include "sector/search.h"
#include "sector/sector_editor.h"

namespace sector_test {

Keys idle(std::size_t polls) { return Keys(polls, hl::ScriptKey{0, hl::CTRL}); }

hl::ScriptKey alt_arrow(uint16_t bios_key) { return hl::ScriptKey{bios_key, hl::ALT}; }

std::string box_text(int row) { return tavi_test::box_text(row); }

void SectorEditorTest::SetUp() {
    tavi_test::SessionTest::SetUp();
    char_panel_style = CHAR_PANEL_ASCII;
    search_text[0] = '\0';
    search_sector = 0;
}

void SectorEditorTest::TearDown() {
    char_panel_style = CHAR_PANEL_ASCII;
    search_text[0] = '\0';
    search_sector = 0;
    tavi_test::SessionTest::TearDown();
}

uint32_t SectorEditorTest::run(uint32_t start, const Keys& keys, const Outside& outside) {
    hl::start(keys);
    if (outside.write) hl::run_when_keys_left(outside.keys_left, outside.write);
    draw_frame();
    uint32_t position = start;
    // The editor moves position through the reference, so it holds the sector it left on.
    sector_editor(session, position);
    return position;
}

void SectorEditorTest::run_until_keys_run_out(uint32_t start, const Keys& keys, const Outside& outside) {
    EXPECT_THROW(run(start, keys, outside), hl::ScriptExhausted);
}

const std::vector<uint8_t>& SectorEditorTest::buffer() const { return session.sector_buffer; }

std::vector<uint8_t> SectorEditorTest::sector_on_disk(uint32_t sector) const {
    std::ifstream in(image, std::ios::binary);
    in.seekg(static_cast<std::streamoff>(uint64_t{sector} * params.bytes_per_sector));
    std::vector<uint8_t> bytes(params.bytes_per_sector);
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return bytes;
}

void SectorEditorTest::patch_image(uint64_t offset, const std::string& bytes) const {
    // Opening with in as well as out keeps the image's contents; out alone would truncate it.
    std::fstream out(image, std::ios::binary | std::ios::in | std::ios::out);
    out.seekp(static_cast<std::streamoff>(offset));
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

uint32_t SectorEditorTest::first_sector_of(uint32_t cluster) const {
    // Cluster numbers start at 2, and cluster_mask + 1 is the sectors per cluster: with a mask of
    // 3, cluster 5 starts 12 sectors past the first data sector.
    return params.first_data_sector + (cluster - 2) * (params.cluster_mask + 1u);
}

}  // namespace sector_test
