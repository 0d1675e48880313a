// tavimset: copies the labels and commands of "TAVIMENU.DAT" into the menu block inside the
// editor's program file, keeping the previous program file as "TAVI.OLD".
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "platform/dosfs/file_replace.h"
#include "shell/viewers/menu_block_layout.h"

// The menu block as menu_block_layout.h lays it out. The installer writes label slots 5 to 15
// and command slots 0 to 10.
constexpr int INSTALLABLE_ENTRIES = MENU_MAX_ENTRIES - MENU_BUILT_IN_ENTRIES;   // menu entries 5 to 15
constexpr std::size_t MAX_LABEL_CHARS = MENU_LABEL_CHARS;
constexpr std::size_t MAX_COMMAND_CHARS = MENU_COMMAND_CHARS;
constexpr std::size_t PIECE_CHARS = 79;      // a longer line is read as several lines

constexpr char MENU_MARKER[] = "__menu__";
constexpr std::size_t MARKER_BYTES = MENU_MARKER_BYTES;
static_assert(sizeof MENU_MARKER == MARKER_BYTES);
constexpr std::size_t LABEL_SLOT_BYTES = MENU_LABEL_SLOT_BYTES;
constexpr std::size_t COMMAND_SLOT_BYTES = MENU_COMMAND_SLOT_BYTES;
constexpr std::size_t FIRST_INSTALLED_LABEL = MENU_LABEL_OFFSET + MENU_BUILT_IN_ENTRIES * MENU_LABEL_SLOT_BYTES;
constexpr std::size_t FIRST_COMMAND = MENU_COMMAND_OFFSET;
static_assert(INSTALLABLE_ENTRIES < MENU_COMMAND_SLOTS, "every installed entry has a command slot");

// The program file is searched in windows of 4096 bytes that advance by 2048, so a marker
// across one window's end lies whole in the next.
constexpr std::size_t WINDOW_BYTES = 4096;
constexpr std::size_t WINDOW_STEP = 2048;

constexpr const char MENU_DATA_FILE[] = "TAVIMENU.DAT";
constexpr const char WORK_FILE[] = "TAVI.)$(";
constexpr const char BACKUP_FILE[] = "TAVI.OLD";
// The backup under a name of its own until the new program file is in place, so that a
// previous "TAVI.OLD" is kept until then.
constexpr const char BACKUP_WORK_FILE[] = "TAVI.$OL";

struct MenuData {
    std::string program_file;                              // from the last '#' line
    std::array<std::string, INSTALLABLE_ENTRIES> labels;   // labels of entries 5 to 15
    std::array<std::string, INSTALLABLE_ENTRIES> commands; // their command slots 0 to 10
};

// Labels "$" and 29 spaces (a '$' label ends the menu), commands "$" and 19 spaces.
MenuData default_menu_data();

// Reads the bytes of a menu data file into data, over its defaults.
void parse_menu_data(std::string_view file_bytes, MenuData& data);

// Writes the labels and commands, each with its zero byte, into the block that begins with
// the marker; the rest of each slot keeps its bytes.
void patch_menu_block(uint8_t* block, const MenuData& data);

enum class CopyResult { patched, no_marker, read_failed, write_failed };

// Copies program to work, patching the first menu block found.
CopyResult copy_with_menu(std::FILE* program, std::FILE* work, const MenuData& data);

// The folder operations the replacement makes, so tests can make each one fail.
using FileOperations = platform::FolderOperations;
FileOperations standard_file_operations();

// The whole program in the current directory; its messages go to out. Returns the exit status.
int run_menu_installer(std::FILE* out, const FileOperations& operations = standard_file_operations());
