// The frame every full screen shares: header, title slots, two panes and the function-key bar.
#include "console/frame.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "console/box_chars.h"
#include "console/colours.h"
#include "console/keyboard.h"
#include "console/video.h"
#include "platform/dosfs/host_text.h"
#include "platform/drive/drive_services.h"
#include "platform/terminal/ascii.h"
#include "platform/terminal/sjis.h"

namespace {

constexpr int LAST_COLUMN = SCREEN_COLUMNS - 1;
constexpr int DIVIDER_ROW = 3;
constexpr int TITLE_COLUMN = 24;
constexpr int SUBTITLE_COLUMN = 62;
constexpr int BOTTOM_FRAME_ROW = 23;
constexpr int PANE_DIVIDER_COLUMN = 53;
constexpr int LEFT_PANE_COLUMN = 1;
constexpr int LEFT_PANE_WIDTH = 52;
constexpr int RIGHT_PANE_COLUMN = 54;
constexpr int RIGHT_PANE_WIDTH = 25;
constexpr int HEADER_WIDTH = 78;

constexpr int DRIVE_LETTER_COLUMN = 10;
constexpr int DRIVE_ROW = 1;
// The drive's image between its letter and the banner, one blank on either side.
constexpr int IMAGE_COLUMN = 12;
constexpr std::size_t IMAGE_WIDTH = 20;
constexpr char READ_ONLY_MARK[] = " R/O";
constexpr int PATH_COLUMN = 9;
constexpr int PATH_ROW = 2;
constexpr std::size_t PATH_SHOWN = 40;
constexpr int TOTAL_COLUMN = 58;
constexpr int FREE_COLUMN = 72;
constexpr int SIZE_FIELD_WIDTH = 7;

constexpr uint8_t SHIFT_KEYS = 0x03;

void frame_line(int row, uint8_t left, uint8_t middle, uint8_t right) {
    put_cell(0, row, left, COLOUR_FRAME);
    for (int column = 1; column < LAST_COLUMN; ++column) put_cell(column, row, BOX_HORIZONTAL, COLOUR_FRAME);
    put_cell(PANE_DIVIDER_COLUMN, row, middle, COLOUR_FRAME);
    put_cell(LAST_COLUMN, row, right, COLOUR_FRAME);
}

void put_spaces(int column, int row, int count, uint8_t attribute) {
    for (int i = 0; i < count; ++i) put_cell(column + i, row, ' ', attribute);
}

// Sizes are shown in thousands of bytes. From 1,000,000K on (volumes of a gigabyte and more)
// that text would run over the next label or the frame, so such sizes are shown in millions.
// A size is given in thousands of bytes, past 999,999 K in millions and past 999,999 M (a FAT32
// volume of a terabyte or more) in thousands of millions, so that it keeps to its 7 cells.
void show_size(int column, uint64_t bytes) {
    char text[24];
    const unsigned long long thousands = bytes / 1000;
    const unsigned long long millions = bytes / 1000000;
    if (thousands < 1000000)
        std::snprintf(text, sizeof text, "%lluK", thousands);
    else if (millions < 1000000)
        std::snprintf(text, sizeof text, "%lluM", millions);
    else
        std::snprintf(text, sizeof text, "%lluG", static_cast<unsigned long long>(bytes / 1000000000));
    put_spaces(column, PATH_ROW, SIZE_FIELD_WIDTH, COLOUR_VALUE);
    put_text(column, PATH_ROW, text, COLOUR_VALUE);
}

}  // namespace

