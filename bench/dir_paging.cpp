// Bytes the terminal front-end writes while the directory editor pages through a directory of
// 1024 entries (PgDn to the end and back), per page move, against a full repaint of the same
// screen. Every move shows 18 new lines; the frame, header, counts and bar stay, so a move
// should cost well under a full repaint. Time is the renderer's cost for the whole walk.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "bench_support.h"
#include "console/frame.h"
#include "dir/dir_editor.h"
#include "disk/volume_session.h"
#include "platform/drive/drive_setup.h"
#include "platform/terminal/headless.h"
#include "platform/terminal/terminal_render.h"
#include "samples/volume_builder.h"

namespace {

namespace hl = platform::headless;

constexpr int FILES = 1022;   // with "." and ".." the directory holds 1024 entries
constexpr int PAGE_MOVES = 56; // PgDn from top 0 to top 1008, the last page that moves

std::string build_volume() {
    samples::VolumeGeometry geometry;   // a 1.44 MB diskette
    samples::VolumeBuilder builder(geometry);
    const uint16_t date = samples::dos_date(1993, 5, 7);
    const uint16_t time = samples::dos_time(9, 5, 0);
    const samples::DirRef big = builder.add_directory(builder.root(), "BIG", date, time);
    // Names, sizes, stamps and attributes that differ from line to line as in a real directory,
    // so that a page move cannot ride on identical cells.
    bench::SampleRandom random;
    const auto next = [&random](uint32_t range) { return random.next(range); };
    for (int i = 0; i < FILES; ++i) {
        std::string name;
        for (uint32_t k = 0, length = 3 + next(6); k < length; ++k) name += static_cast<char>('A' + next(26));
        name += std::to_string(i % 10) + "." + std::string(1, static_cast<char>('A' + next(26))) + "XT";
        const uint8_t attributes = static_cast<uint8_t>(samples::ATTR_ARCHIVE | (next(4) == 0 ? samples::ATTR_READ_ONLY : 0));
        builder.add_entry(big, name, attributes, static_cast<uint16_t>(date + next(400)), static_cast<uint16_t>(time + next(3000)),
                          static_cast<uint16_t>(2 + next(2000)), next(2000000));
    }
    char pattern[] = "/tmp/tavi-bench-dir-XXXXXX";
    const int fd = mkstemp(pattern);
    if (fd < 0) std::abort();
    close(fd);
    const std::vector<uint8_t> bytes = builder.image();
    std::ofstream(pattern, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                   static_cast<std::streamsize>(bytes.size()));
    return pattern;
}

// The screen after the editor has taken the first `moves` keys of the walk and waits.
platform::ScreenImage screen_after(VolumeSession& session, uint16_t big, const std::vector<hl::ScriptKey>& walk,
                                   std::size_t moves) {
    hl::start(std::vector<hl::ScriptKey>(walk.begin(), walk.begin() + static_cast<std::ptrdiff_t>(moves)));
    hl::set_idle_poll_limit(100);
    draw_frame();
    char path[256] = "\\BIG\\*.*";
    uint32_t dir_cluster = big;
    uint32_t handoff = 0;
    try {
        dir_editor(session, path, dir_cluster, handoff);
    } catch (const hl::ScriptExhausted&) {
    }
    return platform::capture_shown_page();
}

void BM_PageThrough1024Entries(benchmark::State& state) {
    const std::string image = build_volume();
    std::string error;
    platform::clear_drives();
    if (!platform::add_drive("A=" + image, error)) std::abort();
    VolumeSession session;
    if (open_session(session, 0) != SESSION_OK) std::abort();
    const uint16_t big = 2;   // the builder's first cluster

    std::vector<hl::ScriptKey> walk(PAGE_MOVES, hl::PAGE_DOWN);
    walk.insert(walk.end(), PAGE_MOVES, hl::PAGE_UP);
    std::vector<platform::ScreenImage> screens;
    for (std::size_t moves = 0; moves <= walk.size(); ++moves) screens.push_back(screen_after(session, big, walk, moves));

    const platform::RenderSettings settings{state.range(0) != 0, false};
    platform::ScreenRenderer renderer(settings);
    std::string out;
    renderer.render(screens.front(), out);
    std::size_t total = 0, largest = 0;
    for (std::size_t i = 1; i < screens.size(); ++i) {
        out.clear();
        renderer.render(screens[i], out);
        total += out.size();
        largest = std::max(largest, out.size());
    }
    renderer.invalidate();
    out.clear();
    renderer.render(screens.back(), out);
    const std::size_t full = out.size();

    for (auto _ : state) {
        for (const platform::ScreenImage& screen : screens) {
            out.clear();
            renderer.render(screen, out);
        }
        benchmark::DoNotOptimize(out.data());
    }
    const double moves = static_cast<double>(screens.size() - 1);
    state.counters["bytes_per_move"] = static_cast<double>(total) / moves;
    state.counters["largest_move"] = static_cast<double>(largest);
    state.counters["full_repaint"] = static_cast<double>(full);
    state.counters["move_share_percent"] = 100.0 * static_cast<double>(total) / moves / static_cast<double>(full);
    platform::clear_drives();
    std::remove(image.c_str());
}

// Argument: 0 = 16 ANSI colours, 1 = 24-bit VGA colours.
BENCHMARK(BM_PageThrough1024Entries)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
