// The editor's program: platform options, the key diagnostic, then the main menu.
#include <cstdio>
#include <string>

#include "console/key_diagnostic.h"
#include "platform/options.h"

int main(int argc, char** argv) {
    platform::StartOptions options;
    std::string error;
    if (!platform::parse_start_options(argc, argv, options, error)) {
        std::fprintf(stderr, "tavi: %s\n%s", error.c_str(), platform::start_options_usage().c_str());
        return 1;
    }
    if (options.show_version) {
        std::printf("tavi %s\n", TAVI_VERSION);
        return 0;
    }
    if (options.show_keys) return run_key_diagnostic();
    std::printf("%s", platform::start_options_usage().c_str());
    return options.show_help ? 0 : 1;
}
