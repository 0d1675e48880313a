// Opening a FAT32 drive as the main menu does (the drive parameters, the FAT loaded into the
// session twice over, as it is and as the disk holds it, and the free clusters counted) on
// sparse images made by mkfs.fat -C with 32 KB clusters: 32 GB (1 M clusters), 256 GB (8 M) and
// 2 TB (64 M). Each prints the time and the memory the open took, against its limit (32 GB:
// 100 ms and 32 MB; 2 TB: 3 s and 600 MB; 256 GB: the 2 TB limits scaled to its clusters), and
// beside them dd reading the same FAT bytes and fsck.fat -n checking the volume. Time and memory
// grow with the clusters: a per-cluster cost shows as the same time per million in every row.
//
// The images go into a folder of $TMPDIR (or /tmp) and are removed after each run; mkfs.fat
// writes the FATs (512 MB for 2 TB), the rest stays sparse.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "bench_support.h"
#include "disk/volume_session.h"
#include "platform/drive/drive_setup.h"

namespace {

constexpr uint64_t KB = 1024;
constexpr uint64_t CLUSTER_BYTES = 32 * KB;

// Resident bytes of this process now (/proc/self/statm's second field, in pages).
uint64_t resident_bytes() {
    std::ifstream statm("/proc/self/statm");
    uint64_t size = 0, resident = 0;
    statm >> size >> resident;
    return resident * static_cast<uint64_t>(::sysconf(_SC_PAGESIZE));
}

struct Limits {
    double ms;
    double megabytes;
};

// The limits for a volume of clusters: the 32 GB ones up to 1 M clusters, above that the 2 TB
// ones scaled down linearly from 64 M.
Limits limits_for(uint64_t clusters) {
    constexpr double MEGA = 1024.0 * 1024.0;
    if (clusters <= 1 << 20) return {100.0, 32.0};
    const double share = static_cast<double>(clusters) / (64.0 * MEGA);
    return {3000.0 * share, 600.0 * share};
}

void BM_open_fat32(benchmark::State& state) {
    const uint64_t clusters_wanted = static_cast<uint64_t>(state.range(0)) << 20;
    bench::TempFolder folder("fat32-open");
    const std::string image = folder.file("f32.img");
    const uint64_t kilobytes = clusters_wanted * CLUSTER_BYTES / KB;
    const std::string make = "mkfs.fat -C -F 32 -s 64 '" + image + "' " + std::to_string(kilobytes) + " >/dev/null 2>&1";
    if (!bench::make_drive_a(state, make, "mkfs.fat failed", image)) return;
    bench::Figures open_ms, dd_ms, fsck_ms;
    double megabytes = 0;
    uint64_t clusters = 0;
    uint64_t fat_bytes = 0;
    for (auto _ : state) {
        const uint64_t before = resident_bytes();
        const auto start = bench::Clock::now();
        VolumeSession session;
        if (open_session(session, 0) != SESSION_OK) {
            state.SkipWithError("the drive did not open");
            return;
        }
        open_ms.add(bench::milliseconds_since(start));
        megabytes = std::max(megabytes, static_cast<double>(resident_bytes() - before) / (1024.0 * 1024.0));
        clusters = session.params.highest_cluster - 1;
        fat_bytes = static_cast<uint64_t>(session.params.sectors_per_fat) * session.params.bytes_per_sector;
        benchmark::DoNotOptimize(session.free_bytes);
        state.PauseTiming();
        const uint64_t fat_megabytes = (fat_bytes + (1 << 20) - 1) >> 20;
        dd_ms.add(bench::time_command("dd if='" + image + "' of=/dev/null bs=1M count=" +
                                      std::to_string(fat_megabytes) + " status=none"));
        fsck_ms.add(bench::time_command("fsck.fat -n '" + image + "' >/dev/null 2>&1"));
        state.ResumeTiming();
    }
    const Limits limit = limits_for(clusters);
    state.counters["clusters"] = static_cast<double>(clusters);
    state.counters["open_least_ms"] = open_ms.least;
    state.counters["open_over_limit"] = open_ms.least / limit.ms;
    state.counters["resident_mb"] = megabytes;
    state.counters["resident_over_limit"] = megabytes / limit.megabytes;
    state.counters["open_over_dd"] = open_ms.least / dd_ms.least;
    state.counters["open_over_fsck"] = open_ms.least / fsck_ms.least;
    state.counters["ns_per_cluster"] = open_ms.least * 1e6 / static_cast<double>(clusters);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * fat_bytes));
    platform::clear_drives();
}
BENCHMARK(BM_open_fat32)->Arg(1)->Arg(8)->Arg(64)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
