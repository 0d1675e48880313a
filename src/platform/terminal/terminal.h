// The terminal front-end: full-screen mode on the controlling terminal while in text mode 3.
#pragma once

#include <string>

namespace platform {

// Installs the front-end on the terminal behind standard input and output. false with a
// message when there is no terminal. Until video mode 3 is set the terminal is untouched.
bool install_terminal_front_end(std::string& error);

// Hands the terminal to a child process in its normal mode, and takes it back afterwards
// with a full repaint.
void terminal_release();
void terminal_reclaim();

// Standard output goes to a terminal (not redirected to a file or a pipe).
bool standard_output_is_terminal();

}  // namespace platform
