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
#include <sstream>
#include <string>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kDeadline = std::chrono::seconds(10);
constexpr auto kPollInterval = std::chrono::milliseconds(25);

std::string bin_dir() {
    const char* dir = std::getenv("TAVI_BIN_DIR");
    return dir != nullptr ? dir : TAVI_BIN_DIR;
}

bool exists(const std::string& path) {
    struct stat info;
    return stat(path.c_str(), &info) == 0;
}

bool have_command(const std::string& name) {
    return std::system(("command -v " + name + " >/dev/null 2>&1").c_str()) == 0;
}

std::string read_command(const std::string& command) {
    std::string output;
    std::FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return output;
    char buffer[4096];
    std::size_t count;
    while ((count = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, count);
    pclose(pipe);
    return output;
}

int run(const std::string& command) {
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class TavimsetEndToEnd : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* tool : {"tmux", "mkfs.fat"}) {
            if (!have_command(tool)) GTEST_SKIP() << tool << " is not installed";
        }
        for (const char* program : {"tavi", "tavimset"}) {
            if (!exists(bin_dir() + "/" + program)) GTEST_SKIP() << program << " is not built";
        }
        char name[] = "/tmp/tavimset-e2e-XXXXXX";
        ASSERT_NE(mkdtemp(name), nullptr);
        directory_ = name;
        socket_ = "tavimset-e2e-" + std::to_string(getpid());
    }
    void TearDown() override {
        if (!socket_.empty()) run(tmux() + " kill-server >/dev/null 2>&1");
        if (!directory_.empty()) run("rm -rf '" + directory_ + "'");
    }
    std::string tmux() const { return "tmux -L '" + socket_ + "' -f /dev/null"; }
    std::string pane() { return read_command(tmux() + " capture-pane -p -t e2e"); }

    // Polls the pane until it shows text; false at the deadline.
    bool wait_for_text(const std::string& text) {
        const auto deadline = Clock::now() + kDeadline;
        while (Clock::now() < deadline) {
            if (pane().find(text) != std::string::npos) return true;
            std::this_thread::sleep_for(kPollInterval);
        }
        return false;
    }
    bool wait_for_file(const std::string& path) {
        const auto deadline = Clock::now() + kDeadline;
        while (Clock::now() < deadline) {
            if (exists(path)) return true;
            std::this_thread::sleep_for(kPollInterval);
        }
        return false;
    }

    std::string directory_;
    std::string socket_;
};

TEST_F(TavimsetEndToEnd, PatchedEditorShowsAndRunsTheNewEntries) {
    ASSERT_EQ(run("cp -p '" + bin_dir() + "/tavi' '" + directory_ + "/tavi'"), 0);
    ASSERT_EQ(run("mkfs.fat -C '" + directory_ + "/floppy.img' 1440 >/dev/null"), 0);
    std::ofstream menu(directory_ + "/TAVIMENU.DAT");
    menu << "; a menu of two tools\n#tavi\n"
            "\"Leave a mark (touch)          \"\n"
            "\"Second tool (true)            \"\n"
            "\"$\n\"$\n\"$\n\"$\n\"$\n\"$\n\"$\n\"$\n\"$\n"
            "\"^touch tavimset-ran\n"
            "\"!true\n";
    menu.close();
    ASSERT_EQ(run("cd '" + directory_ + "' && '" + bin_dir() + "/tavimset' >/dev/null"), 0);
    ASSERT_TRUE(exists(directory_ + "/TAVI.OLD"));

    ASSERT_EQ(run(tmux() + " new-session -d -s e2e -x 80 -y 25 -c '" + directory_ +
                  "' \"./tavi --drive A=floppy.img\""),
              0);
    ASSERT_TRUE(wait_for_text("Leave a mark (touch)")) << pane();
    const std::string screen = pane();
    EXPECT_NE(screen.find("Second tool (true)"), std::string::npos) << screen;
    EXPECT_EQ(screen.find("Dos Command"), std::string::npos) << screen;   // the menu ends at the '$' label
    EXPECT_NE(screen.find("DIRECTORY"), std::string::npos) << screen;     // built-in entries stay

    // Digit 5 selects entry 5; its '^' command runs without question or prompt.
    ASSERT_EQ(run(tmux() + " send-keys -t e2e 5"), 0);
    EXPECT_TRUE(wait_for_file(directory_ + "/tavimset-ran")) << pane();
    EXPECT_TRUE(wait_for_text("Leave a mark (touch)")) << pane();
}

}  // namespace
