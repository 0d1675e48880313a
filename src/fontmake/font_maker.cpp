// zelfnt: option parsing, the rows left out, trailing-cell trimming and the font file.
#include "fontmake/font_maker.h"

#include <cstdarg>
#include <cstdio>

#include "platform/layout/byte_order.h"
#include "platform/terminal/dos_info.h"
#include "platform/terminal/font.h"

namespace {

// Copies the glyphs of the display font into one file, row by row, and fills in the file's header
// last. run_font_maker parses the options, opens the font and the output, skips over the header's
// room and passes the rows that are kept to process_row. That asks last_cell how far the row
// reaches, then reads each glyph with read_font_pattern and appends it. FontFile carries the
// running position, from which the row offsets in the header are taken, and a failure flag that is
// tested once, after the file is closed.
constexpr int FULL_WIDTH_DOTS = 16;
constexpr int HALF_WIDTH_DOTS = 8;
constexpr int GLYPH_DOTS = 16;
constexpr uint8_t SOLID_BYTE = 0xFF;

constexpr const char BANNER[] =
    "zelfnt  --  DOS/V font file maker  version " TAVI_VERSION "\n"
    "Copyright (C) 2026 The TAVI developers\n\n";

// The usage lines (Shift-JIS):
//   "\tUsage\t: zelfnt [/k2ist] Font_Filename\n\n"
//   "\tOptions : /k  罫線文字だけ取り出す\n"
//   "\t\t  /2  第２水準漢字を除く\n"
//   "\t\t  /i  機種依存文字を除く\n"
//   "\t\t  /s  スペース文字を除く\n"
//   "\t\t  /t  豆腐文字を除く\n"
constexpr const char* USAGE[] = {
    "\tUsage\t: zelfnt [/k2ist] Font_Filename\n\n",
    "\tOptions : /k  "
    "\x8c\x72\x90\xfc\x95\xb6\x8e\x9a\x82\xbe\x82\xaf\x8e\xe6\x82\xe8\x8f\x6f\x82\xb7" "\n",
    "\t\t  /2  "
    "\x91\xe6\x82\x51\x90\x85\x8f\x80\x8a\xbf\x8e\x9a\x82\xf0\x8f\x9c\x82\xad" "\n",
    "\t\t  /i  "
    "\x8b\x40\x8e\xed\x88\xcb\x91\xb6\x95\xb6\x8e\x9a\x82\xf0\x8f\x9c\x82\xad" "\n",
    "\t\t  /s  "
    "\x83\x58\x83\x79\x81\x5b\x83\x58\x95\xb6\x8e\x9a\x82\xf0\x8f\x9c\x82\xad" "\n",
    "\t\t  /t  "
    "\x93\xa4\x95\x85\x95\xb6\x8e\x9a\x82\xf0\x8f\x9c\x82\xad" "\n",
};

constexpr const char CANNOT_MAKE[] = "\a\tCan't make Font_File !\n\n";
constexpr const char NAME_TOO_LONG[] = "\a\tFont_Filename is too long (at most 63 characters) !\n\n";
static_assert(MAX_FILE_NAME_CHARS == 63, "the message names the limit");
constexpr const char CANNOT_WRITE[] = "\a\tCan't write Font_File !\n\n";

// The row line "【%02xxx】 Size = %02xh  Offset = %08lxh\n"; the two x after the row
// number are literal.
constexpr const char ROW_LINE[] = "\x81\x79" "%02xxx" "\x81\x7a" " Size = %02xh  Offset = %08lxh\n";
constexpr const char END_OF_ROW[] = "\n\n";

// Declared apart from its definition to carry the format attribute, which lets the compiler check
// the arguments against the format string.
void print(std::FILE* stream, const char* format, ...) __attribute__((format(printf, 2, 3)));

void print(std::FILE* stream, const char* format, ...) {
    char text[256];
    va_list arguments;
    va_start(arguments, format);
    const int length = std::vsnprintf(text, sizeof text, format, arguments);
    va_end(arguments);
    if (length < 0) return;
    // vsnprintf returns the length the whole text would have had, not what it stored, so longer
    // text is clamped to the 255 characters that fit before the terminator.
    const std::size_t shown = static_cast<std::size_t>(length) < sizeof text ? static_cast<std::size_t>(length)
                                                                              : sizeof text - 1;
    platform::write_dos_text(stream, std::string_view(text, shown));
}

void print_usage() {
    for (const char* line : USAGE) platform::write_dos_text(stderr, line);
}

bool is_full_width_row(int row) { return row < HALF_WIDTH_ROW; }

int row_last_possible_cell(int row) { return is_full_width_row(row) ? LAST_FULL_WIDTH_CELL : LAST_HALF_WIDTH_CELL; }

// Row 0x80 with cell 0x41 gives 0x8041; the high byte is what later tells read_font_pattern that
// the glyph is half-width.
uint16_t code_of(int row, int cell) { return static_cast<uint16_t>(row * 256 + cell); }

// Stops at the first byte that differs, so false means the whole pattern consists of value: 0 for
// a blank glyph, SOLID_BYTE for a full block.
bool any_byte_other_than(const uint8_t* pattern, std::size_t size, uint8_t value) {
    for (std::size_t i = 0; i < size; ++i) {
        if (pattern[i] != value) return true;
    }
    return false;
}

// The cell entry "%04x: %s  ": the code and the character itself, two Shift-JIS bytes for
// a full-width cell, the one byte for a half-width cell, which gets one more space.
void print_cell_entry(int row, int cell) {
    const uint16_t code = code_of(row, cell);
    // Zeroed and one byte longer than a full-width character, so the text stays terminated for %s
    // in both cases.
    char character[3] = {};
    if (is_full_width_row(row)) {
        const uint16_t sjis = jis_to_sjis(code);
        character[0] = static_cast<char>(sjis >> 8);
        character[1] = static_cast<char>(sjis & 0xFF);
    } else {
        character[0] = static_cast<char>(cell);
    }
    print(stdout, "%04x: %s  ", code, character);
    if (!is_full_width_row(row)) print(stdout, " ");
}

// The position is counted here rather than asked of the stream, and starts just behind the header.
// The failure flag is only ever set, so an early error survives later successful writes.
struct FontFile {
    std::FILE* stream = nullptr;
    uint32_t position = HEADER_BYTES;
    bool write_failed = false;
};

void write_bytes(FontFile& file, const uint8_t* bytes, std::size_t count) {
    if (std::fwrite(bytes, 1, count, file.stream) != count) file.write_failed = true;
    file.position += static_cast<uint32_t>(count);
}

// Stores the glyphs from FIRST_CELL on without gaps, so a cell lies at the row's offset plus (cell
// - 0x21) times the glyph size: cell 0x23 of a row starting at 480 with 32-byte glyphs is at 544.
// A row trimmed to nothing still gets its size and the current position, which the next kept row
// then shares.
void process_row(const FontMakerOptions& options, int row, FontFile& file, FontFileHeader& header) {
    const int index = row - FIRST_ROW;
    const int last = last_cell(options, row);
    const std::size_t size = is_full_width_row(row) ? FULL_WIDTH_GLYPH_BYTES : HALF_WIDTH_GLYPH_BYTES;
    header.row_offset[index] = file.position;
    header.glyph_size[index] = static_cast<uint8_t>(size);
    print(stdout, ROW_LINE, static_cast<unsigned>(row), static_cast<unsigned>(size),
          static_cast<unsigned long>(file.position));
    uint8_t pattern[platform::MAX_PATTERN_BYTES];
    for (int cell = FIRST_CELL; cell <= last; ++cell) {
        const std::size_t glyph_size = read_font_pattern(code_of(row, cell), pattern);
        print_cell_entry(row, cell);
        write_bytes(file, pattern, glyph_size);
    }
    print(stdout, END_OF_ROW);
}

}  // namespace

