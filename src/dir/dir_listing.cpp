#include "dir/dir_listing.h"

#include <cstdio>
#include <cstring>

#include "console/colours.h"
#include "console/frame.h"
#include "console/video.h"
#include "disk/long_name_sets.h"
#include "platform/dosfs/host_text.h"
#include "platform/layout/directory_entry.h"
#include "platform/terminal/sjis.h"

namespace {

constexpr int SIZE_COLUMN = 13;
constexpr int SIZE_FIELD = 9;
constexpr int DATE_COLUMN = 23;
constexpr int TIME_COLUMN = 32;
constexpr int FLAGS_COLUMN = 38;
constexpr int CLUSTER_COLUMN = 46;
constexpr int CLUSTER_FIELD = 4;
constexpr int WIDE_CLUSTER_COLUMN = 43;
constexpr int WIDE_CLUSTER_FIELD = 7;
constexpr char COLUMN_HEADER[] = "Filename Ext      Size   Date    Time R H S A  Fat";
constexpr char WIDE_COLUMN_HEADER[] = "Filename Ext      Size   Date    Time RHSA Cluster";
static_assert(sizeof COLUMN_HEADER == DIR_LINE_WIDTH + 1 && sizeof WIDE_COLUMN_HEADER == DIR_LINE_WIDTH + 1);
// Nine columns hold sizes up to 999,999,999 bytes; larger ones (up to 4 GB - 1) are shown in
// kilobytes, rounded down, with a K after the number.
constexpr uint32_t LARGEST_SIZE_SHOWN = 999'999'999;
constexpr uint32_t KILOBYTE = 1024;

constexpr char NO_FILE[] = "< NO FILE >";
constexpr int COUNTS_LABEL_COLUMN = 56;
constexpr int COUNTS_LAST_DIGIT_COLUMN = 77;

struct CountRow {
    EntryClass entry_class;
    int row;
    const char* label;
};
constexpr CountRow COUNT_ROWS[ENTRY_CLASSES] = {
    {CLASS_SYSTEM_FILE, 5, "SYSTEM FILE   "},  {CLASS_VOLUME_LABEL, 6, "VOLUME LABEL  "},
    {CLASS_DIRECTORY, 7, "DIRECTORY     "},    {CLASS_USERS_FILE, 8, "USER'S FILE   "},
    {CLASS_DELETED_DIR, 9, "DELETED DIR   "},  {CLASS_DELETED_FILE, 10, "DELETED FILE  "},
    {CLASS_LONG_NAME, 11, "LONG NAME     "},   {CLASS_DELETED_LONG_NAME, 12, "DELETED LFN   "},
};

// A piece's text runs over the name, size, date and time columns (the flag and cluster ones
// would be made up for a piece); the long name of the cursor entry fills the pane below the counts.
constexpr int PIECE_TEXT_COLUMNS = FLAGS_COLUMN - 1;
// The characters of every piece start in one column, after the widest mark ("<LFN 20> "), so
// that the pieces of a set read down the list as one text whatever their numbers.
constexpr int PIECE_MARK_WIDTH = 9;
constexpr int NAME_PANE_TOP = 14;
constexpr int NAME_PANE_BOTTOM = PANE_BOTTOM;
constexpr int NAME_PANE_COLUMN = 54;
constexpr int NAME_PANE_WIDTH = 25;
// "…" in Shift-JIS: the name goes on beyond the pane.
constexpr char NAME_CUT_MARK[] = "\x81\x63";

int entry_count(int last) { return last < 0 ? 0 : (last >= DIR_MAX_ENTRIES ? DIR_MAX_ENTRIES : last + 1); }

// Shift-JIS text for the screen: a control byte would move the terminal, it shows as '?'.
std::string screen_text(std::u16string_view characters) {
    std::string text = platform::dos_text_of_utf16(characters);
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<uint8_t>(text[i]);
        if (platform::sjis_lead_byte(byte) && i + 1 < text.size()) {
            ++i;
        } else if (byte < 0x20 || byte == 0x7F) {
            text[i] = '?';
        }
    }
    return text;
}

// How many bytes of text fit in columns cells, a double-byte character never cut.
std::size_t fitting_bytes(const std::string& text, std::size_t from, std::size_t columns) {
    std::size_t at = from;
    while (at < text.size()) {
        const std::size_t width = platform::sjis_lead_byte(static_cast<uint8_t>(text[at])) && at + 1 < text.size() ? 2 : 1;
        if (at - from + width > columns) break;
        at += width;
    }
    return at - from;
}

