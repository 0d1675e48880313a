// Hex formatting and parsing, bounded copies, the Shift-JIS classifier and the dump page.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "console/video.h"
#include "platform/terminal/headless.h"
#include "platform/terminal/sjis.h"
#include "sector/hex.h"

namespace hl = platform::headless;

namespace {

// The value is 16 bits wide and its high byte is dropped, so 0x1A3 gives "A3" and 0xFF00 gives
// "00".
TEST(FormatHexByte, WritesTwoUpperCaseDigitsOfTheLowByte) {
    const struct {
        uint16_t value;
        const char* text;
    } cases[] = {{0, "00"}, {0x0F, "0F"}, {0xAB, "AB"}, {255, "FF"}, {0x1A3, "A3"}, {0xFF00, "00"}};
    for (const auto& c : cases) {
        // No zero stands in the buffer beforehand, so the string comparison holds only if
        // format_hex_byte writes its own terminator into text[2].
        char text[3] = {'x', 'x', 'x'};
        format_hex_byte(c.value, text);
        EXPECT_STREQ(text, c.text) << c.value;
    }
}

// The first character is the high digit even when it stands alone: "5" gives 5 * 16 + 0 = 0x50.
// "G1" gives 0 * 16 + 1. A third character does not count towards the value, yet the whole text is
// turned to upper case in place, so "1a3" gives 0x1A and leaves "1A3".
TEST(ParseHexByte, ReadsTwoDigitsAndCountsOtherCharactersAsZero) {
    const struct {
        const char* input;
        uint8_t value;
        const char* after;   // the caller's text after the call
    } cases[] = {
        {"ff", 255, "FF"}, {"5", 0x50, "5"}, {"A", 0xA0, "A"}, {"zz", 0, "ZZ"},
        {"G1", 0x01, "G1"}, {"7f", 0x7F, "7F"}, {"1a3", 0x1A, "1A3"}, {" 9", 0x09, " 9"},
    };
    for (const auto& c : cases) {
        // The parser writes into its argument, so it gets a writable copy and not the literal.
        char text[8];
        std::strcpy(text, c.input);
        EXPECT_EQ(parse_hex_byte(text), c.value) << c.input;
        EXPECT_STREQ(text, c.after) << c.input;
    }
}

// A short text fills the low digits here, unlike in parse_hex_byte: "7" is 7, not 0x7000. A
// character that is no digit keeps its place as a zero, so "12G4" is 0x1204.
TEST(ParseHexWord, RightAlignsShortTexts) {
    const struct {
        const char* input;
        uint16_t value;
    } cases[] = {{"1F", 0x001F}, {"FFFF", 0xFFFF}, {"abcd", 0xABCD}, {"", 0}, {"7", 7},
                 {"12G4", 0x1204}, {"100", 0x100}, {"B20", 0x0B20}};
    for (const auto& c : cases) EXPECT_EQ(parse_hex_word(c.input), c.value) << c.input;
}

// A ninth character makes the result 0, even if all of them are zeros. Since "" and "00000000"
// give 0 as well, a caller cannot tell a text that is too long from a real zero by the result.
TEST(ParseHexLong, ReadsUpToEightDigitsAndGivesZeroForLonger) {
    const struct {
        const char* input;
        uint32_t value;
    } cases[] = {{"123456789", 0}, {"00000000", 0}, {"FFFFFFFF", 0xFFFFFFFFu}, {"1G", 0x10},
                 {"FFFF", 65535}, {"12345678", 0x12345678}, {"10000", 0x10000}, {"", 0},
                 {"b", 0xB}, {"0000000000", 0}};
    for (const auto& c : cases) EXPECT_EQ(parse_hex_long(c.input), c.value) << c.input;
}

TEST(CopyBounded, StopsAtTheCountOrAtTheSourceEnd) {
    // A directory entry's name and extension fields follow each other without a zero.
    const char entry[] = "COMMAND COM";
    // Room for 8 name characters, the dot, 3 extension characters and the zero.
    char name[13];
    std::memset(name, '#', sizeof name);
    copy_bounded(name, entry, 8);
    EXPECT_STREQ(name, "COMMAND ");
    // The count leaves out the terminator: 8 characters fill name[0] to name[7], the zero goes to
    // name[8], and name[9] must keep its filler.
    EXPECT_EQ(name[9], '#') << "nothing written past n + 1 bytes";

    append_bounded(name, ".", 1);
    append_bounded(name, entry + 8, 3);
    EXPECT_STREQ(name, "COMMAND .COM");

    char shorter[9];
    std::memset(shorter, '#', sizeof shorter);
    // The source ends before the count does. Two characters and a zero are written, and the rest
    // is not padded up to the count.
    copy_bounded(shorter, "AB", 8);
    EXPECT_STREQ(shorter, "AB");
    EXPECT_EQ(shorter[3], '#');

    char empty[4] = {'#', '#', '#', '#'};
    // A count of 0 still writes the terminator, which the append below needs to find the end of
    // the text.
    copy_bounded(empty, "XYZ", 0);
    EXPECT_STREQ(empty, "");
    append_bounded(empty, "QRST", 2);
    EXPECT_STREQ(empty, "QR");
}

TEST(DbcsByteClass, ClassifiesLeadAndTrailBytesByContext) {
    const uint8_t lead_trail_single[] = {0x82, 0xA0, 0x41};
    EXPECT_EQ(dbcs_byte_class(lead_trail_single, lead_trail_single + 0), DBCS_LEAD);
    EXPECT_EQ(dbcs_byte_class(lead_trail_single, lead_trail_single + 1), DBCS_TRAIL);
    EXPECT_EQ(dbcs_byte_class(lead_trail_single, lead_trail_single + 2), DBCS_SINGLE);

    // What counts is the number of high bytes directly before the position. 0x41 ends the run, so
    // the four bytes after it have 0, 1, 2 and 3 high bytes before them: an even number makes a
    // lead, an odd one a trail.
    const uint8_t parity[] = {0x41, 0x82, 0xA0, 0x82, 0xA0};
    EXPECT_EQ(dbcs_byte_class(parity, parity + 1), DBCS_LEAD);
    EXPECT_EQ(dbcs_byte_class(parity, parity + 2), DBCS_TRAIL);
    EXPECT_EQ(dbcs_byte_class(parity, parity + 3), DBCS_LEAD);
    EXPECT_EQ(dbcs_byte_class(parity, parity + 4), DBCS_TRAIL);

    // 0x40..0x7E and 0x80 can only close a character: after a lead byte, or not at all.
    const uint8_t low_trail[] = {0x88, 0x40, 0x80, 0x41};
    EXPECT_EQ(dbcs_byte_class(low_trail, low_trail + 1), DBCS_TRAIL);
    // The same byte 0x40 as above, but the text now starts at it, so the lead byte before it is
    // out of sight.
    EXPECT_EQ(dbcs_byte_class(low_trail + 1, low_trail + 1), DBCS_SINGLE);
    EXPECT_EQ(dbcs_byte_class(low_trail, low_trail + 2), DBCS_SINGLE);   // 0x40 is no lead

    // Never a character byte.
    const uint8_t singles[] = {0x82, 0x20, 0x82, 0x7F, 0x82, 0xFD, 0x82, 0xFF};
    // The odd indexes are the bytes under test; each follows a 0x82 that would take a valid trail
    // byte.
    for (int i = 1; i < 8; i += 2) EXPECT_EQ(dbcs_byte_class(singles, singles + i), DBCS_SINGLE) << i;

    // Half-width katakana take part in the parity count like any other high byte.
    const uint8_t katakana[] = {0xB1, 0xB2, 0x82};
    // Two high bytes precede this 0x82, an even number; in odd_run there is one, so the same byte
    // becomes a trail.
    EXPECT_EQ(dbcs_byte_class(katakana, katakana + 2), DBCS_LEAD);
    const uint8_t odd_run[] = {0xB1, 0x82};
    EXPECT_EQ(dbcs_byte_class(odd_run, odd_run + 1), DBCS_TRAIL);
}

TEST(SjisLeadByte, CoversBothLeadRanges) {
    // The counter is an int because a uint8_t would wrap from 255 to 0 and the loop would not end.
    for (int byte = 0; byte < 256; ++byte) {
        const bool expected = (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC);
        EXPECT_EQ(platform::sjis_lead_byte(static_cast<uint8_t>(byte)), expected) << byte;
    }
}

// Starts each test on a fresh headless screen with a sector whose bytes equal the low byte of
// their offset, so a dumped value tells where it was read from.
class DumpPageTest : public ::testing::Test {
protected:
    void SetUp() override {
        hl::start();
        select_display_page(0);
        char_panel_style = CHAR_PANEL_ASCII;
        for (std::size_t i = 0; i < sector.size(); ++i) sector[i] = static_cast<uint8_t>(i);
    }
    // The panel style is a global that outlives the test, so a test that chose the string panel
    // must not pass it on.
    void TearDown() override { char_panel_style = CHAR_PANEL_ASCII; }

