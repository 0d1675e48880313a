// Message boxes, yes/no questions, short inputs and the line input.
#pragma once

#include <cstdint>

constexpr int MB_NOTICE = 0;
constexpr int MB_YES_NO = -1;
// A question whose both answers go on to change something: Esc answers neither ("").
constexpr int MB_YES_NO_CANCEL = -2;
constexpr int BOX_WIDTH = 32;
constexpr int BOX_TEXT_WIDTH = 30;   // one text line inside the frame: a longer text wraps there
constexpr int BOX_ANSWER_BYTES = 26;
constexpr int NOTICE_COLUMN = 23;
constexpr int NOTICE_ROW = 14;
constexpr int QUESTION_COLUMN = 23;
constexpr int QUESTION_ROW = 10;

void draw_box(int column, int row, int rows, uint8_t frame_attribute);
// Returns the static answer buffer: empty for a notice, "y"/"n" for a question ("" after Esc
// with MB_YES_NO_CANCEL), the text typed.
const char* message_box(int column, int row, const char* text, int mode);
// A notice box at column, row (the usual place unless told); returns after its key.
void notice_box(const char* text, int column = NOTICE_COLUMN, int row = NOTICE_ROW);
// A yes/no question at column, row; true for yes.
bool ask_yes_no(const char* text, int column = QUESTION_COLUMN, int row = QUESTION_ROW);
// Edits text in a field of width bytes, of which at most 30 cells show, the text scrolling
// inside them; 0 after Enter, -1 after Esc. capacity, when larger than width, is how many bytes
// the text may grow to (a path longer than the field it is typed in): the field shows width
// cells and scrolls over all of them. text holds at most that many bytes and its zero.
int line_input(int column, int row, const char* prompt, int width, char* text, int capacity = 0);
