#include "shell/viewers/commands.h"

#include <cstring>

#include "console/dialog.h"
#include "console/keyboard.h"
#include "console/video.h"
#include "platform/dosfs/host_text.h"
#include "platform/drive/drive_services.h"
#include "platform/layout/byte_order.h"
#include "platform/process/process.h"
#include "platform/terminal/keyboard.h"
#include "platform/terminal/sjis.h"
#include "shell/viewers/launcher.h"
#include "shell/viewers/menu_block.h"


namespace {

constexpr char EXECUTE_QUESTION[] = ", execute ?";
constexpr char INPUT_COMMAND[] = "Input command.";
constexpr char INPUT_PARAMETER[] = "Input parameter.";
constexpr char TOO_LONG[] = "Command line too long.";
constexpr char LINE_END[] = "\r\n";
constexpr char RETURN_TO_TAVI[] = "Return to 'TAVI'.";
constexpr char HIT_ANY_KEY[] = "Hit any key to continue.";

constexpr std::size_t RESUME_SCREEN = 0;
constexpr std::size_t RESUME_WAIT_AFTER = 1;
constexpr std::size_t RESUME_DRIVE = 2;
constexpr std::size_t RESUME_DIR_CLUSTER = 4;
constexpr std::size_t RESUME_HANDOFF_CLUSTER = 6;
constexpr std::size_t RESUME_PATH = RESUME_HEADER_BYTES;
constexpr std::size_t RESUME_HIGH_WORDS_BYTES = 4;   // behind the path's zero byte

bool is_separator(char c) { return c == '\\' || c == '/'; }

// The position of the last path separator, skipping the second bytes of Shift-JIS characters:
// a trail byte may be 5Ch and is no backslash there. npos when there is none.
std::size_t last_separator(const std::string& text) {
    std::size_t found = std::string::npos;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<uint8_t>(text[i]);
        if (platform::sjis_lead_byte(byte) && i + 1 < text.size()) {
            ++i;
            continue;
        }
        if (is_separator(text[i])) found = i;
    }
    return found;
}

// "%p": the drive and the directory part of the current path (its last element is the
// wildcard of the listing). At the root the separator after the colon stays.
std::string current_directory_value(int drive, const char* path) {
    std::string value{static_cast<char>('A' + drive), ':'};
    value += path;
    const std::size_t cut = last_separator(value);
    if (cut == std::string::npos) return value.substr(0, 2);
    if (cut > 0 && value[cut - 1] == ':') return value.substr(0, cut + 1);
    return value.substr(0, cut);
}

// "%n": the directory of the program file, without its trailing separator; a program in the
// host's root directory keeps "/" so that the value still names a directory.
std::string program_directory_value(const char* program_path) {
    std::string value = program_path;
    const std::size_t cut = last_separator(value);
    if (cut == std::string::npos) return {};
    if (cut == 0 && value[0] == '/') return "/";
    return value.substr(0, cut);
}

bool is_shell_literal(char c) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) return true;
    return std::strchr("_@%+=:,./-", c) != nullptr && c != 0;
}

// Drops trailing spaces until text is at most limit characters; false when that is not enough.
bool fit_by_trailing_spaces(std::string& text, std::size_t limit) {
    while (text.size() > limit && text.back() == ' ') text.pop_back();
    return text.size() <= limit;
}

void copy_text(const std::string& text, char* out, std::size_t capacity) {
    const std::size_t length = text.size() < capacity ? text.size() : capacity - 1;
    std::memcpy(out, text.data(), length);
    out[length] = 0;
}

// A command slot taken apart by the command language.
struct ParsedCommand {
    bool asks_command = false;   // '$': the user types the whole command line
    bool wait_after = false;     // '!' among the prefixes
    bool confirm = true;         // no '^' among the prefixes
    std::string program;
    std::string parameters;      // the template, trailing spaces included
};

ParsedCommand parse_command(const char* slot) {
    ParsedCommand parsed;
    if (slot[0] == '$') {
        parsed.asks_command = true;
        return parsed;
    }
    const char* p = slot;
    for (; *p == '!' || *p == '^'; ++p) {
        if (*p == '!') parsed.wait_after = true;
        if (*p == '^') parsed.confirm = false;
    }
    while (*p != 0 && *p != ' ') parsed.program += *p++;
    while (*p == ' ') ++p;
    parsed.parameters = p;
    return parsed;
}

