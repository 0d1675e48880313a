// The real editor in tmux at 80 x 25: main menu entry 1 opens the sector editor, a jump by
// number, one byte edited and written, and the image holds exactly that byte afterwards.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "support/volume.h"

namespace {

// One tmux server of its own for the test; every wait polls the pane until a deadline.
class SectorPane {
public:
    explicit SectorPane(std::string socket) : socket_(std::move(socket)) {}
    ~SectorPane() { tmux({"kill-server"}); }
    SectorPane(const SectorPane&) = delete;
    SectorPane& operator=(const SectorPane&) = delete;

    tavi_test::ToolRun tmux(std::vector<std::string> arguments) const {
        arguments.insert(arguments.begin(), {"-L", socket_, "-f", "/dev/null"});
        return tavi_test::run_tool("tmux", arguments);
    }
    bool open(const std::string& command) const {
        return tmux({"new-session", "-d", "-s", "s", "-x", "80", "-y", "25", "-e", "TERM=xterm-256color", command})
                   .status == 0 &&
               tmux({"set-option", "-t", "s", "remain-on-exit", "on"}).status == 0;
    }
    void press(const std::vector<std::string>& keys) const {
        std::vector<std::string> arguments{"send-keys", "-t", "s"};
        arguments.insert(arguments.end(), keys.begin(), keys.end());
        tmux(arguments);
    }
    // The row of the pane (0-based), or the whole pane for -1.
    std::string shown(int row = -1) const {
        const std::string pane = tmux({"capture-pane", "-p", "-t", "s"}).output;
        if (row < 0) return pane;
        std::size_t start = 0;
        for (int r = 0; r < row && start != std::string::npos; ++r) {
            start = pane.find('\n', start);
            if (start != std::string::npos) ++start;
        }
        if (start == std::string::npos) return "";
        return pane.substr(start, pane.find('\n', start) - start);
    }
    testing::AssertionResult shows(const std::string& text, int row = -1) const {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
        while (std::chrono::steady_clock::now() < deadline) {
            if (shown(row).find(text) != std::string::npos) return testing::AssertionSuccess();
            usleep(20'000);
        }
        return testing::AssertionFailure() << "no \"" << text << "\" on the pane:\n" << shown();
    }
    testing::AssertionResult ended() const {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
        while (std::chrono::steady_clock::now() < deadline) {
            if (tmux({"display-message", "-p", "-t", "s", "#{pane_dead}"}).output.rfind("1", 0) == 0) {
                return testing::AssertionSuccess();
            }
            usleep(20'000);
        }
        return testing::AssertionFailure() << "the editor is still running:\n" << shown();
    }

private:
    std::string socket_;
};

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

    SectorPane pane("tavi-sector-e2e-" + std::to_string(getpid()));
    ASSERT_TRUE(pane.open(program("tavi") + " --drive A=" + image));
    ASSERT_TRUE(pane.shows("SECTOR"));
    pane.press({"1"});
    ASSERT_TRUE(pane.shows(" SEC VI/ED"));

    pane.press({"F4"});
    ASSERT_TRUE(pane.shows("Input sector number to jump"));
    pane.press({"1", "0", "0", "0", "Enter"});
    ASSERT_TRUE(pane.shows("1000     (03E8)", 4));

    // EDIT, two bytes right, then 5A through the hex prompt.
    pane.press({"F1"});
    ASSERT_TRUE(pane.shows("EDIT", 4));
    pane.press({"Right", "Right", "Enter"});
    ASSERT_TRUE(pane.shows("Input new data. (HEX)"));
    pane.press({"5", "A", "Enter"});
    ASSERT_TRUE(pane.shows("0000 00 00 5A 00", 7));

    pane.press({"F7"});
    ASSERT_TRUE(pane.shows("Write to disk ?"));
    pane.press({"y"});
    ASSERT_TRUE(pane.shows("EDIT", 4));
    pane.press({"Escape"});
    ASSERT_TRUE(pane.shows("SECTOR"));
    pane.press({"Escape"});
    ASSERT_TRUE(pane.ended());

    std::vector<uint8_t> expected = before;
    expected[1000 * 512 + 2] = 0x5A;
    EXPECT_TRUE(tavi_test::read_file_bytes(image) == expected);
    EXPECT_TRUE(tavi_test::fsck_clean(image));
}

}  // namespace
