// tavimset: reading the menu data file, the marker search and the safe replacement of the
// program file.
#include "menuinst/menu_installer.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

#include "platform/dosfs/file_replace.h"

namespace {

constexpr char LINE_ENDS[] = ";\n";   // a comment begins at ';'
constexpr char QUOTE = '"';
constexpr char PROGRAM_MARK = '#';
constexpr char END_OF_TEXT_FILE = 0x1A;   // Ctrl+Z ends a text file read in text mode
constexpr std::size_t DEFAULT_LABEL_PADDING = 29;
constexpr std::size_t DEFAULT_COMMAND_PADDING = 19;

// The file as text mode reads it: CR LF becomes LF, and Ctrl+Z ends the text.
std::string as_text_mode(std::string_view bytes) {
    std::string text;
    text.reserve(bytes.size());
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (bytes[i] == END_OF_TEXT_FILE) break;
        if (bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') continue;
        text.push_back(bytes[i]);
    }
    return text;
}

// A line cut at its first ';' or at its line end.
std::string_view cut_line(std::string_view piece) {
    const std::size_t end = piece.find_first_of(LINE_ENDS);
    return end == std::string_view::npos ? piece : piece.substr(0, end);
}

// The text after the first double quote, at most limit characters.
std::string quoted_text(std::string_view line, std::size_t limit) {
    return std::string(line.substr(line.find(QUOTE) + 1).substr(0, limit));
}

// DOS ignores spaces at the end of a file name; a comment after the name leaves some.
std::string program_name(std::string_view line) {
    std::string name(line.substr(1));
    while (!name.empty() && (name.back() == ' ' || name.back() == '\t')) name.pop_back();
    return name;
}

struct MenuReader {
    MenuData& data;
    int labels_taken = 0;
    int commands_taken = 0;

    void take(std::string_view line) {
        if (labels_taken < INSTALLABLE_ENTRIES) {
            if (line.front() == PROGRAM_MARK) {
                data.program_file = program_name(line);
            } else if (line.find(QUOTE) != std::string_view::npos) {
                data.labels[labels_taken++] = quoted_text(line, MAX_LABEL_CHARS);
            }
        } else if (commands_taken < INSTALLABLE_ENTRIES && line.find(QUOTE) != std::string_view::npos) {
            data.commands[commands_taken++] = quoted_text(line, MAX_COMMAND_CHARS);
        }
    }
};

void put_text(uint8_t* slot, const std::string& text) {
    std::memcpy(slot, text.data(), text.size());
    slot[text.size()] = 0;
}

bool write_all(std::FILE* stream, const uint8_t* bytes, std::size_t count) {
    return std::fwrite(bytes, 1, count, stream) == count;
}

// The first marker position in the window [0, min(n, 2048)) whose whole block lies in the
// bytes read; a marker too close to the end of the file to hold a block is no menu block.
std::size_t find_marker(const uint8_t* window, std::size_t count) {
    const std::size_t limit = std::min(count, WINDOW_STEP);
    for (std::size_t position = 0; position < limit; ++position) {
        if (position + MENU_BLOCK_BYTES > count) break;
        if (std::memcmp(window + position, MENU_MARKER, MARKER_BYTES) == 0) return position;
    }
    return count;
}

CopyResult copy_rest(std::FILE* program, std::FILE* work, uint8_t* buffer) {
    std::size_t count;
    while ((count = std::fread(buffer, 1, WINDOW_BYTES, program)) > 0) {
        if (!write_all(work, buffer, count)) return CopyResult::write_failed;
    }
    return std::ferror(program) ? CopyResult::read_failed : CopyResult::patched;
}

const char* reason(int error) { return std::strerror(error); }

}  // namespace

MenuData default_menu_data() {
    MenuData data;
    data.labels.fill("$" + std::string(DEFAULT_LABEL_PADDING, ' '));
    data.commands.fill("$" + std::string(DEFAULT_COMMAND_PADDING, ' '));
    return data;
}