struct ColourRule {
    uint8_t bit;
    uint8_t normal;
    uint8_t cursor;
};
constexpr ColourRule COLOUR_RULES[] = {
    {ATTR_SYSTEM, COLOUR_SYSTEM_ENTRY, COLOUR_SYSTEM_ENTRY_CURSOR},
    {ATTR_VOLUME, COLOUR_VOLUME_ENTRY, COLOUR_VOLUME_ENTRY_CURSOR},
    {ATTR_DIRECTORY, COLOUR_DIRECTORY_ENTRY, COLOUR_DIRECTORY_ENTRY_CURSOR},
    {ATTR_READ_ONLY, COLOUR_READ_ONLY_ENTRY, COLOUR_READ_ONLY_ENTRY_CURSOR},
    {ATTR_HIDDEN, COLOUR_HIDDEN_ENTRY, COLOUR_HIDDEN_ENTRY_CURSOR},
};

// Copies at most count bytes into field, stopping at a zero byte as the name fields are read
// everywhere; the rest of the field stays spaces, so the fields after it keep their columns.
void copy_field(char* field, const uint8_t* bytes, int count) {
    for (int i = 0; i < count && bytes[i] != 0; ++i) field[i] = static_cast<char>(bytes[i]);
}

// A number of at most two digits in two columns, a one-digit number in the right one.
void put_two_digits(char* field, unsigned value) {
    value %= 100;
    field[0] = value >= 10 ? static_cast<char>('0' + value / 10) : ' ';
    field[1] = static_cast<char>('0' + value % 10);
}

void put_size(char* field, const DirEntry& entry) {
    char text[SIZE_FIELD + 8];
    if (entry.attributes() & ATTR_VOLUME) {
        std::memcpy(text, "    <VOL>", SIZE_FIELD);
    } else if (entry.attributes() & ATTR_DIRECTORY) {
        std::memcpy(text, "    <DIR>", SIZE_FIELD);
    } else if (entry.size() <= LARGEST_SIZE_SHOWN) {
        std::snprintf(text, sizeof text, "%9lu", static_cast<unsigned long>(entry.size()));
    } else {
        std::snprintf(text, sizeof text, "%8luK", static_cast<unsigned long>(entry.size() / KILOBYTE));
    }
    std::memcpy(field, text, SIZE_FIELD);
}

void put_name(char* field, const DirEntry& entry) {
    copy_field(field, entry.name(), DIR_NAME_BYTES);
    if (entry_is_deleted(entry)) field[0] = '?';
    if (entry.name()[0] == dir_entry::E5_STAND_IN) field[0] = static_cast<char>(DIR_DELETED_MARK);
    const bool label_or_directory = (entry.attributes() & (ATTR_VOLUME | ATTR_DIRECTORY)) != 0;
    if (label_or_directory && entry.ext()[0] == ' ') return;
    field[DIR_NAME_BYTES] = '.';
    copy_field(field + DIR_NAME_BYTES + 1, entry.ext(), DIR_EXT_BYTES);
}

}  // namespace

bool entry_is_deleted(const DirEntry& entry) { return entry.raw[0] == DIR_DELETED_MARK; }

EntryClass entry_class(const DirEntry& entry) {
    if (dir_entry::is_long_name_piece(entry.raw.data()))
        return entry_is_deleted(entry) ? CLASS_DELETED_LONG_NAME : CLASS_LONG_NAME;
    const uint8_t attributes = entry.attributes();
    if (attributes & ATTR_SYSTEM) return CLASS_SYSTEM_FILE;
    if (attributes & ATTR_DIRECTORY) return entry_is_deleted(entry) ? CLASS_DELETED_DIR : CLASS_DIRECTORY;
    if (attributes & ATTR_VOLUME) return CLASS_VOLUME_LABEL;
    return entry_is_deleted(entry) ? CLASS_DELETED_FILE : CLASS_USERS_FILE;
}

uint8_t entry_colour(uint8_t attribute, bool cursor) {
    for (const ColourRule& rule : COLOUR_RULES)
        if (attribute & rule.bit) return cursor ? rule.cursor : rule.normal;
    return cursor ? COLOUR_LIST_CURSOR : COLOUR_VALUE;
}

