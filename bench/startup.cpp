// Start-up of the real program, as a whole process on a pseudo-terminal, on the largest FAT16
// volume: from the start of the process to the first painted main menu (drive parameters,
// buffers, the whole FAT read and counted, the terminal's start-up queries, the main screen).
// The terminal the bench plays answers the queries as an xterm does, or never answers them
// (a terminal that does not know them). The goal is under 50 ms either way; the answering
// terminal is the anchor. Both are taken in turns, so that a drifting machine weighs on both.
// The volume has 65,524 clusters of one sector, so its FAT is 256 sectors long.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench_support.h"

namespace {

constexpr long VOLUME_SECTORS = 66070;   // 2 reserved + 2 x 256 FAT + 32 root + 65,524 data
constexpr double GOAL_MS = 50;

std::string make_volume(const bench::TempFolder& folder) {
    const std::string path = folder.file("fat16-max.img");
    const std::string command = "truncate -s " + std::to_string(VOLUME_SECTORS * 512) + " '" + path +
                                "' && PATH=\"$PATH:/usr/sbin:/sbin\" mkfs.fat -F 16 -s 1 -R 2 -r 512 -f 2 -g 1/1 -i 12345678 '" +
                                path + "' >/dev/null 2>&1";
    return std::system(command.c_str()) == 0 ? path : std::string();
}

// Milliseconds from the start of the process to the main menu on the screen; negative when it
// never came.
double start_to_first_menu(const std::string& volume, bool answers) {
    bench::PtyProgram program({std::string(TAVI_BIN_DIR) + "/tavi", "--drive", "A=" + volume + ",ro"}, answers);
    if (!program.started() || !program.wait_for("T A V I", std::chrono::seconds(10))) return -1;
    return bench::milliseconds_since(program.started_at());
}

void BM_StartToFirstMenu(benchmark::State& state) {
    bench::TempFolder folder("startup");
    const std::string volume = make_volume(folder);
    if (volume.empty()) {
        state.SkipWithError("cannot make the FAT16 volume (are truncate and mkfs.fat installed?)");
        return;
    }
    double answered_ms = 0, silent_ms = 0;
    for (auto _ : state) {
        const double answered = start_to_first_menu(volume, true);
        const double silent = start_to_first_menu(volume, false);
        if (answered < 0 || silent < 0) {
            state.SkipWithError("the main menu never came");
            return;
        }
        answered_ms += answered;
        silent_ms += silent;
        state.SetIterationTime((answered + silent) / 1000.0);
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["answering_ms"] = answered_ms / n;
    state.counters["silent_ms"] = silent_ms / n;
    // Against the anchor (the answering terminal) and against the goal.
    state.counters["silent_over_answering"] = silent_ms / answered_ms;
    state.counters["silent_over_goal"] = silent_ms / n / GOAL_MS;
    state.counters["answering_over_goal"] = answered_ms / n / GOAL_MS;
}
BENCHMARK(BM_StartToFirstMenu)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(20);

}  // namespace

BENCHMARK_MAIN();
