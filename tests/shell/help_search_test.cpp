// Where the help file is found, and that a search is made once per run.
#include <unistd.h>

#include <string>
#include <vector>

#include "help_fixture.h"

namespace help_test {
namespace {

// Runs the viewer and closes it at once; true when it showed a window (took the key).
bool shows_window() {
    // The search is not reset here, so a path settled by an earlier call stays in force; a test
    // that wants a new search calls reset_help_search first.
    hl::start({hl::ESC});
    select_display_page(0);
    show_help("main");
    return hl::keys_left() == 0;
}

// Runs each test from an empty folder below the one TAVI names, so that a file found through the
// current directory can be told from one found through TAVI.
class HelpSearchTest : public HelpTest {
protected:
    void SetUp() override {
        HelpTest::SetUp();
        // With a null buffer getcwd allocates the result itself, hence the free below.
        char* current = ::getcwd(nullptr, 0);
        ASSERT_NE(current, nullptr);
        saved_directory = current;
        std::free(current);
        work = directory + "/work";
        std::filesystem::create_directory(work);
        ASSERT_EQ(::chdir(work.c_str()), 0);
    }
    void TearDown() override {
        // The base class removes the tree that holds the work folder, so the process has to leave
        // it first. EXPECT, not ASSERT, lets that removal run even if chdir fails.
        EXPECT_EQ(::chdir(saved_directory.c_str()), 0);
        HelpTest::TearDown();
    }

    std::string saved_directory;
    std::string work;   // the current directory during the test
};

TEST_F(HelpSearchTest, TaviNamesTheDirectoryWithOrWithoutTrailingSeparator) {
    write_help({{"main", {"x"}}});
    for (const std::string& value : {directory, directory + "/", directory + "\\"}) {
        ::setenv("TAVI", value.c_str(), 1);
        // Without this the path found in the first round would be kept and the other spellings
        // never tried.
        reset_help_search();
        EXPECT_TRUE(shows_window()) << value;
        EXPECT_EQ(help_file_path(), directory + "/tavipc.hlp") << value;
    }
}

TEST_F(HelpSearchTest, CurrentDirectoryWhenTaviGivesNoFile) {
    write_file(work + "/tavipc.hlp", help_text({{"main", {"x"}}}));
    EXPECT_TRUE(shows_window()) << "TAVI names a directory without the file";
    EXPECT_EQ(help_file_path(), work + "/tavipc.hlp");

    ::unsetenv("TAVI");
    reset_help_search();
    EXPECT_TRUE(shows_window());
    EXPECT_EQ(help_file_path(), work + "/tavipc.hlp");
}

TEST_F(HelpSearchTest, FallbackDirectoriesInOrder) {
    const std::string first = directory + "/first";
    const std::string second = directory + "/second";
    std::filesystem::create_directory(first);
    std::filesystem::create_directory(second);
    write_file(second + "/tavipc.hlp", help_text({{"main", {"x"}}}));
    set_help_fallback_dirs({first, second});
    EXPECT_TRUE(shows_window());
    EXPECT_EQ(help_file_path(), second + "/tavipc.hlp");

    // Both folders hold the file now, so the order of the list decides.
    write_file(first + "/tavipc.hlp", help_text({{"main", {"x"}}}));
    reset_help_search();
    EXPECT_TRUE(shows_window());
    EXPECT_EQ(help_file_path(), first + "/tavipc.hlp");
}

TEST_F(HelpSearchTest, AMissingFileLeavesTheScreenAndLaterCallsTryOnlyTheLastPath) {
    const std::string last = directory + "/last";
    std::filesystem::create_directory(last);
    set_help_fallback_dirs({last});
    put_text(0, 0, "untouched", 0x1F);
    hl::push_keys({hl::ESC});
    show_help("main");
    EXPECT_EQ(hl::keys_left(), 1u) << "no window, no key taken";
    EXPECT_EQ(hl::row_text(0).substr(0, 9), "untouched");
    // With nothing found, the path reported is the last one tried.
    EXPECT_EQ(help_file_path(), last + "/tavipc.hlp");

    // A file that appears where the search looked first is no longer looked for.
    write_help({{"main", {"x"}}});
    // No reset in between: the files in TAVI's folder and in the current one go unseen, and only
    // the one at the remembered last path opens a window.
    EXPECT_FALSE(shows_window());
    write_file(work + "/tavipc.hlp", help_text({{"main", {"x"}}}));
    EXPECT_FALSE(shows_window());
    write_file(last + "/tavipc.hlp", help_text({{"main", {"x"}}}));
    EXPECT_TRUE(shows_window());
}

TEST_F(HelpSearchTest, TheFoundPathIsKeptForTheRun) {
    write_help({{"main", {"x"}}});
    EXPECT_TRUE(shows_window());
    ::setenv("TAVI", work.c_str(), 1);
    write_file(work + "/tavipc.hlp", help_text({{"main", {"x"}}}));
    // TAVI and the current directory both lead to the new file, yet the first path holds.
    EXPECT_TRUE(shows_window());
    EXPECT_EQ(help_file_path(), directory + "/tavipc.hlp");
}

TEST_F(HelpSearchTest, ADirectoryOfTheFilesNameIsNoHelpFile) {
    std::filesystem::create_directory(help_file());
    EXPECT_FALSE(shows_window());
}

TEST(HelpFallback, LooksBesideTheProgramAndInTheDataDirectories) {
    const std::vector<std::string> directories = default_help_fallback_dirs();
    ASSERT_EQ(directories.size(), 4u);
    char program[4096] = {};
    // readlink adds no terminator; the zeroed array and the byte held back supply it.
    ASSERT_GT(::readlink("/proc/self/exe", program, sizeof program - 1), 0);
    const std::filesystem::path beside = std::filesystem::path(program).parent_path();
    EXPECT_EQ(directories[0], beside.string());
    // For a program in /opt/bin this is /opt/share/tavi.
    EXPECT_EQ(directories[1], (beside.parent_path() / "share" / "tavi").string());
    EXPECT_EQ(directories[2], TAVI_DATA_DIR);
    EXPECT_EQ(directories[3], TAVI_SOURCE_DATA_DIR);
}

}  // namespace
}  // namespace help_test
