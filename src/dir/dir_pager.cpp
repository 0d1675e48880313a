// Pager: the cursor entry's file handed to an outside pager program. The program gets a
// private read-only copy of the file, taken through the DOS file services into a folder only
// the user can enter; the copy goes when the pager returns, or, when the launcher ran the
// pager, when the editor starts again.
#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "console/dialog.h"
#include "console/video.h"
#include "dir/dir_listing.h"
#include "dir/dir_state.h"
#include "disk/directory.h"
#include "platform/dosfs/dos_files.h"
#include "platform/dosfs/host_text.h"
#include "platform/process/private_files.h"
#include "platform/terminal/sjis.h"
#include "sector/hex.h"
#include "shell/viewers/commands.h"
#include "shell/viewers/launcher.h"

namespace {

constexpr char PAGER_VARIABLE[] = "PAGER";
// The pager of the system's own kind first, then the pagers every Linux system has.
constexpr const char* FALLBACK_PAGERS[] = {"TB", "less", "more"};
constexpr char LAST_RESORT_PAGER[] = "more";
constexpr char HOST_NAME_FOR_ODD_NAMES[] = "FILE";
constexpr int PATH_TEXT_BYTES = 300;
constexpr char CANNOT_START[] = "Can not start ";
constexpr std::size_t BOX_TEXT_MAX = 60;   // what a message box shows of its text

// NAME=VALUE, which the command processor takes as a variable's setting, not as a program.
bool is_assignment(const std::string& word) {
    const std::size_t equals = word.find('=');
    if (equals == 0 || equals == std::string::npos || std::isdigit(static_cast<unsigned char>(word[0]))) return false;
    return std::all_of(word.begin(), word.begin() + static_cast<std::ptrdiff_t>(equals),
                       [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; });
}

// The program a PAGER command line starts: its first word after any settings of variables
// ("LESS=-R less -S" starts less); empty when the line holds no word.
std::string program_of(const std::string& command) {
    std::size_t start = 0;
    for (;;) {
        start = command.find_first_not_of(" \t", start);
        if (start == std::string::npos) return "";
        const std::size_t end = std::min(command.find_first_of(" \t", start), command.size());
        const std::string word = command.substr(start, end - start);
        if (!is_assignment(word)) return word;
        start = end;
    }
}

// Says which program PAGER names that cannot be started, before the pager falls back.
void say_cannot_start(const std::string& program) {
    const std::size_t room = BOX_TEXT_MAX - std::strlen(CANNOT_START) - 1;
    const std::size_t shown = platform::sjis_cut(reinterpret_cast<const uint8_t*>(program.data()), program.size(), room);
    notice_box((CANNOT_START + program.substr(0, shown) + ".").c_str());
}

// PAGER's command line when its program can be started; else, having said so, the first of the
// usual pagers that the system has.
std::string pager_program() {
    const char* value = std::getenv(PAGER_VARIABLE);
    const std::string program = value != nullptr ? program_of(value) : "";
    if (!program.empty()) {
        if (platform::program_found(program)) return value;
        say_cannot_start(program);
    }
    for (const char* name : FALLBACK_PAGERS)
        if (platform::program_on_path(name)) return name;
    return LAST_RESORT_PAGER;
}

// The copy's name in its folder: as DOS text, which the command line carries (Linux gets the
// line converted from Shift-JIS), and as the host name that conversion makes of it, which the
// file is created under. The entry's NAME.EXT without a dot at its end; control bytes, '/' and a
// '\\' that is not the second byte of a Shift-JIS character become '_'. A name that still holds
// a separator once converted (the file services split host paths at every '\\') takes a plain
// name instead: the copy never lands outside its folder.
struct CopyName {
    std::string dos;
    std::string host;
};

CopyName copy_name(const char* compact) {
    std::string name = compact;
    if (!name.empty() && name.back() == '.') name.pop_back();
    for (std::size_t i = 0; i < name.size(); ++i) {
        const auto byte = static_cast<uint8_t>(name[i]);
        if (is_sjis_lead(byte) && i + 1 < name.size()) {
            ++i;
            continue;
        }
        if (byte == '/' || byte == '\\' || byte < 0x20) name[i] = '_';
    }
    std::string host = platform::host_text(name);
    if (name.empty() || name == "." || name == ".." || host.find_first_of("/\\") != std::string::npos)
        name = host = HOST_NAME_FOR_ODD_NAMES;
    return {name, host};
}

// The file as DOS reads it, written to host_path and made read-only. false when DOS cannot
// open or read it (a directory, a volume label, a name DOS does not find) or the copy fails.
bool copy_out(const std::string& dos_path, const std::string& host_path) {
    int in = 0;
    if (platform::dos_open(dos_path, platform::DOS_OPEN_READ, in) != platform::DOS_OK) return false;
    int out = 0;
    if (platform::dos_create(host_path, 0, out) != platform::DOS_OK) {
        platform::dos_close(in);
        return false;
    }
    std::vector<uint8_t> chunk(COPY_CHUNK);
    bool failed = false;
    for (;;) {
        uint32_t got = 0;
        if (platform::dos_read(in, chunk.data(), COPY_CHUNK, got) != platform::DOS_OK) failed = true;
        if (failed || got == 0) break;
        uint32_t written = 0;
        if (platform::dos_write(out, chunk.data(), got, written) != platform::DOS_OK || written != got) failed = true;
        if (failed) break;
    }
    platform::dos_close(in);
    if (platform::dos_close(out) != platform::DOS_OK) failed = true;
    if (!failed && platform::dos_set_file_attributes(host_path, ATTR_READ_ONLY) != platform::DOS_OK)
        failed = true;
    return !failed;
}

}  // namespace

