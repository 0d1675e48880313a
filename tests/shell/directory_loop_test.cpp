// Main menu entry 3: the directory editor, its Fat command through the FAT editor at the
// entry's cluster and back to the entry, as often as the user repeats it.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "disk/fat_image.h"
#include "main_menu_fixture.h"
#include "platform/drive/drive_setup.h"

namespace shell_test {
namespace {

using headless::ch;
using headless::DOWN;
using headless::ESC;

class DirectoryLoop : public ShellTest {
protected:
    void SetUp() override {
        ShellTest::SetUp();
        TAVI_REQUIRE_TOOLS("mkfs.fat", "mcopy");
        const std::string image = dir.file("a.img");
        ASSERT_TRUE(tavi_test::make_fat_image(image, 1440, "-F 12"));
        ASSERT_TRUE(tavi_test::put_bytes(image, "/FIRST.TXT", std::string(600, 'f')));
        ASSERT_TRUE(tavi_test::put_bytes(image, "/SECOND.TXT", "second"));
        ASSERT_TRUE(tavi_test::mount('A', image));
    }
    // The drive's parameters and its FAT as the disk holds it.
    static void read_fat(DriveParams& params, FatImage& fat) {
        ASSERT_EQ(read_drive_params(0, params), 1);
        allocate_fat_image(params, fat);
        ASSERT_EQ(load_fat(0, params, fat), 0);
    }
    // A file's last cluster linked on to a free one, written: the chain runs on past its size.
    static void run_on_past_size(const DriveParams& params, FatImage fat, uint32_t last, uint32_t extra) {
        ASSERT_EQ(fat.entries[last], fat.end_of_chain());
        fat.entries[last] = extra;
        fat.entries[extra] = fat.end_of_chain();
        ASSERT_EQ(store_fat(0, params, fat), 1);
    }
};

TEST_F(DirectoryLoop, fat_goes_to_the_fat_editor_and_comes_back_to_the_entry) {
    // SECOND.TXT starts at cluster 4 (FIRST.TXT holds 2 and 3).
    const MenuRun run = run_main_menu({ch('3'), DOWN, ch('f')});
    ASSERT_TRUE(run.exhausted);
    EXPECT_EQ(headless::text_at(24, 3, 11), " FAT VI/ED ");

    const MenuRun back = run_main_menu({ch('3'), DOWN, ch('f'), ESC});
    ASSERT_TRUE(back.exhausted);
    EXPECT_EQ(headless::text_at(24, 3, 12), " DIRECTORY  ");
    // The list starts at the handed-over entry, the cursor on it.
    EXPECT_EQ(headless::text_at(3, 5, 12), "SECOND  .TXT");
    EXPECT_EQ(headless::attr_at(3, 5), 0xF1);

    // Again, then Quit: back at the main menu.
    const MenuRun twice = run_main_menu({ch('3'), DOWN, ch('f'), ESC, ch('f'), ESC, ESC});
    ASSERT_TRUE(twice.exhausted);
    EXPECT_EQ(headless::text_at(24, 3, 10), "  M A I N ");
}

// The FAT editor's report leads to the entry a finding is about: a file's chain runs on past
// its size, and Dir on that line opens the directory editor on the file's directory, its path
// in the header as the editor names it, with the cursor on the file.
TEST_F(DirectoryLoop, the_reports_dir_goes_to_the_entry_in_the_directory_editor) {
    const std::string image = dir.file("a.img");
    platform::clear_drives();
    ASSERT_TRUE(tavi_test::make_dir(image, "/SUB"));
    ASSERT_TRUE(tavi_test::put_bytes(image, "/SUB/INNER.TXT", "inner"));
    ASSERT_TRUE(tavi_test::mount('A', image));
    DriveParams params;
    FatImage clean;
    read_fat(params, clean);
    const struct {
        uint16_t last, extra;       // the file's last cluster, linked on to a free one
        const char* path;
        const char* name;
    } cases[] = {
        {3, 7, "\\*.*    ", "FIRST   .TXT"},        // FIRST.TXT holds 2 and 3
        {6, 7, "\\SUB\\*.*", "INNER   .TXT"},      // SUB is 5, INNER.TXT 6
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        run_on_past_size(params, clean, c.last, c.extra);
        const MenuRun run = run_main_menu({ch('2'), headless::fn(9, headless::SHIFT), headless::fn(2)});
        ASSERT_TRUE(run.exhausted);
        EXPECT_EQ(headless::text_at(24, 3, 12), " DIRECTORY  ");
        EXPECT_EQ(headless::text_at(9, 2, 8), c.path);
        EXPECT_EQ(headless::text_at(3, 5, 12), c.name);
        EXPECT_EQ(headless::attr_at(3, 5), 0xF1);
    }
}

// The report leads to the entry a finding is about, not to another entry that starts at the
// same cluster (a cross-link where both start there) or, for an entry that names no cluster, to
// the top of the list.
TEST_F(DirectoryLoop, the_reports_dir_lands_on_the_findings_entry_not_on_one_of_the_same_start) {
    const std::string image = dir.file("a.img");
    platform::clear_drives();
    ASSERT_TRUE(tavi_test::make_dir(image, "/SUB"));
    const struct {
        const char* name;
        uint32_t index;             // the entry in the root: FIRST.TXT, SECOND.TXT, SUB
        uint16_t start;             // the start it is given
        uint8_t cursor;             // the cursor's colour on it
    } cases[] = {
        {"SECOND  .TXT", 1, 2, 0xF1},     // starts where FIRST.TXT does: "runs into \FIRST.TXT"
        {"SUB        ", 2, 0, 0x31},      // a directory that names no cluster
    };
    const std::vector<uint8_t> clean = tavi_test::read_file_bytes(image);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(tavi_test::write_file_bytes(image, clean));
        const uint64_t root = 19 * 512;     // 1.44 MB: boot sector, two FATs of 9 sectors
        ASSERT_TRUE(tavi_test::write_bytes_at(image, root + c.index * 32 + 26,
                                              {static_cast<uint8_t>(c.start), static_cast<uint8_t>(c.start >> 8)}));
        ASSERT_TRUE(tavi_test::mount('A', image));
        const MenuRun run = run_main_menu({ch('2'), headless::fn(9, headless::SHIFT), headless::fn(2)});
        ASSERT_TRUE(run.exhausted);
        EXPECT_EQ(headless::text_at(24, 3, 12), " DIRECTORY  ");
        EXPECT_EQ(headless::text_at(3, 5, 11), std::string(c.name).substr(0, 11));
        EXPECT_EQ(headless::attr_at(3, 5), c.cursor);
        platform::clear_drives();
    }
}

// A directory whose path fills the directory editor's path ("\LEVEL001\...\*.*" of 256
// characters and more) cannot be opened by it: Dir says so and the report stays, instead of
// leaving the FAT editor for the main menu.
TEST_F(DirectoryLoop, the_reports_dir_refuses_a_directory_whose_path_the_editor_cannot_hold) {
    const std::string image = dir.file("a.img");
    platform::clear_drives();
    std::string folder;
    for (int level = 0; level < 28; ++level) {       // 28 levels of 9 characters: 253 with the root's
        char name[16];
        std::snprintf(name, sizeof name, "/LEVEL%03d", level);
        folder += name;
        ASSERT_TRUE(tavi_test::make_dir(image, folder));
    }
    ASSERT_TRUE(tavi_test::put_bytes(image, folder + "/BOTTOM.TXT", "bottom"));
    ASSERT_TRUE(tavi_test::mount('A', image));
    DriveParams params;
    FatImage fat;
    read_fat(params, fat);
    uint32_t last = 2;                                // BOTTOM.TXT's cluster, the highest in use
    while (fat.at(last + 1) != 0) ++last;
    run_on_past_size(params, fat, last, last + 1);
    const MenuRun run = run_main_menu({ch('2'), headless::fn(9, headless::SHIFT), headless::fn(2)});
    ASSERT_TRUE(run.exhausted);
    EXPECT_EQ(headless::text_at(24, 3, 11), " FAT VI/ED ");
    bool told = false;
    for (int row = 0; row < 25; ++row)
        told = told || headless::text_at(0, row, 80).find("No directory entry to show.") != std::string::npos;
    EXPECT_TRUE(told);
}

}  // namespace
}  // namespace shell_test
