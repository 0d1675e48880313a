// Volumes made by mkfs.fat and mtools, mounted as drive A:, a session over them, and the
// directory editor run on the headless front-end with a script of keys.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include "disk/directory.h"
#include "disk/volume_session.h"
#include "platform/terminal/headless.h"
#include "support/keys.h"
#include "support/session_fixture.h"
#include "support/volume.h"

namespace dir_test {

namespace hl = platform::headless;
using Keys = std::vector<hl::ScriptKey>;

using tavi_test::join;
Keys downs(int count);
// The text of a message box at (23, row) while it waits, trailing blanks removed.
std::string box_text(int row);
// The FAT as the disk holds it now (drive A:), read through a session of its own.
FatImage fat_on_disk();
constexpr int NOTICE_ROW = 14;
constexpr int QUESTION_ROW = 10;

// Another path writing the disk while the editor runs: the write happens when that many keys
// of the script are left.
using tavi_test::Outside;

class DirEditorTest : public tavi_test::SessionTest {
protected:
    void SetUp() override;

    // A 1.44 MB FAT12 volume (or the size and options given).
    void make_volume(unsigned size_kb = 1440, const std::string& options = "-F 12") {
        SessionTest::make_volume(size_kb, options);
    }
    void put(const std::string& dos_path, const std::string& bytes);
    void make_dir(const std::string& dos_path);
    // Mounts the image as A: (with options such as ",bad=5") and opens the session.
    void open(const std::string& mount_options = "") { load(mount_options); }
    // Draws the frame and runs the editor until it returns; its result.
    int run(const Keys& keys, const Outside& outside = {});
    // Runs until the script runs out while the editor waits (a box is then still shown).
    void run_until_keys_run_out(const Keys& keys, const Outside& outside = {});

    // List row k (0 = row 5), the 50 cells from column 3.
    static std::string list_row(int k);
    // The image's 32 bytes of entry index of the directory starting at cluster (0 = root).
    std::string entry_on_disk(uint16_t cluster, int index) const;
    void patch_entry(uint16_t cluster, int index, unsigned offset, const std::string& bytes) const;
    uint64_t directory_offset(uint16_t cluster) const;
    // Start cluster of an entry named by its 11-byte field in a directory, from the image.
    uint16_t start_of(uint16_t cluster, const std::string& name11) const;
    void patch_image(uint64_t offset, const std::string& bytes) const;

    char path[256] = "\\*.*";
    uint32_t dir_cluster = 0;
    uint32_t handoff = 0;
    uint32_t handoff_index = UINT32_MAX;   // the entry handed over by its index (none by default)
};

}  // namespace dir_test
