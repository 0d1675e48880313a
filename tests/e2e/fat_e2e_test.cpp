// The real editor in tmux at 80 x 25: main menu entry 2 opens the FAT editor, Trace follows the
// cursor onto a file's chain and shows its ends and length, and leaving changes nothing.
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

TEST(FatE2e, trace_a_files_chain_and_leave) {
    TAVI_REQUIRE_TOOLS("tmux", "mkfs.fat", "mcopy");
    if (::access(program("tavi").c_str(), X_OK) != 0) GTEST_SKIP() << "tavi is not built";
    tavi_test::TempDir dir;
    const std::string image = dir.file("a.img");
    ASSERT_TRUE(tavi_test::make_fat_image(image, 1440, "-F 12"));
    // Three clusters from cluster 2, the first file on an empty diskette.
    ASSERT_TRUE(tavi_test::put_bytes(image, "/THREE.TXT", std::string(1500, 't')));
    const std::vector<uint8_t> before = tavi_test::read_file_bytes(image);

    tavi_test::TmuxSession pane("tavi-fat-e2e-" + std::to_string(getpid()));
    ASSERT_TRUE(pane.start(program("tavi") + " --drive A=" + image));
    ASSERT_TRUE(pane.wait_for("SECTOR"));
    pane.keys({"2"});
    ASSERT_TRUE(pane.wait_for(" FAT VI/ED "));
    ASSERT_TRUE(pane.wait_for("mode : VIEW", 4));
    ASSERT_TRUE(pane.wait_for("0000  FF0  FFF  003  004  FFF  000", 6));

    // Trace from VIEW goes to EDIT on cluster 0; three steps right is the file's middle cluster.
    pane.keys({"F2"});
    ASSERT_TRUE(pane.wait_for("Trace info."));
    pane.keys({"Right", "Right", "Right"});
    ASSERT_TRUE(pane.wait_for("Cur.  cluster        3", 16));
    ASSERT_TRUE(pane.wait_for("Start cluster        2", 17));
    ASSERT_TRUE(pane.wait_for("End   cluster        4", 18));
    ASSERT_TRUE(pane.wait_for("Total clusters       3", 19));

    pane.keys({"F2"});
    ASSERT_TRUE(pane.wait_until_gone("Trace info."));
    pane.keys({"Escape"});
    ASSERT_TRUE(pane.wait_for("  M A I N "));
    pane.keys({"Escape"});
    ASSERT_TRUE(pane.wait_until_ended());
    EXPECT_TRUE(tavi_test::read_file_bytes(image) == before);
}

}  // namespace
