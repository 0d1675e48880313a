#include "shell/viewers/menu_block.h"

// One string literal, so that the block sits in the program file byte for byte as laid out in
// menu_block.h; the literal's own terminating zero is the last byte of command slot 11.
[[gnu::used]] unsigned char menu_block[MENU_BLOCK_BYTES] =
    "__menu__" "\0"
    "Disk infomation               " "\0"  // label 0
    "SECTOR -- view/edit           " "\0"  // label 1
    "FAT    -- view/edit           " "\0"  // label 2
    "DIRECTORY                     " "\0"  // label 3
    "MIRROR                        " "\0"  // label 4
    "FAT organization  (KLOB.EXE)  " "\0"  // label 5
    "Retrievable format(VESK.EXE)  " "\0"  // label 6
    "Disk retrieve     (MURD.EXE)  " "\0"  // label 7
    "DISK examination  (PAWL.EXE)  " "\0"  // label 8
    "Floppy disk copy  (TIRF.EXE)  " "\0"  // label 9
    "File copy/move (GORVINE.EXE)  " "\0"  // label 10
    "Dos Command                   " "\0"  // label 11
    "$                             " "\0"  // label 12
    "$                             " "\0"  // label 13
    "$                             " "\0"  // label 14
    "$                             " "\0"  // label 15
    "!KLOB %d                                " "\0"  // command 0
    "!VESK %d                                " "\0"  // command 1
    "!MURD %d                                " "\0"  // command 2
    "!PAWL %d                                " "\0"  // command 3
    "!TIRF                                   " "\0"  // command 4
    "!GORVINE                                " "\0"  // command 5
    "$                                       " "\0"  // command 6
    "                                        " "\0"  // command 7
    "                                        " "\0"  // command 8
    "                                        " "\0"  // command 9
    "                                        " "\0"  // command 10
    "                                        "        // command 11
    ;

namespace {

// Copies a slot up to its zero byte or its capacity, whichever comes first; an installer that
// filled a slot to the brim must not make the menu read into the next one.
void copy_slot(std::size_t offset, std::size_t chars, char* out) {
    std::size_t length = 0;
    while (length < chars && menu_block[offset + length] != 0) {
        out[length] = static_cast<char>(menu_block[offset + length]);
        ++length;
    }
    out[length] = 0;
}

}  // namespace

void menu_label(int index, char (&out)[MENU_LABEL_CHARS + 1]) {
    out[0] = 0;
    if (index < 0 || index >= MENU_MAX_ENTRIES) return;
    copy_slot(MENU_LABEL_OFFSET + MENU_LABEL_SLOT_BYTES * static_cast<std::size_t>(index), MENU_LABEL_CHARS, out);
}

void menu_command(int slot, char (&out)[MENU_COMMAND_CHARS + 1]) {
    out[0] = 0;
    if (slot < 0 || slot >= MENU_COMMAND_SLOTS) return;
    copy_slot(MENU_COMMAND_OFFSET + MENU_COMMAND_SLOT_BYTES * static_cast<std::size_t>(slot), MENU_COMMAND_CHARS,
              out);
}

int menu_entry_count() {
    for (int i = 0; i < MENU_MAX_ENTRIES; ++i) {
        if (menu_block[MENU_LABEL_OFFSET + MENU_LABEL_SLOT_BYTES * static_cast<std::size_t>(i)] == '$') return i;
    }
    return MENU_MAX_ENTRIES;
}