bool pager_command(DirEditorState& ed) {
    const DirEntry entry = ed.entry();
    if (entry_is_deleted(entry)) {
        notice_box(DIR_ALREADY_DELETED);
        return false;
    }
    char name[COMPACT_NAME_BYTES];
    compact_entry_name(name, entry.name(), entry.ext());
    if (!names_one_path_element(name)) {
        beep();
        return false;
    }
    char dos_path[PATH_TEXT_BYTES];
    directory_prefix(ed, dos_path, sizeof dos_path);
    std::strncat(dos_path, name, sizeof dos_path - std::strlen(dos_path) - 1);
    if (!path_reaches_cursor_entry(ed, dos_path)) {
        beep();
        return false;
    }

    // Chosen while the editor's screen stands, so that a PAGER that cannot be started is named
    // on it.
    const std::string pager = pager_program();
    const bool launcher = find_launcher();
    // The launcher ends this process and starts it again: what is not written by then is lost.
    if (launcher && ed.dir_changed) {
        save_before_leaving(ed);
        if (!ed.dir_changed) reread_directory(ed);
    }
    std::string folder;
    if (!platform::make_private_folder(launcher ? platform::FolderOwner::LAUNCHER : platform::FolderOwner::THIS_PROCESS,
                                       folder)) {
        beep();
        return false;
    }
    // The copy carries the file's long name where it has one, which the pager shows as its title.
    const std::string long_name = host_long_name(ed);
    const CopyName copy_named = copy_name(long_name.empty() ? name : long_name.c_str());
    // The file services take DOS text and make the host name of it, as the command line does.
    const std::string copy = folder + "/" + copy_named.dos;
    if (!copy_out(dos_path, copy)) {
        platform::remove_private_folder(folder);
        beep();
        return false;
    }

    const std::string command = pager + " " + quote_for_shell(folder + "/" + copy_named.dos);
    write_stdout("\x1b[2J");
    cursor_on();
    store_resume_state(1, 1, ed.drive(), *ed.dir_cluster, entry.start_cluster(ed.session->params), ed.current_path);
    if (run_command(command.c_str()) == COMMAND_HANDED_OVER) return true;
    platform::remove_private_folder(folder);

    write_stdout("\x1b[2J");
    cursor_off();
    follow_disk(ed);
    redraw_whole_screen(ed);
    return false;
}
