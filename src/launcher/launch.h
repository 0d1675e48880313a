// The stand-in launcher: starts the editor as its child, runs the command the editor hands over
// in the launcher area, and starts the editor again until it ends without a command.
#pragma once

#include <string>
#include <vector>

struct LaunchOptions {
    std::string editor;                   // the editor program to start
    std::vector<std::string> arguments;   // passed on to the editor
    bool show_help = false;
    bool show_version = false;
};

// Parses [--editor PATH] [--help] [--version] [--] editor arguments... (the first argument that is
// none of these starts the editor's; "--" makes the rest the editor's); the editor defaults to
// "tavi" beside the launcher. false with a message on a bad option.
bool parse_launch_options(int argc, char** argv, const std::string& own_path, LaunchOptions& options,
                          std::string& error);
std::string launch_usage();

// The path the launcher records as its own program path: the launcher's folder with the DOS
// name TAVI.COM, so that the editor can derive names beside it by extension.
std::string recorded_program_path(const std::string& own_path);

// Runs the editor (and the commands it hands over) until it ends without one; the exit status
// is the editor's last.
int launch(const LaunchOptions& options, const std::string& own_path);