void show_too_long() { message_box(NOTICE_COLUMN, NOTICE_ROW, TOO_LONG, MB_NOTICE); }

int hand_over(const char* command_line, bool wait_after, const CommandContext& context) {
    cursor_on();
    clear_screen();
    write_stdout(LINE_END);
    store_resume_state(0, wait_after ? 1 : 0, context.drive, context.dir_cluster, context.handoff_cluster,
                       context.current_path);
    return wait_after ? run_command_and_wait(command_line) : run_command(command_line);
}

int run_here_or_hand_over(const char* line, void (*after_child)()) {
    if (find_launcher() && hand_command_to_launcher(line)) return COMMAND_HANDED_OVER;
    platform::run_command_processor(line, after_child);
    return COMMAND_RETURNED;
}

}  // namespace

std::string quote_for_shell(const std::string& value) {
    bool literal = !value.empty();
    for (char c : value) literal = literal && is_shell_literal(c);
    if (literal) return value;
    std::string quoted = "'";
    for (char c : value) {
        if (c == '\'') {
            quoted += "'\\''";
        } else {
            quoted += c;
        }
    }
    quoted += '\'';
    return quoted;
}

bool expand_parameters(const char* template_text, int drive, const char* path, const char* program_path,
                       char (&out)[PARAMETER_MAX + 1]) {
    out[0] = 0;
    std::string text;
    for (const char* p = template_text; *p != 0; ++p) {
        if (*p != '%') {
            text += *p;
            continue;
        }
        const char escape = p[1];
        if (escape == 0) break;   // a '%' at the very end gives nothing
        ++p;
        if (escape == 'd') {
            text += static_cast<char>('A' + drive);
            text += ':';
        } else if (escape == 'p') {
            text += quote_for_shell(current_directory_value(drive, path));
        } else if (escape == 'i') {
            // The drive's image as the user named it: a path the tools started here can open.
            const std::string image = platform::dos_text(platform::drive_host_path(drive));
            if (!image.empty()) text += quote_for_shell(image);
        } else if (escape == 'n') {
            // The program's path is the host's; the command line is DOS text until it is run.
            const std::string directory = platform::dos_text(program_directory_value(program_path));
            if (!directory.empty()) text += quote_for_shell(directory);
        }
    }
    // A value cut short would name another directory, so a long expansion is refused whole.
    if (!fit_by_trailing_spaces(text, PARAMETER_MAX)) return false;
    copy_text(text, out, sizeof out);
    return true;
}

int run_menu_command(int entry, uint8_t key_command, const CommandContext& context) {
    const int slot = entry - MENU_BUILT_IN_ENTRIES;
    if (slot < 0 || slot >= MENU_COMMAND_SLOTS - 1) return COMMAND_NOT_RUN;
    char command[MENU_COMMAND_CHARS + 1];
    menu_command(slot, command);
    const ParsedCommand parsed = parse_command(command);

    // The command built for run_command.
    char command_line[COMMAND_LINE_MAX + 1] = {};
    if (parsed.asks_command) {
        if (line_input(QUESTION_COLUMN, QUESTION_ROW, INPUT_COMMAND, COMMAND_LINE_MAX, command_line) != 0) {
            return COMMAND_NOT_RUN;
        }
        return hand_over(command_line, true, context);
    }
    if (parsed.program.empty()) {
        beep();
        return COMMAND_NOT_RUN;
    }

    const bool ask = key_command != KC_SHIFT_ENTER && parsed.confirm;
    if (ask) {
        char label[MENU_LABEL_CHARS + 1];
        menu_label(entry, label);
        char question[sizeof label + sizeof EXECUTE_QUESTION];
        std::strcpy(question, label);
        std::strcat(question, EXECUTE_QUESTION);
        if (message_box(QUESTION_COLUMN, QUESTION_ROW, question, MB_YES_NO)[0] != 'y') return COMMAND_NOT_RUN;
    }

    char parameters[PARAMETER_MAX + 1];
    if (!expand_parameters(parsed.parameters.c_str(), context.drive, context.current_path, context.program_path,
                           parameters)) {
        show_too_long();
        return COMMAND_NOT_RUN;
    }
    if (ask && line_input(QUESTION_COLUMN, QUESTION_ROW, INPUT_PARAMETER, PARAMETER_MAX, parameters) != 0) {
        return COMMAND_NOT_RUN;
    }

    std::string line = parsed.program + ' ' + parameters;
    if (!fit_by_trailing_spaces(line, COMMAND_LINE_MAX)) {
        show_too_long();
        return COMMAND_NOT_RUN;
    }
    copy_text(line, command_line, sizeof command_line);
    return hand_over(command_line, parsed.wait_after, context);
}

