// A help file in a temporary directory named by "TAVI", and a fresh search for each test.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "console/video.h"
#include "platform/terminal/headless.h"
#include "shell/viewers/help.h"
#include "shell/viewers/help_search.h"

namespace help_test {

namespace hl = platform::headless;

struct Page {
    std::string name;
    std::vector<std::string> lines;
};

// The text of a help file: a line before the first page, then each page; CR LF line ends.
inline std::string help_text(const std::vector<Page>& pages) {
    std::string text = "not shown\r\n";
    for (const Page& page : pages) {
        text += "#" + page.name + "\r\n";
        for (const std::string& line : page.lines) text += line + "\r\n";
    }
    return text;
}

inline std::vector<std::string> numbered(const std::string& prefix, int count) {
    std::vector<std::string> lines;
    for (int i = 1; i <= count; ++i) lines.push_back(prefix + " " + std::to_string(i));
    return lines;
}

inline void write_file(const std::string& path, const std::string& contents) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr) << path;
    std::fwrite(contents.data(), 1, contents.size(), file);
    std::fclose(file);
}

class HelpTest : public ::testing::Test {
protected:
    void SetUp() override {
        hl::start();
        select_display_page(0);
        const std::filesystem::path base = std::filesystem::temp_directory_path();
        for (int attempt = 0;; ++attempt) {
            directory = (base / ("tavi_help_" + std::to_string(::getpid()) + "_" + std::to_string(attempt))).string();
            if (std::filesystem::create_directory(directory)) break;
        }
        ::setenv("TAVI", directory.c_str(), 1);
        reset_help_search();
        set_help_fallback_dirs({});
    }
    void TearDown() override {
        ::unsetenv("TAVI");
        reset_help_search();
        set_help_fallback_dirs(default_help_fallback_dirs());
        std::error_code error;
        std::filesystem::remove_all(directory, error);
    }

    std::string help_file() const { return directory + "/tavipc.hlp"; }
    void write_help(const std::vector<Page>& pages) { write_file(help_file(), help_text(pages)); }

    // Shows topic and stops at the first key the viewer waits for, with the window drawn.
    static void show_until_waiting(const char* topic, std::vector<hl::ScriptKey> keys = {}) {
        hl::push_keys(keys);
        EXPECT_THROW(show_help(topic), hl::ScriptExhausted) << topic;
    }

    static std::string text_row(int index) { return hl::text_at(10, 4 + index, 60); }
    static std::string counter() { return hl::text_at(60, 3, 7); }

    std::string directory;
};

}  // namespace help_test
