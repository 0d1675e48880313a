// The diff renderer, checked by playing its output on a small terminal model.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "platform/terminal/cp437.h"
#include "platform/terminal/terminal_render.h"

using platform::Cell;
using platform::RenderSettings;
using platform::ScreenImage;
using platform::ScreenRenderer;

namespace {

// Checks ScreenRenderer by filling a ScreenImage, rendering it through frame() and then either
// comparing the bytes or playing them on a TerminalModel. The renderer remembers what it last drew
// and later frames carry only the changes, so a model must play the frames of one renderer in
// order, starting with the first. Model contents are compared with literal text or with
// expected_row, which works out the same row straight from the image's cells.
constexpr int COLUMNS = platform::SCREEN_COLUMNS;
constexpr int ROWS = platform::SCREEN_ROWS;

// Just enough of a terminal: CUP, SGR, ED 2, cursor modes, UTF-8 glyphs with their
// width, autowrap off, and a wide character wiped whole when half of it is written over.
struct TerminalModel {
    std::vector<std::string> glyphs = std::vector<std::string>(COLUMNS * ROWS, " ");
    std::vector<std::string> pens = std::vector<std::string>(COLUMNS * ROWS, "");
    // Marks the second cell of a wide glyph. Such a cell holds an empty string, so a wipe has to
    // put a space back or the row would come out one column short.
    std::vector<bool> right_half = std::vector<bool>(COLUMNS * ROWS, false);
    std::string pen;
    int column = 0, row = 0;
    bool cursor_visible = true;
    int cursor_style = -1;

    // Handles both ways of hitting a wide glyph: if `at` is a right half, the left cell is
    // blanked; if `at` is a left half, the right cell is. The cell `at` itself keeps its old
    // glyph, because put() overwrites it next.
    void wipe_wide_around(int at) {
        if (right_half[at] && at > 0) {
            glyphs[at - 1] = " ";
            right_half[at] = false;
        }
        // The modulo keeps the check inside one row: for column 79 the next index is column 0 of
        // the row below, which can't be the other half.
        if (at + 1 < static_cast<int>(glyphs.size()) && right_half[at + 1] && (at + 1) % COLUMNS != 0) {
            glyphs[at + 1] = " ";
            right_half[at + 1] = false;
        }
    }

    void put(const std::string& glyph, uint32_t codepoint) {
        int width = platform::wide_codepoint(codepoint) ? 2 : 1;
        // With autowrap off a glyph that doesn't fit is pushed back: a wide one at column 79 lands
        // on 78 and 79.
        if (column + width > COLUMNS) column = COLUMNS - width;
        int at = row * COLUMNS + column;
        wipe_wide_around(at);
        // The second cell may itself be the left half of another wide glyph, whose right half at
        // `at + 2` would otherwise be orphaned. Both wipes must run before the flags below are
        // overwritten.
        if (width == 2) wipe_wide_around(at + 1);
        glyphs[at] = glyph;
        pens[at] = pen;
        right_half[at] = false;
        if (width == 2) {
            glyphs[at + 1] = "";
            pens[at + 1] = pen;
            right_half[at + 1] = true;
        }
        // The cursor sticks at the last column, so a further glyph there overwrites the one before
        // it instead of moving to the next row.
        column = std::min(column + width, COLUMNS - 1);
    }

    // Splits the bytes into escape sequences and UTF-8 glyphs. A failed ASSERT leaves only this
    // function; the test is marked failed but its caller goes on.
    void play(const std::string& bytes) {
        std::size_t i = 0;
        while (i < bytes.size()) {
            auto byte = static_cast<uint8_t>(bytes[i]);
            if (byte == 0x1B) {
                ASSERT_LT(i + 1, bytes.size());
                ASSERT_EQ(bytes[i + 1], '[');
                // Parameters run up to the final byte, the first one in the range 40h to 7Eh.
                std::size_t end = i + 2;
                while (end < bytes.size() && !(bytes[end] >= 0x40 && bytes[end] <= 0x7E)) ++end;
                ASSERT_LT(end, bytes.size());
                sequence(bytes.substr(i + 2, end - i - 2), bytes[end]);
                i = end + 1;
            } else if (byte < 0x20) {
                // Code page 437 has pictures for the control codes, so the renderer must send them
                // as UTF-8 glyphs; a raw control byte is a failure.
                ADD_FAILURE() << "control byte " << int(byte) << " in the frame";
                ++i;
            } else {
                int length = byte < 0x80 ? 1 : byte < 0xE0 ? 2 : byte < 0xF0 ? 3 : 4;
                // The mask strips the length bits of the first byte, then each following byte adds
                // six bits. For 日, E6 97 A5: length 3, mask 0Fh gives 6, then 197h, then 65E5h.
                uint32_t codepoint = length == 1 ? byte : byte & (0x3F >> (length - 1));
                for (int k = 1; k < length; ++k) codepoint = codepoint << 6 | (static_cast<uint8_t>(bytes[i + k]) & 0x3F);
                put(bytes.substr(i, length), codepoint);
                i += length;
            }
        }
    }

