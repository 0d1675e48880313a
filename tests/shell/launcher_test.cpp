// The launcher hand-off: the area the editor accepts, the resume state, the command tail, the
// editor's restart, and the tavi-launch program itself.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "main_menu_fixture.h"
#include "platform/drive/drive_setup.h"
#include "platform/layout/byte_order.h"
#include "shell/viewers/commands.h"
#include "shell/viewers/launcher.h"

namespace shell_test {
namespace {

using headless::ch;
using headless::ENTER;
using headless::SHIFT_ENTER;

// An area made as the launcher makes it, then claimed for this process's parent, which plays
// the launcher that started the editor under test.
class LauncherTest : public ShellTest {
protected:
    void SetUp() override {
        ShellTest::SetUp();
        std::string error;
        ASSERT_TRUE(platform::create_launcher_area("/opt/tavi/TAVI.COM", area, error)) << error;
        store_le32(area.bytes + platform::AREA_OWNER_PID, static_cast<uint32_t>(getppid()));
        setenv(platform::LAUNCHER_AREA_VARIABLE, area.path.c_str(), 1);
        platform::forget_launcher_area();
    }
    void TearDown() override {
        platform::forget_launcher_area();
        platform::remove_launcher_area(area);
        ShellTest::TearDown();
    }
    uint8_t flag() const { return area.bytes[platform::AREA_FLAG]; }
    std::string tail() const {
        return std::string(reinterpret_cast<const char*>(area.bytes + platform::AREA_TAIL),
                           area.bytes[platform::AREA_TAIL_LENGTH] + 1u);
    }
    platform::OwnedLauncherArea area;
};

TEST_F(LauncherTest, area_of_the_parent_is_found) {
    EXPECT_TRUE(find_launcher());
    EXPECT_FALSE(resume_pending());
    char path[LAUNCHER_PATH_MAX + 1];
    ASSERT_TRUE(launcher_program_path(path));
    EXPECT_STREQ(path, "/opt/tavi/TAVI.COM");
    std::size_t size = 0;
    EXPECT_NE(launcher_buffer(size), nullptr);
    EXPECT_GE(size, RESUME_MIN_BUFFER);

    area.bytes[platform::AREA_FLAG] = platform::AREA_FLAG_RESTART;
    EXPECT_TRUE(resume_pending());
}

TEST_F(LauncherTest, areas_that_are_not_the_parents_are_refused) {
    struct Case {
        const char* name;
        void (*spoil)(platform::OwnedLauncherArea&);
    };
    const Case cases[] = {
        {"another process's area",
         [](platform::OwnedLauncherArea& a) { store_le32(a.bytes + platform::AREA_OWNER_PID, 1); }},
        {"no signature", [](platform::OwnedLauncherArea& a) { a.bytes[platform::AREA_SIGNATURE] = 'X'; }},
        {"readable by others", [](platform::OwnedLauncherArea& a) { ::chmod(a.path.c_str(), 0644); }},
        {"wrong size", [](platform::OwnedLauncherArea& a) { ::truncate(a.path.c_str(), 100); }},
        {"no file", [](platform::OwnedLauncherArea& a) { ::unlink(a.path.c_str()); }},
        {"DOS 2", [](platform::OwnedLauncherArea&) { platform::set_dos_version(2); }},
        {"no variable", [](platform::OwnedLauncherArea&) { unsetenv(platform::LAUNCHER_AREA_VARIABLE); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        platform::forget_launcher_area();
        platform::remove_launcher_area(area);
        std::string error;
        ASSERT_TRUE(platform::create_launcher_area("/opt/tavi/TAVI.COM", area, error));
        store_le32(area.bytes + platform::AREA_OWNER_PID, static_cast<uint32_t>(getppid()));
        setenv(platform::LAUNCHER_AREA_VARIABLE, area.path.c_str(), 1);
        platform::set_dos_version(5);
        c.spoil(area);
        platform::forget_launcher_area();
        EXPECT_FALSE(find_launcher());
        EXPECT_FALSE(resume_pending());
        std::size_t size = 1;
        EXPECT_EQ(launcher_buffer(size), nullptr);
        EXPECT_EQ(size, 0u);
        char path[LAUNCHER_PATH_MAX + 1];
        EXPECT_FALSE(launcher_program_path(path));
        EXPECT_FALSE(hand_command_to_launcher("X"));
    }
}

TEST_F(LauncherTest, new_area_is_private_to_the_user) {
    struct stat status {};
    ASSERT_EQ(::stat(area.path.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0600u);
    EXPECT_EQ(status.st_uid, geteuid());
    EXPECT_EQ(std::memcmp(area.bytes + platform::AREA_SIGNATURE, "TAVI.COM", 8), 0);
    EXPECT_EQ(flag(), platform::AREA_FLAG_FRESH);
}

TEST_F(LauncherTest, resume_state_round_trip) {
    store_resume_state(1, 1, 2, 0x1234, 0xBEEF, "\\DOS\\UTIL\\*.*");
    std::size_t size = 0;
    const uint8_t* buffer = launcher_buffer(size);
    ASSERT_NE(buffer, nullptr);
    EXPECT_EQ(buffer[0], 1);
    EXPECT_EQ(buffer[1], 1);
    EXPECT_EQ(load_le16(buffer + 2), 2);
    EXPECT_EQ(load_le16(buffer + 4), 0x1234);
    EXPECT_EQ(load_le16(buffer + 6), 0xBEEF);
    EXPECT_STREQ(reinterpret_cast<const char*>(buffer + 8), "\\DOS\\UTIL\\*.*");

    ResumeState state;
    ASSERT_TRUE(load_resume_state(state));
    EXPECT_EQ(state.resume_screen, 1);
    EXPECT_EQ(state.wait_after, 1);
    EXPECT_EQ(state.drive, 2);
    EXPECT_EQ(state.dir_cluster, 0x1234);
    EXPECT_EQ(state.handoff_cluster, 0xBEEF);
    EXPECT_STREQ(state.path, "\\DOS\\UTIL\\*.*");
}

// Cluster numbers of a FAT32 volume: their high words follow the path's zero byte, and a path
// that fills the buffer gives up room for them.
TEST_F(LauncherTest, resume_state_keeps_32_bit_cluster_numbers) {
    store_resume_state(1, 0, 2, 0x00123456, 0x0ABCDEF0, "\\DOS\\*.*");
    ResumeState state;
    ASSERT_TRUE(load_resume_state(state));
    EXPECT_EQ(state.dir_cluster, 0x00123456u);
    EXPECT_EQ(state.handoff_cluster, 0x0ABCDEF0u);
    EXPECT_STREQ(state.path, "\\DOS\\*.*");

    store_le16(area.bytes + platform::AREA_STATE_SIZE, 18);   // the header, 5 characters, zero, high words
    uint8_t* buffer = area.bytes + platform::AREA_STATE_BUFFER;
    buffer[18] = 0x55;
    store_resume_state(0, 0, 0, 0x00020003, 0x00040005, "\\DOS\\UTIL\\*.*");
    EXPECT_EQ(buffer[18], 0x55) << "written past the buffer";
    ASSERT_TRUE(load_resume_state(state));
    EXPECT_STREQ(state.path, "\\DOS\\");
    EXPECT_EQ(state.dir_cluster, 0x00020003u);
    EXPECT_EQ(state.handoff_cluster, 0x00040005u);
}

TEST_F(LauncherTest, resume_path_is_cut_to_the_buffer) {
    store_le16(area.bytes + platform::AREA_STATE_SIZE, 14);   // room for 5 characters and the zero
    uint8_t* buffer = area.bytes + platform::AREA_STATE_BUFFER;
    buffer[14] = 0x55;
    store_resume_state(0, 0, 0, 0, 0, "\\DOS\\UTIL\\*.*");
    EXPECT_STREQ(reinterpret_cast<const char*>(buffer + 8), "\\DOS\\");
    EXPECT_EQ(buffer[14], 0x55) << "written past the buffer";

    std::memcpy(buffer + 8, "ABCDEFGH", 8);   // no zero within the buffer
    ResumeState state;
    ASSERT_TRUE(load_resume_state(state));
    EXPECT_STREQ(state.path, "ABCDE");
}

TEST_F(LauncherTest, without_launcher_resume_state_is_neither_stored_nor_loaded) {
    unsetenv(platform::LAUNCHER_AREA_VARIABLE);
    platform::forget_launcher_area();
    store_resume_state(1, 1, 2, 3, 4, "\\X\\*.*");
    EXPECT_EQ(area.bytes[platform::AREA_STATE_BUFFER], 0);
    ResumeState state;
    EXPECT_FALSE(load_resume_state(state));
}

TEST_F(LauncherTest, command_tail_and_flag) {
    ASSERT_TRUE(hand_command_to_launcher("KLOB C:"));
    EXPECT_EQ(area.bytes[platform::AREA_TAIL_LENGTH], 9);
    EXPECT_EQ(tail(), "/CKLOB C:\r");
    EXPECT_EQ(flag(), LAUNCHER_COMMAND_PENDING);

    ASSERT_TRUE(hand_command_to_launcher(""));
    EXPECT_EQ(area.bytes[platform::AREA_TAIL_LENGTH], 0);
    EXPECT_EQ(tail(), "\r");
}

TEST_F(LauncherTest, menu_command_is_handed_over_and_the_editor_ends) {
    TAVI_REQUIRE_TOOLS("mkfs.fat");
    const std::string image = dir.file("c.img");
    ASSERT_TRUE(tavi_test::make_fat_image(image, 1440, "-F 12"));
    ASSERT_TRUE(tavi_test::mount('C', image));
    const MenuRun run = run_main_menu({ch('5'), ch('y'), ENTER});
    ASSERT_FALSE(run.exhausted);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(tail(), "/CKLOB C:\r");
    EXPECT_EQ(flag(), LAUNCHER_COMMAND_PENDING);
    EXPECT_FALSE(command_ran()) << "the launcher runs it, not the editor";
    ResumeState state;
    ASSERT_TRUE(load_resume_state(state));
    EXPECT_EQ(state.resume_screen, 0);
    EXPECT_EQ(state.wait_after, 1);
    EXPECT_EQ(state.drive, 2);
    EXPECT_STREQ(state.path, "\\*.*");
}

TEST_F(LauncherTest, dos_shell_is_handed_over_without_waiting) {
    TAVI_REQUIRE_TOOLS("mkfs.fat");
    const std::string image = dir.file("a.img");
    ASSERT_TRUE(tavi_test::make_fat_image(image, 1440, "-F 12"));
    ASSERT_TRUE(tavi_test::mount('A', image));
    const MenuRun run = run_main_menu({headless::fn(9)});
    ASSERT_FALSE(run.exhausted);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(tail(), "\r");
    ResumeState state;
    ASSERT_TRUE(load_resume_state(state));
    EXPECT_EQ(state.wait_after, 0);
}

TEST_F(LauncherTest, restart_takes_back_the_state_and_waits_after_a_bang_command) {
    TAVI_REQUIRE_TOOLS("mkfs.fat");
    for (const char letter : {'A', 'B'}) {
        const std::string image = dir.file(std::string(1, letter) + ".img");
        ASSERT_TRUE(tavi_test::make_fat_image(image, 1440, "-F 12"));
        ASSERT_TRUE(tavi_test::mount(letter, image));
    }
    store_resume_state(0, 1, 1, 0, 0, "\\SUB\\*.*");
    area.bytes[platform::AREA_FLAG] = platform::AREA_FLAG_RESTART;

    // The first key only answers "Hit any key to continue."; the drive argument is ignored.
    MenuRun run = run_main_menu({}, {"/opt/tavi/tavi", "a"});
    ASSERT_TRUE(run.exhausted);
    EXPECT_EQ(headless::stdout_bytes(), "Return to 'TAVI'.\r\nHit any key to continue.\r\n");

    run = run_main_menu({headless::DOWN}, {"/opt/tavi/tavi", "a"});
    ASSERT_TRUE(run.exhausted);
    EXPECT_EQ(headless::char_at(10, 1), 'B');
    EXPECT_EQ(headless::text_at(9, 2, 9), "\\SUB\\*.* ");
    EXPECT_EQ(headless::attr_at(2, 5), 0xE1) << "the key was taken by the wait, not by the menu";

    store_resume_state(0, 0, 1, 0, 0, "\\*.*");
    run = run_main_menu({headless::DOWN});
    ASSERT_TRUE(run.exhausted);
    EXPECT_EQ(headless::stdout_bytes().find("Return to"), std::string::npos);
    EXPECT_EQ(headless::attr_at(2, 6), 0xE1);
}

TEST_F(LauncherTest, restart_into_the_directory_editor_opens_entry_three) {
    TAVI_REQUIRE_TOOLS("mkfs.fat");
    const std::string image = dir.file("a.img");
    ASSERT_TRUE(tavi_test::make_fat_image(image, 1440, "-F 12"));
    ASSERT_TRUE(tavi_test::mount('A', image));
    store_resume_state(1, 0, 0, 0, 0, "\\*.*");
    area.bytes[platform::AREA_FLAG] = platform::AREA_FLAG_RESTART;
    const MenuRun run = run_main_menu({});
    ASSERT_TRUE(run.exhausted);
    EXPECT_EQ(headless::text_at(24, 3, 12), " DIRECTORY  ") << "the directory editor waits for a key";
    EXPECT_EQ(headless::text_at(3, 5, 11), "< NO FILE >");
}

// tavi-launch with a stand-in editor: a script that hands a command over through the area on
// its first run and records its second.
class LaunchProgramTest : public ShellTest {
protected:
    std::string launcher() const { return std::string(TAVI_BIN_DIR) + "/tavi-launch"; }
    tavi_test::ToolRun launch(const std::string& editor_body, const std::vector<std::string>& arguments) {
        const std::string editor = dir.file("editor.sh");
        write_script(editor, editor_body);
        std::vector<std::string> all{"--editor", editor};
        all.insert(all.end(), arguments.begin(), arguments.end());
        return tavi_test::run_tool(launcher(), all);
    }
};

// Shell helpers for the stand-in editor: the flag byte, and bytes written at an offset.
constexpr char EDITOR_HELPERS[] =
    "area=\"$TAVI_LAUNCHER_AREA\"\n"
    "flag=$(od -An -tu1 -j388 -N1 \"$area\" | tr -d ' ')\n"
    "put() { printf \"$2\" | dd of=\"$area\" bs=1 seek=$1 conv=notrunc 2>/dev/null; }\n";

TEST_F(LaunchProgramTest, hands_over_a_command_and_restarts_the_editor) {
    if (::access(launcher().c_str(), X_OK) != 0) GTEST_SKIP() << "tavi-launch is not built";
    const std::string log = dir.file("log.txt");
    const std::string body = std::string(EDITOR_HELPERS) +
                             "echo \"editor flag=$flag args=$* mode=$(stat -c %a \"$area\")\" >> '" + log + "'\n"
                             "if [ \"$flag\" = 0 ]; then\n"
                             "  put 128 '\\012'; put 129 '/Cecho ran\\r'; put 388 '\\002'\n"
                             "fi\n";
    setenv("COMSPEC", "/bin/sh", 1);
    const tavi_test::ToolRun run = launch(body, {"--drive", "A=x.img", "b"});
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(read_text(log),
              "editor flag=0 args=--drive A=x.img b mode=600\n"
              "editor flag=1 args=--drive A=x.img b mode=600\n");
    EXPECT_NE(run.output.find("ran\n"), std::string::npos) << run.output;
}

TEST_F(LaunchProgramTest, command_does_not_see_the_area) {
    if (::access(launcher().c_str(), X_OK) != 0) GTEST_SKIP() << "tavi-launch is not built";
    const std::string body = std::string(EDITOR_HELPERS) +
                             "if [ \"$flag\" = 0 ]; then\n"
                             "  put 128 '\\047'; put 129 '/Cecho area=${TAVI_LAUNCHER_AREA:-none}\\r'; put 388 '\\002'\n"
                             "fi\n";
    setenv("COMSPEC", "/bin/sh", 1);
    const tavi_test::ToolRun run = launch(body, {});
    EXPECT_EQ(run.status, 0);
    EXPECT_NE(run.output.find("area=none"), std::string::npos) << run.output;
}

TEST_F(LaunchProgramTest, ends_with_the_editors_status_and_removes_the_area) {
    if (::access(launcher().c_str(), X_OK) != 0) GTEST_SKIP() << "tavi-launch is not built";
    const std::string where = dir.file("where.txt");
    const tavi_test::ToolRun run =
        launch("echo \"$TAVI_LAUNCHER_AREA\" > '" + where + "'\nprintf '\\002' | dd of=\"$TAVI_LAUNCHER_AREA\" "
               "bs=1 seek=388 conv=notrunc 2>/dev/null\nexit 1\n",
               {});
    EXPECT_EQ(run.status, 1) << "a command pending with status 1 is not run";
    std::string area_path = read_text(where);
    ASSERT_FALSE(area_path.empty());
    area_path.pop_back();
    EXPECT_NE(::access(area_path.c_str(), F_OK), 0) << "area left behind";
}

TEST_F(LaunchProgramTest, missing_editor_is_reported) {
    if (::access(launcher().c_str(), X_OK) != 0) GTEST_SKIP() << "tavi-launch is not built";
    const tavi_test::ToolRun run = tavi_test::run_tool(launcher(), {"--editor", dir.file("no-such-editor")});
    EXPECT_NE(run.status, 0);
    EXPECT_NE(run.output.find("cannot start"), std::string::npos) << run.output;
}

TEST_F(LaunchProgramTest, launcher_ended_by_a_signal_removes_its_area) {
    if (::access(launcher().c_str(), X_OK) != 0) GTEST_SKIP() << "tavi-launch is not built";
    const std::string where = dir.file("where.txt");
    const tavi_test::ToolRun run = launch("echo \"$TAVI_LAUNCHER_AREA\" > '" + where + "'\nkill -TERM $PPID\n", {});
    EXPECT_NE(run.status, 0);
    std::string area_path = read_text(where);
    ASSERT_FALSE(area_path.empty());
    area_path.pop_back();
    EXPECT_NE(::access(area_path.c_str(), F_OK), 0) << "area left behind";
}

// A launcher told to end (kill, a shutdown) ends its editor with it: left running, the editor
// would share the terminal with the shell and find its area gone.
TEST_F(LaunchProgramTest, launcher_told_to_end_ends_its_editor_first) {
    if (::access(launcher().c_str(), X_OK) != 0) GTEST_SKIP() << "tavi-launch is not built";
    const std::string log = dir.file("log.txt");
    const std::string where = dir.file("where.txt");
    const std::string body = "echo \"$TAVI_LAUNCHER_AREA\" > '" + where + "'\n"
                             "trap 'kill $waiting; echo ended >> \"" + log + "\"; exit 143' TERM\n"
                             "sleep 30 >/dev/null 2>&1 & waiting=$!\n"
                             "kill -TERM $PPID\n"
                             "wait $waiting\n"
                             "echo still running >> '" + log + "'\n";
    const tavi_test::ToolRun run = launch(body, {});
    EXPECT_NE(run.status, 0);
    EXPECT_EQ(read_text(log), "ended\n");
    std::string area_path = read_text(where);
    ASSERT_FALSE(area_path.empty());
    area_path.pop_back();
    EXPECT_NE(::access(area_path.c_str(), F_OK), 0) << "area left behind";
}

TEST(LaunchTail, command_of_the_tail) {
    struct Case {
        const char* tail;
        std::size_t length;
        const char* command;
    };
    const Case cases[] = {
        {"/CKLOB C:\r", 9, "KLOB C:"},
        {"/cdir\r", 5, "dir"},
        {"\r", 0, ""},
        {"/C\r", 2, ""},
        {"echo x\r", 6, "echo x"},
        {"/Cecho x\rjunk", 200, "echo x"},   // a length past the tail stops at the CR
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tail);
        const std::string tail = c.tail;
        EXPECT_EQ(platform::command_of_tail(reinterpret_cast<const uint8_t*>(tail.data()), c.length, tail.size()), c.command);
    }
}

}  // namespace
}  // namespace shell_test
