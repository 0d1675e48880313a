// The font maker's pure parts and the font service it reads, in process.
#include "fontmake/font_maker.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <unistd.h>

#include "fixture_font.h"
#include "platform/terminal/dos_info.h"
#include "platform/terminal/font.h"

namespace {

using fontmake_test::Pattern;

// The pairs sit where the mapping bends. 0x2160 gets trail byte 0x80 because 0x7F is skipped; row
// 0x22 shares lead byte 0x81 with row 0x21 and starts at 0x9F; 0x5F21 jumps to lead byte 0xE0,
// past the half-width katakana bytes.
TEST(JisToSjis, StandardConversion) {
    struct Case { uint16_t jis, sjis; };
    const Case cases[] = {
        {0x2121, 0x8140}, {0x2160, 0x8180}, {0x2221, 0x819F}, {0x3021, 0x889F},
        {0x5F21, 0xE040}, {0x7E7E, 0xEFFC}, {0x7F21, 0xF040}, {0x2D21, 0x8740},
    };
    for (const Case& c : cases) EXPECT_EQ(jis_to_sjis(c.jis), c.sjis) << std::hex << c.jis;
}

// One switch may carry several letters in either case, so "/iST" sets three options. A '-'
// introduces a switch as well as the '/' passed in, and unknown letters change no option.
TEST(ParseArguments, GroupsLettersAndFileNames) {
    struct Case {
        std::vector<std::string> arguments;
        bool k, two, i, s, t;
        std::string file_name;
    };
    const Case cases[] = {
        {{"/k", "a.fnt"}, true, false, false, false, false, "a.fnt"},
        {{"-K", "a.fnt"}, true, false, false, false, false, "a.fnt"},
        {{"/K2", "a.fnt"}, true, true, false, false, false, "a.fnt"},
        {{"/iST"}, false, false, true, true, true, ""},
        {{"-x", "/q9", "a.fnt"}, false, false, false, false, false, "a.fnt"},     // unknown letters
        {{"a.fnt", "/s", "b.fnt"}, false, false, false, true, false, "b.fnt"},   // later name wins
        {{"/", "-", "c"}, false, false, false, false, false, "c"},
    };
    for (const Case& c : cases) {
        const FontMakerOptions options = parse_arguments(c.arguments, '/');
        EXPECT_EQ(options.ruled_lines_only, c.k) << c.arguments[0];
        EXPECT_EQ(options.no_level2_kanji, c.two) << c.arguments[0];
        EXPECT_EQ(options.no_machine_dependent, c.i) << c.arguments[0];
        EXPECT_EQ(options.trim_empty, c.s) << c.arguments[0];
        EXPECT_EQ(options.trim_solid, c.t) << c.arguments[0];
        EXPECT_EQ(options.file_name, c.file_name) << c.arguments[0];
    }
}

TEST(ParseArguments, SwitchCharacterIsAsked) {
    EXPECT_EQ(platform::dos_switch_char(), '/');
    EXPECT_TRUE(parse_arguments({"+k"}, '+').ruled_lines_only);
    EXPECT_EQ(parse_arguments({"/k"}, '+').file_name, "/k");
}

// Asks row_left_out about each row in ascending order, so that a test can compare the whole set
// and notice a row dropped by mistake as well as one kept.
std::vector<int> rows_kept(const FontMakerOptions& options) {
    std::vector<int> rows;
    for (int row = FIRST_ROW; row <= HALF_WIDTH_ROW; ++row) {
        if (!row_left_out(options, row)) rows.push_back(row);
    }
    return rows;
}

TEST(RowLeftOut, OptionsLeaveOutTheirRows) {
    FontMakerOptions none;
    EXPECT_EQ(rows_kept(none).size(), 96u);

    FontMakerOptions ruled;
    ruled.ruled_lines_only = true;
    EXPECT_EQ(rows_kept(ruled), (std::vector<int>{0x28, 0x2B, 0x2C}));

    FontMakerOptions ruled_machine = ruled;
    // The options add up: 0x2B and 0x2C are ruled-line rows but also machine-dependent ones, so
    // only 0x28 survives both.
    ruled_machine.no_machine_dependent = true;
    EXPECT_EQ(rows_kept(ruled_machine), (std::vector<int>{0x28}));

    FontMakerOptions level2;
    level2.no_level2_kanji = true;
    const std::vector<int> kept = rows_kept(level2);
    // Rows 0x50 to 0x7E, 47 of them, are dropped and 49 remain. The last three entries show both
    // edges of the gap: 0x4F is followed directly by 0x7F and 0x80.
    EXPECT_EQ(kept.size(), 96u - (0x7E - 0x50 + 1));
    EXPECT_EQ(kept[kept.size() - 3], 0x4F);
    EXPECT_EQ(kept[kept.size() - 2], 0x7F);
    EXPECT_EQ(kept.back(), 0x80);

    FontMakerOptions machine;
    machine.no_machine_dependent = true;
    for (int row : {0x29, 0x2F, 0x75, 0x7E}) EXPECT_TRUE(row_left_out(machine, row)) << std::hex << row;
    for (int row : {0x28, 0x30, 0x74, 0x7F, 0x80}) EXPECT_FALSE(row_left_out(machine, row)) << std::hex << row;
}

// An entry takes five bytes, one for the size and four for the offset, so entry 1 begins at byte
// 5. Entry 0 is not set here and has to come out as zeros.
TEST(EncodeHeader, SizeByteThenLittleEndianOffset) {
    FontFileHeader header;
    header.glyph_size[1] = 32;
    header.row_offset[1] = 0x12345678;
    const auto bytes = encode_header(header);
    EXPECT_EQ(bytes[5], 32);
    EXPECT_EQ(bytes[6], 0x78);
    EXPECT_EQ(bytes[7], 0x56);
    EXPECT_EQ(bytes[8], 0x34);
    EXPECT_EQ(bytes[9], 0x12);
    for (std::size_t i = 0; i < 5; ++i) EXPECT_EQ(bytes[i], 0);
}

// The font service over a fixture font named by the environment.
class FontService : public ::testing::Test {
protected:
    // Only the folder is made here. A test that needs a font must write the file before it calls
    // open; MissingOrEmptyFontIsAnError relies on the file not existing yet.
    void SetUp() override {
        directory_ = fontmake_test::make_temp_directory("zelfnt-font");
        ASSERT_FALSE(directory_.empty());
        font_path_ = directory_ + "/fixture.hex";
    }
    // The file goes before the folder because rmdir removes only an empty directory. Closing the
    // font and dropping the variable keep one test's font from reaching the next in the same
    // process.
    void TearDown() override {
        platform::close_display_font();
        unsetenv(platform::FONT_PATH_VARIABLE);
        std::remove(font_path_.c_str());
        rmdir(directory_.c_str());
    }
    bool open(std::string& error) {
        setenv(platform::FONT_PATH_VARIABLE, font_path_.c_str(), 1);
        return platform::open_display_font(error);
    }
    // The 0xEE filling exposes bytes the service did not write, also where zeros are expected.
    // Sixteen rows of width / 8 bytes make width * 2, so 16 bytes are compared at width 8 and 32
    // at width 16.
    Pattern read(uint16_t code, int width) {
        Pattern pattern(platform::MAX_PATTERN_BYTES, 0xEE);
        EXPECT_TRUE(platform::dos_v_read_font(code, width, 16, pattern.data()));
        pattern.resize(static_cast<std::size_t>(width * 2));
        return pattern;
    }
    std::string directory_;
    std::string font_path_;
};

TEST_F(FontService, FullWidthHalfWidthAndMissingGlyphs) {
    const uint32_t kanji = fontmake_test::code_point_of_sjis(0x889F);   // JIS 0x3021
    ASSERT_NE(kanji, 0u);
    const Pattern wide = fontmake_test::distinct_pattern(1, 32);
    const Pattern letter = fontmake_test::distinct_pattern(2, 16);
    const Pattern katakana = fontmake_test::distinct_pattern(3, 16);
    fontmake_test::write_hex_font(font_path_, {{'A', letter}, {0xFF71, katakana}, {kanji, wide}});
    std::string error;
    ASSERT_TRUE(open(error)) << error;

    EXPECT_EQ(read(0x889F, 16), wide);
    EXPECT_EQ(read('A', 8), letter);
    EXPECT_EQ(read(0xB1, 8), katakana);                 // half-width katakana byte 0xB1
    EXPECT_EQ(read(0x88A0, 16), Pattern(32, 0));         // a kanji the font lacks
    EXPECT_EQ(read(0x80, 8), Pattern(16, 0));            // no character at all
    EXPECT_EQ(read(0x8120, 16), Pattern(32, 0));         // invalid trail byte
    uint8_t untouched[32] = {};
    // The font has this kanji, so only the size can be the reason to refuse. A 24 by 24 pattern
    // takes 72 bytes, more than the buffer holds, so the refusal must come before any such write.
    EXPECT_FALSE(platform::dos_v_read_font(0x889F, 24, 24, untouched));
}

TEST_F(FontService, NarrowGlyphAtFullWidthIsCentred) {
    const uint32_t section = fontmake_test::code_point_of_sjis(0x8198);   // the section sign
    ASSERT_NE(section, 0u);
    Pattern narrow(16, 0);
    narrow[3] = 0xF1;
    fontmake_test::write_hex_font(font_path_, {{section, narrow}});
    std::string error;
    ASSERT_TRUE(open(error)) << error;
    Pattern expected(32, 0);
    // Row 3 is one byte in the narrow glyph but bytes 6 and 7 at full width. Moving 0xF1 four
    // pixels to the right gives 0x0F10, hence 0x0F and 0x10.
    expected[6] = 0x0F;
    expected[7] = 0x10;
    EXPECT_EQ(read(0x8198, 16), expected);
}

// 'Z' stands before 'B' in the file, so lookup must not depend on the order of lines. The 0041
// line has one byte instead of sixteen: 'A' reads as blank, not as a partial glyph, and the bad
// lines do not stop the load.
TEST_F(FontService, UnsortedLinesAndJunkAreHandled) {
    const Pattern a = fontmake_test::distinct_pattern(4, 16);
    const Pattern b = fontmake_test::distinct_pattern(5, 16);
    fontmake_test::write_text_file(font_path_, "not a glyph\n" + fontmake_test::hex_line('Z', a) +
                                                   "0041:12\r\n" + fontmake_test::hex_line('B', b));
    std::string error;
    ASSERT_TRUE(open(error)) << error;
    EXPECT_EQ(read('Z', 8), a);
    EXPECT_EQ(read('B', 8), b);        // after 'Z' in the file
    EXPECT_EQ(read('A', 8), Pattern(16, 0));
}

TEST_F(FontService, SettingNamesTheFont) {
    setenv(platform::FONT_PATH_VARIABLE, font_path_.c_str(), 1);
    EXPECT_EQ(platform::display_font_path(), font_path_);
    setenv(platform::FONT_PATH_VARIABLE, "", 1);
    EXPECT_EQ(platform::display_font_path(), platform::DEFAULT_FONT_PATH);
    unsetenv(platform::FONT_PATH_VARIABLE);
    EXPECT_EQ(platform::display_font_path(), platform::DEFAULT_FONT_PATH);
}

TEST_F(FontService, MissingOrEmptyFontIsAnError) {
    std::string error;
    EXPECT_FALSE(open(error));
    EXPECT_NE(error.find(font_path_), std::string::npos) << error;

    fontmake_test::write_text_file(font_path_, "no glyphs in here\n");
    // Cleared so that the search below sees only what the second open reports.
    error.clear();
    EXPECT_FALSE(open(error));
    EXPECT_NE(error.find("no glyphs"), std::string::npos) << error;
}

TEST_F(FontService, LastCellTrimsOnlyTrailingEmptyOrSolidCells) {
    std::map<uint32_t, Pattern> glyphs;
    for (int cell = FIRST_CELL; cell <= LAST_FULL_WIDTH_CELL; ++cell) {
        const uint32_t code_point = fontmake_test::code_point_of_sjis(jis_to_sjis(static_cast<uint16_t>(0x3000 | cell)));
        ASSERT_NE(code_point, 0u);
        // Row 0x30 ends in three stretches: patterns up to 0x79, no glyphs from 0x7A to 0x7C, and
        // solid cells at 0x7D and 0x7E. Cell 0x30 is a hole in the middle, which must not shorten
        // the row because trimming works from the end.
        if (cell >= 0x7D) glyphs[code_point] = Pattern(32, 0xFF);
        else if (cell < 0x7A && cell != 0x30) glyphs[code_point] = fontmake_test::distinct_pattern(cell, 32);
    }
    fontmake_test::write_hex_font(font_path_, glyphs);
    std::string error;
    ASSERT_TRUE(open(error)) << error;

    FontMakerOptions options;
    EXPECT_EQ(last_cell(options, 0x30), 0x7E);
    options.trim_solid = true;
    // The solid 0x7E and 0x7D go, and trimming stops at 0x7C because empty cells still count.
    EXPECT_EQ(last_cell(options, 0x30), 0x7C);
    options.trim_empty = true;
    EXPECT_EQ(last_cell(options, 0x30), 0x79);    // 0x7A to 0x7C are empty
    EXPECT_EQ(last_cell(options, 0x31), NO_CELL);  // a row without glyphs
    options.trim_solid = false;
    EXPECT_EQ(last_cell(options, 0x30), 0x7E);    // solid cells stay without T
}

TEST(DosText, ShiftJisBecomesUtf8) {
    if (platform::user_charset_is_shift_jis()) GTEST_SKIP() << "the locale is Shift-JIS";
    EXPECT_EQ(platform::dos_text_for_user("\x82\xa0"), "\xe3\x81\x82");          // HIRAGANA A
    EXPECT_EQ(platform::dos_text_for_user("\xb1"), "\xef\xbd\xb1");              // half-width A
    EXPECT_EQ(platform::dos_text_for_user("8081: \x81  "), "8081: ?  ");         // lone lead byte
    EXPECT_EQ(platform::dos_text_for_user("\x81"), "?");
    EXPECT_EQ(platform::dos_text_for_user("\x7f\xa0\xfd"), "???");
    // A lead and a trail byte without a character (JIS 0x2841, 0x2921) are one unknown
    // character: its trail byte must not show as a half-width character of its own.
    EXPECT_EQ(platform::dos_text_for_user("2841: \x84\xbf  "), "2841: ??  ");
    // Trail byte 0x40 alone would be '@', yet the pair gives one '?' for each of its bytes, so the
    // text keeps its width. The next pair is then read from its own lead byte.
    EXPECT_EQ(platform::dos_text_for_user("\x85\x40\x82\xa0"), "??\xe3\x81\x82");
}

// Bytes 00h-1Fh are plain ASCII to the converter, but a terminal acts on them: a listing
// of raw data must show them as '?', in every character set the user may have.
TEST(DosText, ControlCharactersNeverReachTheTerminal) {
    std::string every_control;
    for (int byte = 0; byte < 0x20; ++byte) every_control.push_back(static_cast<char>(byte));
    every_control.push_back('\x7f');
    EXPECT_EQ(platform::dos_text_for_user(every_control), std::string(0x21, '?'));
    EXPECT_EQ(platform::dos_text_for_user("\x1b[2J\x1b]0;x\a"), "?[2J?]0;x?");
    // The length is passed because a plain literal would end at the zero byte.
    EXPECT_EQ(platform::dos_text_for_user(std::string("a\0b", 3)), "a?b");
    // A double-byte character next to a control character stays whole.
    const std::string hiragana = platform::dos_text_for_user("\x82\xa0");
    // The expected text comes from the converter itself, so the check does not depend on the
    // user's character set.
    EXPECT_EQ(platform::dos_text_for_user("\r\x82\xa0\n"), "?" + hiragana + "?");
}

// The console writer keeps a message's own line ends, tabs and bells, and nothing else.
TEST(DosText, MessagesKeepTheirLayout) {
    // mkstemp writes the final name into this array, so a pointer to a string literal would not
    // do.
    char name[] = "/tmp/dos-text-XXXXXX";
    const int descriptor = mkstemp(name);
    ASSERT_GE(descriptor, 0);
    std::FILE* stream = fdopen(descriptor, "w+b");
    ASSERT_NE(stream, nullptr);
    platform::write_dos_text(stream, "\a\tCan't x\r\x1b[H !\n\n");
    // A stream opened for update needs a repositioning call between writing and reading; this one
    // also goes back to the start.
    std::rewind(stream);
    char buffer[64] = {};
    const std::size_t count = std::fread(buffer, 1, sizeof buffer, stream);
    std::fclose(stream);
    unlink(name);
    // CR and ESC each become '?', while the bell, tab and line feeds, which dos_text_for_user
    // would replace, come through unchanged.
    EXPECT_EQ(std::string(buffer, count), "\a\tCan't x??[H !\n\n");
}

}  // namespace
