// A volume made by mkfs.fat, mounted as drive A: with a session over it, and the FAT editor
// run over that session on the headless front-end with a script of keys.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include "disk/volume_session.h"
#include "platform/terminal/headless.h"
#include "support/keys.h"
#include "support/session_fixture.h"
#include "support/volume.h"

namespace fat_test {

namespace hl = platform::headless;
using Keys = std::vector<hl::ScriptKey>;

using tavi_test::join;
constexpr hl::ScriptKey ALT_LEFT{0x9B00, hl::ALT};
constexpr hl::ScriptKey ALT_RIGHT{0x9D00, hl::ALT};
// Polls that find no key: the check reads a cluster between two of them.
Keys idle(std::size_t polls);

class FatEditorTest : public tavi_test::SessionTest {
protected:
    // Sets FAT entries in the session's image, and with store also on the disk.
    void set_entries(std::initializer_list<std::pair<uint16_t, uint16_t>> entries, bool store = false);
    // Draws the frame and runs the editor until it returns.
    void run(uint32_t start, const Keys& keys);
    // Runs until the script runs out while the editor waits (for a box to be read, or with the
    // cursor painted).
    void run_until_keys_run_out(uint32_t start, const Keys& keys);

    uint16_t entry(uint16_t cluster) const { return session.fat.at(cluster); }
    // The FAT entry as the disk's first FAT holds it.
    uint16_t disk_entry(uint16_t cluster) const;
    uint32_t first_sector_of(uint32_t cluster) const;
    // The volume-relative sectors of a cluster as a bad= list, "a-b".
    std::string sectors_of(uint32_t cluster) const;
    std::string sector_of(uint32_t cluster, uint32_t index = 0) const;

    long idle_poll_limit = 2000;
    // Another program's write, run once just before the editor takes a key while that many
    // keys of the script are left (every run, until cleared).
    std::function<void()> outside_write;
    std::size_t outside_keys_left = 0;
};

// The text of a message box at (23, row) while it waits: its one or two text lines joined,
// trailing blanks removed; box_text_at for boxes that stand elsewhere.
std::string box_text(int row);
std::string box_text_at(int column, int row);
constexpr int NOTICE_ROW = 14;
constexpr int QUESTION_ROW = 10;

// The grid as the screen shows it: the cluster under the cursor (the cell with the cursor
// attribute), or -1 when there is none.
int cursor_on_screen(uint8_t attribute = 0xE1);
// The text of a cluster's cell, when its row is on the page ("" otherwise).
std::string cell_text(uint16_t cluster);
// The attribute of a cluster's cell, read on its last digit (0 when its row is not on the page).
uint8_t cell_attribute(uint16_t cluster);
std::string trimmed(std::string text);

}  // namespace fat_test
