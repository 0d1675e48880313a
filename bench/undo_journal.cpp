// What the undo journal costs: the whole FAT of a 65,524-cluster FAT16 volume (tavi-samples
// fat16-max, 256 sectors a copy, two copies) written twice with store_fat, without the journal
// and with it, side by side. The first store journals every FAT sector (one more sync per
// sector), the second only adds checksums; the goal is under twice the time without it, also
// measured in turns. A session that only reads (load_fat and the root directory) must cost the
// same either way and make no journal at all. The image and the journals are in $TMPDIR (or /tmp): on tmpfs every
// sync is free and only the journal's own work shows.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "disk/directory.h"
#include "disk/drive_params.h"
#include "disk/fat_image.h"
#include "platform/drives.h"
#include "platform/undo.h"

namespace {

struct Volume {
    std::string folder;
    std::string image;
    std::string journals;
    DriveParams params;
    FatImage fat;
    bool ready = false;
    std::string why;

    Volume() {
        const char* tmp = std::getenv("TMPDIR");
        folder = std::string(tmp && *tmp ? tmp : "/tmp") + "/tavi-bench-undo-" + std::to_string(::getpid());
        image = folder + "/fat16-max.img";
        journals = folder + "/undo";
        std::filesystem::create_directories(folder);
        const std::string make = std::string(TAVI_BIN_DIR) + "/tavi-samples fat16-max " + image + " >/dev/null";
        std::string error;
        if (std::system(make.c_str()) != 0) {
            why = "tavi-samples fat16-max failed";
        } else if (!platform::add_drive("A=" + image, error)) {
            why = error;
        } else if (read_drive_params(0, params) != 1 || load_fat(0, params, fat) < 0) {
            why = "the sample volume does not load";
        } else if (params.highest_cluster != 65525) {
            why = "the sample volume has " + std::to_string(params.highest_cluster - 1) + " clusters";
        } else {
            ready = true;
        }
    }
    ~Volume() {
        platform::end_undo_session();
        platform::clear_drives();
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
    void forget_journals() {
        platform::end_undo_session();
        std::error_code ignored;
        std::filesystem::remove_all(journals, ignored);
    }
};

Volume& volume() {
    static Volume v;
    return v;
}

enum Journal { OFF, ON };

void use_journal(Journal journal) {
    platform::set_undo_journal(journal == ON ? platform::UndoJournal::On : platform::UndoJournal::Off, volume().journals);
}

// One session: the FAT written twice, as the FAT editor does after two rounds of changes.
void BM_store_fat_twice(benchmark::State& state, Journal journal) {
    Volume& v = volume();
    if (!v.ready) {
        state.SkipWithError(v.why.c_str());
        return;
    }
    use_journal(journal);
    for (auto _ : state) {
        for (int round = 0; round < 2; ++round)
            if (store_fat(0, v.params, v.fat) != 1) state.SkipWithError("store_fat failed");
        state.PauseTiming();
        v.forget_journals();   // the next session journals the FAT afresh
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * 2 * 2 * v.params.sectors_per_fat);
    use_journal(OFF);
}

// The same two sessions taken in turns, so that a disk whose speed drifts (other programs
// syncing) weighs on both alike: the counters are the mean milliseconds of each and their ratio.
void BM_store_fat_twice_in_turns(benchmark::State& state) {
    Volume& v = volume();
    if (!v.ready) {
        state.SkipWithError(v.why.c_str());
        return;
    }
    double off_ms = 0, on_ms = 0;
    for (auto _ : state) {
        for (Journal journal : {OFF, ON}) {
            use_journal(journal);
            const auto start = std::chrono::steady_clock::now();
            for (int round = 0; round < 2; ++round)
                if (store_fat(0, v.params, v.fat) != 1) state.SkipWithError("store_fat failed");
            const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
            (journal == ON ? on_ms : off_ms) += ms;
            v.forget_journals();
        }
        state.SetIterationTime((off_ms + on_ms) / 1000.0);
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["off_ms"] = off_ms / n;
    state.counters["on_ms"] = on_ms / n;
    state.counters["on_over_off"] = off_ms > 0 ? on_ms / off_ms : 0;
    use_journal(OFF);
}

// A session that reads the FAT and the root directory and writes nothing.
void BM_reading_session(benchmark::State& state, Journal journal) {
    Volume& v = volume();
    if (!v.ready) {
        state.SkipWithError(v.why.c_str());
        return;
    }
    v.forget_journals();
    use_journal(journal);
    DirBuffer buffer;
    for (auto _ : state) {
        FatImage fat;
        int last = -1;
        if (load_fat(0, v.params, fat) < 0 || read_directory(0, v.params, 0, last, fat, buffer) < 0)
            state.SkipWithError("reading failed");
        benchmark::DoNotOptimize(fat.entries.data());
    }
    if (platform::end_undo_session().journals.size() != 0 || std::filesystem::exists(v.journals))
        state.SkipWithError("a session that only read made a journal");
    use_journal(OFF);
}

BENCHMARK_CAPTURE(BM_store_fat_twice, journal_off, OFF)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(BM_store_fat_twice, journal_on, ON)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_store_fat_twice_in_turns)->Unit(benchmark::kMillisecond)->Iterations(4)->UseManualTime();
BENCHMARK_CAPTURE(BM_reading_session, journal_off, OFF)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_reading_session, journal_on, ON)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
