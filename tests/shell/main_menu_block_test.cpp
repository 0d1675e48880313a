// The menu block: its default bytes and layout, bounded reading of its slots, and that the
// program file holds it once, whole, where the menu installer looks for it.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <string>

#include "main_menu_fixture.h"
#include "shell/viewers/menu_block.h"

namespace shell_test {
namespace {

std::string block_text(std::size_t offset, std::size_t length) {
    return std::string(reinterpret_cast<const char*>(menu_block + offset), length);
}

TEST(MenuBlock, default_layout) {
    EXPECT_EQ(block_text(0, 9), std::string("__menu__\0", 9));
    EXPECT_EQ(block_text(9, 31), std::string("Disk infomation               \0", 31));
    EXPECT_EQ(block_text(9 + 31 * 5, 31), std::string("FAT organization  (KLOB.EXE)  \0", 31));
    EXPECT_EQ(block_text(9 + 31 * 11, 31), std::string("Dos Command                   \0", 31));
    for (int i = 12; i < 16; ++i) EXPECT_EQ(block_text(9 + 31 * i, 31), "$" + std::string(29, ' ') + '\0');
    EXPECT_EQ(block_text(505, 41), "!KLOB %d" + std::string(32, ' ') + '\0');
    EXPECT_EQ(block_text(505 + 41 * 4, 41), "!TIRF" + std::string(35, ' ') + '\0');
    EXPECT_EQ(block_text(505 + 41 * 6, 41), "$" + std::string(39, ' ') + '\0');
    EXPECT_EQ(block_text(505 + 41 * 11, 41), std::string(40, ' ') + '\0');
    EXPECT_EQ(menu_entry_count(), 12);
}

class MenuBlockSlots : public ShellTest {};

TEST_F(MenuBlockSlots, slots_without_their_zero_byte_are_read_to_their_end_only) {
    std::memset(menu_block + MENU_LABEL_OFFSET + MENU_LABEL_SLOT_BYTES * 5, 'L', MENU_LABEL_SLOT_BYTES * 2);
    std::memset(menu_block + MENU_COMMAND_OFFSET, 'C', MENU_COMMAND_SLOT_BYTES * 2);
    char label[MENU_LABEL_CHARS + 1];
    menu_label(5, label);
    EXPECT_EQ(std::string(label), std::string(30, 'L'));
    char command[MENU_COMMAND_CHARS + 1];
    menu_command(0, command);
    EXPECT_EQ(std::string(command), std::string(40, 'C'));
    menu_label(16, label);
    EXPECT_STREQ(label, "");
    menu_command(-1, command);
    EXPECT_STREQ(command, "");
}

TEST_F(MenuBlockSlots, entry_count_is_the_first_dollar_label) {
    set_label(3, "$");
    EXPECT_EQ(menu_entry_count(), 3);
    set_label(3, "DIRECTORY");
    for (int i = 12; i < 16; ++i) set_label(i, "x");
    EXPECT_EQ(menu_entry_count(), 16);
}

TEST(MenuBlock, program_file_holds_the_block_once) {
    const std::string program = std::string(TAVI_BIN_DIR) + "/tavi";
    if (::access(program.c_str(), R_OK) != 0) GTEST_SKIP() << "the editor is not built";
    const std::string bytes = read_text(program);
    const std::string marker("__menu__\0", 9);
    const std::size_t first = bytes.find(marker);
    ASSERT_NE(first, std::string::npos);
    EXPECT_EQ(bytes.find(marker, first + 1), std::string::npos) << "the installer patches the first marker";
    ASSERT_LE(first + MENU_BLOCK_BYTES, bytes.size());
    EXPECT_EQ(bytes.substr(first, MENU_BLOCK_BYTES), block_text(0, MENU_BLOCK_BYTES));
}

}  // namespace
}  // namespace shell_test
