// The real editor and launcher in tmux at 80 x 25: the main screen on a diskette image, the
// disk information entry, a '!' command through tavi-launch and back, a copy made in F9's
// shell showing in the free space, and Esc leaving the terminal as it was.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <string>
#include <vector>

#include "support/tmux_session.h"
#include "support/volume.h"

namespace {

// When the command ends its status is printed as "EXIT=n" and the pane stays alive, so the
// terminal's state can be looked at.
std::string reporting_exit(const std::string& command) { return command + "; echo \"EXIT=$?\"; exec sleep 600"; }

// TAVI_BIN_DIR in the environment wins over the folder compiled in under the same name, so a run
// can point at other builds.
std::string bin(const std::string& program) {
    const char* folder = std::getenv("TAVI_BIN_DIR");
    return std::string(folder != nullptr ? folder : TAVI_BIN_DIR) + "/" + program;
}

// The image is made anew for each test. As a fixture member, the folder outlives the tmux session
// declared in a test body, so the editor has its image for as long as it runs.
class MainMenuE2e : public testing::Test {
protected:
    // A skip or a failed ASSERT here returns at once, and gtest then doesn't run the test body, so
    // no test starts without its image.
    void SetUp() override {
        TAVI_REQUIRE_TOOLS("tmux", "mkfs.fat", "mcopy");
        if (::access(bin("tavi").c_str(), X_OK) != 0) GTEST_SKIP() << "tavi is not built";
        image = dir.file("a.img");
        ASSERT_TRUE(tavi_test::make_fat_image(image, 1440, "-F 12"));
        // 10,000 bytes take 20 clusters of 512, or 10,240 bytes; the free space expected below
        // follows from this.
        ASSERT_TRUE(tavi_test::put_bytes(image, "/HELLO.TXT", std::string(10000, 'x')));
    }
    // The process id and test name keep tests run in parallel on separate sockets.
    std::string socket() const { return "tavi-e2e-" + std::to_string(getpid()) + "-" + test_name(); }
    static std::string test_name() { return testing::UnitTest::GetInstance()->current_test_info()->name(); }

