#include "disk/consistency.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <new>
#include <set>
#include <unordered_map>

#include "disk/directory.h"
#include "disk/fat_copies.h"
#include "disk/start_changes.h"
#include "platform/layout/directory_entry.h"

namespace {

// A directory still to be walked: its entry, and the clusters that entry claimed, in order.
struct PendingDirectory {
    EntryPlace place;
    uint32_t parent_start = 0;          // the start cluster ".." is to name (0: the root)
    std::vector<uint32_t> clusters;
};

struct Walk {
    int drive = 0;
    const DriveParams& params;
    const FatImage& fat;
    uint32_t highest = 0;
    uint32_t cluster_bytes = 0;
    // Per cluster: the entry (1 ..) whose chain holds it, or (with TAIL) the entry whose chain
    // runs on behind its size through it (clusters a checker cuts off and frees, not lost ones).
    // One table, not two (a 2 TB FAT32 volume has 64 M clusters). A tail cluster that a later
    // chain holds (only a cross-linked volume has one) becomes that chain's: whatever asks for a
    // cluster's tail asks for its owner first, and an owner ends every walk through tails.
    // Entry numbers stay below TAIL: there are no more holders than clusters.
    static constexpr uint32_t TAIL = 0x80000000u;
    std::vector<uint32_t> claim;
    uint32_t owner_of(uint32_t c) const { return (claim[c] & TAIL) != 0 ? 0 : claim[c]; }
    uint32_t tail_of(uint32_t c) const { return (claim[c] & TAIL) != 0 ? claim[c] & ~TAIL : 0; }
    // Only for a cluster that no chain holds yet.
    void set_owner(uint32_t c, uint32_t id) { claim[c] = id; }
    // Only for a cluster that is neither held nor a tail yet.
    void set_tail(uint32_t c, uint32_t id) { claim[c] = id | TAIL; }
    // The entries that hold or run on through clusters, by rising number (1 ..): only they can
    // be named as another entry's owner, and there are no more of them than clusters, however
    // many entries the directories hold.
    uint32_t last_id = 0;
    uint32_t tailed = 0;                // clusters marked as some entry's tail
    std::vector<std::pair<uint32_t, EntryPlace>> holders;
    uint32_t starts_free = 0;           // START_FREE findings, listed or not
    // The CHAIN_LONGER findings (their index) and the entry each is about.
    std::vector<std::pair<std::size_t, uint32_t>> longer;
    // Entries behind an end mark, by their start cluster: a lost chain that starts there is
    // theirs, to be seen again by mending the end mark, not to be given an entry of its own.
    std::unordered_map<uint32_t, EntryPlace> hidden;
    std::vector<uint8_t> block;
    ConsistencyReport& out;
    const VolumeSession* pending = nullptr;

    Walk(int d, const DriveParams& p, const FatImage& f, ConsistencyReport& r) : drive(d), params(p), fat(f), out(r) {}

