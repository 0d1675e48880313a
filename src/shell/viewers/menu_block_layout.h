// The layout of the menu block, shared by the editor, which keeps the block in its initialised
// data, and the menu installer, which finds it in the program file by its marker and rewrites it.
//
// Layout (997 bytes):
//   0           9 bytes   "__menu__" and a zero byte
//   9 + 31 i    31 bytes  label slot i (i = 0..15): up to 30 characters and a zero byte
//   505 + 41 k  41 bytes  command slot k (k = 0..11): up to 40 characters and a zero byte;
//                         slot k belongs to menu entry 5 + k, slot 11 to no entry
#pragma once

#include <cstddef>

// The marker's text is written out only where the block is defined and where the installer
// looks for it: a copy anywhere else in the editor (even as a constant in its debugging
// information) would be a second marker in the program file.
constexpr std::size_t MENU_BLOCK_BYTES = 997;
constexpr std::size_t MENU_MARKER_BYTES = 9;    // "__menu__" and its zero byte
constexpr int MENU_MAX_ENTRIES = 16;
constexpr int MENU_BUILT_IN_ENTRIES = 5;
constexpr std::size_t MENU_LABEL_OFFSET = MENU_MARKER_BYTES;
constexpr std::size_t MENU_LABEL_SLOT_BYTES = 31;
constexpr std::size_t MENU_LABEL_CHARS = 30;
constexpr int MENU_COMMAND_SLOTS = 12;
constexpr std::size_t MENU_COMMAND_OFFSET = 505;
constexpr std::size_t MENU_COMMAND_SLOT_BYTES = 41;
constexpr std::size_t MENU_COMMAND_CHARS = 40;
static_assert(MENU_LABEL_OFFSET + MENU_MAX_ENTRIES * MENU_LABEL_SLOT_BYTES == MENU_COMMAND_OFFSET);
static_assert(MENU_COMMAND_OFFSET + MENU_COMMAND_SLOTS * MENU_COMMAND_SLOT_BYTES == MENU_BLOCK_BYTES);
