// The help window: which page a topic opens, what a page shows, paging and the restored screen.
#include <string>
#include <vector>

#include "help_fixture.h"

namespace help_test {
namespace {

const std::vector<Page> fat_pages = {
    {"fat/view", {"viewing the FAT"}},
    {"fat/edit", {"editing the FAT"}},
    {"fat/chain", {"building a chain"}},
};

TEST_F(HelpTest, TopicOpensItsPageAndTheCounter) {
    write_help(fat_pages);
    show_until_waiting("fat/edit");
    EXPECT_EQ(text_row(0), "editing the FAT" + std::string(45, ' '));
    EXPECT_EQ(counter(), "[ 2/ 3]");
}

TEST_F(HelpTest, PageNamesMatchByTheTopicsLengthIgnoringCase) {
    const struct {
        std::vector<std::string> names;
        const char* topic;
        int page;   // 1-based page shown
    } cases[] = {
        {{"dir", "other", "directory"}, "dir", 3},        // the last match wins
        {{"directory", "dir", "other"}, "dir", 2},
        {{"main", "sector"}, "missing", 1},              // no match: the first page
        {{"main", "FAT/Edit"}, "fat/edit", 2},
        {{"main", "fa"}, "fat", 1},                      // a shorter name does not match
        {{"sector", "sec/edit", "sec/copy"}, "sector", 1},
        {{"main", "mirror extra words"}, "mirror", 2},
    };
    for (const auto& c : cases) {
        hl::start();
        std::vector<Page> pages;
        for (const std::string& name : c.names) pages.push_back({name, {"page " + name}});
        write_help(pages);
        show_until_waiting(c.topic);
        const std::string expected = "page " + c.names[static_cast<std::size_t>(c.page - 1)];
        EXPECT_EQ(text_row(0).substr(0, expected.size()), expected) << c.topic;
        char count[8];
        std::snprintf(count, sizeof count, "[%2d/%2d]", c.page, static_cast<int>(c.names.size()));
        EXPECT_EQ(counter(), count) << c.topic;
    }
}

TEST_F(HelpTest, APageShowsSixteenLinesAtMost) {
    write_help({{"long", numbered("long", 20)}, {"short", numbered("short", 5)}});
    show_until_waiting("long");
    for (int i = 0; i < 16; ++i) EXPECT_EQ(text_row(i).substr(0, 8), "long " + std::to_string(i + 1) + std::string(i + 1 < 10 ? 2 : 1, ' '));
    EXPECT_EQ(hl::text_at(10, 20, 7), std::string(7, '\xCD')) << "line 17 is not shown below the text rows";

    hl::start();
    show_until_waiting("short");
    for (int i = 0; i < 5; ++i) EXPECT_EQ(text_row(i).substr(0, 7), "short " + std::to_string(i + 1));
    for (int i = 5; i < 16; ++i) {
        EXPECT_EQ(text_row(i), std::string(60, ' ')) << i;
        EXPECT_EQ(hl::attr_at(10, 4 + i), 0x2F);
    }
}

TEST_F(HelpTest, LongLinesAreCutAt60AndContinueAfter79Bytes) {
    const std::string line = std::string(79, 'a') + std::string(21, 'b');
    write_help({{"wide", {line, "after"}}});
    show_until_waiting("wide");
    EXPECT_EQ(text_row(0), std::string(60, 'a'));
    EXPECT_EQ(hl::char_at(70, 4), 0xBA) << "the frame stays";
    EXPECT_EQ(text_row(1), std::string(21, 'b') + std::string(39, ' '));
    EXPECT_EQ(text_row(2).substr(0, 5), "after");
}

// The file is read as text: CR LF counts as one byte of the 79, and Ctrl+Z ends the file.
TEST_F(HelpTest, TextReadingJoinsCrLfAndStopsAtCtrlZ) {
    write_file(help_file(), "#wide\r\n" + std::string(78, 'a') + "\r\nnext\r\nlast\r\n\x1A");
    show_until_waiting("wide");
    EXPECT_EQ(text_row(0), std::string(60, 'a'));
    EXPECT_EQ(text_row(1).substr(0, 4), "next") << "a line of 78 characters is one piece";
    EXPECT_EQ(text_row(2).substr(0, 4), "last");
    EXPECT_EQ(text_row(3), std::string(60, ' ')) << "the end-of-file mark is not text";
}

TEST_F(HelpTest, UpAndDownTurnPagesWithinTheFile) {
    write_help(fat_pages);
    const struct {
        const char* topic;
        std::vector<hl::ScriptKey> keys;
        const char* first_line;
        const char* count;
    } cases[] = {
        {"fat/view", {hl::UP}, "viewing the FAT", "[ 1/ 3]"},
        {"fat/view", {hl::DOWN}, "editing the FAT", "[ 2/ 3]"},
        {"fat/view", {hl::DOWN, hl::DOWN, hl::DOWN}, "building a chain", "[ 3/ 3]"},
        {"fat/chain", {hl::DOWN}, "building a chain", "[ 3/ 3]"},
        {"fat/chain", {hl::UP, hl::UP}, "viewing the FAT", "[ 1/ 3]"},
    };
    for (const auto& c : cases) {
        hl::start();
        show_until_waiting(c.topic, c.keys);
        EXPECT_EQ(text_row(0).substr(0, std::string(c.first_line).size()), c.first_line);
        EXPECT_EQ(counter(), c.count);
    }
}

TEST_F(HelpTest, PagingBlanksTheRowsOfALongerPage) {
    write_help({{"one", numbered("first", 10)}, {"two", {"second"}}});
    show_until_waiting("one", {hl::DOWN});
    EXPECT_EQ(text_row(0).substr(0, 6), "second");
    for (int i = 1; i < 16; ++i) EXPECT_EQ(text_row(i), std::string(60, ' ')) << i;
}

TEST_F(HelpTest, WindowFrameTitleArrowsAndShadow) {
    for (int row = 0; row < 25; ++row) {
        for (int column = 0; column < 80; ++column) put_cell(column, row, 'x', 0x4E);
    }
    write_help(fat_pages);
    show_until_waiting("fat/view");
    EXPECT_EQ(hl::char_at(9, 3), 0xC9);
    EXPECT_EQ(hl::char_at(70, 3), 0xBB);
    EXPECT_EQ(hl::char_at(9, 20), 0xC8);
    EXPECT_EQ(hl::char_at(70, 20), 0xBC);
    EXPECT_EQ(hl::char_at(9, 12), 0xBA);
    EXPECT_EQ(hl::char_at(70, 19), 0xBA);
    EXPECT_EQ(hl::char_at(40, 20), 0xCD);
    EXPECT_EQ(hl::attr_at(9, 3), 0x27);
    EXPECT_EQ(hl::attr_at(40, 20), 0x27);
    EXPECT_EQ(hl::text_at(12, 3, 6), " HELP ");
    EXPECT_EQ(hl::attr_at(12, 3), 0x2F);
    EXPECT_EQ(hl::attr_at(60, 3), 0x2F);
    EXPECT_EQ(hl::text_at(60, 20, 5), "<\x18/\x19>");
    EXPECT_EQ(hl::attr_at(60, 20), 0x2F);
    // The shadow recolours and keeps the characters under it.
    for (int row = 4; row <= 21; ++row) {
        EXPECT_EQ(hl::char_at(71, row), 'x') << row;
        EXPECT_EQ(hl::attr_at(71, row), 0x01) << row;
    }
    for (int column = 10; column <= 70; ++column) EXPECT_EQ(hl::attr_at(column, 21), 0x01) << column;
    EXPECT_EQ(hl::attr_at(9, 21), 0x4E);
    EXPECT_EQ(hl::attr_at(71, 3), 0x4E);
    EXPECT_EQ(hl::attr_at(72, 10), 0x4E);
}

TEST_F(HelpTest, AnyOtherKeyPutsTheScreenBackExactly) {
    write_help(fat_pages);
    const std::vector<std::vector<hl::ScriptKey>> closers = {
        {hl::ESC}, {hl::ENTER}, {hl::ch('a')}, {hl::fn(1)}, {hl::HOME}, {hl::DOWN, hl::UP, hl::ESC},
    };
    for (const auto& keys : closers) {
        hl::start();
        for (int row = 0; row < 25; ++row) {
            for (int column = 0; column < 80; ++column) {
                put_cell(column, row, static_cast<uint8_t>(column * 7 + row * 3), static_cast<uint8_t>(column + 11 * row));
            }
        }
        std::vector<std::string> characters, attributes;
        for (int row = 0; row < 25; ++row) {
            characters.push_back(hl::row_text(row));
            std::string row_attributes;
            for (int column = 0; column < 80; ++column) row_attributes += static_cast<char>(hl::attr_at(column, row));
            attributes.push_back(row_attributes);
        }
        hl::push_keys(keys);
        show_help("fat/edit");
        EXPECT_EQ(hl::keys_left(), 0u);
        for (int row = 0; row < 25; ++row) {
            EXPECT_EQ(hl::row_text(row), characters[static_cast<std::size_t>(row)]) << row;
            std::string row_attributes;
            for (int column = 0; column < 80; ++column) row_attributes += static_cast<char>(hl::attr_at(column, row));
            EXPECT_EQ(row_attributes, attributes[static_cast<std::size_t>(row)]) << row;
        }
    }
}

TEST_F(HelpTest, PagesBeyondSixteenBitOffsetsAreNotIndexed) {
    std::string text = help_text({{"first", {"near"}}});
    while (text.size() < 70000) text += std::string(70, '-') + "\r\n";
    text += "#far\r\nfar away\r\n";
    write_file(help_file(), text);
    show_until_waiting("far");
    EXPECT_EQ(counter(), "[ 1/ 1]");
    EXPECT_EQ(text_row(0).substr(0, 4), "near");
}

TEST_F(HelpTest, FiftyPagesAreIndexedAtMost) {
    std::vector<Page> pages;
    for (int i = 1; i <= 55; ++i) pages.push_back({std::string("p") + std::to_string(i), {std::string("text ") + std::to_string(i)}});
    write_help(pages);
    show_until_waiting("p55");
    EXPECT_EQ(counter(), "[ 1/50]") << "p55 is not indexed, so the first page is shown";
    hl::start();
    show_until_waiting("p50", {hl::DOWN});
    EXPECT_EQ(counter(), "[50/50]");
    EXPECT_EQ(text_row(0).substr(0, 7), "text 50");
}

TEST_F(HelpTest, FileWithoutPagesShowsAnEmptyWindow) {
    write_file(help_file(), "just text\r\nno pages\r\n");
    show_until_waiting("main");
    EXPECT_EQ(counter(), "[ 0/ 0]");
    for (int i = 0; i < 16; ++i) EXPECT_EQ(text_row(i), std::string(60, ' ')) << i;
}

}  // namespace
}  // namespace help_test
