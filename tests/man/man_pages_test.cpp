// The manual pages of man/: each renders without a warning, has the sections of a Debian page,
// and lists the same options as its program's own usage text.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/volume.h"

namespace {

std::string bin(const std::string& program) {
    const char* folder = std::getenv("TAVI_BIN_DIR");
    return std::string(folder != nullptr && *folder ? folder : TAVI_BIN_DIR) + "/" + program;
}

std::string page_path(const std::string& page) { return std::string(TAVI_SOURCE_DIR) + "/man/" + page; }

std::vector<std::string> page_lines(const std::string& page) {
    std::ifstream file(page_path(page));
    std::vector<std::string> lines;
    for (std::string line; std::getline(file, line);) lines.push_back(line);
    return lines;
}

// The arguments of a macro line, quotes taken off: .BR \-d ", " \-\-drive gives three.
std::vector<std::string> macro_arguments(const std::string& line) {
    std::vector<std::string> arguments;
    std::size_t i = line.find_first_of(" \t");
    while (i != std::string::npos && i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
        if (i >= line.size()) break;
        std::string argument;
        if (line[i] == '"') {
            for (++i; i < line.size() && line[i] != '"'; ++i) argument += line[i];
            ++i;
        } else {
            for (; i < line.size() && line[i] != ' ' && line[i] != '\t'; ++i) argument += line[i];
        }
        arguments.push_back(argument);
    }
    return arguments;
}

// What a line of a page shows, without fonts and escapes. The font macros join their
// arguments without blanks, as they print them.
std::string shown_text(const std::string& line) {
    static const std::set<std::string> FONT_MACROS = {"B", "I", "BR", "BI", "IB", "IR", "RB", "RI"};
    std::string text = line;
    if (!line.empty() && line[0] == '.') {
        const std::string name = line.substr(1, line.find_first_of(" \t") - 1);
        if (FONT_MACROS.count(name) == 0) return "";
        text.clear();
        for (const std::string& argument : macro_arguments(line)) text += argument;
    }
    std::string shown;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\' || i + 1 >= text.size()) {
            shown += text[i];
            continue;
        }
        const char escape = text[++i];
        if (escape == 'f') {
            ++i;   // \fB, \fI, \fR, \fP
        } else if (escape == '(') {
            const std::string name = text.substr(i + 1, 2);
            shown += name == "aq" ? "'" : "?";
            i += 2;
        } else if (escape == '-' || escape == '\\') {
            shown += escape;
        }   // \&, \%, \c show nothing
    }
    return shown;
}

// The option names that start a line: "  -d, --drive A=PATH  text" gives -d and --drive, and
// "\tOptions : /k  text" gives /k. A line that starts with anything else gives none.
std::vector<std::string> leading_options(const std::string& line) {
    static const std::regex LEAD(R"(^[ \t]*(?:Options[ \t]*:[ \t]*)?)");
    static const std::regex OPTION(R"(^((?:--?|/)[A-Za-z0-9][A-Za-z0-9-]*)(?:, )?)");
    std::vector<std::string> options;
    std::smatch match;
    std::regex_search(line, match, LEAD);
    std::string rest = match.suffix();
    while (std::regex_search(rest, match, OPTION)) {
        options.push_back(match[1]);
        rest = match.suffix();
    }
    return options;
}

std::set<std::string> usage_options(const std::string& usage) {
    std::set<std::string> options;
    std::istringstream lines(usage);
    for (std::string line; std::getline(lines, line);)
        for (const std::string& option : leading_options(line)) options.insert(option);
    return options;
}

// The tags of the OPTIONS section (the line after each .TP or .TQ), nested lists included.
std::set<std::string> page_options(const std::string& page) {
    const std::vector<std::string> lines = page_lines(page);
    std::set<std::string> options;
    bool in_options = false;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (lines[i].rfind(".SH", 0) == 0) in_options = lines[i] == ".SH OPTIONS";
        if (!in_options || (lines[i] != ".TP" && lines[i] != ".TQ") || i + 1 >= lines.size()) continue;
        for (const std::string& option : leading_options(shown_text(lines[i + 1]))) options.insert(option);
    }
    return options;
}

std::string listed(const std::set<std::string>& options) {
    std::string text;
    for (const std::string& option : options) text += " " + option;
    return text.empty() ? " (none)" : text;
}

