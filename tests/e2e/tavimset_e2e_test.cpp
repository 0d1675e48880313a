// The menu installer end to end: a copy of the editor patched by tavimset shows the new
// labels in its main menu in a real terminal (tmux, 80 x 25) and runs one of the new
// commands.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>

#include "support/tmux_session.h"

namespace {

using Clock = std::chrono::steady_clock;
// Each wait counts this from its own start, so a slow step does not shorten the next; at 25 ms a
// poll that is at most about 400 looks.
constexpr auto DEADLINE = std::chrono::seconds(10);
constexpr auto POLL_INTERVAL = std::chrono::milliseconds(25);

std::string bin_dir() {
    const char* dir = std::getenv("TAVI_BIN_DIR");
    return dir != nullptr ? dir : TAVI_BIN_DIR;
}

bool exists(const std::string& path) {
    struct stat info;
    return stat(path.c_str(), &info) == 0;
}

// The shell does the lookup, so PATH applies and only the exit status matters. The name goes in
// unquoted and must be a plain word.
bool have_command(const std::string& name) {
    return std::system(("command -v " + name + " >/dev/null 2>&1").c_str()) == 0;
}

// std::system gives a wait status, not an exit code: a command that exits with 1 yields 256 on
// Linux, which becomes 1 here. Death by a signal gives -1, so comparing with 0 accepts only a
// normal, successful end.
int run(const std::string& command) {
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class TavimsetEndToEnd : public ::testing::Test {
protected:
    void SetUp() override {
        // A skip here comes before the folder and the session exist, and TearDown still runs, so
        // it has to cope with both being empty.
        for (const char* tool : {"tmux", "mkfs.fat"}) {
            if (!have_command(tool)) GTEST_SKIP() << tool << " is not installed";
        }
        for (const char* program : {"tavi", "tavimset"}) {
            if (!exists(bin_dir() + "/" + program)) GTEST_SKIP() << program << " is not built";
        }
        // mkdtemp replaces the X's in place, so this must be a writable array rather than a
        // pointer to a literal.
        char name[] = "/tmp/tavimset-e2e-XXXXXX";
        ASSERT_NE(mkdtemp(name), nullptr);
        directory_ = name;
        tmux_ = std::make_unique<tavi_test::TmuxSession>("tavimset", "e2e");
    }
    void TearDown() override {
        // The session goes first because the editor in it works inside the folder that is removed
        // next.
        tmux_.reset();
        if (!directory_.empty()) run("rm -rf '" + directory_ + "'");
    }
    std::string pane() { return tmux_->screen(); }

    // Polls the pane until it shows text; false at the deadline.
    bool wait_for_text(const std::string& text) {
        const auto deadline = Clock::now() + DEADLINE;
        while (Clock::now() < deadline) {
            if (pane().find(text) != std::string::npos) return true;
            std::this_thread::sleep_for(POLL_INTERVAL);
        }
        return false;
    }
    bool wait_for_file(const std::string& path) {
        const auto deadline = Clock::now() + DEADLINE;
        while (Clock::now() < deadline) {
            if (exists(path)) return true;
            std::this_thread::sleep_for(POLL_INTERVAL);
        }
        return false;
    }

    std::string directory_;
    std::unique_ptr<tavi_test::TmuxSession> tmux_;
};

TEST_F(TavimsetEndToEnd, PatchedEditorShowsAndRunsTheNewEntries) {
    // The patch goes into a copy, so the built editor stays as it was for other tests; -p keeps
    // its execute permission.
    ASSERT_EQ(run("cp -p '" + bin_dir() + "/tavi' '" + directory_ + "/tavi'"), 0);
    ASSERT_EQ(run("mkfs.fat -C '" + directory_ + "/floppy.img' 1440 >/dev/null"), 0);
    std::ofstream menu(directory_ + "/TAVIMENU.DAT");
    // Two real labels, each padded to 30 characters, and nine '$' lines make eleven labels; the
    // commands follow in the labels' order, so touch belongs to the first.
    menu << "; a menu of two tools\n#tavi\n"
            "\"Leave a mark (touch)          \"\n"
            "\"Second tool (true)            \"\n"
            "\"$\n\"$\n\"$\n\"$\n\"$\n\"$\n\"$\n\"$\n\"$\n"
            "\"^touch tavimset-ran\n"
            "\"!true\n";
    // Closing flushes the text to disk; tavimset, a separate process, could otherwise read an
    // empty or partial menu.
    menu.close();
    ASSERT_EQ(run("cd '" + directory_ + "' && '" + bin_dir() + "/tavimset' >/dev/null"), 0);
    ASSERT_TRUE(exists(directory_ + "/TAVI.OLD"));

    // With -c the pane starts in the test's folder, so ./tavi and floppy.img resolve there and the
    // touch command leaves its file there too.
    ASSERT_EQ(tmux_->run({"new-session", "-d", "-s", "e2e", "-x", "80", "-y", "25", "-c", directory_,
                          "./tavi --drive A=floppy.img"})
                  .status,
              0);
    ASSERT_TRUE(wait_for_text("Leave a mark (touch)")) << pane();
    // One snapshot, taken once the menu is up, serves all the checks below, so they judge the same
    // screen.
    const std::string screen = pane();
    EXPECT_NE(screen.find("Second tool (true)"), std::string::npos) << screen;
    EXPECT_EQ(screen.find("Dos Command"), std::string::npos) << screen;   // the menu ends at the '$' label
    EXPECT_NE(screen.find("DIRECTORY"), std::string::npos) << screen;     // built-in entries stay

    // Digit 5 selects entry 5; its '^' command runs without question or prompt.
    tmux_->keys({"5"});
    EXPECT_TRUE(wait_for_file(directory_ + "/tavimset-ran")) << pane();
    EXPECT_TRUE(wait_for_text("Leave a mark (touch)")) << pane();
}

}  // namespace
