// The directory editor on a subdirectory of 10,502 entries (10,500 files, "." and ".."), on the
// headless front-end, side by side with mdir listing the same directory. Two figures of ours:
// opening the editor on the directory (reading all of it, the first page and the class counts
// over every entry) and quitting, and the same with PgDn to the last page, so that every entry
// has been on the screen, as mdir prints every one. Each also with the volume's session opened
// first (the boot sector and the FAT read), as mdir opens the image on every run. mdir runs as
// its own process (no shell between), its listing thrown away. The five are taken in turns;
// the counters give each one's mean and least milliseconds and the ratios of our least ones to
// mdir's, name_over_limit (the goal: at most 1, the peer being the limit).
//
// The volume (FAT16, 32 MB in 2 KB clusters) is built once per run with the sample builder in
// $TMPDIR (or /tmp); the label names the file system.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <iterator>
#include <fstream>
#include <string>
#include <vector>

#include "bench_support.h"
#include "console/frame.h"
#include "dir/dir_editor.h"
#include "disk/volume_session.h"
#include "platform/drive/drive_setup.h"
#include "platform/terminal/headless.h"
#include "samples/volume_builder.h"

extern char** environ;

namespace {

namespace hl = platform::headless;

constexpr int FILES = 10500;                   // with "." and ".." 10,502 entries
constexpr int ENTRIES = FILES + 2;
constexpr int PAGE_MOVES = ENTRIES / 18 + 1;   // PgDn until the last page (more do nothing)

struct Volume {
    bench::TempFolder folder{"dirbig"};
    std::string path;
    uint16_t big = 0;
    bool ready = false;
    Volume() {
        path = folder.file("big.img");
        samples::VolumeGeometry geometry;
        geometry.sectors_per_cluster = 4;
        geometry.root_entries = 512;
        geometry.total_sectors = 65536;
        geometry.media = 0xF8;
        geometry.sectors_per_track = 63;
        geometry.heads = 16;
        geometry.drive_number = 0x80;
        samples::VolumeBuilder builder(geometry);
        const uint16_t date = samples::dos_date(1993, 5, 7);
        const uint16_t time = samples::dos_time(9, 5, 0);
        const samples::DirRef dir = builder.add_directory(builder.root(), "BIG", date, time);
        // Names, sizes, stamps and attributes that differ from line to line as in a real
        // directory; every name its own (a letter, then the file's number).
        bench::SampleRandom random;
        for (int i = 0; i < FILES; ++i) {
            std::string name(1, static_cast<char>('A' + random.next(26)));
            name += std::to_string(1000000 + i).substr(1) + ".";
            for (int k = 0; k < 3; ++k) name += static_cast<char>('A' + random.next(26));
            const bool read_only = random.next(4) == 0;
            const uint8_t attributes = static_cast<uint8_t>(samples::ATTR_ARCHIVE | (read_only ? samples::ATTR_READ_ONLY : 0));
            const auto stamp = [&random](uint16_t base, uint32_t range) { return static_cast<uint16_t>(base + random.next(range)); };
            builder.add_entry(dir, name, attributes, stamp(date, 400), stamp(time, 3000), stamp(2, 2000),
                              random.next(2000000));
        }
        big = dir.first_cluster;
        const std::vector<uint8_t> bytes = builder.image();
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        ::setenv("MTOOLS_SKIP_CHECK", "1", 1);
        std::string error;
        platform::clear_drives();
        ready = platform::add_drive("A=" + path, error);
    }
    ~Volume() { platform::clear_drives(); }
};

Volume& volume() {
    static Volume instance;
    return instance;
}

// Milliseconds of the editor opened on BIG, taking keys and quitting; with a session of its
// own opened first when with_session. Negative when it did not list the directory whole.
double editor_once(VolumeSession& shared, const std::vector<hl::ScriptKey>& keys, bool with_session) {
    Volume& v = volume();
    hl::start(keys);
    hl::set_idle_poll_limit(100);
    draw_frame();
    char path[256] = "\\BIG\\*.*";
    uint32_t dir_cluster = v.big;
    uint32_t handoff = 0;
    const auto start = bench::Clock::now();
    VolumeSession own;
    VolumeSession& session = with_session ? own : shared;
    if (with_session && open_session(session, 0) != SESSION_OK) return -1;
    dir_editor(session, path, dir_cluster, handoff);
    const double ms = bench::milliseconds_since(start);
    // The user's-file count takes in every file.
    const std::string files = std::to_string(FILES);
    const int first_digit = 78 - static_cast<int>(files.size());
    if (hl::keys_left() != 0 || dir_cluster != v.big || hl::text_at(first_digit, 8, static_cast<int>(files.size())) != files)
        return -1;
    return ms;
}

// Milliseconds of one mdir of BIG, its listing thrown away; negative when it failed.
double mdir_once() {
    Volume& v = volume();
    const std::string image = v.path;
    std::vector<std::string> args{"mdir", "-i", image, "::/BIG"};
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    const auto start = bench::Clock::now();
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, "mdir", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return -1;
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid) return -1;
    const double ms = bench::milliseconds_since(start);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? ms : -1;
}

// One way of ours to list BIG: the keys the editor takes, and whether the volume's session is
// opened within the time.
struct Run {
    const char* name;
    bool to_last_page;
    bool with_session;
};
constexpr Run RUNS[] = {
    {"open", false, false},
    {"to_last_page", true, false},
    {"session_open", false, true},
    {"session_to_last_page", true, true},
};

void BM_list_10502_entries_in_turns(benchmark::State& state) {
    Volume& v = volume();
    VolumeSession session;
    if (!v.ready || open_session(session, 0) != SESSION_OK) {
        state.SkipWithError("volume not made");
        return;
    }
    state.SetLabel(v.folder.file_system());
    const std::vector<hl::ScriptKey> open_keys{hl::ESC};
    std::vector<hl::ScriptKey> page_keys(PAGE_MOVES, hl::PAGE_DOWN);
    page_keys.push_back(hl::ESC);
    bench::Figures ours[std::size(RUNS)];
    bench::Figures peer;
    for (auto _ : state) {
        double ms = 0;
        for (std::size_t k = 0; k < std::size(RUNS); ++k) {
            const Run& run = RUNS[k];
            ms = editor_once(session, run.to_last_page ? page_keys : open_keys, run.with_session);
            if (!ours[k].add(ms)) {
                state.SkipWithError("the editor did not list the directory whole");
                return;
            }
        }
        if (!peer.add(mdir_once())) {
            state.SkipWithError("mdir failed");
            return;
        }
        // The iteration's time is that of the last run: the session opened and every page shown.
        state.SetIterationTime(ms / 1000.0);
    }
    // Against mdir, the limit: at most 1.
    for (std::size_t k = 0; k < std::size(RUNS); ++k) bench::report(state, RUNS[k].name, ours[k], peer);
    bench::report(state, "mdir", peer, peer);
}
BENCHMARK(BM_list_10502_entries_in_turns)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(20);

}  // namespace

BENCHMARK_MAIN();