void format_dir_line(const DirEntry& entry, char (&text)[DIR_LINE_WIDTH + 1], ClusterField field) {
    std::memset(text, ' ', DIR_LINE_WIDTH);
    text[DIR_LINE_WIDTH] = '\0';
    put_name(text, entry);
    put_size(text + SIZE_COLUMN, entry);

    const uint16_t date = entry.date();
    char* date_field = text + DATE_COLUMN;
    put_two_digits(date_field, ((date >> 9) & 0x7F) + 80u);
    date_field[2] = '-';
    put_two_digits(date_field + 3, (date >> 5) & 0x0F);
    date_field[5] = '-';
    put_two_digits(date_field + 6, date & 0x1F);

    const uint16_t time = entry.time();
    char* time_field = text + TIME_COLUMN;
    put_two_digits(time_field, (time >> 11) & 0x1F);
    time_field[2] = ':';
    put_two_digits(time_field + 3, (time >> 5) & 0x3F);

    const uint8_t attributes = entry.attributes();
    char* flags = text + FLAGS_COLUMN;
    const int flag_step = field == ClusterField::SEVEN_DIGITS ? 1 : 2;
    flags[0] = attributes & ATTR_READ_ONLY ? 'R' : '-';
    flags[flag_step] = attributes & ATTR_HIDDEN ? 'H' : '-';
    flags[2 * flag_step] = attributes & ATTR_SYSTEM ? 'S' : '-';
    flags[3 * flag_step] = attributes & ATTR_ARCHIVE ? 'A' : '-';

    // The whole start cluster, high word and all. On a FAT32 volume a damaged entry can hold
    // one of eight digits: it takes the blank before the field rather than lose a digit.
    char cluster[16];
    if (field == ClusterField::SEVEN_DIGITS) {
        const uint32_t start = dir_entry::start_cluster(entry.raw.data(), true);
        const int length = std::snprintf(cluster, sizeof cluster, "%7x", static_cast<unsigned>(start));
        std::memcpy(text + WIDE_CLUSTER_COLUMN + WIDE_CLUSTER_FIELD - length, cluster, static_cast<std::size_t>(length));
    } else {
        std::snprintf(cluster, sizeof cluster, "%4x", static_cast<unsigned>(entry.start_cluster()));
        std::memcpy(text + CLUSTER_COLUMN, cluster, CLUSTER_FIELD);
    }
}

const char* dir_column_header(ClusterField field) {
    return field == ClusterField::SEVEN_DIGITS ? WIDE_COLUMN_HEADER : COLUMN_HEADER;
}

void piece_mark(const DirBuffer& buffer, int last, int index, char (&mark)[PIECE_MARK_BYTES]) {
    mark[0] = '\0';
    const int count = entry_count(last);
    if (index < 0 || index >= count) return;
    const DirEntry& entry = buffer.entries[static_cast<std::size_t>(index)];
    if (entry_is_deleted(entry)) {
        std::snprintf(mark, sizeof mark, "?<LFN>");
        return;
    }
    const bool whole = dir_entry::piece_in_valid_set(buffer.bytes(), static_cast<std::size_t>(count),
                                                     static_cast<std::size_t>(index));
    std::snprintf(mark, sizeof mark, "<%s %u>", whole ? "LFN" : "BAD",
                  static_cast<unsigned>(entry.raw[dir_entry::LONG_NAME_SEQUENCE] & dir_entry::LONG_NAME_MASK));
}

void format_piece_line(const DirBuffer& buffer, int last, int index, char (&text)[DIR_LINE_WIDTH + 1]) {
    std::memset(text, ' ', DIR_LINE_WIDTH);
    text[DIR_LINE_WIDTH] = '\0';
    const int count = entry_count(last);
    if (index < 0 || index >= count) return;
    const DirEntry& entry = buffer.entries[static_cast<std::size_t>(index)];
    char mark[PIECE_MARK_BYTES];
    piece_mark(buffer, last, index, mark);
    char prefix[PIECE_MARK_BYTES + PIECE_MARK_WIDTH];
    std::snprintf(prefix, sizeof prefix, "%-*s", PIECE_MARK_WIDTH, mark);
    std::u16string characters;
    for (std::size_t i = 0; i < dir_entry::LONG_NAME_PIECE_CHARACTERS; ++i) {
        const char16_t c = dir_entry::long_name_character(entry.raw.data(), i);
        if (c == 0 || c == 0xFFFF) continue;
        characters.push_back(c);
    }
    const std::string shown = std::string(prefix) + screen_text(characters);
    std::memcpy(text, shown.data(), fitting_bytes(shown, 0, PIECE_TEXT_COLUMNS));
}

void draw_dir_line(int row, const DirBuffer& buffer, int last, int index, bool cursor, ClusterField field) {
    if (index < 0 || index >= entry_count(last)) return;
    const DirEntry& entry = buffer.entries[static_cast<std::size_t>(index)];
    char text[DIR_LINE_WIDTH + 1];
    if (dir_entry::is_long_name_piece(entry.raw.data())) {
        format_piece_line(buffer, last, index, text);
        put_text(DIR_LIST_COLUMN, row, text, cursor ? COLOUR_LONG_NAME_ENTRY_CURSOR : COLOUR_LONG_NAME_ENTRY);
        return;
    }
    format_dir_line(entry, text, field);
    put_text(DIR_LIST_COLUMN, row, text, entry_colour(entry.attributes(), cursor));
}

