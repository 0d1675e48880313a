// tavi-launch: the launcher that runs the editor's handed-over commands and restarts it.
#include <cstdio>
#include <string>

#include "launcher/launch.h"
#include "platform/process/process.h"

// Resolves the program's own path first, because parsing derives the default editor from its
// folder; a bad option, the version or the help ends the run before launch() creates an area.
int main(int argc, char** argv) {
    const std::string own_path = platform::own_program_path(argc > 0 ? argv[0] : nullptr);
    LaunchOptions options;
    std::string error;
    if (!parse_launch_options(argc, argv, own_path, options, error)) {
        std::fprintf(stderr, "tavi-launch: %s\n%s", error.c_str(), launch_usage().c_str());
        return 1;
    }
    // Parsing can set both flags; the version then wins.
    if (options.show_version) {
        std::printf("tavi-launch %s\n", TAVI_VERSION);
        return 0;
    }
    if (options.show_help) {
        std::printf("%s", launch_usage().c_str());
        return 0;
    }
    return launch(options, own_path);
}
