#include "disk/consistency.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <unordered_map>

#include "disk/fat_copies.h"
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
    // One table, not two (a 2 TB FAT32 volume has 64 M clusters): a tail cluster that a later
    // chain holds too, which only a cross-linked volume has, keeps its tail entry aside.
    static constexpr uint32_t TAIL = 0x80000000u;
    std::vector<uint32_t> claim;
    std::unordered_map<uint32_t, uint32_t> tail_under_owner;
    uint32_t owner_of(uint32_t c) const { return (claim[c] & TAIL) != 0 ? 0 : claim[c]; }
    uint32_t tail_of(uint32_t c) const {
        if ((claim[c] & TAIL) != 0) return claim[c] & ~TAIL;
        if (claim[c] == 0) return 0;
        const auto at = tail_under_owner.find(c);
        return at == tail_under_owner.end() ? 0 : at->second;
    }
    // Only for a cluster that no chain holds yet.
    void set_owner(uint32_t c, uint32_t id) {
        if ((claim[c] & TAIL) != 0) tail_under_owner[c] = claim[c] & ~TAIL;
        claim[c] = id;
    }
    // Only for a cluster that is neither held nor a tail yet.
    void set_tail(uint32_t c, uint32_t id) { claim[c] = id | TAIL; }
    std::vector<EntryPlace> entries;    // entry n is entries[n - 1]
    // The CHAIN_LONGER findings (their index) and the entry each is about.
    std::vector<std::pair<std::size_t, uint32_t>> longer;
    std::vector<uint8_t> block;
    ConsistencyReport& out;

    Walk(int d, const DriveParams& p, const FatImage& f, ConsistencyReport& r) : drive(d), params(p), fat(f), out(r) {}

    bool is_bad(uint32_t value) const { return value == fat.bad_cluster_mark(); }
    bool is_cluster(uint32_t value) const { return value >= 2 && value <= highest; }
};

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
        w.out.findings.push_back(f);
    }
    for (uint32_t c = w.is_cluster(start) ? start : 0; c != 0;) {
        const uint32_t value = w.fat.at(c);
        if (w.owner_of(c) == id) {
            Finding f = finding(FindingKind::LOOP, Repair::CHAIN, last, place);
            f.clusters = static_cast<uint32_t>(counted);
            f.value = c;
            w.out.findings.push_back(f);
            break;
        }
        if (value == 0 || w.is_bad(value)) {
            const bool first = counted == 0;
            const FindingKind kind = value == 0 ? (first ? FindingKind::START_FREE : FindingKind::RUNS_INTO_FREE)
                                                : (first ? FindingKind::START_BAD : FindingKind::RUNS_INTO_BAD);
            Finding f = finding(kind, value == 0 ? Repair::CHAIN : Repair::CHECK, first ? c : last, place);
            f.value = c;
            f.clusters = static_cast<uint32_t>(counted);
            w.out.findings.push_back(f);
            break;
        }
        if (file && place.size <= counted * w.cluster_bytes) {
            Finding f = finding(FindingKind::CHAIN_LONGER, Repair::SIZE, c, place);
            f.clusters = static_cast<uint32_t>(counted);
            w.longer.push_back({w.out.findings.size(), id});
            w.out.findings.push_back(f);
            uint32_t closing = 0;
            if (w.owner_of(c) == 0 && mark_tail(w, id, c, closing)) {
                Finding loop = finding(FindingKind::LOOP, Repair::CHAIN, closing, place);
                loop.clusters = static_cast<uint32_t>(counted);
                w.out.findings.push_back(loop);
            }
            break;
        }
        if (w.owner_of(c) != 0) {
            Finding f = finding(FindingKind::CROSS_LINK, Repair::CHAIN, c, place);
            f.other = w.entries[w.owner_of(c) - 1];
            f.clusters = static_cast<uint32_t>(counted);
            w.out.findings.push_back(f);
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
            w.out.findings.push_back(f);
            break;
        }
        c = value;
    }
    // A chain cut where it runs into another entry's clusters is short only because of that:
    // the cross-link says it.
    if (file && !cut && place.size > counted * w.cluster_bytes) {
        Finding f = finding(FindingKind::CHAIN_SHORTER, Repair::SIZE, last != 0 ? last : 0, place);
        f.clusters = static_cast<uint32_t>(counted);
        w.out.findings.push_back(f);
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
    w.out.findings.push_back(f);
}

