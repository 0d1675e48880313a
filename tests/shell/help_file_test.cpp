// The help file shipped in data/: a page for every screen, in the format the viewer reads.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

namespace {

// Reads the shipped help text byte for byte and walks it once, splitting at CR LF and counting the
// lines under each '#' heading. The checks on the topics then work from that map of page name to
// line count. A file that cannot be opened comes back as an empty string, which the first
// assertion stops on.
std::string read_shipped_help() {
    std::ifstream file(std::string(TAVI_SOURCE_DATA_DIR) + "/tavipc.hlp", std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

TEST(ShippedHelpFile, HasAPageForEveryScreenWithinTheWindow) {
    const std::string text = read_shipped_help();
    ASSERT_FALSE(text.empty());
    ASSERT_LE(text.size(), 65535u) << "page positions are 16-bit";
    ASSERT_EQ(text.substr(text.size() - 2), "\r\n");

    std::map<std::string, int> page_lines;
    std::string page;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = text.find("\r\n", start);
        ASSERT_NE(end, std::string::npos) << "every line ends with CR LF";
        const std::string line = text.substr(start, end - start);
        start = end + 2;
        // The split is at CR LF pairs, so a lone LF stays inside the line and shows up here.
        ASSERT_EQ(line.find('\n'), std::string::npos) << line;
        for (const char c : line) ASSERT_TRUE(c >= 0x20 && c < 0x7F) << "ASCII only: " << line;
        if (!line.empty() && line[0] == '#') {
            page = line.substr(1);
            EXPECT_EQ(page_lines.count(page), 0u) << page;
            page_lines[page] = 0;
            continue;
        }
        // Lines before the first heading belong to no page: they are held to ASCII, but not to the
        // width.
        if (page.empty()) continue;
        ++page_lines[page];
        EXPECT_LE(line.size(), 60u) << page << ": " << line;
    }
    const std::vector<std::string> topics = {"main", "sector", "sec/edit", "sec/copy", "fat/view",
                                             "fat/edit", "fat/chain", "dir", "mirror"};
    for (const std::string& topic : topics) {
        ASSERT_EQ(page_lines.count(topic), 1u) << topic;
        EXPECT_GT(page_lines[topic], 3) << topic;
        EXPECT_LE(page_lines[topic], 16) << topic;
    }
    // Each topic must open its own page: no later page name may start with the topic.
    for (const std::string& topic : topics) {
        // The map runs in name order, so a longer name that starts with the topic comes after it
        // and overwrites the match: a page "main2" would leave "main2" for "main".
        std::string last_match;
        for (const auto& [name, lines] : page_lines) {
            (void)lines;
            if (name.compare(0, topic.size(), topic) == 0) last_match = name;
        }
        EXPECT_EQ(last_match, topic);
    }
}

}  // namespace
