// Hex formatting and parsing, bounded copies of name fields, the Shift-JIS byte
// classifier and the hex dump page shared by the editors.
#include "sector/hex.h"

#include <cstring>

#include "console/colours.h"
#include "console/video.h"
#include "platform/terminal/ascii.h"
#include "platform/terminal/sjis.h"

CharPanelStyle char_panel_style = CHAR_PANEL_ASCII;

namespace {

// STRING style may show a two-byte character that starts in the line's last byte whole,
// so the character panel runs one column past the sixteen bytes.
constexpr int STRING_PANEL_CELLS = DUMP_BYTES_PER_LINE + 1;
constexpr int WORD_DIGITS = 4;
constexpr int LONG_DIGITS = 8;

// The digit's value, or 0 for a character that is no hex digit.
uint8_t hex_digit_value(char character) {
    const char* found = character == '\0' ? nullptr : std::strchr(HEX_DIGITS, character);
    return found == nullptr ? 0 : static_cast<uint8_t>(found - HEX_DIGITS);
}

// Copies text right-aligned into a field of width characters, padded with '0' on the left.
// The text must not be longer than the field.
void right_align(const char* text, std::size_t length, char* field, std::size_t width) {
    std::memset(field, '0', width - length);
    std::memcpy(field + (width - length), text, length);
    field[width] = '\0';
}

uint16_t parse_word_field(const char* field) {
    char high[3] = {field[0], field[1], '\0'};
    char low[3] = {field[2], field[3], '\0'};
    return static_cast<uint16_t>(parse_hex_byte(high) * 256 + parse_hex_byte(low));
}

bool is_ascii_panel_char(uint8_t byte) {
    return (byte >= 0x20 && byte <= 0x7F) || (byte >= 0xA0 && byte <= 0xDF);
}

void draw_blank_line(int row) {
    put_text(DUMP_OFFSET_COLUMN, row, "    ", COLOUR_RULER);
    for (int i = 0; i < DUMP_BYTES_PER_LINE; ++i) {
        put_text(DUMP_HEX_COLUMN + 3 * i, row, "  ", COLOUR_VALUE);
        put_text(DUMP_CHAR_COLUMN + i, row, "  ", COLOUR_VALUE);
    }
}

void draw_ascii_panel(int column, int row, const uint8_t* line) {
    for (int i = 0; i < DUMP_BYTES_PER_LINE; ++i) {
        const uint8_t byte = line[i];
        put_cell(column + i, row, is_ascii_panel_char(byte) ? byte : '.', COLOUR_VALUE);
    }
    // The seventeenth column belongs to STRING style's split characters; after a switch to
    // ASCII it must not keep the trail byte of one.
    put_cell(column + DUMP_BYTES_PER_LINE, row, ' ', COLOUR_VALUE);
}

void draw_string_panel(int column, int row, int line_index, int last, const uint8_t* buffer) {
    const uint8_t* line = buffer + DUMP_BYTES_PER_LINE * line_index;
    char text[STRING_PANEL_CELLS + 1] = {};
    int length = DUMP_BYTES_PER_LINE;
    for (int i = 0; i < DUMP_BYTES_PER_LINE; ++i) {
        text[i] = line[i] == 0 ? ' ' : static_cast<char>(line[i]);
    }
    // The lead byte of a character split over two lines was shown at the end of the line above.
    if (dbcs_byte_class(buffer, line) == DBCS_TRAIL) text[0] = ' ';
    if (line_index < last && dbcs_byte_class(buffer, line + DUMP_BYTES_PER_LINE - 1) == DBCS_LEAD) {
        const uint8_t trail = line[DUMP_BYTES_PER_LINE];
        text[length++] = trail == 0 ? ' ' : static_cast<char>(trail);
    }
    text[length] = '\0';
    char blank[STRING_PANEL_CELLS + 1];
    std::memset(blank, ' ', STRING_PANEL_CELLS);
    blank[STRING_PANEL_CELLS] = '\0';
    put_text(column, row, blank, COLOUR_VALUE);
    put_text(column, row, text, COLOUR_VALUE);
}

void draw_line(int row, int line_index, int last, const uint8_t* buffer) {
    const int offset = DUMP_BYTES_PER_LINE * line_index;
    put_hex_byte(DUMP_OFFSET_COLUMN, row, static_cast<uint16_t>(offset >> 8), COLOUR_RULER);
    put_hex_byte(DUMP_OFFSET_COLUMN + 2, row, static_cast<uint16_t>(offset & 0xFF), COLOUR_RULER);
    const uint8_t* line = buffer + offset;
    for (int i = 0; i < DUMP_BYTES_PER_LINE; ++i) {
        put_hex_byte(DUMP_HEX_COLUMN + 3 * i, row, line[i], COLOUR_VALUE);
    }
    draw_char_line(DUMP_CHAR_COLUMN, row, line_index, last, buffer, char_panel_style);
}

}  // namespace

