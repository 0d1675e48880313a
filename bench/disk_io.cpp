// Sequential absolute_io reads of a whole 256 MB FAT16 volume, in transfers of one sector up to
// 64 KB, side by side with the limit, dd bs=1M reading the same image file from the page cache
// (dd with the editor's own transfer size would pay a system call per sector and flatter every
// figure). Each read size is taken in turns with dd; the counters give the least milliseconds
// of each and the share of dd's speed the reads reach.
//
// The volume is written once per run in $TMPDIR (or /tmp): a boot sector, empty FATs and root,
// and a data area filled with a byte pattern, so that every page is a real one.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "disk/drive_params.h"
#include "platform/drive/drive_setup.h"

namespace {

constexpr uint32_t TOTAL_SECTORS = 524288;  // 256 MB of 512-byte sectors
constexpr uint32_t SECTORS_PER_CLUSTER = 16;
constexpr uint32_t SECTORS_PER_FAT = 128;
constexpr uint32_t ROOT_SECTORS = 32;
constexpr uint32_t SYSTEM_SECTORS = 1 + 2 * SECTORS_PER_FAT + ROOT_SECTORS;

void put16(std::vector<uint8_t>& bytes, std::size_t at, uint32_t value) {
    bytes[at] = static_cast<uint8_t>(value);
    bytes[at + 1] = static_cast<uint8_t>(value >> 8);
}

std::string make_volume() {
    const char* tmp = std::getenv("TMPDIR");
    const std::string path = std::string(tmp && *tmp ? tmp : "/tmp") + "/tavi-bench-io-" + std::to_string(getpid()) + ".img";
    std::vector<uint8_t> chunk(SYSTEM_SECTORS * 512u, 0);
    chunk[0] = 0xEB;
    chunk[1] = 0x3C;
    chunk[2] = 0x90;
    put16(chunk, 0x0B, 512);
    chunk[0x0D] = SECTORS_PER_CLUSTER;
    put16(chunk, 0x0E, 1);
    chunk[0x10] = 2;
    put16(chunk, 0x11, ROOT_SECTORS * 16);
    put16(chunk, 0x20, TOTAL_SECTORS & 0xFFFF);
    put16(chunk, 0x22, TOTAL_SECTORS >> 16);
    chunk[0x15] = 0xF8;
    put16(chunk, 0x16, SECTORS_PER_FAT);
    chunk[510] = 0x55;
    chunk[511] = 0xAA;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(chunk.data()), static_cast<std::streamsize>(chunk.size()));
    chunk.assign(1u << 20, 0);
    for (std::size_t i = 0; i < chunk.size(); ++i) chunk[i] = static_cast<uint8_t>(i * 7 + (i >> 9));
    uint64_t remaining = static_cast<uint64_t>(TOTAL_SECTORS - SYSTEM_SECTORS) * 512u;
    while (remaining > 0) {
        const std::size_t n = remaining < chunk.size() ? static_cast<std::size_t>(remaining) : chunk.size();
        out.write(reinterpret_cast<const char*>(chunk.data()), static_cast<std::streamsize>(n));
        remaining -= n;
    }
    return path;
}

struct Volume {
    std::string path;
    bool ready = false;
    Volume() : path(make_volume()) {
        std::string error;
        DriveParams params;
        ready = platform::add_drive("A=" + path + ",ro", error) && read_drive_params(0, params) == 1;
    }
    ~Volume() { std::filesystem::remove(path); }
};

Volume& volume() {
    static Volume v;
    return v;
}

// Milliseconds of one pass over the volume in transfers of count sectors; negative on a failure.
double read_volume(uint16_t count, std::vector<uint8_t>& buffer) {
    const auto start = std::chrono::steady_clock::now();
    for (uint32_t s = 0; s + count <= TOTAL_SECTORS; s += count)
        if (absolute_io(ABS_READ, 0, s, count, buffer.data()) != 0) return -1;
    benchmark::DoNotOptimize(buffer.data());
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

double dd_volume(const std::string& path) {
    const std::string command = "dd if='" + path + "' of=/dev/null bs=1M status=none";
    const auto start = std::chrono::steady_clock::now();
    if (std::system(command.c_str()) != 0) return -1;
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

void BM_absolute_io_sequential_against_dd(benchmark::State& state) {
    Volume& v = volume();
    if (!v.ready) {
        state.SkipWithError("volume not usable");
        return;
    }
    const auto count = static_cast<uint16_t>(state.range(0));
    std::vector<uint8_t> buffer(count * 512u);
    double least = 1e300, dd_least = 1e300;
    for (auto _ : state) {
        const double ms = read_volume(count, buffer);
        const double dd_ms = dd_volume(v.path);
        if (ms < 0 || dd_ms < 0) {
            state.SkipWithError("a read or dd failed");
            return;
        }
        least = std::min(least, ms);
        dd_least = std::min(dd_least, dd_ms);
        state.SetIterationTime(ms / 1000.0);
    }
    state.counters["least_ms"] = least;
    state.counters["dd_least_ms"] = dd_least;
    state.counters["share_of_dd_speed"] = dd_least / least;
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * TOTAL_SECTORS * 512);
}
BENCHMARK(BM_absolute_io_sequential_against_dd)
    ->Arg(1)->Arg(8)->Arg(16)->Arg(128)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(10);

}  // namespace

BENCHMARK_MAIN();
