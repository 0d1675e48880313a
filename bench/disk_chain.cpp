// The chain walks on a 65,000-cluster chain in a 65,524-cluster FAT16 image, each beside the
// plain form of its algorithm: chain_start stepping with prev_link's linear search (one scan of
// the image per cluster), chain_length and list_chain without a step bound.
//
// The chain visits its clusters in a shuffled order, as on a fragmented volume, so that the
// predecessor of a cluster lies anywhere in the FAT.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <numeric>
#include <random>
#include <vector>

#include "disk/chain.h"
#include "disk/fat_image.h"

namespace {

// The highest cluster number, not a count: numbering starts at 2, so clusters 2 to 65,525 make
// 65,524.
constexpr uint32_t HIGHEST = 65525;        // 65,524 clusters
constexpr std::size_t CHAIN_CLUSTERS = 65000;

struct Fixture {
    FatImage image;
    uint32_t first = 0;
    uint32_t last = 0;
};

// Built on the first call and shared by the benchmarks as const, so they all walk the same chain
// and the building stays out of their timed loops.
const Fixture& fixture() {
    static const Fixture f = [] {
        Fixture out;
        // Indexed by cluster number. Entries 0 and 1 belong to no cluster, and a cluster left at 0
        // is free.
        out.image.entries.assign(HIGHEST + 2u, 0);
        out.image.entries[0] = 0xFFF8;
        out.image.entries[1] = 0xFFFF;
        std::vector<uint32_t> clusters(HIGHEST - 1u);
        std::iota(clusters.begin(), clusters.end(), uint32_t{2});
        // A fixed seed repeats the same order from run to run with the same standard library, so
        // timings stay comparable.
        std::mt19937 random(2024);
        std::shuffle(clusters.begin(), clusters.end(), random);
        // Cutting after the shuffle leaves 524 clusters, scattered over the volume, out of the
        // chain; their entries stay 0.
        clusters.resize(CHAIN_CLUSTERS);
        for (std::size_t k = 0; k + 1 < clusters.size(); ++k) out.image.entries[clusters[k]] = clusters[k + 1];
        out.image.entries[clusters.back()] = 0xFFFF;
        out.first = clusters.front();
        out.last = clusters.back();
        return out;
    }();
    return f;
}

// The walks as their algorithm reads, over next_link and prev_link, with no bound and no lookup.
bool turned(int16_t previous) {
    // A previous direction of 0 means that no step came before, so the first step never counts as
    // a turn.
    return previous != 0 && previous != walk_state.direction;
}

// Keeps only the latest turn of each kind; the walks stop when a step leads back to one of them,
// which is how they notice a loop.
void record(uint32_t cluster) {
    if (walk_state.direction == 1) {
        walk_state.turn_low = cluster;
    } else {
        walk_state.turn_high = cluster;
    }
}

// Steps backwards from c until there is no predecessor to go to and returns the cluster reached. A
// c that carries no link is returned as it is.
uint32_t plain_chain_start(uint32_t c, uint32_t highest, const FatImage& image) {
    walk_state = WalkState{};
    if (!carries_link(c, highest, image)) return c;
    for (;;) {
        // Copied before the step, because prev_link leaves the new direction in the shared
        // walk_state.
        const int16_t previous = walk_state.direction;
        const uint32_t p = prev_link(c, highest, image);
        if (p == walk_state.turn_low || p == walk_state.turn_high || p == image.end_of_chain() ||
            walk_state.direction == 0)
            return c;
        if (turned(previous)) record(c);
        c = p;
    }
}

// Counts f itself, then one for each link followed: 65,000 clusters give 1 + 64,999. Returns 0
// when f carries no link and -1 when the walk meets a recorded turn or a step without direction.
int32_t plain_chain_length(uint32_t f, uint32_t highest, const FatImage& image) {
    walk_state = WalkState{};
    if (!carries_link(f, highest, image)) return 0;
    int32_t count = 1;
    for (uint32_t c = f;;) {
        const int16_t previous = walk_state.direction;
        const uint32_t n = next_link(c, highest, image);
        if (n == walk_state.turn_low || n == walk_state.turn_high) return -1;
        if (n == image.end_of_chain()) return count;
        // Tested after the end marker, so a chain that closes properly is counted whatever
        // direction its last step left.
        if (walk_state.direction == 0) return -1;
        if (turned(previous)) record(c);
        ++count;
        c = n;
    }
}

// Writes the clusters in chain order and closes them with the end marker, which takes a slot of
// its own. The capacity must be at least 2, as slot 1 is written before the bound can match.
void plain_list_chain(uint32_t f, uint32_t highest, const FatImage& image, uint32_t* slots, std::size_t capacity) {
    walk_state = WalkState{};
    const uint32_t end = image.end_of_chain();
    if (!carries_link(f, highest, image)) {
        slots[0] = end;
        return;
    }
    slots[0] = f;
    for (std::size_t m = 1;; ++m) {
        // With 65,001 slots the 65,000 clusters fill 0 to 64,999, and slot 65,000 is closed here
        // without following the last link.
        if (m == capacity - 1) {
            slots[m] = end;
            return;
        }
        const int16_t previous = walk_state.direction;
        const uint32_t t = next_link(slots[m - 1], highest, image);
        slots[m] = t;
        // A loop or a failed step becomes an end marker, so the next line has one case to test.
        if (t == walk_state.turn_low || t == walk_state.turn_high || walk_state.direction == 0) slots[m] = end;
        if (slots[m] == end) return;
        // Records the cluster just reached, where the other two walks record the one they stepped
        // from.
        if (turned(previous)) record(t);
    }
}

void BM_chain_start(benchmark::State& state) {
    const Fixture& f = fixture();
    for (auto _ : state) benchmark::DoNotOptimize(chain_start(f.last, HIGHEST, f.image));
    // Checked once after the loop, outside the measured time.
    if (chain_start(f.last, HIGHEST, f.image) != f.first) state.SkipWithError("wrong start");
}
BENCHMARK(BM_chain_start)->Unit(benchmark::kMillisecond);

void BM_chain_start_plain_scan(benchmark::State& state) {
    const Fixture& f = fixture();
    for (auto _ : state) benchmark::DoNotOptimize(plain_chain_start(f.last, HIGHEST, f.image));
    if (plain_chain_start(f.last, HIGHEST, f.image) != f.first) state.SkipWithError("wrong start");
}
// One pass already means about 65,000 scans of the FAT, so it is not repeated.
BENCHMARK(BM_chain_start_plain_scan)->Unit(benchmark::kMillisecond)->Iterations(1);

// The FAT check and the owner search ask for the start of one chain after another on the same
// FAT: here the start of every 100th cluster of the long chain.
void BM_chain_start_many_calls(benchmark::State& state) {
    const Fixture& f = fixture();
    std::vector<uint32_t> chain(CHAIN_CLUSTERS + 1);
    // Listed before the timed loop, so only the chain_start calls are measured.
    list_chain(f.first, HIGHEST, f.image, chain.data(), chain.size());
    for (auto _ : state) {
        for (std::size_t k = 0; k < CHAIN_CLUSTERS; k += 100)
            benchmark::DoNotOptimize(chain_start(chain[k], HIGHEST, f.image));
    }
    // 650 calls in each iteration, from k = 0 to 64,900.
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * (CHAIN_CLUSTERS / 100));
}
BENCHMARK(BM_chain_start_many_calls)->Unit(benchmark::kMillisecond);