    bool is_bad(uint32_t value) const { return value == fat.bad_cluster_mark(); }
    bool is_cluster(uint32_t value) const { return value >= 2 && value <= highest; }
    const EntryPlace& holder(uint32_t id) const {
        const auto at = std::lower_bound(holders.begin(), holders.end(), id,
                                         [](const std::pair<uint32_t, EntryPlace>& h, uint32_t k) { return h.first < k; });
        return at != holders.end() && at->first == id ? at->second : no_entry;
    }
    EntryPlace no_entry;
};

// Lists a finding. A damaged directory can hold as many entries as the volume has room for,
// each with findings: past MAX_LISTED_FINDINGS they are counted only, so that the report's
// memory stays in proportion to what a user can read. false when it was only counted.
bool add(Walk& w, const Finding& f) {
    if (f.kind == FindingKind::START_FREE) ++w.starts_free;
    if (w.out.findings.size() >= MAX_LISTED_FINDINGS) {
        ++w.out.unlisted;
        return false;
    }
    w.out.findings.push_back(f);
    return true;
}

Finding finding(FindingKind kind, Repair repair, uint32_t cluster, const EntryPlace& entry) {
    Finding f;
    f.kind = kind;
    f.repair = repair;
    f.cluster = cluster;
    f.entry = entry;
    return f;
}

// "NAME.EXT" from the stored name, blanks dropped, 05h shown as the E5h it stands for.
std::string shown_name(const uint8_t* entry) {
    std::string name;
    for (std::size_t i = 0; i < dir_entry::NAME_BYTES; ++i) {
        const uint8_t byte = i == 0 ? dir_entry::shown_first_byte(entry[i]) : entry[i];
        name += static_cast<char>(byte);
    }
    while (!name.empty() && name.back() == ' ') name.pop_back();
    std::string ext(reinterpret_cast<const char*>(entry + dir_entry::EXT), dir_entry::EXT_BYTES);
    while (!ext.empty() && ext.back() == ' ') ext.pop_back();
    return ext.empty() ? name : name + "." + ext;
}

// Paths grow with every level, and a damaged tree can nest as deep as the volume has clusters:
// past a DOS path's length the deeper levels are shown as "...\", so that no path grows
// further and the walk's memory stays in proportion to the volume.
constexpr std::size_t PATH_CHARS = 255;
constexpr char DEEPER[] = "...\\";

std::string child_path(const std::string& parent, const std::string& name) {
    const std::size_t deeper = sizeof DEEPER - 1;
    if (parent.size() >= deeper && parent.compare(parent.size() - deeper, deeper, DEEPER) == 0) return parent;
    if (parent.size() + name.size() + 1 > PATH_CHARS) return parent + DEEPER;
    return parent + name;
}

bool named(const uint8_t* entry, const char* stored) {
    return std::memcmp(entry + dir_entry::NAME, stored, dir_entry::STORED_NAME_BYTES) == 0;
}

// Marks the clusters behind a file's size (from first on) as its tail, and says whether the
// tail comes back to a cluster of the same chain: a loop that only the clusters behind the
// size close.
bool mark_tail(Walk& w, uint32_t id, uint32_t first, uint32_t& closing) {
    uint32_t previous = 0;
    for (uint32_t c = first; w.is_cluster(c);) {
        if (w.owner_of(c) == id || w.tail_of(c) == id) {
            closing = previous;
            return true;
        }
        const uint32_t value = w.fat.at(c);
        if (w.owner_of(c) != 0 || w.tail_of(c) != 0 || value == 0 || w.is_bad(value)) return false;
        w.set_tail(c, id);
        ++w.tailed;
        previous = c;
        c = value;
    }
    return false;
}

// Follows one entry's chain and claims its clusters. A directory's clusters go to chain.
void walk_chain(Walk& w, uint32_t id, const EntryPlace& place, bool directory, std::vector<uint32_t>* chain) {
    const uint32_t start = place.start;
    const bool file = !directory;
    uint64_t counted = 0;
    bool cut = false;
    uint32_t last = 0;                  // the last cluster claimed
    if (start != 0 && !w.is_cluster(start)) {
        Finding f = finding(FindingKind::START_OUT_OF_RANGE, Repair::ENTRY, 0, place);
        f.value = start;
        add(w, f);
    }
    for (uint32_t c = w.is_cluster(start) ? start : 0; c != 0;) {
        const uint32_t value = w.fat.at(c);
        if (w.owner_of(c) == id) {
            Finding f = finding(FindingKind::LOOP, Repair::CHAIN, last, place);
            f.clusters = static_cast<uint32_t>(counted);
            f.value = c;
            add(w, f);
            break;
        }
        if (value == 0 || w.is_bad(value)) {
            const bool first = counted == 0;
            const FindingKind kind = value == 0 ? (first ? FindingKind::START_FREE : FindingKind::RUNS_INTO_FREE)
                                                : (first ? FindingKind::START_BAD : FindingKind::RUNS_INTO_BAD);
            Finding f = finding(kind, value == 0 ? Repair::CHAIN : Repair::CHECK, first ? c : last, place);
            f.value = c;
            f.clusters = static_cast<uint32_t>(counted);
            add(w, f);
            break;
        }
        if (file && place.size <= counted * w.cluster_bytes) {
            Finding f = finding(FindingKind::CHAIN_LONGER, Repair::SIZE, c, place);
            f.clusters = static_cast<uint32_t>(counted);
            const std::size_t index = w.out.findings.size();
            if (add(w, f)) w.longer.push_back({index, id});
            uint32_t closing = 0;
            if (w.owner_of(c) == 0 && mark_tail(w, id, c, closing)) {
                Finding loop = finding(FindingKind::LOOP, Repair::CHAIN, closing, place);
                loop.clusters = static_cast<uint32_t>(counted);
                add(w, loop);
            }
            break;
        }
        if (w.owner_of(c) != 0) {
            Finding f = finding(FindingKind::CROSS_LINK, Repair::CHAIN, c, place);
            f.other = w.holder(w.owner_of(c));
            f.clusters = static_cast<uint32_t>(counted);
            add(w, f);
            cut = true;
            break;
        }
        w.set_owner(c, id);
        ++w.out.used_clusters;
        ++counted;
        last = c;
        if (chain) chain->push_back(c);
        if (w.fat.is_end_value(value)) break;
        if (!w.is_cluster(value)) {
            Finding f = finding(FindingKind::LINK_OUT_OF_RANGE, Repair::CHAIN, c, place);
            f.value = value;
            f.clusters = static_cast<uint32_t>(counted);
            add(w, f);
            break;
        }
        c = value;
    }
    // A chain cut where it runs into another entry's clusters is short only because of that:
    // the cross-link says it.
    if (file && !cut && place.size > counted * w.cluster_bytes) {
        Finding f = finding(FindingKind::CHAIN_SHORTER, Repair::SIZE, last != 0 ? last : 0, place);
        f.clusters = static_cast<uint32_t>(counted);
        add(w, f);
    }
}

// The dot entries of a subdirectory: "." names the directory, ".." its parent (0 for the root).
void check_dot_entry(Walk& w, const PendingDirectory& dir, const EntryPlace& place, bool dot) {
    const uint32_t expected = dot ? dir.place.start : dir.parent_start;
    const bool is_directory = (place.attributes & dir_entry::ATTR_DIRECTORY) != 0;
    if (is_directory && place.start == expected) return;
    Finding f = finding(dot ? FindingKind::BAD_DOT : FindingKind::BAD_DOT_DOT, Repair::ENTRY,
                        dir.clusters.empty() ? 0 : dir.clusters.front(), place);
    f.value = expected;
    add(w, f);
}

// What walk_directory has met of a directory so far.
struct DirectoryWalk {
    const PendingDirectory& dir;
    bool root = false;
    bool dot = false;
    bool dot_dot = false;
};

// Entry i of a directory, as the findings name it.
EntryPlace entry_place(const Walk& w, const PendingDirectory& dir, const uint8_t* raw, std::size_t i) {
    EntryPlace place;
    place.valid = true;
    place.dir_cluster = dir.place.start;
    place.dir_path = dir.place.path;
    place.path = child_path(dir.place.path, shown_name(raw));
    place.index = static_cast<uint32_t>(i);
    place.start = dir_entry::start_cluster(raw, fat_is_32bit(w.params));
    place.size = dir_entry::file_size(raw);
    place.attributes = dir_entry::attributes(raw);
    return place;
}

// An entry in use behind a directory's end mark (an entry zeroed whole ends the directory
// early): counted, and its start kept, so that its chain is not taken for one of no entry.
void note_entry_behind_end(Walk& w, const PendingDirectory& dir, const uint8_t* raw, std::size_t i, uint32_t& in_use) {
    if (raw[0] == dir_entry::END_MARK || raw[0] == dir_entry::DELETED_MARK || dir_entry::is_long_name_piece(raw)) return;
    ++in_use;
    const EntryPlace place = entry_place(w, dir, raw, i);
    if (w.is_cluster(place.start)) w.hidden.emplace(place.start, place);
}

// One entry of a directory: it claims its chain, a dot entry is checked, and a subdirectory is
// handed back to be walked next.
void walk_entry(Walk& w, DirectoryWalk& d, const uint8_t* raw, uint32_t index,
                std::vector<PendingDirectory>& subdirectories) {
    const PendingDirectory& dir = d.dir;
    if (raw[0] == dir_entry::DELETED_MARK || dir_entry::is_long_name_piece(raw)) return;
    const uint8_t attributes = dir_entry::attributes(raw);
    if ((attributes & dir_entry::ATTR_VOLUME) != 0) return;
    EntryPlace place;
    place.valid = true;
    place.dir_cluster = dir.place.start;
    place.dir_path = dir.place.path;
    place.path = child_path(dir.place.path, shown_name(raw));
    place.index = index;
    place.start = dir_entry::start_cluster(raw, fat_is_32bit(w.params));
    if (w.pending) place.start = start_after_changes(place.start, w.pending->start_changes);
    place.size = dir_entry::file_size(raw);
    place.attributes = attributes;
    const bool directory = (attributes & dir_entry::ATTR_DIRECTORY) != 0;
    if (directory && place.size != 0)
        add(w, finding(FindingKind::DIRECTORY_SIZE, Repair::ENTRY, 0, place));
    const bool is_dot = named(raw, dir_entry::DOT_NAME);
    const bool is_dot_dot = named(raw, dir_entry::DOT_DOT_NAME);
    if (is_dot || is_dot_dot) {
        if (d.root) {
            add(w, finding(FindingKind::DOT_IN_ROOT, Repair::ENTRY, 0, place));
        } else {
            check_dot_entry(w, dir, place, is_dot);
            (is_dot ? d.dot : d.dot_dot) = true;
        }
        return;
    }
    ++w.out.files;
    if (directory && place.start == 0) {
        add(w, finding(FindingKind::DIRECTORY_AT_ROOT, Repair::ENTRY, 0, place));
        return;
    }
    const uint32_t id = ++w.last_id;
    w.holders.emplace_back(id, place);
    const uint32_t used = w.out.used_clusters;
    const uint32_t tailed = w.tailed;
    const std::size_t longer = w.longer.size();
    PendingDirectory sub;
    walk_chain(w, id, place, directory, directory ? &sub.clusters : nullptr);
    // An entry that holds no cluster is named nowhere (but by a listed CHAIN_LONGER, of which
    // there are few): its number goes to the next one, so that the numbers stay below the
    // table's TAIL bit however many entries the directories hold.
    if (w.out.used_clusters == used && w.tailed == tailed) {
        w.holders.pop_back();
        if (w.longer.size() == longer) --w.last_id;
    }
    if (!directory || sub.clusters.empty()) return;
    sub.place = place;
    sub.place.path = child_path(place.path, "\\");
    sub.parent_start = dir.place.start;
    subdirectories.push_back(std::move(sub));
}

// Walks the entries of one directory, block by block as it reads them: the root's sectors or
// a subdirectory's claimed clusters, up to the end mark (a chain may claim the whole volume
// behind it, and no block behind it is read). A block that cannot be read is a finding; its
// entries count as empty. The subdirectories met are handed back in the order of their entries.
void walk_directory(Walk& w, const PendingDirectory& dir, std::vector<PendingDirectory>& subdirectories) {
    const DriveParams& p = w.params;
    DirectoryWalk d{dir};
    d.root = dir.place.start == 0;
    // A FAT32 root is read from the clusters its chain claimed, as a subdirectory is.
    const bool root = d.root && has_fixed_root(p);
    const uint32_t count = root ? (p.first_data_sector > p.root_dir_sector ? p.first_data_sector - p.root_dir_sector : 0)
                                : static_cast<uint32_t>(dir.clusters.size());
    const uint32_t block_bytes = root ? p.bytes_per_sector : w.cluster_bytes;
    const uint32_t entries_per_block = block_bytes / dir_entry::BYTES;
    // Behind the end mark the walk reads on while a block begins with an entry (a zeroed entry
    // ended the directory early, and entries stand behind it), counting what is in use there;
    // the first block that begins with an end mark too ends the reading.
    bool ended = false;
    std::size_t end_index = 0;
    uint32_t behind_end = 0;
    for (uint32_t k = 0; k < count; ++k) {
        const uint32_t sector = root ? p.root_dir_sector + k : first_sector_of_cluster(p, dir.clusters[k]);
        const uint16_t sectors = static_cast<uint16_t>(root ? 1 : sectors_per_cluster(p));
        // A cluster the check's copy is to fill holds that copy once the changes are written.
        const std::vector<uint8_t>* copy = root || !w.pending ? nullptr : pending_cluster_bytes(*w.pending, dir.clusters[k]);
        if (copy != nullptr && copy->size() >= block_bytes) {
            std::copy(copy->begin(), copy->begin() + block_bytes, w.block.begin());
        } else if (absolute_io(ABS_READ, w.drive, sector, sectors, w.block.data()) != 0) {
            if (ended) break;
            Finding f = finding(FindingKind::UNREADABLE_DIRECTORY, Repair::CHECK, root ? 0 : dir.clusters[k], dir.place);
            f.value = sector;
            add(w, f);
            continue;
        }
        if (ended && w.block[0] == dir_entry::END_MARK) break;
        for (uint32_t j = 0; j < entries_per_block; ++j) {
            const uint8_t* raw = w.block.data() + static_cast<std::size_t>(j) * dir_entry::BYTES;
            const std::size_t index = std::size_t{k} * entries_per_block + j;
            if (ended) {
                note_entry_behind_end(w, dir, raw, index, behind_end);
            } else if (raw[0] == dir_entry::END_MARK) {
                ended = true;
                end_index = index;
            } else {
                walk_entry(w, d, raw, static_cast<uint32_t>(index), subdirectories);
            }
        }
    }
    if (behind_end != 0) {
        const std::size_t block = end_index / entries_per_block;
        const uint32_t cluster = root || block >= dir.clusters.size() ? 0 : dir.clusters[block];
        Finding f = finding(FindingKind::ENTRIES_BEHIND_END, Repair::SECTOR, cluster, dir.place);
        f.clusters = behind_end;
        f.value = static_cast<uint32_t>(end_index);
        add(w, f);
    }
    if (d.root || dir.clusters.empty()) return;
    const uint32_t first = dir.clusters.front();
    if (!d.dot) add(w, finding(FindingKind::DOT_MISSING, Repair::ENTRY, first, dir.place));
    if (!d.dot_dot) add(w, finding(FindingKind::DOT_DOT_MISSING, Repair::ENTRY, first, dir.place));
}

// Whether a cluster's first bytes begin like a directory: an entry "." marked as one.
bool starts_like_directory(const uint8_t* bytes) {
    return named(bytes, dir_entry::DOT_NAME) && (bytes[dir_entry::ATTRIBUTES] & dir_entry::ATTR_DIRECTORY) != 0;
}

// A lost chain that an entry of a lost directory starts at comes back when that directory is
// relinked (or its entry seen again): it is for the directory's repair, not maKfil nor a relink
// of its own (an entry of its own would keep the directory out, its chain running into one in
// use). Each lost directory's chain is read, up to its length.
void name_chains_in_lost_directories(Walk& w) {
    std::unordered_map<uint32_t, std::pair<EntryPlace, Repair>> inside;   // by start: the entry, its folder's repair
    const uint32_t sectors = sectors_per_cluster(w.params);
    std::vector<uint8_t> block(w.cluster_bytes, 0);
    for (const Finding& f : w.out.findings) {
        // A lost directory, or one whose entry lies behind an end mark.
        const bool directory = f.repair == Repair::LOST_DIRECTORIES ||
                               (f.repair == Repair::SECTOR && f.bytes_read && starts_like_directory(f.first_bytes));
        if (f.kind != FindingKind::LOST_CHAIN || !directory) continue;
        PendingDirectory lost;
        lost.place.start = f.cluster;
        uint32_t c = f.cluster;
        for (uint32_t k = 0; k < f.clusters && w.is_cluster(c); ++k, c = w.fat.at(c)) {
            if (block.empty() ||
                absolute_io(ABS_READ, w.drive, first_sector_of_cluster(w.params, c), static_cast<uint16_t>(sectors),
                            block.data()) != 0)
                break;
            bool ended = false;
            for (std::size_t i = 0; i + dir_entry::BYTES <= block.size(); i += dir_entry::BYTES) {
                const uint8_t* raw = block.data() + i;
                if (raw[0] == dir_entry::END_MARK) {
                    ended = true;
                    break;
                }
                if (raw[0] == dir_entry::DELETED_MARK || dir_entry::is_long_name_piece(raw) ||
                    named(raw, dir_entry::DOT_NAME) || named(raw, dir_entry::DOT_DOT_NAME))
                    continue;
                const EntryPlace place = entry_place(w, lost, raw, i / dir_entry::BYTES);
                if (w.is_cluster(place.start) && place.start != f.cluster)
                    inside.emplace(place.start, std::pair{place, f.repair});
            }
            if (ended) break;
        }
    }
    for (Finding& f : w.out.findings) {
        if (f.kind != FindingKind::LOST_CHAIN || (f.repair != Repair::MAKE_FILE && f.repair != Repair::LOST_DIRECTORIES))
            continue;
        const auto entry = inside.find(f.cluster);
        if (entry == inside.end()) continue;
        f.other = entry->second.first;
        f.repair = entry->second.second;
    }
}

// The clusters in use that no entry reached, as chains: a chain starts at a lost cluster that
// no other lost cluster links to; what is left then are chains that close on themselves.
void find_lost_chains(Walk& w) {
    const uint32_t highest = w.highest;
    const auto lost = [&](uint32_t c) {
        const uint32_t value = w.fat.at(c);
        return w.owner_of(c) == 0 && w.tail_of(c) == 0 && value != 0 && !w.is_bad(value);
    };
    std::vector<bool> linked(static_cast<std::size_t>(highest) + 2, false);
    for (uint32_t c = 2; c <= highest; ++c) {
        if (!lost(c)) continue;
        ++w.out.lost_clusters;
        const uint32_t next = w.fat.at(c);
        if (w.is_cluster(next) && lost(next)) linked[next] = true;
    }
    std::vector<bool> taken(static_cast<std::size_t>(highest) + 2, false);
    std::vector<uint8_t> sector(w.params.bytes_per_sector, 0);
    for (int pass = 0; pass < 2; ++pass) {
        for (uint32_t head = 2; head <= highest; ++head) {
            if (!lost(head) || taken[head] || (pass == 0 && linked[head])) continue;
            Finding f;
            f.kind = FindingKind::LOST_CHAIN;
            f.repair = Repair::MAKE_FILE;
            f.cluster = head;
            f.loops = pass == 1;
            for (uint32_t c = head; w.is_cluster(c) && lost(c) && !taken[c]; c = w.fat.at(c)) {
                taken[c] = true;
                ++f.clusters;
            }
            // The check's copy of the cluster, when one waits for it, is what it will hold.
            const std::vector<uint8_t>* copy = w.pending ? pending_cluster_bytes(*w.pending, head) : nullptr;
            const bool from_copy = copy != nullptr && copy->size() >= sector.size();
            if (from_copy) std::copy(copy->begin(), copy->begin() + static_cast<long>(sector.size()), sector.begin());
            const bool read = from_copy ||
                              absolute_io(ABS_READ, w.drive, first_sector_of_cluster(w.params, head), 1, sector.data()) == 0;
            if (!sector.empty() && read) {
                f.bytes_read = true;
                std::memcpy(f.first_bytes, sector.data(), std::min(sector.size(), FINDING_BYTES));
                if (sector.size() >= dir_entry::BYTES && starts_like_directory(sector.data()))
                    f.repair = Repair::LOST_DIRECTORIES;
            }
            const auto hidden = w.hidden.find(head);
            if (hidden != w.hidden.end()) {
                f.other = hidden->second;
                f.repair = Repair::SECTOR;
            }
            add(w, f);
        }
    }
    name_chains_in_lost_directories(w);
}

// The copies' findings are listed always, behind as many others as there are: there are few.
// The copies are compared with the one the volume reads (a FAT32 volume's active copy). A copy
// that a FAT32 volume with mirroring off does not keep is no finding when it differs: nothing
// reads or writes it, and it holds whatever it held when mirroring was turned off.
void compare_copies(Walk& w) {
    FatCopies copies;
    const int reference = active_fat_copy(w.params);
    if (compare_fat_copies(w.drive, w.params, reference, copies) != 1) {
        Finding f;
        f.kind = FindingKind::UNREADABLE_COPY;
        f.repair = Repair::COPIES;
        f.value = static_cast<uint32_t>(reference + 1);
        w.out.findings.push_back(f);
        return;
    }
    for (int copy = 0; copy < copies.copies; ++copy) {
        if (copy == reference || !fat_copy_kept(w.params, copy)) continue;
        Finding f;
        f.repair = Repair::COPIES;
        f.value = static_cast<uint32_t>(copy + 1);
        if (!copies.readable[static_cast<std::size_t>(copy)]) {
            f.kind = FindingKind::UNREADABLE_COPY;
        } else if (copies.differing[static_cast<std::size_t>(copy)] != 0) {
            f.kind = FindingKind::COPIES_DIFFER;
            f.clusters = copies.differing[static_cast<std::size_t>(copy)];
            f.cluster = copies.entries.empty() ? 0 : copies.entries.front();
        } else {
            continue;
        }
        w.out.findings.push_back(f);
    }
}

// A FAT32 root is a chain like any directory's, from the boot sector's root cluster: it claims
// its clusters first, as the root's own (a subdirectory that names one of them is cross-linked
// with the root, and none of them is lost). Its place keeps start 0: ".." names the root so.
void claim_root_chain(Walk& w, PendingDirectory& root) {
    if (has_fixed_root(w.params)) return;
    EntryPlace place = root.place;
    place.start = w.params.root_cluster;
    const uint32_t id = ++w.last_id;
    w.holders.emplace_back(id, place);
    walk_chain(w, id, place, true, &root.clusters);
    // A root whose first cluster the FAT marks free (a zeroed FAT) is still read there: its
    // entries are what shows that the FAT is lost, and what a rebuild goes by.
    const uint32_t first = place.start;
    if (root.clusters.empty() && w.is_cluster(first) && w.owner_of(first) == 0) {
        w.set_owner(first, id);
        ++w.out.used_clusters;
        root.clusters.push_back(first);
    }
}

// A chain that runs on past its size into clusters another entry holds (met before it, or
// after it in the walk): the size is not to be raised to the chain then, the chain is to be
// cut, and the finding names the entry it runs into.
void tails_into_other_entries(Walk& w) {
    for (const auto& [index, id] : w.longer) {
        Finding& f = w.out.findings[index];
        uint32_t steps = 0;
        for (uint32_t c = f.cluster; w.is_cluster(c) && steps <= w.highest; c = w.fat.at(c), ++steps) {
            if (w.owner_of(c) != 0 && w.owner_of(c) != id) {
                f.other = w.holder(w.owner_of(c));
                f.repair = Repair::CHAIN;
                break;
            }
            if (w.tail_of(c) != id) break;
        }
    }
}

// Two findings that one wrong link explains point at that link, for cHain:
// - an entry's chain that runs on past its size while another entry runs into its clusters took
//   that entry's clusters (a link into them), and cutting it to its size would keep them;
// - a file's chain that ends short of its size where a lost chain of just the clusters missing
//   starts at the next cluster lost its link to that chain (a cut), and Size would drop them.
void point_at_wrong_links(Walk& w) {
    std::vector<Finding>& findings = w.out.findings;
    std::map<std::pair<uint32_t, uint32_t>, Finding*> longer;
    for (Finding& f : findings)
        if (f.kind == FindingKind::CHAIN_LONGER && !f.other.valid) longer.emplace(std::pair{f.entry.dir_cluster, f.entry.index}, &f);
    for (const Finding& cross : findings) {
        if (cross.kind != FindingKind::CROSS_LINK || !cross.other.valid) continue;
        const auto owner = longer.find({cross.other.dir_cluster, cross.other.index});
        if (owner == longer.end() || owner->second->other.valid) continue;
        owner->second->other = cross.entry;
        owner->second->repair = Repair::CHAIN;
    }
    std::unordered_map<uint32_t, Finding*> lost;
    for (Finding& f : findings)
        if (f.kind == FindingKind::LOST_CHAIN && f.repair == Repair::MAKE_FILE && !f.loops) lost.emplace(f.cluster, &f);
    for (Finding& shorter : findings) {
        if (shorter.kind != FindingKind::CHAIN_SHORTER || shorter.cluster < 2 || w.cluster_bytes == 0) continue;
        const uint64_t needed = (uint64_t{shorter.entry.size} + w.cluster_bytes - 1) / w.cluster_bytes;
        const auto next = lost.find(shorter.cluster + 1);
        if (next == lost.end() || shorter.clusters + uint64_t{next->second->clusters} != needed) continue;
        shorter.repair = Repair::CHAIN;
        next->second->repair = Repair::CHAIN;
        next->second->other = shorter.entry;
    }
}

// A FAT that is mostly lost (zeroed, or overwritten) leaves most entries starting at free
// clusters: no chain can be mended one by one then, and the repair is a FAT rebuilt from the
// tree. At least two such entries, and half of those walked.
void suggest_rebuild(const Walk& w, ConsistencyReport& out) {
    const uint32_t starts_free = w.starts_free;
    if (starts_free < 2 || 2 * starts_free < out.files) return;
    // The same entries' chains, short of their sizes for that alone, come back with the rebuild:
    // Size would cut each such file to nothing.
    std::set<std::pair<uint32_t, uint32_t>> rebuilt;
    for (Finding& f : out.findings) {
        if (f.kind != FindingKind::START_FREE) continue;
        f.repair = Repair::REBUILD;
        rebuilt.insert({f.entry.dir_cluster, f.entry.index});
    }
    for (Finding& f : out.findings)
        if (f.kind == FindingKind::CHAIN_SHORTER && rebuilt.count({f.entry.dir_cluster, f.entry.index}) != 0)
            f.repair = Repair::REBUILD;
}

// The root as a directory to walk. Its path is one backslash, filled in rather than copied from
// a literal: GCC 12 at -O3 takes the literal's copy into a vector's element for an overlapping
// one (-Wrestrict, GCC bug 105329).
PendingDirectory root_directory() {
    PendingDirectory root;
    root.place.valid = true;
    root.place.path.assign(1, '\\');
    root.place.dir_path = root.place.path;
    root.place.attributes = dir_entry::ATTR_DIRECTORY;
    return root;
}

}  // namespace

