// The directory editor's DOS path texts: the path of the directory shown, the name forms of its
// entries, and the paths that reach them.
#include <cctype>
#include <cstring>
#include <string_view>

#include "dir/dir_state.h"
#include "platform/dosfs/dos_files.h"
#include "platform/dosfs/host_text.h"
#include "platform/drive/drive_services.h"
#include "sector/hex.h"
#include "shell/viewers/commands.h"

namespace {

constexpr char ROOT_PATH[] = "\\*.*";
constexpr char LISTING_SUFFIX[] = "\\*.*";

// Whether a path element ends inside a Shift-JIS character: its last byte would take the
// backslash after it for its second byte, and the path would name another directory.
bool ends_in_lead_byte(const char* element, int length) {
    for (int i = 0; i < length; ++i) {
        if (!is_sjis_lead(static_cast<uint8_t>(element[i]))) continue;
        if (i + 1 == length) return true;
        ++i;
    }
    return false;
}

// Control characters: C0, DEL and C1 (9Bh begins a terminal's control sequence).
bool is_control_character(char16_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); }

// The long name the set before the cursor entry spells (valid false when there is none).
dir_entry::LongName cursor_long_name(const DirEditorState& ed) {
    return dir_entry::long_name_before(ed.buffer->entries[0].raw.data(), static_cast<std::size_t>(ed.last + 1),
                                       static_cast<std::size_t>(ed.cursor));
}

}  // namespace

// A path too deep for the buffer comes of a chain of directories deeper than any path can name,
// as a directory that holds itself gives.
bool append_path_element(char* path, const DirEntry& entry) {
    char element[DIR_NAME_BYTES + 1 + DIR_EXT_BYTES + 1] = {};
    int length = 0;
    for (int i = 0; i < DIR_NAME_BYTES && entry.name()[i] != ' ' && entry.name()[i] != 0; ++i)
        element[length++] = static_cast<char>(entry.name()[i]);
    if (entry.ext()[0] != ' ' && entry.ext()[0] != 0) {
        element[length++] = '.';
        for (int i = 0; i < DIR_EXT_BYTES && entry.ext()[i] != ' ' && entry.ext()[i] != 0; ++i)
            element[length++] = static_cast<char>(entry.ext()[i]);
    }
    if (ends_in_lead_byte(element, length) || !names_one_path_element(element)) return false;
    const int cut = last_backslash(path, static_cast<int>(std::strlen(path)));
    const std::size_t keep = cut < 0 ? 0 : static_cast<std::size_t>(cut);
    if (keep + 1 + std::strlen(element) + std::strlen(LISTING_SUFFIX) + 1 > PATH_BYTES) return false;
    path[keep] = '\\';
    std::strcpy(path + keep + 1, element);
    std::strcat(path, LISTING_SUFFIX);
    return true;
}

// A path without the backslash before the last one comes only of path and cluster disagreeing.
void remove_path_element(char* path) {
    const int last = last_backslash(path, static_cast<int>(std::strlen(path)));
    const int before = last > 0 ? last_backslash(path, last) : -1;
    if (before < 0) {
        std::strcpy(path, ROOT_PATH);
        return;
    }
    path[before] = '\0';
    std::strcat(path, LISTING_SUFFIX);
}

void name_prompt(const DirEntry& entry, char (&text)[NAME_PROMPT_BYTES]) {
    char field[DIR_NAME_BYTES + 1] = {};
    std::memcpy(field, entry.name(), DIR_NAME_BYTES);
    if (entry.name()[0] == dir_entry::E5_STAND_IN) field[0] = static_cast<char>(DIR_DELETED_MARK);
    copy_bounded(text, field, DIR_NAME_BYTES);
    std::strcat(text, ".");
    char extension[DIR_EXT_BYTES + 1] = {};
    std::memcpy(extension, entry.ext(), DIR_EXT_BYTES);
    append_bounded(text, extension, DIR_EXT_BYTES);
}

int last_backslash(const char* text, int length) {
    int found = -1;
    for (int i = 0; i < length && text[i] != '\0'; ++i) {
        if (is_sjis_lead(static_cast<uint8_t>(text[i])) && i + 1 < length && text[i + 1] != '\0') {
            ++i;
            continue;
        }
        if (text[i] == '\\') found = i;
    }
    return found;
}

bool names_one_path_element(const char* compact) {
    const int length = static_cast<int>(std::strlen(compact));
    return std::strchr(compact, '/') == nullptr && last_backslash(compact, length) < 0;
}

bool path_reaches_cursor_entry(const DirEditorState& ed, const char* dos_path) {
    platform::DosFileIdentity identity;
    if (platform::dos_file_identity(dos_path, identity) != platform::DOS_OK) return true;
    return identity.drive == ed.drive() && identity.dir_cluster == *ed.dir_cluster &&
           identity.entry_index == static_cast<uint32_t>(ed.cursor);
}

void directory_prefix(const DirEditorState& ed, char* out, std::size_t capacity) {
    const int cut = last_backslash(ed.current_path, static_cast<int>(std::strlen(ed.current_path)));
    std::size_t length = cut < 0 ? 0 : static_cast<std::size_t>(cut) + 1;
    if (length + 3 > capacity) length = capacity - 3;
    out[0] = static_cast<char>('A' + ed.drive());
    out[1] = ':';
    std::memcpy(out + 2, ed.current_path, length);
    out[2 + length] = '\0';
    if (cut < 0) std::strcat(out, "\\");
}

std::string host_long_name(const DirEditorState& ed) {
    const dir_entry::LongName set = cursor_long_name(ed);
    if (!set.valid) return "";
    std::size_t questions = 0;
    for (const char16_t c : set.name) {
        if (is_control_character(c) || c == u'/' || c == u'\\') return "";
        if (c == u'?') ++questions;
    }
    const std::string host = platform::host_text_of_utf16(set.name);
    // A character the host's set lacks comes out as '?': the name is not the disk's any more.
    std::size_t host_questions = 0;
    for (const char c : host)
        if (c == '?') ++host_questions;
    if (host_questions != questions || host == "." || host == ".." || host.find_first_of("/\\") != std::string::npos)
        return "";
    // A name the host cannot hold (more bytes in its set than a host name takes) is no name.
    if (!platform::fits_host_name(host)) return "";
    // The file services take DOS text and give the host its own set of it: only a name that
    // comes back the same that way reaches the host as the disk spells it.
    const std::string dos = platform::dos_text(host);
    if (platform::host_text(dos) != host || !names_one_path_element(dos.c_str())) return "";
    return dos;
}

std::string volume_long_name(const DirEditorState& ed) {
    const dir_entry::LongName set = cursor_long_name(ed);
    if (!set.valid) return "";
    for (const char16_t c : set.name)
        if (is_control_character(c) || std::u16string_view(u"\"*/:<>?|").find(c) != std::u16string_view::npos)
            return "";
    const std::string dos = platform::dos_text_of_utf16(set.name);
    std::u16string back;
    if (!platform::utf16_of_dos_text(dos, back) || back != set.name || !names_one_path_element(dos.c_str())) return "";
    return dos;
}

bool names_host_folder(const char* path) {
    if (path[0] == '\0' || path[1] != ':' || !std::isalpha(static_cast<unsigned char>(path[0]))) return true;
    return !platform::drive_has_volume(std::toupper(static_cast<unsigned char>(path[0])) - 'A');
}
