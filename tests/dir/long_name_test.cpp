// Long names as mcopy writes them: the pieces are list lines of their own, counted apart, and
// the pane shows the cursor entry's long name in Shift-JIS, wrapped and cut with a mark.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "dir_fixture.h"

namespace dir_test {
namespace {

constexpr int PANE_COLUMN = 54;
constexpr int PANE_WIDTH = 25;
constexpr int NAME_TOP_ROW = 14;
constexpr int NAME_BOTTOM_ROW = 22;
constexpr char CUT_MARK[] = "\x81\x63";

std::string repeated(std::size_t count) {
    std::string name;
    for (std::size_t i = 0; i < count; ++i) name += static_cast<char>('a' + i % 26);
    return name;
}

// The pane's name rows, each as its cells without trailing blanks, joined.
std::string pane_name() {
    std::string text;
    for (int row = NAME_TOP_ROW; row <= NAME_BOTTOM_ROW; ++row) {
        std::string cells = hl::text_at(PANE_COLUMN, row, PANE_WIDTH);
        cells.erase(cells.find_last_not_of(' ') + 1);
        text += cells;
    }
    return text;
}

std::string trimmed(std::string text) {
    text.erase(text.find_last_not_of(' ') + 1);
    return text;
}

struct NameCase {
    const char* what;
    std::string host_name;   // as mcopy is given it (UTF-8)
    std::string shown;       // the pane's Shift-JIS text
};

class DirLongNames : public DirEditorTest {
protected:
    void SetUp() override {
        DirEditorTest::SetUp();
        if (IsSkipped()) return;
        make_volume();
    }
};

TEST_F(DirLongNames, names_written_by_mcopy_show_exactly_in_the_pane) {
    const std::string long255 = repeated(251) + ".txt";
    const NameCase cases[] = {
        {"ASCII", "My Long Document Name.txt", "My Long Document Name.txt"},
        {"Japanese, 13 characters", "日本語のファイル名.txt",
         "\x93\xfa\x96\x7b\x8c\xea\x82\xcc\x83\x74\x83\x40\x83\x43\x83\x8b\x96\xbc.txt"},
        {"13 characters", "Thirteen.char", "Thirteen.char"},
        {"26 characters", "Twenty-six characters.text", "Twenty-six characters.text"},
        // Nine rows of 25 cells: the last ends in the mark after 23 more characters.
        {"255 characters", long255, long255.substr(0, 8 * PANE_WIDTH + PANE_WIDTH - 2) + CUT_MARK},
    };
    // mcopy reads names beyond ASCII in its locale's set.
    tavi_test::TempDir scratch;
    const std::string content = scratch.file("content");
    std::ofstream(content) << "x";
    for (const NameCase& c : cases) {
        const tavi_test::ToolRun copied =
            tavi_test::run_tool("mcopy", {"-i", image, content, "::/" + c.host_name}, "C.UTF-8");
        ASSERT_EQ(copied.status, 0) << copied.output;
    }
    open();
    // The short entries after pieces, from the image; the pane with the cursor on each.
    std::vector<int> owners;
    int pieces = 0;
    for (int index = 0; index < 224; ++index) {
        const std::string entry = entry_on_disk(0, index);
        if (entry[0] == '\0') break;
        const bool piece = (static_cast<uint8_t>(entry[11]) & 0x3F) == 0x0F;
        if (piece) ++pieces;
        if (!piece && index > 0 && (static_cast<uint8_t>(entry_on_disk(0, index - 1)[11]) & 0x3F) == 0x0F)
            owners.push_back(index);
    }
    ASSERT_EQ(owners.size(), std::size(cases));
    for (std::size_t i = 0; i < owners.size(); ++i) {
        run_until_keys_run_out(downs(owners[i]));
        EXPECT_EQ(pane_name(), cases[i].shown) << cases[i].what;
    }
    // The pieces are counted apart, so that the counts add up to the entries shown.
    EXPECT_EQ(hl::text_at(56, 11, 14), "LONG NAME     ");
    EXPECT_EQ(hl::text_at(73, 11, 5), std::string(pieces < 10 ? "    " : "   ") + std::to_string(pieces));
    EXPECT_GE(pieces, 26);
    EXPECT_EQ(hl::text_at(76, 8, 2), " 5");
    // An entry of the list without a set before it shows no name; a piece shows none either.
    run_until_keys_run_out(downs(0));
    EXPECT_EQ(pane_name(), "");
}

TEST_F(DirLongNames, pieces_are_lines_of_their_own_in_their_colour) {
    put("/My Long Document Name.txt", "x");
    open();
    run_until_keys_run_out(downs(2));
    EXPECT_EQ(trimmed(list_row(0)), "<LFN 2>  ent Name.txt");
    EXPECT_EQ(trimmed(list_row(1)), "<LFN 1>  My Long Docum");
    EXPECT_EQ(list_row(2).substr(0, 12), "MYLONG~1.TXT");
    EXPECT_EQ(hl::attr_at(3, 5), 0x17);
    EXPECT_EQ(hl::attr_at(52, 6), 0x17);
    // A changed short name leaves the pieces to no entry: they show as such, and no name.
    patch_entry(0, 2, 0, "X");
    open();
    run_until_keys_run_out(downs(2));
    EXPECT_EQ(trimmed(list_row(0)), "<BAD 2>  ent Name.txt");
    EXPECT_EQ(trimmed(list_row(1)), "<BAD 1>  My Long Docum");
    EXPECT_EQ(pane_name(), "");
}

// A piece's line is no short entry: Rename, Delete, Copy, Time, Pager, Undel, the switch and
// Size say so instead of taking its characters for a name, a time stamp or a size (before, Time
// showed made-up fields and wrote its digits over two characters of the long name).
TEST_F(DirLongNames, commands_made_for_short_entries_refuse_a_piece_line) {
    put("/My Long Document Name.txt", "x");
    open();
    const std::string before = entry_on_disk(0, 0) + entry_on_disk(0, 1) + entry_on_disk(0, 2);
    const struct {
        const char* what;
        char key;
    } commands[] = {{"Rename", 'r'}, {"Delete", 'd'}, {"Copy", 'c'},   {"Time", 't'},
                    {"Pager", 'p'},  {"Undel", 'U'},  {"switch", 'A'}, {"Size", 'S'}};
    for (const auto& command : commands) {
        open();
        run_until_keys_run_out({hl::DOWN, hl::ch(command.key)});
        EXPECT_EQ(box_text(NOTICE_ROW).substr(0, 26), "This is a long name piece.") << command.what;
        // What the command would have taken as an answer reaches nothing on the disk.
        open();
        run({hl::DOWN, hl::ch(command.key), hl::ch('1'), hl::ENTER, hl::ch('w'), hl::ch('y'), hl::ESC});
        EXPECT_EQ(entry_on_disk(0, 0) + entry_on_disk(0, 1) + entry_on_disk(0, 2), before) << command.what;
    }
    // Attr edits the piece's own attribute byte: its box opens.
    open();
    run_until_keys_run_out({hl::DOWN, hl::ch('a')});
    EXPECT_NE(box_text(QUESTION_ROW).find("<spa>change attribute"), std::string::npos) << box_text(QUESTION_ROW);
}

// Attr's box names a piece as its line does; before, it showed the name bytes, a sequence number
// and UTF-16 characters ("\x01m." for piece 1 of "My Long Document Name.txt").
TEST_F(DirLongNames, attr_on_a_piece_names_it_by_its_mark) {
    put("/My Long Document Name.txt", "x");
    open();
    run_until_keys_run_out({hl::DOWN, hl::ch('a')});
    EXPECT_EQ(box_text(QUESTION_ROW).substr(0, 13), "<LFN 1>     ,") << box_text(QUESTION_ROW);
}

TEST_F(DirLongNames, a_file_deleted_by_mdel_leaves_deleted_pieces) {
    TAVI_REQUIRE_TOOLS("mdel");
    if (IsSkipped()) return;
    put("/My Long Document Name.txt", "x");
    put("/KEEP.TXT", "k");
    ASSERT_EQ(tavi_test::run_tool("mdel", {"-i", image, "::/My Long Document Name.txt"}).status, 0);
    open();
    run_until_keys_run_out(downs(0));
    EXPECT_EQ(trimmed(list_row(0)), "?<LFN>   ent Name.txt");
    EXPECT_EQ(trimmed(list_row(1)), "?<LFN>   My Long Docum");
    EXPECT_EQ(hl::text_at(56, 12, 14), "DELETED LFN   ");
    EXPECT_EQ(hl::text_at(76, 12, 2), " 2");
    EXPECT_EQ(hl::text_at(76, 11, 2), " 0");
    EXPECT_EQ(hl::text_at(76, 10, 2), " 1");
}

// Deleted files of like aliases (?ANYFI~2.TEX, ?ANYFI~5.TEX) are told apart by their long names:
// the pane shows the one Undel brings back; a deleted file whose set is damaged shows none.
TEST_F(DirLongNames, the_pane_shows_a_deleted_files_long_name_that_undel_brings_back) {
    TAVI_REQUIRE_TOOLS("mdel");
    if (IsSkipped()) return;
    put("/many file number 2.text", "2");
    put("/many file number 5.text", "5");
    for (const char* name : {"::/many file number 2.text", "::/many file number 5.text"})
        ASSERT_EQ(tavi_test::run_tool("mdel", {"-i", image, name}).status, 0);
    open();
    run_until_keys_run_out(downs(2));
    EXPECT_EQ(pane_name(), "many file number 2.text");
    open();
    run_until_keys_run_out(downs(5));
    EXPECT_EQ(pane_name(), "many file number 5.text");
    // A deleted piece is no entry: it shows no name.
    open();
    run_until_keys_run_out(downs(4));
    EXPECT_EQ(pane_name(), "");
    // Piece 2 carries another checksum: no whole set, no name.
    patch_entry(0, 0, 13, "\x11");
    open();
    run_until_keys_run_out(downs(2));
    EXPECT_EQ(pane_name(), "");
}

// Another program wrote the disk while the editor waited: the editor reads the directory again
// before the command, and the counts drawn again cleared the pane; the name stays beside the
// command's question.
TEST_F(DirLongNames, the_pane_keeps_the_long_name_when_the_disk_changed_before_a_command) {
    TAVI_REQUIRE_TOOLS("mdel", "mattrib");
    if (IsSkipped()) return;
    put("/many file number 2.text", "2");
    put("/KEEP.TXT", "k");
    ASSERT_EQ(tavi_test::run_tool("mdel", {"-i", image, "::/many file number 2.text"}).status, 0);
    open();
    const Outside mattrib{1, [this] { tavi_test::run_tool("mattrib", {"-i", image, "+r", "::/KEEP.TXT"}); }};
    run_until_keys_run_out(join({downs(2), {hl::ch('U')}}), mattrib);
    EXPECT_NE(box_text(QUESTION_ROW).find("undelete this file"), std::string::npos) << box_text(QUESTION_ROW);
    // The box's right edge covers the pane's first column.
    EXPECT_EQ(hl::text_at(PANE_COLUMN + 1, NAME_TOP_ROW, 22), "any file number 2.text");
}

}  // namespace
}  // namespace dir_test