    void sequence(const std::string& parameters, char final_byte) {
        if (final_byte == 'H') {
            // Omitted parameters keep the default 1, so a bare CUP goes to the top left. CUP
            // counts from 1, the model from 0.
            int r = 1, c = 1;
            std::sscanf(parameters.c_str(), "%d;%d", &r, &c);
            row = r - 1;
            column = c - 1;
        } else if (final_byte == 'm') {
            // A list that starts with 0 resets and replaces the pen; other lists are appended. The
            // pen is thus the text of the sequences since the last reset, not a resolved colour.
            pen = parameters.rfind("0", 0) == 0 ? parameters : pen + ";" + parameters;
        } else if (final_byte == 'J') {
            std::fill(glyphs.begin(), glyphs.end(), " ");
            std::fill(right_half.begin(), right_half.end(), false);
        } else if (parameters == "?25l") {
            cursor_visible = false;
        } else if (parameters == "?25h") {
            cursor_visible = true;
        } else if (final_byte == 'q') {
            // atoi stops at the space that this sequence carries before its q, so "3 " reads as 3.
            cursor_style = std::atoi(parameters.c_str());
        }
    }

    // A right half adds nothing, so a wide glyph appears once though it fills two columns. Offsets
    // into the result are bytes, which equal columns only as long as the text before them is
    // ASCII.
    std::string row_text(int r) const {
        std::string text;
        for (int c = 0; c < COLUMNS; ++c) text += glyphs[r * COLUMNS + c];
        return text;
    }
};

// What a correct frame shows: every cell's glyph, joined pairs as one wide glyph.
std::string expected_row(const ScreenImage& image, int row, bool ambiguous_wide = false) {
    std::string text;
    for (int c = 0; c < COLUMNS; ++c) {
        const Cell* cells = &image.cells[row * COLUMNS];
        // The last column can't start a pair. A code point of 0 means the two bytes spell no
        // character, and each is then shown as its own glyph.
        uint32_t pair = c + 1 < COLUMNS && cells[c].joined ? platform::sjis_pair_codepoint(cells[c].character, cells[c + 1].character) : 0;
        if (pair != 0) {
            platform::append_utf8(text, pair);
            // A pair always takes two cells, so a character that is only one column wide is
            // followed by a space.
            if (!platform::wide_codepoint(pair)) text += ' ';
            ++c;
        } else {
            text += ambiguous_wide ? platform::cp437_narrow_glyph(cells[c].character) : platform::cp437_glyph(cells[c].character);
        }
    }
    return text;
}

// One text: its pairs are joined from its first byte on; a character it writes over half of
// loses that half.
void put_bytes(ScreenImage& image, int column, int row, const std::string& bytes, uint8_t attribute = 0x07) {
    Cell* cells = &image.cells[row * COLUMNS];
    // The cell to the left may have been the lead byte of a pair whose trail byte is replaced
    // here.
    if (column > 0) cells[column - 1].joined = false;
    for (std::size_t i = 0; i < bytes.size(); ++i) cells[column + i] = Cell{static_cast<uint8_t>(bytes[i]), attribute};
    for (std::size_t i = 0; i + 1 < bytes.size(); ++i) {
        if (!platform::sjis_lead_byte(cells[column + i].character) || !platform::sjis_trail_byte(cells[column + i + 1].character))
            continue;
        cells[column + i].joined = true;
        // Skips the trail byte, which could otherwise be taken for the lead byte of the next pair.
        ++i;
    }
}

// Returns the output of this one call, and also moves the renderer's remembered screen on. Tests
// call it for that effect alone when they need a first full frame out of the way.
std::string frame(ScreenRenderer& renderer, const ScreenImage& image) {
    std::string out;
    renderer.render(image, out);
    return out;
}

TEST(TerminalRender, FirstFrameDrawsEverythingAndAnUnchangedFrameNothing) {
    ScreenRenderer renderer;
    ScreenImage image;
    put_bytes(image, 0, 0, "hello", 0x1F);
    TerminalModel model;
    model.play(frame(renderer, image));
    EXPECT_EQ(model.row_text(0).substr(0, 7), "hello  ");
    EXPECT_EQ(frame(renderer, image), "");
}

TEST(TerminalRender, OneChangedCellCostsAMoveAndAGlyph) {
    ScreenRenderer renderer;
    ScreenImage image;
    // A hidden cursor keeps cursor sequences out of the later frames, so their bytes can be
    // compared exactly.
    image.cursor_shape = platform::CURSOR_HIDDEN;
    frame(renderer, image);
    put_bytes(image, 10, 5, "x");
    EXPECT_EQ(frame(renderer, image), "\x1b[6;11Hx");
    put_bytes(image, 11, 5, "y", 0x1F);
    // Drawing x left the terminal's cursor at column 11, where y goes, so no move is sent; only
    // the colours change.
    EXPECT_EQ(frame(renderer, image), "\x1b[97;44my");
}

TEST(TerminalRender, GlyphsOfCodePage437IncludingControlBytes) {
    ScreenRenderer renderer;
    ScreenImage image;
    // The length is given because the bytes include 00h, which would end the string early. 00h and
    // FFh both show as blanks; the third space expected below is the untouched cell after them.
    put_bytes(image, 0, 0, std::string("\x18\x19\x11\x10\x01\x7f\xc4\xb3\xdb\x00\xff", 11));
    TerminalModel model;
    model.play(frame(renderer, image));
    EXPECT_EQ(model.row_text(0).rfind("↑↓◄►☺⌂─│█   ", 0), 0u) << model.row_text(0);
}

TEST(TerminalRender, ShiftJisPairIsOneWideCharacter) {
    ScreenRenderer renderer;
    ScreenImage image;
    // The literal is split because A and B are hex digits and would be read as part of the escape
    // before them.
    put_bytes(image, 4, 2, "\x93\xfa\x96\x7b" "A\x82" "B", 0x1E);   // 日本, then a lone lead byte
    TerminalModel model;
    model.play(frame(renderer, image));
    EXPECT_EQ(model.row_text(2), expected_row(image, 2));
    EXPECT_EQ(model.row_text(2).rfind("    日本AéB ", 0), 0u) << model.row_text(2);
}

// A text cut after a lead byte, then the frame of its box: two cells of their own, never the
// character that lead byte and the frame byte would spell (82h BAh is "ぜ").
TEST(TerminalRender, LeadByteEndingItsTextStaysOneCellBesideAFrame) {
    ScreenRenderer renderer;
    ScreenImage image;
    // The frame byte goes in first and the text after it, so 82h in cell 30 ends up beside BAh in
    // cell 31 without the two ever being joined.
    put_bytes(image, 31, 3, "\xba", 0x67);
    put_bytes(image, 28, 3, "\x82\xc5\x82", 0x6F);
    TerminalModel model;
    model.play(frame(renderer, image));
    EXPECT_EQ(model.row_text(3).substr(28), "で" "é║" + std::string(48, ' '));
}

TEST(TerminalRender, ChangedTrailByteRedrawsFromTheLeftCell) {
    ScreenRenderer renderer;
    ScreenImage image;
    image.cursor_shape = platform::CURSOR_HIDDEN;
    put_bytes(image, 20, 1, "\x93\xfa");
    frame(renderer, image);
    // The byte in cell 20 stays the same, but put_bytes also clears its joined flag. The redraw
    // must start there, at 2;21 counted from 1, as the old wide glyph covers both cells.
    put_bytes(image, 21, 1, "\xfb");   // 日 -> another kanji, only the right cell changed
    std::string out = frame(renderer, image);
    EXPECT_EQ(out.rfind("\x1b[2;21H", 0), 0u) << out;
}

TEST(TerminalRender, NarrowCellOverHalfAWideCharacterLeavesNoOrphan) {
    ScreenRenderer renderer;
    ScreenImage image;
    put_bytes(image, 0, 0, "\x93\xfa\x96\x7b");
    TerminalModel model;
    model.play(frame(renderer, image));
    put_bytes(image, 1, 0, "Z");   // the trail byte of 日 becomes 'Z': é Z then 本
    model.play(frame(renderer, image));
    EXPECT_EQ(model.row_text(0), expected_row(image, 0));
    // Cell 3 keeps its byte 7Bh but was the right half of 本. Now it stands alone and must be drawn
    // as a brace, although its byte did not change.
    put_bytes(image, 0, 0, "\x20\x93\xfa");   // a pair shifted right by one cell
    model.play(frame(renderer, image));
    EXPECT_EQ(model.row_text(0), expected_row(image, 0));
}

TEST(TerminalRender, RandomChangesKeepTheTerminalEqualToThePage) {
    // The length 15 takes in the literal's closing NUL, so 00h is among the bytes drawn.
    const std::string alphabet("ab \x93\xfa\x96\x7b\x82\xa0\xc4\x18\x81\x40\x88", 15);
    for (bool ambiguous_wide : {false, true}) {
        // A fixed seed makes a failure repeatable, and seeding inside the loop gives both settings
        // the same changes.
        std::mt19937 random(7);
        ScreenRenderer renderer(RenderSettings{false, ambiguous_wide});
        ScreenImage image;
        TerminalModel model;
        for (int round = 0; round < 200; ++round) {
            int changes = 1 + static_cast<int>(random() % 40);
            for (int i = 0; i < changes; ++i) {
                // Keeping to the first three rows makes changes collide often, including at row
                // ends.
                int cell = static_cast<int>(random() % (COLUMNS * 3));
                // The joined flag is random too, so it is also set on bytes that form no pair, and
                // the renderer has to cope with that.
                image.cells[cell] = Cell{static_cast<uint8_t>(alphabet[random() % alphabet.size()]),
                                         static_cast<uint8_t>(random() % 4 == 0 ? 0x1F : 0x07), random() % 2 == 0};
            }
            model.play(frame(renderer, image));
            for (int row = 0; row < 3; ++row)
                ASSERT_EQ(model.row_text(row), expected_row(image, row, ambiguous_wide)) << "round " << round << " row " << row;
        }
    }
}

TEST(TerminalRender, SixteenColoursWithBrightBackgroundsWhenBlinkIsOff) {
    struct ColourCase {
        uint8_t attribute;
        bool blink;
        bool truecolor;
        const char* sgr;
    };
    // The attribute's low four bits are the foreground, the high four the background. E1h with
    // blink off has background 14, bright yellow, 103; with blink on the top bit becomes 5 and
    // leaves background 6, 43. DOS numbers blue 1 and red 4, the reverse of SGR.
    const ColourCase cases[] = {
        {0x1F, false, false, "\x1b[0;97;44m"},
        {0x06, false, false, "\x1b[0;33;40m"},
        {0xE1, false, false, "\x1b[0;34;103m"},
        {0xE1, true, false, "\x1b[0;34;43;5m"},
        {0x4C, false, false, "\x1b[0;91;41m"},
        {0x06, false, true, "\x1b[0;38;2;170;85;0;48;2;0;0;0m"},
        {0x71, false, true, "\x1b[0;38;2;0;0;170;48;2;170;170;170m"},
    };
    for (const ColourCase& c : cases) {
        ScreenRenderer renderer(RenderSettings{c.truecolor, false});
        ScreenImage image;
        image.blink = c.blink;
        for (Cell& cell : image.cells) cell.attribute = c.attribute;
        std::string out = frame(renderer, image);
        EXPECT_NE(out.find(c.sgr), std::string::npos) << int(c.attribute) << " in " << out.substr(0, 60);
    }
}

TEST(TerminalRender, AmbiguousWideTerminalGetsNarrowStandIns) {
    ScreenRenderer renderer(RenderSettings{false, true});
    ScreenImage image;
    // Box lines and the up arrow are replaced by ASCII, while 10h keeps its triangle.
    put_bytes(image, 0, 0, "\xc9\xcd\xbb\xb3\xc4\x18\x10");
    TerminalModel model;
    model.play(frame(renderer, image));
    EXPECT_EQ(model.row_text(0).rfind("+=+|-^►   ", 0), 0u) << model.row_text(0);
}

TEST(TerminalRender, CursorFollowsPositionAndShape) {
    ScreenRenderer renderer;
    ScreenImage image;
    image.cursor_column = 5;
    image.cursor_row = 3;
    TerminalModel model;
    model.play(frame(renderer, image));
    EXPECT_TRUE(model.cursor_visible);
    EXPECT_EQ(model.cursor_style, 3);
    EXPECT_EQ(model.column, 5);
    EXPECT_EQ(model.row, 3);
    image.cursor_shape = platform::CURSOR_HIDDEN;
    EXPECT_EQ(frame(renderer, image), "\x1b[?25l");
    image.cursor_shape = 0x0007;
    model.play(frame(renderer, image));
    EXPECT_EQ(model.cursor_style, 1);
    EXPECT_TRUE(model.cursor_visible);
    image.cursor_column = 80;   // put_text leaves the cursor behind the last column
    EXPECT_EQ(frame(renderer, image), "\x1b[?25l");
}

TEST(TerminalRender, InvalidateForcesAFullRepaint) {
    ScreenRenderer renderer;
    ScreenImage image;
    // Uses the last cell of the screen, where a terminal with autowrap on could scroll.
    put_bytes(image, 79, 24, "Q");
    std::string first = frame(renderer, image);
    renderer.invalidate();
    EXPECT_EQ(frame(renderer, image), first);
    TerminalModel model;
    model.play(first);
    EXPECT_EQ(model.glyphs[COLUMNS * ROWS - 1], "Q");
}

}  // namespace
