// The pop-up box shared by notices, questions, short inputs and the line input. Each pop-up
// saves the cells it covers, shadow included, and puts them back when it closes.
#include "console/dialog.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "console/box_chars.h"
#include "console/colours.h"
#include "console/keyboard.h"
#include "console/screen_save_alloc.h"
#include "console/video.h"
#include "platform/drive/drive_services.h"
#include "platform/terminal/keyboard.h"
#include "platform/terminal/sjis.h"

namespace {

constexpr int ONE_LINE_ROWS = 4;
constexpr int TWO_LINE_ROWS = 5;
constexpr int REASON_LINES_MAX = 3;          // why a write failed, below a notice's text
constexpr int LAST_BOX_COLUMN = 45;
constexpr int BOX_BOTTOM_LIMIT = 22;         // a box of h rows starts at row 22 - h at the latest
constexpr int INPUT_FIELD_OFFSET = 7;        // the field follows "Input:" inside the box
constexpr int MAX_INPUT_BYTES = 24;

constexpr uint8_t ENTER = 0x0D;
constexpr uint8_t ESC = 0x1B;
constexpr uint8_t BACKSPACE = 0x08;

char box_answer[BOX_ANSWER_BYTES];

// DOS console input without echo: a key without a character comes as 00h, then its scan code.
uint8_t read_console_byte() { return platform::dos_console_input(); }

struct Box {
    int column = 0;
    int row = 0;
    int rows = ONE_LINE_ROWS;
    int text_rows = 1;
    ScreenSave save;