struct DirectoryBlocks {
    std::vector<uint8_t> bytes;         // the directory's entries, block after block
    std::vector<bool> unreadable;       // per entry: its block could not be read
};

// Reads the root's sectors, up to the one that begins with the end mark, or a subdirectory's
// claimed clusters. A block that cannot be read is a finding; its entries count as empty.
void read_blocks(Walk& w, const PendingDirectory& dir, DirectoryBlocks& blocks) {
    const DriveParams& p = w.params;
    const bool root = dir.place.start == 0;
    const uint32_t count = root ? (p.first_data_sector > p.root_dir_sector ? p.first_data_sector - p.root_dir_sector : 0)
                                : static_cast<uint32_t>(dir.clusters.size());
    const uint32_t block_bytes = root ? p.bytes_per_sector : w.cluster_bytes;
    const uint32_t entries_per_block = block_bytes / dir_entry::BYTES;
    for (uint32_t k = 0; k < count; ++k) {
        const uint32_t sector = root ? p.root_dir_sector + k : first_sector_of_cluster(p, dir.clusters[k]);
        const uint16_t sectors = static_cast<uint16_t>(root ? 1 : sectors_per_cluster(p));
        const bool read = absolute_io(ABS_READ, w.drive, sector, sectors, w.block.data()) == 0;
        if (!read) {
            Finding f = finding(FindingKind::UNREADABLE_DIRECTORY, Repair::CHECK, root ? 0 : dir.clusters[k], dir.place);
            f.value = sector;
            w.out.findings.push_back(f);
            std::fill(w.block.begin(), w.block.begin() + block_bytes, uint8_t{0xE5});
        }
        blocks.bytes.insert(blocks.bytes.end(), w.block.begin(), w.block.begin() + entries_per_block * dir_entry::BYTES);
        blocks.unreadable.insert(blocks.unreadable.end(), entries_per_block, !read);
        // The end mark ends the directory (a root's sectors behind it are not read).
        if (read && root && w.block[0] == dir_entry::END_MARK) break;
    }
}


// Walks the entries of one directory: each claims its chain, dot entries are checked, and the
// subdirectories met are handed back (in the order of their entries) to be walked next.
void walk_directory(Walk& w, const PendingDirectory& dir, std::vector<PendingDirectory>& subdirectories) {
    DirectoryBlocks blocks;
    read_blocks(w, dir, blocks);
    const bool root = dir.place.start == 0;
    bool dot = false;
    bool dot_dot = false;
    const std::size_t count = blocks.bytes.size() / dir_entry::BYTES;
    for (std::size_t i = 0; i < count; ++i) {
        if (blocks.unreadable[i]) continue;
        const uint8_t* raw = blocks.bytes.data() + i * dir_entry::BYTES;
        if (raw[0] == dir_entry::END_MARK) break;
        if (raw[0] == dir_entry::DELETED_MARK || dir_entry::is_long_name_piece(raw)) continue;
        const uint8_t attributes = dir_entry::attributes(raw);
        if ((attributes & dir_entry::ATTR_VOLUME) != 0) continue;
        EntryPlace place;
        place.valid = true;
        place.dir_cluster = dir.place.start;
        place.dir_path = dir.place.path;
        place.path = child_path(dir.place.path, shown_name(raw));
        place.index = static_cast<uint32_t>(i);
        place.start = dir_entry::start_cluster(raw);
        place.size = dir_entry::file_size(raw);
        place.attributes = attributes;
        const bool directory = (attributes & dir_entry::ATTR_DIRECTORY) != 0;
        if (directory && place.size != 0)
            w.out.findings.push_back(finding(FindingKind::DIRECTORY_SIZE, Repair::ENTRY, 0, place));
        const bool is_dot = named(raw, dir_entry::DOT_NAME);
        const bool is_dot_dot = named(raw, dir_entry::DOT_DOT_NAME);
        if (is_dot || is_dot_dot) {
            if (root) {
                w.out.findings.push_back(finding(FindingKind::DOT_IN_ROOT, Repair::ENTRY, 0, place));
            } else {
                check_dot_entry(w, dir, place, is_dot);
                (is_dot ? dot : dot_dot) = true;
            }
            continue;
        }
        ++w.out.files;
        if (directory && place.start == 0) {
            w.out.findings.push_back(finding(FindingKind::DIRECTORY_AT_ROOT, Repair::ENTRY, 0, place));
            continue;
        }
        w.entries.push_back(place);
        const uint32_t id = static_cast<uint32_t>(w.entries.size());
        PendingDirectory sub;
        walk_chain(w, id, place, directory, directory ? &sub.clusters : nullptr);
        if (!directory || sub.clusters.empty()) continue;
        sub.place = place;
        sub.place.path = child_path(place.path, "\\");
        sub.parent_start = dir.place.start;
        subdirectories.push_back(std::move(sub));
    }
    if (root) return;
    const uint32_t first = dir.clusters.front();
    if (!dot) w.out.findings.push_back(finding(FindingKind::DOT_MISSING, Repair::ENTRY, first, dir.place));
    if (!dot_dot) w.out.findings.push_back(finding(FindingKind::DOT_DOT_MISSING, Repair::ENTRY, first, dir.place));
}