int check_consistency(int drive, const DriveParams& params, const FatImage& fat, ConsistencyReport& out,
                      const VolumeSession* pending) {
    out = ConsistencyReport{};
    Walk w(drive, params, fat, out);
    w.pending = pending;
    w.highest = params.highest_cluster;
    w.cluster_bytes = bytes_per_cluster(params);
    try {
        w.claim.assign(static_cast<std::size_t>(w.highest) + 2, 0);
        w.block.assign(std::max<std::size_t>(w.cluster_bytes, params.bytes_per_sector), 0);
        // Depth first, each directory's entries before its subdirectories, as a checker goes.
        std::vector<PendingDirectory> stack;
        stack.push_back(root_directory());
        claim_root_chain(w, stack.back());
        while (!stack.empty()) {
            PendingDirectory dir = std::move(stack.back());
            stack.pop_back();
            if (dir.place.start != 0) ++out.directories;
            std::vector<PendingDirectory> subdirectories;
            walk_directory(w, dir, subdirectories);
            for (auto it = subdirectories.rbegin(); it != subdirectories.rend(); ++it) stack.push_back(std::move(*it));
        }
        tails_into_other_entries(w);
        find_lost_chains(w);
        // The copies are compared with the first copy held whole: the table goes first.
        std::vector<uint32_t>().swap(w.claim);
        point_at_wrong_links(w);
        compare_copies(w);
        suggest_rebuild(w, out);
        // FAT copies that differ come first: where copy 1 is the damaged one, every other
        // finding is its doing, and their repairs (Size, maKfil) would cut files that taking
        // the good copy brings back.
        std::stable_partition(out.findings.begin(), out.findings.end(), [](const Finding& f) {
            return f.kind == FindingKind::COPIES_DIFFER || f.kind == FindingKind::UNREADABLE_COPY;
        });
    } catch (const std::bad_alloc&) {
        out = ConsistencyReport{};
        return -1;
    }
    return 1;
}
