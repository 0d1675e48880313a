// The menu block: labels and command lines of the main menu, kept in initialised data so that
// the menu installer can find it in the program file by its marker and rewrite it in place.
// The layout is in menu_block_layout.h, which the menu installer shares.
#pragma once

#include "shell/viewers/menu_block_layout.h"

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