// Whether a cluster's first bytes begin like a directory: an entry "." marked as one.
bool starts_like_directory(const uint8_t* bytes) {
    return named(bytes, dir_entry::DOT_NAME) && (bytes[dir_entry::ATTRIBUTES] & dir_entry::ATTR_DIRECTORY) != 0;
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
            if (!sector.empty() && absolute_io(ABS_READ, w.drive, first_sector_of_cluster(w.params, head), 1, sector.data()) == 0) {
                f.bytes_read = true;
                std::memcpy(f.first_bytes, sector.data(), std::min(sector.size(), FINDING_BYTES));
                if (sector.size() >= dir_entry::BYTES && starts_like_directory(sector.data()))
                    f.repair = Repair::LOST_DIRECTORIES;
            }
            w.out.findings.push_back(f);
        }
    }
}

void compare_copies(Walk& w) {
    FatCopies copies;
    if (compare_fat_copies(w.drive, w.params, 0, copies) != 1) {
        Finding f;
        f.kind = FindingKind::UNREADABLE_COPY;
        f.repair = Repair::COPIES;
        f.value = 1;
        w.out.findings.push_back(f);
        return;
    }
    for (int copy = 1; copy < copies.copies; ++copy) {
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

// A chain that runs on past its size into clusters another entry holds (met before it, or
// after it in the walk): the size is not to be raised to the chain then, the chain is to be
// cut, and the finding names the entry it runs into.
void tails_into_other_entries(Walk& w) {
    for (const auto& [index, id] : w.longer) {
        Finding& f = w.out.findings[index];
        uint32_t steps = 0;
        for (uint32_t c = f.cluster; w.is_cluster(c) && steps <= w.highest; c = w.fat.at(c), ++steps) {
            if (w.owner_of(c) != 0 && w.owner_of(c) != id) {
                f.other = w.entries[w.owner_of(c) - 1];
                f.repair = Repair::CHAIN;
                break;
            }
            if (w.tail_of(c) != id) break;
        }
    }
}

// A FAT that is mostly lost (zeroed, or overwritten) leaves most entries starting at free
// clusters: no chain can be mended one by one then, and the repair is a FAT rebuilt from the
// tree. At least two such entries, and half of those walked.
void suggest_rebuild(ConsistencyReport& out) {
    uint32_t starts_free = 0;
    for (const Finding& f : out.findings) starts_free += f.kind == FindingKind::START_FREE;
    if (starts_free < 2 || 2 * starts_free < out.files) return;
    for (Finding& f : out.findings)
        if (f.kind == FindingKind::START_FREE) f.repair = Repair::REBUILD;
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

int check_consistency(int drive, const DriveParams& params, const FatImage& fat, ConsistencyReport& out) {
    out = ConsistencyReport{};
    Walk w(drive, params, fat, out);
    w.highest = params.highest_cluster;
    w.cluster_bytes = bytes_per_cluster(params);
    try {
        w.claim.assign(static_cast<std::size_t>(w.highest) + 2, 0);
        w.block.assign(std::max<std::size_t>(w.cluster_bytes, params.bytes_per_sector), 0);
        // Depth first, each directory's entries before its subdirectories, as a checker goes.
        std::vector<PendingDirectory> stack;
        stack.push_back(root_directory());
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
        w.tail_under_owner.clear();
        compare_copies(w);
        suggest_rebuild(out);
    } catch (const std::bad_alloc&) {
        out = ConsistencyReport{};
        return -1;
    }
    return 1;
}
