// What the undo journal costs, on the configuration a user gets (the journal on), against the
// limit: dd writing the same bytes into the image and syncing them (conv=fdatasync).
//
// FAT-sector writes: the whole FAT of a 65,524-cluster FAT16 volume (tavi-samples fat16-max,
// 256 sectors a copy, two copies) written with store_fat, one absolute write a sector: as the
// first write of a session (the journal is made and takes the old contents of every FAT
// sector), as a second store in the same session (checksums only), and without the journal;
// the limit is dd of the FAT area. The goal is at most 3 times the limit for the first store.
//
// Bulk writes: 32 MB written into the data area of a 96 MB FAT16 volume in two absolute writes
// of 16 MB (as a copy of a 32 MB file moves its data), as the first write of a session and
// without the journal; the limit is dd of the same 32 MB.
//
// Each benchmark takes its cases in turns, so that a disk whose speed drifts (other programs
// syncing) weighs on all alike; the counters give each one's mean and least milliseconds and
// the ratios of the least ones to the limit's. A session that only reads (load_fat and the
// root directory) must cost the same either way and make no journal at all. The image and the
// journals are in $TMPDIR (or /tmp); the label names its file system (on tmpfs every sync is
// free, and the figures tell only the journal's own work).
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bench_support.h"
#include "disk/directory.h"
#include "disk/drive_params.h"
#include "disk/fat_image.h"
#include "platform/drive/drive_setup.h"
#include "platform/undo/undo.h"

namespace {

constexpr uint32_t BULK_BYTES = 32u << 20;
constexpr uint16_t BULK_WRITE_SECTORS = 0x8000;   // 16 MB a write

struct Volume {
    bench::TempFolder folder{"undo"};
    std::string image;
    std::string bulk_image;          // drive B:
    std::string journals;
    DriveParams params;
    DriveParams bulk_params;
    FatImage fat;
    bool ready = false;
    std::string why;

