// Child processes: the command processor (DOS's command runner) and the programs the launcher
// starts, run in the foreground of the terminal while the caller waits.
#pragma once

#include <signal.h>
#include <termios.h>

#include <string>
#include <vector>

namespace platform {

// The command processor: COMSPEC when set, else the user's SHELL for an interactive shell and
// /bin/sh for a command.
std::string command_processor(bool interactive);

// The argument vector for the command processor: an interactive shell for an empty command,
// else processor -c command. The command is DOS text (Shift-JIS, as typed); the processor gets
// it in the locale's character set.
std::vector<std::string> command_processor_arguments(const std::string& command);

// Whether the terminal front-end, when it holds the terminal, is handed over to the child.
enum class TerminalHandOver { RELEASE, KEEP };

// What the waiting parent does when its child stops: wait on (the child is continued by
// whoever stopped it), or stop in turn and continue the child when continued itself, so a
// program that stops only itself (Ctrl+Z) still gives the terminal back to the shell.
enum class ChildStops { WAIT_ON, FOLLOW };

// Starts arguments[0] (looked up in PATH when it has no '/') with the arguments and waits for
// it, ignoring SIGINT and SIGQUIT meanwhile as the shell's own command runner does, and takes
// the terminal's foreground back afterwards. The exit status, 128 + the signal number when the
// child was killed, or -1 when it could not be started (127 when exec failed in the child).
int run_program(const std::vector<std::string>& arguments, TerminalHandOver hand_over,
                ChildStops stops = ChildStops::WAIT_ON);

// run_program for the launcher, which stands between the shell and its child: the child's
// stops are followed, and end_signal is the signal that ended the child (0 when it exited),
// so a child killed before it could put the terminal back is told from one that exited.
int run_program_watching_signals(const std::vector<std::string>& arguments, int& end_signal);

// The ending signals a parent passes on to the child it waits for (forward_to_child).
constexpr int PASSED_ON_SIGNALS[] = {SIGHUP, SIGTERM};
// From a signal handler: sends signal_number to the child that run_program waits for; false
// when no child runs (or it cannot be signalled), so the caller ends at once instead.
bool forward_to_child(int signal_number);

// The terminal's modes as the launcher found them, to put back when its child died by a
// signal and could not.
struct SavedTerminal {
    int descriptor = -1;   // the controlling terminal, -1 without one
    struct termios mode {};
};
// false when there is no controlling terminal.
bool save_terminal(SavedTerminal& saved);
// The saved modes, the normal screen and a visible cursor; nothing when the terminal's
// foreground is another process group's.
void restore_terminal(const SavedTerminal& saved);
void forget_terminal(SavedTerminal& saved);

// The command runner of the standard library as the editor uses it: run_program over
// command_processor_arguments, with the terminal handed to the child. after_child, when given,
// runs once the child has ended, while the terminal is still in its normal mode (to show a
// line and wait for a key below what the command printed).
int run_command_processor(const std::string& command, void (*after_child)() = nullptr);

// The absolute path of the running program, as DOS gives it in argument 0; argv0 when the
// system cannot tell.
std::string own_program_path(const char* argv0);

}  // namespace platform
