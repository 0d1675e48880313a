// The bash completion of the five programs: options, drive items (letter, path, options after
// commas), the sample names, and the options each program's usage text lists.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/volume.h"

namespace {

// Runs the completion script of data/bash-completion in a real bash and compares the replies with
// what is expected. complete() sets the words up as bash would, calls the registered function and
// gives back COMPREPLY. Drive items are checked against fixed sets, options against
// usage_options(), which reads them from the output of the built programs. as_set() drops order
// and duplicates on the completion side, so only the offered words count. The fixture gives each
// test a new folder with the names that the fixed cases complete.
std::string bin(const std::string& program) {
    const char* folder = std::getenv("TAVI_BIN_DIR");
    return std::string(folder != nullptr && *folder ? folder : TAVI_BIN_DIR) + "/" + program;
}

const std::string SCRIPT = std::string(TAVI_SOURCE_DIR) + "/data/bash-completion/tavi";

// What bash offers for the words typed, the last being completed, run in folder with the
// build's programs first on PATH.
std::vector<std::string> complete(const std::string& folder, const std::vector<std::string>& words) {
    // Single quotes keep an empty word in the array, as in {"tavimset", ""}, and keep bash from
    // expanding anything. A word must not hold a single quote itself.
    std::string array;
    for (const std::string& word : words) array += " '" + word + "'";
    // COMP_CWORD is the index of the last word, so words must not be empty. The sed call takes the
    // function name after -F from what complete -p prints. The "true" hides the function's own
    // status, so only a failing setup step shows in run.status.
    const std::string script = "cd \"$1\" && PATH=\"$2:$PATH\" && source \"$3\" && COMP_WORDS=(" + array +
                               ") && COMP_CWORD=" + std::to_string(words.size() - 1) +
                               " && f=$(complete -p \"${COMP_WORDS[0]}\" | sed 's/.*-F \\([^ ]*\\) .*/\\1/') && { $f; true; }"
                               " && printf '%s\\n' \"${COMPREPLY[@]}\"";
    // The second "bash" becomes $0, which makes folder, program folder and script $1, $2 and $3.
    const tavi_test::ToolRun run =
        tavi_test::run_tool("bash", {"-c", script, "bash", folder, std::string(TAVI_BIN_DIR), SCRIPT});
    EXPECT_EQ(run.status, 0) << run.output;
    std::vector<std::string> offered;
    std::istringstream lines(run.output);
    // With an empty COMPREPLY printf still prints one blank line; dropping it makes "nothing
    // offered" an empty list.
    for (std::string line; std::getline(lines, line);)
        if (!line.empty()) offered.push_back(line);
    return offered;
}

std::set<std::string> as_set(const std::vector<std::string>& words) { return {words.begin(), words.end()}; }

// The options a usage text lists at the start of its lines ("  -d, --drive ...").
std::set<std::string> usage_options(const std::string& program, const std::vector<std::string>& arguments) {
    // "  -d, --drive A=PATH" fills groups 1 and 2, "  --help" only group 2, and "  -x text" only
    // group 3.
    static const std::regex OPTION(R"(^ +(?:(-[A-Za-z]), )?(--[a-z-]+)|^ +(-[A-Za-z]) )");
    std::set<std::string> options;
    std::istringstream lines(tavi_test::run_tool(bin(program), arguments).output);
    for (std::string line; std::getline(lines, line);) {
        std::smatch match;
        if (!std::regex_search(line, match, OPTION)) continue;
        // Group 0 is the whole match with its blanks, so the names start at 1.
        for (std::size_t i = 1; i < match.size(); ++i)
            if (match[i].matched) options.insert(match[i]);
    }
    return options;
}

class Completion : public testing::Test {
protected:
    void SetUp() override {
        TAVI_REQUIRE_TOOLS("bash");
        // Two names share the f, so "A=f" must offer both while "A=fl" and "fa" single one out.
        for (const char* name : {"floppy.img", "fat.hdi", "notes.txt"})
            ASSERT_TRUE(tavi_test::write_file_bytes(dir.file(name), {0}));
        ASSERT_EQ(::mkdir(dir.file("images").c_str(), 0700), 0);
    }
    tavi_test::TempDir dir;
};

TEST_F(Completion, drive_items_complete_letter_path_and_options) {
    struct Case {
        std::vector<std::string> words;
        std::set<std::string> offered;
    };
    // A reply holds the whole word, with the part already typed: "--drive=C=fa" gives
    // "--drive=C=fat.hdi". A folder ends in a slash as a drive path but not after --undo-dir.
    const Case cases[] = {
        {{"tavi", "--drive", "B"}, {"B="}},
        {{"tavi", "-d", "a"}, {"a="}},
        {{"tavi", "--drive", "A=f"}, {"A=floppy.img", "A=fat.hdi"}},
        {{"tavi", "--drive", "A=im"}, {"A=images/"}},
        {{"tavi", "--drive", "A=floppy.img,"}, {"A=floppy.img,ro", "A=floppy.img,rw", "A=floppy.img,part=",
                                                 "A=floppy.img,offset=", "A=floppy.img,bad=", "A=floppy.img,badw="}},
        {{"tavi", "--drive", "A=fat.hdi,ro,pa"}, {"A=fat.hdi,ro,part="}},
        {{"tavi", "--drive=C=fa"}, {"--drive=C=fat.hdi"}},
        {{"tavi", "-dB=no"}, {"-dB=notes.txt"}},
        {{"tavi", "flo"}, {"floppy.img"}},
        {{"tavi", "floppy.img,o"}, {"floppy.img,offset="}},
        {{"tavi", "--dos-version", ""}, {"2", "3", "4", "5", "6", "7"}},
        {{"tavi", "--undo-dir", "im"}, {"images"}},
        {{"tavi-launch", "--editor", "./tavi", "--drive", "A=fl"}, {"A=floppy.img"}},
        {{"tavi-launch", "floppy.img", "--rea"}, {"--read-only"}},
        {{"tavi-samples", "pc98-"}, {"pc98-hdi", "pc98-nhd", "pc98-fdi"}},
        {{"tavi-samples", "demo", "no"}, {"notes.txt"}},
        {{"zelfnt", "/"}, {"/k", "/2", "/i", "/s", "/t"}},
        {{"tavimset", ""}, {}},
    };
    for (const Case& c : cases) {
        std::string typed;
        for (const std::string& word : c.words) typed += word + " ";
        SCOPED_TRACE(typed);
        EXPECT_EQ(as_set(complete(dir.path(), c.words)), c.offered);
    }
}

// Every option of a usage text completes, and nothing else does.
TEST_F(Completion, options_are_the_usage_texts) {
    for (const char* program : {"tavi", "tavi-samples"})
        if (::access(bin(program).c_str(), X_OK) != 0) GTEST_SKIP() << program << " is not built";
    EXPECT_EQ(as_set(complete(dir.path(), {"tavi", "-"})), usage_options("tavi", {"--help"}));
    EXPECT_EQ(as_set(complete(dir.path(), {"tavi-samples", "-"})), usage_options("tavi-samples", {"--help"}));
    std::set<std::string> launcher = usage_options("tavi-launch", {"--help"});
    // OPTION wants a letter or dash after the two dashes, so a bare "--" is never found in a usage
    // text and is added by hand.
    launcher.insert("--");
    const std::set<std::string> editor = usage_options("tavi", {"--help"});
    launcher.insert(editor.begin(), editor.end());
    EXPECT_EQ(as_set(complete(dir.path(), {"tavi-launch", "-"})), launcher);
}

}  // namespace
