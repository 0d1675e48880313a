// The directory list: each field of a line, colours and classes, the page, the short name and
// the counts, on entries built byte by byte.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "console/frame.h"
#include "console/video.h"
#include "dir/dir_listing.h"
#include "platform/layout/directory_entry.h"
#include "platform/terminal/headless.h"
#include "platform/terminal/terminal_render.h"

namespace {

namespace hl = platform::headless;

// Packs the 16-bit FAT date: years since 1980 from bit 9, the month from bit 5, the day in the low
// five bits. 1993-05-07 gives 13 << 9 | 5 << 5 | 7 = 1AA7h, the default date of make_entry.
// Nothing is masked, so a month above 15 or a day above 31 would spill into the field beside it.
uint16_t dos_date(int year, int month, int day) {
    return static_cast<uint16_t>(((year - 1980) << 9) | (month << 5) | day);
}
// Seconds are stored in units of two, so an odd second is lost: 23:59:58 keeps 29 in the low five
// bits. 9:05:00 gives 9 << 11 | 5 << 5 = 48A0h.
uint16_t dos_time(int hour, int minute, int second) {
    return static_cast<uint16_t>((hour << 11) | (minute << 5) | (second / 2));
}

// name11 is the raw name field, eight name bytes and three of extension, padded with spaces. The
// copy takes 11 bytes whatever the string's length, so a shorter one would be read past its end. A
// name with a zero byte in it has to come as a std::string built with its length. Left at their
// defaults, date and time show as "93- 5- 7  0: 0".
DirEntry make_entry(const std::string& name11, uint8_t attributes, uint32_t size = 0, uint16_t cluster = 0,
                    uint16_t date = 0x1AA7, uint16_t time = 0) {
    DirEntry entry;
    std::memcpy(entry.raw.data(), name11.data(), 11);
    entry.set_attributes(attributes);
    entry.set_size(size);
    entry.set_start_cluster(cluster);
    entry.set_date(date);
    entry.set_time(time);
    return entry;
}

// A long-name piece: sequence byte, up to 13 characters (then 0000h and FFFFh), the checksum.
DirEntry make_piece(uint8_t sequence, const std::u16string& characters, uint8_t checksum) {
    DirEntry piece;
    piece.raw[dir_entry::LONG_NAME_SEQUENCE] = sequence;
    piece.set_attributes(dir_entry::LONG_NAME_ATTRIBUTES);
    piece.raw[dir_entry::LONG_NAME_CHECKSUM] = checksum;
    // The position runs on across the runs, because the characters of a piece are not contiguous
    // in the 32 bytes: each run continues the name where the one before it stopped.
    std::size_t position = 0;
    for (const dir_entry::LongNameRun& run : dir_entry::LONG_NAME_RUNS) {
        for (std::size_t c = 0; c < run.characters; ++c, ++position) {
            // The first position past the text gets the terminator 0000h and the rest FFFFh:
            // "lost" fills positions 0 to 3, the zero goes to 4 and the filler to 5 and up. A text
            // that fills the whole piece gets neither.
            const char16_t value = position < characters.size() ? characters[position]
                                   : position == characters.size() ? char16_t{0}
                                                                    : char16_t{0xFFFF};
            store_le16(piece.raw.data() + run.offset + 2 * c, value);
        }
    }
    return piece;
}

// The extra byte is for the terminator. The result ends at the first zero byte, so a zero copied
// from a name into the line would shorten it and fail the comparison with the full-width text.
std::string line_of(const DirEntry& entry) {
    char text[DIR_LINE_WIDTH + 1];
    format_dir_line(entry, text);
    return text;
}

TEST(DirLine, fields_stand_in_their_columns) {
    const DirEntry entry = make_entry("README  TXT", ATTR_ARCHIVE | ATTR_READ_ONLY, 1234, 0x1A,
                                      dos_date(1993, 5, 7), dos_time(9, 5, 0));
    const std::string line = line_of(entry);
    ASSERT_EQ(line.size(), 50u);
    EXPECT_EQ(line, "README  .TXT      1234 93- 5- 7  9: 5 R - - A   1a");
    // They line up with the column header.
    const std::string header = "Filename Ext      Size   Date    Time R H S A  Fat";
    EXPECT_EQ(header.size(), 50u);
    // In the line above, R stands at column 38 and A at 44; " A " is found at 43 because the
    // search starts with the blank before the letter.
    EXPECT_EQ(header.find('R'), 38u);
    EXPECT_EQ(header.find(" A "), 43u);
}

// One row of the table: `what` is printed when the comparison fails, and `expected` is the whole
// line with its padding, so a field that moves by one column fails too.
struct LineCase {
    const char* what;
    DirEntry entry;
    const char* expected;
};

TEST(DirLine, table_of_entries) {
    // Sizes past nine digits are divided by 1024 and rounded down: 1000000000 / 1024 = 976562.5
    // shows as 976562K, and FFFFFFFFh as 4194303K. A directory or label with a blank extension
    // drops the dot, a file keeps it. The year is shown by its last two digits, so 2000 reads " 0"
    // and date FFFFh, which is 2107-15-31, reads " 7-15-31". With every attribute bit set, the
    // volume bit wins over the directory bit for the size field.
    const LineCase cases[] = {
        {"no extension", make_entry("README     ", 0, 0, 0, dos_date(2000, 12, 31), dos_time(23, 59, 58)),
         "README  .            0  0-12-31 23:59 - - - -    0"},
        {"directory without extension", make_entry("DOS        ", ATTR_DIRECTORY, 0, 0x1A3, dos_date(2079, 1, 1)),
         "DOS              <DIR> 79- 1- 1  0: 0 - - - -  1a3"},
        {"directory with extension", make_entry("OLD     BAK", ATTR_DIRECTORY, 0, 2),
         "OLD     .BAK     <DIR> 93- 5- 7  0: 0 - - - -    2"},
        {"volume label", make_entry("MYDISK     ", ATTR_VOLUME | ATTR_ARCHIVE, 0, 0),
         "MYDISK           <VOL> 93- 5- 7  0: 0 - - - A    0"},
        {"deleted file", make_entry("\xE5OO     TXT", ATTR_ARCHIVE, 7, 0xFFFF),
         "?OO     .TXT         7 93- 5- 7  0: 0 - - - A ffff"},
        {"deleted directory", make_entry("\xE5UB        ", ATTR_DIRECTORY, 0, 5),
         "?UB              <DIR> 93- 5- 7  0: 0 - - - -    5"},
        {"largest size in nine columns", make_entry("BIG        ", 0, 999999999),
         "BIG     .    999999999 93- 5- 7  0: 0 - - - -    0"},
        {"a gigabyte is shown in kilobytes", make_entry("HUGE       ", 0, 1000000000),
         "HUGE    .      976562K 93- 5- 7  0: 0 - - - -    0"},
        {"2^31 and more never negative", make_entry("NEG        ", 0, 0xFFFFFFFF),
         "NEG     .     4194303K 93- 5- 7  0: 0 - - - -    0"},
        {"attribute FFh", make_entry("ALL     SET", 0xFF, 5),
         "ALL     .SET     <VOL> 93- 5- 7  0: 0 R H S A    0"},
        {"zero byte ends the name, the fields keep their columns", make_entry(std::string("AB\0CDEFGT\0T", 11), 0, 1),
         "AB      .T           1 93- 5- 7  0: 0 - - - -    0"},
        {"hour and minute beyond the clock", make_entry("ODD        ", 0, 0, 0, 0xFFFF, 0xFFFF),
         "ODD     .            0  7-15-31 31:63 - - - -    0"},
    };
    for (const LineCase& c : cases) EXPECT_EQ(line_of(c.entry), c.expected) << c.what;
}

TEST(DirLine, control_bytes_of_a_name_stay_in_their_cells) {
    // The literal is split after \x07 because A and B are hex digits and would be read as part of
    // the escape.
    const DirEntry entry = make_entry("\x01\x02\x1B\x07" "AB  TXT", 0, 3);
    const std::string line = line_of(entry);
    EXPECT_EQ(line.substr(0, 4), "\x01\x02\x1B\x07");
    EXPECT_EQ(line.substr(8, 14), ".TXT         3");
}

// The cases with several bits set fix the precedence: system wins over hidden, read-only wins over
// hidden, and FFh takes the system colour. An entry with no bit set looks like one with only the
// archive bit.
TEST(DirLine, colours_follow_the_first_matching_bit) {
    struct ColourCase {
        uint8_t attribute;
        uint8_t normal;
        uint8_t cursor;
    };
    // The cursor colour is the normal one with its two nibbles swapped, 15h to 51h. For a hidden
    // entry 11h swaps to itself: foreground and background are equal, with or without the cursor.
    const ColourCase cases[] = {
        {ATTR_SYSTEM | ATTR_HIDDEN, 0x15, 0x51}, {ATTR_VOLUME, 0x16, 0x61},       {ATTR_DIRECTORY, 0x13, 0x31},
        {ATTR_READ_ONLY | ATTR_HIDDEN, 0x12, 0x21}, {ATTR_HIDDEN, 0x11, 0x11},    {ATTR_ARCHIVE, 0x1F, 0xF1},
        {0x00, 0x1F, 0xF1},                       {0xFF, 0x15, 0x51},
    };
    for (const ColourCase& c : cases) {
        // The attribute is widened to int for the failure message, since a uint8_t would be
        // printed as a character.
        EXPECT_EQ(entry_colour(c.attribute, false), c.normal) << int{c.attribute};
        EXPECT_EQ(entry_colour(c.attribute, true), c.cursor) << int{c.attribute};
    }
}

// The long-name test has to come before the system test, because attribute 0Fh contains the system
// bit. It ignores the top two bits, so CFh is still a piece. System and volume label in turn come
// before the deleted mark: a name starting with E5h stays in those classes.
TEST(DirLine, classes_in_their_order) {
    struct ClassCase {
        const char* name;
        uint8_t attribute;
        EntryClass expected;
    };
    const ClassCase cases[] = {
        {"\xE5YS        ", ATTR_SYSTEM, CLASS_SYSTEM_FILE},     {"\xE5UB        ", ATTR_DIRECTORY, CLASS_DELETED_DIR},
        {"SUB        ", ATTR_DIRECTORY, CLASS_DIRECTORY},      {"\xE5" "ABEL      ", ATTR_VOLUME, CLASS_VOLUME_LABEL},
        {"\xE5ILE    TXT", ATTR_ARCHIVE, CLASS_DELETED_FILE},  {"FILE    TXT", ATTR_ARCHIVE, CLASS_USERS_FILE},
        {"SYSDIR     ", ATTR_SYSTEM | ATTR_DIRECTORY, CLASS_SYSTEM_FILE},
        {"\x41" "a b c d e ", 0x0F, CLASS_LONG_NAME},             {"\xE5" "a b c d e ", 0x0F, CLASS_DELETED_LONG_NAME},
        {"\x01" "a b c d e ", 0xCF, CLASS_LONG_NAME},
    };
    for (const ClassCase& c : cases) EXPECT_EQ(entry_class(make_entry(c.name, c.attribute)), c.expected) << c.name;
}

// Each field is cut at its first space or zero byte, so "A B     C D" becomes "A.C". The dot is
// written even without an extension, and E5h turns into '?' at any position, not only the first.
// The longest result, "ABCDEFGH.IJK", needs 13 bytes with its terminator.
TEST(DirName, compact_form_of_name_and_extension) {
    struct NameCase {
        // A std::string, not a char pointer, so that the last case can carry zero bytes inside its
        // 11.
        std::string field;
        const char* expected;
    };
    const NameCase cases[] = {
        {"COMMAND COM", "COMMAND.COM"}, {"README     ", "README."},  {"\xE5" "EADME  TXT", "?EADME.TXT"},
        {"A\xE5" "B     C  ", "A?B.C"},     {"ABCDEFGHIJK", "ABCDEFGH.IJK"}, {"A B     C D", "A.C"},
        {std::string("AB\0DEFGHI\0K", 11), "AB.I"},
    };
    for (const NameCase& c : cases) {
        DirEntry entry = make_entry(c.field, 0);
        char out[COMPACT_NAME_BYTES];
        compact_entry_name(out, entry.name(), entry.ext());
        EXPECT_STREQ(out, c.expected);
    }
}

// A name whose first byte is the lead byte E5h is stored with 05h (蕁 = E5h 40h, 藺 = E5h 61h).
// The list shows the character, as DOS does, and the NAME.EXT form that paths are built from
// holds E5h again, not the stand-in nor the '?' of a deleted entry.
TEST(DirName, a_stored_05_shows_as_the_lead_byte_e5_in_the_list_and_the_path) {
    for (const char* trail : {"\x40", "\x61"}) {
        const DirEntry entry = make_entry(std::string("\x05") + trail + "      TXT", ATTR_ARCHIVE, 1);
        EXPECT_EQ(line_of(entry).substr(0, 12), std::string("\xE5") + trail + "      .TXT");
        char out[COMPACT_NAME_BYTES];
        compact_entry_name(out, entry.name(), entry.ext());
        EXPECT_EQ(std::string(out), std::string("\xE5") + trail + ".TXT");
        // 05h is not the deleted mark, so the entry still counts as a live file.
        EXPECT_EQ(entry_class(entry), CLASS_USERS_FILE);
    }
}

class DirPage : public ::testing::Test {
protected:
    // The headless screen must be started before the frame is drawn on it. The tests write over
    // this frame, and one compares its divider with the list's edge.
    void SetUp() override {
        hl::start();
        draw_frame();
    }
    // Must stay declared before `buffer`: members are initialised in the order of their
    // declaration, and the reference is bound to what this pointer holds. GoogleTest builds a new
    // fixture for each test, so entries do not carry over.
    const std::unique_ptr<DirBuffer> held = std::make_unique<DirBuffer>();   // 2 MB: on the heap
    DirBuffer& buffer = *held;
};

TEST_F(DirPage, empty_directory_shows_no_file_and_zero_counts) {
    put_text(3, 6, "untouched", 0x07);
    // The second argument is the index of the last entry, not a count, so -1 means an empty list.
    // The result is the index that belongs to the bottom row, first + 17 for the 18 rows 5 to 22.
    EXPECT_EQ(draw_dir_page(0, -1, buffer), 17);
    EXPECT_EQ(hl::text_at(3, 5, 11), "< NO FILE >");
    EXPECT_EQ(hl::attr_at(3, 5), 0x1F);
    // An empty list writes its message only; the row below keeps what was there.
    EXPECT_EQ(hl::text_at(3, 6, 9), "untouched");
    draw_dir_counts(-1, buffer);
    for (int row = 5; row <= 10; ++row) EXPECT_EQ(hl::text_at(77, row, 1), "0") << row;
}

TEST_F(DirPage, rows_past_the_last_entry_are_blank) {
    // The size equals the index, so the text of a row tells which entry was drawn there.
    for (int i = 0; i < 20; ++i) buffer.entries[i] = make_entry("FILE    TXT", 0, static_cast<uint32_t>(i));
    // The result is not limited to the last entry: 18 + 17 = 35, although the list ends at 19.
    EXPECT_EQ(draw_dir_page(18, 19, buffer), 35);
    EXPECT_EQ(hl::text_at(3, 5, 22), "FILE    .TXT        18");
    EXPECT_EQ(hl::text_at(3, 6, 22), "FILE    .TXT        19");
    for (int row = 7; row <= 22; ++row) {
        EXPECT_EQ(hl::text_at(3, row, 50), std::string(50, ' ')) << row;
        EXPECT_EQ(hl::attr_at(3, row), 0x1F);
        EXPECT_EQ(hl::attr_at(52, row), 0x1F);
    }
    // The list never reaches the pane divider.
    EXPECT_EQ(hl::char_at(53, 5), hl::char_at(53, 4));
}

TEST_F(DirPage, line_takes_the_entry_colour) {
    buffer.entries[0] = make_entry("IO      SYS", ATTR_SYSTEM | ATTR_HIDDEN, 10);
    buffer.entries[1] = make_entry("HIDDEN     ", ATTR_HIDDEN, 10);
    draw_dir_page(0, 1, buffer);
    EXPECT_EQ(hl::attr_at(3, 5), 0x15);
    EXPECT_EQ(hl::attr_at(52, 5), 0x15);
    EXPECT_EQ(hl::attr_at(3, 6), 0x11);
    // Redraws entry 0 alone on row 5 as the cursor line; its colour goes from 15h to 51h.
    draw_dir_line(5, buffer, 1, 0, true);
    EXPECT_EQ(hl::attr_at(20, 5), 0x51);
}

TEST_F(DirPage, shift_jis_names_show_as_their_characters) {
    // 日本 (93FAh 967Bh) as the name: the cells hold the bytes, the terminal shows the two
    // double-width characters.
    buffer.entries[0] = make_entry("\x93\xfa\x96\x7b    TXT", ATTR_ARCHIVE, 1);
    draw_dir_page(0, 0, buffer);
    EXPECT_EQ(hl::text_at(3, 5, 12), "\x93\xfa\x96\x7b    .TXT");
    platform::ScreenRenderer renderer;
    std::string out;
    renderer.render(platform::capture_shown_page(), out);
    // These are the UTF-8 bytes of the two characters in a row, so the renderer must also put
    // nothing between them.
    EXPECT_NE(out.find("\xE6\x97\xA5\xE6\x9C\xAC"), std::string::npos);
}

TEST_F(DirPage, counts_by_class_right_aligned) {
    // Names and attributes are paired by position. "." and ".." count as directories, which makes
    // three with SUB.
    const char* names[] = {".          ", "..         ", "SUB        ", "\xE5UB2       ", "IO      SYS",
                           "LABEL      ", "\xE5ONE    TXT", "\xE5TWO    TXT", "FILE    TXT"};
    const uint8_t attributes[] = {ATTR_DIRECTORY, ATTR_DIRECTORY, ATTR_DIRECTORY, ATTR_DIRECTORY, ATTR_SYSTEM,
                                  ATTR_VOLUME,    ATTR_ARCHIVE,   ATTR_ARCHIVE,   ATTR_ARCHIVE};
    for (int i = 0; i < 9; ++i) buffer.entries[i] = make_entry(names[i], attributes[i]);
    // A thousand more plain files bring USER'S FILE to 1001, enough to show the padding of a
    // four-digit count. The last index is 1008, and the six counts add up to 1009 entries.
    for (int i = 9; i < 1009; ++i) buffer.entries[i] = make_entry("MANY    TXT", 0);
    draw_dir_counts(1008, buffer);
    const struct {
        int row;
        const char* label;
        const char* count;
    } rows[] = {{5, "SYSTEM FILE   ", "    1"}, {6, "VOLUME LABEL  ", "    1"}, {7, "DIRECTORY     ", "    3"},
                {8, "USER'S FILE   ", " 1001"}, {9, "DELETED DIR   ", "    1"}, {10, "DELETED FILE  ", "    2"}};
    for (const auto& r : rows) {
        EXPECT_EQ(hl::text_at(56, r.row, 14), r.label);
        EXPECT_EQ(hl::attr_at(56, r.row), 0x1E);
        EXPECT_EQ(hl::text_at(73, r.row, 5), r.count) << r.label;
        EXPECT_EQ(hl::attr_at(77, r.row), 0x1F);
    }
}

// Pieces are lines of their own: a whole set's, a damaged one's and a deleted one's, each with
// its characters in Shift-JIS, in the long-name colour; they are counted apart, so the counts
// add up to the entries; the pane shows the name of the entry after a whole set only.
TEST_F(DirPage, long_name_pieces_lines_counts_and_the_pane) {
    const DirEntry owner = make_entry("______~1TXT", ATTR_ARCHIVE, 3);
    // The checksum is taken over the owner's 11-byte short name; a piece carrying it belongs to
    // that entry.
    const uint8_t sum = dir_entry::long_name_checksum(owner.raw.data());
    // A set is stored backwards, the last piece first: 42h is number 2 with the last-piece bit
    // 40h, then comes number 1, then the owner. The second piece uses all 13 characters and so has
    // no terminator.
    buffer.entries[0] = make_piece(0x42, u"xyz\u540d.txt", sum);                  // xyz名.txt
    buffer.entries[1] = make_piece(0x01, u"\u65e5\u672c\u8a9e\u306e\u30d5\u30a1\u30a4\u30eb\u00e9\x01" u"abc", sum);
    buffer.entries[2] = owner;
    buffer.entries[3] = make_piece(0x41, u"lost", static_cast<uint8_t>(sum + 1));   // not this entry's
    buffer.entries[4] = make_entry("PLAIN   TXT", ATTR_ARCHIVE, 1);
    buffer.entries[5] = make_piece(dir_entry::DELETED_MARK, u"gone", sum);
    buffer.entries[6] = make_piece(0x41, u"at the end", sum);                      // no entry after it
    draw_dir_page(0, 6, buffer);
    EXPECT_EQ(hl::text_at(3, 5, 50), "<LFN 2>  xyz\x96\xbc.txt" + std::string(50 - 18, ' '));
    // 日本語のファイル, then 'é' and the control character as '?': cut at the time column's end.
    EXPECT_EQ(hl::text_at(3, 6, 37),
              "<LFN 1>  \x93\xfa\x96\x7b\x8c\xea\x82\xcc\x83\x74\x83\x40\x83\x43\x83\x8b??abc" + std::string(7, ' '));
    EXPECT_EQ(hl::text_at(3, 6 + 2, 20), "<BAD 1>  lost       ");
    EXPECT_EQ(hl::text_at(3, 10, 13), "?<LFN>   gone");
    EXPECT_EQ(hl::text_at(3, 11, 50), "<BAD 1>  at the end" + std::string(31, ' '));
    // The rows of the pieces at 0, 1, 3, 5 and 6; rows 7 and 9 hold ordinary entries. Both edges
    // are checked, so the colour must cover the full width of the line.
    for (int row : {5, 6, 8, 10, 11}) {
        EXPECT_EQ(hl::attr_at(3, row), 0x17) << row;
        EXPECT_EQ(hl::attr_at(52, row), 0x17) << row;
    }
    draw_dir_line(5, buffer, 6, 0, true);
    // Not the swapped nibbles of 17h, which would be 71h: the long-name cursor has a colour of its
    // own.
    EXPECT_EQ(hl::attr_at(3, 5), 0x70);

    draw_dir_counts(6, buffer);
    // The damaged pieces at 3 and 6 count with the two good ones; the deleted piece has its own
    // row.
    EXPECT_EQ(hl::text_at(56, 11, 22), "LONG NAME            4");
    EXPECT_EQ(hl::text_at(56, 12, 22), "DELETED LFN          1");
    int total = 0;
    // Eight columns cover the padding and the digits, and stoi skips the leading blanks. Four
    // pieces, one deleted piece and two user's files make the seven entries.
    for (int row = 5; row <= 12; ++row) total += std::stoi(hl::text_at(70, row, 8));
    EXPECT_EQ(total, 7);

    // With the cursor on the owner, the pane joins the pieces by number, the reverse of their
    // order on disk. Piece 1 takes 21 columns and "xyz" three more, which leaves one of the 25.
    draw_long_name_pane(buffer, 6, 2);
    // 名 would take the row's 25th column and the next row's first: it starts the next row.
    EXPECT_EQ(hl::text_at(54, 14, 25),
              "\x93\xfa\x96\x7b\x8c\xea\x82\xcc\x83\x74\x83\x40\x83\x43\x83\x8b??abcxyz ");
    EXPECT_EQ(hl::text_at(54, 15, 25), "\x96\xbc.txt" + std::string(19, ' '));
    // A piece itself, a stray piece, an entry with only a stray piece before it, and the piece at
    // the end of the list. The first call also has to wipe the name drawn above.
    for (int index : {0, 3, 4, 6}) {
        draw_long_name_pane(buffer, 6, index);
        for (int row = 14; row <= 22; ++row) EXPECT_EQ(hl::text_at(54, row, 25), std::string(25, ' ')) << index;
    }
}

// The characters of a set read down the list in one column: a piece numbered 10 or more, one of
// one digit and a deleted piece (whose number is gone) start their characters alike.
TEST_F(DirPage, piece_characters_line_up_whatever_the_piece_number) {
    // No short entry follows, so the live pieces are all marked BAD. The number shown leaves out
    // the last-piece bit: 4Ah is 40h + 10, while 2Bh is plain 43.
    buffer.entries[0] = make_piece(0x4A, u"end.txt", 0x11);
    buffer.entries[1] = make_piece(0x09, u"ninth piece..", 0x11);
    buffer.entries[2] = make_piece(dir_entry::DELETED_MARK, u"a deleted one", 0x11);
    buffer.entries[3] = make_piece(0x2B, u"stray", 0x22);
    draw_dir_page(0, 3, buffer);
    const struct {
        int row;
        const char* mark;
        const char* characters;
    } rows[] = {{5, "<BAD 10> ", "end.txt"},
                {6, "<BAD 9>  ", "ninth piece.."},
                {7, "?<LFN>   ", "a deleted one"},
                {8, "<BAD 43> ", "stray"}};
    for (const auto& r : rows) {
        // The mark is padded to nine columns, the width of the longest one with its blank, so the
        // characters start at screen column 12 in each row.
        EXPECT_EQ(hl::text_at(3, r.row, 9), r.mark) << r.row;
        EXPECT_EQ(hl::text_at(3 + 9, r.row, static_cast<int>(std::strlen(r.characters))), r.characters) << r.row;
    }
}

}  // namespace
