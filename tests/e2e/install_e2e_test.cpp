// cmake --install into a fresh prefix: the programs, the help file, the sample menu data, the
// manual pages and the bash completion land where they belong, and the installed editor finds the installed help
// file, with no TAVI variable and nothing in its current folder.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "support/tmux_session.h"
#include "support/volume.h"

namespace {

std::string read_text(const std::string& path) {
    const std::vector<uint8_t> bytes = tavi_test::read_file_bytes(path);
    return std::string(bytes.begin(), bytes.end());
}

TEST(InstalledTree, holds_everything_and_the_editor_finds_its_help_file) {
    TAVI_REQUIRE_TOOLS("tmux", "mkfs.fat");
    tavi_test::TempDir dir;
    const std::string prefix = dir.file("prefix");
    const tavi_test::ToolRun installed =
        tavi_test::run_tool(TAVI_CMAKE_COMMAND, {"--install", TAVI_BUILD_DIR, "--prefix", prefix});
    ASSERT_EQ(installed.status, 0) << installed.output;

    for (const char* program : {"tavi", "tavi-launch", "tavimset", "zelfnt", "tavi-samples"})
        EXPECT_EQ(::access((prefix + "/bin/" + program).c_str(), X_OK), 0) << program;
    const std::string source = TAVI_SOURCE_DIR;
    for (const char* file : {"tavipc.hlp", "TAVIMENU.DAT"}) {
        EXPECT_EQ(read_text(prefix + "/share/tavi/" + file), read_text(source + "/data/" + file)) << file;
    }
    for (const char* page : {"tavi.1", "tavi-launch.1", "tavimset.1", "zelfnt.1", "tavi-samples.1"}) {
        EXPECT_EQ(read_text(prefix + "/share/man/man1/" + page), read_text(source + "/man/" + page)) << page;
    }
    // bash-completion loads a program's completion from a file of the program's name.
    for (const char* program : {"tavi", "tavi-launch", "tavimset", "zelfnt", "tavi-samples"}) {
        EXPECT_EQ(read_text(prefix + "/share/bash-completion/completions/" + program),
                  read_text(source + "/data/bash-completion/tavi"))
            << program;
    }

    // The installed copy of the help file is marked, so the screen tells which copy was found.
    const std::string help_path = prefix + "/share/tavi/tavipc.hlp";
    std::string help = read_text(help_path);
    const std::string title = "#main\r\nMAIN MENU";
    const std::size_t at = help.find(title);
    ASSERT_NE(at, std::string::npos);
    help.insert(at + title.size(), " (installed)");
    ASSERT_TRUE(tavi_test::write_file_bytes(help_path, std::vector<uint8_t>(help.begin(), help.end())));

    const std::string image = dir.file("a.img");
    ASSERT_TRUE(tavi_test::make_fat_image(image, 1440, "-F 12"));
    const std::string elsewhere = dir.file("elsewhere");
    ASSERT_EQ(::mkdir(elsewhere.c_str(), 0700), 0);
    tavi_test::TmuxSession tmux("install");
    ASSERT_TRUE(tmux.start("cd '" + elsewhere + "' && exec env -u TAVI '" + prefix + "/bin/tavi' --drive A=" + image));
    ASSERT_TRUE(tmux.wait_for("< < T A V I > >"));
    tmux.keys({"End"});
    EXPECT_TRUE(tmux.wait_for("MAIN MENU (installed)"));
}

// make run used to build every test and benchmark before it started the editor (minutes on a
// fresh clone): it builds the editor and the sample maker only, and make test the rest.
TEST(MakeTargets, run_builds_only_the_editor_and_the_sample_maker) {
    TAVI_REQUIRE_TOOLS("make");
    tavi_test::TempDir dir;
    const auto dry_run = [&dir](const std::string& target) {
        return tavi_test::run_tool("make", {"-n", "-C", TAVI_SOURCE_DIR, "BUILD=" + dir.file("b"), "JOBS=2", target}).output;
    };
    const std::string run = dry_run("run");
    EXPECT_NE(run.find("cmake --build " + dir.file("b") + " -j 2 --target tavi tavi-samples\n"), std::string::npos) << run;
    EXPECT_EQ(run.find("cmake --build " + dir.file("b") + " -j 2\n"), std::string::npos) << "no whole build:\n" << run;
    EXPECT_NE(run.find("/bin/tavi " + dir.file("b") + "/samples/demo.img"), std::string::npos) << run;
    const std::string test = dry_run("test");
    EXPECT_NE(test.find("cmake --build " + dir.file("b") + " -j 2\n"), std::string::npos) << test;
}

}  // namespace
