// The menu block: labels and command lines of the main menu, kept in initialised data so that
// the menu installer can find it in the program file by its marker and rewrite it in place.
//
// Layout (997 bytes):
//   0           9 bytes   "__menu__" and a zero byte
//   9 + 31 i    31 bytes  label slot i (i = 0..15): up to 30 characters and a zero byte
//   505 + 41 k  41 bytes  command slot k (k = 0..11): up to 40 characters and a zero byte;
//                         slot k belongs to menu entry 5 + k, slot 11 to no entry
#pragma once

#include <cstddef>

constexpr std::size_t MENU_BLOCK_BYTES = 997;
constexpr std::size_t MENU_MARKER_BYTES = 9;
constexpr int MENU_MAX_ENTRIES = 16;
constexpr int MENU_BUILT_IN_ENTRIES = 5;
constexpr std::size_t MENU_LABEL_OFFSET = 9;
constexpr std::size_t MENU_LABEL_SLOT_BYTES = 31;
constexpr std::size_t MENU_LABEL_CHARS = 30;
constexpr int MENU_COMMAND_SLOTS = 12;
constexpr std::size_t MENU_COMMAND_OFFSET = 505;
constexpr std::size_t MENU_COMMAND_SLOT_BYTES = 41;
constexpr std::size_t MENU_COMMAND_CHARS = 40;
static_assert(MENU_LABEL_OFFSET + MENU_MAX_ENTRIES * MENU_LABEL_SLOT_BYTES == MENU_COMMAND_OFFSET);
static_assert(MENU_COMMAND_OFFSET + MENU_COMMAND_SLOTS * MENU_COMMAND_SLOT_BYTES == MENU_BLOCK_BYTES);

// The block itself. Not const: the installer rewrites these bytes in the program file, and tests
// put custom menus here.
extern unsigned char menu_block[MENU_BLOCK_BYTES];

// Copies label slot index (0..15) into out, at most 30 characters and a zero byte, whatever the
// slot holds; an index out of range gives an empty text.
void menu_label(int index, char (&out)[MENU_LABEL_CHARS + 1]);
// Copies command slot slot (0..11) into out the same way, at most 40 characters.
void menu_command(int slot, char (&out)[MENU_COMMAND_CHARS + 1]);
// The number of entries shown: the index of the first label beginning with '$', else 16.
int menu_entry_count();