void parse_menu_data(std::string_view file_bytes, MenuData& data) {
    const std::string text = as_text_mode(file_bytes);
    MenuReader reader{data};
    std::size_t position = 0;
    while (position < text.size()) {
        const std::size_t newline = text.find('\n', position);
        const std::size_t line_end = newline == std::string::npos ? text.size() : newline + 1;
        const std::size_t piece_end = std::min(line_end, position + PIECE_CHARS);
        const std::string_view piece(text.data() + position, piece_end - position);
        position = piece_end;
        // A last line without its line end is not used.
        if (piece.back() != '\n' && position == text.size()) break;
        const std::string_view line = cut_line(piece);
        if (!line.empty()) reader.take(line);
    }
}

void patch_menu_block(uint8_t* block, const MenuData& data) {
    for (int j = 0; j < INSTALLABLE_ENTRIES; ++j) {
        put_text(block + FIRST_INSTALLED_LABEL + LABEL_SLOT_BYTES * j, data.labels[j]);
        put_text(block + FIRST_COMMAND + COMMAND_SLOT_BYTES * j, data.commands[j]);
    }
}

CopyResult copy_with_menu(std::FILE* program, std::FILE* work, const MenuData& data) {
    uint8_t buffer[WINDOW_BYTES];
    for (;;) {
        const std::size_t count = std::fread(buffer, 1, WINDOW_BYTES, program);
        if (count == 0) return std::ferror(program) ? CopyResult::read_failed : CopyResult::no_marker;
        const std::size_t marker = find_marker(buffer, count);
        if (marker < count) {
            patch_menu_block(buffer + marker, data);
            if (!write_all(work, buffer, count)) return CopyResult::write_failed;
            return copy_rest(program, work, buffer);
        }
        if (count > WINDOW_STEP) {
            if (!write_all(work, buffer, WINDOW_STEP)) return CopyResult::write_failed;
            if (std::fseek(program, -static_cast<long>(count - WINDOW_STEP), SEEK_CUR) != 0) {
                return CopyResult::read_failed;
            }
        } else if (!write_all(work, buffer, count)) {
            return CopyResult::write_failed;
        }
    }
}

FileOperations standard_file_operations() { return platform::standard_folder_operations(); }

