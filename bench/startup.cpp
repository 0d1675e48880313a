// Start-up of the editor on the largest FAT16 volume: from main_menu's first call to the first
// painted menu (drive parameters, buffers, the whole FAT read and counted, the main screen),
// then Esc. The volume has 65,524 clusters of one sector, so its FAT is 256 sectors long.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/drives.h"
#include "platform/headless.h"
#include "shell/main_menu.h"

namespace {

constexpr long kVolumeSectors = 66070;   // 2 reserved + 2 x 256 FAT + 32 root + 65,524 data

std::string make_volume() {
    const char* base = std::getenv("TMPDIR");
    std::string path = std::string(base != nullptr && *base != 0 ? base : "/tmp") + "/tavi-bench-XXXXXX";
    const int fd = mkstemp(path.data());
    if (fd < 0) return {};
    const bool sized = ftruncate(fd, kVolumeSectors * 512) == 0;
    close(fd);
    const std::string command = "mkfs.fat -F 16 -s 1 -R 2 -r 512 -f 2 -g 1/1 -i 12345678 '" + path + "' >/dev/null 2>&1";
    if (!sized || std::system(command.c_str()) != 0) {
        unlink(path.c_str());
        return {};
    }
    return path;
}

void BM_StartToFirstMenu(benchmark::State& state) {
    const std::string volume = make_volume();
    std::string error;
    if (volume.empty() || !platform::add_drive("A=" + volume + ",ro", error)) {
        state.SkipWithError("cannot make the FAT16 volume (is mkfs.fat installed?)");
        return;
    }
    const std::vector<const char*> arguments{"/opt/tavi/tavi", "A"};
    for (auto _ : state) {
        platform::headless::start({platform::headless::kEsc});
        benchmark::DoNotOptimize(main_menu(static_cast<int>(arguments.size()), arguments.data()));
    }
    platform::clear_drives();
    unlink(volume.c_str());
}
BENCHMARK(BM_StartToFirstMenu)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
