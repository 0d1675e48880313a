// Where the help viewer looks for its file, and the search state of the run.
#pragma once

#include <string>
#include <vector>

constexpr char HELP_FILE_NAME[] = "tavipc.hlp";

// The directories tried when neither "TAVI" nor the launcher or the current directory gave
// a file: the program's own directory, its ../share/tavi, the installed data directory and
// the source tree's data/.
std::vector<std::string> default_help_fallback_dirs();
// Replaces those directories (tests use an empty list to see a missing file).
void set_help_fallback_dirs(std::vector<std::string> dirs);
// Forgets this run's search, so the next show_help searches again.
void reset_help_search();
// The path the search settled on (the last one tried when nothing opened); empty before it.
const std::string& help_file_path();
