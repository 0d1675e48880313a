#include "disk/chain.h"

#include <algorithm>
#include <vector>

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

// The predecessor prev_link would find for every cluster, in one pass over the image: the
// nearest cluster below that links to it, else the nearest above. Ascending order makes the
// last one below and the first one above win; 0 = none. Callers such as the FAT check ask for
// the start of many chains of one unchanged FAT, so the table is kept with a copy of the
// entries it was built from and built again only when they differ.
const std::vector<uint32_t>& predecessors(uint32_t highest_cluster, const FatImage& image) {
    static std::vector<uint32_t> table;
    static std::vector<uint32_t> built_from;
    static uint32_t built_highest = 0;
    if (built_highest == highest_cluster && !table.empty() && built_from == image.entries) return table;

    const uint32_t top = std::min<uint32_t>(highest_cluster, static_cast<uint32_t>(image.entries.size()) - 1);
    table.assign(top + 1u, 0);
    for (uint32_t d = 2; d <= top; ++d) {
        const uint32_t v = image.entries[d];
        if (v < 2 || v > top || v == d) continue;
        if (d < v || table[v] == 0) table[v] = static_cast<uint32_t>(d);
    }
    built_from = image.entries;
    built_highest = highest_cluster;
    return table;
}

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
    uint32_t found = end;
    for (uint32_t d = cluster - 1u; d >= 2; --d) {
        if (image.entries[d] == cluster) {
            found = static_cast<uint32_t>(d);
            break;
        }
    }
    if (found == end) {
        for (uint32_t d = cluster + 1u; d <= top; ++d) {
            if (image.entries[d] == cluster) {
                found = static_cast<uint32_t>(d);
                break;
            }
        }
    }
    walk_state.direction = found > cluster ? 1 : -1;
    return found;
}

uint32_t chain_start(uint32_t cluster, uint32_t highest_cluster, const FatImage& image) {
    clear_walk_state();
    if (!carries_link(cluster, highest_cluster, image)) return cluster;
    const uint32_t end = image.end_of_chain();

    const std::vector<uint32_t>& predecessor = predecessors(highest_cluster, image);
    const uint32_t bound = walk_bound(highest_cluster);
    for (uint32_t steps = 0; steps < bound; ++steps) {
        const int16_t previous = walk_state.direction;
        uint32_t p = end;
        if (carries_link(cluster, highest_cluster, image)) {
            if (predecessor[cluster] != 0) p = predecessor[cluster];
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
