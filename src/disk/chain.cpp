#include "disk/chain.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "disk/fat_snapshot.h"

WalkState walk_state;

namespace {

// The turning-point test recognises the loops whose cluster numbers rise and fall once per
// pass, within two passes. Other loops are never recognised by it, so every multi-step walk
// also stops after this many steps: twice the most clusters a chain can hold, which leaves
// the answers of every loop the test does recognise as they are.
uint32_t walk_bound(uint32_t highest_cluster) {
    return 2u * highest_cluster + 2u;
}

void clear_walk_state() {
    walk_state = WalkState{};
}

// After a step that found a link: a change of direction records the given cluster as the
// turning point on that side.
void record_turn(int16_t previous_direction, uint32_t cluster) {
    if (previous_direction == 0 || previous_direction == walk_state.direction) return;
    if (walk_state.direction == 1) {
        walk_state.turn_low = cluster;
    } else {
        walk_state.turn_high = cluster;
    }
}

bool at_turning_point(uint32_t cluster) {
    return cluster == walk_state.turn_low || cluster == walk_state.turn_high;
}

int16_t direction_of(uint32_t from, uint32_t to) {
    return to > from ? 1 : (to < from ? -1 : 0);
}

// The cluster that links to v nearest below it, else nearest above it (up to top); 0 = none.
uint32_t nearest_linking(uint32_t v, uint32_t top, const FatImage& image) {
    const std::vector<uint32_t>& e = image.entries;
    for (uint32_t d = v - 1u; d >= 2 && d < v; --d)
        if (e[d] == v) return d;
    for (uint32_t d = v + 1u; d <= top; ++d)
        if (e[d] == v) return d;
    return 0;
}

// The predecessor chain_start takes for a cluster v: the nearest cluster below that links to
// it, else the nearest above; 0 = none. Most steps back are inside a file laid out in one piece,
// where v - 1 links to v and is the nearest below. For the other steps (a fragment's first
// cluster, the chain's first) every entry may have to be looked at: a walk looks itself for its
// first few of them, and takes a table after that. The table is kept between calls (the FAT
// check asks for the start of many chains of one unchanged FAT), with a snapshot of the entries
// it was built from, and built again only when they differ. It holds the links that do not go
// to the next cluster, by target: on a volume of few fragments a few bytes a fragment, where a
// table of every cluster takes 4 bytes a cluster (256 MB on a 2 TB FAT32 volume) and a copy of
// the entries as many again. A FAT of more such links than clusters takes the dense table.
class Predecessors {
public:
    Predecessors(uint32_t highest_cluster, const FatImage& image)
        : image_(image),
          highest_(highest_cluster),
          top_(std::min<uint32_t>(highest_cluster, static_cast<uint32_t>(image.entries.size()) - 1)) {}

    uint32_t of(uint32_t v) {
        const std::vector<uint32_t>& e = image_.entries;
        if (v - 1u >= 2 && e[v - 1] == v) return v - 1;
        if (searches_left_ > 0) {
            --searches_left_;
            return search(v);
        }
        return table().of(v);
    }

private:
    struct Table {
        uint32_t highest = 0;
        FatSnapshot built_from;
        std::vector<uint32_t> dense;                          // by cluster, when there are many
        std::vector<std::pair<uint32_t, uint32_t>> sparse;    // (target, linking cluster), sorted

        uint32_t of(uint32_t v) const {
            if (!dense.empty()) return v < dense.size() ? dense[v] : 0;
            const auto first = std::lower_bound(sparse.begin(), sparse.end(), std::make_pair(v, uint32_t{0}));
            auto last = first;
            while (last != sparse.end() && last->first == v) ++last;
            if (first == last) return 0;
            // By rising linking cluster: the last one below v, else the first one above.
            const auto above = std::lower_bound(first, last, std::make_pair(v, v));
            return above != first ? (above - 1)->second : above->second;
        }
    };

    uint32_t search(uint32_t v) const { return nearest_linking(v, top_, image_); }

    // A link to a cluster of the volume that is not the next cluster, nor the cluster itself.
    bool jumps(uint32_t d, uint32_t v) const { return v >= 2 && v <= top_ && v != d && v != d + 1u; }

    const Table& table() {
        static Table kept;
        if (kept.highest == highest_ && kept.built_from.size() != 0 &&
            kept.built_from.same_as(image_.entries))
            return kept;
        kept = Table{};
        const std::vector<uint32_t>& e = image_.entries;
        std::size_t count = 0;
        for (uint32_t d = 2; d <= top_; ++d) count += jumps(d, e[d]);
        if (count * 2 > static_cast<std::size_t>(top_) + 1u) {
            kept.dense.assign(top_ + 1u, 0);
            for (uint32_t d = 2; d <= top_; ++d) {
                const uint32_t v = e[d];
                if (v < 2 || v > top_ || v == d) continue;
                if (d < v || kept.dense[v] == 0) kept.dense[v] = d;
            }
        } else {
            kept.sparse.reserve(count);
            for (uint32_t d = 2; d <= top_; ++d)
                if (jumps(d, e[d])) kept.sparse.emplace_back(e[d], d);
            std::sort(kept.sparse.begin(), kept.sparse.end());
        }
        kept.built_from.take(e);
        kept.highest = highest_;
        return kept;
    }

