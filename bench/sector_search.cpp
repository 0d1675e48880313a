// The sector editor's text search over the data area of a 512 MB FAT16 volume, with the text
// absent, side by side with grep -c -a -F over the same image file. Both report MB/s of the
// data they read; the goal is for the editor's search to be at least as fast as grep.
//
// The volume is made once per run in $TMPDIR (or /tmp) with mkfs.fat; its data area is filled
// with pseudo-random printable text in lines of 64 bytes, so that every sector is searched to
// its end (no zero byte cuts it short).
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "console/frame.h"
#include "disk/drive_params.h"
#include "disk/volume_session.h"
#include "platform/drives.h"
#include "platform/headless.h"
#include "platform/process.h"
#include "sector/search.h"
#include "sector/sector_editor.h"

namespace {

namespace hl = platform::headless;

constexpr unsigned kVolumeKb = 512 * 1024;
constexpr char kAbsentText[] = "zq#needle";   // '#' never occurs in the fill

struct Volume {
    std::string directory;
    std::string image;
    DriveParams params{};
    VolumeSession session;
    uint64_t data_bytes = 0;
    bool ready = false;
    std::string error;
};

void fill_data_area(const std::string& image, uint64_t from, uint64_t to) {
    std::fstream out(image, std::ios::binary | std::ios::in | std::ios::out);
    out.seekp(static_cast<std::streamoff>(from));
    static const char alphabet[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789 .,;:-";
    std::vector<char> chunk(1 << 20);
    uint64_t state = 0x9E3779B97F4A7C15ull;
    for (uint64_t at = from; at < to;) {
        for (std::size_t i = 0; i < chunk.size(); ++i) {
            if (i % 64 == 63) {
                chunk[i] = '\n';
                continue;
            }
            state ^= state << 13;
            state ^= state >> 7;
            state ^= state << 17;
            chunk[i] = alphabet[state % (sizeof alphabet - 1)];
        }
        const uint64_t n = std::min<uint64_t>(chunk.size(), to - at);
        out.write(chunk.data(), static_cast<std::streamsize>(n));
        at += n;
    }
}

Volume& volume() {
    static Volume v = [] {
        Volume made;
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/tavi-bench-XXXXXX";
        if (!mkdtemp(pattern.data())) {
            made.error = "no temporary directory";
            return made;
        }
        made.directory = pattern;
        made.image = pattern + "/fat16.img";
        // The paths travel as the shell's positional parameters, never inside its command text.
        const int status = platform::run_program(
            {"/bin/sh", "-c",
             "PATH=\"$PATH:/usr/sbin:/sbin\" mkfs.fat -C -F 16 -i 12345678 \"$1\" \"$2\" >/dev/null", "sh",
             made.image, std::to_string(kVolumeKb)},
            platform::TerminalHandOver::kKeep);
        std::string error;
        if (status != 0 || !platform::add_drive("A=" + made.image, error) || read_drive_params(0, made.params) != 1) {
            made.error = "mkfs.fat failed or the volume was refused " + error;
            return made;
        }
        const uint64_t first = uint64_t{made.params.first_data_sector} * made.params.bytes_per_sector;
        const uint64_t end = uint64_t{total_sectors(made.params)} * made.params.bytes_per_sector;
        fill_data_area(made.image, first, end);
        made.data_bytes = end - first;
        platform::clear_drives();
        std::string again;
        platform::add_drive("A=" + made.image, again);
        if (open_session(made.session, 0) != SESSION_OK) {
            made.error = "the volume's session cannot be opened";
            return made;
        }
        made.ready = true;
        return made;
    }();
    return v;
}

// F5 with the absent text from sector 0: the search starts at the first data sector and reads
// every sector to the last; each of its keyboard polls finds no key; Enter closes "Not found.".
void BM_SectorTextSearch(benchmark::State& state) {
    Volume& v = volume();
    if (!v.ready) {
        state.SkipWithError(v.error.c_str());
        return;
    }
    const std::size_t sectors = total_sectors(v.params) - v.params.first_data_sector;
    std::vector<hl::ScriptKey> keys = {hl::fn(5)};
    for (const auto& k : hl::type(kAbsentText)) keys.push_back(k);
    keys.push_back(hl::kEnter);
    keys.push_back(hl::ch('y'));
    std::vector<hl::ScriptKey> polls(sectors, hl::ScriptKey{0, hl::kCtrl});
    for (auto _ : state) {
        state.PauseTiming();
        std::vector<hl::ScriptKey> script = keys;
        script.insert(script.end(), polls.begin(), polls.end());
        script.push_back(hl::kEnter);
        script.push_back(hl::kEsc);
        hl::start(script);
        hl::set_idle_poll_limit(static_cast<long>(sectors) * 4);
        draw_frame();
        search_sector = 0;
        uint32_t position = 0;
        state.ResumeTiming();
        sector_editor(v.session, position);
        if (position != 0 || hl::keys_left() != 0) state.SkipWithError("the search did not run to the end");
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * v.data_bytes));
}

void BM_GrepCountSameImage(benchmark::State& state) {
    Volume& v = volume();
    if (!v.ready) {
        state.SkipWithError(v.error.c_str());
        return;
    }
    for (auto _ : state) {
        // grep answers 1 when it counts nothing, which is the case here.
        if (platform::run_program({"/bin/sh", "-c", "grep -c -a -F \"$1\" \"$2\" >/dev/null", "sh", kAbsentText, v.image},
                                  platform::TerminalHandOver::kKeep) > 1) {
            state.SkipWithError("grep failed");
        }
    }
    // grep reads the whole image; the editor's search reads the data area only.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * (uint64_t{kVolumeKb} * 1024)));
}

BENCHMARK(BM_SectorTextSearch)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_GrepCountSameImage)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    Volume& v = volume();
    if (!v.directory.empty()) {
        std::remove(v.image.c_str());
        rmdir(v.directory.c_str());
    }
    return 0;
}
