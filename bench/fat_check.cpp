// The FAT editor's Check over every cluster of a 512 MB FAT16 volume, with the cursor and the
// grid painted for each cluster on the headless front-end, side by side with fsck.fat -a -t,
// which also reads every cluster to find the bad ones (it refuses -t without a repair mode, so
// it works on a copy of the same image). Both read the image from the page cache after the
// first pass.
//
// The volume is written once per run in $TMPDIR (or /tmp): a data area full of a byte pattern,
// so every page is a real one, then mkfs.fat over it.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "console/frame.h"
#include "disk/volume_session.h"
#include "fat/fat_editor.h"
#include "platform/drive/drive_setup.h"
#include "platform/terminal/headless.h"

namespace {

namespace hl = platform::headless;

constexpr uint64_t VOLUME_BYTES = 512ull << 20;

std::string temp_path(const char* name) {
    const char* base = std::getenv("TMPDIR");
    return std::string(base != nullptr && *base != 0 ? base : "/tmp") + "/tavi-bench-" + name + "-" +
           std::to_string(getpid()) + ".img";
}

bool write_pattern(const std::string& path) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    std::vector<char> chunk(1u << 20);
    for (std::size_t i = 0; i < chunk.size(); ++i) chunk[i] = static_cast<char>(i * 7 + (i >> 9));
    for (uint64_t written = 0; written < VOLUME_BYTES; written += chunk.size()) {
        out.write(chunk.data(), static_cast<std::streamsize>(chunk.size()));
    }
    return static_cast<bool>(out);
}

struct Volumes {
    std::string ours;
    std::string copy;
    bool made = false;
    Volumes() {
        ours = temp_path("check");
        copy = temp_path("fsck");
        const std::string format = "mkfs.fat -F 16 -i 12345678 '" + ours + "' >/dev/null 2>&1";
        const std::string duplicate = "cp '" + ours + "' '" + copy + "'";
        made = write_pattern(ours) && std::system(format.c_str()) == 0 && std::system(duplicate.c_str()) == 0;
    }
    ~Volumes() {
        unlink(ours.c_str());
        unlink(copy.c_str());
    }
};

Volumes& volumes() {
    static Volumes made;
    return made;
}

std::string hex(uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "%X", value);
    return text;
}

void BM_FatCheckEveryCluster(benchmark::State& state) {
    std::string error;
    platform::clear_drives();
    if (!volumes().made || !platform::add_drive("A=" + volumes().ours, error)) {
        state.SkipWithError("cannot make the FAT16 volume (is mkfs.fat installed?)");
        return;
    }
    VolumeSession session;
    if (open_session(session, 0) != SESSION_OK) {
        state.SkipWithError("cannot open the volume");
        return;
    }
    const uint16_t highest = session.params.highest_cluster;
    // F9, the range 2 to H, one poll without a key for each cluster, the notice, Quit.
    std::vector<hl::ScriptKey> keys{hl::fn(9), hl::ch('2'), hl::ENTER};
    for (const hl::ScriptKey key : hl::type(hex(highest))) keys.push_back(key);
    keys.push_back(hl::ENTER);
    keys.insert(keys.end(), highest - 1u, hl::ScriptKey{0, hl::CTRL});
    keys.push_back(hl::ENTER);
    keys.push_back(hl::ESC);
    for (auto _ : state) {
        hl::start(keys);
        hl::set_idle_poll_limit(10'000'000);
        draw_frame();
        uint32_t start = 0;
        fat_editor(session, start);
        if (hl::keys_left() != 0) state.SkipWithError("the check stopped early");
    }
    state.counters["clusters"] = highest - 1.0;
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * (highest - 1) *
                            static_cast<int64_t>(bytes_per_cluster(session.params)));
    platform::clear_drives();
}

void BM_FsckReadTestEveryCluster(benchmark::State& state) {
    if (!volumes().made) {
        state.SkipWithError("cannot make the FAT16 volume (is mkfs.fat installed?)");
        return;
    }
    const std::string command = "fsck.fat -a -t '" + volumes().copy + "' >/dev/null 2>&1";
    for (auto _ : state) {
        const int status = std::system(command.c_str());
        // 0: clean; 1: errors corrected (fsck.fat's exit codes); anything else is a failure.
        if (status != 0 && WEXITSTATUS(status) > 1) state.SkipWithError("fsck.fat -a -t failed (is it installed?)");
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(VOLUME_BYTES));
}

BENCHMARK(BM_FatCheckEveryCluster)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_FsckReadTestEveryCluster)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

}  // namespace

BENCHMARK_MAIN();
