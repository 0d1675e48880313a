// Reading a message box back from the headless screen.
#pragma once

#include <string>

namespace tavi_test {

// The text of a message box at (23, row) while it waits: its one or two text lines joined,
// trailing blanks removed. A one-line box has its prompt on the second row, and prompts are
// not part of the text.
std::string box_text(int row);

}  // namespace tavi_test