struct ProgramPage {
    const char* program;
    std::vector<std::string> usage_arguments;   // what makes the program print its usage
    const char* page;
};

// Every program with options against its page. A new option is one line of the usage text
// and one entry of the page's OPTIONS section; this table only grows with a new program.
const ProgramPage PROGRAM_PAGES[] = {
    {"tavi", {"--help"}, "tavi.1"},
    {"tavi-launch", {"--help"}, "tavi-launch.1"},
    {"tavi-samples", {"--help"}, "tavi-samples.1"},
    {"zelfnt", {}, "zelfnt.1"},   // the usage comes with no arguments, on standard error
};

TEST(ManualPages, list_the_options_of_the_usage_text) {
    for (const ProgramPage& entry : PROGRAM_PAGES) {
        SCOPED_TRACE(entry.program);
        if (::access(bin(entry.program).c_str(), X_OK) != 0) {
            ADD_FAILURE() << entry.program << " is not built";
            continue;
        }
        const tavi_test::ToolRun usage = tavi_test::run_tool(bin(entry.program), entry.usage_arguments);
        const std::set<std::string> from_usage = usage_options(usage.output);
        const std::set<std::string> from_page = page_options(entry.page);
        EXPECT_FALSE(from_usage.empty()) << "no options found in the usage text:\n" << usage.output;
        EXPECT_EQ(from_usage, from_page) << "usage:" << listed(from_usage) << "\npage: " << listed(from_page)
                                         << "\nusage text:\n" << usage.output;
    }
}

// Section order of man-pages(7), as Debian's own pages keep it.
const char* const SECTIONS[] = {"NAME",        "SYNOPSIS", "DESCRIPTION", "OPTIONS", "EXIT STATUS",
                                 "ENVIRONMENT", "FILES",    "EXAMPLES",    "SEE ALSO"};
const char* const PAGES[] = {"tavi.1", "tavi-launch.1", "tavimset.1", "zelfnt.1", "tavi-samples.1"};

TEST(ManualPages, have_the_sections_of_a_debian_page_in_order) {
    for (const char* page : PAGES) {
        SCOPED_TRACE(page);
        const std::vector<std::string> lines = page_lines(page);
        ASSERT_FALSE(lines.empty()) << page_path(page) << " is missing";
        EXPECT_EQ(lines[0].rfind(".TH ", 0), 0u) << "the first line is the title";
        std::vector<std::string> sections;
        std::string see_also;
        for (const std::string& line : lines) {
            if (line.rfind(".SH ", 0) == 0) {
                std::string name = line.substr(4);
                name.erase(std::remove(name.begin(), name.end(), '"'), name.end());
                sections.push_back(name);
            } else if (!sections.empty() && sections.back() == "SEE ALSO") {
                see_also += shown_text(line) + " ";
            }
        }
        EXPECT_EQ(sections, std::vector<std::string>(std::begin(SECTIONS), std::end(SECTIONS)));
        for (const char* peer : {"fsck.fat(8)", "mtools(1)"})
            EXPECT_NE(see_also.find(peer), std::string::npos) << "SEE ALSO lacks " << peer << ": " << see_also;
    }
}

TEST(ManualPages, render_without_a_warning) {
    TAVI_REQUIRE_TOOLS("man", "sh");
    // A system whose groff lacks its macro files (some container images leave them out)
    // cannot render any page; that says nothing about ours.
    tavi_test::TempDir dir;
    std::ofstream(dir.file("probe.1")) << ".TH PROBE 1\n.SH NAME\nprobe \\- a page\n";
    const tavi_test::ToolRun probe = tavi_test::run_tool("man", {"-l", dir.file("probe.1")});
    if (probe.status != 0 || probe.output.find("probe - a page") == std::string::npos)
        GTEST_SKIP() << "man cannot render pages here:\n" << probe.output;
    for (const char* page : PAGES) {
        // Only the warnings (standard error) are kept; the page itself goes to /dev/null.
        const tavi_test::ToolRun run =
            tavi_test::run_tool("sh", {"-c", "MANWIDTH=80 man --warnings -l \"$1\" 2>&1 >/dev/null", "sh", page_path(page)});
        EXPECT_EQ(run.status, 0) << page << ":\n" << run.output;
        EXPECT_EQ(run.output, "") << page;
    }
}

}  // namespace
