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

// On the FAT32 sample: rows of four eight-digit entries, a jump past cluster 65,535 and a trace
// of the file that lies there, in the real terminal.
TEST(FatE2e, fat32_rows_of_four_jump_and_trace_past_65535) {
    TAVI_REQUIRE_TOOLS("tmux");
    if (::access(program("tavi").c_str(), X_OK) != 0) GTEST_SKIP() << "tavi is not built";
    tavi_test::TempDir dir;
    const std::string image = dir.file("f32.img");
    if (!tavi_test::make_sample("fat32", image)) GTEST_SKIP() << "tavi-samples makes no FAT32 sample yet";
    const std::vector<uint8_t> before = tavi_test::read_file_bytes(image);

    tavi_test::TmuxSession pane("tavi-fat32-e2e-" + std::to_string(getpid()));
    ASSERT_TRUE(pane.start(program("tavi") + " --drive A=" + image));
    ASSERT_TRUE(pane.wait_for("SECTOR"));
    pane.keys({"2"});
    ASSERT_TRUE(pane.wait_for("            +0       +1       +2       +3", 5));
    ASSERT_TRUE(pane.wait_for("00000000 0FFFFFF8 0FFFFFFF", 6));
    ASSERT_TRUE(pane.wait_for("32BIT", 5));

    // HIGH.BIN of the sample lies at cluster 1056Ah.
    pane.keys({"F1", "F4", "1056A", "Enter", "F2"});
    ASSERT_TRUE(pane.wait_for("Trace info."));
    ASSERT_TRUE(pane.wait_for("Cur.  cluster      1056a", 16));
    ASSERT_TRUE(pane.wait_for("Total clusters         2", 19));
    pane.keys({"Escape"});
    ASSERT_TRUE(pane.wait_for("  M A I N "));
    pane.keys({"Escape"});
    ASSERT_TRUE(pane.wait_until_ended());
    EXPECT_TRUE(tavi_test::read_file_bytes(image) == before);
}

}  // namespace
