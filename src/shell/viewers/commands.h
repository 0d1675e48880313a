// External commands of the main menu: the command language of the menu block, the command line
// built from it, running it (here or through the launcher), and the resume state handed over.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

constexpr int COMMAND_LINE_MAX = 64;   // characters of a command line, without its zero
constexpr int PARAMETER_MAX = 48;      // characters of the expanded parameters, without its zero
constexpr std::size_t PATH_BYTES = 256;
constexpr std::size_t RESUME_HEADER_BYTES = 8;   // the fields before the path
constexpr std::size_t RESUME_MIN_BUFFER = 9;     // the header and the path's zero byte

// What run_command and run_menu_command report.
constexpr int COMMAND_NOT_RUN = 0;       // cancelled, refused or nothing to run
constexpr int COMMAND_RETURNED = 1;      // ran here and came back: the menu draws itself again
constexpr int COMMAND_HANDED_OVER = 2;   // handed to the launcher: the editor ends with status 0

// The run state a command needs from the menu.
struct CommandContext {
    int drive = 0;
    uint32_t dir_cluster = 0;
    uint32_t handoff_cluster = 0;
    const char* current_path = "\\*.*";
    const char* program_path = "";
};

// The ResumeState record in the launcher's state buffer, as fields.
struct ResumeState {
    uint8_t resume_screen = 0;   // 0 the main menu, 1 the directory editor
    uint8_t wait_after = 0;      // 1: show the return message and wait for a key
    uint16_t drive = 0;
    uint32_t dir_cluster = 0;
    uint32_t handoff_cluster = 0;
    char path[PATH_BYTES] = {};
};

// Quotes a value for the command processor (POSIX shell single quotes) unless it consists only
// of characters that the shell takes literally.
std::string quote_for_shell(const std::string& value);

// Expands a parameter template: %d the drive ("C:"), %p the current directory with its drive,
// %n the directory of the program file, %i the image, device or folder behind the drive (as
// its drive item names it); '%' and any other character give nothing. Values from the disk or
// the file system (%p, %n, %i) are quoted for the command processor. false, with out
// empty, when the result would not fit in PARAMETER_MAX characters (trailing spaces of the
// template are dropped first).
bool expand_parameters(const char* template_text, int drive, const char* path, const char* program_path,
                       char (&out)[PARAMETER_MAX + 1]);

// Runs menu entry (5..15) with the key that chose it: KC_ENTER asks and prompts as the entry's
// prefixes say, KC_SHIFT_ENTER neither asks nor prompts.
int run_menu_command(int entry, uint8_t key_command, const CommandContext& context);

// Without the launcher: runs the command line through the command processor (an empty one
// starts an interactive shell) and returns COMMAND_RETURNED. With the launcher: writes it into
// the launcher's area, sets its flag and returns COMMAND_HANDED_OVER; the caller then ends.
int run_command(const char* line);
// run_command for a command whose entry asks to wait ('!'): without the launcher, the return
// message and a key follow the command on the normal screen, as the launcher's restart shows
// them, so that its output can be read before the editor draws over it.
int run_command_and_wait(const char* line);

// "Return to 'TAVI'." and "Hit any key to continue." on standard output, then one key.
void show_return_message();

// The resume state in the launcher's buffer; without the launcher store does nothing and load
// gives false.
void store_resume_state(uint8_t resume_screen, uint8_t wait_after, int drive, uint32_t dir_cluster,
                        uint32_t handoff_cluster, const char* path);
bool load_resume_state(ResumeState& state);
