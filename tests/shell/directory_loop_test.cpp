// Main menu entry 3: the directory editor, its Fat command through the FAT editor at the
// entry's cluster and back to the entry, as often as the user repeats it.
#include <gtest/gtest.h>

#include "main_menu_fixture.h"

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

}  // namespace
}  // namespace shell_test
