// The text file pager: pages of 24 rows on display page 1, marks, tabs, and a file that
// stays open between calls until Q.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

#include "console/video.h"
#include "platform/dosfs/host_text.h"
#include "platform/drive/drive_setup.h"
#include "platform/terminal/headless.h"
#include "shell/viewers/pager.h"
#include "support/volume.h"

namespace hl = platform::headless;

namespace {

constexpr int PAGER = 1;
// Ends the text of a line that was closed by a line feed: it stands in the column right after the
// last character.
constexpr uint8_t LINE_END = 0x19;
// Stands where the file's text has run out: right after a last line that has no line feed, and in
// column 0 of the rows below it down to row 24.
constexpr uint8_t FILE_END = 0x11;

// A braced list cannot be an operand of +, so the tests spell out the vector type around their
// keys. The left operand is taken by value, which lets it be extended and returned without
// touching the caller's list.
std::vector<hl::ScriptKey> operator+(std::vector<hl::ScriptKey> keys, const std::vector<hl::ScriptKey>& more) {
    keys.insert(keys.end(), more.begin(), more.end());
    return keys;
}

// text_pager() keeps its open file and page between calls, so that state would outlast a test.
// SetUp gives each test a fresh headless screen and its own folder, run() feeds keys to one pager
// call and checks how it returned, and TearDown makes one more call to close what is still open.
// Screen checks come after run(), because the pager's display page keeps its contents once the
// pager has returned.
class PagerTest : public ::testing::Test {
protected:
    void SetUp() override {
        hl::start();
        select_display_page(0);
        // The header shows 24 characters of the name: the files live under a short path, so that
        // it shows theirs whole.
        char directory_template[] = "/tmp/tpXXXXXX";
        // mkdtemp replaces the X characters in place, so the template has to be a writable array
        // and not a string literal.
        ASSERT_NE(mkdtemp(directory_template), nullptr);
        directory = directory_template;
    }
    void TearDown() override {
        // A test that stopped inside the pager leaves its file open; Q closes it.
        hl::start({hl::ch('q')});
        select_display_page(0);
        hl::set_idle_poll_limit(1000);
        // With no file open, the pager asks for a name instead and takes the q as part of the
        // answer. The script then runs out, and that exception is the normal end here.
        try {
            text_pager();
        } catch (const hl::ScriptExhausted&) {
        }
        hl::set_idle_poll_limit(1000000);
        std::filesystem::remove_all(directory);
    }

    // Binary mode and the explicit size put carriage returns, 0x1A and zero bytes on disk
    // unchanged. A folder inside name must exist already. The check is an EXPECT because the
    // ASSERT macros cannot be used in a function that returns a value.
    std::string write_file(const std::string& name, const std::string& contents) {
        const std::string path = directory + "/" + name;
        std::FILE* file = std::fopen(path.c_str(), "wb");
        EXPECT_NE(file, nullptr);
        std::fwrite(contents.data(), 1, contents.size(), file);
        std::fclose(file);
        return path;
    }

    // Keys that answer "Input file name." with path.
    static std::vector<hl::ScriptKey> open_keys(const std::string& path) {
        return hl::type(path) + std::vector<hl::ScriptKey>{hl::ENTER};
    }

    // Keys are pushed without a restart, so the screen and the open file of an earlier call stay
    // as they were. The keys must end by leaving the pager; otherwise ScriptExhausted goes through
    // to the test. Keys left over, or a display page other than 0 on return, fail the test.
    void run(const std::vector<hl::ScriptKey>& keys) {
        hl::push_keys(keys);
        text_pager();
        EXPECT_EQ(hl::keys_left(), 0u);
        EXPECT_EQ(hl::shown_page(), 0);
    }

    // The number is right-aligned in the last two columns: "page : 1", but "page :50".
    static std::string page_number() { return hl::text_at(72, 0, 8, PAGER); }

    static std::string lines(int first, int count) {
        std::string text;
        for (int i = first; i < first + count; ++i) text += "line " + std::to_string(i) + "\r\n";
        return text;
    }

