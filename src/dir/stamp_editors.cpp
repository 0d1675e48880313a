/*
 * Lets the user edit a working copy of a directory entry's values in a small box, key by key, and
 * packs the copy into the caller's variables on Enter. Both editors take the same path:
 * open_stamp_box places the box, saves the screen under it and draws the text, then a loop
 * repaints the values and handles one key at a time. Confirmed or cancelled, the box is removed
 * through the saved rectangle before the return. If the screen cannot be saved, nothing is drawn
 * and the result is 0.
 */
#include "dir/stamp_editors.h"

#include <cstring>

#include "console/colours.h"
#include "console/dialog.h"
#include "console/keyboard.h"
#include "console/screen_save_alloc.h"
#include "console/video.h"
#include "disk/directory.h"

namespace {

constexpr char ATTRIBUTE_INSTRUCTION[] = ",<spa>change attribute <ret>exit <esc>cancel";
constexpr char TIME_INSTRUCTION[] = "<0-9>change time stamp <ret>exit <esc>cancel ";
constexpr int TEXT_LINE = 30;
constexpr int TEXT_MAX = 2 * TEXT_LINE;
constexpr int ONE_LINE_ROWS = 4;
constexpr int TWO_LINE_ROWS = 5;
constexpr int LAST_COLUMN = 45;
constexpr int BOTTOM_LIMIT = 22;

constexpr int FLAG_CELLS = 4;
constexpr int FLAG_FIRST_OFFSET = 10;
constexpr int FLAG_STEP = 3;
struct FlagCell {
    uint8_t bit;
    char letter;
};
constexpr FlagCell FLAG_CELL_BITS[FLAG_CELLS] = {
    {ATTR_READ_ONLY, 'R'}, {ATTR_HIDDEN, 'H'}, {ATTR_SYSTEM, 'S'}, {ATTR_ARCHIVE, 'A'}};
// These bits have no cell in the box, so they are carried over from the old attribute on Enter.
constexpr uint8_t KEPT_BITS = ATTR_VOLUME | ATTR_DIRECTORY;

constexpr int STAMP_FIELDS = 6;
constexpr int FIELD_FIRST_OFFSET = 7;
// Two digits and one column for a separator: the fields start at offsets 7, 10, 13, 16, 19 and 22.
constexpr int FIELD_STEP = 3;
enum StampField { YEAR, MONTH, DAY, HOUR, MINUTE, SECOND };
constexpr int YEAR_BASE = 80;   // two-digit years 80..99 are 1980..1999, 00..79 2000..2079

// The box of both editors: the geometry of the message boxes, a save of what it covers.
struct StampBox {
    int column = 0;
    int row = 0;
    int rows = ONE_LINE_ROWS;
    ScreenSave save;
    // The last row inside the frame, below the text: a box of 5 rows at row 10 has its text on 11
    // and 12 and is edited on 13.
    int edit_row() const { return row + rows - 2; }
};

// Returns false before anything is drawn, so a caller that gets false has nothing to restore.
bool open_stamp_box(StampBox& box, int column, int row, const char* prompt, const char* instruction) {
    char text[TEXT_MAX + 1] = {};
    std::strncpy(text, prompt != nullptr ? prompt : "", TEXT_MAX);
    // The prompt takes its room first: the two share 60 characters, and what does not fit is lost
    // from the end of the instruction.
    std::strncat(text, instruction, TEXT_MAX - std::strlen(text));
    const std::size_t length = std::strlen(text);
    box.rows = length > static_cast<std::size_t>(TEXT_LINE) ? TWO_LINE_ROWS : ONE_LINE_ROWS;
    box.column = column < 1 ? 1 : (column > LAST_COLUMN ? LAST_COLUMN : column);
    box.row = row == 0 ? 1 : row;
    // Keeps the box above the bottom limit: with 5 rows, a requested row 20 becomes 17.
    if (box.row > BOTTOM_LIMIT - box.rows) box.row = BOTTOM_LIMIT - box.rows;
    if (box.row < 1) box.row = 1;

    // Must come before draw_box, or the save would hold the box itself. It reaches one cell beyond
    // the box's left column and top row.
    save_rect(box.column - 1, box.row - 1, box.column + BOX_WIDTH, box.row + box.rows, box.save);
    if (!screen_save_filled(box.save)) return false;
    draw_box(box.column, box.row, box.rows, COLOUR_STAMP_FRAME);
    char line[TEXT_LINE + 1] = {};
    std::memcpy(line, text, length < static_cast<std::size_t>(TEXT_LINE) ? length : TEXT_LINE);
    put_text(box.column + 1, box.row + 1, line, COLOUR_BOX_TEXT);
    if (box.rows == TWO_LINE_ROWS) {
        std::memset(line, 0, sizeof line);
        std::memcpy(line, text + TEXT_LINE, length - TEXT_LINE);
        put_text(box.column + 1, box.row + 2, line, COLOUR_BOX_TEXT);
    }
    return true;
}

// Shows the last two decimal digits, with a blank for a leading zero: 7 gives " 7", 45 gives "45".
void paint_two_digits(int column, int row, int value, uint8_t colour) {
    put_text(column, row, "  ", colour);
    char digits[3] = {static_cast<char>(value >= 10 ? '0' + value / 10 % 10 : ' '),
                      static_cast<char>('0' + value % 10), '\0'};
    put_text(column, row, digits, colour);
}

}  // namespace