std::string drive_image_label(int drive, std::size_t width) {
    const platform::DriveDescription d = platform::describe_drive(drive);
    if (!d.exists) return {};
    const std::size_t slash = d.path.find_last_of('/', d.path.size() > 1 ? d.path.size() - 2 : 0);
    std::string name = platform::dos_text(slash == std::string::npos ? d.path : d.path.substr(slash + 1));
    const std::size_t mark = d.read_only.empty() ? 0 : sizeof READ_ONLY_MARK - 1;
    const std::size_t room = width > mark + 1 ? width - mark : 1;
    if (name.size() > room) {
        // Whole characters are dropped from the start, a "~" standing for them.
        const auto* bytes = reinterpret_cast<const uint8_t*>(name.data());
        std::size_t start = 0;
        while (name.size() - start > room - 1) {
            const bool pair = platform::sjis_cut(bytes + start, name.size() - start, 1) == 0;
            start += pair ? 2 : 1;
        }
        name.replace(0, start, 1, '~');
    }
    return mark != 0 ? name + READ_ONLY_MARK : name;
}

namespace {

// The drive's image between its letter and the banner, R/O in red when its writes are
// refused: the user sees which disk is open and that it takes no writes before the first
// write fails.
void show_drive_image(int drive) {
    put_spaces(IMAGE_COLUMN, DRIVE_ROW, static_cast<int>(IMAGE_WIDTH), COLOUR_VALUE);
    const std::string label = drive_image_label(drive, IMAGE_WIDTH);
    put_text(IMAGE_COLUMN, DRIVE_ROW, label.c_str(), COLOUR_VALUE);
    // The label ends in the mark when the drive takes no writes; its letters go red.
    constexpr int MARK_LETTERS = sizeof READ_ONLY_MARK - 2;
    if (!platform::describe_drive(drive).read_only.empty())
        recolour_cells(IMAGE_COLUMN + static_cast<int>(label.size()) - MARK_LETTERS, DRIVE_ROW, MARK_LETTERS,
                       COLOUR_WARNING);
}

int fn_label_column(int index) { return index < 5 ? 4 + 7 * index : 7 + 7 * index; }

}  // namespace

void draw_frame() {
    frame_line(0, BOX_TOP_LEFT, BOX_HORIZONTAL, BOX_TOP_RIGHT);
    for (int row = 1; row < DIVIDER_ROW; ++row) {
        put_cell(0, row, BOX_VERTICAL, COLOUR_FRAME);
        put_cell(LAST_COLUMN, row, BOX_VERTICAL, COLOUR_FRAME);
    }
    frame_line(DIVIDER_ROW, BOX_TEE_RIGHT, BOX_TEE_DOWN, BOX_TEE_LEFT);
    for (int row = PANE_TOP; row <= PANE_BOTTOM; ++row) {
        put_cell(0, row, BOX_VERTICAL, COLOUR_FRAME);
        put_cell(PANE_DIVIDER_COLUMN, row, BOX_VERTICAL, COLOUR_FRAME);
        put_cell(LAST_COLUMN, row, BOX_VERTICAL, COLOUR_FRAME);
    }
    frame_line(BOTTOM_FRAME_ROW, BOX_BOTTOM_LEFT, BOX_TEE_UP, BOX_BOTTOM_RIGHT);

    put_text(2, 1, "Drive : ", COLOUR_LABEL);
    put_text(2, 2, "Path : ", COLOUR_LABEL);
    put_text(50, 2, "Total : ", COLOUR_LABEL);
    put_text(65, 2, "Free : ", COLOUR_LABEL);
}

void show_program_title(const char* text) { put_text(29, 0, text, COLOUR_PROGRAM_TITLE); }

void show_banner(const char* text) { put_text(33, 1, text, COLOUR_BANNER); }

// The screens' titles differ in length, so the dividing line is made whole across the slot
// before a title is written: a shorter title leaves no cells of a longer one behind.
void show_title(const char* text) {
    for (int column = TITLE_COLUMN; column < PANE_DIVIDER_COLUMN; ++column)
        put_cell(column, DIVIDER_ROW, BOX_HORIZONTAL, COLOUR_FRAME);
    put_text(TITLE_COLUMN, DIVIDER_ROW, text, COLOUR_TITLE);
}