    // Walks that look for themselves, before they take the table.
    static constexpr int SEARCHES = 4;

    const FatImage& image_;
    uint32_t highest_;
    uint32_t top_;
    int searches_left_ = SEARCHES;
};

}  // namespace

bool carries_link(uint32_t cluster, uint32_t highest_cluster, const FatImage& image) {
    if (cluster < 2 || cluster > highest_cluster || cluster >= image.entries.size()) return false;
    const uint32_t value = image.entries[cluster];
    if (value < 2) return false;
    // Above the volume but not an end value: the bad-cluster mark and other non-cluster values.
    return value <= highest_cluster || image.is_end_value(value);
}

uint32_t next_link(uint32_t cluster, uint32_t highest_cluster, const FatImage& image) {
    const uint32_t end = image.end_of_chain();
    if (!carries_link(cluster, highest_cluster, image)) return end;
    uint32_t value = image.entries[cluster];
    // Every end value reads as the one end value callers compare with.
    if (value > highest_cluster) value = end;
    walk_state.direction = direction_of(cluster, value);
    return value;
}

uint32_t prev_link(uint32_t cluster, uint32_t highest_cluster, const FatImage& image) {
    const uint32_t end = image.end_of_chain();
    if (!carries_link(cluster, highest_cluster, image)) return end;
    const uint32_t top = std::min<uint32_t>(highest_cluster, static_cast<uint32_t>(image.entries.size()) - 1);
    const uint32_t linking = nearest_linking(cluster, top, image);
    const uint32_t found = linking != 0 ? linking : end;
    walk_state.direction = found > cluster ? 1 : -1;
    return found;
}

uint32_t chain_start(uint32_t cluster, uint32_t highest_cluster, const FatImage& image) {
    clear_walk_state();
    if (!carries_link(cluster, highest_cluster, image)) return cluster;
    const uint32_t end = image.end_of_chain();

    Predecessors predecessor(highest_cluster, image);
    const uint32_t bound = walk_bound(highest_cluster);
    for (uint32_t steps = 0; steps < bound; ++steps) {
        const int16_t previous = walk_state.direction;
        uint32_t p = end;
        if (carries_link(cluster, highest_cluster, image)) {
            const uint32_t found = predecessor.of(cluster);
            if (found != 0) p = found;
            walk_state.direction = p > cluster ? 1 : -1;
        }
        if (at_turning_point(p) || p == end || walk_state.direction == 0) return cluster;
        record_turn(previous, cluster);
        cluster = p;
    }
    return cluster;
}

uint32_t chain_end(uint32_t cluster, uint32_t highest_cluster, const FatImage& image) {
    clear_walk_state();
    if (cluster < 2 || cluster > highest_cluster) return cluster;
    const uint32_t entry = image.at(cluster);
    if (entry < 2 || entry > highest_cluster) return cluster;
    const uint32_t end = image.end_of_chain();

    const uint32_t bound = walk_bound(highest_cluster);
    for (uint32_t steps = 0; steps < bound; ++steps) {
        const int16_t previous = walk_state.direction;
        const uint32_t n = next_link(cluster, highest_cluster, image);
        if (at_turning_point(n) || n == end || walk_state.direction == 0) return cluster;
        record_turn(previous, cluster);
        cluster = n;
    }
    return cluster;
}

int32_t chain_length(uint32_t first, uint32_t highest_cluster, const FatImage& image) {
    clear_walk_state();
    if (!carries_link(first, highest_cluster, image)) return 0;
    const uint32_t end = image.end_of_chain();
    // A chain cannot hold more clusters than the volume has; one that goes on loops.
    const int32_t most = highest_cluster - 1;

    int32_t count = 1;
    uint32_t cluster = first;
    for (;;) {
        const int16_t previous = walk_state.direction;
        const uint32_t n = next_link(cluster, highest_cluster, image);
        if (at_turning_point(n)) return -1;
        if (n == end) return count;
        if (walk_state.direction == 0) return -1;
        record_turn(previous, cluster);
        if (count >= most) return -1;
        ++count;
        cluster = n;
    }
}

void list_chain(uint32_t first, uint32_t highest_cluster, const FatImage& image, uint32_t* slots,
                std::size_t capacity) {
    clear_walk_state();
    if (capacity == 0) return;
    const uint32_t end = image.end_of_chain();
    if (capacity == 1 || !carries_link(first, highest_cluster, image)) {
        slots[0] = end;
        return;
    }

    slots[0] = first;
    const std::size_t bound = walk_bound(highest_cluster);
    for (std::size_t m = 1;; ++m) {
        // The list is always closed by the end value, in the last slot at the latest.
        if (m == capacity - 1 || m > bound) {
            slots[m] = end;
            return;
        }
        const int16_t previous = walk_state.direction;
        const uint32_t t = next_link(slots[m - 1], highest_cluster, image);
        slots[m] = t;
        if (at_turning_point(t) || walk_state.direction == 0) slots[m] = end;
        if (slots[m] == end) return;
        // Unlike the other walks, the list records the cluster it turned to.
        record_turn(previous, t);
    }
}
