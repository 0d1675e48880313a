// The editor under tavi-launch in tmux at 80 x 25: Ctrl+Z gives the shell its terminal and
// fg brings the editor back, and an editor killed by a signal it cannot catch still leaves
// the terminal as it was found.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "support/tmux_session.h"
#include "support/volume.h"

namespace {

std::string bin(const std::string& program) {
    const char* folder = std::getenv("TAVI_BIN_DIR");
    return std::string(folder != nullptr ? folder : TAVI_BIN_DIR) + "/" + program;
}

pid_t first_child_of(pid_t parent) {
    const std::string id = std::to_string(parent);
    std::ifstream children("/proc/" + id + "/task/" + id + "/children");
    pid_t child = 0;
    children >> child;
    return child;
}

std::string file_text(const std::string& path) {
    std::ifstream file(path);
    std::string text;
    std::getline(file, text);
    return text;
}

class LauncherE2e : public testing::Test {
protected:
    void SetUp() override {
        TAVI_REQUIRE_TOOLS("tmux", "mkfs.fat");
        for (const char* program : {"tavi", "tavi-launch"}) {
            if (::access(bin(program).c_str(), X_OK) != 0) GTEST_SKIP() << program << " is not built";
        }
        image = dir.file("a.img");
        ASSERT_TRUE(tavi_test::make_fat_image(image, 1440, "-F 12"));
    }
    std::string socket() const {
        return "tavi-launch-e2e-" + std::to_string(getpid()) + "-" +
               testing::UnitTest::GetInstance()->current_test_info()->name();
    }
    std::string launch_command() const {
        return std::string("'") + bin("tavi-launch") + "' --editor '" + bin("tavi") + "' --drive A='" + image + "'";
    }

    tavi_test::TempDir dir;
    std::string image;
};

// The editor stops only itself on Ctrl+Z; the launcher must stop too, or the shell, which
// waits for the launcher, never gets the terminal back.
TEST_F(LauncherE2e, CtrlZUnderTheLauncherGivesTheShellItsTerminal) {
    TAVI_REQUIRE_TOOLS("bash");
    tavi_test::TmuxSession tmux(socket());
    ASSERT_TRUE(tmux.start("PS1='prompt$ ' bash --norc --noprofile -i"));
    ASSERT_TRUE(tmux.wait_for("prompt$"));
    tmux.keys({launch_command(), "Enter"});
    ASSERT_TRUE(tmux.wait_for("< < T A V I > >"));

    tmux.keys({"C-z"});
    ASSERT_TRUE(tmux.wait_for("Stopped"));
    EXPECT_EQ(tmux.format("#{alternate_on}"), "0") << "the shell has its normal screen";
    tmux.keys({"echo shell-$((6*7))", "Enter"});
    ASSERT_TRUE(tmux.wait_for("shell-42"));

    tmux.keys({"fg", "Enter"});
    ASSERT_TRUE(tmux.wait_for("< < T A V I > >"));
    EXPECT_EQ(tmux.format("#{alternate_on}"), "1");
    tmux.keys({"0"});
    ASSERT_TRUE(tmux.wait_for("Disk Information")) << "the editor answers keys again";
    tmux.keys({"Space"});
    ASSERT_TRUE(tmux.wait_until_gone("Disk Information"));

    // Stopped and continued a second time, then left as usual.
    tmux.keys({"C-z"});
    ASSERT_TRUE(tmux.wait_for("Stopped"));
    tmux.keys({"fg", "Enter"});
    ASSERT_TRUE(tmux.wait_for("< < T A V I > >"));
    tmux.keys({"Escape"});
    ASSERT_TRUE(tmux.wait_until_gone("< < T A V I > >"));
    tmux.keys({"echo status=$?", "Enter"});
    ASSERT_TRUE(tmux.wait_for("status=0"));
}

// SIGKILL leaves the editor no way to restore the terminal; an unhandled signal may not
// either. The launcher puts back the modes it found, the normal screen and the cursor.
TEST_F(LauncherE2e, EditorKilledUnderTheLauncherLeavesTheTerminalAsFound) {
    for (const int signal_number : {SIGKILL, SIGUSR1}) {
        SCOPED_TRACE(signal_number);
        const std::string before = dir.file("before-" + std::to_string(signal_number));
        const std::string after = dir.file("after-" + std::to_string(signal_number));
        tavi_test::TmuxSession tmux(socket() + "-" + std::to_string(signal_number));
        ASSERT_TRUE(tmux.start("stty -g > '" + before + "'; " + launch_command() + "; status=$?; stty -g > '" + after +
                               "'; echo \"EXIT=$status\"; exec sleep 600"));
        ASSERT_TRUE(tmux.wait_for("< < T A V I > >"));
        const pid_t launcher = tmux.pane_child();
        ASSERT_GT(launcher, 0);
        const pid_t editor = first_child_of(launcher);
        ASSERT_GT(editor, 0);
        ASSERT_EQ(::kill(editor, signal_number), 0);
        ASSERT_TRUE(tmux.wait_for("EXIT=" + std::to_string(128 + signal_number)));
        EXPECT_EQ(tmux.format("#{alternate_on}"), "0");
        EXPECT_EQ(tmux.format("#{cursor_flag}"), "1");
        EXPECT_NE(tmux.screen().find("was ended by signal " + std::to_string(signal_number)), std::string::npos)
            << tmux.screen();
        EXPECT_FALSE(file_text(before).empty());
        EXPECT_EQ(file_text(after), file_text(before)) << "the terminal's modes are put back";
    }
}

// A launcher started in the background (or its editor's command runner there) must leave the
// terminal to the job in the foreground: taking it back after its child ended stopped that job.
TEST_F(LauncherE2e, LauncherInTheBackgroundLeavesTheForegroundJobItsTerminal) {
    TAVI_REQUIRE_TOOLS("bash", "mkfifo");
    const std::string go = dir.file("go");
    ASSERT_EQ(tavi_test::run_tool("mkfifo", {go}).status, 0);
    tavi_test::TmuxSession tmux(socket());
    ASSERT_TRUE(tmux.start("PS1='prompt$ ' bash --norc --noprofile -i"));
    ASSERT_TRUE(tmux.wait_for("prompt$"));
    tmux.keys({"(echo ready-$((1+1)); read -r _ < '" + go + "'; '" + bin("tavi-launch") + "' --editor /bin/true; echo launched-$((6*7))) & " +
                   "bash -c 'while read -r l; do echo \"got-$l\"; done'",
               "Enter"});
    tmux.keys({"one", "Enter"});
    ASSERT_TRUE(tmux.wait_for("got-one"));
    ASSERT_TRUE(tmux.wait_for("ready-2"));   // the job opens the fifo next: the open below waits for no more
    std::ofstream(go) << "\n";
    ASSERT_TRUE(tmux.wait_for("launched-42"));
    // The read under way when the terminal was taken still gets its line; the next one is
    // where a job that lost the terminal stops.
    for (const std::string line : {"two", "three"}) {
        tmux.keys({line, "Enter"});
        ASSERT_TRUE(tmux.wait_for("got-" + line)) << tmux.screen();
    }
    EXPECT_EQ(tmux.screen().find("Stopped"), std::string::npos) << tmux.screen();
    tmux.keys({"C-d"});
}

}  // namespace
