// The real editor in tmux at 80 x 25 writes sectors with the sector editor. Killed with SIGKILL
// right after its journal took a sector's old contents (strace kills it as it starts to write the
// sector), tavi --undo gives back the image exactly; ended normally, it names the journal and
// the command that undoes it once the terminal is restored.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "support/tmux_session.h"
#include "support/volume.h"

namespace {

std::string program(const char* name) {
    const char* folder = std::getenv("TAVI_BIN_DIR");
    return std::string(folder != nullptr ? folder : TAVI_BIN_DIR) + "/" + name;
}

std::vector<std::string> files_in(const std::string& folder) {
    std::vector<std::string> names;
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator(folder, ignored)) names.push_back(entry.path().string());
    return names;
}

// From the main menu: the sector editor, sector number, byte 2 set to 5A, written, back to the menu.
testing::AssertionResult write_byte(const tavi_test::TmuxSession& pane, const std::string& sector, bool confirm_only) {
    pane.keys({"1"});
    if (auto shown = pane.wait_for(" SEC VI/ED"); !shown) return shown;
    pane.keys({"F4"});
    if (auto shown = pane.wait_for("Input sector number to jump"); !shown) return shown;
    std::vector<std::string> digits;
    for (char c : sector) digits.emplace_back(1, c);
    digits.emplace_back("Enter");
    pane.keys(digits);
    if (auto shown = pane.wait_for(sector + "     (", 4); !shown) return shown;
    pane.keys({"F1"});
    if (auto shown = pane.wait_for("EDIT", 4); !shown) return shown;
    pane.keys({"Right", "Right", "Enter"});
    if (auto shown = pane.wait_for("Input new data. (HEX)"); !shown) return shown;
    pane.keys({"5", "A", "Enter"});
    if (auto shown = pane.wait_for("0000 00 00 5A 00", 7); !shown) return shown;
    pane.keys({"F7"});
    if (auto shown = pane.wait_for("Write to disk ?"); !shown) return shown;
    pane.keys({"y"});
    if (confirm_only) return testing::AssertionSuccess();
    if (auto shown = pane.wait_for("EDIT", 4); !shown) return shown;
    pane.keys({"Escape"});
    return pane.wait_for("SECTOR");
}

class UndoE2e : public testing::Test {
protected:
    void SetUp() override {
        if (!tavi_test::have_tool("tmux") || !tavi_test::have_tool("mkfs.fat")) GTEST_SKIP() << "tmux or mkfs.fat is missing";
        if (::access(program("tavi").c_str(), X_OK) != 0) GTEST_SKIP() << "tavi is not built";
        image = dir.file("a.img");
        journals = dir.file("undo");
        ASSERT_TRUE(tavi_test::make_fat_image(image, 1440, "-F 12"));
        original = tavi_test::read_file_bytes(image);
    }
    std::string editor() const { return program("tavi") + " --undo-dir " + journals + " --drive A=" + image; }

    tavi_test::TempDir dir;
    std::string image, journals;
    std::vector<uint8_t> original;
};

