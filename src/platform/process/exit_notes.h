// Lines the editor owes its user once the terminal is back to normal: what the full screen
// could only hint at (why a drive was refused) goes to standard error when the program ends.
#pragma once

#include <string>

namespace platform {

// Keeps a line for the end of the run; a line given twice is kept once.
void add_exit_note(const std::string& line);
// The kept lines, each ended by a line end and led by "tavi: ", and forgets them.
std::string take_exit_notes();

}  // namespace platform
