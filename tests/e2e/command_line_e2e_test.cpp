// The editor's command line as a user coming from fsck.fat and mtools tries it, in tmux at
// 80 x 25: tavi IMAGE, no drive at all, a bad drive option, a drive that cannot be read and a
// read-only image. What the editor says must stay on a 25-line terminal and name the reason.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "support/tmux_session.h"
#include "support/volume.h"

namespace {

std::string bin(const std::string& program) {
    const char* folder = std::getenv("TAVI_BIN_DIR");
    return std::string(folder != nullptr ? folder : TAVI_BIN_DIR) + "/" + program;
}

// The command runs in the test's folder; its status is printed as "EXIT=n" and the pane stays.
std::string in_folder(const std::string& folder, const std::string& command) {
    return "cd '" + folder + "' && env -u TAVI_DRIVES " + command + "; echo \"EXIT=$?\"; exec sleep 600";
}

// The pane's lines up to the one that holds EXIT=, blank ones left out.
std::vector<std::string> lines_before_exit(const std::string& screen) {
    std::vector<std::string> lines;
    std::istringstream in(screen);
    for (std::string line; std::getline(in, line);) {
        if (line.find("EXIT=") != std::string::npos) break;
        if (line.find_first_not_of(' ') != std::string::npos) lines.push_back(line);
    }
    return lines;
}

// The pane's text with the lines joined, so that a message the terminal wrapped reads whole.
std::string joined(std::string screen) {
    screen.erase(std::remove(screen.begin(), screen.end(), '\n'), screen.end());
    return screen;
}

class CommandLineE2e : public testing::Test {
protected:
    void SetUp() override {
        TAVI_REQUIRE_TOOLS("tmux", "mkfs.fat");
        if (::access(bin("tavi").c_str(), X_OK) != 0) GTEST_SKIP() << "tavi is not built";
        image = dir.file("floppy.img");
        ASSERT_TRUE(tavi_test::make_fat_image(image, 1440, "-F 12"));
    }
    std::string socket() const {
        return "tavi-cli-" + std::to_string(getpid()) + "-" + testing::UnitTest::GetInstance()->current_test_info()->name();
    }
    tavi_test::TempDir dir;
    std::string image;
};

TEST_F(CommandLineE2e, an_image_operand_is_drive_a_and_the_header_names_it) {
    tavi_test::TmuxSession tmux(socket());
    ASSERT_TRUE(tmux.start(in_folder(dir.path(), bin("tavi") + " floppy.img")));
    ASSERT_TRUE(tmux.wait_for("< < T A V I > >"));
    EXPECT_NE(tmux.row(1).find("Drive : A floppy.img"), std::string::npos) << tmux.screen();
    EXPECT_NE(tmux.screen().find("Total : 1457K"), std::string::npos) << tmux.screen();
    tmux.keys({"0"});
    ASSERT_TRUE(tmux.wait_for("Disk Information"));
    EXPECT_NE(tmux.screen().find("Writes"), std::string::npos) << tmux.screen();
    tmux.keys({"Space"});
    ASSERT_TRUE(tmux.wait_until_gone("Disk Information"));
    tmux.keys({"Escape"});
    ASSERT_TRUE(tmux.wait_for("EXIT=0"));
}

TEST_F(CommandLineE2e, no_drive_at_all_is_one_line_on_standard_error_and_status_two) {
    tavi_test::TmuxSession tmux(socket());
    ASSERT_TRUE(tmux.start(in_folder(dir.path(), bin("tavi"))));
    ASSERT_TRUE(tmux.wait_for("EXIT=2"));
    const std::vector<std::string> lines = lines_before_exit(tmux.screen());
    ASSERT_EQ(lines.size(), 1u) << tmux.screen();
    EXPECT_NE(lines[0].find("tavi: no drive given"), std::string::npos) << lines[0];
    EXPECT_NE(lines[0].find("tavi floppy.img"), std::string::npos) << "the hint shows how";
    EXPECT_LE(lines[0].size(), 80u);
}

// The whole usage after a drive-option error scrolled the reason out of a 25-line terminal.
TEST_F(CommandLineE2e, a_refused_drive_option_leaves_its_reason_on_the_screen) {
    struct Case {
        std::string arguments;
        const char* reason;
    };
    const Case cases[] = {
        {"--drive A=/no/such.img", "tavi: --drive A=/no/such.img: A: /no/such.img: No such file or directory"},
        {"nofile.img", "tavi: A: nofile.img: No such file or directory"},
        {"floppy.img,part=9", "no partition table in sector 0"},
        {"--drive A=floppy.img,frob", "frob"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments);
        tavi_test::TmuxSession tmux(socket() + "-" + std::to_string(&c - cases));
        ASSERT_TRUE(tmux.start(in_folder(dir.path(), bin("tavi") + " " + c.arguments)));
        ASSERT_TRUE(tmux.wait_for("EXIT=1"));
        const std::vector<std::string> lines = lines_before_exit(tmux.screen());
        ASSERT_EQ(lines.size(), 2u) << tmux.screen();
        EXPECT_NE(lines[0].find(c.reason), std::string::npos) << lines[0];
        EXPECT_NE(lines[1].find("tavi --help"), std::string::npos) << lines[1];
    }
}

// A drive that opens but cannot be edited: the notice (or, for a FAT that cannot be read, no
// message at all) used to be all the user got.
TEST_F(CommandLineE2e, a_drive_that_cannot_be_edited_is_named_with_its_reason_after_the_screen) {
    const std::vector<uint8_t> volume = tavi_test::read_file_bytes(image);
    ASSERT_TRUE(tavi_test::write_file_bytes(dir.file("boot.img"), std::vector<uint8_t>(volume.begin(), volume.begin() + 512)));
    ASSERT_TRUE(tavi_test::write_file_bytes(dir.file("blank.img"), std::vector<uint8_t>(1474560, 0)));
    struct Case {
        const char* arguments;
        bool notice;          // "Drive not ready or bad disk." waits for a key first
        const char* reason;
    };
    const Case cases[] = {
        {"boot.img", false, "A: boot.img: the FAT cannot be read: beyond the end of the image (the boot sector gives 1474560 bytes, the image holds 512)"},
        {"blank.img", true, "A: blank.img: no FAT12/FAT16 boot sector: sector size is not a power of two"},
        {"floppy.img C", true, "C: no such drive"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments);
        tavi_test::TmuxSession tmux(socket() + "-" + std::to_string(&c - cases));
        ASSERT_TRUE(tmux.start(in_folder(dir.path(), bin("tavi") + " " + c.arguments)));
        if (c.notice) {
            ASSERT_TRUE(tmux.wait_for("Drive not ready or bad disk."));
            tmux.keys({"x"});
        }
        ASSERT_TRUE(tmux.wait_for("EXIT=1"));
        EXPECT_NE(joined(tmux.screen()).find(std::string("tavi: ") + c.reason), std::string::npos) << tmux.screen();
        EXPECT_EQ(tmux.format("#{alternate_on}"), "0");
    }
}

// chmod 444 was written without comment by root and opened read only in silence for others:
// the header marks it, and the write that fails says why.
TEST_F(CommandLineE2e, an_image_without_write_permission_is_marked_and_its_refused_write_says_why) {
    ASSERT_EQ(::chmod(image.c_str(), 0444), 0);
    tavi_test::TmuxSession tmux(socket());
    ASSERT_TRUE(tmux.start(in_folder(dir.path(), bin("tavi") + " floppy.img")));
    ASSERT_TRUE(tmux.wait_for("< < T A V I > >"));
    EXPECT_NE(tmux.row(1).find("floppy.img R/O"), std::string::npos) << tmux.screen();
    tmux.keys({"1"});
    ASSERT_TRUE(tmux.wait_for(" SEC VI/ED"));
    tmux.keys({"F1"});
    ASSERT_TRUE(tmux.wait_for("EDIT", 4));
    tmux.keys({"Enter"});
    ASSERT_TRUE(tmux.wait_for("Input new data. (HEX)"));
    tmux.keys({"5", "A", "Enter"});
    tmux.keys({"F7"});
    ASSERT_TRUE(tmux.wait_for("Write to disk ?"));
    tmux.keys({"y"});
    ASSERT_TRUE(tmux.wait_for("Can not write to disk."));
    EXPECT_NE(tmux.screen().find("grants no writes"), std::string::npos) << tmux.screen();
    tmux.keys({"x"});
    ASSERT_TRUE(tmux.wait_until_gone("Can not write to disk."));
    tmux.keys({"Escape"});
    ASSERT_TRUE(tmux.wait_for("Data is changed."));
    tmux.keys({"n"});
    ASSERT_TRUE(tmux.wait_for("SECTOR -- view/edit"));
    tmux.keys({"Escape"});
    ASSERT_TRUE(tmux.wait_for("EXIT=0"));
    ::chmod(image.c_str(), 0644);
}

}  // namespace
