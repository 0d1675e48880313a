#include "platform/process/process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/dosfs/host_text.h"
#include "platform/drive/drive_services.h"
#include "platform/terminal/terminal.h"

namespace platform {

namespace {

constexpr char DEFAULT_SHELL[] = "/bin/sh";
constexpr int EXEC_FAILED = 127;
constexpr int SIGNAL_BASE = 128;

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

// Whether this process's group holds the terminal's foreground.
bool in_foreground() { return isatty(STDIN_FILENO) && tcgetpgrp(STDIN_FILENO) == getpgrp(); }

// A shell with job control may leave its own process group in the terminal's foreground when
// it ends; the parent takes it back, with SIGTTOU ignored since it asks from the background.
// Only a parent that held the foreground when the child started does, and only from a group
// with nobody left in it: a parent started in the background, or sent there meanwhile (Ctrl+Z,
// bg), would take the terminal from the job the user is working with.
void reclaim_foreground(bool held_it) {
    if (!held_it || !isatty(STDIN_FILENO)) return;
    const pid_t group = getpgrp();
    const pid_t holder = tcgetpgrp(STDIN_FILENO);
    if (holder == group) return;
    if (holder > 0 && (kill(-holder, 0) == 0 || errno != ESRCH)) return;
    struct sigaction ignore {};
    struct sigaction old {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGTTOU, &ignore, &old);
    tcsetpgrp(STDIN_FILENO, group);
    sigaction(SIGTTOU, &old, nullptr);
}

// The child stopped itself (the editor's Ctrl+Z stops only its own process) or was
// stopped. The shell that started this process waits for this one, not for the child, so
// it stops in turn with the same signal: the shell then takes the terminal back. A shell
// continues the whole process group (fg), the child with it; the child shares this
// process's group, so the group the shell gives the terminal to is the child's, and the
// SIGCONT sent here only makes sure the child runs again even when this process alone was
// continued. In a group no shell controls, the kernel drops the stop and both go on.
void stop_as_the_child_did(pid_t child, int signal_number) {
    struct sigaction stop_default {};
    struct sigaction previous {};
    stop_default.sa_handler = SIG_DFL;
    sigemptyset(&stop_default.sa_mask);
    const bool changeable = signal_number != SIGSTOP;
    if (changeable) sigaction(signal_number, &stop_default, &previous);
    sigset_t unblock;
    sigset_t old_mask;
    sigemptyset(&unblock);
    sigaddset(&unblock, signal_number);
    sigprocmask(SIG_UNBLOCK, &unblock, &old_mask);
    raise(signal_number);
    sigprocmask(SIG_SETMASK, &old_mask, nullptr);
    if (changeable) sigaction(signal_number, &previous, nullptr);
    kill(child, SIGCONT);
}

// The child being waited for, for the signal handlers of a parent that passes signals on.
volatile sig_atomic_t g_running_child = 0;

// The signals a parent may pass on to its child (see forward_to_child) are held from just
// before the fork until the child is recorded, so none arrives while the child is unknown.
struct HeldSignals {
    sigset_t old_mask;
    HeldSignals() {
        sigset_t held;
        sigemptyset(&held);
        for (const int signal_number : PASSED_ON_SIGNALS) sigaddset(&held, signal_number);
        sigprocmask(SIG_BLOCK, &held, &old_mask);
    }
    void release() const { sigprocmask(SIG_SETMASK, &old_mask, nullptr); }
};

struct ChildEnd {
    int status = -1;
    int signal_number = 0;   // the signal that ended the child, 0 when it exited
};

ChildEnd wait_for(pid_t child, ChildStops stops) {
    const int options = stops == ChildStops::FOLLOW ? WUNTRACED : 0;
    int status = 0;
    for (;;) {
        if (waitpid(child, &status, options) < 0) {
            if (errno == EINTR) continue;
            return {};
        }
        if (!WIFSTOPPED(status)) break;
        stop_as_the_child_did(child, WSTOPSIG(status));
    }
    if (WIFEXITED(status)) return {WEXITSTATUS(status), 0};
    if (WIFSIGNALED(status)) return {SIGNAL_BASE + WTERMSIG(status), WTERMSIG(status)};
    return {};
}

// Starts the program and waits for it as run_program says; the signal that ended it, if
// one did, goes to end_signal.
int run_and_wait(const std::vector<std::string>& arguments, TerminalHandOver hand_over, ChildStops stops,
                 int& end_signal, void (*after_child)() = nullptr) {
    end_signal = 0;
    if (arguments.empty() || arguments[0].empty()) return -1;
    std::vector<char*> argv;
    argv.reserve(arguments.size() + 1);
    for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);

