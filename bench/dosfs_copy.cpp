// Copying a 32 MB file from one FAT16 image to another as the directory editor's F3 does
// (copy_file through the DOS file services), with the undo journal on (what a user gets) and
// off (--no-undo), side by side with mtools doing the same through a pipe,
//   mcopy -i A.img ::BIG.BIN - | mcopy -i B.img - ::BIG.BIN
// with and without a sync of the target image after it. Every write of the file services is
// durable before the call returns, so the durable peer (the pipe and the sync) is the limit;
// the goals are at most 2.5 times its time with the journal, at most once without. The four
// are taken in turns; the counters give each one's mean and least milliseconds and the
// ratios of the least ones. Each copy with the journal is the first write of a session (its
// journal is made and takes the old contents of every cluster written), as for a user who
// starts the editor and copies the file. A last line is the FAT editor's Temp of BIG.BIN's
// chain into B:, through the same file services.
//
// The images and the journals are made once per run in $TMPDIR (or /tmp); the label names the
// file system (on tmpfs every sync is free).
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench_support.h"
#include "console/frame.h"
#include "disk/directory.h"
#include "disk/volume_session.h"
#include "fat/fat_editor.h"
#include "platform/dosfs/dos_files.h"
#include "platform/drive/drive_setup.h"
#include "platform/terminal/headless.h"
#include "platform/undo/undo.h"

namespace {

constexpr uint32_t FILE_BYTES = 32u << 20;
constexpr unsigned IMAGE_KB = 96 * 1024;   // FAT16 with 2 KB clusters

struct Images {
    bench::TempFolder folder{"copy"};
    std::string a, b, journals;
    bool ready = false;
    Images() {
        a = folder.file("A.img");
        b = folder.file("B.img");
        journals = folder.file("undo");
        const std::string big = folder.file("big.bin");
        std::vector<char> bytes(FILE_BYTES);
        for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 13 + (i >> 11));
        std::ofstream(big, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        ::setenv("MTOOLS_SKIP_CHECK", "1", 1);
        const std::string make = "mkfs.fat -C -F 16 -s 4 '" + a + "' " + std::to_string(IMAGE_KB) + " >/dev/null && " +
                                 "mkfs.fat -C -F 16 -s 4 '" + b + "' " + std::to_string(IMAGE_KB) + " >/dev/null && " +
                                 "mcopy -i '" + a + "' '" + big + "' ::BIG.BIN";
        std::string error;
        ready = std::system(make.c_str()) == 0 && platform::add_drive("A=" + a, error) &&
                platform::add_drive("B=" + b, error);
        std::filesystem::remove(big);
    }
    ~Images() {
        platform::end_undo_session();
        platform::clear_drives();
    }
    void forget_journals() const {
        platform::end_undo_session();
        std::error_code ignored;
        std::filesystem::remove_all(journals, ignored);
    }
};

Images& images() {
    static Images instance;
    return instance;
}

// Milliseconds of one copy_file, in a session of its own; negative when it failed.
double copy_once(platform::UndoJournal journal) {
    Images& i = images();
    platform::set_undo_journal(journal, i.journals);
    const auto start = bench::Clock::now();
    const int result = copy_file("A:\\BIG.BIN", "B:\\BIG.BIN", FILE_BYTES, 0x5A21, 0x6000, ATTR_ARCHIVE);
    const double ms = bench::milliseconds_since(start);
    i.forget_journals();
    platform::set_undo_journal(platform::UndoJournal::Off, i.journals);
    return result == 0 ? ms : -1;
}

double pipe_once(bool then_sync) {
    Images& i = images();
    std::string command = "mcopy -i '" + i.a + "' ::BIG.BIN - | mcopy -o -i '" + i.b + "' - ::BIG.BIN";
    if (then_sync) command += " && sync '" + i.b + "'";
    return bench::time_command(command);
}

void BM_copy_32mb_in_turns(benchmark::State& state) {
    Images& i = images();
    if (!i.ready) {
        state.SkipWithError("images not made (mkfs.fat, mcopy)");
        return;
    }
    state.SetLabel(i.folder.file_system());
    bench::Figures on, off, pipe, durable_pipe;
    for (auto _ : state) {
        const double with_journal = copy_once(platform::UndoJournal::On);
        const double without = copy_once(platform::UndoJournal::Off);
        const double piped = pipe_once(false);
        const double synced = pipe_once(true);
        if (with_journal < 0 || without < 0 || piped < 0 || synced < 0) {
            state.SkipWithError("a copy failed");
            return;
        }
        on.add(with_journal);
        off.add(without);
        pipe.add(piped);
        durable_pipe.add(synced);
        state.SetIterationTime(with_journal / 1000.0);
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["journal_ms"] = on.total / n;
    state.counters["no_undo_ms"] = off.total / n;
    state.counters["peer_ms"] = pipe.total / n;
    state.counters["peer_sync_ms"] = durable_pipe.total / n;
    state.counters["journal_least_ms"] = on.least;
    state.counters["no_undo_least_ms"] = off.least;
    state.counters["peer_sync_least_ms"] = durable_pipe.least;
    // Against the limit (the durable peer) and the peer that leaves its writes in the cache.
    state.counters["journal_over_peer_sync"] = on.least / durable_pipe.least;
    state.counters["no_undo_over_peer_sync"] = off.least / durable_pipe.least;
    state.counters["journal_over_peer"] = on.least / pipe.least;
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * FILE_BYTES);
}
BENCHMARK(BM_copy_32mb_in_turns)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(10);

// BIG.BIN is the first file of A:, from cluster 2: Shift+F2 there, the name, then Quit.
void BM_fat_editor_temp_into_an_image(benchmark::State& state) {
    namespace hl = platform::headless;
    VolumeSession session;
    if (!images().ready || open_session(session, 0) != SESSION_OK) {
        state.SkipWithError("images not made (mkfs.fat, mcopy)");
        return;
    }
    std::vector<hl::ScriptKey> keys{hl::fn(2, hl::SHIFT)};
    for (const hl::ScriptKey key : hl::type("B:\\T.BIN")) keys.push_back(key);
    keys.push_back(hl::ENTER);
    keys.push_back(hl::ESC);
    for (auto _ : state) {
        hl::start(keys);
        draw_frame();
        uint32_t start = 2;
        fat_editor(session, start);
        uint32_t size = 0;
        if (hl::keys_left() != 0 || platform::dos_file_size("B:\\T.BIN", size) != platform::DOS_OK ||
            size != FILE_BYTES) {
            state.SkipWithError("Temp did not copy the whole chain");
            return;
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * FILE_BYTES);
}
BENCHMARK(BM_fat_editor_temp_into_an_image)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
