// The platform's part of a program's command line: the drive table and the DOS version,
// from options and from the environment (TAVI_DRIVES, TAVI_DOS_VERSION).
#pragma once

#include <string>
#include <vector>

namespace platform {

struct StartOptions {
    bool show_keys = false;       // --keys
    bool show_help = false;       // --help, -h
    bool show_version = false;    // --version
    std::vector<std::string> arguments;  // what is left for the program, in order
};

// Parses --drive/-d ITEM (repeatable), --read-only, --dos-version N, --keys, --help, --version,
// then fills the drive table (environment first, then options; the first --drive becomes
// the current DOS drive). false with a message in error on a bad option or drive.
bool parse_start_options(int argc, char** argv, StartOptions& options, std::string& error);

// The usage text of the editor's options, for --help and errors.
std::string start_options_usage();

}  // namespace platform