// Two JIS rows share one lead byte: the odd row takes the lower trail bytes, the even row those
// from 0x9F up. 0x2121 becomes 0x8140, and 0x3021 becomes 0x889F.
uint16_t jis_to_sjis(uint16_t jis) {
    const unsigned j1 = jis >> 8;
    const unsigned j2 = jis & 0xFF;
    unsigned s2;
    if (j1 & 1) {
        s2 = j2 + 0x1F;
        // Trail bytes skip 0x7F: cell 0x5F gives 0x7E, but cell 0x60 gives 0x80.
        if (s2 >= 0x7F) ++s2;
    } else {
        s2 = j2 + 0x7E;
    }
    unsigned s1 = ((j1 - 0x21) >> 1) + 0x81;
    // Lead bytes jump from 0x9F to 0xE0, past the half-width katakana; row 0x5F is the first to be
    // moved.
    if (s1 >= 0xA0) s1 += 0x40;
    return static_cast<uint16_t>((s1 & 0xFF) << 8 | (s2 & 0xFF));
}

std::size_t read_font_pattern(uint16_t code, uint8_t* pattern) {
    const int row = code >> 8;
    if (!is_full_width_row(row)) {
        platform::dos_v_read_font(code & 0xFF, HALF_WIDTH_DOTS, GLYPH_DOTS, pattern);
        return HALF_WIDTH_GLYPH_BYTES;
    }
    platform::dos_v_read_font(jis_to_sjis(code), FULL_WIDTH_DOTS, GLYPH_DOTS, pattern);
    return FULL_WIDTH_GLYPH_BYTES;
}

