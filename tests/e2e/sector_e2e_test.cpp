// The real editor in tmux at 80 x 25: main menu entry 1 opens the sector editor, a jump by
// number, one byte edited and written, and the image holds exactly that byte afterwards.
#include <gtest/gtest.h>

#include <unistd.h>

#include <string>
#include <vector>

#include "support/tmux_session.h"
#include "support/volume.h"

namespace {

std::string program(const char* name) {
    const char* folder = std::getenv("TAVI_BIN_DIR");
    return std::string(folder != nullptr ? folder : TAVI_BIN_DIR) + "/" + name;
}

TEST(SectorE2e, jump_edit_write_and_leave) {
    TAVI_REQUIRE_TOOLS("tmux", "mkfs.fat", "fsck.fat");
    if (::access(program("tavi").c_str(), X_OK) != 0) GTEST_SKIP() << "tavi is not built";
    tavi_test::TempDir dir;
    const std::string image = dir.file("a.img");
    ASSERT_TRUE(tavi_test::make_fat_image(image, 1440, "-F 12"));
    const std::vector<uint8_t> before = tavi_test::read_file_bytes(image);

    tavi_test::TmuxSession pane("tavi-sector-e2e-" + std::to_string(getpid()));
    ASSERT_TRUE(pane.start(program("tavi") + " --drive A=" + image));
    ASSERT_TRUE(pane.wait_for("SECTOR"));
    pane.keys({"1"});
    ASSERT_TRUE(pane.wait_for(" SEC VI/ED"));

    pane.keys({"F4"});
    ASSERT_TRUE(pane.wait_for("Input sector number to jump"));
    pane.keys({"1", "0", "0", "0", "Enter"});
    ASSERT_TRUE(pane.wait_for("1000     (03E8)", 4));

    // EDIT, two bytes right, then 5A through the hex prompt.
    pane.keys({"F1"});
    ASSERT_TRUE(pane.wait_for("EDIT", 4));
    pane.keys({"Right", "Right", "Enter"});
    ASSERT_TRUE(pane.wait_for("Input new data. (HEX)"));
    pane.keys({"5", "A", "Enter"});
    ASSERT_TRUE(pane.wait_for("0000 00 00 5A 00", 7));

    pane.keys({"F7"});
    ASSERT_TRUE(pane.wait_for("Write to disk ?"));
    pane.keys({"y"});
    ASSERT_TRUE(pane.wait_for("EDIT", 4));
    pane.keys({"Escape"});
    ASSERT_TRUE(pane.wait_for("SECTOR"));
    pane.keys({"Escape"});
    ASSERT_TRUE(pane.wait_until_ended());

    std::vector<uint8_t> expected = before;
    expected[1000 * 512 + 2] = 0x5A;
    EXPECT_TRUE(tavi_test::read_file_bytes(image) == expected);
    EXPECT_TRUE(tavi_test::fsck_clean(image));
}

}  // namespace
