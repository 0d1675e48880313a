// The editor's program: platform options, the key diagnostic, then the main menu.
#include <cstdio>
#include <string>
#include <vector>

#include "console/key_diagnostic.h"
#include "platform/drive/drive_services.h"
#include "platform/process/exit_notes.h"
#include "platform/process/options.h"
#include "platform/process/process.h"
#include "platform/process/tool_config.h"
#include "platform/terminal/terminal.h"
#include "platform/terminal/video.h"
#include "platform/undo/undo.h"
#include "shell/main_menu.h"

namespace {

// tavi --undo JOURNAL [VOLUME] and tavi --undo-list: no screen, only lines of text.
int run_undo_command(const platform::StartOptions& options) {
    std::string out, err;
    int status = 0;
    if (options.undo_list) {
        status = platform::list_undo_journals(platform::undo_journal_folder(), out, err);
    } else {
        platform::UndoRequest request;
        request.journal = options.undo_journal;
        request.volume = options.arguments.empty() ? std::string() : options.arguments[0];
        request.force = options.force;
        request.dry_run = options.dry_run;
        status = platform::undo_volume(request, out, err);
    }
    std::fputs(out.c_str(), stdout);
    std::fflush(stdout);
    std::fputs(err.c_str(), stderr);
    return status;
}

// Whether the command line or TAVI_DRIVES gave any drive at all.
bool any_drive() {
    for (int drive = 0; drive < platform::MAX_DRIVES; ++drive)
        if (platform::drive_exists(drive)) return true;
    return false;
}

// What the screen could only hint at: why a drive was refused.
void report_at_exit() { std::fputs(platform::take_exit_notes().c_str(), stderr); }

constexpr int STATUS_NO_DRIVE = 2;

}  // namespace

int main(int argc, char** argv) {
    platform::StartOptions options;
    std::string error;
    if (!platform::parse_start_options(argc, argv, options, error)) {
        // The reason and a pointer to --help: the whole usage would scroll the reason off a
        // 25-line terminal.
        std::fprintf(stderr, "tavi: %s\n%s", error.c_str(), platform::start_options_hint().c_str());
        return 1;
    }
    if (options.show_version) {
        std::printf("tavi %s\n", TAVI_VERSION);
        return 0;
    }
    if (!options.undo_journal.empty() || options.undo_list) return run_undo_command(options);
    if (options.show_keys) return run_key_diagnostic();
    if (options.show_help) {
        std::printf("%s", platform::start_options_usage().c_str());
        return 0;
    }
    if (!any_drive()) {
        std::fprintf(stderr, "tavi: %s\n", platform::no_drive_message().c_str());
        return STATUS_NO_DRIVE;
    }
    if (!platform::install_terminal_front_end(error)) {
        std::fprintf(stderr, "tavi: %s\n", error.c_str());
        return 1;
    }
    // Outside tools from the menu and the shell reach the drives by their letters.
    if (!platform::provide_mtools_configuration(error))
        platform::add_exit_note("the outside programs got no mtools configuration of the drives: " + error);
    // Argument 0 is the program's full path, as DOS gives it; then the optional drive letter.
    const std::string program_path = platform::own_program_path(argc > 0 ? argv[0] : nullptr);
    std::vector<const char*> arguments{program_path.c_str()};
    for (const std::string& argument : options.arguments) arguments.push_back(argument.c_str());
    const int status = main_menu(static_cast<int>(arguments.size()), arguments.data());
    platform::video_shutdown();
    platform::remove_mtools_configuration();
    // Said once the terminal is the user's again, so that it stays on the screen.
    report_at_exit();
    std::fputs(platform::undo_session_report(platform::end_undo_session()).c_str(), stderr);
    return status;
}