// Letters in a group add up, so /k2 sets two options; unknown letters are ignored. A later file
// name replaces an earlier one, and an empty argument counts as a file name.
FontMakerOptions parse_arguments(const std::vector<std::string>& arguments, char switch_char) {
    FontMakerOptions options;
    for (const std::string& argument : arguments) {
        if (argument.empty() || (argument[0] != '-' && argument[0] != switch_char)) {
            options.file_name = argument;
            continue;
        }
        for (std::size_t i = 1; i < argument.size(); ++i) {
            switch (argument[i]) {
                case 'k': case 'K': options.ruled_lines_only = true; break;
                case '2': options.no_level2_kanji = true; break;
                case 'i': case 'I': options.no_machine_dependent = true; break;
                case 's': case 'S': options.trim_empty = true; break;
                case 't': case 'T': options.trim_solid = true; break;
                default: break;
            }
        }
    }
    return options;
}

// One matching reason is enough, so options combine by leaving out more: /k with /i keeps only row
// 0x28, since 0x2B and 0x2C fall in the machine-dependent range. Row 0x80 is dropped only by /k.
bool row_left_out(const FontMakerOptions& options, int row) {
    if (options.no_level2_kanji && row >= 0x50 && row <= 0x7E) return true;
    if (options.no_machine_dependent && ((row >= 0x29 && row <= 0x2F) || (row >= 0x75 && row <= 0x7E))) {
        return true;
    }
    if (options.ruled_lines_only && row != 0x28 && row != 0x2B && row != 0x2C) return true;
    return false;
}

// Walks back from the row's end to the first cell worth keeping; blank cells before it stay, which
// keeps the glyph positions computable. Without trimming options the first cell tried ends the
// loop. With both, a trailing mixture of blank and solid cells goes.
int last_cell(const FontMakerOptions& options, int row) {
    uint8_t pattern[platform::MAX_PATTERN_BYTES];
    int cell = row_last_possible_cell(row);
    for (; cell > NO_CELL; --cell) {
        const std::size_t size = read_font_pattern(code_of(row, cell), pattern);
        const bool not_empty = !options.trim_empty || any_byte_other_than(pattern, size, 0);
        const bool not_solid = !options.trim_solid || any_byte_other_than(pattern, size, SOLID_BYTE);
        if (not_empty && not_solid) break;
    }
    return cell;
}

// Entries are packed by hand because five bytes leave the offset unaligned; row 0x80, index 95,
// starts at byte 475.
std::array<uint8_t, HEADER_BYTES> encode_header(const FontFileHeader& header) {
    std::array<uint8_t, HEADER_BYTES> bytes{};
    for (int index = 0; index < ROW_COUNT; ++index) {
        uint8_t* entry = bytes.data() + index * HEADER_ENTRY_BYTES;
        entry[0] = header.glyph_size[index];
        store_le32(entry + 1, header.row_offset[index]);
    }
    return bytes;
}

int run_font_maker(const std::vector<std::string>& arguments) {
    platform::write_dos_text(stderr, BANNER);
    if (arguments.empty()) {
        print_usage();
        return 1;
    }
    const FontMakerOptions options = parse_arguments(arguments, platform::dos_switch_char());

    // The font is checked before the file is made, so a missing font never leaves behind a
    // file of empty glyphs.
    std::string error;
    if (!platform::open_display_font(error)) {
        // The message holds the font's path as the user gave it, already in the user's
        // character set, so it goes out unconverted.
        std::fprintf(stderr, "zelfnt: %s\n", error.c_str());
        return 1;
    }

    // A name that DOS's 64-byte path buffer cannot hold is refused before anything is made.
    if (options.file_name.size() > MAX_FILE_NAME_CHARS) {
        platform::write_dos_text(stderr, NAME_TOO_LONG);
        print_usage();
        return 1;
    }
    FontFile file;
    // Binary mode keeps glyph bytes unaltered, and an existing file is emptied. With options but
    // no name the stream stays null and takes the same error path as a failed open.
    if (!options.file_name.empty()) file.stream = std::fopen(options.file_name.c_str(), "w+b");
    if (file.stream == nullptr) {
        platform::write_dos_text(stderr, CANNOT_MAKE);
        print_usage();
        return 1;
    }
    if (std::fseek(file.stream, static_cast<long>(HEADER_BYTES), SEEK_SET) != 0) file.write_failed = true;

    // Starts zeroed, so a row left out keeps size 0 and offset 0 in the file.
    FontFileHeader header;
    for (int row = FIRST_ROW; row <= HALF_WIDTH_ROW; ++row) {
        if (!row_left_out(options, row)) process_row(options, row, file, header);
    }

    const std::array<uint8_t, HEADER_BYTES> header_bytes = encode_header(header);
    // The header can go in only now, as the offsets are known once all rows are written.
    if (std::fseek(file.stream, 0, SEEK_SET) != 0) file.write_failed = true;
    write_bytes(file, header_bytes.data(), header_bytes.size());
    // Closing flushes buffered data, so a full disk may show up only here; the flag is therefore
    // tested afterwards.
    if (std::fclose(file.stream) != 0) file.write_failed = true;
    std::fflush(stdout);
    if (file.write_failed) {
        platform::write_dos_text(stderr, CANNOT_WRITE);
        return 1;
    }
    return 0;
}