    int prompt_row() const { return row + rows - 2; }
};

int box_rows_for(const char* text) {
    return std::strlen(text) > static_cast<std::size_t>(BOX_TEXT_WIDTH) ? TWO_LINE_ROWS : ONE_LINE_ROWS;
}

void put_box_text_line(int column, int row, const std::string& line) { put_text(column, row, line.c_str(), COLOUR_BOX_TEXT); }

// Where a line of a box may end. Texts of the screens are cut at character boundaries, as
// their layout was made for; a reason (free text, with paths and words of any length) breaks
// after a blank where one stands in the line.
enum class LineBreak { AnyCharacter, AfterBlank };

// The lines of text, each at most BOX_TEXT_WIDTH bytes and ending at a character boundary: a
// Shift-JIS character that does not fit goes to the next line, or is left out after the last.
// A line that stops short of the frame leaves the rest of its row blank (draw_box filled it).
std::vector<std::string> box_lines(const char* text, int max_lines, LineBreak breaks = LineBreak::AnyCharacter) {
    std::vector<std::string> lines;
    const auto* bytes = reinterpret_cast<const uint8_t*>(text);
    const std::size_t length = std::strlen(text);
    std::size_t at = 0;
    while (at < length && static_cast<int>(lines.size()) < max_lines) {
        std::size_t taken = platform::sjis_cut(bytes + at, length - at, BOX_TEXT_WIDTH);
        if (taken == 0) break;
        if (breaks == LineBreak::AfterBlank && at + taken < length && text[at + taken] != ' ') {
            const std::string_view line(text + at, taken);
            const std::size_t blank = line.rfind(' ');
            if (blank != std::string_view::npos && blank > 0) taken = blank + 1;
        }
        lines.emplace_back(text + at, taken);
        at += taken;
        while (breaks == LineBreak::AfterBlank && at < length && text[at] == ' ') ++at;
    }
    return lines;
}

// Places the box, saves what it will cover and draws it with its text lines, and below them
// the lines of reason (why a write failed) when given. false when the save area cannot be
// had: then nothing has been drawn.
bool open_box(Box& box, int column, int row, const char* text, uint8_t frame, const char* reason = "") {
    if (text == nullptr) text = "";
    box.rows = box_rows_for(text);
    box.text_rows = box.rows - ONE_LINE_ROWS + 1;
    const std::vector<std::string> reason_lines = box_lines(reason, REASON_LINES_MAX, LineBreak::AfterBlank);
    box.rows += static_cast<int>(reason_lines.size());
    box.column = column < 1 ? 1 : (column > LAST_BOX_COLUMN ? LAST_BOX_COLUMN : column);
    const int last_row = BOX_BOTTOM_LIMIT - box.rows;
    box.row = row < 1 ? 1 : (row > last_row ? last_row : row);

    save_rect(box.column - 1, box.row - 1, box.column + BOX_WIDTH, box.row + box.rows, box.save);
    if (!screen_save_filled(box.save)) return false;

    draw_box(box.column, box.row, box.rows, frame);
    int line_row = box.row + 1;
    for (const std::string& line : box_lines(text, box.text_rows)) put_box_text_line(box.column + 1, line_row++, line);
    for (const std::string& line : reason_lines) put_text(box.column + 1, line_row++, line.c_str(), COLOUR_BOX_REASON);
    return true;
}

void close_box(Box& box) {
    restore_rect(box.save);
    box.save.cells.clear();
    box.save.cells.shrink_to_fit();
    box.save.joined.clear();
    box.save.joined.shrink_to_fit();
}

void wait_any_key() {
    // A key without a character is two bytes; take both so that its scan code does not turn
    // up as a typed letter in the next box.
    if (read_console_byte() == 0x00) read_console_byte();
}

char ask_yes_no(bool escape_cancels) {
    for (;;) {
        uint8_t byte = read_console_byte();
        if (byte == 0x00) {
            // The scan code of a key without a character is no answer, even where it equals
            // the code of 'Y' or Esc (Shift+F6 gives 59h, Alt+] gives 1Bh).
            read_console_byte();
            continue;
        }
        if (byte >= 'A' && byte <= 'Z') byte = static_cast<uint8_t>(byte - 'A' + 'a');
        if (byte == ENTER || byte == 'y') return 'y';
        if (byte == ESC && escape_cancels) return '\0';
        if (byte == ESC || byte == 'n') return 'n';
    }
}

void read_input_field(const Box& box, int field_bytes) {
    const int field_column = box.column + INPUT_FIELD_OFFSET;
    put_text(box.column + 1, box.prompt_row(), "Input:", COLOUR_BOX_TEXT);
    for (int i = 0; i < field_bytes; ++i) put_cell(field_column + i, box.prompt_row(), ' ', COLOUR_EMPTY_FIELD);

    // Which stored bytes are the second half of a Shift-JIS pair, so Backspace takes the
    // whole character and never leaves half of one in the answer.
    bool trail[BOX_ANSWER_BYTES] = {};
    int used = 0;
    uint8_t byte = 0;
    for (;;) {
        byte = read_console_byte();
        if (byte == ENTER || byte == ESC) break;
        if (byte >= 0x20 && byte <= 0x7E) {
            if (used + 1 > field_bytes) {
                beep();
                continue;
            }
            box_answer[used] = static_cast<char>(byte);
            trail[used] = false;
            put_cell(field_column + used, box.prompt_row(), byte, COLOUR_TYPED);
            ++used;
        } else if (platform::sjis_lead_byte(byte)) {
            const uint8_t second = read_console_byte();
            if (!platform::sjis_trail_byte(second)) continue;
            if (used + 2 > field_bytes) {
                beep();
                continue;
            }
            box_answer[used] = static_cast<char>(byte);
            box_answer[used + 1] = static_cast<char>(second);
            trail[used] = false;
            trail[used + 1] = true;
            put_cell(field_column + used, box.prompt_row(), byte, COLOUR_TYPED);
            put_cell(field_column + used + 1, box.prompt_row(), second, COLOUR_TYPED);
            used += 2;
        } else if (byte == BACKSPACE && used > 0) {
            const int remove = trail[used - 1] ? 2 : 1;
            for (int i = 0; i < remove; ++i) {
                --used;
                put_cell(field_column + used, box.prompt_row(), ' ', COLOUR_EMPTY_FIELD);
            }
        }
    }
    box_answer[byte == ESC ? 0 : used] = '\0';
}

}  // namespace

