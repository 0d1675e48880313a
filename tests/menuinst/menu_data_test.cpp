// Reading TAVIMENU.DAT and writing its entries into the bytes of a menu block.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "menuinst/menu_installer.h"

namespace {

// Parses small menu texts over fresh defaults and compares each result slot by slot with defaults
// changed just where the case says so. The last test follows the whole path, from text through
// parsed data into a byte block, and compares the block with one laid out by hand. The helpers
// build numbered input lines and the slots expected from them, so both sides of a comparison count
// from the same start.
const std::string DEFAULT_LABEL = "$" + std::string(29, ' ');
const std::string DEFAULT_COMMAND = "$" + std::string(19, ' ');

// Each line gets its "\n", the last one too, because an unfinished last line is not used by the
// parser. The prefix must bring its own opening quote.
std::string repeat_lines(const std::string& prefix, int count) {
    std::string text;
    for (int i = 0; i < count; ++i) text += prefix + std::to_string(i) + "\n";
    return text;
}

using Slots = std::vector<std::pair<int, std::string>>;

// Slots first, first + 1, ... holding prefix + from, prefix + (from + 1), ...
Slots numbered(int first, const std::string& prefix, int from, int count) {
    Slots slots;
    // The slot and the number in the text count separately: numbered(5, "C", 0, 6) puts C0 to C5
    // into slots 5 to 10.
    for (int i = 0; i < count; ++i) slots.emplace_back(first + i, prefix + std::to_string(from + i));
    return slots;
}

Slots joined(Slots a, const Slots& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

struct DataCase {
    const char* name;
    std::string file;
    // Empty when the text is expected to set no program file.
    std::string program;
    Slots labels;     // index, text; the others keep their defaults
    Slots commands;
};

// Quoted lines fill eleven labels before any command, whatever they were meant as: of 5 L and 8 C
// lines, C0 to C5 become labels 5 to 10, and C6 and C7 become commands 0 and 1.
std::vector<DataCase> data_cases() {
    // Exactly the label limit, so a closing quote is the 31st character and drops off, while the
    // shorter "Tools" keeps its quote.
    const std::string padded(30, 'x');
    return {
        {"short_label_with_closing_quote", "#tavi\n\"Tools\"\n", "tavi", {{0, "Tools\""}}, {}},
        {"short_label_without_closing_quote", "\"Tools\n", "", {{0, "Tools"}}, {}},
        {"padded_label_gives_its_30_characters", "\"" + padded + "\"\n", "", {{0, padded}}, {}},
        {"longer_label_is_cut_at_30", "\"" + padded + "yz\n", "", {{0, padded}}, {}},
        {"semicolon_inside_quotes_cuts_label", "\"Ab;cd\"\n", "", {{0, "Ab"}}, {}},
        {"comment_and_empty_lines_are_skipped", "; a comment \"not a label\"\n\n   \n\"A\n", "",
         {{0, "A"}}, {}},
        {"lines_without_quote_are_ignored", "plain text\n\"A\n", "", {{0, "A"}}, {}},
        {"last_program_line_counts_without_trailing_spaces", "#first\n#second  \t; comment\n", "second", {}, {}},
        {"five_labels_then_commands",
         repeat_lines("\"L", 5) + repeat_lines("\"C", 8), "",
         joined(numbered(0, "L", 0, 5), numbered(5, "C", 0, 6)), numbered(0, "C", 6, 2)},
        {"more_than_eleven_of_each",
         repeat_lines("\"L", 13) + repeat_lines("\"C", 13), "",
         numbered(0, "L", 0, 11), joined(numbered(0, "L", 11, 2), numbered(2, "C", 0, 9))},
        {"program_lines_in_second_section_mean_nothing",
         "#tavi\n" + repeat_lines("\"L", 11) + "#other\n\"run %d\n", "tavi", numbered(0, "L", 0, 11),
         {{0, "run %d"}}},
        {"command_is_cut_at_40", repeat_lines("\"L", 11) + "\"" + std::string(45, 'c') + "\n", "",
         numbered(0, "L", 0, 11),
         {{0, std::string(40, 'c')}}},
        {"last_line_without_line_end_is_not_used", "\"A\n\"B", "", {{0, "A"}, {1, DEFAULT_LABEL}}, {}},
        {"last_line_with_line_end_is_used", "\"A\n\"B\n", "", {{0, "A"}, {1, "B"}}, {}},
        {"crlf_line_ends", "#tavi\r\n\"A\"\r\n\"B\r\n", "tavi", {{0, "A\""}, {1, "B"}}, {}},
        {"ctrl_z_ends_the_text", "\"A\n\x1a\"B\n", "", {{0, "A"}, {1, DEFAULT_LABEL}}, {}},
        // A line is read in pieces of 79 characters, each a line of its own.
        {"long_line_is_read_in_pieces", std::string(79, 'p') + "\"Second piece\n", "", {{0, "Second piece"}}, {}},
        {"quote_in_first_piece_only", std::string("\"") + std::string(78, 'a') + "more\n", "", {{0, std::string(30, 'a')}}, {}},
    };
}

TEST(ParseMenuData, FilesGiveLabelsAndCommands) {
    for (const DataCase& c : data_cases()) {
        MenuData data = default_menu_data();
        parse_menu_data(c.file, data);
        // Starting from the defaults also catches a parser that writes to a slot the case does not
        // list.
        MenuData expected = default_menu_data();
        expected.program_file = c.program;
        for (const auto& [index, text] : c.labels) expected.labels[index] = text;
        for (const auto& [index, text] : c.commands) expected.commands[index] = text;
        EXPECT_EQ(data.program_file, expected.program_file) << c.name;
        for (int i = 0; i < INSTALLABLE_ENTRIES; ++i) {
            EXPECT_EQ(data.labels[i], expected.labels[i]) << c.name << " label " << i;
            EXPECT_EQ(data.commands[i], expected.commands[i]) << c.name << " command " << i;
        }
    }
}

TEST(DefaultMenuData, DollarLabelsAndCommands) {
    const MenuData data = default_menu_data();
    EXPECT_TRUE(data.program_file.empty());
    for (int i = 0; i < INSTALLABLE_ENTRIES; ++i) {
        EXPECT_EQ(data.labels[i], DEFAULT_LABEL);
        EXPECT_EQ(data.commands[i], DEFAULT_COMMAND);
    }
}

TEST(PatchMenuBlock, WritesInstalledSlotsWithZeroBytesOnly) {
    std::vector<uint8_t> block(MENU_BLOCK_BYTES, 0xAA);
    std::memcpy(block.data(), MENU_MARKER, MARKER_BYTES);
    MenuData data = default_menu_data();
    // Two labels and the nine numbered lines fill all eleven label slots, so the "!mdir %d" line
    // becomes command 0.
    parse_menu_data("\"Mdir\"\n\"" + std::string(30, 'L') + "\n" + repeat_lines("\"", 9) + "\"!mdir %d\n", data);
    patch_menu_block(block.data(), data);

    // The same 0xAA filler shows up any write beyond a text and its one zero byte, such as padding
    // a slot to its full width.
    std::vector<uint8_t> expected(MENU_BLOCK_BYTES, 0xAA);
    std::memcpy(expected.data(), MENU_MARKER, MARKER_BYTES);
    auto put = [&](std::size_t at, const std::string& text) {
        std::memcpy(expected.data() + at, text.data(), text.size());
        expected[at + text.size()] = 0;
    };
    put(164, "Mdir\"");
    put(164 + 31, std::string(30, 'L'));
    // Slot j holds the number j - 2, as two labels come before the numbered ones. Slots are 31
    // bytes, 30 characters and a zero, so the eleventh ends at 164 + 31 * 11 = 505, where the
    // commands start.
    for (int j = 2; j < 11; ++j) put(164 + 31 * j, std::to_string(j - 2));
    put(505, "!mdir %d");
    // Commands take 41 bytes a slot. The ten without a line of their own get the default text.
    for (int k = 1; k < 11; ++k) put(505 + 41 * k, DEFAULT_COMMAND);
    EXPECT_EQ(block, expected);
    // Built-in labels 0-4 and command slot 11 keep their bytes.
    EXPECT_EQ(block[9], 0xAA);
    EXPECT_EQ(block[163], 0xAA);
    EXPECT_EQ(block[505 + 41 * 11], 0xAA);
    // The last byte of command slot 11, which starts at 505 + 41 * 11 = 956.
    EXPECT_EQ(block[996], 0xAA);
}

}  // namespace
