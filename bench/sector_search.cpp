// The sector editor's text search (F5) over the data area of a 2 GB FAT16 volume, with the
// text absent, in the real program on a pseudo-terminal, side by side with the limit, dd
// bs=1M reading the same image from the page cache, and with grep -c -a -F over it. Each
// round takes the three in turns; the counters give the mean and least milliseconds of each,
// and from the least ones the search's share of dd's speed (the goal: at least 0.7 on random
// data, 0.6 on printable text) and its speed over grep's (at least 2.5 on random data).
//
// Two volumes are made once per run in $TMPDIR (or /tmp) with mkfs.fat: one whose data area is
// random bytes (a zero byte ends each sector's text early, so the reading costs most), one of
// printable text in lines of 64 bytes with no zero byte (every sector is scanned to its end).
// The time runs from the "y" that confirms the text to "Not found." on the screen.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "bench_support.h"

namespace {

constexpr unsigned VOLUME_KB = 2000 * 1024;   // 2,000 MB: FAT16 with 32 KB clusters
constexpr char ABSENT_TEXT[] = "zq#needle";   // '#' never occurs in the printable fill
constexpr uint64_t DATA_AREA_START = 512 * 1024;   // past the FATs and the root at most

enum class Fill { RANDOM, PRINTABLE };

void fill_data_area(const std::string& image, Fill fill) {
    std::fstream out(image, std::ios::binary | std::ios::in | std::ios::out);
    out.seekg(0, std::ios::end);
    const uint64_t end = static_cast<uint64_t>(out.tellg());
    out.seekp(static_cast<std::streamoff>(DATA_AREA_START));
    static const char alphabet[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789 .,;:-";
    std::vector<char> chunk(1 << 20);
    uint64_t state = 0x9E3779B97F4A7C15ull;
    const auto next = [&state] {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return state;
    };
    for (uint64_t at = DATA_AREA_START; at < end;) {
        for (std::size_t i = 0; i < chunk.size(); ++i) {
            if (fill == Fill::RANDOM) {
                chunk[i] = static_cast<char>(next() >> 56);
            } else {
                chunk[i] = i % 64 == 63 ? '\n' : alphabet[next() % (sizeof alphabet - 1)];
            }
        }
        const uint64_t n = std::min<uint64_t>(chunk.size(), end - at);
        out.write(chunk.data(), static_cast<std::streamsize>(n));
        at += n;
    }
}

struct Volume {
    std::string image;
    uint64_t bytes = 0;
    bool ready = false;
};

Volume make_volume(const bench::TempFolder& folder, Fill fill) {
    Volume v;
    v.image = folder.file(fill == Fill::RANDOM ? "random.img" : "printable.img");
    const std::string make = "PATH=\"$PATH:/usr/sbin:/sbin\" mkfs.fat -C -F 16 -s 64 -i 12345678 '" + v.image + "' " +
                             std::to_string(VOLUME_KB) + " >/dev/null";
    if (std::system(make.c_str()) != 0) return v;
    fill_data_area(v.image, fill);
    v.bytes = uint64_t{VOLUME_KB} * 1024;
    v.ready = true;
    return v;
}

bench::TempFolder& folder() {
    static bench::TempFolder instance("search");
    return instance;
}

// The editor on the volume, in the sector editor, ready for F5. The screen comes as the
// renderer's changes only, so what is looked for are words that it writes whole.
struct Editor {
    bench::PtyProgram program;
    explicit Editor(const Volume& v)
        : program({"/usr/bin/env", "XDG_STATE_HOME=" + folder().path, std::string(TAVI_BIN_DIR) + "/tavi", "--drive",
                   "A=" + v.image},
                  true) {}
    bool open() { return program.wait_for("T A V I") && (program.send("1"), program.wait_for("SEC V")); }
    // One search from the current sector; its milliseconds, negative when it did not end.
    double search() {
        program.send(bench::F5);
        if (!program.wait_for("string.")) return -1;
        program.send(std::string(ABSENT_TEXT) + bench::ENTER);
        if (!program.wait_for("Yes = Y")) return -1;
        const auto start = bench::Clock::now();
        program.send("y");
        if (!program.wait_for("found.")) return -1;
        const double ms = bench::milliseconds_since(start);
        program.send(bench::ENTER);
        return ms;
    }
};

void BM_SectorTextSearch(benchmark::State& state, Fill fill) {
    const Volume v = make_volume(folder(), fill);
    if (!v.ready) {
        state.SkipWithError("mkfs.fat failed");
        return;
    }
    Editor editor(v);
    if (!editor.open()) {
        state.SkipWithError("the sector editor did not open");
        return;
    }
    const std::string dd = "dd if='" + v.image + "' of=/dev/null bs=1M status=none";
    const std::string grep = "grep -c -a -F '" + std::string(ABSENT_TEXT) + "' '" + v.image + "' >/dev/null";
    bench::time_command(dd);   // the page cache holds the image from here on
    editor.search();
    double search_ms = 0, dd_ms = 0, grep_ms = 0;
    double search_least = 1e300, dd_least = 1e300, grep_least = 1e300;
    for (auto _ : state) {
        const double search = editor.search();
        const double by_dd = bench::time_command(dd);
        const double by_grep = bench::time_command(grep, 1);   // 1: grep counted nothing
        if (search < 0 || by_dd < 0 || by_grep < 0) {
            state.SkipWithError("the search, dd or grep failed");
            break;
        }
        search_ms += search;
        dd_ms += by_dd;
        grep_ms += by_grep;
        search_least = std::min(search_least, search);
        dd_least = std::min(dd_least, by_dd);
        grep_least = std::min(grep_least, by_grep);
        state.SetIterationTime(search / 1000.0);
    }
    std::remove(v.image.c_str());
    const double n = static_cast<double>(state.iterations());
    state.counters["search_ms"] = search_ms / n;
    state.counters["dd_ms"] = dd_ms / n;
    state.counters["grep_ms"] = grep_ms / n;
    state.counters["search_least_ms"] = search_least;
    state.counters["dd_least_ms"] = dd_least;
    state.counters["grep_least_ms"] = grep_least;
    // The search reads the data area, dd and grep the whole image: the two are all but equal.
    state.counters["share_of_dd_speed"] = dd_least / search_least;
    state.counters["speed_over_grep"] = grep_least / search_least;
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * v.bytes));
}

BENCHMARK_CAPTURE(BM_SectorTextSearch, random_data, Fill::RANDOM)
    ->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);
BENCHMARK_CAPTURE(BM_SectorTextSearch, printable_text, Fill::PRINTABLE)
    ->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