    std::string directory;
};

TEST_F(PagerTest, ShortFileShowsLineMarksThenEndMarks) {
    const std::string path = write_file("ten", lines(1, 10));
    // Esc leaves the file open; TearDown closes it.
    run(open_keys(path) + std::vector<hl::ScriptKey>{hl::DOWN, hl::ESC});
    EXPECT_EQ(hl::text_at(0, 0, 25, PAGER), path + std::string(25 - path.size(), ' '));
    EXPECT_EQ(hl::attr_at(0, 0, PAGER), 0x03);
    EXPECT_EQ(hl::attr_at(24, 0, PAGER), 0x0F);
    EXPECT_EQ(hl::text_at(25, 0, 37, PAGER), "\x19:Next \x18:Prev V:View Q:Quit HM:Change");
    EXPECT_EQ(hl::attr_at(25, 0, PAGER), 0x0E);
    EXPECT_EQ(page_number(), "page : 1") << "Down does nothing on the last page";
    EXPECT_EQ(hl::attr_at(72, 0, PAGER), 0x0C);
    for (int row = 1; row <= 10; ++row) {
        const std::string text = "line " + std::to_string(row);
        const int mark = static_cast<int>(text.size());
        EXPECT_EQ(hl::text_at(0, row, mark, PAGER), text) << row;
        EXPECT_EQ(hl::char_at(mark, row, PAGER), LINE_END) << row;
        EXPECT_EQ(hl::attr_at(mark, row, PAGER), 0x02) << row;
        EXPECT_EQ(hl::attr_at(mark + 1, row, PAGER), 0x0F) << row;
        EXPECT_EQ(hl::text_at(mark + 1, row, 80 - mark - 1, PAGER), std::string(80 - mark - 1, ' ')) << row;
    }
    for (int row = 11; row <= 24; ++row) {
        EXPECT_EQ(hl::char_at(0, row, PAGER), FILE_END) << row;
        EXPECT_EQ(hl::attr_at(0, row, PAGER), 0x0F) << row;
        EXPECT_EQ(hl::text_at(1, row, 79, PAGER), std::string(79, ' ')) << row;
    }
}

// The field shows 24 characters; a longer path scrolls in it and opens whole. The header
// shows its first 24.
TEST_F(PagerTest, APathLongerThanTheFieldIsOpenedWhole) {
    std::filesystem::create_directories(directory + "/a-folder-longer-than-the-field");
    const std::string path = write_file("a-folder-longer-than-the-field/ten", lines(1, 10));
    run(open_keys(path) + std::vector<hl::ScriptKey>{hl::ESC});
    EXPECT_EQ(hl::text_at(0, 0, 25, PAGER), path.substr(0, 24) + " ");
    // The header would look the same for a path cut to 24 characters, so only the file's text
    // proves that the whole path was used.
    EXPECT_EQ(hl::text_at(0, 1, 6, PAGER), "line 1");
}

TEST_F(PagerTest, ExactlyOnePageOfLinesIsFollowedByAPageOfEndMarks) {
    const std::string path = write_file("full", lines(1, 24));
    // The 24 lines fill page 1 without an end mark, so the first Down still moves on. Page 2 shows
    // the end, and the second Down does nothing.
    run(open_keys(path) + std::vector<hl::ScriptKey>{hl::DOWN, hl::DOWN, hl::ESC});
    EXPECT_EQ(page_number(), "page : 2");
    for (int row = 1; row <= 24; ++row) EXPECT_EQ(hl::char_at(0, row, PAGER), FILE_END) << row;
}

TEST_F(PagerTest, PagesForwardAndBack) {
    const std::string path = write_file("long", lines(1, 60));
    // The order matters for the last case only: the checks after the loop read the screen it
    // leaves.
    const struct {
        std::vector<hl::ScriptKey> keys;
        const char* page;
        const char* first_row;
    } cases[] = {
        {{hl::UP}, "page : 1", "line 1"},
        {{hl::DOWN}, "page : 2", "line 25"},
        {{hl::ch(' ')}, "page : 2", "line 25"},
        {{hl::text_key(0x04)}, "page : 2", "line 25"},
        {{hl::DOWN, hl::DOWN}, "page : 3", "line 49"},
        {{hl::DOWN, hl::DOWN, hl::UP}, "page : 2", "line 25"},
        {{hl::DOWN, hl::UP, hl::UP}, "page : 1", "line 1"},
        {{hl::DOWN, hl::ch('v')}, "page : 2", "line 25"},
        {{hl::DOWN, hl::DOWN, hl::DOWN}, "page : 3", "line 49"},   // the last: looked at below
    };
    for (const auto& c : cases) {
        // Each case ends with q, which closes the file, so the next case is asked for the name
        // again.
        hl::start();
        run(open_keys(path) + c.keys + std::vector<hl::ScriptKey>{hl::ch('q')});
        EXPECT_EQ(page_number(), c.page) << c.first_row;
        EXPECT_EQ(hl::text_at(0, 1, 7, PAGER).substr(0, std::string(c.first_row).size()), c.first_row);
    }
    // Page 3 holds lines 49 to 60, then end marks.
    EXPECT_EQ(hl::text_at(0, 12, 7, PAGER), "line 60");
    EXPECT_EQ(hl::char_at(0, 13, PAGER), FILE_END);
}

TEST_F(PagerTest, LongLineContinuesOnTheNextRow) {
    const std::string line = std::string(80, 'a') + std::string(20, 'b');
    const std::string path = write_file("wide", line + "\r\nnext\r\n");
    run(open_keys(path) + std::vector<hl::ScriptKey>{hl::ch('q')});
    EXPECT_EQ(hl::text_at(0, 1, 80, PAGER), std::string(80, 'a'));
    EXPECT_EQ(hl::text_at(0, 2, 20, PAGER), std::string(20, 'b'));
    // The 100 characters take 80 columns of row 1 and 20 of row 2, so the mark comes in column 20
    // of the second row, where the line really ends.
    EXPECT_EQ(hl::char_at(20, 2, PAGER), LINE_END);
    EXPECT_EQ(hl::text_at(0, 3, 4, PAGER), "next");
}

TEST_F(PagerTest, TabsStopAtTheTabWidth) {
    const std::string path = write_file("tabs", "abc\tX\r\n\tY\r\n");
    // The digit keys set the tab width while the file is shown. "abc" ends at column 3, so the tab
    // fills 5 columns at width 8 and 1 column at width 4.
    const struct {
        std::vector<hl::ScriptKey> keys;
        int x_column;
        int y_column;
    } cases[] = {
        {{}, 8, 8},
        {{hl::ch('4')}, 4, 4},
        {{hl::ch('4'), hl::ch('8')}, 8, 8},
    };
    for (const auto& c : cases) {
        hl::start();
        run(open_keys(path) + c.keys + std::vector<hl::ScriptKey>{hl::ch('q')});
        EXPECT_EQ(hl::char_at(c.x_column, 1, PAGER), 'X') << c.x_column;
        EXPECT_EQ(hl::text_at(3, 1, c.x_column - 3, PAGER), std::string(c.x_column - 3, ' '));
        EXPECT_EQ(hl::char_at(c.y_column, 2, PAGER), 'Y') << c.y_column;
    }
}

// At tab width 4 the file ends on the first page, at 8 its rows wrap onto a second one: going
// back to 8 must make that second page reachable again.
TEST_F(PagerTest, WiderTabsThatPushTheEndOffThePageOpenTheNextPagesAgain) {
    std::string text;
    for (int i = 1; i <= 20; ++i) text += std::string(10, '\t') + "x" + std::to_string(i) + "\r\n";
    const std::string path = write_file("wraps", text);
    run(open_keys(path) + std::vector<hl::ScriptKey>{hl::ch('4'), hl::ch('8'), hl::DOWN, hl::ch('q')});
    EXPECT_EQ(page_number(), "page : 2");
    EXPECT_EQ(hl::text_at(0, 2, 3, PAGER), "x13") << "each line takes two rows: its tabs, then its text";
}

TEST_F(PagerTest, TextModeReadsCrLfAsLineFeedAndStopsAtCtrlZ) {
    // The literal is split after \x1A because the "af" of "after" would otherwise be read as more
    // hex digits.
    const std::string path = write_file("text", "one\r\ntwo\nthree\x1A" "after\r\n");
    run(open_keys(path) + std::vector<hl::ScriptKey>{hl::DOWN, hl::ch('q')});
    EXPECT_EQ(hl::char_at(3, 1, PAGER), LINE_END);
    EXPECT_EQ(hl::char_at(3, 2, PAGER), LINE_END);
    EXPECT_EQ(hl::text_at(0, 3, 5, PAGER), "three");
    // No line feed follows "three", so the end mark takes the place of the line mark.
    EXPECT_EQ(hl::char_at(5, 3, PAGER), FILE_END);
    EXPECT_EQ(hl::char_at(0, 4, PAGER), FILE_END);
    EXPECT_EQ(page_number(), "page : 1");
}

TEST_F(PagerTest, ZeroBytesDoNotCutTheRow) {
    // The length is given because a string built from the bare literal would stop at the zero
    // byte.
    const std::string path = write_file("zero", std::string("ab\0cd\r\n", 7));
    run(open_keys(path) + std::vector<hl::ScriptKey>{hl::ch('q')});
    EXPECT_EQ(hl::text_at(0, 1, 5, PAGER), std::string("ab\0cd", 5));
    EXPECT_EQ(hl::char_at(5, 1, PAGER), LINE_END);
}

TEST_F(PagerTest, FiftyPagesAtMost) {
    const std::string path = write_file("huge", lines(1, 24 * 50 + 30));
    std::vector<hl::ScriptKey> keys = open_keys(path);
    for (int i = 0; i < 55; ++i) keys.push_back(hl::DOWN);
    keys.push_back(hl::ch('q'));
    run(keys);
    EXPECT_EQ(page_number(), "page :50");
    EXPECT_EQ(hl::text_at(0, 1, 9, PAGER), "line 1177");
}

TEST_F(PagerTest, LeavingKeepsTheFileAndThePage) {
    const std::string path = write_file("keep", lines(1, 60));
    run(open_keys(path) + std::vector<hl::ScriptKey>{hl::DOWN, hl::ESC});
    EXPECT_EQ(hl::text_at(0, 1, 7, PAGER), "line 25");
    EXPECT_EQ(hl::text_at(0, 1, 7, 0), std::string(7, ' ')) << "page 0 is untouched";

    // Home goes straight back to the same page, without a question.
    run({hl::HOME});
    EXPECT_EQ(page_number(), "page : 2");
    EXPECT_EQ(hl::text_at(0, 1, 7, PAGER), "line 25");

    // Setting the video mode clears every page; the pager puts its page back.
    set_video_mode(3);
    run({hl::DOWN, hl::ESC});
    EXPECT_EQ(page_number(), "page : 3");
    EXPECT_EQ(hl::text_at(0, 1, 7, PAGER), "line 49");
    EXPECT_EQ(hl::text_at(0, 0, path.size(), PAGER), path);
}

TEST_F(PagerTest, QuitClosesTheFileSoTheNextCallAsksAgain) {
    const std::string first = write_file("first", "first file\r\n");
    const std::string second = write_file("second", "second file\r\n");
    run(open_keys(first) + std::vector<hl::ScriptKey>{hl::ch('Q')});
    EXPECT_EQ(hl::text_at(0, 1, 10, PAGER), "first file");
    // If the first file were still open, the characters of this path would be taken as pager keys
    // instead of an answer.
    run(open_keys(second) + std::vector<hl::ScriptKey>{hl::ch('q')});
    EXPECT_EQ(hl::text_at(0, 1, 11, PAGER), "second file");
}

// The name is typed as Shift-JIS (the keyboard turns 日本 into its bytes); the file system has
// it in UTF-8. The header shows the name as it was typed.
TEST_F(PagerTest, NameTypedInShiftJisOpensTheFileOfThatUtf8Name) {
    if (platform::host_charset() != "UTF-8") GTEST_SKIP() << "the locale's set is " << platform::host_charset();
    write_file("\xe6\x97\xa5\xe6\x9c\xac.txt", "Japanese name\r\n");
    const std::string typed = directory + "/\x93\xfa\x96\x7b.txt";
    std::vector<hl::ScriptKey> keys = hl::type(directory + "/");
    for (uint8_t byte : {0x93, 0xfa, 0x96, 0x7b}) keys.push_back(hl::text_key(byte));
    keys = keys + hl::type(".txt") + std::vector<hl::ScriptKey>{hl::ENTER, hl::ESC};
    run(keys);
    EXPECT_EQ(hl::text_at(0, 1, 13, PAGER), "Japanese name");
    // The typed name is 22 bytes long, so it fits the 24 columns of the header.
    EXPECT_EQ(hl::text_at(0, 0, static_cast<int>(typed.size()), PAGER), typed);
}

TEST_F(PagerTest, EmptyAnswerDoesNothing) {
    run({hl::ENTER});
    run({hl::ESC});
    // The key list starts at column 25 of the header; blanks there show that no file page was
    // drawn.
    EXPECT_EQ(hl::text_at(25, 0, 10, PAGER), std::string(10, ' '));
}

TEST_F(PagerTest, MissingFileOrDirectoryIsNotFound) {
    for (const std::string& name : {directory + "/none", directory}) {
        // The script holds the answer only, so the pager runs out of keys at the notice. The
        // second round adds a key that dismisses it and expects a normal return.
        hl::start(open_keys(name));
        select_display_page(0);
        EXPECT_THROW(text_pager(), hl::ScriptExhausted) << "the notice waits for a key";
        bool found = false;
        for (int row = 0; row < 25; ++row) found = found || hl::row_text(row).find("File not found.") != std::string::npos;
        EXPECT_TRUE(found) << name;

        hl::start(open_keys(name) + std::vector<hl::ScriptKey>{hl::ch('x')});
        select_display_page(0);
        // The keys were already given to start(); the empty list leaves just the call and the
        // checks on its return.
        run({});
    }
    // Nothing stayed open: the next call asks for a name again.
    const std::string real = write_file("real", "real\r\n");
    run(open_keys(real) + std::vector<hl::ScriptKey>{hl::ch('q')});
    EXPECT_EQ(hl::text_at(0, 1, 4, PAGER), "real");
}

}  // namespace

