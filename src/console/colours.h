// The colours of every screen, each named once by what it shows. A cell's colour is one
// attribute byte: background in the high four bits, foreground in the low four (1 blue,
// 2 green, 4 red, 8 bright; 0x1E is yellow on blue).
//
// Some names share a byte. Each of them shows something else that only happens to look the
// same, so that either can change alone:
//   0x11 the check's hidden cursor, a hidden entry and the cursor line on it;
//   0x12 a pane's heading, the rulers, the chain being built, a bad cluster already marked,
//        a read-only entry, a deleted file that can come back whole;
//   0x13 the prompt below a pane, a directory entry;
//   0x14 the frame, a bad cluster a file still uses, a deleted file that cannot come back;
//   0x15 the FAT grid's labels, a system entry;
//   0x1C a warning, the chain being traced;
//   0x1E a label, the program's name, a deleted file of which a part can come back;
//   0x21 the chain-building cursor, the cursor line on a read-only entry, the inserting cursor;
//   0x31 the COPY mode word, the idle copy mark, the cursor line on a directory, the stamp
//        editors' cursor;
//   0x6E why a write failed, the stamp editors' frame;
//   0xE1 the cursor, the search's mode word, what was typed into a short input;
//   0xF0 the cursor in the list of deleted files, an input field's empty cells;
//   0xF1 the cursor line on a plain entry or an empty directory, the VIEW mode word.
#pragma once

#include <cstdint>

// The frame every full screen shares, and the text on its blue.
constexpr uint8_t COLOUR_FRAME = 0x14;
constexpr uint8_t COLOUR_LABEL = 0x1E;           // "Drive : ", "sector  : ", a list's column header
constexpr uint8_t COLOUR_VALUE = 0x1F;           // values, list lines, menu items, blank pane cells
constexpr uint8_t COLOUR_PROGRAM_TITLE = 0x1E;
constexpr uint8_t COLOUR_BANNER = 0x1B;
constexpr uint8_t COLOUR_TITLE = 0x1A;           // a screen's title and subtitle on the divider
constexpr uint8_t COLOUR_FN_LABEL = 0x71;
constexpr uint8_t COLOUR_HEADING = 0x12;         // a heading inside a pane
constexpr uint8_t COLOUR_PROMPT = 0x13;          // "Hit any key " below a pane's text
constexpr uint8_t COLOUR_WARNING = 0x1C;         // a drive that takes no writes, a short image
constexpr uint8_t COLOUR_PLAIN = 0x07;           // the terminal's own grey on black

// Cursors, and the mode word of the sector and FAT editors.
constexpr uint8_t COLOUR_CURSOR = 0xE1;          // the cell under the cursor, the chosen line of a menu or list
constexpr uint8_t COLOUR_LIST_CURSOR = 0xF1;     // the cursor line on a plain directory entry or on none
constexpr uint8_t COLOUR_MODE_VIEW = 0xF1;
constexpr uint8_t COLOUR_MODE_EDIT = 0x41;
constexpr uint8_t COLOUR_MODE_COPY = 0x31;
constexpr uint8_t COLOUR_MODE_SEARCH = 0xE1;     // "SR" in the mode word's place while a search runs
constexpr uint8_t COLOUR_RULER = 0x12;           // the offsets along and down a dump of bytes

// The sector editor's copy mark: bright while a key is awaited, dim while a command runs.
constexpr uint8_t COLOUR_MARK = 0xB1;
constexpr uint8_t COLOUR_MARK_IDLE = 0x31;

// The FAT editor's grid: a cell's colour says which walk it is on, the cursor's which mode runs.
constexpr uint8_t COLOUR_GRID_LABEL = 0x15;
constexpr uint8_t COLOUR_TRACED = 0x1C;          // the chain being traced, and its panel
constexpr uint8_t COLOUR_CHAINED = 0x12;         // the chain being built, and its panel
constexpr uint8_t COLOUR_TRACE_CURSOR = 0xC1;
constexpr uint8_t COLOUR_CHAIN_CURSOR = 0x21;
constexpr uint8_t COLOUR_CHECK_CURSOR = 0x11;    // blue on blue: the check shows no cursor
// The check's log: a bad cluster already marked, and one that a file still uses.
constexpr uint8_t COLOUR_BAD_REGISTERED = 0x12;
constexpr uint8_t COLOUR_BAD_IN_USE = 0x14;
// An entry in which the FAT copies on the disk differ, while they are shown side by side.
constexpr uint8_t COLOUR_COPIES_DIFFER = 0x1D;