void format_hex_byte(uint16_t value, char* text) {
    text[0] = HEX_DIGITS[(value >> 4) & 0xF];
    text[1] = HEX_DIGITS[value & 0xF];
    text[2] = '\0';
}

uint8_t parse_hex_byte(char* text) {
    // A one-character text is read with its terminating zero as the low digit, so the
    // second character is only touched when the first is not the end.
    text[0] = upper_case(text[0]);
    if (text[0] != '\0') text[1] = upper_case(text[1]);
    const uint8_t high = hex_digit_value(text[0]);
    const uint8_t low = text[0] == '\0' ? 0 : hex_digit_value(text[1]);
    return static_cast<uint8_t>(high * 16 + low);
}

uint16_t parse_hex_word(const char* text) {
    std::size_t length = std::strlen(text);
    if (length > WORD_DIGITS) length = WORD_DIGITS;   // callers' fields are 4 wide
    char field[WORD_DIGITS + 1];
    right_align(text, length, field, WORD_DIGITS);
    return parse_word_field(field);
}

uint32_t parse_hex_long(const char* text) {
    const std::size_t length = std::strlen(text);
    if (length > LONG_DIGITS) return 0;
    char field[LONG_DIGITS + 1];
    right_align(text, length, field, LONG_DIGITS);
    return (static_cast<uint32_t>(parse_word_field(field)) << 16) | parse_word_field(field + 4);
}

void put_hex_byte(int column, int row, uint16_t value, uint8_t attribute) {
    char text[3];
    format_hex_byte(value, text);
    put_cell(column, row, static_cast<uint8_t>(text[0]), attribute);
    put_cell(column + 1, row, static_cast<uint8_t>(text[1]), attribute);
}

void put_hex_digit(int column, int row, uint16_t value, uint8_t attribute) {
    put_cell(column, row, static_cast<uint8_t>(HEX_DIGITS[value & 0xF]), attribute);
}

int digit_count(uint32_t value, uint32_t base) {
    int count = 1;
    while (value >= base) {
        value /= base;
        ++count;
    }
    return count;
}

void copy_bounded(char* destination, const char* source, int count) {
    int copied = 0;
    while (copied < count && source[copied] != '\0') {
        destination[copied] = source[copied];
        ++copied;
    }
    destination[copied] = '\0';
}

void append_bounded(char* destination, const char* source, int count) {
    copy_bounded(destination + std::strlen(destination), source, count);
}

int dbcs_byte_class(const uint8_t* start, const uint8_t* p) {
    const uint8_t byte = *p;
    if (byte < 0x40 || byte == 0x7F || byte > 0xFC) return DBCS_SINGLE;
    if (byte <= 0x7E || byte == 0x80) {
        // Only a trail byte can take these values.
        if (p == start) return DBCS_SINGLE;
        return platform::sjis_lead_byte(p[-1]) ? DBCS_TRAIL : DBCS_SINGLE;
    }
    if (p == start) return DBCS_LEAD;
    // A run of high bytes pairs up from its start, so the parity of the run before p
    // tells whether p opens a character or closes one.
    std::size_t high_before = 0;
    for (const uint8_t* q = p; q != start && q[-1] >= 0x7F; --q) ++high_before;
    return high_before % 2 == 0 ? DBCS_LEAD : DBCS_TRAIL;
}

void draw_char_line(int column, int row, int line_index, int last, const uint8_t* buffer, CharPanelStyle style) {
    if (style == CHAR_PANEL_STRING) {
        draw_string_panel(column, row, line_index, last, buffer);
    } else {
        draw_ascii_panel(column, row, buffer + DUMP_BYTES_PER_LINE * line_index);
    }
}

void draw_dump_page(int top, int last, const uint8_t* buffer) {
    for (int i = 0; i < DUMP_LINES; ++i) {
        const int line_index = top + i;
        const int row = DUMP_TOP_ROW + i;
        if (line_index > last) {
            draw_blank_line(row);
        } else {
            draw_line(row, line_index, last, buffer);
        }
    }
}