namespace {

// A name on an image drive is read through DOS, inside the volume, paged and sought back to
// like a host file.
TEST_F(PagerTest, FileInsideAnImageDriveIsReadThroughDos) {
    TAVI_REQUIRE_TOOLS("mkfs.fat", "mcopy");
    const std::string image = directory + "/v.img";
    ASSERT_TRUE(tavi_test::make_fat_image(image, 1440, "-F 12"));
    ASSERT_TRUE(tavi_test::make_dir(image, "/DOC"));
    ASSERT_TRUE(tavi_test::put_bytes(image, "/DOC/README.TXT", lines(1, 40)));
    platform::clear_drives();
    ASSERT_TRUE(tavi_test::mount('A', image));
    // The name is typed in lower case, while the volume holds it in upper case.
    run(open_keys("a:\\doc\\readme.txt") + std::vector<hl::ScriptKey>{hl::DOWN, hl::ESC});
    EXPECT_EQ(page_number(), "page : 2");
    EXPECT_EQ(hl::text_at(0, 1, 7, PAGER), "line 25");
    // Esc kept the file open, so Up is taken at once and has to read page 1 again from inside the
    // volume.
    run({hl::UP, hl::ESC});
    EXPECT_EQ(hl::text_at(0, 1, 6, PAGER), "line 1");
    run({hl::ch('q')});
    // The second Enter answers the "File not found." notice; without it the script would run out
    // there.
    run(open_keys("A:\\DOC\\MISSING.TXT") + std::vector<hl::ScriptKey>{hl::ENTER});
    // The image lies in the test's folder, which TearDown deletes, so the drive is dropped first.
    platform::clear_drives();
}

}  // namespace
