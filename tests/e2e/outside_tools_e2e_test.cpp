// Outside tools on the editor's drives, in tmux at 80 x 25: the sample TAVIMENU.DAT installed
// with tavimset checks and lists the current drive out of the box, the shell of F9 reaches
// every drive with mtools (a drive in a container included), and so do the commands that
// tavi-launch runs. The editor itself waits after a '!' command, as the launcher's restart does.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "support/tmux_session.h"
#include "support/volume.h"

namespace {

std::string bin(const std::string& program) {
    const char* folder = std::getenv("TAVI_BIN_DIR");
    return std::string(folder != nullptr ? folder : TAVI_BIN_DIR) + "/" + program;
}

// Runs in the test's folder, without the user's own mtools configuration or drives; private
// files go to its folder "run".
std::string in_folder(const std::string& folder, const std::string& command) {
    return "cd '" + folder + "' && env -u TAVI_DRIVES -u MTOOLSRC -u COMSPEC -u XDG_RUNTIME_DIR TMPDIR='" + folder +
           "/run' SHELL=/bin/sh PS1=shell-prompt: " + command + "; echo \"EXIT=$?\"; exec sleep 600";
}

// What is left in the private files' folder.
std::size_t left_in(const std::string& folder) {
    std::size_t count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder)) ++count;
    return count;
}

class OutsideToolsE2e : public testing::Test {
protected:
    void SetUp() override {
        TAVI_REQUIRE_TOOLS("tmux", "mkfs.fat", "mcopy", "mdir", "fsck.fat");
        for (const char* program : {"tavi", "tavimset", "tavi-launch", "tavi-samples"})
            if (::access(bin(program).c_str(), X_OK) != 0) GTEST_SKIP() << program << " is not built";
        ASSERT_TRUE(tavi_test::make_fat_image(dir.file("floppy.img"), 1440, "-F 12"));
        ASSERT_TRUE(tavi_test::put_bytes(dir.file("floppy.img"), "/HELLO.TXT", "hello from drive A\n"));
        ASSERT_TRUE(tavi_test::make_sample("pc98-hdi", dir.file("game.hdi")));
        std::filesystem::create_directory(dir.file("run"));
    }
    std::string socket() const {
        return "tavi-tools-" + std::to_string(getpid()) + "-" + testing::UnitTest::GetInstance()->current_test_info()->name();
    }
    // A copy of the editor with the sample menu installed, as a user's tavimset run makes it.
    void install_sample_menu() const {
        ASSERT_EQ(tavi_test::run_tool("cp", {bin("tavi"), dir.file("tavi")}).status, 0);
        ASSERT_EQ(tavi_test::run_tool("cp", {std::string(TAVI_SOURCE_DIR) + "/data/TAVIMENU.DAT", dir.file("TAVIMENU.DAT")}).status, 0);
        const tavi_test::ToolRun installed = tavi_test::run_tool("sh", {"-c", "cd \"$1\" && \"$2\"", "sh", dir.path(), bin("tavimset")});
        ASSERT_EQ(installed.status, 0) << installed.output;
    }
    tavi_test::TempDir dir;
};

TEST_F(OutsideToolsE2e, the_sample_menu_checks_and_lists_the_current_drive) {
    install_sample_menu();
    tavi_test::TmuxSession tmux(socket());
    ASSERT_TRUE(tmux.start(in_folder(dir.path(), "./tavi floppy.img")));
    ASSERT_TRUE(tmux.wait_for("Disk check       (fsck.fat -n)"));

    // The check runs as written, without a prompt that typing could empty of its -n.
    tmux.keys({"5"});
    ASSERT_TRUE(tmux.wait_for("Hit any key to continue."));
    std::string screen = tmux.screen();
    EXPECT_NE(screen.find("floppy.img: 1 files"), std::string::npos) << screen;
    EXPECT_NE(screen.find("Return to 'TAVI'."), std::string::npos) << screen;
    EXPECT_EQ(screen.find("Input parameter."), std::string::npos) << screen;
    tmux.keys({"x"});
    ASSERT_TRUE(tmux.wait_for("Disk check       (fsck.fat -n)"));

    tmux.keys({"6"});
    ASSERT_TRUE(tmux.wait_for(", execute ?"));
    tmux.keys({"y"});
    ASSERT_TRUE(tmux.wait_for("Input parameter."));
    tmux.keys({"Enter"});
    // The normal screen still holds the check's output and its return message: the one that
    // counts follows mdir's listing.
    ASSERT_TRUE(tmux.wait_for("bytes free\n\nReturn to 'TAVI'.\nHit any key to continue."));
    screen = tmux.screen();
    EXPECT_NE(screen.find("HELLO    TXT"), std::string::npos) << screen;
    EXPECT_NE(screen.find("Directory for A:/"), std::string::npos) << screen;
    tmux.keys({"x"});
    ASSERT_TRUE(tmux.wait_for("Disk check       (fsck.fat -n)"));
    tmux.keys({"Escape"});
    ASSERT_TRUE(tmux.wait_for("EXIT=0"));
    EXPECT_EQ(left_in(dir.file("run")), 0u) << "the mtools configuration's folder is removed";
}

TEST_F(OutsideToolsE2e, the_shell_and_the_launchers_commands_reach_every_drive_with_mtools) {
    for (const bool launcher : {false, true}) {
        SCOPED_TRACE(launcher ? "tavi-launch" : "tavi");
        tavi_test::TmuxSession tmux(socket() + (launcher ? "-launch" : ""));
        const std::string editor = launcher ? std::string("'") + bin("tavi-launch") + "' --editor '" + bin("tavi") + "'"
                                            : std::string("'") + bin("tavi") + "'";
        ASSERT_TRUE(tmux.start(in_folder(dir.path(), editor + " floppy.img --drive B=game.hdi")));
        ASSERT_TRUE(tmux.wait_for("< < T A V I > >"));
        tmux.keys({"F9"});
        ASSERT_TRUE(tmux.wait_for("shell-prompt:"));
        const std::string copied = std::string("copied-") + (launcher ? "l" : "e") + ".txt";
        tmux.keys({"mcopy a:HELLO.TXT " + copied + " && mdir b: | grep -c README && echo done-$((40+2))", "Enter"});
        ASSERT_TRUE(tmux.wait_for("done-42"));
        EXPECT_EQ(tavi_test::read_file_bytes(dir.file(copied)), std::vector<uint8_t>({'h', 'e', 'l', 'l', 'o', ' ', 'f', 'r', 'o', 'm', ' ', 'd', 'r', 'i', 'v', 'e', ' ', 'A', '\n'}));
        tmux.keys({"exit", "Enter"});
        ASSERT_TRUE(tmux.wait_for("< < T A V I > >"));
        tmux.keys({"Escape"});
        ASSERT_TRUE(tmux.wait_for("EXIT=0"));
        EXPECT_EQ(left_in(dir.file("run")), 0u) << "the private files are removed";
    }
}

}  // namespace
