// The help viewer: a window over the current screen showing one page of the help file.
#include "shell/viewers/help.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <system_error>

#include "console/box_chars.h"
#include "console/colours.h"
#include "console/keyboard.h"
#include "console/screen_save_alloc.h"
#include "console/video.h"
#include "platform/process/process.h"
#include "shell/viewers/help_search.h"
#include "shell/viewers/launcher.h"
#include "shell/viewers/text_file.h"

namespace {

// Help file layout: a line starting with '#' opens a page named by the rest of the line.
constexpr char PAGE_MARK = '#';
constexpr int MAX_PAGES = 50;
constexpr int PAGE_LINES = 16;
constexpr int LINE_PIECE_BYTES = 79;        // lines are read in pieces of this many bytes
constexpr int SHOWN_LINE_CHARS = 60;
constexpr long MAX_PAGE_OFFSET = 0xFFFF;    // page positions are kept in 16 bits

// Window geometry.
constexpr int WINDOW_LEFT = 9;
constexpr int WINDOW_RIGHT = 70;
constexpr int WINDOW_TOP = 3;
// Rows 4 to 19 lie between the borders, which is PAGE_LINES, and columns 10 to 69 make
// SHOWN_LINE_CHARS. Change these values together.
constexpr int WINDOW_BOTTOM = 20;
constexpr int TEXT_COLUMN = 10;
constexpr int TEXT_TOP_ROW = 4;
constexpr int TITLE_COLUMN = 12;
constexpr int COUNTER_COLUMN = 60;
// In "[  /  ]", drawn from column 60, the page number ends at 62, before the slash at 63, and the
// page count ends at 65, before the bracket at 66.
constexpr int PAGE_NUMBER_END_COLUMN = 62;
constexpr int PAGE_COUNT_END_COLUMN = 65;
constexpr int ARROWS_COLUMN = 60;
constexpr int SHADOW_COLUMN = 71;
constexpr int SHADOW_ROW = 21;

// Kept for the whole run: the first search fills done and path, and later openings go straight to
// that path. fallback_set tells an empty replacement list from no replacement.
struct HelpSearch {
    bool done = false;
    std::string path;
    bool fallback_set = false;
    std::vector<std::string> fallback_dirs;
};

HelpSearch help_search;

// positions[i] is the offset just after the heading of page i, for i below count. match is the
// page to open first and stays 0 when no heading fits.
struct HelpIndex {
    uint16_t positions[MAX_PAGES] = {};
    int count = 0;
    int match = 0;
};

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using HelpFile = std::unique_ptr<std::FILE, FileCloser>;

// Host paths: '/' separates, and a backslash at the end of a directory names it as one
// too, as it would under DOS.
std::string in_directory(std::string directory, const char* name) {
    if (!directory.empty() && directory.back() == '\\') directory.back() = '/';
    if (directory.empty() || directory.back() != '/') directory += '/';
    return directory + name;
}

// A directory of the same name opens on Linux but reads nothing, so only regular files count.
HelpFile open_for_reading(const std::string& path) {
    std::error_code error;
    if (!std::filesystem::is_regular_file(path, error)) return nullptr;
    return HelpFile(std::fopen(path.c_str(), "rb"));
}

// The launcher's own program path with its three-letter extension replaced by "HLP", or
// the current directory and the file name.
std::string launcher_or_current_directory_path() {
    if (find_launcher()) {
        char program[LAUNCHER_PATH_MAX + 1] = {};
        if (launcher_program_path(program)) {
            std::string path = program;
            // A path ending in "TAVI.COM" then ends in "TAVI.HLP". The last three characters are
            // replaced without a look at them; a path shorter than that stays as it is.
            if (path.size() >= 3) path.replace(path.size() - 3, 3, "HLP");
            return path;
        }
    }
    std::error_code error;
    const std::string current = std::filesystem::current_path(error).string();
    return in_directory(current, HELP_FILE_NAME);
}

// Collects the candidates in order of precedence, first the TAVI directory, then the launcher or
// current directory path, then the fallbacks, and returns the first that opens. done is set even
// when none does, so a failed search is not repeated until reset_help_search.
HelpFile search_help_file() {
    help_search.done = true;
    std::vector<std::string> candidates;
    const char* variable = std::getenv("TAVI");
    if (variable != nullptr && variable[0] != '\0') candidates.push_back(in_directory(variable, HELP_FILE_NAME));
    candidates.push_back(launcher_or_current_directory_path());
    const std::vector<std::string> fallback =
        help_search.fallback_set ? help_search.fallback_dirs : default_help_fallback_dirs();
    for (const std::string& directory : fallback) candidates.push_back(in_directory(directory, HELP_FILE_NAME));
    for (const std::string& candidate : candidates) {
        help_search.path = candidate;
        if (HelpFile file = open_for_reading(candidate)) return file;
    }
    return nullptr;
}

HelpFile open_help_file() {
    if (!help_search.done) return search_help_file();
    return open_for_reading(help_search.path);
}

// Reads up to LINE_PIECE_BYTES characters of a line, its line end included when it fits.
bool read_piece(std::FILE* file, char (&piece)[LINE_PIECE_BYTES + 1]) {
    int length = 0;
    while (length < LINE_PIECE_BYTES) {
        const int character = read_text_char(file);
        if (character == EOF) break;
        piece[length++] = static_cast<char>(character);
        if (character == '\n') break;
    }
    piece[length] = '\0';
    // False only when the file ends before a character is read: a last line without a line end
    // still counts, and an empty line has its '\n'.
    return length > 0;
}

// A prefix test without regard to case: topic "fat" matches a page named "FAT organization", and
// an empty topic matches every page.
bool name_matches(const char* name, const char* topic) {
    for (std::size_t i = 0; topic[i] != '\0'; ++i) {
        const auto wanted = static_cast<unsigned char>(topic[i]);
        const auto have = static_cast<unsigned char>(name[i]);
        if (have == '\0' || std::tolower(have) != std::tolower(wanted)) return false;
    }
    return true;
}

HelpIndex index_pages(std::FILE* file, const char* topic) {
    HelpIndex index;
    std::rewind(file);
    char piece[LINE_PIECE_BYTES + 1];
    while (index.count < MAX_PAGES && read_piece(file, piece)) {
        if (piece[0] != PAGE_MARK) continue;
        // Taken after the heading has been read, so the position points at what follows it and
        // show_page does not stop at once on the page's own '#'.
        const long position = std::ftell(file);
        // A page beyond the reach of a 16-bit position cannot be shown, so indexing ends there.
        if (position < 0 || position > MAX_PAGE_OFFSET) break;
        // A later match overwrites an earlier one, so the last matching heading wins.
        if (name_matches(piece + 1, topic)) index.match = index.count;
        index.positions[index.count++] = static_cast<uint16_t>(position);
    }
    return index;
}

void put_number_ending_at(int end_column, int row, int value) {
    char text[12];
    std::snprintf(text, sizeof text, "%d", value);
    // The value 12 ending at column 65 has two digits and so starts at 65 + 1 - 2 = 64.
    put_text(end_column + 1 - static_cast<int>(std::strlen(text)), row, text, COLOUR_HELP_TEXT);
}

void put_repeated(int column, int row, int count, uint8_t character, uint8_t attribute) {
    for (int i = 0; i < count; ++i) put_cell(column + i, row, character, attribute);
}

void blank_text_rows() {
    for (int row = TEXT_TOP_ROW; row < TEXT_TOP_ROW + PAGE_LINES; ++row) {
        put_repeated(TEXT_COLUMN, row, SHOWN_LINE_CHARS, ' ', COLOUR_HELP_TEXT);
    }
}

void draw_window() {
    const int inner = WINDOW_RIGHT - WINDOW_LEFT - 1;
    put_cell(WINDOW_LEFT, WINDOW_TOP, BOX_TOP_LEFT, COLOUR_HELP_FRAME);
    put_repeated(WINDOW_LEFT + 1, WINDOW_TOP, inner, BOX_HORIZONTAL, COLOUR_HELP_FRAME);
    put_cell(WINDOW_RIGHT, WINDOW_TOP, BOX_TOP_RIGHT, COLOUR_HELP_FRAME);
    for (int row = WINDOW_TOP + 1; row < WINDOW_BOTTOM; ++row) {
        put_cell(WINDOW_LEFT, row, BOX_VERTICAL, COLOUR_HELP_FRAME);
        put_cell(WINDOW_RIGHT, row, BOX_VERTICAL, COLOUR_HELP_FRAME);
    }
    put_cell(WINDOW_LEFT, WINDOW_BOTTOM, BOX_BOTTOM_LEFT, COLOUR_HELP_FRAME);
    put_repeated(WINDOW_LEFT + 1, WINDOW_BOTTOM, inner, BOX_HORIZONTAL, COLOUR_HELP_FRAME);
    put_cell(WINDOW_RIGHT, WINDOW_BOTTOM, BOX_BOTTOM_RIGHT, COLOUR_HELP_FRAME);
    put_text(TITLE_COLUMN, WINDOW_TOP, " HELP ", COLOUR_HELP_TEXT);
    put_text(COUNTER_COLUMN, WINDOW_TOP, "[  /  ]", COLOUR_HELP_TEXT);
    blank_text_rows();
    put_text(ARROWS_COLUMN, WINDOW_BOTTOM, "<\x18/\x19>", COLOUR_HELP_TEXT);
    // The shadow lies one cell right and one row down: column 71 from row 4 to 21, corner
    // included, then row 21 from column 10 to 70.
    for (int row = WINDOW_TOP + 1; row <= SHADOW_ROW; ++row) {
        recolour_cells(SHADOW_COLUMN, row, 1, COLOUR_SHADOW);
    }
    recolour_cells(TEXT_COLUMN, SHADOW_ROW, SHADOW_COLUMN - TEXT_COLUMN, COLOUR_SHADOW);
}

// Writes no padding, so the row must be blank beforehand. The zero that read_piece puts at the end
// stops the loop before it reads past a short piece.
void show_line(int row, const char* piece) {
    for (int i = 0; i < SHOWN_LINE_CHARS; ++i) {
        const auto character = static_cast<uint8_t>(piece[i]);
        if (character == '\0' || character == '\r' || character == '\n') return;
        put_cell(TEXT_COLUMN + i, row, character, COLOUR_HELP_TEXT);
    }
}

void show_page(std::FILE* file, const HelpIndex& index, int page) {
    blank_text_rows();
    // Both digits are cleared, because going from page 10 to 9 would otherwise leave the 1
    // standing.
    put_text(PAGE_NUMBER_END_COLUMN - 1, WINDOW_TOP, "  ", COLOUR_HELP_TEXT);
    if (index.count == 0) {
        put_number_ending_at(PAGE_NUMBER_END_COLUMN, WINDOW_TOP, 0);
        return;
    }
    // fseek also clears the end-of-file state left by showing the last page, so the same stream
    // serves every turn of the page.
    std::fseek(file, index.positions[page], SEEK_SET);
    put_number_ending_at(PAGE_NUMBER_END_COLUMN, WINDOW_TOP, page + 1);
    char piece[LINE_PIECE_BYTES + 1];
    for (int line = 0; line < PAGE_LINES && read_piece(file, piece); ++line) {
        if (piece[0] == PAGE_MARK) break;
        show_line(TEXT_TOP_ROW + line, piece);
    }
}

}  // namespace

