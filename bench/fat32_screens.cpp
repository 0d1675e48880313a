// What the screens do on a FAT32 drive beyond opening it, each on its own in a fresh child
// process so that its peak resident memory (VmHWM) is its own: the main menu's open (the session
// with its FAT images and the free count), the free count again, the session's check of the
// disk's FAT (every screen's sync after another path wrote the drive), Owner and Trace on the
// last cluster (the start of its chain), and DOS's driver reading one file (it mounts the volume
// on every call), and the FAT editor on the headless front-end (entry, Page Down, Jump to the
// last cluster, Trace of the root's chain), the consistency report and the FAT copies compared.
// Sparse images made by mkfs.fat -C with 32 KB clusters hold 1 M, 8 M and 64 M
// clusters, with one file that mcopy puts on them; each row prints the time and the peak memory
// against the limits (3 s and 600 MB at 64 M clusters, scaled linearly to the others) and the
// time against dd reading the FAT.
//
// The images go into a folder of $TMPDIR (or /tmp) and are removed after each run.
#include <benchmark/benchmark.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>

#include "bench_support.h"
#include "console/frame.h"
#include "fat/fat_editor.h"
#include "platform/terminal/headless.h"
#include "disk/chain.h"
#include "disk/consistency.h"
#include "disk/fat_copies.h"
#include "disk/volume_session.h"
#include "platform/dosfs/dos_files.h"
#include "platform/drive/drive_setup.h"

namespace {

namespace hl = platform::headless;

constexpr uint64_t KB = 1024;
constexpr uint64_t CLUSTER_BYTES = 32 * KB;

// Peak resident kilobytes of this process (VmHWM).
uint64_t peak_resident_kb() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0) return std::stoull(line.substr(6));
    return 0;
}

struct Measured {
    double ms = -1;
    double peak_mb = 0;
    double base_mb = 0;   // resident before anything was done (the program itself)
};

// Runs work in a child process that opens the drive first when asked (outside the time); the
// time of work alone and the child's peak resident memory.
Measured in_child(const std::function<bool(VolumeSession&)>& work, bool open_first) {
    int pipe_ends[2];
    if (::pipe(pipe_ends) != 0) return {};
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(pipe_ends[0]);
        Measured m;
        m.base_mb = static_cast<double>(peak_resident_kb()) / 1024.0;
        VolumeSession session;
        bool ok = !open_first || open_session(session, 0) == SESSION_OK;
        const auto start = bench::Clock::now();
        ok = ok && work(session);
        m.ms = ok ? bench::milliseconds_since(start) : -1;
        m.peak_mb = static_cast<double>(peak_resident_kb()) / 1024.0;
        const ssize_t written = ::write(pipe_ends[1], &m, sizeof m);
        ::_exit(written == sizeof m ? 0 : 1);
    }
    ::close(pipe_ends[1]);
    Measured m;
    if (pid < 0 || ::read(pipe_ends[0], &m, sizeof m) != sizeof m) m = {};
    ::close(pipe_ends[0]);
    if (pid > 0) ::waitpid(pid, nullptr, 0);
    return m;
}

enum Path { OPEN, FREE_COUNT, DISK_CHECK, OWNER_LAST, DOS_READ_FILE, FAT_EDITOR, REPORT, COPIES };

const char* path_name(int path) {
    switch (path) {
    case OPEN: return "open";
    case FREE_COUNT: return "free_count";
    case DISK_CHECK: return "disk_check";
    case OWNER_LAST: return "owner_last";
    case DOS_READ_FILE: return "dos_read_file";
    case FAT_EDITOR: return "fat_editor";
    case REPORT: return "consistency_report";
    case COPIES: return "fat_copies";
    default: return "?";
    }
}

