// Start options and the environment variables that fill the drive table.
#include <gtest/gtest.h>

#include <cstdlib>

#include <sys/stat.h>

#include "platform/drive/drive_services.h"
#include "platform/process/options.h"
#include "support/volume.h"

namespace {

// Sets or clears an environment variable for one test and puts the old value back.
class ScopedEnv {
public:
    // A null value clears the variable for the scope. The pointer in name is kept, not its text,
    // so it has to outlive the object; the tests pass string literals.
    ScopedEnv(const char* name, const char* value) : name_(name) {
        // getenv's result may change once setenv runs, so the old value is copied first. had_
        // tells a variable that was set but empty from one that was not set at all.
        if (const char* old = std::getenv(name)) old_ = old, had_ = true;
        if (value) ::setenv(name, value, 1);
        else ::unsetenv(name);
    }
    ~ScopedEnv() {
        if (had_) ::setenv(name_, old_.c_str(), 1);
        else ::unsetenv(name_);
    }

private:
    const char* name_;
    std::string old_;
    bool had_ = false;
};

// Both variables are cleared for each test, so the tester's own environment cannot fill the drive
// table or choose a DOS version. A ScopedEnv made inside a test ends before the fixture's, which
// then puts back what was there before the test.
class StartOptionsTest : public tavi_test::VolumeTest {
protected:
    // Builds the arguments as main gets them: a program name first and a null pointer last, which
    // the count leaves out. words is a copy, so the char pointers refer to writable text; they are
    // taken after the insert, which would have moved the strings.
    bool parse(std::vector<std::string> words) {
        words.insert(words.begin(), "tavi");
        std::vector<char*> argv;
        for (std::string& w : words) argv.push_back(w.data());
        argv.push_back(nullptr);
        error.clear();
        return platform::parse_start_options(static_cast<int>(words.size()), argv.data(), options, error);
    }
    std::string d(const std::string& name) {
        const std::string path = dir.file(name);
        ::mkdir(path.c_str(), 0755);
        return path;
    }
    ScopedEnv no_drives{"TAVI_DRIVES", nullptr};
    ScopedEnv no_version{"TAVI_DOS_VERSION", nullptr};
    platform::StartOptions options;
    std::string error;
};

TEST_F(StartOptionsTest, flags_and_arguments) {
    ASSERT_TRUE(parse({"--keys", "B:", "--help", "-h", "--version", "--", "c"})) << error;
    EXPECT_TRUE(options.show_keys);
    EXPECT_TRUE(options.show_help);
    EXPECT_TRUE(options.show_version);
    EXPECT_EQ(options.arguments, (std::vector<std::string>{"B:", "c"}));
    // options still holds the first parse's results here, so this shows that parsing resets the
    // flags and the list.
    ASSERT_TRUE(parse({})) << error;
    EXPECT_FALSE(options.show_keys || options.show_help || options.show_version);
    EXPECT_TRUE(options.arguments.empty());
}

TEST_F(StartOptionsTest, drives_in_every_spelling_and_the_first_is_current) {
    const std::string a = d("a"), b = d("b"), c = d("c");
    ASSERT_TRUE(parse({"--drive", "C=" + c, "-d", "A=" + a, "--drive=B=" + b, "-dE=" + a})) << error;
    // Drives count from 0 for A:, so 2 is C:, the first one given although A: and B: have lower
    // numbers.
    EXPECT_EQ(platform::dos_current_drive(), 2);
    EXPECT_EQ(platform::drive_host_path(0), a);
    EXPECT_EQ(platform::drive_host_path(1), b);
    EXPECT_EQ(platform::drive_host_path(2), c);
    EXPECT_EQ(platform::drive_host_path(4), a);
}

TEST_F(StartOptionsTest, environment_drives_come_first_and_options_override_them) {
    const std::string a = d("a"), b = d("b"), c = d("c");
    // The blanks and the closing semicolon are part of the case. setenv copies the text, so the
    // temporary string may go at the end of this statement.
    ScopedEnv drives("TAVI_DRIVES", ("B=" + b + "; A=" + a + " ;").c_str());
    ASSERT_TRUE(parse({})) << error;
    EXPECT_EQ(platform::dos_current_drive(), 1);
    EXPECT_EQ(platform::drive_host_path(0), a);
    ASSERT_TRUE(parse({"-d", "A=" + c})) << error;
    // A: becomes current because the command line names it, while B:, first in the variable, stays
    // in the table.
    EXPECT_EQ(platform::dos_current_drive(), 0);
    EXPECT_EQ(platform::drive_host_path(0), c);
    EXPECT_EQ(platform::drive_host_path(1), b);
}

TEST_F(StartOptionsTest, the_same_drive_letter_given_twice_is_an_error_that_says_so) {
    const std::string a = d("a"), b = d("b");
    struct Case {
        std::vector<std::string> words;
        const char* environment;
    };
    // The second and third rows repeat the letter in the other case, which counts as the same
    // drive. In the last row C: on the command line is no repeat, yet the variable's two B: items
    // still refuse the whole parse.
    const Case cases[] = {
        {{"-d", "A=" + a, "-d", "A=" + b}, nullptr},
        {{"-d", "A=" + a, "--drive=a=" + b}, nullptr},
        {{}, "A=@a;B=@b;a=@b"},
        {{"-d", "C=" + a}, "B=@a; B=@b"},
    };
    for (const Case& c : cases) {
        std::string environment = c.environment ? c.environment : "";
        // Turns A=@a into A= and the path of folder a in the test's directory.
        for (std::size_t at; (at = environment.find('@')) != std::string::npos;) environment.replace(at, 1, dir.path() + "/");
        ScopedEnv drives("TAVI_DRIVES", c.environment ? environment.c_str() : nullptr);
        EXPECT_FALSE(parse(c.words)) << environment;
        // B is expected just for the row that has both words and a variable; the other rows repeat
        // A.
        const char letter = c.environment ? (c.words.empty() ? 'A' : 'B') : 'A';
        EXPECT_NE(error.find(std::string("drive ") + letter + ": is given twice"), std::string::npos) << error;
        EXPECT_NE(error.find(c.environment ? "TAVI_DRIVES" : "--drive"), std::string::npos) << error;
    }
    // A letter of the command line still replaces the environment's.
    ScopedEnv drives("TAVI_DRIVES", ("A=" + a).c_str());
    ASSERT_TRUE(parse({"-d", "A=" + b})) << error;
    EXPECT_EQ(platform::drive_host_path(0), b);
}

// tavi IMAGE, as the disk tools take their image: an operand that is no single drive letter is
// drive A: and the current drive; the drive letters stay for the menu.
TEST_F(StartOptionsTest, an_operand_that_is_no_drive_letter_is_the_image_of_drive_a) {
    const std::string a = d("a"), b = d("b");
    struct Case {
        std::vector<std::string> words;
        std::vector<std::string> letters;
        int current;
    };
    // The operand may stand before or after the letters and drive options. In the fourth row B: is
    // given first, yet A: is current.
    const Case cases[] = {
        {{a}, {}, 0},
        {{a, "B"}, {"B"}, 0},
        {{"b:", a}, {"b:"}, 0},
        {{"-d", "B=" + b, a}, {}, 0},
        {{"--read-only", a}, {}, 0},
        {{"--", a}, {}, 0},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(parse(c.words)) << c.words[0] << ": " << error;
        EXPECT_EQ(platform::drive_host_path(0), a) << c.words[0];
        EXPECT_EQ(platform::dos_current_drive(), c.current) << c.words[0];
        EXPECT_EQ(options.arguments, c.letters) << c.words[0];
    }
    // The image may carry the drive options after commas, as a --drive item does.
    ASSERT_TRUE(parse({a + ",ro"})) << error;
    EXPECT_TRUE(platform::drive_files_read_only(0));
    // It takes A: from TAVI_DRIVES as a --drive would.
    ScopedEnv drives("TAVI_DRIVES", ("A=" + b).c_str());
    ASSERT_TRUE(parse({a})) << error;
    EXPECT_EQ(platform::drive_host_path(0), a);
}

TEST_F(StartOptionsTest, image_operand_refusals_name_the_image_and_the_reason) {
    const std::string a = d("a"), b = d("b");
    struct Case {
        std::vector<std::string> words;
        const char* said;
    };
    // missing.img is tried twice because one message has to carry two things, the drive letter and
    // the host's reason.
    const Case cases[] = {
        {{a, b}, "one image only"},
        {{a, "-d", "A=" + b}, "drive A: is given twice"},
        {{dir.file("missing.img")}, "A: "},
        {{dir.file("missing.img")}, "missing.img: No such file or directory"},
    };
    for (const Case& c : cases) {
        EXPECT_FALSE(parse(c.words)) << c.said;
        EXPECT_NE(error.find(c.said), std::string::npos) << error;
    }
}

// With --undo the operand is the volume to restore, never a drive.
TEST_F(StartOptionsTest, undo_keeps_its_volume_operand) {
    // The test creates neither file, yet parsing succeeds. The journal's name is taken as the
    // option's value and so is not among the operands.
    ASSERT_TRUE(parse({"--undo", "journal.undo", "moved.img"})) << error;
    EXPECT_EQ(options.arguments, std::vector<std::string>{"moved.img"});
    EXPECT_FALSE(platform::drive_exists(0));
}

TEST_F(StartOptionsTest, parsing_again_starts_from_an_empty_table) {
    const std::string a = d("a");
    ASSERT_TRUE(parse({"-d", "B=" + a})) << error;
    ASSERT_TRUE(parse({})) << error;
    EXPECT_FALSE(platform::drive_exists(1));
    EXPECT_EQ(platform::dos_current_drive(), 0);
}

TEST_F(StartOptionsTest, read_only_applies_to_every_drive) {
    TAVI_REQUIRE_TOOLS("mkfs.fat");
    const std::string image = dir.file("v.img");
    ASSERT_TRUE(tavi_test::make_fat_image(image, 1440, "-F 12"));
    ASSERT_TRUE(parse({"-d", "A=" + image, "--read-only"})) << error;
    EXPECT_TRUE(platform::drive_read_only(0));
    std::vector<uint8_t> sector(512);
    EXPECT_EQ(platform::dos_absolute_read(0, 0, 1, sector.data()), 0);
    EXPECT_EQ(platform::dos_absolute_write(0, 0, 1, sector.data()), -1);
    // The same image without the option: the read-only state does not carry over from the parse
    // before.
    ASSERT_TRUE(parse({"-d", "A=" + image})) << error;
    EXPECT_FALSE(platform::drive_read_only(0));
}

TEST_F(StartOptionsTest, dos_version_from_option_then_environment_then_default) {
    ASSERT_TRUE(parse({})) << error;
    EXPECT_EQ(platform::dos_version(), 5);
    // Stays set to the end of the test, so the two option spellings below have to win over 3.
    ScopedEnv version("TAVI_DOS_VERSION", "3");
    ASSERT_TRUE(parse({})) << error;
    EXPECT_EQ(platform::dos_version(), 3);
    ASSERT_TRUE(parse({"--dos-version", "4"})) << error;
    EXPECT_EQ(platform::dos_version(), 4);
    ASSERT_TRUE(parse({"--dos-version=2"})) << error;
    EXPECT_EQ(platform::dos_version(), 2);
}

TEST_F(StartOptionsTest, bad_options_are_refused_with_a_message) {
    const std::string a = d("a");
    // The refusals cover unknown flags, options without their value, DOS versions 1 and 8, a digit
    // with text after it, a drive item without a path, a path that does not exist, and a partition
    // asked of a host folder.
    const std::vector<std::vector<std::string>> cases = {
        {"--frobnicate"}, {"-x"}, {"--drive"}, {"-d"}, {"--dos-version"}, {"--dos-version", "1"},
        {"--dos-version", "8"}, {"--dos-version", "5x"}, {"--dos-version="}, {"-d", "A"}, {"-d", "A=/no/such"},
        {"-d", "A=" + a + ",part=1"}};
    for (const auto& words : cases) {
        EXPECT_FALSE(parse(words)) << words[0];
        EXPECT_FALSE(error.empty()) << words[0];
    }
}

TEST_F(StartOptionsTest, bad_environment_values_name_their_variable) {
    {
        // The inner scope ends before the drives are tried, so the second message cannot be caused
        // by this value.
        ScopedEnv version("TAVI_DOS_VERSION", "nine");
        EXPECT_FALSE(parse({}));
        EXPECT_NE(error.find("TAVI_DOS_VERSION"), std::string::npos) << error;
    }
    ScopedEnv drives("TAVI_DRIVES", "A=/no/such/image");
    EXPECT_FALSE(parse({}));
    EXPECT_NE(error.find("TAVI_DRIVES"), std::string::npos) << error;
}

TEST(StartOptionsUsage, names_every_option) {
    const std::string usage = platform::start_options_usage();
    for (const char* word : {"--drive", "-d", "--read-only", "--force-write", "--dos-version", "--keys", "--help",
                             "--version", "TAVI_DRIVES", "TAVI_DOS_VERSION", "part=", "offset=", "rw", "bad=", "IMAGE"})
        EXPECT_NE(usage.find(word), std::string::npos) << word;
}

}  // namespace
