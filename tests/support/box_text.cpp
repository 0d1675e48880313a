/*
 * Reads a message box's text rows back from the headless screen. The row below the first text row
 * may hold more text, a prompt or a reason, so its opening words or the attribute of its first
 * cell decide which.
 */
#include "support/box_text.h"

#include "platform/terminal/headless.h"

namespace tavi_test {
namespace {

namespace hl = platform::headless;

constexpr int BOX_COLUMN = 23;
constexpr int TEXT_COLUMN = BOX_COLUMN + 1;
constexpr int TEXT_WIDTH = 30;
constexpr uint8_t REASON_ATTRIBUTE = 0x6E;   // the reason's lines stand out from the box's text

bool reason_row(int column, int row) { return hl::attr_at(column, row) == REASON_ATTRIBUTE; }

void trim(std::string& text) {
    while (!text.empty() && text.back() == ' ') text.pop_back();
}

}  // namespace

std::string box_text_at(int column, int row) {
    std::string text = hl::text_at(column + 1, row + 1, TEXT_WIDTH);
    const std::string second = hl::text_at(column + 1, row + 2, TEXT_WIDTH);
    if (second.rfind("Hit any key.", 0) != 0 && second.rfind("Yes = Y", 0) != 0 && second.rfind("Input:", 0) != 0 &&
        !reason_row(column + 1, row + 2)) {
        text += second;
    }
    trim(text);
    return text;
}

std::string box_text(int row) { return box_text_at(BOX_COLUMN, row); }

std::string box_reason(int row) {
    std::string reason;
    // Starts at the row that box_text_at tests for a second text line, so a reason below a
    // one-line text is found too: a box at row 10 has rows 12 to 15 looked at.
    for (int r = row + 2; r <= row + 5; ++r) {
        if (!reason_row(TEXT_COLUMN, r)) continue;
        std::string line = hl::text_at(TEXT_COLUMN, r, TEXT_WIDTH);
        trim(line);
        reason += (reason.empty() ? "" : " ") + line;
    }
    return reason;
}

}  // namespace tavi_test
