// Child processes: the command processor (DOS's command runner) and the programs the launcher
// starts, run in the foreground of the terminal while the caller waits.
#pragma once

#include <string>
#include <vector>

namespace platform {

// The command processor: COMSPEC when set, else the user's SHELL for an interactive shell and
// /bin/sh for a command.
std::string command_processor(bool interactive);

// The argument vector for the command processor: an interactive shell for an empty command,
// else processor -c command.
std::vector<std::string> command_processor_arguments(const std::string& command);

// Whether the terminal front-end, when it holds the terminal, is handed over to the child.
enum class TerminalHandOver { kRelease, kKeep };

// Starts arguments[0] (looked up in PATH when it has no '/') with the arguments and waits for
// it, ignoring SIGINT and SIGQUIT meanwhile as the shell's own command runner does, and takes
// the terminal's foreground back afterwards. The exit status, 128 + the signal number when the
// child was killed, or -1 when it could not be started (127 when exec failed in the child).
int run_program(const std::vector<std::string>& arguments, TerminalHandOver hand_over);

// The command runner of the standard library as the editor uses it: run_program over
// command_processor_arguments, with the terminal handed to the child.
int run_command_processor(const std::string& command);

// The absolute path of the running program, as DOS gives it in argument 0; argv0 when the
// system cannot tell.
std::string own_program_path(const char* argv0);

}  // namespace platform
