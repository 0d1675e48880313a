#include "launcher/launch.h"

#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/process/launcher_area.h"
#include "platform/process/process.h"
#include "platform/process/tool_config.h"

namespace {

constexpr char EDITOR_NAME[] = "tavi";
constexpr char RECORDED_NAME[] = "TAVI.COM";

std::string folder_of(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string beside(const std::string& path, const char* name) {
    std::string folder = folder_of(path);
    if (folder.back() != '/') folder += '/';
    return folder + name;
}

// The area's path for the signal handlers: a launcher ended by a hang-up or a kill must not
// leave its area file behind, nor the mtools configuration beside it.
char area_path_for_signals[4096];
char mtools_path_for_signals[4096 + sizeof platform::LAUNCHER_MTOOLS_SUFFIX];
// The hang-up or kill that ends the launcher once its child has ended.
volatile sig_atomic_t ending_signal = 0;

void end_by(int signal_number) {
    ::signal(signal_number, SIG_DFL);
    ::raise(signal_number);
}

// A launcher told to end ends what it runs first: the editor (or the command) gets the signal,
// puts the terminal back and ends, and the launcher follows when it has. With nothing running,
// the launcher ends at once.
void on_ending_signal(int signal_number) {
    ending_signal = signal_number;
    if (platform::forward_to_child(signal_number)) return;
    if (area_path_for_signals[0] != 0) unlink(area_path_for_signals);
    if (mtools_path_for_signals[0] != 0) unlink(mtools_path_for_signals);
    end_by(signal_number);
}

void remove_area_on_signals(const std::string& path) {
    if (path.size() >= sizeof area_path_for_signals) return;
    std::memcpy(area_path_for_signals, path.c_str(), path.size() + 1);
    const std::string mtools = path + platform::LAUNCHER_MTOOLS_SUFFIX;
    std::memcpy(mtools_path_for_signals, mtools.c_str(), mtools.size() + 1);
    for (const int signal_number : platform::PASSED_ON_SIGNALS) ::signal(signal_number, on_ending_signal);
}

void keep_default_signals() {
    for (const int signal_number : platform::PASSED_ON_SIGNALS) ::signal(signal_number, SIG_DFL);
    area_path_for_signals[0] = 0;
    mtools_path_for_signals[0] = 0;
}

// Runs what the editor left in the area: the tail after "/C", or a shell for an empty tail.
// The command must not find the area: it belongs to the editor alone.
void run_handed_command(const uint8_t* area) {
    const std::string command = platform::command_of_tail(area + platform::AREA_TAIL,
                                                          area[platform::AREA_TAIL_LENGTH], platform::AREA_TAIL_CAPACITY);
    const char* saved = std::getenv(platform::LAUNCHER_AREA_VARIABLE);
    const std::string area_path = saved != nullptr ? saved : "";
    unsetenv(platform::LAUNCHER_AREA_VARIABLE);
    platform::run_program(platform::command_processor_arguments(command), platform::TerminalHandOver::KEEP,
                          platform::ChildStops::FOLLOW);
    setenv(platform::LAUNCHER_AREA_VARIABLE, area_path.c_str(), 1);
}

}  // namespace

std::string launch_usage() {
    return "usage: tavi-launch [--editor PATH] [--] [editor options, image and drive letter]\n"
           "Starts the editor (by default the tavi beside this program), runs the commands it\n"
           "hands over and starts it again where the user was.\n"
           "      --editor PATH   start the editor program PATH\n"
           "      --help          show this text\n"
           "      --version       show the program's version\n"
           "The first argument that is none of these, and every one after \"--\", goes to the editor.\n";
}

bool parse_launch_options(int argc, char** argv, const std::string& own_path, LaunchOptions& options,
                          std::string& error) {
    options = LaunchOptions{};
    options.editor = beside(own_path, EDITOR_NAME);
    int i = 1;
    for (; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "--") {
            ++i;
            break;
        }
        if (argument == "--editor") {
            if (i + 1 >= argc) {
                error = "--editor needs a program path";
                return false;
            }
            options.editor = argv[++i];
        } else if (argument.rfind("--editor=", 0) == 0) {
            options.editor = argument.substr(std::strlen("--editor="));
        } else if (argument == "--help") {
            options.show_help = true;
        } else if (argument == "--version") {
            options.show_version = true;
        } else {
            break;   // everything from here on is the editor's
        }
    }
    if (options.editor.empty()) {
        error = "--editor needs a program path";
        return false;
    }
    for (; i < argc; ++i) options.arguments.emplace_back(argv[i]);
    return true;
}

std::string recorded_program_path(const std::string& own_path) { return beside(own_path, RECORDED_NAME); }

int launch(const LaunchOptions& options, const std::string& own_path) {
    platform::OwnedLauncherArea area;
    std::string error;
    if (!platform::create_launcher_area(recorded_program_path(own_path), area, error)) {
        std::fprintf(stderr, "tavi-launch: %s\n", error.c_str());
        return 1;
    }
    remove_area_on_signals(area.path);
    setenv(platform::LAUNCHER_AREA_VARIABLE, area.path.c_str(), 1);
    // The editor writes its drives there for the commands this launcher runs after it ended.
    if (!platform::create_launcher_mtools_file(area.path, error))
        std::fprintf(stderr, "tavi-launch: the commands get no mtools configuration of the drives: %s\n", error.c_str());
    std::vector<std::string> editor_arguments{options.editor};
    editor_arguments.insert(editor_arguments.end(), options.arguments.begin(), options.arguments.end());
    // The editor puts the terminal back on every way out it can catch; for the others (SIGKILL,
    // a signal it does not handle) the launcher puts back the modes it found.
    platform::SavedTerminal terminal;
    platform::save_terminal(terminal);
    int status = 0;
    for (;;) {
        int end_signal = 0;
        status = platform::run_program_watching_signals(editor_arguments, end_signal);
        if (end_signal != 0) {
            platform::restore_terminal(terminal);
            std::fprintf(stderr, "tavi-launch: %s was ended by signal %d (%s)\n", options.editor.c_str(), end_signal,
                         strsignal(end_signal));
        }
        if (status == 127 || status < 0) {
            std::fprintf(stderr, "tavi-launch: cannot start %s\n", options.editor.c_str());
        }
        if (ending_signal != 0 || status != 0 || area.bytes[platform::AREA_FLAG] != platform::AREA_FLAG_COMMAND_PENDING)
            break;
        run_handed_command(area.bytes);
        area.bytes[platform::AREA_FLAG] = platform::AREA_FLAG_RESTART;
        if (ending_signal != 0) break;
    }
    platform::forget_terminal(terminal);
    unsetenv(platform::LAUNCHER_AREA_VARIABLE);
    platform::remove_launcher_mtools_file(area.path);
    remove_launcher_area(area);
    keep_default_signals();
    if (ending_signal != 0) end_by(ending_signal);
    return status < 0 ? 1 : status;
}