    tavi_test::TempDir dir;
    std::string image;
};

TEST_F(MainMenuE2e, main_screen_disk_information_and_esc) {
    tavi_test::TmuxSession tmux(socket());
    ASSERT_TRUE(tmux.start(reporting_exit(bin("tavi") + " --drive A=" + image)));
    ASSERT_TRUE(tmux.wait_for("< < T A V I > >"));
    const std::string screen = tmux.screen();
    EXPECT_NE(screen.find("Drive : A"), std::string::npos) << screen;
    // K is 1000 bytes here: of 2880 sectors, 33 go to the boot sector, two FATs and the root
    // directory, leaving 2847 x 512 = 1,457,664. Without HELLO.TXT's 10,240 that is 1,447,424
    // free.
    EXPECT_NE(screen.find("Total : 1457K"), std::string::npos) << screen;
    EXPECT_NE(screen.find("Free : 1447K"), std::string::npos) << screen;
    EXPECT_NE(screen.find("FAT organization  (KLOB.EXE)"), std::string::npos) << screen;
    EXPECT_EQ(tmux.format("#{alternate_on}"), "1");

    tmux.keys({"0"});
    ASSERT_TRUE(tmux.wait_for("Disk Information"));
    // Clusters are numbered from 2, so the last of 2847 is 2848.
    EXPECT_NE(tmux.screen().find("2848"), std::string::npos) << "highest cluster of a 1.44 MB diskette";
    tmux.keys({"Space"});
    // Esc must wait until the window is gone, or the window could take the key meant for the menu.
    ASSERT_TRUE(tmux.wait_until_gone("Disk Information"));

    tmux.keys({"Escape"});
    ASSERT_TRUE(tmux.wait_for("EXIT=0"));
    EXPECT_EQ(tmux.format("#{alternate_on}"), "0") << "the alternate screen is left";
    EXPECT_EQ(tmux.format("#{cursor_flag}"), "1") << "the cursor is shown again";
}

TEST_F(MainMenuE2e, launcher_runs_a_bang_command_and_the_editor_comes_back) {
    if (::access(bin("tavi-launch").c_str(), X_OK) != 0) GTEST_SKIP() << "tavi-launch is not built";
    // Entry 9 is "!TIRF": a stand-in TIRF on PATH prints its arguments.
    const std::string tools = dir.file("tools");
    ASSERT_EQ(::mkdir(tools.c_str(), 0700), 0);
    {
        std::ofstream(tools + "/TIRF") << "#!/bin/sh\necho \"TIRF ran with $*\"\n";
    }
    ::chmod((tools + "/TIRF").c_str(), 0700);
    tavi_test::TmuxSession tmux(socket());
    const std::string path = std::string(std::getenv("PATH") != nullptr ? std::getenv("PATH") : "/usr/bin:/bin");
    // Dropping COMSPEC keeps a value inherited from the caller's environment out of the test.
    ASSERT_TRUE(tmux.start(reporting_exit("env -u COMSPEC PATH=" + tools + ":" + path + " " + bin("tavi-launch") + " --editor " +
                           bin("tavi") + " --drive A=" + image)));
    ASSERT_TRUE(tmux.wait_for("< < T A V I > >"));
    tmux.keys({"9"});
    ASSERT_TRUE(tmux.wait_for(", execute ?"));
    tmux.keys({"y"});
    ASSERT_TRUE(tmux.wait_for("Input parameter."));
    tmux.keys({"A", ":", "Enter"});
    ASSERT_TRUE(tmux.wait_for("Hit any key to continue."));
    // Captured before the next key, while the prompt still holds the command's output on screen.
    const std::string screen = tmux.screen();
    EXPECT_NE(screen.find("TIRF ran with A:"), std::string::npos) << screen;
    EXPECT_NE(screen.find("Return to 'TAVI'."), std::string::npos) << screen;
    tmux.keys({"x"});
    ASSERT_TRUE(tmux.wait_for("< < T A V I > >"));
    EXPECT_NE(tmux.screen().find("Drive : A"), std::string::npos);

    tmux.keys({"Escape"});
    ASSERT_TRUE(tmux.wait_for("EXIT=0"));
    EXPECT_EQ(tmux.format("#{alternate_on}"), "0");
}

TEST_F(MainMenuE2e, dos_shell_gets_the_normal_terminal_and_gives_it_back) {
    tavi_test::TmuxSession tmux(socket());
    // A fixed shell and prompt give the test a known text to wait for, whatever the user's own
    // settings are.
    ASSERT_TRUE(tmux.start(reporting_exit("env -u COMSPEC SHELL=/bin/sh PS1=shell-prompt: " + bin("tavi") + " --drive A=" + image)));
    ASSERT_TRUE(tmux.wait_for("< < T A V I > >"));
    tmux.keys({"F9"});
    ASSERT_TRUE(tmux.wait_for("shell-prompt:"));
    EXPECT_EQ(tmux.format("#{alternate_on}"), "0") << "the shell runs on the normal screen";
    // The typed line shows the sum unevaluated, so only the shell's output can match back-in-42.
    tmux.keys({"echo back-in-$((40+2))", "Enter"});
    ASSERT_TRUE(tmux.wait_for("back-in-42"));
    tmux.keys({"exit", "Enter"});
    ASSERT_TRUE(tmux.wait_for("< < T A V I > >"));
    EXPECT_EQ(tmux.format("#{alternate_on}"), "1");
    EXPECT_NE(tmux.screen().find("Total : 1457K"), std::string::npos) << "the screen is drawn again";

    tmux.keys({"Escape"});
    ASSERT_TRUE(tmux.wait_for("EXIT=0"));
}

// mcopy run from F9's shell copies 500,000 bytes in (977 clusters of 512): back in the menu
// the status line shows the free space the disk has now.
TEST_F(MainMenuE2e, fat_and_free_space_follow_a_copy_made_in_the_shell) {
    const std::string big = dir.file("big.dat");
    std::ofstream(big, std::ios::binary) << std::string(500000, 'b');
    tavi_test::TmuxSession tmux(socket());
    ASSERT_TRUE(tmux.start(reporting_exit("env -u COMSPEC SHELL=/bin/sh PS1=shell-prompt: " + bin("tavi") + " --drive A=" + image)));
    // Seeing the old figure first proves that the later one is a change.
    ASSERT_TRUE(tmux.wait_for("Free : 1447K"));
    tmux.keys({"F9"});
    ASSERT_TRUE(tmux.wait_for("shell-prompt:"));
    // The && prints copied-2 only if mcopy succeeded.
    tmux.keys({"MTOOLS_SKIP_CHECK=1 mcopy -i " + image + " " + big + " ::/BIG.DAT && echo copied-$((1+1))", "Enter"});
    ASSERT_TRUE(tmux.wait_for("copied-2"));
    tmux.keys({"exit", "Enter"});
    ASSERT_TRUE(tmux.wait_for("< < T A V I > >"));
    // 977 x 512 = 500,224 bytes are gone: 1,447,424 - 500,224 = 947,200. This waits, as the title
    // may appear before the new figure.
    ASSERT_TRUE(tmux.wait_for("Free : 947K")) << tmux.screen();

    tmux.keys({"Escape"});
    ASSERT_TRUE(tmux.wait_for("EXIT=0"));
}

TEST_F(MainMenuE2e, volume_without_fat_is_reported_and_ends_with_status_one) {
    const std::string blank = dir.file("blank.img");
    // The full 1.44 MB size (2880 x 512) but all zeros, so what is missing is the file system, not
    // sectors.
    ASSERT_TRUE(tavi_test::write_file_bytes(blank, std::vector<uint8_t>(1474560, 0)));
    tavi_test::TmuxSession tmux(socket());
    ASSERT_TRUE(tmux.start(reporting_exit(bin("tavi") + " --drive A=" + blank)));
    ASSERT_TRUE(tmux.wait_for("Drive not ready or bad disk."));
    // The message stays until a key is pressed; only then does the editor end.
    tmux.keys({"x"});
    ASSERT_TRUE(tmux.wait_for("EXIT=1"));
    EXPECT_EQ(tmux.format("#{alternate_on}"), "0");
}

}  // namespace
