// The diff renderer of the terminal front-end.
#include "platform/terminal/terminal_render.h"

#include <cstdio>

#include "platform/terminal/cp437.h"

namespace platform {
namespace {

// VGA text palette: the DAC values 00/2A/15/3F as 8-bit levels, brown with half green.
constexpr std::array<std::array<uint8_t, 3>, 16> VGA_PALETTE{{
    {0x00, 0x00, 0x00}, {0x00, 0x00, 0xAA}, {0x00, 0xAA, 0x00}, {0x00, 0xAA, 0xAA},
    {0xAA, 0x00, 0x00}, {0xAA, 0x00, 0xAA}, {0xAA, 0x55, 0x00}, {0xAA, 0xAA, 0xAA},
    {0x55, 0x55, 0x55}, {0x55, 0x55, 0xFF}, {0x55, 0xFF, 0x55}, {0x55, 0xFF, 0xFF},
    {0xFF, 0x55, 0x55}, {0xFF, 0x55, 0xFF}, {0xFF, 0xFF, 0x55}, {0xFF, 0xFF, 0xFF},
}};

// DOS colours count blue as bit 0 and red as bit 2; ANSI colours the other way round.
int ansi_colour(int dos_colour) { return ((dos_colour & 1) << 2) | (dos_colour & 2) | ((dos_colour & 4) >> 2); }

void append_colour(std::string& out, int colour, bool background, bool truecolor) {
    char text[48];
    if (truecolor) {
        const auto& rgb = VGA_PALETTE[colour];
        std::snprintf(text, sizeof text, "%d;2;%d;%d;%d", background ? 48 : 38, rgb[0], rgb[1], rgb[2]);
    } else {
        int base = (colour & 8) ? (background ? 100 : 90) : (background ? 40 : 30);
        std::snprintf(text, sizeof text, "%d", base + ansi_colour(colour & 7));
    }
    out += text;
}

constexpr int HIDDEN_STYLE = 0;
constexpr int UNDERLINE_STYLE = 3;   // DECSCUSR blinking underline, the DOS cursor
constexpr int BLOCK_STYLE = 1;       // DECSCUSR blinking block

// Cursor shape as the CRTC takes it: bit 5 of the start line hides it, as does a start
// line below the end line; a start line near the top is a block.
int cursor_style(uint16_t shape) {
    int start = shape >> 8;
    int end = shape & 0xFF;
    if ((start & 0x20) || (start & 0x1F) > (end & 0x1F)) return HIDDEN_STYLE;
    return (start & 0x1F) <= 2 ? BLOCK_STYLE : UNDERLINE_STYLE;
}

}  // namespace

ScreenImage capture_shown_page() {
    ScreenImage image;
    int page = video_shown_page();
    for (int row = 0; row < SCREEN_ROWS; ++row)
        for (int column = 0; column < SCREEN_COLUMNS; ++column)
            image.cells[row * SCREEN_COLUMNS + column] = video_cell(page, column, row);
    image.blink = video_blink();
    video_get_cursor(page, image.cursor_column, image.cursor_row);
    image.cursor_shape = video_cursor_shape();
    return image;
}

void ScreenRenderer::set_settings(RenderSettings settings) {
    settings_ = settings;
    valid_ = false;
}

// A Shift-JIS lead byte and the trail byte written after it as part of the same text are
// one double-width character, as the DOS/V video BIOS joins them; a lead byte that ends its
// text stays one cell, whatever stands beside it (a box's frame after a cut text).
void ScreenRenderer::layout_row(const ScreenImage& image, int row, Row& target, std::array<uint32_t, SCREEN_COLUMNS>& pairs) const {
    const Cell* cells = &image.cells[row * SCREEN_COLUMNS];
    pairs.fill(0);
    for (int column = 0; column < SCREEN_COLUMNS; ++column) {
        target[column] = Shown{cells[column].character, cells[column].attribute, Kind::Narrow};
        if (column + 1 >= SCREEN_COLUMNS || !cells[column].joined) continue;
        uint32_t codepoint = sjis_pair_codepoint(cells[column].character, cells[column + 1].character);
        if (codepoint == 0) continue;
        pairs[column] = codepoint;
        target[column].kind = Kind::WideLeft;
        target[column + 1] = Shown{cells[column + 1].character, cells[column + 1].attribute, Kind::WideRight};
        ++column;
    }
}

// A unit (one narrow cell or one pair) is drawn when any of its cells changed. Drawing
// over half of a wide character the terminal shows wipes the whole of it, so the units
// under its other half are drawn too, until no half is left orphaned.
void ScreenRenderer::mark_dirty_units(int row, const Row& target, std::array<bool, SCREEN_COLUMNS>& dirty) const {
    const Row& shown = front_[row];
    auto unit_start = [&](int column) { return target[column].kind == Kind::WideRight ? column - 1 : column; };
    auto unit_width = [&](int start) { return target[start].kind == Kind::WideLeft ? 2 : 1; };
    dirty.fill(false);
    for (int column = 0; column < SCREEN_COLUMNS; ++column)
        if (!valid_ || !(shown[column] == target[column])) dirty[unit_start(column)] = true;
    for (bool changed = true; changed;) {
        changed = false;
        for (int start = 0; start < SCREEN_COLUMNS; start += unit_width(start)) {
            if (!dirty[start]) continue;
            for (int column = start; column < start + unit_width(start); ++column) {
                int partner = shown[column].kind == Kind::WideLeft ? column + 1
                            : shown[column].kind == Kind::WideRight ? column - 1 : -1;
                if (partner < 0 || partner >= SCREEN_COLUMNS) continue;
                int other = unit_start(partner);
                if (!dirty[other]) {
                    dirty[other] = true;
                    changed = true;
                }
            }
        }
    }
}

void ScreenRenderer::move_to(int column, int row, std::string& out) {
    if (column == shadow_column_ && row == shadow_row_) return;
    char text[32];
    std::snprintf(text, sizeof text, "\x1b[%d;%dH", row + 1, column + 1);
    out += text;
    shadow_column_ = column;
    shadow_row_ = row;
}

// With the blink bit on, attribute bit 7 blinks the character; off, it selects a bright
// background, as the VGA intensity mode does.
void ScreenRenderer::set_pen(uint8_t attribute, bool blink, std::string& out) {
    int foreground = attribute & 0x0F;
    int background = attribute >> 4;
    bool blinking = blink && (background & 8);
    if (blink) background &= 7;
    int pen_foreground = pen_attribute_ & 0x0F;
    int pen_background = pen_blink_ ? (pen_attribute_ >> 4) & 7 : pen_attribute_ >> 4;
    bool pen_blinking = pen_blink_ && (pen_attribute_ & 0x80);
    if (pen_known_ && pen_foreground == foreground && pen_background == background && pen_blinking == blinking) return;
    std::string parameters;
    auto add = [&](auto&& append) {
        if (!parameters.empty()) parameters.push_back(';');
        append();
    };
    if (!pen_known_) parameters = "0";
    if (!pen_known_ || pen_foreground != foreground)
        add([&] { append_colour(parameters, foreground, false, settings_.truecolor); });
    if (!pen_known_ || pen_background != background)
        add([&] { append_colour(parameters, background, true, settings_.truecolor); });
    if (blinking && (!pen_known_ || !pen_blinking)) add([&] { parameters += "5"; });
    if (!blinking && pen_known_ && pen_blinking) add([&] { parameters += "25"; });
    out += "\x1b[" + parameters + "m";
    pen_known_ = true;
    pen_attribute_ = attribute;
    pen_blink_ = blink;
}

void ScreenRenderer::draw_unit(int column, int row, const Row& target, uint32_t pair, bool blink, std::string& out) {
    move_to(column, row, out);
    set_pen(target[column].attribute, blink, out);
    if (target[column].kind != Kind::WideLeft) {
        uint8_t byte = target[column].character;
        out += settings_.ambiguous_wide ? cp437_narrow_glyph(byte) : cp437_glyph(byte);
        shadow_column_ = column + 1;
    } else if (wide_codepoint(pair)) {
        append_utf8(out, pair);
        shadow_column_ = column + 2;
    } else if (settings_.ambiguous_wide) {
        // Two cells on this terminal, but only if its font agrees: blank both first.
        out += "  ";
        shadow_column_ = column + 2;
        move_to(column, row, out);
        append_utf8(out, pair);
        shadow_column_ = -1;
    } else {
        append_utf8(out, pair);
        out += ' ';
        shadow_column_ = column + 2;
    }
    // Autowrap is off: the cursor stays in the last column after it is written.
    if (shadow_column_ >= SCREEN_COLUMNS) shadow_column_ = -1;
}

void ScreenRenderer::place_cursor(const ScreenImage& image, std::string& out) {
    int style = cursor_style(image.cursor_shape);
    bool on_screen = image.cursor_column >= 0 && image.cursor_column < SCREEN_COLUMNS &&
                     image.cursor_row >= 0 && image.cursor_row < SCREEN_ROWS;
    bool visible = style != HIDDEN_STYLE && on_screen;
    if (!visible) {
        if (cursor_visible_ != 0) out += "\x1b[?25l";
        cursor_visible_ = 0;
        return;
    }
    move_to(image.cursor_column, image.cursor_row, out);
    if (cursor_style_ != style) {
        out += "\x1b[" + std::to_string(style) + " q";
        cursor_style_ = style;
    }
    if (cursor_visible_ != 1) out += "\x1b[?25h";
    cursor_visible_ = 1;
}

void ScreenRenderer::render(const ScreenImage& image, std::string& out) {
    if (!valid_) {
        out += "\x1b[0m\x1b[H\x1b[2J";
        pen_known_ = false;
        shadow_column_ = 0;
        shadow_row_ = 0;
        cursor_visible_ = -1;
        cursor_style_ = -1;
    }
    bool hid_cursor = false;
    for (int row = 0; row < SCREEN_ROWS; ++row) {
        Row target;
        std::array<uint32_t, SCREEN_COLUMNS> pairs;
        std::array<bool, SCREEN_COLUMNS> dirty;
        layout_row(image, row, target, pairs);
        mark_dirty_units(row, target, dirty);
        for (int column = 0; column < SCREEN_COLUMNS; column += target[column].kind == Kind::WideLeft ? 2 : 1) {
            if (!dirty[column]) continue;
            if (!hid_cursor && cursor_visible_ != 0) {
                out += "\x1b[?25l";   // no cursor flying over the screen while it is drawn
                cursor_visible_ = 0;
            }
            hid_cursor = true;
            draw_unit(column, row, target, pairs[column], image.blink, out);
        }
        front_[row] = target;
    }
    valid_ = true;
    place_cursor(image, out);
}

}  // namespace platform
