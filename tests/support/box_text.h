// Reading a message box back from the headless screen.
#pragma once

#include <string>

namespace tavi_test {

// The text of a message box at (23, row) while it waits: its one or two text lines joined,
// trailing blanks removed. A one-line box has its prompt on the second row, and prompts are
// not part of the text, nor is the reason of a refused write that a notice adds below it.
std::string box_text(int row);
// The same for a box whose left frame stands at column.
std::string box_text_at(int column, int row);

// The reason of a refused write that a notice at (23, row) shows below its text, its lines
// joined by a blank (they break between words); "" when it shows none.
std::string box_reason(int row);

}  // namespace tavi_test