void BM_chain_length(benchmark::State& state) {
    const Fixture& f = fixture();
    for (auto _ : state) benchmark::DoNotOptimize(chain_length(f.first, HIGHEST, f.image));
    if (chain_length(f.first, HIGHEST, f.image) != static_cast<int32_t>(CHAIN_CLUSTERS)) state.SkipWithError("wrong length");
}
BENCHMARK(BM_chain_length)->Unit(benchmark::kMillisecond);

void BM_chain_length_plain(benchmark::State& state) {
    const Fixture& f = fixture();
    for (auto _ : state) benchmark::DoNotOptimize(plain_chain_length(f.first, HIGHEST, f.image));
}
BENCHMARK(BM_chain_length_plain)->Unit(benchmark::kMillisecond);

void BM_list_chain(benchmark::State& state) {
    const Fixture& f = fixture();
    std::vector<uint32_t> slots(CHAIN_CLUSTERS + 1);
    for (auto _ : state) {
        list_chain(f.first, HIGHEST, f.image, slots.data(), slots.size());
        benchmark::DoNotOptimize(slots.data());
    }
    // The vector starts as zeros, so a list that ended early would leave 0 in the last slot.
    if (slots.back() != 0xFFFF) state.SkipWithError("list not closed");
}
BENCHMARK(BM_list_chain)->Unit(benchmark::kMillisecond);

void BM_list_chain_plain(benchmark::State& state) {
    const Fixture& f = fixture();
    std::vector<uint32_t> slots(CHAIN_CLUSTERS + 1);
    for (auto _ : state) {
        plain_list_chain(f.first, HIGHEST, f.image, slots.data(), slots.size());
        benchmark::DoNotOptimize(slots.data());
    }
}
BENCHMARK(BM_list_chain_plain)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
