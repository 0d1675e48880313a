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
    std::string undo_journal;     // --undo JOURNAL: restore a volume instead of editing
    bool undo_list = false;       // --undo-list
    bool force = false;           // --force (with --undo)
    bool dry_run = false;         // --dry-run (with --undo)
    std::vector<std::string> arguments;  // what is left for the program, in order
};

// Parses --drive/-d ITEM (repeatable), --read-only, --force-write, --dos-version N, --keys,
// --help, --version
// and the undo journal's options (--undo JOURNAL, --undo-list, --force, --dry-run, --undo-dir
// DIR, --no-undo), turns the undo journal on unless --no-undo, then fills the drive table
// (environment first, then options; the first --drive becomes the current DOS drive). An
// operand that is no drive letter ("b", "B:") is the image of drive A: and the current drive,
// as if --drive A=IMAGE came first; the drive letters stay in arguments. With --undo or
// --undo-list the drive table stays empty: the volume is the journal's, and the operands stay
// as they are. false with a message in error on a bad option or drive.
bool parse_start_options(int argc, char** argv, StartOptions& options, std::string& error);

// The usage text of the editor's options, for --help.
std::string start_options_usage();
// The line that follows the reason of a refused command line: the synopsis and where the
// options are listed.
std::string start_options_hint();
// Why the editor does not start when no drive was given at all.
std::string no_drive_message();

}  // namespace platform
