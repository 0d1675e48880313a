// Loading the FAT of a 65,524-cluster FAT16 volume (256 FAT sectors, one absolute read each)
// and counting its free clusters, as the main menu does at start and after a drive change.
//
// The volume is written once per run in $TMPDIR (or /tmp): a boot sector and a FAT holding a
// mix of chains and free clusters; the data area is left sparse.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "disk/drive_params.h"
#include "disk/fat_image.h"
#include "platform/drive/drive_setup.h"

namespace {

constexpr uint32_t CLUSTERS = 65524;
constexpr uint32_t RESERVED = 1;
constexpr uint32_t ROOT_SECTORS = 32;      // 512 entries
constexpr uint32_t SECTORS_PER_FAT = 256;  // 65,536 16-bit entries
constexpr uint32_t SYSTEM_SECTORS = RESERVED + 2 * SECTORS_PER_FAT + ROOT_SECTORS;

void put16(std::vector<uint8_t>& bytes, std::size_t at, uint32_t value) {
    bytes[at] = static_cast<uint8_t>(value);
    bytes[at + 1] = static_cast<uint8_t>(value >> 8);
}

std::string make_volume() {
    const char* tmp = std::getenv("TMPDIR");
    const std::string path = std::string(tmp && *tmp ? tmp : "/tmp") + "/tavi-bench-fat16-" + std::to_string(getpid()) + ".img";
    std::vector<uint8_t> system(SYSTEM_SECTORS * 512u, 0);
    system[0] = 0xEB;
    system[1] = 0x3C;
    system[2] = 0x90;
    put16(system, 0x0B, 512);
    system[0x0D] = 1;
    put16(system, 0x0E, RESERVED);
    system[0x10] = 2;
    put16(system, 0x11, ROOT_SECTORS * 16);
    const uint32_t total = SYSTEM_SECTORS + CLUSTERS;
    put16(system, 0x20, total & 0xFFFF);
    put16(system, 0x22, total >> 16);
    system[0x15] = 0xF8;
    put16(system, 0x16, SECTORS_PER_FAT);
    system[510] = 0x55;
    system[511] = 0xAA;
    // Chains of 7 clusters with 3 free ones between them, in both FAT copies.
    for (int copy = 0; copy < 2; ++copy) {
        const std::size_t fat = (RESERVED + copy * SECTORS_PER_FAT) * 512u;
        put16(system, fat, 0xFFF8);
        put16(system, fat + 2, 0xFFFF);
        for (uint32_t c = 2; c <= CLUSTERS + 1; ++c) {
            const uint32_t k = (c - 2) % 10;
            const uint32_t value = k < 6 ? c + 1 : (k == 6 ? 0xFFFF : 0);
            put16(system, fat + 2 * c, value);
        }
    }
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(system.data()), static_cast<std::streamsize>(system.size()));
    }
    std::filesystem::resize_file(path, static_cast<uintmax_t>(total) * 512u);
    return path;
}

struct Volume {
    std::string path;
    DriveParams params;
    bool ready = false;
    Volume() : path(make_volume()) {
        std::string error;
        ready = platform::add_drive("A=" + path + ",ro", error) && read_drive_params(0, params) == 1;
    }
    ~Volume() { std::filesystem::remove(path); }
};

Volume& volume() {
    static Volume v;
    return v;
}

void BM_load_fat_and_count_free_fat16(benchmark::State& state) {
    Volume& v = volume();
    if (!v.ready || v.params.highest_cluster != CLUSTERS + 1) {
        state.SkipWithError("volume not usable");
        return;
    }
    FatImage image;
    allocate_fat_image(v.params, image);
    uint32_t free_clusters = 0;
    for (auto _ : state) {
        if (load_fat(0, v.params, image) != 1) state.SkipWithError("load_fat failed");
        free_clusters = count_free(v.params.highest_cluster, image);
        benchmark::DoNotOptimize(free_clusters);
    }
    state.counters["free"] = free_clusters;
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * SECTORS_PER_FAT * 512);
}
BENCHMARK(BM_load_fat_and_count_free_fat16)->Unit(benchmark::kMillisecond);

void BM_count_free_fat16(benchmark::State& state) {
    Volume& v = volume();
    FatImage image;
    allocate_fat_image(v.params, image);
    if (!v.ready || load_fat(0, v.params, image) != 1) {
        state.SkipWithError("volume not usable");
        return;
    }
    for (auto _ : state) benchmark::DoNotOptimize(count_free(v.params.highest_cluster, image));
}
BENCHMARK(BM_count_free_fat16)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
