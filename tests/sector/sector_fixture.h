// A volume made by mkfs.fat, mounted as drive A:, and the sector editor run over it on the
// headless front-end with a script of keys.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "disk/drive_params.h"
#include "disk/fat_image.h"
#include "disk/volume_session.h"
#include "platform/terminal/headless.h"
#include "support/keys.h"
#include "support/session_fixture.h"
#include "support/volume.h"

namespace sector_test {

namespace hl = platform::headless;
using Keys = std::vector<hl::ScriptKey>;

// Polls that find no key, so that a search can read that many sectors before it looks again.
Keys idle(std::size_t polls);
using tavi_test::join;
hl::ScriptKey alt_arrow(uint16_t bios_key);    // 0x9800 up, 0x9B00 left, 0x9D00 right, 0xA000 down
constexpr uint16_t ALT_UP = 0x9800, ALT_LEFT = 0x9B00, ALT_RIGHT = 0x9D00, ALT_DOWN = 0xA000;

// A write by another path, made just before the editor takes its next key while keys_left keys
// of the script are left.
using tavi_test::Outside;

class SectorEditorTest : public tavi_test::SessionTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // Draws the frame and runs the editor from start; returns the sector it left on.
    uint32_t run(uint32_t start, const Keys& keys, const Outside& outside = {});
    // Runs until the script runs out while the editor waits (for a message box to be read).
    void run_until_keys_run_out(uint32_t start, const Keys& keys, const Outside& outside = {});
    // The sector buffer as the editor left it.
    const std::vector<uint8_t>& buffer() const;

    // The image file's bytes of a sector, read outside the program.
    std::vector<uint8_t> sector_on_disk(uint32_t sector) const;
    void patch_image(uint64_t offset, const std::string& bytes) const;
    void patch_sector(uint32_t sector, unsigned offset, const std::string& bytes) const {
        patch_image(uint64_t{sector} * (params.bytes_per_sector ? params.bytes_per_sector : 512u) + offset, bytes);
    }
    uint32_t first_sector_of(uint32_t cluster) const;

    DriveParams& params = session.params;
    FatImage& fat = session.fat;
};

// The text of a message box at (23, row) while it waits: its one or two text lines joined,
// trailing blanks removed.
std::string box_text(int row);
constexpr int NOTICE_ROW = 14;
constexpr int QUESTION_ROW = 10;

}  // namespace sector_test