TEST_F(UndoE2e, killed_right_after_the_journal_is_synced_the_session_is_undone_exactly) {
    if (std::system("strace -o /dev/null true >/dev/null 2>&1") != 0) GTEST_SKIP() << "strace cannot trace here";
    tavi_test::TmuxSession pane("tavi-undo-e2e-kill-" + std::to_string(getpid()));
    // Each sector write is a pwritev2 call, and so is the journal record before it that has
    // to be durable: the fourth call (sector 1001) is killed on entry, right after the journal
    // took that sector's old contents and had them on the disk.
    ASSERT_TRUE(pane.start("strace -f -o /dev/null -e trace=pwritev2 -e inject=pwritev2:signal=KILL:when=4 " + editor() +
                           "; echo \"status $?\""));
    ASSERT_TRUE(pane.wait_for("SECTOR"));
    ASSERT_TRUE(write_byte(pane, "1000", false));
    ASSERT_TRUE(write_byte(pane, "1001", true));
    ASSERT_TRUE(pane.wait_for("status 137"));

    std::vector<uint8_t> expected = original;
    expected[1000 * 512 + 2] = 0x5A;
    ASSERT_TRUE(tavi_test::read_file_bytes(image) == expected) << "the kill came before or after the second write";
    const std::vector<std::string> written = files_in(journals);
    ASSERT_EQ(written.size(), 1u);

    const tavi_test::ToolRun list = tavi_test::run_tool(program("tavi"), {"--undo-dir", journals, "--undo-list"});
    EXPECT_EQ(list.status, 0) << list.output;
    EXPECT_NE(list.output.find("A:  2 sectors"), std::string::npos) << list.output;
    EXPECT_NE(list.output.find("(cut short)"), std::string::npos) << list.output;

    const tavi_test::ToolRun undo = tavi_test::run_tool(program("tavi"), {"--undo-dir", journals, "--undo", written[0]});
    ASSERT_EQ(undo.status, 0) << undo.output;
    EXPECT_NE(undo.output.find("the session did not end normally"), std::string::npos) << undo.output;
    EXPECT_NE(undo.output.find("restored 1 sector: 1000\n"), std::string::npos) << undo.output;
    EXPECT_TRUE(tavi_test::read_file_bytes(image) == original);
}

TEST_F(UndoE2e, a_session_that_wrote_names_its_journal_after_the_terminal_is_restored) {
    tavi_test::TmuxSession pane("tavi-undo-e2e-end-" + std::to_string(getpid()));
    ASSERT_TRUE(pane.start(editor()));
    ASSERT_TRUE(pane.wait_for("SECTOR"));
    ASSERT_TRUE(write_byte(pane, "1000", false));
    pane.keys({"Escape"});
    ASSERT_TRUE(pane.wait_until_ended());
    const std::vector<std::string> written = files_in(journals);
    ASSERT_EQ(written.size(), 1u);
    // The lines may have scrolled into the pane's history, and long ones wrap: the history is
    // read too, with wrapped lines joined.
    const std::string shown = pane.run({"capture-pane", "-p", "-J", "-S", "-", "-t", "t"}).output;
    EXPECT_NE(shown.find("tavi: the writes to A: (" + std::filesystem::canonical(image).string() +
                         ", 1 sector) are journaled in " + written[0] + "\n"),
              std::string::npos)
        << shown;
    EXPECT_NE(shown.find("tavi:   undo them with: tavi --undo " + written[0] + "\n"), std::string::npos) << shown;

    const tavi_test::ToolRun undo = tavi_test::run_tool(program("tavi"), {"--undo", written[0], "--undo-dir", journals});
    ASSERT_EQ(undo.status, 0) << undo.output;
    EXPECT_TRUE(tavi_test::read_file_bytes(image) == original);
}

// Left at the small-terminal notice (the window made smaller, then Esc), the session still names
// its journal: the sectors it wrote are as undoable as after a normal end.
TEST_F(UndoE2e, a_session_left_at_the_small_terminal_notice_names_its_journal) {
    tavi_test::TmuxSession pane("tavi-undo-e2e-small-" + std::to_string(getpid()));
    ASSERT_TRUE(pane.start(editor()));
    ASSERT_TRUE(pane.wait_for("SECTOR"));
    ASSERT_TRUE(write_byte(pane, "1000", false));
    ASSERT_EQ(pane.run({"resize-window", "-t", "t", "-x", "80", "-y", "24"}).status, 0);
    ASSERT_TRUE(pane.wait_for("This one has 80 x 24."));
    pane.keys({"Escape"});
    ASSERT_TRUE(pane.wait_until_ended());
    const std::vector<std::string> written = files_in(journals);
    ASSERT_EQ(written.size(), 1u);
    const std::string shown = pane.run({"capture-pane", "-p", "-J", "-S", "-", "-t", "t"}).output;
    EXPECT_NE(shown.find("tavi:   undo them with: tavi --undo " + written[0] + "\n"), std::string::npos) << shown;
}

}  // namespace
