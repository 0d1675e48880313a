// The real editor in tmux at 80 x 25 on the demo diskette: main menu entry 4 lists what the
// tracking file recorded, LETTER.TXT is retrieved, and mtype reads it back afterwards.
#include <gtest/gtest.h>

#include <unistd.h>

#include <string>

#include "support/tmux_session.h"
#include "support/volume.h"

namespace {

// The test drives the editor by keys alone and judges it by the pane's text and by a separate read
// of the image. Each step waits for the text that the previous key should bring up before it sends
// the next key. The programs it starts come from TAVI_BIN_DIR in the environment, or from the
// folder compiled in when that variable is unset.
std::string program(const char* name) {
    const char* folder = std::getenv("TAVI_BIN_DIR");
    return std::string(folder != nullptr ? folder : TAVI_BIN_DIR) + "/" + name;
}

TEST(MirrorE2e, list_retrieve_and_leave) {
    TAVI_REQUIRE_TOOLS("tmux", "mtype");
    if (::access(program("tavi").c_str(), X_OK) != 0) GTEST_SKIP() << "tavi is not built";
    tavi_test::TempDir dir;
    const std::string image = dir.file("demo.img");
    ASSERT_TRUE(tavi_test::make_sample("demo", image));
    // The file has to be unreadable at first, or the last read would pass without any retrieval.
    EXPECT_NE(tavi_test::read_back(image, "/LETTER.TXT").status, 0);

    tavi_test::TmuxSession pane("tavi-mirror-e2e-" + std::to_string(getpid()));
    ASSERT_TRUE(pane.start(program("tavi") + " --drive A=" + image));
    ASSERT_TRUE(pane.wait_for("MIRROR"));
    pane.keys({"4"});
    ASSERT_TRUE(pane.wait_for("A:\\GONE\\PLAN.TXT", 7));
    ASSERT_TRUE(pane.wait_for("A:\\DRAFT.TXT", 13));
    // "Able" is not part of "Unable", which has a small a, so the two waits tell the states before
    // and after retrieval apart.
    ASSERT_TRUE(pane.wait_for("Able", 12));

    pane.keys({"Down", "Down"});
    ASSERT_TRUE(pane.wait_for("current:     6", 5));
    pane.keys({"u"});
    ASSERT_TRUE(pane.wait_for("Retrieve this file or director"));
    pane.keys({"y"});
    ASSERT_TRUE(pane.wait_for("Retrieved."));
    pane.keys({"Enter"});
    ASSERT_TRUE(pane.wait_for("Unable", 12));
    pane.keys({"q"});
    ASSERT_TRUE(pane.wait_for("SECTOR"));
    pane.keys({"Escape"});
    ASSERT_TRUE(pane.wait_until_ended());

    const tavi_test::ToolRun letter = tavi_test::read_back(image, "/LETTER.TXT");
    EXPECT_EQ(letter.status, 0);
    EXPECT_EQ(letter.output.substr(0, 13), "Letter line 1");
    EXPECT_EQ(letter.output.size(), 1400u);
}

}  // namespace
