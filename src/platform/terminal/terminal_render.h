// Turns the shown video page into terminal output: only the cells that changed since the
// last frame, cursor moves and colour changes only where needed.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "platform/terminal/video.h"

namespace platform {

struct RenderSettings {
    bool truecolor = false;        // exact VGA colours as 24-bit SGR, else the 16 ANSI colours
    bool ambiguous_wide = false;   // the terminal draws ambiguous-width glyphs two cells wide
};

constexpr int SCREEN_CELLS = SCREEN_COLUMNS * SCREEN_ROWS;

// What a front-end shows: the cells of the shown page, its cursor, the blink bit.
struct ScreenImage {
    std::array<Cell, SCREEN_CELLS> cells{};
    bool blink = true;
    int cursor_column = 0;
    int cursor_row = 0;
    uint16_t cursor_shape = CURSOR_UNDERLINE;
};
ScreenImage capture_shown_page();

class ScreenRenderer {
public:
    explicit ScreenRenderer(RenderSettings settings = {}) : settings_(settings) {}
    void set_settings(RenderSettings settings);
    // The terminal's screen is unknown (start, resume, resize): the next frame clears it
    // and draws every cell.
    void invalidate() { valid_ = false; }
    // Appends the bytes that bring the terminal from the last frame to this one; nothing
    // when nothing changed.
    void render(const ScreenImage& image, std::string& out);

private:
    enum class Kind : uint8_t { Narrow, WideLeft, WideRight };
    struct Shown {
        uint8_t character = 0;
        uint8_t attribute = 0;
        Kind kind = Kind::Narrow;
        bool operator==(const Shown&) const = default;
    };
    using Row = std::array<Shown, SCREEN_COLUMNS>;

    void layout_row(const ScreenImage& image, int row, Row& target, std::array<uint32_t, SCREEN_COLUMNS>& pairs) const;
    void mark_dirty_units(int row, const Row& target, std::array<bool, SCREEN_COLUMNS>& dirty) const;
    void draw_unit(int column, int row, const Row& target, uint32_t pair, bool blink, std::string& out);
    void move_to(int column, int row, std::string& out);
    void set_pen(uint8_t attribute, bool blink, std::string& out);
    void place_cursor(const ScreenImage& image, std::string& out);

    RenderSettings settings_;
    bool valid_ = false;
    std::array<Row, SCREEN_ROWS> front_{};
    // What the terminal is known to be set to; -1 or false where it is not known.
    int shadow_column_ = -1;
    int shadow_row_ = -1;
    bool pen_known_ = false;
    uint8_t pen_attribute_ = 0;
    bool pen_blink_ = false;
    int cursor_visible_ = -1;
    int cursor_style_ = -1;
};

}  // namespace platform