// The directory list: an entry's first attribute bit in the order system, volume, directory,
// read-only, hidden picks its colour; an entry with none of them is COLOUR_VALUE. A hidden
// entry is blue on blue, under the cursor too.
constexpr uint8_t COLOUR_SYSTEM_ENTRY = 0x15;
constexpr uint8_t COLOUR_SYSTEM_ENTRY_CURSOR = 0x51;
constexpr uint8_t COLOUR_VOLUME_ENTRY = 0x16;
constexpr uint8_t COLOUR_VOLUME_ENTRY_CURSOR = 0x61;
constexpr uint8_t COLOUR_DIRECTORY_ENTRY = 0x13;
constexpr uint8_t COLOUR_DIRECTORY_ENTRY_CURSOR = 0x31;
constexpr uint8_t COLOUR_READ_ONLY_ENTRY = 0x12;
constexpr uint8_t COLOUR_READ_ONLY_ENTRY_CURSOR = 0x21;
constexpr uint8_t COLOUR_HIDDEN_ENTRY = 0x11;
constexpr uint8_t COLOUR_HIDDEN_ENTRY_CURSOR = 0x11;
// A long-name piece (in the list as a line of its own, deleted or not).
constexpr uint8_t COLOUR_LONG_NAME_ENTRY = 0x17;
constexpr uint8_t COLOUR_LONG_NAME_ENTRY_CURSOR = 0x70;

// The list of deleted files the tracker kept, and how much of the one under the cursor can
// come back.
constexpr uint8_t COLOUR_DELETED_FILE_CURSOR = 0xF0;
constexpr uint8_t COLOUR_RETRIEVE_ABLE = 0x12;
constexpr uint8_t COLOUR_RETRIEVE_PARTIAL = 0x1E;
constexpr uint8_t COLOUR_RETRIEVE_UNABLE = 0x14;

// The pop-ups over a screen: notices, questions, inputs, and the attribute and stamp editors.
constexpr uint8_t COLOUR_BOX_TEXT = 0x6F;
constexpr uint8_t COLOUR_BOX_REASON = 0x6E;      // why a write failed, below a notice's text
constexpr uint8_t COLOUR_NOTICE_FRAME = 0x67;
constexpr uint8_t COLOUR_QUESTION_FRAME = 0x6B;
constexpr uint8_t COLOUR_LINE_INPUT_FRAME = 0x6A;
constexpr uint8_t COLOUR_STAMP_FRAME = 0x6E;
constexpr uint8_t COLOUR_STAMP_CURSOR = 0x31;
constexpr uint8_t COLOUR_EMPTY_FIELD = 0xF0;
constexpr uint8_t COLOUR_TYPED = 0xE1;           // what was typed into a short input
constexpr uint8_t COLOUR_INSERT_CURSOR = 0x21;   // the line input's cursor while it inserts
constexpr uint8_t COLOUR_SHADOW = 0x01;          // below and right of a pop-up or the help window

// The help window.
constexpr uint8_t COLOUR_HELP_FRAME = 0x27;
constexpr uint8_t COLOUR_HELP_TEXT = 0x2F;

// The text file pager, on black.
constexpr uint8_t COLOUR_PAGER_NAME = 0x03;
constexpr uint8_t COLOUR_PAGER_KEYS = 0x0E;
constexpr uint8_t COLOUR_PAGER_PAGE_NUMBER = 0x0C;
constexpr uint8_t COLOUR_PAGER_TEXT = 0x0F;
constexpr uint8_t COLOUR_PAGER_LINE_END = 0x02;
