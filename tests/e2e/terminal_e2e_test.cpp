// The real editor in tmux: ways out that are not the menu's own (a terminal too small to
// work in, a signal from outside) leave the terminal exactly as they found it: normal screen,
// cursor shown, the line settings that `stty -g` reports unchanged.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>

#include "support/tmux_session.h"
#include "support/volume.h"

namespace {

std::string bin(const std::string& program) {
    const char* folder = std::getenv("TAVI_BIN_DIR");
    return std::string(folder != nullptr ? folder : TAVI_BIN_DIR) + "/" + program;
}

std::string file_text(const std::string& path) {
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

class TerminalE2e : public testing::Test {
protected:
    void SetUp() override {
        TAVI_REQUIRE_TOOLS("tmux", "mkfs.fat", "stty");
        if (::access(bin("tavi").c_str(), X_OK) != 0) GTEST_SKIP() << "tavi is not built";
        image = dir.file("a.img");
        ASSERT_TRUE(tavi_test::make_fat_image(image, 1440, "-F 12"));
    }

    std::string socket(const std::string& part) const {
        return "tavi-term-" + std::to_string(getpid()) + "-" + part;
    }

    // The editor between two snapshots of the terminal's settings; the pane stays after it.
    std::string command() const {
        return "stty -g > '" + dir.file("before") + "'; " + bin("tavi") + " --drive A=" + image +
               "; echo \"EXIT=$?\"; stty -g > '" + dir.file("after") + "'; exec sleep 600";
    }

    // Starts the editor in a pane of the given size (TmuxSession::start is 80 x 25 only).
    testing::AssertionResult start(const tavi_test::TmuxSession& tmux, int rows) const {
        const tavi_test::ToolRun started = tmux.run({"new-session", "-d", "-s", "t", "-x", "80", "-y",
                                                     std::to_string(rows), "-e", "TERM=xterm-256color", command()});
        if (started.status != 0) return testing::AssertionFailure() << started.output;
        return testing::AssertionSuccess();
    }

    void expect_terminal_as_found(const tavi_test::TmuxSession& tmux) const {
        EXPECT_EQ(tmux.format("#{alternate_on}"), "0") << "the alternate screen is left";
        EXPECT_EQ(tmux.format("#{cursor_flag}"), "1") << "the cursor is shown again";
        const std::string before = file_text(dir.file("before"));
        EXPECT_FALSE(before.empty());
        EXPECT_EQ(file_text(dir.file("after")), before) << "the terminal's line settings are back";
    }

    tavi_test::TempDir dir;
    std::string image;
};

// At 80 x 24 the notice says how to leave; another key is refused (the program keeps
// running), and Esc or Ctrl+C ends it with status 1.
TEST_F(TerminalE2e, small_terminal_notice_is_left_with_esc_or_ctrl_c) {
    for (const char* key : {"Escape", "C-c"}) {
        SCOPED_TRACE(key);
        tavi_test::TmuxSession tmux(socket(std::string("small-") + key));
        ASSERT_TRUE(start(tmux, 24));
        ASSERT_TRUE(tmux.wait_for("This one has 80 x 24."));
        EXPECT_NE(tmux.screen().find("Esc or Ctrl+C leaves TAVI at once"), std::string::npos) << tmux.screen();
        tmux.keys({"y"});
        tmux.keys({key});
        ASSERT_TRUE(tmux.wait_for("EXIT=1"));
        expect_terminal_as_found(tmux);
    }
}

// A signal outside the few a terminal program usually expects still ends the editor with
// the terminal put back, then with that signal's own default action.
TEST_F(TerminalE2e, sigusr1_leaves_the_terminal_as_it_was_found) {
    tavi_test::TmuxSession tmux(socket("usr1"));
    ASSERT_TRUE(start(tmux, 25));
    ASSERT_TRUE(tmux.wait_for("< < T A V I > >"));
    EXPECT_EQ(tmux.format("#{alternate_on}"), "1");
    const pid_t editor = tmux.pane_child();
    ASSERT_GT(editor, 0);
    ASSERT_EQ(::kill(editor, SIGUSR1), 0);
    ASSERT_TRUE(tmux.wait_for("EXIT=" + std::to_string(128 + SIGUSR1)));
    expect_terminal_as_found(tmux);
}

}  // namespace