    if (hand_over == TerminalHandOver::RELEASE) terminal_release();
    std::fflush(nullptr);
    const bool foreground = in_foreground();
    IgnoredSignals ignored;
    const HeldSignals held;
    const pid_t child = fork();
    if (child == 0) {
        ignored.restore();
        held.release();
        execvp(argv[0], argv.data());
        _exit(EXEC_FAILED);
    }
    if (child > 0) g_running_child = child;
    held.release();
    const ChildEnd end = child < 0 ? ChildEnd{} : wait_for(child, stops);
    g_running_child = 0;
    end_signal = end.signal_number;
    // The child may have written to the volumes (a repair tool, a shell): what the drive table
    // holds in its read-ahead windows is no longer the disk, as DOS's own buffers would be, and
    // every screen's copy of a volume may be outdated.
    if (child > 0) note_outside_changes();
    ignored.restore();
    reclaim_foreground(foreground);
    if (after_child != nullptr) after_child();
    if (hand_over == TerminalHandOver::RELEASE) terminal_reclaim();
    return end.status;
}

// Leaves what a full-screen program may have set and not put back: colours, a hidden
// cursor and its shape, modified keys, autowrap off, the alternate screen.
constexpr char LEAVE_FULL_SCREEN[] = "\x1b[0m\x1b[?25h\x1b[0 q\x1b[>4;0m\x1b[?7h\x1b[?1049l";

}  // namespace

bool forward_to_child(int signal_number) {
    const pid_t child = g_running_child;
    return child > 0 && kill(child, signal_number) == 0;
}

std::string command_processor(bool interactive) {
    std::string processor = environment_value("COMSPEC");
    if (!processor.empty()) return processor;
    if (interactive) processor = environment_value("SHELL");
    return processor.empty() ? std::string(DEFAULT_SHELL) : processor;
}

std::vector<std::string> command_processor_arguments(const std::string& command) {
    if (command.empty()) return {command_processor(true)};
    return {command_processor(false), "-c", host_text(command)};
}

int run_program(const std::vector<std::string>& arguments, TerminalHandOver hand_over, ChildStops stops) {
    int end_signal = 0;
    return run_and_wait(arguments, hand_over, stops, end_signal);
}

int run_program_watching_signals(const std::vector<std::string>& arguments, int& end_signal) {
    return run_and_wait(arguments, TerminalHandOver::KEEP, ChildStops::FOLLOW, end_signal);
}

bool save_terminal(SavedTerminal& saved) {
    saved = SavedTerminal{};
    const int descriptor = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (descriptor < 0) return false;
    if (tcgetattr(descriptor, &saved.mode) != 0) {
        close(descriptor);
        return false;
    }
    saved.descriptor = descriptor;
    return true;
}

void restore_terminal(const SavedTerminal& saved) {
    if (saved.descriptor < 0) return;
    // From the background the terminal is not ours to change: the shell holds it.
    if (tcgetpgrp(saved.descriptor) != getpgrp()) return;
    std::string leave = LEAVE_FULL_SCREEN;
    const char* term = std::getenv("TERM");
    // The Linux console has no alternate screen: the program's last screen is cleared.
    if (term != nullptr && std::strncmp(term, "linux", 5) == 0) leave = "\x1b[H\x1b[2J" + leave;
    for (std::size_t done = 0; done < leave.size();) {
        const ssize_t written = write(saved.descriptor, leave.data() + done, leave.size() - done);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) break;
        done += static_cast<std::size_t>(written);
    }
    tcsetattr(saved.descriptor, TCSADRAIN, &saved.mode);
}

void forget_terminal(SavedTerminal& saved) {
    if (saved.descriptor >= 0) close(saved.descriptor);
    saved.descriptor = -1;
}

int run_command_processor(const std::string& command, void (*after_child)()) {
    int end_signal = 0;
    return run_and_wait(command_processor_arguments(command), TerminalHandOver::RELEASE, ChildStops::WAIT_ON, end_signal,
                        after_child);
}

std::string own_program_path(const char* argv0) {
    char buffer[PATH_MAX];
    const ssize_t length = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (length > 0) return std::string(buffer, static_cast<std::size_t>(length));
    return argv0 != nullptr ? std::string(argv0) : std::string();
}

}  // namespace platform