    Volume() {
        image = folder.file("fat16-max.img");
        bulk_image = folder.file("bulk.img");
        journals = folder.file("undo");
        const std::string make = std::string(TAVI_BIN_DIR) + "/tavi-samples fat16-max " + image +
                                 " >/dev/null && PATH=\"$PATH:/usr/sbin:/sbin\" mkfs.fat -C -F 16 -s 4 '" + bulk_image +
                                 "' 98304 >/dev/null";
        std::string error;
        if (std::system(make.c_str()) != 0) {
            why = "tavi-samples fat16-max or mkfs.fat failed";
        } else if (!platform::add_drive("A=" + image, error) || !platform::add_drive("B=" + bulk_image, error) ||
                   read_drive_params(1, bulk_params) != 1) {
            why = error;
        } else if (read_drive_params(0, params) != 1 || load_fat(0, params, fat) < 0) {
            why = "the sample volume does not load";
        } else if (params.highest_cluster != 65525) {
            why = "the sample volume has " + std::to_string(params.highest_cluster - 1) + " clusters";
        } else if (total_sectors(bulk_params) - bulk_params.first_data_sector < BULK_BYTES / 512) {
            why = "the sample volume is too small for the bulk writes";
        } else {
            ready = true;
        }
    }
    ~Volume() {
        platform::end_undo_session();
        platform::clear_drives();
    }
    void forget_journals() const {
        platform::end_undo_session();
        std::error_code ignored;
        std::filesystem::remove_all(journals, ignored);
    }
    // dd rewriting bytes [offset, offset + length) of an image in place, synced.
    static std::string dd_in_place(const std::string& image, uint64_t offset, uint64_t length) {
        return "dd if='" + image + "' of='" + image + "' bs=1M iflag=skip_bytes,count_bytes oflag=seek_bytes skip=" +
               std::to_string(offset) + " seek=" + std::to_string(offset) + " count=" + std::to_string(length) +
               " conv=notrunc,fdatasync status=none";
    }
};

Volume& volume() {
    static Volume v;
    return v;
}

void use_journal(bool on) {
    platform::set_undo_journal(on ? platform::UndoJournal::On : platform::UndoJournal::Off, volume().journals);
}

double timed(const auto& work) {
    const auto start = bench::Clock::now();
    const bool ok = work();
    const double ms = bench::milliseconds_since(start);
    return ok ? ms : -1;
}

void BM_store_fat_in_turns(benchmark::State& state) {
    Volume& v = volume();
    if (!v.ready) {
        state.SkipWithError(v.why.c_str());
        return;
    }
    state.SetLabel(v.folder.file_system());
    const auto store = [&v] { return store_fat(0, v.params, v.fat) == 1; };
    const std::string dd = v.dd_in_place(v.image, uint64_t{first_fat_sector(v.params, 0)} * 512,
                                         uint64_t{v.params.fat_count} * v.params.sectors_per_fat * 512);
    bench::Figures first, again, off, limit;
    for (auto _ : state) {
        use_journal(true);
        const bool ok = first.add(timed(store)) && again.add(timed(store));
        v.forget_journals();
        use_journal(false);
        if (!ok || !off.add(timed(store)) || !limit.add(bench::time_command(dd))) {
            state.SkipWithError("store_fat or dd failed");
            return;
        }
        state.SetIterationTime(first.least / 1000.0);
    }
    bench::report(state, "journal_first", first, limit);
    bench::report(state, "journal_again", again, limit);
    bench::report(state, "no_undo", off, limit);
    bench::report(state, "dd_fdatasync", limit, limit);
    state.SetItemsProcessed(state.iterations() * 2 * v.params.sectors_per_fat);
}
BENCHMARK(BM_store_fat_in_turns)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(10);

void BM_bulk_writes_in_turns(benchmark::State& state) {
    Volume& v = volume();
    if (!v.ready) {
        state.SkipWithError(v.why.c_str());
        return;
    }
    state.SetLabel(v.folder.file_system());
    const uint32_t first_sector = v.bulk_params.first_data_sector;
    std::vector<uint8_t> bytes(BULK_BYTES);
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 7 + (i >> 12));
    const auto write = [&] {
        for (uint32_t done = 0; done < BULK_BYTES / 512; done += BULK_WRITE_SECTORS)
            if (absolute_io(ABS_WRITE, 1, first_sector + done, BULK_WRITE_SECTORS, bytes.data() + uint64_t{done} * 512) != 0)
                return false;
        return disk_reset() == 0;
    };
    const std::string dd = v.dd_in_place(v.bulk_image, uint64_t{first_sector} * 512, BULK_BYTES);
    bench::Figures on, off, limit;
    for (auto _ : state) {
        use_journal(true);
        const bool ok = on.add(timed(write));
        v.forget_journals();
        use_journal(false);
        if (!ok || !off.add(timed(write)) || !limit.add(bench::time_command(dd))) {
            state.SkipWithError("the writes or dd failed");
            return;
        }
        state.SetIterationTime(on.least / 1000.0);
    }
    bench::report(state, "journal", on, limit);
    bench::report(state, "no_undo", off, limit);
    bench::report(state, "dd_fdatasync", limit, limit);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * BULK_BYTES);
}
BENCHMARK(BM_bulk_writes_in_turns)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(10);

// A session that reads the FAT and the root directory and writes nothing.
void BM_reading_session(benchmark::State& state, bool journal) {
    Volume& v = volume();
    if (!v.ready) {
        state.SkipWithError(v.why.c_str());
        return;
    }
    v.forget_journals();
    use_journal(journal);
    const auto held = std::make_unique<DirBuffer>();   // 2 MB: on the heap
    DirBuffer& buffer = *held;
    for (auto _ : state) {
        FatImage fat;
        int last = -1;
        if (load_fat(0, v.params, fat) < 0 || read_directory(0, v.params, 0, last, fat, buffer) < 0)
            state.SkipWithError("reading failed");
        benchmark::DoNotOptimize(fat.entries.data());
    }
    if (platform::end_undo_session().journals.size() != 0 || std::filesystem::exists(v.journals))
        state.SkipWithError("a session that only read made a journal");
    use_journal(false);
}
BENCHMARK_CAPTURE(BM_reading_session, journal_off, false)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_reading_session, journal_on, true)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
