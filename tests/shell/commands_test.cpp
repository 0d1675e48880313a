// The command language of the menu block: expansion, quoting, the question and prompts, the
// length limits, and what reaches the command processor.
#include <gtest/gtest.h>

#include <cstring>

#include "console/keyboard.h"
#include "main_menu_fixture.h"
#include "platform/dosfs/host_text.h"
#include "platform/drive/drive_setup.h"
#include "shell/viewers/commands.h"

namespace shell_test {
namespace {

using headless::ch;
using headless::ENTER;
using headless::ESC;
using headless::SHIFT_ENTER;

// The key that "Hit any key to continue." waits for after a command marked '!' (or typed at
// "Input command.") has run.
const headless::ScriptKey ANY_KEY = ch('x');

TEST(ExpandParameters, escapes_and_separators) {
    struct Case {
        const char* name;
        const char* templ;
        int drive;
        const char* path;
        const char* program;
        const char* expected;
    };
    const Case cases[] = {
        {"drive", "%d", 2, "\\*.*", "C:\\TAVI.EXE", "C:"},
        {"drive with trailing spaces kept", "%d   ", 0, "\\*.*", "", "A:   "},
        {"directory at the root keeps its backslash", "%p", 0, "\\*.*", "", "'A:\\'"},
        {"directory below the root", "%p", 0, "\\DOS\\UTIL\\*.*", "", "'A:\\DOS\\UTIL'"},
        {"directory with slashes", "%p", 1, "/DOS/*.*", "", "B:/DOS"},
        {"program on the root of a DOS drive", "%n", 2, "\\*.*", "C:\\TAVI.EXE", "C:"},
        {"program below a DOS folder", "%n", 2, "\\*.*", "C:\\TOOLS\\TAVI.EXE", "'C:\\TOOLS'"},
        {"program on the host", "%n", 0, "\\*.*", "/usr/local/bin/tavi", "/usr/local/bin"},
        {"program in the host's root", "%n", 0, "\\*.*", "/tavi", "/"},
        {"program without a folder", "[%n]", 0, "\\*.*", "tavi", "[]"},
        {"unknown escape drops both characters", "a%xb", 0, "\\*.*", "", "ab"},
        {"percent at the end gives nothing", "a%", 0, "\\*.*", "", "a"},
        {"percent percent gives nothing", "%%d", 0, "\\*.*", "", "d"},
        {"mixed", "-i %d -o %n/out", 3, "\\*.*", "/opt/bin/tavi", "-i D: -o /opt/bin/out"},
        // 0x95 0x5C is a Shift-JIS character whose second byte is a backslash.
        {"Shift-JIS trail byte is no separator", "%p", 0, "\\\x95\x5C\\*.*", "", "'A:\\\x95\x5C'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        char out[PARAMETER_MAX + 1];
        ASSERT_TRUE(expand_parameters(c.templ, c.drive, c.path, c.program, out));
        EXPECT_STREQ(out, c.expected);
    }
}

// %i: the image (or device, or folder) behind the drive, as the drive item named it, quoted
// like %p; a drive that is not in the table gives nothing.
TEST(ExpandParameters, image_parameter_names_the_drives_file_quoted) {
    tavi_test::TempDir dir;
    const std::string folder = dir.file("two words");
    ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
    platform::clear_drives();
    std::string error;
    ASSERT_TRUE(platform::add_drive("C=" + folder, error)) << error;
    char out[PARAMETER_MAX + 1];
    ASSERT_TRUE(expand_parameters("-n %i", 2, "\\*.*", "", out));
    EXPECT_EQ(std::string(out), "-n '" + folder + "'");
    ASSERT_TRUE(expand_parameters("[%i]", 3, "\\*.*", "", out));
    EXPECT_STREQ(out, "[]");
    platform::clear_drives();
}

TEST(ExpandParameters, values_with_shell_syntax_are_single_quoted) {
    char out[PARAMETER_MAX + 1];
    ASSERT_TRUE(expand_parameters("%p", 0, "\\A'B;$(X)\\*.*", "", out));
    EXPECT_STREQ(out, "'A:\\A'\\''B;$(X)'");
    EXPECT_EQ(quote_for_shell("plain-name_1.txt"), "plain-name_1.txt");
    EXPECT_EQ(quote_for_shell("two words"), "'two words'");
    EXPECT_EQ(quote_for_shell(""), "''");
}

TEST(ExpandParameters, nothing_is_written_past_48_characters) {
    struct Guarded {
        char out[PARAMETER_MAX + 1];
        char guard[16];
    } buffer;
    std::memset(&buffer, '#', sizeof buffer);
    const std::string long_dir = "\\" + std::string(50, 'D') + "\\*.*";
    EXPECT_FALSE(expand_parameters("%p", 0, long_dir.c_str(), "", buffer.out));
    EXPECT_STREQ(buffer.out, "");
    EXPECT_EQ(std::string(buffer.guard, sizeof buffer.guard), std::string(16, '#'));

    // Exactly 48 fits; trailing spaces beyond 48 are dropped, other characters are not.
    const std::string dir46 = "\\" + std::string(43, 'D') + "\\*.*";   // quoted 'A:\DDD...' = 48
    ASSERT_TRUE(expand_parameters("%p", 0, dir46.c_str(), "", buffer.out));
    EXPECT_EQ(std::strlen(buffer.out), 48u);   // quoted: 46 characters and two quotes
    ASSERT_TRUE(expand_parameters("%p      ", 0, dir46.c_str(), "", buffer.out));
    EXPECT_EQ(std::strlen(buffer.out), 48u);
    EXPECT_FALSE(expand_parameters("%p -x", 0, dir46.c_str(), "", buffer.out));
    EXPECT_EQ(std::string(buffer.guard, sizeof buffer.guard), std::string(16, '#'));
}

class CommandTest : public ShellTest {
protected:
    void SetUp() override {
        ShellTest::SetUp();
        context.drive = 2;
        context.current_path = "\\*.*";
        context.program_path = "/opt/tavi/tavi";
    }
    // Runs entry with the key, the script answering the dialogues; the screen as it stood if
    // the script ran out.
    int run_entry(int entry, uint8_t key, const std::vector<headless::ScriptKey>& answers, bool* exhausted = nullptr) {
        headless::start(answers);
        if (exhausted != nullptr) *exhausted = false;
        try {
            return run_menu_command(entry, key, context);
        } catch (const headless::ScriptExhausted&) {
            if (exhausted != nullptr) *exhausted = true;
            return -1;
        }
    }
    CommandContext context;
};

TEST_F(CommandTest, enter_asks_then_prompts_with_the_expanded_parameters) {
    bool exhausted = false;
    run_entry(5, KC_ENTER, {}, &exhausted);
    ASSERT_TRUE(exhausted);
    EXPECT_EQ(headless::text_at(24, 11, 30), "FAT organization  (KLOB.EXE)  ");
    EXPECT_EQ(headless::text_at(24, 12, 11), ", execute ?");

    run_entry(5, KC_ENTER, {ch('y')}, &exhausted);
    ASSERT_TRUE(exhausted);
    EXPECT_EQ(headless::text_at(24, 11, 16), "Input parameter.");
    // The field shows the parameters: "C:" followed by the template's spaces.
    const std::string field = headless::row_text(12);
    EXPECT_NE(field.find("C:      "), std::string::npos) << field;

    EXPECT_EQ(run_entry(5, KC_ENTER, {ch('y'), ENTER, ANY_KEY}), COMMAND_RETURNED);
    EXPECT_EQ(recorded(), "[-c]\n[KLOB C:]\n") << "line_input drops the trailing spaces";
}

TEST_F(CommandTest, shift_enter_runs_the_expansion_as_it_stands) {
    EXPECT_EQ(run_entry(5, KC_SHIFT_ENTER, {ANY_KEY}), COMMAND_RETURNED);
    EXPECT_EQ(recorded(), "[-c]\n[KLOB C:" + std::string(32, ' ') + "]\n");
}

// Without the launcher the '!' mark was ignored and the command's output flashed past: the
// return message now follows it and a key is awaited before the editor draws its screen.
TEST_F(CommandTest, a_bang_command_run_without_the_launcher_waits_for_a_key_after_it) {
    bool exhausted = false;
    run_entry(5, KC_SHIFT_ENTER, {}, &exhausted);
    EXPECT_TRUE(command_ran());
    ASSERT_TRUE(exhausted) << "the editor waits for a key after the command";
    const std::string shown = headless::stdout_bytes();
    const std::size_t cleared = shown.rfind("\x1b[2J");
    ASSERT_NE(cleared, std::string::npos);
    EXPECT_NE(shown.find("Return to 'TAVI'.\r\nHit any key to continue.\r\n", cleared), std::string::npos) << shown;

    // Without the mark the editor comes back at once.
    std::remove(record.c_str());
    set_command(0, "KLOB %d");
    EXPECT_EQ(run_entry(5, KC_SHIFT_ENTER, {}), COMMAND_RETURNED);
    EXPECT_TRUE(command_ran());
}

TEST_F(CommandTest, answers_other_than_yes_and_escape_run_nothing) {
    for (const auto& answers : {std::vector<headless::ScriptKey>{ch('n')}, {ESC}, {ch('y'), ESC}}) {
        EXPECT_EQ(run_entry(5, KC_ENTER, answers), COMMAND_NOT_RUN);
        EXPECT_FALSE(command_ran());
    }
}

TEST_F(CommandTest, parameter_prompt_of_a_command_without_template_starts_empty) {
    bool exhausted = false;
    run_entry(9, KC_ENTER, {ch('y')}, &exhausted);
    ASSERT_TRUE(exhausted);
    EXPECT_EQ(headless::text_at(24, 11, 16), "Input parameter.");
    EXPECT_EQ(headless::row_text(12).find_first_not_of(" \xBA", 1), std::string::npos) << headless::row_text(12);

    EXPECT_EQ(run_entry(9, KC_ENTER, {ch('y'), ch('a'), ch(':'), ENTER, ANY_KEY}), COMMAND_RETURNED);
    EXPECT_EQ(recorded(), "[-c]\n[TIRF a:]\n");
}

TEST_F(CommandTest, caret_prefix_skips_question_and_prompt) {
    set_command(0, "^!KLOB %d /F");
    EXPECT_EQ(run_entry(5, KC_ENTER, {ANY_KEY}), COMMAND_RETURNED);
    EXPECT_EQ(recorded(), "[-c]\n[KLOB C: /F]\n");
}

TEST_F(CommandTest, dollar_command_asks_for_a_command_line) {
    bool exhausted = false;
    run_entry(11, KC_ENTER, {}, &exhausted);
    ASSERT_TRUE(exhausted);
    EXPECT_EQ(headless::text_at(24, 11, 14), "Input command.");

    auto keys = headless::type("echo hi");
    keys.push_back(ENTER);
    keys.push_back(ANY_KEY);
    EXPECT_EQ(run_entry(11, KC_SHIFT_ENTER, keys), COMMAND_RETURNED);
    EXPECT_EQ(recorded(), "[-c]\n[echo hi]\n");

    std::remove(record.c_str());
    EXPECT_EQ(run_entry(11, KC_ENTER, {ENTER, ANY_KEY}), COMMAND_RETURNED);
    EXPECT_EQ(recorded(), "") << "an empty answer starts an interactive shell";

    std::remove(record.c_str());
    EXPECT_EQ(run_entry(11, KC_ENTER, {ESC}), COMMAND_NOT_RUN);
    EXPECT_FALSE(command_ran());
}

// Typed Japanese is Shift-JIS bytes; the command processor gets the line in UTF-8, and the
// program's folder, a UTF-8 host path, is offered in the prompt as Shift-JIS text.
TEST_F(CommandTest, japanese_in_a_command_line_reaches_the_processor_in_utf8) {
    if (platform::host_charset() != "UTF-8") GTEST_SKIP() << "the locale's set is " << platform::host_charset();
    auto keys = headless::type("echo ");
    for (uint8_t byte : {0x93, 0xfa, 0x96, 0x7b}) keys.push_back(headless::text_key(byte));
    keys.push_back(ENTER);
    keys.push_back(ANY_KEY);
    EXPECT_EQ(run_entry(11, KC_SHIFT_ENTER, keys), COMMAND_RETURNED);
    EXPECT_EQ(recorded(), "[-c]\n[echo \xe6\x97\xa5\xe6\x9c\xac]\n");

    char out[PARAMETER_MAX + 1];
    ASSERT_TRUE(expand_parameters("%n", 0, "\\*.*", "/opt/\xe6\x97\xa5\xe6\x9c\xac/tavi", out));
    EXPECT_STREQ(out, "'/opt/\x93\xfa\x96\x7b'");
}

TEST_F(CommandTest, command_line_takes_64_characters_and_refuses_more) {
    // A program word of 30 characters, a space, and a directory of 33 characters: 64.
    const std::string program(30, 'P');
    set_command(0, "^" + program + " %p");
    const std::string fits = "\\" + std::string(28, 'D') + "\\*.*";   // %p: 'A:\DD...' is 33
    const std::string too_long = "\\" + std::string(29, 'D') + "\\*.*";
    context.current_path = fits.c_str();
    context.drive = 0;
    EXPECT_EQ(run_entry(5, KC_ENTER, {}), COMMAND_RETURNED);
    EXPECT_EQ(recorded(), "[-c]\n[" + program + " 'A:\\" + std::string(28, 'D') + "']\n") << "64 characters";

    std::remove(record.c_str());
    context.current_path = too_long.c_str();   // one more: 65
    bool exhausted = false;
    run_entry(5, KC_ENTER, {}, &exhausted);
    ASSERT_TRUE(exhausted);
    EXPECT_EQ(headless::text_at(24, 15, 22), "Command line too long.");
    EXPECT_EQ(run_entry(5, KC_ENTER, {ch(' ')}), COMMAND_NOT_RUN);
    EXPECT_FALSE(command_ran());
}

TEST_F(CommandTest, parameters_longer_than_48_characters_are_refused) {
    context.current_path = "\\VERY_LONG_DIRECTORY_NAME_NUMBER_1\\ANOTHER_LONG_ONE\\*.*";
    set_command(0, "^LS %p");
    EXPECT_EQ(run_entry(5, KC_ENTER, {ch(' ')}), COMMAND_NOT_RUN);
    EXPECT_FALSE(command_ran());
}

TEST_F(CommandTest, directory_names_cannot_change_what_runs) {
    // No COMSPEC: /bin/sh -c runs the line. A program on PATH records its arguments.
    unsetenv("COMSPEC");
    const std::string bin = dir.file("bin");
    ASSERT_EQ(::mkdir(bin.c_str(), 0700), 0);
    write_script(bin + "/rec", "for a in \"$@\"; do printf '[%s]\\n' \"$a\"; done > '" + record + "'\n");
    SavedVariable path_variable("PATH");
    setenv("PATH", (bin + ":" + std::getenv("PATH")).c_str(), 1);
    // The shell runs in the test's folder: a file P there would mean the name ran a command.
    char cwd[4096];
    ASSERT_NE(::getcwd(cwd, sizeof cwd), nullptr);
    ASSERT_EQ(::chdir(dir.path().c_str()), 0);
    set_command(0, "^rec %p");
    context.current_path = "\\X';touch P;'$(touch Q)\\*.*";
    context.drive = 0;
    const int result = run_entry(5, KC_ENTER, {});
    ASSERT_EQ(::chdir(cwd), 0);
    ASSERT_EQ(result, COMMAND_RETURNED);
    EXPECT_EQ(recorded(), "[A:\\X';touch P;'$(touch Q)]\n");
    EXPECT_NE(::access(dir.file("P").c_str(), F_OK), 0) << "the directory name ran a command";
    EXPECT_NE(::access(dir.file("Q").c_str(), F_OK), 0) << "the directory name ran a command";
}

TEST_F(CommandTest, blank_command_slot_rings_the_bell) {
    set_label(12, "Nothing to run");
    EXPECT_EQ(run_entry(12, KC_ENTER, {}), COMMAND_NOT_RUN);
    EXPECT_EQ(headless::beeps(), 1);
    EXPECT_FALSE(command_ran());
}

TEST_F(CommandTest, program_word_filling_the_slot_has_no_parameters) {
    const std::string word(39, 'W');
    set_command(0, "^" + word);
    EXPECT_EQ(run_entry(5, KC_ENTER, {}), COMMAND_RETURNED);
    EXPECT_EQ(recorded(), "[-c]\n[" + word + " ]\n");
}

TEST_F(CommandTest, the_screen_is_cleared_and_the_cursor_shown_before_running) {
    EXPECT_EQ(run_entry(5, KC_SHIFT_ENTER, {ANY_KEY}), COMMAND_RETURNED);
    EXPECT_NE(headless::stdout_bytes().find("\x1b[2J\r\n"), std::string::npos);
}

}  // namespace
}  // namespace shell_test