std::vector<std::string> default_help_fallback_dirs() {
    std::vector<std::string> directories;
    const std::filesystem::path program = platform::own_program_path(nullptr);
    // For /usr/bin/tavi this gives /usr/bin and /usr/share/tavi. A relative path would depend on
    // the current directory, so it adds nothing.
    if (program.is_absolute() && program.has_parent_path()) {
        const std::filesystem::path beside = program.parent_path();
        directories.push_back(beside.string());
        directories.push_back((beside.parent_path() / "share" / "tavi").string());
    }
    directories.push_back(TAVI_DATA_DIR);
    directories.push_back(TAVI_SOURCE_DATA_DIR);
    return directories;
}

// Has no effect on a search already done; reset_help_search must be called as well before the new
// list counts.
void set_help_fallback_dirs(std::vector<std::string> dirs) {
    help_search.fallback_set = true;
    help_search.fallback_dirs = std::move(dirs);
}

// A replaced fallback list survives this, so the next search still uses it.
void reset_help_search() {
    help_search.done = false;
    help_search.path.clear();
}

const std::string& help_file_path() {
    return help_search.path;
}

// Opens the file and saves the screen before drawing, so a missing file or a failed save returns
// with no window drawn.
void show_help(const char* topic) {
    HelpFile file = open_help_file();
    if (!file) return;
    ScreenSave save;
    save_rect(WINDOW_LEFT - 1, WINDOW_TOP, SHADOW_COLUMN, WINDOW_BOTTOM, save);
    if (!screen_save_filled(save)) return;
    draw_window();
    const HelpIndex index = index_pages(file.get(), topic);
    // Written once, since show_page renews only the page number.
    put_number_ending_at(PAGE_COUNT_END_COLUMN, WINDOW_TOP, index.count);
    int page = index.match;
    for (;;) {
        show_page(file.get(), index, page);
        uint8_t key = 0;
        const int kind = get_key(key, 0);
        if (kind != GK_COMMAND) break;
        if (key == KC_UP) {
            if (page > 0) --page;
        } else if (key == KC_DOWN) {
            // With no pages count is 0, so page stays 0 and show_page returns before it uses
            // positions.
            if (page + 1 < index.count) ++page;
        } else {
            break;
        }
    }
    restore_rect(save);
}
