#include "disk/lost_directories.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <new>
#include <set>

namespace lost_dirs {

namespace {

using dir_tree::Claims;
using dir_tree::FoundEntry;
using dir_tree::WalkedDirectory;

// Clusters of a run read in one transfer while the scan looks at clusters outside the tree.
constexpr uint32_t RUN_BYTES = 1u << 20;
constexpr uint32_t FIRST_LOST_TAG = dir_tree::TREE_TAG + 1;

// The tree reachable from the root by the FAT: its directories, and every cluster of them and
// of their files claimed with TREE_TAG (a bad cluster too: nothing lies there to find).
std::vector<WalkedDirectory> claim_tree(const dir_tree::Disk& disk, const FatImage& fat, Claims& claims) {
    const DriveParams& params = *disk.params;
    claims.assign(static_cast<std::size_t>(params.highest_cluster) + 2u, dir_tree::UNCLAIMED);
    std::vector<WalkedDirectory> tree;
    dir_tree::walk_directories(disk, fat, dir_tree::ChainBy::FAT, 0, 0, dir_tree::TREE_TAG, claims, tree);
    dir_tree::ChainMarks marks;
    for (const WalkedDirectory& dir : tree) {
        for (const FoundEntry& file : dir.files) {
            const dir_tree::FatChain chain =
                dir_tree::fat_chain(file.entry.start_cluster(params), fat, claims, marks);
            for (uint32_t c : chain.clusters) claims[c] = dir_tree::TREE_TAG;
        }
    }
    for (uint32_t c = 2; c <= params.highest_cluster; ++c)
        if (fat.at(c) == fat.bad_cluster_mark() && claims[c] == dir_tree::UNCLAIMED) claims[c] = dir_tree::TREE_TAG;
    return tree;
}

// The clusters outside the tree that begin a directory.
std::vector<uint32_t> find_starts(const dir_tree::Disk& disk, const Claims& claims, Scan& scan) {
    const DriveParams& params = *disk.params;
    std::vector<uint32_t> starts;
    const uint32_t cluster_bytes = bytes_per_cluster(params);
    const uint32_t per_cluster = sectors_per_cluster(params);
    if (cluster_bytes == 0 || per_cluster == 0) return starts;
    const uint32_t most = std::max<uint32_t>(1, std::min<uint32_t>(RUN_BYTES / cluster_bytes, 0xFFFFu / per_cluster));
    std::vector<uint8_t> run;
    std::vector<uint8_t> one;
    for (uint32_t c = 2; c <= params.highest_cluster;) {
        if (claims[c] != dir_tree::UNCLAIMED) {
            ++c;
            continue;
        }
        uint32_t count = 1;
        while (count < most && c + count <= params.highest_cluster && claims[c + count] == dir_tree::UNCLAIMED) ++count;
        scan.clusters_read += count;
        const bool whole = dir_tree::read_clusters(disk, c, count, run) == 0;
        for (uint32_t k = 0; k < count; ++k) {
            const uint8_t* bytes = nullptr;
            if (whole) {
                bytes = run.data() + static_cast<std::size_t>(k) * cluster_bytes;
            } else if (dir_tree::read_clusters(disk, c + k, 1, one) == 0) {
                bytes = one.data();
            } else {
                ++scan.unreadable;
                continue;
            }
            if (dir_tree::starts_directory(bytes, cluster_bytes, c + k, params)) starts.push_back(c + k);
        }
        c += count;
    }
    return starts;
}

// Reads one lost directory by itself (its clusters claimed only while it is read).
WalkedDirectory read_alone(const dir_tree::Disk& disk, const FatImage& fat, uint32_t cluster, Claims& claims) {
    std::vector<WalkedDirectory> one;
    dir_tree::walk_directories(disk, fat, dir_tree::ChainBy::FAT_OR_CONTENT, cluster, 0, FIRST_LOST_TAG, claims, one,
                               false);
    if (one.empty()) {
        if (cluster < claims.size() && claims[cluster] == FIRST_LOST_TAG) claims[cluster] = dir_tree::UNCLAIMED;
        return {};
    }
    for (uint32_t c : one[0].clusters) claims[c] = dir_tree::UNCLAIMED;
    return std::move(one[0]);
}

void release(Claims& claims, uint32_t tag) {
    for (uint32_t& claim : claims)
        if (claim == tag) claim = dir_tree::UNCLAIMED;
}

// Walks the lost directory at cluster and every one below it, claiming their clusters with tag.
// A directory found by its contents goes on into the clusters behind it while they read as
// entries, and a file's data may read so too (a cluster of 0xE5 bytes, say): the walk is made
// again with the files' first clusters held, so that none runs on into a file starting there.
std::vector<WalkedDirectory> walk_lost(const dir_tree::Disk& disk, const FatImage& fat, uint32_t cluster,
                                       uint32_t tag, Claims& claims) {
    const DriveParams& params = *disk.params;
    std::vector<WalkedDirectory> sub;
    dir_tree::walk_directories(disk, fat, dir_tree::ChainBy::FAT_OR_CONTENT, cluster, 0, tag, claims, sub);
    release(claims, tag);
    std::set<uint32_t> directories;
    for (const WalkedDirectory& dir : sub) directories.insert(dir.start);
    std::vector<uint32_t> held;
    for (const WalkedDirectory& dir : sub)
        for (const FoundEntry& file : dir.files) {
            const uint32_t start = file.entry.start_cluster(params);
            if (start < 2 || start > params.highest_cluster || claims[start] != dir_tree::UNCLAIMED ||
                directories.count(start) != 0)
                continue;
            claims[start] = tag;
            held.push_back(start);
        }
    sub.clear();
    dir_tree::walk_directories(disk, fat, dir_tree::ChainBy::FAT_OR_CONTENT, cluster, 0, tag, claims, sub);
    for (uint32_t start : held) claims[start] = dir_tree::UNCLAIMED;
    return sub;
}

// What one lost directory brings: FAT entries and entry writes, or why it cannot come back.
struct Taken {
    std::vector<std::pair<uint32_t, uint32_t>> links;
    std::vector<PendingEntry> entries;
    Refusal refusal = Refusal::NONE;
};

bool read_entry(const dir_tree::Disk& disk, const dir_tree::EntryPlace& place, PendingEntry& out) {
    std::vector<uint8_t> sector;
    if (dir_tree::read_sector(disk, place.sector, sector) != 0) return false;
    if (place.offset + DIR_ENTRY_BYTES > sector.size()) return false;
    out.sector = place.sector;
    out.offset = place.offset;
    std::memcpy(out.as_read.data(), sector.data() + place.offset, DIR_ENTRY_BYTES);
    out.bytes = out.as_read;
    return true;
}

// An entry's new size (and, for a file left without clusters, no start cluster either).
void cut_entry(const FoundEntry& file, uint32_t size, bool keep_start, const DriveParams& params, Taken& taken) {
    PendingEntry write;
    write.sector = file.place.sector;
    write.offset = file.place.offset;
    std::memcpy(write.as_read.data(), file.entry.raw.data(), DIR_ENTRY_BYTES);
    DirEntry entry = file.entry;
    entry.set_size(size);
    if (!keep_start) entry.set_start_cluster(0, params);
    std::memcpy(write.bytes.data(), entry.raw.data(), DIR_ENTRY_BYTES);
    taken.entries.push_back(write);
}

// Whether a subdirectory entry of the lost tree names a directory the walk did not take in below
// it: one of the tree or of another relinked directory (CROSSES), or the entry's own directory or
// one above it (LOOPS). Linked in, either would put one directory in two places of the tree.
Refusal subdirectory_refusal(const std::vector<WalkedDirectory>& sub, const DriveParams& params, uint32_t tag,
                             const Claims& claims) {
    std::map<uint32_t, uint32_t> parent_of;   // walked directory: the one whose entry it was read by
    std::set<uint32_t> held;                  // clusters of the walked directories
    for (const WalkedDirectory& dir : sub) {
        parent_of.emplace(dir.start, dir.parent);
        held.insert(dir.clusters.begin(), dir.clusters.end());
    }
    std::set<uint32_t> named;
    for (const WalkedDirectory& dir : sub) {
        for (const FoundEntry& entry : dir.subdirs) {
            const uint32_t start = entry.entry.start_cluster(params);
            if (start < 2 || start > params.highest_cluster) continue;
            const auto walked = parent_of.find(start);
            if (walked == parent_of.end()) {
                if (claims[start] != tag || held.count(start) != 0) return Refusal::CROSSES;
                continue;   // a cluster that begins no directory: held by this tree, read as nothing
            }
            if (walked->second == dir.start && start != sub[0].start && named.insert(start).second) continue;
            // Named a second time: from below itself, or from elsewhere in the tree.
            for (uint32_t up = dir.start, steps = 0; steps <= sub.size(); ++steps) {
                if (up == start) return Refusal::LOOPS;
                const auto above = parent_of.find(up);
                if (above == parent_of.end() || up == sub[0].start) break;
                up = above->second;
            }
            return Refusal::CROSSES;
        }
    }
    return Refusal::NONE;
}

// Chains the lost tree's files and directories, claiming their clusters with tag.
void take_tree(const std::vector<WalkedDirectory>& sub, const dir_tree::Disk& disk, const FatImage& fat,
               uint32_t tag, Claims& claims, Taken& taken, Outcome& outcome) {
    const DriveParams& params = *disk.params;
    const uint32_t end = dir_tree::end_entry(params);
    const uint32_t cluster_bytes = bytes_per_cluster(params);
    std::vector<uint32_t> starts;
    for (const WalkedDirectory& dir : sub) {
        for (const FoundEntry& f : dir.files) starts.push_back(f.entry.start_cluster(params));
        for (const FoundEntry& d : dir.subdirs) starts.push_back(d.entry.start_cluster(params));
    }
    std::sort(starts.begin(), starts.end());
    dir_tree::ChainMarks marks;
    auto link = [&](uint32_t cluster, uint32_t value) {
        if (fat.at(cluster) != value) taken.links.emplace_back(cluster, value);
    };
    taken.refusal = subdirectory_refusal(sub, params, tag, claims);
    if (taken.refusal != Refusal::NONE) return;
    for (const WalkedDirectory& dir : sub) {
        // What lies in a cluster that cannot be read is not known: its chains would be left
        // free under entries that name them.
        if (dir.unreadable) {
            taken.refusal = Refusal::UNREADABLE;
            return;
        }
        if (dir.crosses || dir.loops) {
            taken.refusal = dir.loops ? Refusal::LOOPS : Refusal::CROSSES;
            return;
        }
        ++outcome.directories;
        if (fat.at(dir.start) == 0) ++outcome.chains_rebuilt;
        for (std::size_t k = 0; k < dir.clusters.size(); ++k)
            link(dir.clusters[k], k + 1 < dir.clusters.size() ? dir.clusters[k + 1] : end);
    }
    for (const WalkedDirectory& dir : sub) {
        for (const FoundEntry& file : dir.files) {
            ++outcome.files;
            const uint32_t start = file.entry.start_cluster(params);
            const uint32_t size = file.entry.size();
            if (start == 0) continue;
            if (start < 2 || start > params.highest_cluster) {
                cut_entry(file, 0, false, params, taken);
                ++outcome.files_cut;
                continue;
            }
            if (claims[start] != dir_tree::UNCLAIMED) {
                taken.refusal = Refusal::CROSSES;
                return;
            }
            const uint32_t wanted = dir_tree::clusters_for(size, cluster_bytes);
            std::vector<uint32_t> chain;
            if (fat.at(start) == 0) {
                const dir_tree::ContiguousChain rebuilt = dir_tree::contiguous_chain(start, size, params, claims, starts);
                chain = rebuilt.clusters;
                // A cluster the FAT holds in use is another chain's, lost or not: the file ends
                // before it.
                for (std::size_t k = 1; k < chain.size(); ++k)
                    if (fat.at(chain[k]) != 0) {
                        chain.resize(k);
                        break;
                    }
                if (chain.empty()) {
                    cut_entry(file, 0, false, params, taken);   // a size of 0 whose start is free
                    continue;
                }
                ++outcome.chains_rebuilt;
            } else {
                const dir_tree::FatChain held = dir_tree::fat_chain(start, fat, claims, marks);
                if (held.loops) taken.refusal = Refusal::LOOPS;
                if (held.crosses) taken.refusal = Refusal::CROSSES;
                if (taken.refusal != Refusal::NONE) return;
                chain = held.clusters;
                // A chain longer than the size ends where the size does; the rest goes free.
                if (wanted > 0 && chain.size() > wanted) {
                    for (std::size_t k = wanted; k < chain.size(); ++k) link(chain[k], 0);
                    chain.resize(wanted);
                }
            }
            for (std::size_t k = 0; k < chain.size(); ++k) {
                claims[chain[k]] = tag;
                link(chain[k], k + 1 < chain.size() ? chain[k + 1] : end);
            }
            if (wanted > chain.size()) {
                cut_entry(file, static_cast<uint32_t>(chain.size()) * cluster_bytes, true, params, taken);
                ++outcome.files_cut;
            }
        }
    }
}

std::string found_name(unsigned number) {
    char text[16];
    std::snprintf(text, sizeof text, "FOUND.%03u", number);
    return text;
}

// The first of FOUND.000 to FOUND.999 that dir holds no entry of, or NO_FOUND_NUMBER.
constexpr unsigned NO_FOUND_NUMBER = 1000;
unsigned free_found_number(const WalkedDirectory& dir) {
    std::vector<bool> taken(NO_FOUND_NUMBER, false);
    for (const std::string& name : dir.names) {
        if (name.size() != 9 || name.compare(0, 6, "FOUND.") != 0) continue;
        unsigned number = 0;
        bool digits = true;
        for (std::size_t i = 6; i < 9; ++i) {
            digits = digits && name[i] >= '0' && name[i] <= '9';
            number = number * 10 + static_cast<unsigned>(name[i] - '0');
        }
        if (digits) taken[number] = true;
    }
    unsigned number = 0;
    while (number < NO_FOUND_NUMBER && taken[number]) ++number;
    return number;
}

// The entry FOUND.nnn naming the directory at cluster, stamped as its "." entry is.
void make_found_entry(const std::string& name, const DirEntry& dot, uint32_t cluster, const DriveParams& params,
                      PendingEntry& slot) {
    DirEntry entry;
    std::memset(entry.raw.data(), ' ', dir_entry::STORED_NAME_BYTES);
    std::memcpy(entry.name(), name.data(), 5);
    std::memcpy(entry.ext(), name.data() + 6, 3);
    entry.set_attributes(ATTR_DIRECTORY);
    entry.set_time(dot.time());
    entry.set_date(dot.date());
    entry.set_start_cluster(cluster, params);
    entry.set_size(0);
    std::memcpy(slot.bytes.data(), entry.raw.data(), DIR_ENTRY_BYTES);
}

// A FAT32 root with no free slot grows by one cluster, as DOS grows it: the first cluster that
// is free in the FAT and that nothing of this plan holds is linked behind the root's last one,
// and every entry of it is made empty (end marks), each a pending entry written only while the
// disk still holds what it held when read. Its slots become the root's free ones. false: no
// cluster is free, or the root's chain is broken or could not be read (nothing is planned).
bool grow_root(const dir_tree::Disk& disk, const FatImage& fat, Claims& claims, WalkedDirectory& root, Plan& plan) {
    const DriveParams& params = *disk.params;
    if (has_fixed_root(params) || root.clusters.empty() || root.ends_open || root.unreadable) return false;
    uint32_t grown = 0;
    for (uint32_t c = 2; c <= params.highest_cluster && grown == 0; ++c)
        if (fat.at(c) == 0 && claims[c] == dir_tree::UNCLAIMED &&
            std::none_of(plan.links.begin(), plan.links.end(), [c](const auto& link) { return link.first == c; }))
            grown = c;
    std::vector<uint8_t> bytes;
    if (grown == 0 || dir_tree::read_clusters(disk, grown, 1, bytes) != 0) return false;
    const uint32_t first_sector = first_sector_of_cluster(params, grown);
    const std::size_t sector_bytes = params.bytes_per_sector;
    for (std::size_t at = 0; at + DIR_ENTRY_BYTES <= bytes.size(); at += DIR_ENTRY_BYTES) {
        PendingEntry slot;
        slot.sector = first_sector + static_cast<uint32_t>(at / sector_bytes);
        slot.offset = static_cast<uint16_t>(at % sector_bytes);
        std::copy(bytes.begin() + static_cast<std::ptrdiff_t>(at), bytes.begin() + static_cast<std::ptrdiff_t>(at + DIR_ENTRY_BYTES),
                  slot.as_read.begin());
        plan.entries.push_back(slot);
        root.free_slots.push_back({slot.sector, slot.offset});
    }
    plan.links.emplace_back(root.clusters.back(), grown);
    plan.links.emplace_back(grown, dir_tree::end_entry(params));
    claims[grown] = dir_tree::TREE_TAG;
    root.clusters.push_back(grown);
    return true;
}

// The order the chosen directories are relinked in: one whose ".." names another chosen one
// after that one, so that it goes into its parent relinked in the same plan instead of into the
// root. Round a loop of ".." entries the chosen order holds.
std::vector<std::size_t> relink_order(const dir_tree::Disk& disk, const std::vector<uint32_t>& chosen) {
    const DriveParams& params = *disk.params;
    std::vector<uint32_t> parent(chosen.size(), 0);
    std::vector<uint8_t> first;
    for (std::size_t i = 0; i < chosen.size(); ++i) {
        if (dir_tree::read_clusters(disk, chosen[i], 1, first) != 0 ||
            !dir_tree::starts_directory(first.data(), first.size(), chosen[i], params))
            continue;
        DirEntry dot_dot;
        std::memcpy(dot_dot.raw.data(), first.data() + DIR_ENTRY_BYTES, DIR_ENTRY_BYTES);
        parent[i] = dot_dot.start_cluster(params);
    }
    std::vector<std::size_t> order;
    std::vector<bool> done(chosen.size(), false);
    while (order.size() < chosen.size()) {
        std::size_t pick = chosen.size();
        for (std::size_t i = 0; i < chosen.size() && pick == chosen.size(); ++i) {
            if (done[i]) continue;
            bool waits = false;
            for (std::size_t k = 0; k < chosen.size() && !waits; ++k)
                waits = !done[k] && k != i && parent[i] != 0 && chosen[k] == parent[i];
            if (!waits) pick = i;
        }
        if (pick == chosen.size())
            for (std::size_t i = 0; i < chosen.size() && pick == chosen.size(); ++i)
                if (!done[i]) pick = i;
        done[pick] = true;
        order.push_back(pick);
    }
    return order;
}

}  // namespace

Scan scan_lost_directories(const dir_tree::Disk& disk, const FatImage& fat) {
    Scan scan;
    const DriveParams& params = *disk.params;
    Claims claims;
    std::vector<WalkedDirectory> tree;
    try {
        tree = claim_tree(disk, fat, claims);
    } catch (const std::bad_alloc&) {
        return scan;
    }
    std::set<uint32_t> alive;
    for (const WalkedDirectory& dir : tree) alive.insert(dir.start);
    const std::vector<uint32_t> starts = find_starts(disk, claims, scan);
    std::vector<WalkedDirectory> lost;
    std::set<uint32_t> named;
    for (uint32_t start : starts) {
        lost.push_back(read_alone(disk, fat, start, claims));
        for (const FoundEntry& sub : lost.back().subdirs) {
            const uint32_t child = sub.entry.start_cluster(params);
            if (child != start) named.insert(child);
        }
    }
    // Those named by no lost one are listed, and what they name comes back with them; lost ones
    // that only name each other round a loop would come back with none: the first of each such
    // loop is listed too (its relink then says it runs into itself).
    std::map<uint32_t, std::size_t> index;
    for (std::size_t i = 0; i < starts.size(); ++i) index.emplace(starts[i], i);
    std::vector<bool> listed(starts.size(), false);
    std::vector<bool> reached(starts.size(), false);
    auto reach_from = [&](std::size_t first) {
        std::vector<std::size_t> queue{first};
        reached[first] = true;
        for (std::size_t next = 0; next < queue.size(); ++next) {
            for (const FoundEntry& sub : lost[queue[next]].subdirs) {
                const auto child = index.find(sub.entry.start_cluster(params));
                if (child == index.end() || reached[child->second]) continue;
                reached[child->second] = true;
                queue.push_back(child->second);
            }
        }
    };
    for (std::size_t i = 0; i < starts.size(); ++i)
        if (named.count(starts[i]) == 0 && lost[i].start == starts[i]) {
            listed[i] = true;
            reach_from(i);
        }
    for (std::size_t i = 0; i < starts.size(); ++i)
        if (!reached[i] && lost[i].start == starts[i]) {
            listed[i] = true;
            reach_from(i);
        }
    for (std::size_t i = 0; i < starts.size(); ++i) {
        if (!listed[i]) continue;
        LostDirectory found;
        found.cluster = starts[i];
        found.parent = lost[i].dot_dot;
        found.parent_alive = found.parent == 0 || alive.count(found.parent) != 0;
        found.entries = lost[i].used_slots;
        found.files = static_cast<uint32_t>(lost[i].files.size());
        found.subdirs = static_cast<uint32_t>(lost[i].subdirs.size());
        for (std::size_t k = 0; k < lost[i].names.size() && k < NAMES_SHOWN; ++k) found.names.push_back(lost[i].names[k]);
        scan.found.push_back(std::move(found));
    }
    return scan;
}

Plan plan_relink(const dir_tree::Disk& disk, const FatImage& fat, const std::vector<uint32_t>& chosen) {
    Plan plan;
    const DriveParams& params = *disk.params;
    Claims claims;
    std::vector<WalkedDirectory> tree = claim_tree(disk, fat, claims);
    // The directories entries can go into: the tree's, and those relinked so far.
    std::map<uint32_t, WalkedDirectory> alive;
    for (WalkedDirectory& dir : tree) alive.emplace(dir.start, std::move(dir));
    std::set<std::pair<uint32_t, uint16_t>> slots_taken;
    std::vector<uint8_t> first;
    std::vector<Outcome> outcomes(chosen.size());
    for (const std::size_t i : relink_order(disk, chosen)) {
        const uint32_t cluster = chosen[i];
        const auto tag = static_cast<uint32_t>(FIRST_LOST_TAG + i);
        Outcome outcome;
        outcome.cluster = cluster;
        Taken taken;
        std::vector<WalkedDirectory> sub;
        if (cluster < 2 || cluster > params.highest_cluster || claims[cluster] != dir_tree::UNCLAIMED) {
            taken.refusal = Refusal::INSIDE_ANOTHER;
        } else if (dir_tree::read_clusters(disk, cluster, 1, first) != 0 ||
                   !dir_tree::starts_directory(first.data(), first.size(), cluster, params)) {
            taken.refusal = Refusal::NOT_A_DIRECTORY;
        } else {
            sub = walk_lost(disk, fat, cluster, tag, claims);
            if (sub.empty() || sub[0].start != cluster) taken.refusal = Refusal::NOT_A_DIRECTORY;
            else take_tree(sub, disk, fat, tag, claims, taken, outcome);
        }
        // Where it goes: the parent its ".." names while that one is alive, else the root.
        WalkedDirectory* into = nullptr;
        dir_tree::EntryPlace place;
        if (taken.refusal == Refusal::NONE) {
            const uint32_t parent = sub[0].dot_dot;
            std::vector<uint32_t> targets;
            if (parent != 0 && alive.count(parent) != 0) targets.push_back(parent);
            targets.push_back(0);
            const auto free_slot = [&](WalkedDirectory& dir) {
                for (const dir_tree::EntryPlace& slot : dir.free_slots) {
                    if (slots_taken.count({slot.sector, slot.offset}) != 0) continue;
                    into = &dir;
                    place = slot;
                    return;
                }
            };
            for (uint32_t target : targets) {
                auto found = alive.find(target);
                if (found == alive.end() || free_found_number(found->second) == NO_FOUND_NUMBER) continue;
                free_slot(found->second);
                if (into != nullptr) break;
            }
            auto root = alive.find(0);
            if (into == nullptr && root != alive.end() && grow_root(disk, fat, claims, root->second, plan))
                free_slot(root->second);
            if (into == nullptr) taken.refusal = Refusal::NO_ROOM;
        }
        const unsigned number = into != nullptr ? free_found_number(*into) : NO_FOUND_NUMBER;
        PendingEntry entry;
        // A slot of a cluster the root grew into waits in the plan already, as it was read.
        const PendingEntry* grown_slot = into != nullptr ? pending_entry_at(plan.entries, place.sector, place.offset) : nullptr;
        if (grown_slot != nullptr) entry = *grown_slot;
        if (taken.refusal == Refusal::NONE && (number == NO_FOUND_NUMBER || (grown_slot == nullptr && !read_entry(disk, place, entry))))
            taken.refusal = Refusal::NO_ROOM;
        if (taken.refusal != Refusal::NONE) {
            release(claims, tag);
            outcome.refusal = taken.refusal;
            outcome.directories = outcome.files = outcome.chains_rebuilt = outcome.files_cut = 0;
            outcomes[i] = outcome;
            continue;
        }
        outcome.name = found_name(number);
        outcome.into = into->start;
        into->names.push_back(outcome.name);
        DirEntry dot;
        std::memcpy(dot.raw.data(), first.data(), DIR_ENTRY_BYTES);
        make_found_entry(outcome.name, dot, cluster, params, entry);
        slots_taken.insert({place.sector, place.offset});
        add_pending_entry(plan.entries, entry);
        // Its ".." names the parent it has now.
        if (sub[0].dot_dot != into->start && sub[0].dot_dot_sector != 0) {
            PendingEntry dot_dot;
            if (read_entry(disk, {sub[0].dot_dot_sector, static_cast<uint16_t>(DIR_ENTRY_BYTES % params.bytes_per_sector)},
                           dot_dot)) {
                DirEntry raw;
                std::memcpy(raw.raw.data(), dot_dot.bytes.data(), DIR_ENTRY_BYTES);
                raw.set_start_cluster(into->start, params);
                std::memcpy(dot_dot.bytes.data(), raw.raw.data(), DIR_ENTRY_BYTES);
                plan.entries.push_back(dot_dot);
            }
        }
        plan.links.insert(plan.links.end(), taken.links.begin(), taken.links.end());
        plan.entries.insert(plan.entries.end(), taken.entries.begin(), taken.entries.end());
        for (WalkedDirectory& dir : sub) alive.emplace(dir.start, std::move(dir));
        outcomes[i] = outcome;
    }
    plan.outcomes = std::move(outcomes);
    return plan;
}

void apply_plan(const Plan& plan, FatImage& fat, std::vector<PendingEntry>& pending) {
    for (const auto& [cluster, value] : plan.links) dir_tree::set_fat_entry(fat, cluster, value);
    for (const PendingEntry& entry : plan.entries) add_pending_entry(pending, entry);
}

}  // namespace lost_dirs