bool run_path(int path, VolumeSession& session) {
    switch (path) {
    case OPEN: return open_session(session, 0) == SESSION_OK;
    case FREE_COUNT:
        benchmark::DoNotOptimize(count_free(session.params.highest_cluster, session.fat));
        return true;
    case DISK_CHECK: return fat_matches_disk(session.drive, session.params, session.disk_fat) == 1;
    case OWNER_LAST: {
        const uint32_t last = session.params.highest_cluster;
        benchmark::DoNotOptimize(chain_start(last, last, session.fat));
        // A used cluster too: the file's last one.
        benchmark::DoNotOptimize(chain_start(session.params.root_cluster + 2, last, session.fat));
        return true;
    }
    case DOS_READ_FILE: {
        int handle = -1;
        if (platform::dos_open("A:\\FILE.BIN", 0, handle) != 0) return false;
        std::vector<uint8_t> bytes(1 << 20);
        uint32_t done = 0;
        const int read = platform::dos_read(handle, bytes.data(), static_cast<uint32_t>(bytes.size()), done);
        platform::dos_close(handle);
        return read == 0;
    }
    case FAT_EDITOR: {
        // Into the editor (its panels and first page), Page Down, a Jump to the last cluster,
        // a Jump to the root's first cluster and a Trace of its chain, out again.
        char last[16];
        std::snprintf(last, sizeof last, "%X", session.params.highest_cluster);
        std::vector<hl::ScriptKey> keys{hl::fn(1), hl::ScriptKey{0x5100, 0}, hl::fn(4)};
        for (const hl::ScriptKey key : hl::type(last)) keys.push_back(key);
        keys.insert(keys.end(), {hl::ENTER, hl::fn(4), hl::ch('2'), hl::ENTER, hl::fn(2), hl::fn(2), hl::ESC});
        hl::start(keys);
        draw_frame();
        uint32_t start = 0;
        fat_editor(session, start);
        return hl::keys_left() == 0;
    }
    case REPORT: {
        ConsistencyReport report;
        return check_consistency(session.drive, session.params, session.fat, report) == 1;
    }
    case COPIES: {
        FatCopies copies;
        return compare_fat_copies(session.drive, session.params, 0, copies) == 1;
    }
    default: return false;
    }
}

void BM_fat32_screen(benchmark::State& state) {
    const uint64_t clusters_wanted = static_cast<uint64_t>(state.range(0)) << 20;
    const int path = static_cast<int>(state.range(1));
    state.SetLabel(path_name(path));
    bench::TempFolder folder("fat32-screens");
    const std::string image = folder.file("f32.img");
    const std::string file = folder.file("file.bin");
    const uint64_t kilobytes = clusters_wanted * CLUSTER_BYTES / KB;
    const std::string make = "mkfs.fat -C -F 32 -s 64 '" + image + "' " + std::to_string(kilobytes) +
                             " >/dev/null 2>&1 && head -c 1048576 /dev/urandom >'" + file + "' && mcopy -i '" +
                             image + "' '" + file + "' ::FILE.BIN";
    if (!bench::make_drive_a(state, make, "mkfs.fat or mcopy failed", image)) return;
    bench::Figures ms, dd_ms;
    double peak_mb = 0;
    double base_mb = 0;
    uint64_t fat_bytes = 0;
    uint64_t clusters = 0;
    {
        // Only the parameters: a FAT loaded here would be in every child's resident memory.
        DriveParams params;
        if (read_drive_params(0, params) != 1) {
            state.SkipWithError("the drive did not open");
            return;
        }
        clusters = params.highest_cluster - 1;
        fat_bytes = static_cast<uint64_t>(params.sectors_per_fat) * params.bytes_per_sector;
    }
    for (auto _ : state) {
        const Measured m = in_child([path](VolumeSession& session) { return run_path(path, session); }, path != OPEN);
        if (!ms.add(m.ms)) {
            state.SkipWithError("the path failed");
            return;
        }
        peak_mb = std::max(peak_mb, m.peak_mb);
        base_mb = m.base_mb;
        const uint64_t fat_megabytes = (fat_bytes + (1 << 20) - 1) >> 20;
        dd_ms.add(bench::time_command("dd if='" + image + "' of=/dev/null bs=1M count=" +
                                      std::to_string(fat_megabytes) + " status=none"));
    }
    const double share = static_cast<double>(clusters) / (64.0 * 1024 * 1024);
    state.counters["clusters"] = static_cast<double>(clusters);
    state.counters["least_ms"] = ms.least;
    state.counters["over_limit_ms"] = ms.least / (3000.0 * share);
    state.counters["peak_mb"] = peak_mb;
    state.counters["base_mb"] = base_mb;
    state.counters["over_limit_mb"] = peak_mb / (600.0 * share);
    state.counters["over_dd"] = ms.least / dd_ms.least;
    state.counters["ns_per_cluster"] = ms.least * 1e6 / static_cast<double>(clusters);
    platform::clear_drives();
}
BENCHMARK(BM_fat32_screen)
    ->ArgsProduct({{1, 8, 64}, {OPEN, FREE_COUNT, DISK_CHECK, OWNER_LAST, DOS_READ_FILE, FAT_EDITOR, REPORT, COPIES}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2);

}  // namespace

BENCHMARK_MAIN();
