// One directory as a list: an entry as a 50-column line, a page of 18 lines, the short
// NAME.EXT form of an entry's name, and the counts of the entries by class.
#pragma once

#include <cstdint>
#include <string>

#include "disk/directory.h"

constexpr int DIR_PAGE_ROWS = 18;
constexpr int DIR_LIST_TOP_ROW = 5;
constexpr int DIR_LIST_COLUMN = 3;
constexpr int DIR_LINE_WIDTH = 50;
constexpr int DIR_HEADER_ROW = 4;
// NAME.EXT and its zero: 8 + 1 + 3 + 1.
constexpr int COMPACT_NAME_BYTES = 13;

// The classes of the counts. A long-name piece is one of the last two whatever its attribute
// bits; the others are tested in their order here (the first match wins).
enum EntryClass : uint8_t {
    CLASS_SYSTEM_FILE,
    CLASS_DELETED_DIR,
    CLASS_DIRECTORY,
    CLASS_VOLUME_LABEL,
    CLASS_DELETED_FILE,
    CLASS_USERS_FILE,
    CLASS_LONG_NAME,
    CLASS_DELETED_LONG_NAME,
    ENTRY_CLASSES
};

bool entry_is_deleted(const DirEntry& entry);
EntryClass entry_class(const DirEntry& entry);
uint8_t entry_colour(uint8_t attribute, bool cursor);

// The start cluster's field at the end of a line: four digits for FAT12 and FAT16; a FAT32
// cluster number takes up to seven (0FFFFFF6h), so there the four flags stand side by side to
// make room for them.
enum class ClusterField : uint8_t { FOUR_DIGITS, SEVEN_DIGITS };
// The column header over the lines, for the field.
const char* dir_column_header(ClusterField field);

// The 50 characters of an entry's line, without writing them.
void format_dir_line(const DirEntry& entry, char (&text)[DIR_LINE_WIDTH + 1],
                     ClusterField field = ClusterField::FOUR_DIGITS);
// The mark of the long-name piece at index (0..last) as its line shows it: "<LFN 2>", "<BAD 2>"
// or "?<LFN>" (format_piece_line below).
constexpr int PIECE_MARK_BYTES = 16;
void piece_mark(const DirBuffer& buffer, int last, int index, char (&mark)[PIECE_MARK_BYTES]);
// The line of the long-name piece at index (0..last): "<LFN 2> " and its characters in
// Shift-JIS for a piece of a whole set, "<BAD 2> " for one that belongs to none, "?<LFN> " for
// a deleted one; nothing in the flag and cluster columns.
void format_piece_line(const DirBuffer& buffer, int last, int index, char (&text)[DIR_LINE_WIDTH + 1]);
// The line of entry index (0..last): a short entry's or a piece's.
void draw_dir_line(int row, const DirBuffer& buffer, int last, int index, bool cursor,
                   ClusterField field = ClusterField::FOUR_DIGITS);
// Rows 5..22 from entries top..top+17; returns top + 17. An empty directory (last -1) shows
// "< NO FILE >" on row 5 only.
int draw_dir_page(int top, int last, const DirBuffer& buffer, ClusterField field = ClusterField::FOUR_DIGITS);
// destination (at least COMPACT_NAME_BYTES) gets NAME.EXT: the name up to its first space,
// every E5h as '?' (a first byte 05h as E5h), always a dot, the extension up to its first space.
void compact_entry_name(char* destination, const uint8_t* name, const uint8_t* extension);
void draw_dir_counts(int last, const DirBuffer& buffer);
// The long name of entry index, when a whole set of pieces precedes it, in Shift-JIS.
bool entry_long_name(const DirBuffer& buffer, int last, int index, std::string& shift_jis);
// Rows 14..22 of the right pane: the long name of entry index wrapped over them (ended by a
// mark when it does not fit), blank when it has none; for a deleted entry, the deleted name
// Undel brings back with it.
void draw_long_name_pane(const DirBuffer& buffer, int last, int index);