    std::vector<uint8_t> sector = std::vector<uint8_t>(513, 0);   // bytes per sector + 1
};

TEST_F(DumpPageTest, PutHexWritesDigitsInTheAttribute) {
    // Just the low bits are shown: the low byte C5 of 0x1C5, and the low four bits B of 0x2B.
    put_hex_byte(10, 2, 0x1C5, 0x4E);
    put_hex_digit(13, 2, 0x2B, 0x1F);
    EXPECT_EQ(hl::text_at(10, 2, 4), "C5 B");
    EXPECT_EQ(hl::attr_at(10, 2), 0x4E);
    EXPECT_EQ(hl::attr_at(11, 2), 0x4E);
    EXPECT_EQ(hl::attr_at(13, 2), 0x1F);
    EXPECT_EQ(hl::attr_at(12, 2), 0x07) << "the cell between is untouched";
}

TEST_F(DumpPageTest, SecondHalfOfASectorShowsOffsetsFrom0100) {
    draw_dump_page(16, 31, sector.data());
    for (int i = 0; i < 16; ++i) {
        const int row = 7 + i;
        char offset[5];
        std::snprintf(offset, sizeof offset, "%04X", 0x100 + 16 * i);
        EXPECT_EQ(hl::text_at(1, row, 4), offset) << row;
        EXPECT_EQ(hl::attr_at(1, row), 0x12);
    }
    // Line 16 holds the bytes 00..0F again (offset 0x100 & 0xFF).
    EXPECT_EQ(hl::text_at(6, 7, 48), "00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F ");
    EXPECT_EQ(hl::attr_at(6, 7), 0x1F);
    EXPECT_EQ(hl::attr_at(8, 7), 0x07) << "the gap between two bytes is not written";
    EXPECT_EQ(hl::text_at(6, 22, 47), "F0 F1 F2 F3 F4 F5 F6 F7 F8 F9 FA FB FC FD FE FF");
}

TEST_F(DumpPageTest, LinesPastTheSectorAreBlanked) {
    // Fills the area with a foreign character and attribute, so that a cell the page fails to
    // blank shows up.
    for (int row = 7; row <= 22; ++row) {
        for (int column = 0; column < 80; ++column) put_cell(column, row, '#', 0x70);
    }
    draw_dump_page(31, 31, sector.data());
    EXPECT_EQ(hl::text_at(1, 7, 4), "01F0");
    for (int row = 8; row <= 22; ++row) {
        EXPECT_EQ(hl::text_at(1, row, 4), "    ") << row;
        EXPECT_EQ(hl::attr_at(1, row), 0x12);
        for (int i = 0; i < 16; ++i) EXPECT_EQ(hl::text_at(6 + 3 * i, row, 2), "  ") << row;
        // 17 columns, 59 to 75: one for each of the 16 bytes, and one for a trail byte taken over
        // from the next line.
        EXPECT_EQ(hl::text_at(59, row, 17), std::string(17, ' ')) << row;
        EXPECT_EQ(hl::attr_at(75, row), 0x1F);
        EXPECT_EQ(hl::char_at(76, row), '#') << "nothing beyond column 75";
    }
}

// The bytes sit on both sides of each limit: 0x20 to 0x7F and 0xA0 to 0xDF appear as they are, the
// others as a dot.
TEST_F(DumpPageTest, AsciiPanelShowsPrintableAndKatakanaBytes) {
    const uint8_t line[16] = {'A', 0x00, 0x1F, 0x20, 0x7E, 0x7F, 0x80, 0x9F,
                              0xA0, 0xB1, 0xDF, 0xE0, 0xFF, 'z', '0', 0x0A};
    std::memcpy(sector.data(), line, 16);
    draw_dump_page(0, 31, sector.data());
    const uint8_t expected[16] = {'A', '.', '.', ' ', 0x7E, 0x7F, '.', '.',
                                  0xA0, 0xB1, 0xDF, '.', '.', 'z', '0', '.'};
    for (int i = 0; i < 16; ++i) {
        EXPECT_EQ(hl::char_at(59 + i, 7), expected[i]) << i;
        EXPECT_EQ(hl::attr_at(59 + i, 7), 0x1F);
    }
}

TEST_F(DumpPageTest, StringPanelShowsACharacterSplitOverTwoLinesWhole) {
    char_panel_style = CHAR_PANEL_STRING;
    std::memset(sector.data(), 'a', 512);
    sector[0] = 0;                      // a zero byte shows as a space
    sector[15] = 0x82;                  // lead byte at the end of line 0
    sector[16] = 0xA0;                  // its trail byte opens line 1
    put_cell(75, 8, '#', 0x70);
    draw_dump_page(0, 31, sector.data());
    EXPECT_EQ(hl::char_at(59, 7), ' ');
    EXPECT_EQ(hl::char_at(73, 7), 'a');
    EXPECT_EQ(hl::char_at(74, 7), 0x82);
    EXPECT_EQ(hl::char_at(75, 7), 0xA0);
    EXPECT_EQ(hl::char_at(59, 8), ' ') << "the trail byte was shown on the line above";
    EXPECT_EQ(hl::char_at(60, 8), 'a');
    EXPECT_EQ(hl::char_at(75, 8), ' ') << "column 75 is blanked first";
    EXPECT_EQ(hl::attr_at(75, 8), 0x1F);
}

TEST_F(DumpPageTest, AsciiPanelAfterStringLeavesNoSeventeenthCharacterBehind) {
    char_panel_style = CHAR_PANEL_STRING;
    std::memset(sector.data(), 'a', 512);
    sector[15] = 0x82;
    sector[16] = 0xA0;
    draw_dump_page(0, 31, sector.data());
    // Without a trail byte in column 75 after the first drawing, the check for a blank there would
    // prove nothing.
    ASSERT_EQ(hl::char_at(75, 7), 0xA0);
    char_panel_style = CHAR_PANEL_ASCII;
    draw_dump_page(0, 31, sector.data());
    EXPECT_EQ(hl::char_at(74, 7), '.');
    EXPECT_EQ(hl::char_at(75, 7), ' ');
    EXPECT_EQ(hl::attr_at(75, 7), 0x1F);
}

TEST_F(DumpPageTest, StringPanelNeverAddsASeventeenthCharacterOnTheLastLine) {
    char_panel_style = CHAR_PANEL_STRING;
    std::memset(sector.data(), 'b', 513);
    sector[511] = 0x88;                 // lead byte in the sector's last byte
    // 'X' is 0x58, a valid trail byte value, so the bytes alone would make a pair. The sector's
    // end has to stop it.
    sector[512] = 'X';                  // the spare byte behind the sector
    draw_dump_page(16, 31, sector.data());
    EXPECT_EQ(hl::char_at(74, 22), 0x88);
    EXPECT_EQ(hl::char_at(75, 22), ' ');
}

// The ASCII panel turns 0x07 and 0xFF into dots; the string panel passes them through and replaces
// the zero byte with a space.
TEST_F(DumpPageTest, StringPanelKeepsControlBytes) {
    char_panel_style = CHAR_PANEL_STRING;
    std::memset(sector.data(), 0, 512);
    sector[1] = 0x07;
    sector[2] = 0xFF;
    draw_dump_page(0, 31, sector.data());
    EXPECT_EQ(hl::char_at(59, 7), ' ');
    EXPECT_EQ(hl::char_at(60, 7), 0x07);
    EXPECT_EQ(hl::char_at(61, 7), 0xFF);
    // Row 7 again: the 13 zero bytes left on the line, in columns 62 to 74, and the blank column
    // 75.
    EXPECT_EQ(hl::text_at(62, 8 - 1, 14), std::string(14, ' '));
}

}  // namespace