namespace {

constexpr platform::ReplaceNames REPLACE_NAMES{WORK_FILE, BACKUP_FILE, BACKUP_WORK_FILE};

// Says why the replacement stopped; each case but the last two leaves the program file as
// it was.
void report(std::FILE* out, platform::ReplaceFailure failure, int error, const char* program) {
    using platform::ReplaceFailure;
    const char* why = reason(error);
    switch (failure) {
        case ReplaceFailure::none: break;
        case ReplaceFailure::cannot_open: std::fprintf(out, "Can't open '%s'.", program); break;
        case ReplaceFailure::symbolic_link:
            std::fprintf(out, "Can't change '%s': it is a symbolic link; name the program file itself.\n", program);
            break;
        case ReplaceFailure::not_a_file:
            std::fprintf(out, "Can't read '%s' (%s); it is left as it was.\n", program, why);
            break;
        case ReplaceFailure::reserved_name:
            std::fprintf(out, "Can't change '%s': it is the work file '%s' or the backup '%s'.\n", program,
                         WORK_FILE, BACKUP_FILE);
            break;
        case ReplaceFailure::work_file:
            std::fprintf(out, "Can't make '%s' (%s); '%s' is left as it was.\n", WORK_FILE, why, program);
            break;
        case ReplaceFailure::read_failed:
            std::fprintf(out, "Can't read '%s' (%s); it is left as it was.\n", program, why);
            break;
        case ReplaceFailure::backup:
            std::fprintf(out, "Can't make the backup '%s' (%s); '%s' is left as it was.\n", BACKUP_FILE, why,
                         program);
            break;
        case ReplaceFailure::changed:
            std::fprintf(out, "'%s' was replaced by another program while it was read; it is left as it is.\n",
                         program);
            break;
        case ReplaceFailure::install:
            std::fprintf(out, "Can't rename '%s' to '%s' (%s); '%s' is left as it was.\n", WORK_FILE, program, why,
                         program);
            break;
        case ReplaceFailure::commit_folder:
            std::fprintf(out, "'%s' is changed, but its folder could not be written to the disk (%s).\n", program,
                         why);
            break;
        case ReplaceFailure::backup_name:
            std::fprintf(out, "Can't rename '%s' to '%s' (%s); '%s' is changed and the old one is kept as '%s'.\n",
                         BACKUP_WORK_FILE, BACKUP_FILE, why, program, BACKUP_WORK_FILE);
            break;
    }
}

// Writes the patched copy of the program into the work file and puts it on the disk; false
// with the reason reported.
bool write_work_file(platform::FileReplacement& replacement, const MenuData& data, std::FILE* out) {
    const char* program_name = data.program_file.c_str();
    std::FILE* program = replacement.read_stream();
    if (program == nullptr) {
        report(out, platform::ReplaceFailure::read_failed, errno, program_name);
        return false;
    }
    std::FILE* work = replacement.create_work();
    if (work == nullptr) {
        std::fclose(program);
        report(out, platform::ReplaceFailure::work_file, replacement.error(), program_name);
        return false;
    }
    const CopyResult copied = copy_with_menu(program, work, data);
    const int copy_error = errno;
    std::fclose(program);
    if (copied == CopyResult::read_failed) {
        std::fclose(work);
        report(out, platform::ReplaceFailure::read_failed, copy_error, program_name);
        return false;
    }
    if (copied == CopyResult::write_failed || replacement.commit_work(work) != platform::ReplaceFailure::none) {
        if (copied == CopyResult::write_failed) std::fclose(work);
        const int error = copied == CopyResult::write_failed ? copy_error : replacement.error();
        std::fprintf(out, "Can't write '%s' (%s); '%s' is left as it was.\n", WORK_FILE, reason(error), program_name);
        return false;
    }
    return true;
}

// The program file is replaced whole or not at all: the work file is made fresh beside it,
// the program keeps its name until one rename puts the work file there, and the previous
// "TAVI.OLD" goes only after that.
int install_menu(std::FILE* out, const MenuData& data, const FileOperations& operations) {
    const char* program_name = data.program_file.c_str();
    platform::FileReplacement replacement(operations, REPLACE_NAMES);
    platform::ReplaceFailure failure = replacement.open(data.program_file);
    if (failure != platform::ReplaceFailure::none) {
        report(out, failure, replacement.error(), program_name);
        return 1;
    }
    if (!write_work_file(replacement, data, out)) return 1;
    failure = replacement.install();
    report(out, failure, replacement.error(), program_name);
    if (failure != platform::ReplaceFailure::none && failure != platform::ReplaceFailure::commit_folder &&
        failure != platform::ReplaceFailure::backup_name) {
        return 1;
    }
    std::fprintf(out, "set '%s' to '%s'.", MENU_DATA_FILE, program_name);
    return failure == platform::ReplaceFailure::none ? 0 : 1;
}

bool read_menu_file(MenuData& data) {
    std::FILE* file = std::fopen(MENU_DATA_FILE, "rb");
    if (file == nullptr) return false;
    std::string bytes;
    char buffer[4096];
    std::size_t count;
    while ((count = std::fread(buffer, 1, sizeof buffer, file)) > 0) bytes.append(buffer, count);
    const bool failed = std::ferror(file) != 0;
    std::fclose(file);
    if (failed) return false;
    parse_menu_data(bytes, data);
    return true;
}

}  // namespace

int run_menu_installer(std::FILE* out, const FileOperations& operations) {
    MenuData data = default_menu_data();
    if (!read_menu_file(data)) {
        std::fprintf(out, "Can't open '%s'.\n", MENU_DATA_FILE);
        return 1;
    }
    return install_menu(out, data, operations);
}