void draw_box(int column, int row, int rows, uint8_t frame_attribute) {
    const int right = column + BOX_WIDTH - 1;
    put_cell(column, row, BOX_TOP_LEFT, frame_attribute);
    for (int x = column + 1; x < right; ++x) put_cell(x, row, BOX_HORIZONTAL, frame_attribute);
    put_cell(right, row, BOX_TOP_RIGHT, frame_attribute);

    for (int y = row + 1; y <= row + rows - 2; ++y) {
        put_cell(column, y, BOX_VERTICAL, frame_attribute);
        for (int x = column + 1; x < right; ++x) put_cell(x, y, ' ', COLOUR_BOX_TEXT);
        put_cell(right, y, BOX_VERTICAL, frame_attribute);
    }

    const int bottom = row + rows - 1;
    put_cell(column, bottom, BOX_BOTTOM_LEFT, frame_attribute);
    for (int x = column + 1; x < right; ++x) put_cell(x, bottom, BOX_HORIZONTAL, frame_attribute);
    put_cell(right, bottom, BOX_BOTTOM_RIGHT, frame_attribute);

    // The shadow darkens what lies beneath, one column right and one row below the frame.
    for (int y = row + 1; y <= row + rows; ++y) recolour_cells(column + BOX_WIDTH, y, 1, COLOUR_SHADOW);
    recolour_cells(column + 1, row + rows, BOX_WIDTH, COLOUR_SHADOW);
}

const char* message_box(int column, int row, const char* text, int mode) {
    box_answer[0] = '\0';
    Box box;
    const uint8_t frame = mode == MB_NOTICE ? COLOUR_NOTICE_FRAME : COLOUR_QUESTION_FRAME;
    // A notice that follows a refused write says why the write failed: "Can not write
    // directory to disk." alone leaves the user guessing between a read-only image, a full
    // disk and an undo journal that cannot be kept.
    const std::string reason = mode == MB_NOTICE ? platform::refused_write_reason() : std::string();
    if (!open_box(box, column, row, text, frame, reason.c_str())) return box_answer;

    if (mode == MB_NOTICE) {
        put_text(box.column + 1, box.prompt_row(), "Hit any key.", COLOUR_BOX_TEXT);
        wait_any_key();
    } else if (mode < 0) {
        const bool escape_cancels = mode == MB_YES_NO_CANCEL;
        put_text(box.column + 1, box.prompt_row(),
                 escape_cancels ? "Yes=Y,<RET> No=N Cancel=<ESC>" : "Yes = Y,<RET> / No = N,<ESC>", COLOUR_BOX_TEXT);
        box_answer[0] = ask_yes_no(escape_cancels);
        box_answer[1] = '\0';
    } else {
        read_input_field(box, mode > MAX_INPUT_BYTES ? MAX_INPUT_BYTES : mode);
    }
    close_box(box);
    return box_answer;
}