int edit_attributes(int column, int row, const char* prompt, uint8_t& attribute) {
    StampBox box;
    if (!open_stamp_box(box, column, row, prompt, ATTRIBUTE_INSTRUCTION)) return 0;
    bool set[FLAG_CELLS];
    for (int i = 0; i < FLAG_CELLS; ++i) set[i] = (attribute & FLAG_CELL_BITS[i].bit) != 0;
    const auto cell_column = [&](int i) { return box.column + FLAG_FIRST_OFFSET + FLAG_STEP * i; };

    int cursor = 0;
    bool confirmed = false;
    for (bool done = false; !done;) {
        for (int i = 0; i < FLAG_CELLS; ++i)
            put_cell(cell_column(i), box.edit_row(), set[i] ? FLAG_CELL_BITS[i].letter : '-', COLOUR_BOX_TEXT);
        recolour_cells(cell_column(cursor), box.edit_row(), 1, COLOUR_STAMP_CURSOR);
        uint8_t key = 0;
        const int kind = get_key(key, 0);
        // The highlight is taken off before the key is handled, so that a cursor move leaves no
        // coloured cell behind.
        recolour_cells(cell_column(cursor), box.edit_row(), 1, COLOUR_BOX_TEXT);
        if (kind == GK_CHAR) {
            if (key == ' ') set[cursor] = !set[cursor];
            continue;
        }
        if (kind != GK_COMMAND) continue;
        switch (key) {
        case KC_LEFT: if (cursor > 0) --cursor; break;
        case KC_RIGHT: if (cursor < FLAG_CELLS - 1) ++cursor; break;
        case KC_ESCAPE: done = true; break;
        // Only Enter sets both flags; Escape ends the loop with confirmed still false, and
        // attribute stays untouched.
        case KC_ENTER: done = confirmed = true; break;
        default: break;
        }
    }
    if (confirmed) {
        uint8_t result = attribute & KEPT_BITS;
        for (int i = 0; i < FLAG_CELLS; ++i)
            if (set[i]) result |= FLAG_CELL_BITS[i].bit;
        attribute = result;
    }
    restore_rect(box.save);
    return confirmed ? 1 : 0;
}

int edit_time_stamp(int column, int row, const char* prompt, uint16_t& date, uint16_t& time) {
    // Unpacks the DOS words into plain numbers in StampField order; seconds are stored halved,
    // hence the doubling.
    int fields[STAMP_FIELDS] = {
        (((date >> 9) & 0x7F) + YEAR_BASE) % 100, (date >> 5) & 0x0F, date & 0x1F,
        (time >> 11) & 0x1F, (time >> 5) & 0x3F, (time & 0x1F) * 2,
    };
    StampBox box;
    if (!open_stamp_box(box, column, row, prompt, TIME_INSTRUCTION)) return 0;
    const auto field_column = [&](int i) { return box.column + FIELD_FIRST_OFFSET + FIELD_STEP * i; };
    put_text(field_column(YEAR) + 2, box.edit_row(), "-", COLOUR_BOX_TEXT);
    put_text(field_column(MONTH) + 2, box.edit_row(), "-", COLOUR_BOX_TEXT);
    put_text(field_column(HOUR) + 2, box.edit_row(), ":", COLOUR_BOX_TEXT);
    put_text(field_column(MINUTE) + 2, box.edit_row(), ":", COLOUR_BOX_TEXT);

    int current = 0;
    // The number typed since the cursor came to this field; 0 means that the next digit replaces
    // the old value instead of extending it.
    int typed = 0;
    bool confirmed = false;
    for (bool done = false; !done;) {
        for (int i = 0; i < STAMP_FIELDS; ++i) paint_two_digits(field_column(i), box.edit_row(), fields[i], COLOUR_BOX_TEXT);
        paint_two_digits(field_column(current), box.edit_row(), fields[current], COLOUR_STAMP_CURSOR);
        uint8_t key = 0;
        const int kind = get_key(key, 0);
        if (kind == GK_CHAR) {
            if (key >= '0' && key <= '9') {
                // The last two digits count: typing 1, 2, 3 gives 1, 12, 23.
                typed = (typed * 10 + (key - '0')) % 100;
                fields[current] = typed;
            }
            continue;
        }
        if (kind != GK_COMMAND) continue;
        switch (key) {
        case KC_LEFT:
            if (current > 0) {
                --current;
                typed = 0;
            }
            break;
        case KC_RIGHT:
            if (current < STAMP_FIELDS - 1) {
                ++current;
                typed = 0;
            }
            break;
        case KC_BACKSPACE:
            // Takes back typed digits only, 12 to 1 to 0; a value not yet typed over stays as it
            // is.
            if (typed > 0) {
                typed /= 10;
                fields[current] = typed;
            }
            break;
        case KC_ESCAPE: done = true; break;
        case KC_ENTER: done = confirmed = true; break;
        default: break;
        }
    }
    if (confirmed) {
        // Undoes the two-digit year: 99 gives 19, and 25 gives -55, then 45 years after 1980.
        int years = fields[YEAR] - YEAR_BASE;
        if (years < 0) years += 100;
        // The masks keep a field out of its neighbours' bits. Year 25, month 3, day 7 pack to
        // 0x5A00 + 0x60 + 7 = 0x5A67.
        date = static_cast<uint16_t>(((years & 0x7F) << 9) | ((fields[MONTH] & 0x0F) << 5) | (fields[DAY] & 0x1F));
        // Halving drops an odd second: 37 is stored as 18 and reads back as 36.
        time = static_cast<uint16_t>(((fields[HOUR] & 0x1F) << 11) | ((fields[MINUTE] & 0x3F) << 5) |
                                     ((fields[SECOND] / 2) & 0x1F));
    }
    restore_rect(box.save);
    return confirmed ? 1 : 0;
}
