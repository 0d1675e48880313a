// zelfnt run as a program over a fixture font: the font file's header and glyphs, the
// listing, the usage and the failures.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "fixture_font.h"
#include "fontmake/font_maker.h"

namespace {

using fontmake_test::Pattern;

constexpr std::size_t FULL_ROW_BYTES = 94 * FULL_WIDTH_GLYPH_BYTES;   // 3008
constexpr std::size_t HALF_ROW_BYTES = 223 * HALF_WIDTH_GLYPH_BYTES;
constexpr const char REAL_FONT[] = "/usr/share/unifont/unifont_jp.hex";

std::string bin_dir() {
    const char* dir = std::getenv("TAVI_BIN_DIR");
    return dir != nullptr ? dir : TAVI_BIN_DIR;
}

// A file that can't be opened reads as an empty string, so a missing output shows up as a failed
// size or text check and not as an exception.
std::string read_file(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

// lstat looks at the name itself and does not follow a link, so a symbolic link counts as existing
// even when its target is missing.
bool file_exists(const std::string& path) {
    struct stat info;
    return lstat(path.c_str(), &info) == 0;
}

struct RunResult {
    int status = -1;
    std::string out, err;
};

struct HeaderEntry {
    int size;
    uint32_t offset;
    bool operator==(const HeaderEntry&) const = default;
};

std::ostream& operator<<(std::ostream& stream, const HeaderEntry& entry) {
    return stream << "{size " << entry.size << ", offset " << entry.offset << "}";
}

uint32_t code_point_of_jis(int row, int cell) {
    return fontmake_test::code_point_of_sjis(jis_to_sjis(static_cast<uint16_t>(row << 8 | cell)));
}

// A fixture font: every cell of row 0x30 has a glyph but cell 0x30 and cells 0x7A to 0x7E;
// every cell of row 0x31 has one, the last two solid; 'A' and half-width katakana A exist.
std::map<uint32_t, Pattern> fixture_glyphs() {
    std::map<uint32_t, Pattern> glyphs;
    for (int cell = FIRST_CELL; cell <= LAST_FULL_WIDTH_CELL; ++cell) {
        // The hole at 0x30 lies inside the row and the five cells from 0x7A lie at its end, so
        // space trimming must treat them differently: the hole has to stay and the tail has to go.
        if (cell != 0x30 && cell < 0x7A) glyphs[code_point_of_jis(0x30, cell)] = fontmake_test::distinct_pattern(cell, 32);
        // Adding 100 keeps the seeds of the two rows apart: row 0x30 uses 33 to 121 and row 0x31
        // uses 133 to 224, so a glyph put in the wrong row has a different seed from the expected
        // one. The two solid cells at the end are there for tofu trimming to cut.
        glyphs[code_point_of_jis(0x31, cell)] =
            cell >= 0x7D ? Pattern(32, 0xFF) : fontmake_test::distinct_pattern(cell + 100, 32);
    }
    glyphs['A'] = fontmake_test::distinct_pattern('A', 16);
    glyphs[0xFF71] = fontmake_test::distinct_pattern(0xB1, 16);
    return glyphs;
}

// Each test gets a folder of its own with a fresh fixture font; zelfnt runs there as a separate
// process, and its status, output and files are read back.
class Zelfnt : public ::testing::Test {
protected:
    void SetUp() override {
        directory_ = fontmake_test::make_temp_directory("zelfnt-run");
        ASSERT_FALSE(directory_.empty());
        font_ = directory_ + "/fixture.hex";
        fontmake_test::write_hex_font(font_, fixture_glyphs());
    }
    void TearDown() override { std::system(("rm -rf '" + directory_ + "'").c_str()); }

    // Runs zelfnt in the test's folder with the given arguments (already quoted as needed).
    RunResult run(const std::string& arguments, const std::string& font = "") {
        // The cd makes relative font file names land in the test's folder. The two redirected
        // files are overwritten by the next run, so compare runs through the returned texts.
        // Folder, font and program path stand in single quotes and must not contain one; the
        // arguments are left for the shell to split.
        const std::string command = "cd '" + directory_ + "' && LC_ALL=C.UTF-8 ZELFNT_FONT='" +
                                    (font.empty() ? font_ : font) + "' '" + bin_dir() + "/zelfnt' " +
                                    arguments + " >stdout.txt 2>stderr.txt";
        RunResult result;
        // system returns a wait status, not the exit code, hence the two macros. If the shell
        // could not be started the result is -1, which WIFEXITED rejects, so the status stays -1
        // and matches no exit code.
        const int status = std::system(command.c_str());
        result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        result.out = read_file(path("stdout.txt"));
        result.err = read_file(path("stderr.txt"));
        return result;
    }
    std::string path(const std::string& name) const { return directory_ + "/" + name; }
    std::string font_file(const std::string& name = "out.fnt") const { return read_file(path(name)); }

    // An entry is a size byte followed by a four-byte offset, lowest byte first: for row 0x21 the
    // bytes 20 E0 01 00 00 decode to size 32 and offset 480. A file too short for the entry gives
    // size -1, which equals no expected entry, as a size read from a byte can't be negative.
    static HeaderEntry entry(const std::string& file, int row) {
        const std::size_t at = static_cast<std::size_t>(row - FIRST_ROW) * HEADER_ENTRY_BYTES;
        if (file.size() < at + HEADER_ENTRY_BYTES) return {-1, 0};
        uint32_t offset = 0;
        // Going from the highest byte down lets each step shift the earlier ones up by eight bits.
        // The cast matters where char is signed: 0xE0 would otherwise widen to 0xFFFFFFE0 and
        // spoil the higher bytes.
        for (int i = 3; i >= 0; --i) offset = offset << 8 | static_cast<uint8_t>(file[at + 1 + i]);
        return {static_cast<uint8_t>(file[at]), offset};
    }
    // A range past the end of the file gives an empty pattern, which differs from the 16-byte or
    // 32-byte pattern it is compared with, so a short file fails the check without a read out of
    // bounds.
    static Pattern glyph_at(const std::string& file, std::size_t offset, std::size_t size) {
        if (file.size() < offset + size) return {};
        return Pattern(file.begin() + static_cast<long>(offset), file.begin() + static_cast<long>(offset + size));
    }

    std::string directory_;
    std::string font_;
};

TEST_F(Zelfnt, PlainRunWritesEveryRow) {
    const RunResult result = run("out.fnt");
    ASSERT_EQ(result.status, 0) << result.err;
    const std::string file = font_file();
    // The fixture has glyphs in rows 0x30, 0x31 and 0x80, yet without options all 96 rows are
    // stored in full: 480 + 95 * 3008 + 3568 = 289,808 bytes.
    EXPECT_EQ(file.size(), HEADER_BYTES + 95 * FULL_ROW_BYTES + HALF_ROW_BYTES);
    EXPECT_EQ(entry(file, 0x21), (HeaderEntry{32, 480}));
    EXPECT_EQ(entry(file, 0x22), (HeaderEntry{32, 3488}));
    for (int row = 0x21; row <= 0x7F; ++row) {
        EXPECT_EQ(entry(file, row), (HeaderEntry{32, static_cast<uint32_t>(480 + (row - 0x21) * FULL_ROW_BYTES)}))
            << std::hex << row;
    }
    const uint32_t half_row = static_cast<uint32_t>(480 + 95 * FULL_ROW_BYTES);
    EXPECT_EQ(entry(file, 0x80), (HeaderEntry{16, half_row}));

    // Glyphs sit at their cells: row 0x30 cell 0x22, an empty cell 0x30, 'A' and katakana A.
    const uint32_t row30 = 480 + (0x30 - 0x21) * FULL_ROW_BYTES;
    EXPECT_EQ(glyph_at(file, row30 + (0x22 - 0x21) * 32, 32), fontmake_test::distinct_pattern(0x22, 32));
    EXPECT_EQ(glyph_at(file, row30 + (0x30 - 0x21) * 32, 32), Pattern(32, 0));
    EXPECT_EQ(glyph_at(file, half_row + ('A' - 0x21) * 16, 16), fontmake_test::distinct_pattern('A', 16));
    EXPECT_EQ(glyph_at(file, half_row + (0xB1 - 0x21) * 16, 16), fontmake_test::distinct_pattern(0xB1, 16));
}

TEST_F(Zelfnt, RuledLinesOnly) {
    ASSERT_EQ(run("/k out.fnt").status, 0);
    const std::string file = font_file();
    EXPECT_EQ(file.size(), HEADER_BYTES + 3 * FULL_ROW_BYTES);
    // Rows left out have zero entries and take no space, so row 0x2B follows row 0x28 directly, at
    // 480 + 3008 = 3488, although 0x29 and 0x2A lie between them.
    for (int row = FIRST_ROW; row <= HALF_WIDTH_ROW; ++row) {
        HeaderEntry expected{0, 0};
        if (row == 0x28) expected = {32, 480};
        if (row == 0x2B) expected = {32, 3488};
        if (row == 0x2C) expected = {32, 6496};
        EXPECT_EQ(entry(file, row), expected) << std::hex << row;
    }

    ASSERT_EQ(run("-K dash.fnt").status, 0);
    EXPECT_EQ(font_file("dash.fnt"), file);
    ASSERT_EQ(run("/K2 both.fnt").status, 0);   // level-2 rows are no ruled-line rows anyway
    EXPECT_EQ(font_file("both.fnt"), file);
    ASSERT_EQ(run("/ki one.fnt").status, 0);
    const std::string one = font_file("one.fnt");
    EXPECT_EQ(one.size(), HEADER_BYTES + FULL_ROW_BYTES);
    EXPECT_EQ(entry(one, 0x28), (HeaderEntry{32, 480}));
    EXPECT_EQ(entry(one, 0x2B), (HeaderEntry{0, 0}));
}

TEST_F(Zelfnt, Level2LeftOutKeepsRows7FAnd80) {
    ASSERT_EQ(run("/2 out.fnt").status, 0);
    const std::string file = font_file();
    for (int row = 0x50; row <= 0x7E; ++row) EXPECT_EQ(entry(file, row), (HeaderEntry{0, 0})) << std::hex << row;
    // 47 rows from 0x21 to 0x4F come before the gap, so row 0x7F moves up to 480 + 47 * 3008 =
    // 141,856 and row 0x80 follows one full row later.
    const uint32_t after_4f = static_cast<uint32_t>(480 + (0x4F - 0x21 + 1) * FULL_ROW_BYTES);
    EXPECT_EQ(entry(file, 0x7F), (HeaderEntry{32, after_4f}));
    EXPECT_EQ(entry(file, 0x80), (HeaderEntry{16, static_cast<uint32_t>(after_4f + FULL_ROW_BYTES)}));
    EXPECT_EQ(file.size(), after_4f + FULL_ROW_BYTES + HALF_ROW_BYTES);
}

TEST_F(Zelfnt, SpaceTrimmingCutsOnlyTrailingEmptyCells) {
    const RunResult result = run("/s out.fnt");
    ASSERT_EQ(result.status, 0) << result.err;
    const std::string file = font_file();
    // Rows 0x21 to 0x2F have no glyph at all: size set, no data, offset of the next row.
    for (int row = 0x21; row <= 0x30; ++row) EXPECT_EQ(entry(file, row), (HeaderEntry{32, 480})) << std::hex << row;
    const uint32_t row31 = 480 + (0x79 - 0x21 + 1) * 32;   // cells 0x21 to 0x79 of row 0x30
    EXPECT_EQ(entry(file, 0x31), (HeaderEntry{32, row31}));
    EXPECT_EQ(glyph_at(file, 480 + (0x30 - 0x21) * 32, 32), Pattern(32, 0));   // the inner empty cell
    EXPECT_EQ(glyph_at(file, 480 + (0x79 - 0x21) * 32, 32), fontmake_test::distinct_pattern(0x79, 32));
    const uint32_t row32 = row31 + static_cast<uint32_t>(FULL_ROW_BYTES);   // solid cells stay
    EXPECT_EQ(entry(file, 0x32), (HeaderEntry{32, row32}));
    // Row 0x80 keeps cells up to 0xB1, the last with a glyph.
    EXPECT_EQ(entry(file, 0x80), (HeaderEntry{16, row32}));
    // Rows 0x32 to 0x7F are empty and add nothing, so row 0x80 starts where row 0x32 does, at
    // 6336; its 145 cells of 16 bytes end the file at 8656.
    EXPECT_EQ(file.size(), row32 + (0xB1 - 0x21 + 1) * 16);

    // An all-empty row still prints its row line and end of row.
    EXPECT_NE(result.out.find("\xe3\x80\x90" "21xx" "\xe3\x80\x91" " Size = 20h  Offset = 000001e0h\n\n\n"),
              std::string::npos);
}

TEST_F(Zelfnt, TofuTrimmingCutsTrailingSolidCells) {
    ASSERT_EQ(run("/t out.fnt").status, 0);
    const std::string file = font_file();
    // Tofu trimming leaves empty tails alone: row 0x30 keeps its 94 cells, so row 0x31 still
    // starts at 480 + 16 * 3008 = 48,608. Its solid cells 0x7D and 0x7E go, which leaves 92 glyphs
    // before row 0x32.
    const uint32_t row31 = 480 + (0x31 - 0x21) * FULL_ROW_BYTES;
    EXPECT_EQ(entry(file, 0x31), (HeaderEntry{32, row31}));
    EXPECT_EQ(entry(file, 0x32), (HeaderEntry{32, row31 + (0x7C - 0x21 + 1) * 32}));
}

TEST_F(Zelfnt, ListingOfFullAndHalfWidthRows) {
    const RunResult result = run("out.fnt");
    ASSERT_EQ(result.status, 0);
    // 【30xx】, then 亜 (JIS 0x3021) with two spaces after it.
    EXPECT_NE(result.out.find("\xe3\x80\x90" "30xx" "\xe3\x80\x91" " Size = 20h  Offset = 0000b220h\n"
                              "3021: \xe4\xba\x9c  3022: "),
              std::string::npos);
    EXPECT_NE(result.out.find("\xe3\x80\x90" "80xx" "\xe3\x80\x91" " Size = 10h  Offset = 00045e20h\n"
                              "8021: !   8022: \"   "),
              std::string::npos);
    EXPECT_NE(result.out.find("80b1: \xef\xbd\xb1   80b2: "), std::string::npos);
    EXPECT_NE(result.out.find("80ff: ?   \n\n"), std::string::npos);   // a lone byte shows as '?'
    // Cell 0x7E of row 0x30 has no glyph in the fixture, but its character is listed all the same:
    // the listing follows the cell's code, not the glyph.
    EXPECT_NE(result.out.find("307e: \xe8\x94\xad  \n\n"), std::string::npos);
}

TEST_F(Zelfnt, LaterFileNameReplacesEarlier) {
    ASSERT_EQ(run("first.fnt /k second.fnt").status, 0);
    EXPECT_FALSE(file_exists(path("first.fnt")));
    EXPECT_EQ(font_file("second.fnt").size(), HEADER_BYTES + 3 * FULL_ROW_BYTES);
}

TEST_F(Zelfnt, NoArgumentsShowsUsage) {
    const RunResult result = run("");
    EXPECT_EQ(result.status, 1);
    EXPECT_NE(result.err.find("\tUsage\t: zelfnt [/k2ist] Font_Filename\n\n"
                              "\tOptions : /k  \xe7\xbd\xab\xe7\xb7\x9a"),
              std::string::npos)
        << result.err;
    EXPECT_NE(result.err.find("\t\t  /t  \xe8\xb1\x86\xe8\x85\x90"), std::string::npos);
    EXPECT_TRUE(result.out.empty());
}

TEST_F(Zelfnt, UncreatableFileWritesNothing) {
    // An empty second field means that the case has no path to check; joined to the folder it
    // would name the folder itself, which exists.
    struct Case { const char* arguments; const char* unwritten; };
    const Case cases[] = {
        {"missing/out.fnt", "missing"},
        {"/k2", ""},                                   // options only: no file name
    };
    for (const Case& c : cases) {
        const RunResult result = run(c.arguments);
        EXPECT_EQ(result.status, 1) << c.arguments;
        const std::size_t error = result.err.find("\a\tCan't make Font_File !\n\n\tUsage\t: zelfnt");
        EXPECT_NE(error, std::string::npos) << c.arguments << ": " << result.err;
        EXPECT_TRUE(result.out.empty()) << c.arguments;
        if (*c.unwritten != '\0') {
            EXPECT_FALSE(file_exists(path(c.unwritten)));
        }
    }
}

// DOS keeps a path in 64 bytes with its zero: a longer name is refused as too long, not as
// a file that could not be made, and nothing is created.
TEST_F(Zelfnt, NameOf64CharactersIsTooLong) {
    const std::string longest(MAX_FILE_NAME_CHARS, 'n');
    // These names have 64 and 163 characters, one past the limit and far past it. Both are within
    // the 255 bytes that Linux file systems usually allow, so the refusal has to come from the
    // program itself.
    for (const std::string& name : {longest + "4", longest + std::string(100, 'x')}) {
        const RunResult result = run("/k " + name);
        EXPECT_EQ(result.status, 1) << name.size();
        EXPECT_NE(result.err.find("\a\tFont_Filename is too long (at most 63 characters) !\n\n\tUsage\t: zelfnt"),
                  std::string::npos)
            << result.err;
        EXPECT_EQ(result.err.find("Can't make"), std::string::npos) << result.err;
        EXPECT_TRUE(result.out.empty());
        EXPECT_FALSE(file_exists(path(name)));
    }
    ASSERT_EQ(run("/k " + longest).status, 0);
    EXPECT_EQ(font_file(longest).size(), HEADER_BYTES + 3 * FULL_ROW_BYTES);
}

TEST_F(Zelfnt, FailedWriteIsReported) {
    if (!file_exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
    // Opening /dev/full succeeds but each write to it fails for lack of space, so the run gets
    // past the creation of the file and fails at writing. The link gives the device a plain name
    // in the test's folder.
    ASSERT_EQ(symlink("/dev/full", path("full.fnt").c_str()), 0);
    const RunResult result = run("full.fnt");
    EXPECT_EQ(result.status, 1);
    EXPECT_NE(result.err.find("Can't write Font_File !"), std::string::npos) << result.err;
}

TEST_F(Zelfnt, MissingFontStopsBeforeTheFileIsMade) {
    // The second font is a directory: its path exists, so a mere check for existence would not
    // catch it. In both cases the font must be refused before the output is created.
    for (const std::string& font : {path("absent.hex"), directory_}) {
        const RunResult result = run("out.fnt", font);
        EXPECT_EQ(result.status, 1) << font;
        EXPECT_NE(result.err.find(font), std::string::npos) << result.err;
        EXPECT_FALSE(file_exists(path("out.fnt"))) << font;
    }
}

TEST_F(Zelfnt, RealFontGlyphsMatchTheFont) {
    if (!file_exists(REAL_FONT)) GTEST_SKIP() << REAL_FONT << " is not installed (Debian package unifont)";
    ASSERT_EQ(run("out.fnt", REAL_FONT).status, 0);
    const std::string file = font_file();
    const HeaderEntry row30 = entry(file, 0x30);
    const HeaderEntry half = entry(file, 0x80);
    // JIS 0x3021 is U+4E9C; half-width katakana A, byte 0xB1, is U+FF71.
    const Pattern kanji = fontmake_test::pattern_in_hex_file(REAL_FONT, 0x4E9C);
    const Pattern katakana = fontmake_test::pattern_in_hex_file(REAL_FONT, 0xFF71);
    // The sizes are asserted first because glyph_at gives an empty pattern for a short file, and
    // two empty patterns would compare equal.
    ASSERT_EQ(kanji.size(), 32u);
    ASSERT_EQ(katakana.size(), 16u);
    EXPECT_EQ(glyph_at(file, row30.offset, 32), kanji);
    EXPECT_EQ(glyph_at(file, half.offset + (0xB1 - 0x21) * 16, 16), katakana);
}

}  // namespace