void show_subtitle(const char* text) {
    for (int column = SUBTITLE_COLUMN; column < LAST_COLUMN; ++column)
        put_cell(column, DIVIDER_ROW, BOX_HORIZONTAL, COLOUR_FRAME);
    put_text(SUBTITLE_COLUMN, DIVIDER_ROW, text, COLOUR_TITLE);
}

void clear_header() {
    put_spaces(1, 1, HEADER_WIDTH, COLOUR_VALUE);
    put_spaces(1, 2, HEADER_WIDTH, COLOUR_VALUE);
}

void clear_left_pane() {
    for (int row = PANE_TOP; row <= PANE_BOTTOM; ++row) put_spaces(LEFT_PANE_COLUMN, row, LEFT_PANE_WIDTH, COLOUR_VALUE);
}

void clear_right_pane() {
    for (int row = PANE_TOP; row <= PANE_BOTTOM; ++row) put_spaces(RIGHT_PANE_COLUMN, row, RIGHT_PANE_WIDTH, COLOUR_VALUE);
}

void show_drive_status(int drive, const char* path, uint64_t total, uint64_t free) {
    const char letter[2] = {static_cast<char>('A' + drive), '\0'};
    put_text(DRIVE_LETTER_COLUMN, DRIVE_ROW, letter, COLOUR_VALUE);
    show_drive_image(drive);

    char shown[PATH_SHOWN + 1] = {};
    if (path != nullptr) std::strncpy(shown, path, PATH_SHOWN);
    put_text(PATH_COLUMN, PATH_ROW, shown, COLOUR_VALUE);

    show_size(TOTAL_COLUMN, total);
    show_size(FREE_COLUMN, free);
}

void draw_fn_key_bar(const FnLabels& labels) {
    for (int i = 0; i < FN_KEYS; ++i) {
        char label[FN_LABEL_WIDTH + 1];
        std::memset(label, ' ', FN_LABEL_WIDTH);
        label[FN_LABEL_WIDTH] = '\0';
        const char* text = labels[static_cast<std::size_t>(i)];
        for (int j = 0; text != nullptr && j < FN_LABEL_WIDTH && text[j] != '\0'; ++j) label[j] = text[j];
        put_text(fn_label_column(i), FN_BAR_ROW, label, COLOUR_FN_LABEL);
    }
}

uint8_t hot_letter_command(const FnKeyBar& bar, bool shifted, uint8_t character) {
    const uint8_t wanted = upper_case(character);
    if (wanted == ' ') return KC_NONE;
    const char* letters = shifted ? bar.shifted_hot_letters : bar.hot_letters;
    if (letters == nullptr) return KC_NONE;
    for (int i = 0; i < FN_KEYS && letters[i] != '\0'; ++i) {
        if (static_cast<uint8_t>(letters[i]) == wanted) {
            return static_cast<uint8_t>((shifted ? KC_SHIFT_F1 : KC_F1) + i);
        }
    }
    return KC_NONE;
}

int wait_key_with_bar(const FnKeyBar& bar, uint8_t& out, uint8_t* shift_state) {
    int result = GK_NONE;
    bool shift_down = false;
    uint8_t state = 0;
    for (;;) {
        result = get_key(out, 1);
        const uint8_t flags = read_shift_state();
        state = key_shift_state(flags);
        shift_down = (flags & SHIFT_KEYS) != 0;
        draw_fn_key_bar(shift_down && bar.has_shifted ? bar.shifted_labels : bar.labels);
        // Until a key or another state of the shift keys comes, nothing is drawn again.
        if (result != GK_NONE || !wait_key_or_shift()) break;
    }
    if (shift_state != nullptr) *shift_state = state;

    if (result == GK_CHAR) {
        // A bar with one layer answers its hot letters in either case, Shift or not.
        const uint8_t command = hot_letter_command(bar, shift_down && bar.has_shifted, out);
        if (command != KC_NONE) {
            out = command;
            return GK_COMMAND;
        }
    }
    return result;
}