namespace {

constexpr int MAX_VISIBLE = 30;

struct LineEdit {
    std::vector<uint8_t> work;   // width bytes, space padded
    int width = 0;               // the bytes the text may hold
    int visible = 0;
    int field_column = 0;
    int field_row = 0;
    int offset = 0;
    int cursor = 0;
    bool insert = false;
};

void show_field(const LineEdit& edit) {
    for (int i = 0; i < edit.visible; ++i) put_cell(edit.field_column + i, edit.field_row, ' ', COLOUR_EMPTY_FIELD);
    for (int i = 0; i < edit.visible; ++i) {
        const int index = edit.offset + i;
        if (index >= edit.width || edit.work[index] == 0) break;
        uint8_t attribute = COLOUR_EMPTY_FIELD;
        if (index == edit.cursor) attribute = edit.insert ? COLOUR_INSERT_CURSOR : COLOUR_CURSOR;
        put_cell(edit.field_column + i, edit.field_row, edit.work[index], attribute);
    }
}

// The bytes of the character at index: two for a Shift-JIS lead byte with its trail byte.
int character_bytes(const LineEdit& edit, int index) {
    return platform::sjis_lead_byte(edit.work[index]) && index + 1 < edit.width &&
                   platform::sjis_trail_byte(edit.work[index + 1])
               ? 2
               : 1;
}

// The first byte of the character before index, walking from the start of the text so that a
// trail byte is never taken for a lead byte.
int character_before(const LineEdit& edit, int index) {
    int start = 0;
    for (int i = 0; i < index; i += character_bytes(edit, i)) start = i;
    return start;
}

// Moves the cursor bytes places right (a typed byte is one, the Right key a whole character).
void step_right(LineEdit& edit, int bytes) {
    if (edit.cursor < edit.width - 1) {
        edit.cursor = std::min(edit.cursor + bytes, edit.width - 1);
    } else if (edit.offset > 0) {
        beep();
    }
    while (edit.cursor >= edit.offset + edit.visible) ++edit.offset;
}

void move_right(LineEdit& edit) { step_right(edit, character_bytes(edit, edit.cursor)); }

void move_left(LineEdit& edit) {
    if (edit.cursor > 0) {
        edit.cursor = character_before(edit, edit.cursor);
    } else {
        beep();
    }
    if (edit.cursor < edit.offset) edit.offset = edit.cursor;
}

// Removes the byte at index: the rest moves one place left and a space fills the end.
void remove_byte(LineEdit& edit, int index) {
    for (int i = index; i < edit.width - 1; ++i) edit.work[i] = edit.work[i + 1];
    edit.work[edit.width - 1] = ' ';
}

void type_character(LineEdit& edit, uint8_t character) {
    if (edit.insert && edit.cursor < edit.width - 1) {
        for (int i = edit.width - 1; i > edit.cursor; --i) edit.work[i] = edit.work[i - 1];
    }
    edit.work[edit.cursor] = character;
    step_right(edit, 1);
}

// A Shift-JIS character goes whole: half of one would join the next byte into another.
void remove_character(LineEdit& edit, int index) {
    for (int i = character_bytes(edit, index); i > 0; --i) remove_byte(edit, index);
}

void backspace(LineEdit& edit) {
    if (edit.cursor == 0) {
        beep();
        return;
    }
    edit.cursor = character_before(edit, edit.cursor);
    remove_character(edit, edit.cursor);
    if (edit.cursor < edit.offset) edit.offset = edit.cursor;
}

void finish(const LineEdit& edit, char* text) {
    int length = edit.width;
    while (length > 0 && edit.work[length - 1] == ' ') --length;
    std::memcpy(text, edit.work.data(), static_cast<std::size_t>(length));
    text[length] = '\0';
}

}  // namespace

int line_input(int column, int row, const char* prompt, int width, char* text, int capacity) {
    if (text == nullptr || width < 1) return -1;
    LineEdit edit;
    // The edit runs over the whole capacity; only the cells shown keep to the field's width.
    edit.width = std::max(width, capacity);
    edit.work.assign(static_cast<std::size_t>(edit.width), ' ');
    for (int i = 0; i < edit.width && text[i] != '\0'; ++i) edit.work[i] = static_cast<uint8_t>(text[i]);
    edit.visible = width < MAX_VISIBLE ? width : MAX_VISIBLE;

    Box box;
    if (!open_box(box, column, row, prompt, COLOUR_LINE_INPUT_FRAME)) return -1;
    edit.field_column = box.column + (MAX_VISIBLE - edit.visible) / 2 + 1;
    edit.field_row = box.prompt_row();

    for (;;) {
        show_field(edit);
        uint8_t key = 0;
        const int kind = get_key(key, 0);
        if (kind == GK_CHAR) {
            // A key without a character (Alt with a letter, F11) has no byte to enter, and a
            // zero in the text would cut it short.
            if (key != 0x00) type_character(edit, key);
            continue;
        }
        if (kind != GK_COMMAND) continue;
        switch (key) {
        case KC_RIGHT: move_right(edit); break;
        case KC_LEFT: move_left(edit); break;
        case KC_BACKSPACE: backspace(edit); break;
        case KC_DELETE: remove_character(edit, edit.cursor); break;
        case KC_INSERT: edit.insert = !edit.insert; break;
        case KC_ESCAPE: close_box(box); return -1;
        case KC_ENTER:
            finish(edit, text);
            close_box(box);
            return 0;
        default: break;
        }
    }
}

void notice_box(const char* text, int column, int row) { message_box(column, row, text, MB_NOTICE); }

bool ask_yes_no(const char* text, int column, int row) { return message_box(column, row, text, MB_YES_NO)[0] == 'y'; }