int run_command(const char* line) { return run_here_or_hand_over(line, nullptr); }

int run_command_and_wait(const char* line) { return run_here_or_hand_over(line, show_return_message); }

void show_return_message() {
    write_stdout(RETURN_TO_TAVI);
    write_stdout(LINE_END);
    write_stdout(HIT_ANY_KEY);
    write_stdout(LINE_END);
    // The DOS console wait: a key without a character comes as two bytes.
    if (platform::dos_console_input() == 0) platform::dos_console_input();
}

void store_resume_state(uint8_t resume_screen, uint8_t wait_after, int drive, uint32_t dir_cluster,
                        uint32_t handoff_cluster, const char* path) {
    std::size_t size = 0;
    uint8_t* buffer = launcher_buffer(size);
    if (buffer == nullptr || size < RESUME_MIN_BUFFER) return;
    buffer[RESUME_SCREEN] = resume_screen;
    buffer[RESUME_WAIT_AFTER] = wait_after;
    store_le16(buffer + RESUME_DRIVE, static_cast<uint16_t>(drive));
    store_le16(buffer + RESUME_DIR_CLUSTER, static_cast<uint16_t>(dir_cluster));
    store_le16(buffer + RESUME_HANDOFF_CLUSTER, static_cast<uint16_t>(handoff_cluster));
    // The high words of 32-bit cluster numbers follow the path's zero byte. Numbers of 16 bits
    // need none, and the path keeps all the room it has always had; larger ones shorten it.
    const bool wide = (dir_cluster >> 16) != 0 || (handoff_cluster >> 16) != 0;
    std::size_t room = size - RESUME_MIN_BUFFER;
    if (wide) room = room >= RESUME_HIGH_WORDS_BYTES ? room - RESUME_HIGH_WORDS_BYTES : 0;
    std::size_t length = 0;
    while (length < room && path[length] != 0) {
        buffer[RESUME_PATH + length] = static_cast<uint8_t>(path[length]);
        ++length;
    }
    buffer[RESUME_PATH + length] = 0;
    const std::size_t high = RESUME_PATH + length + 1;
    if (high + RESUME_HIGH_WORDS_BYTES <= size) {
        store_le16(buffer + high, static_cast<uint16_t>(dir_cluster >> 16));
        store_le16(buffer + high + 2, static_cast<uint16_t>(handoff_cluster >> 16));
    }
}

bool load_resume_state(ResumeState& state) {
    std::size_t size = 0;
    const uint8_t* buffer = launcher_buffer(size);
    if (buffer == nullptr || size < RESUME_MIN_BUFFER) return false;
    state.resume_screen = buffer[RESUME_SCREEN];
    state.wait_after = buffer[RESUME_WAIT_AFTER];
    state.drive = load_le16(buffer + RESUME_DRIVE);
    state.dir_cluster = load_le16(buffer + RESUME_DIR_CLUSTER);
    state.handoff_cluster = load_le16(buffer + RESUME_HANDOFF_CLUSTER);
    std::size_t room = size - RESUME_MIN_BUFFER;
    if (room > sizeof state.path - 1) room = sizeof state.path - 1;
    std::size_t length = 0;
    while (length < room && buffer[RESUME_PATH + length] != 0) {
        state.path[length] = static_cast<char>(buffer[RESUME_PATH + length]);
        ++length;
    }
    state.path[length] = 0;
    const std::size_t high = RESUME_PATH + length + 1;
    if (buffer[RESUME_PATH + length] == 0 && high + RESUME_HIGH_WORDS_BYTES <= size) {
        state.dir_cluster |= static_cast<uint32_t>(load_le16(buffer + high)) << 16;
        state.handoff_cluster |= static_cast<uint32_t>(load_le16(buffer + high + 2)) << 16;
    }
    return true;
}
