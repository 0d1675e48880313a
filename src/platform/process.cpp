#include "platform/process.h"

#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>

#include "platform/drives.h"
#include "platform/terminal.h"

namespace platform {

namespace {

constexpr char kDefaultShell[] = "/bin/sh";
constexpr int kExecFailed = 127;
constexpr int kSignalBase = 128;

std::string environment_value(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? std::string(value) : std::string();
}

// Saves and sets the dispositions of SIGINT and SIGQUIT for the time a child runs: the keys
// that stop the child must not end the parent.
struct IgnoredSignals {
    struct sigaction old_interrupt {};
    struct sigaction old_quit {};

    IgnoredSignals() {
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        sigemptyset(&ignore.sa_mask);
        sigaction(SIGINT, &ignore, &old_interrupt);
        sigaction(SIGQUIT, &ignore, &old_quit);
    }
    void restore() const {
        sigaction(SIGINT, &old_interrupt, nullptr);
        sigaction(SIGQUIT, &old_quit, nullptr);
    }
};

// A shell with job control may leave its own process group in the terminal's foreground; the
// parent takes it back, with SIGTTOU ignored since it asks from the background.
void reclaim_foreground() {
    if (!isatty(STDIN_FILENO)) return;
    const pid_t group = getpgrp();
    if (tcgetpgrp(STDIN_FILENO) == group) return;
    struct sigaction ignore {};
    struct sigaction old {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGTTOU, &ignore, &old);
    tcsetpgrp(STDIN_FILENO, group);
    sigaction(SIGTTOU, &old, nullptr);
}

int wait_for(pid_t child) {
    int status = 0;
    while (waitpid(child, &status, 0) < 0) {
        if (errno != EINTR) return -1;
    }
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return kSignalBase + WTERMSIG(status);
    return -1;
}

}  // namespace

std::string command_processor(bool interactive) {
    std::string processor = environment_value("COMSPEC");
    if (!processor.empty()) return processor;
    if (interactive) processor = environment_value("SHELL");
    return processor.empty() ? std::string(kDefaultShell) : processor;
}

std::vector<std::string> command_processor_arguments(const std::string& command) {
    if (command.empty()) return {command_processor(true)};
    return {command_processor(false), "-c", command};
}

int run_program(const std::vector<std::string>& arguments, TerminalHandOver hand_over) {
    if (arguments.empty() || arguments[0].empty()) return -1;
    std::vector<char*> argv;
    argv.reserve(arguments.size() + 1);
    for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);

    if (hand_over == TerminalHandOver::kRelease) terminal_release();
    std::fflush(nullptr);
    IgnoredSignals ignored;
    const pid_t child = fork();
    if (child == 0) {
        ignored.restore();
        execvp(argv[0], argv.data());
        _exit(kExecFailed);
    }
    const int status = child < 0 ? -1 : wait_for(child);
    // The child may have written to the volumes (a repair tool, a shell): what the drive table
    // holds in its read-ahead windows is no longer the disk, as DOS's own buffers would be, and
    // every screen's copy of a volume may be outdated.
    if (child > 0) note_outside_changes();
    ignored.restore();
    reclaim_foreground();
    if (hand_over == TerminalHandOver::kRelease) terminal_reclaim();
    return status;
}

int run_command_processor(const std::string& command) {
    return run_program(command_processor_arguments(command), TerminalHandOver::kRelease);
}

std::string own_program_path(const char* argv0) {
    char buffer[PATH_MAX];
    const ssize_t length = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (length > 0) return std::string(buffer, static_cast<std::size_t>(length));
    return argv0 != nullptr ? std::string(argv0) : std::string();
}

}  // namespace platform