int draw_dir_page(int top, int last, const DirBuffer& buffer, ClusterField field) {
    if (last == -1) {
        put_text(DIR_LIST_COLUMN, DIR_LIST_TOP_ROW, NO_FILE, COLOUR_VALUE);
        return top + DIR_PAGE_ROWS - 1;
    }
    char blank[DIR_LINE_WIDTH + 1];
    std::memset(blank, ' ', DIR_LINE_WIDTH);
    blank[DIR_LINE_WIDTH] = '\0';
    for (int i = top; i < top + DIR_PAGE_ROWS; ++i) {
        const int row = DIR_LIST_TOP_ROW + (i - top);
        if (i > last || i < 0 || i >= DIR_MAX_ENTRIES) {
            put_text(DIR_LIST_COLUMN, row, blank, COLOUR_VALUE);
        } else {
            draw_dir_line(row, buffer, last, i, false, field);
        }
    }
    return top + DIR_PAGE_ROWS - 1;
}

void compact_entry_name(char* destination, const uint8_t* name, const uint8_t* extension) {
    int length = 0;
    for (int i = 0; i < DIR_NAME_BYTES && name[i] != ' ' && name[i] != 0; ++i)
        destination[length++] = name[i] == DIR_DELETED_MARK ? '?' : static_cast<char>(name[i]);
    // A stored 05h is the lead byte E5h of the name's first character: paths name it so.
    if (name[0] == dir_entry::E5_STAND_IN) destination[0] = static_cast<char>(DIR_DELETED_MARK);
    destination[length++] = '.';
    for (int i = 0; i < DIR_EXT_BYTES && extension[i] != ' ' && extension[i] != 0; ++i)
        destination[length++] = static_cast<char>(extension[i]);
    destination[length] = '\0';
}

void draw_dir_counts(int last, const DirBuffer& buffer) {
    int counts[ENTRY_CLASSES] = {};
    for (int i = 0; i <= last && i < DIR_MAX_ENTRIES; ++i)
        ++counts[entry_class(buffer.entries[static_cast<std::size_t>(i)])];
    clear_right_pane();
    for (const CountRow& line : COUNT_ROWS) {
        put_text(COUNTS_LABEL_COLUMN, line.row, line.label, COLOUR_LABEL);
        char number[12];
        const int digits = std::snprintf(number, sizeof number, "%d", counts[line.entry_class]);
        put_text(COUNTS_LAST_DIGIT_COLUMN + 1 - digits, line.row, number, COLOUR_VALUE);
    }
}

bool entry_long_name(const DirBuffer& buffer, int last, int index, std::string& shift_jis) {
    const int count = entry_count(last);
    if (index < 0 || index >= count) return false;
    const dir_entry::LongName set =
        dir_entry::long_name_before(buffer.bytes(), static_cast<std::size_t>(count), static_cast<std::size_t>(index));
    if (!set.valid) return false;
    shift_jis = screen_text(set.name);
    return true;
}

namespace {

// A deleted entry's long name as Undel brings it back: its deleted set, whole, right before it.
// Among deleted files of like aliases it tells which one is which.
bool deleted_long_name(const DirBuffer& buffer, int last, int index, std::string& shift_jis) {
    const int count = entry_count(last);
    if (index < 0 || index >= count || !entry_is_deleted(buffer.entries[static_cast<std::size_t>(index)]))
        return false;
    const long_name_sets::SetRestore set = long_name_sets::restorable_set(
        buffer.bytes(), static_cast<std::size_t>(count), static_cast<std::size_t>(index));
    if (!set.possible) return false;
    shift_jis = screen_text(set.name);
    return true;
}

}  // namespace

void draw_long_name_pane(const DirBuffer& buffer, int last, int index) {
    const std::string blank(NAME_PANE_WIDTH, ' ');
    for (int row = NAME_PANE_TOP; row <= NAME_PANE_BOTTOM; ++row)
        put_text(NAME_PANE_COLUMN, row, blank.c_str(), COLOUR_VALUE);
    std::string name;
    if (!entry_long_name(buffer, last, index, name) && !deleted_long_name(buffer, last, index, name)) return;
    std::size_t at = 0;
    for (int row = NAME_PANE_TOP; row <= NAME_PANE_BOTTOM && at < name.size(); ++row) {
        std::size_t take = fitting_bytes(name, at, NAME_PANE_WIDTH);
        if (row == NAME_PANE_BOTTOM && at + take < name.size()) {
            // The last row ends with the mark: the name is cut before it.
            take = fitting_bytes(name, at, NAME_PANE_WIDTH - 2);
            const std::string shown = name.substr(at, take) + NAME_CUT_MARK;
            put_text(NAME_PANE_COLUMN, row, shown.c_str(), COLOUR_VALUE);
            return;
        }
        put_text(NAME_PANE_COLUMN, row, name.substr(at, take).c_str(), COLOUR_VALUE);
        at += take;
    }
}
