#include "disk/dir_tree.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <type_traits>

namespace dir_tree {

namespace {

constexpr uint8_t ATTR_LONG_NAME = ATTR_READ_ONLY | ATTR_HIDDEN | ATTR_SYSTEM | ATTR_VOLUME;
constexpr std::size_t MAX_SLOTS_KEPT = 256;   // free slots kept a directory: enough for any relink

bool in_range(uint32_t cluster, const DriveParams& params) {
    return cluster >= 2 && cluster <= params.highest_cluster;
}

bool claimed(const Claims& claims, uint32_t cluster) {
    return cluster < claims.size() && claims[cluster] != UNCLAIMED;
}

void claim(Claims& claims, uint32_t cluster, uint32_t tag) {
    if (cluster < claims.size()) claims[cluster] = tag;
}

bool name_character(uint8_t c) {
    if (c < 0x20) return false;
    return std::strchr("\"*+,./:;<=>?[\\]|", c) == nullptr;
}

uint32_t root_sectors(const DriveParams& params) {
    if (params.bytes_per_sector == 0) return 0;
    const uint32_t bytes = static_cast<uint32_t>(params.root_entries) * DIR_ENTRY_BYTES;
    uint32_t sectors = (bytes + params.bytes_per_sector - 1u) / params.bytes_per_sector;
    if (params.root_dir_sector + sectors > params.first_data_sector)
        sectors = params.first_data_sector > params.root_dir_sector ? params.first_data_sector - params.root_dir_sector : 0;
    return sectors;
}

// The slots from the end mark at on that are free in the block: the end mark's and those behind
// it whose first byte is the end mark too. Where bytes of another kind follow (a damaged
// directory, or entries hidden behind an end mark written over one in use), the last free slot
// before them stays an end mark, so that an entry put in these slots shows nothing of them.
void take_end_slots(const uint8_t* bytes, std::size_t length, std::size_t at, uint32_t first_sector,
                    std::size_t sector_bytes, WalkedDirectory& dir) {
    std::size_t stop = at;
    while (stop + DIR_ENTRY_BYTES <= length && bytes[stop] == DIR_END_MARK) stop += DIR_ENTRY_BYTES;
    if (stop + DIR_ENTRY_BYTES <= length) stop -= DIR_ENTRY_BYTES;
    for (std::size_t slot = at; slot < stop && dir.free_slots.size() < MAX_SLOTS_KEPT; slot += DIR_ENTRY_BYTES)
        dir.free_slots.push_back({first_sector + static_cast<uint32_t>(slot / sector_bytes),
                                  static_cast<uint16_t>(slot % sector_bytes)});
}

// The entries of one block of a directory (a cluster, or the root's sectors) go into dir.
// true when the block holds the end mark: nothing behind it belongs to the directory.
bool take_entries(const uint8_t* bytes, std::size_t length, uint32_t first_sector, const DriveParams& params,
                  bool first_block, WalkedDirectory& dir) {
    const std::size_t sector_bytes = params.bytes_per_sector;
    for (std::size_t at = 0; at + DIR_ENTRY_BYTES <= length; at += DIR_ENTRY_BYTES) {
        DirEntry entry;
        std::memcpy(entry.raw.data(), bytes + at, DIR_ENTRY_BYTES);
        const EntryPlace place{first_sector + static_cast<uint32_t>(at / sector_bytes),
                               static_cast<uint16_t>(at % sector_bytes)};
        const uint8_t first = entry.name()[0];
        if (first == DIR_DELETED_MARK) {
            if (dir.free_slots.size() < MAX_SLOTS_KEPT) dir.free_slots.push_back(place);
            continue;
        }
        if (first == DIR_END_MARK) {
            take_end_slots(bytes, length, at, first_sector, sector_bytes, dir);
            return true;
        }
        ++dir.used_slots;
        if (first_block && at < 2 * DIR_ENTRY_BYTES && dir.start != 0) {
            if (at == DIR_ENTRY_BYTES && is_dot_entry(entry, 2)) {
                dir.dot_dot = entry.start_cluster(params);
                dir.dot_dot_sector = place.sector;
            }
            if (is_dot_entry(entry, at == 0 ? 1 : 2)) continue;
        }
        const uint8_t attributes = entry.attributes();
        if ((attributes & ATTR_LONG_NAME) == ATTR_LONG_NAME || (attributes & ATTR_VOLUME) != 0) continue;
        if (is_dot_entry(entry, 1) || is_dot_entry(entry, 2)) continue;
        if (!plausible_entry(entry.raw.data())) continue;
        dir.names.push_back(entry_name(entry));
        ((attributes & ATTR_DIRECTORY) != 0 ? dir.subdirs : dir.files).push_back({place, entry});
    }
    return false;
}

// Whether a cluster that follows a directory's last one goes on with it: entries in use from
// its first on, every one plausible, and no subdirectory of its own beginning there.
bool continues_directory(const uint8_t* bytes, std::size_t length, uint32_t cluster, const DriveParams& params) {
    if (length < DIR_ENTRY_BYTES || bytes[0] == DIR_END_MARK) return false;
    if (starts_directory(bytes, length, cluster, params)) return false;
    for (std::size_t at = 0; at + DIR_ENTRY_BYTES <= length; at += DIR_ENTRY_BYTES) {
        if (bytes[at] == DIR_END_MARK) break;
        if (!plausible_entry(bytes + at)) return false;
    }
    return true;
}

// Lays the pending entries that fall into the sectors from first over bytes.
void lay_over(const Disk& disk, uint32_t first, std::vector<uint8_t>& bytes) {
    if (disk.overlay == nullptr) return;
    const uint32_t sector_bytes = disk.params->bytes_per_sector;
    for (const PendingEntry& entry : *disk.overlay) {
        if (entry.sector < first) continue;
        const uint64_t at = static_cast<uint64_t>(entry.sector - first) * sector_bytes + entry.offset;
        if (entry.offset + DIR_ENTRY_BYTES > sector_bytes || at + DIR_ENTRY_BYTES > bytes.size()) continue;
        std::memcpy(bytes.data() + at, entry.bytes.data(), DIR_ENTRY_BYTES);
    }
}

void read_fixed_root(const Disk& disk, WalkedDirectory& dir) {
    const DriveParams& params = *disk.params;
    const uint32_t sectors = root_sectors(params);
    std::vector<uint8_t> bytes;
    for (uint32_t k = 0; k < sectors; ++k) {
        if (read_sector(disk, params.root_dir_sector + k, bytes) != 0) {
            dir.unreadable = true;
            continue;
        }
        std::size_t length = bytes.size();
        const std::size_t left = static_cast<std::size_t>(params.root_entries) * DIR_ENTRY_BYTES -
                                 static_cast<std::size_t>(k) * params.bytes_per_sector;
        length = std::min(length, left);
        if (take_entries(bytes.data(), length, params.root_dir_sector + k, params, k == 0, dir)) return;
    }
}

// Reads a directory's clusters from first on: a subdirectory's from its own first cluster, a
// FAT32 root's from the boot sector's root cluster (dir.start stays 0 for the root, as its
// subdirectories' ".." entries name it).
void read_cluster_chain(const Disk& disk, const FatImage& fat, ChainBy chain_by, uint32_t tag, Claims& claims,
                        uint32_t first, WalkedDirectory& dir) {
    const DriveParams& params = *disk.params;
    const bool by_content = chain_by == ChainBy::CONTENT ||
                            (chain_by == ChainBy::FAT_OR_CONTENT && fat.at(first) == 0);
    const std::size_t cluster_bytes = bytes_per_cluster(params);
    const std::size_t most = cluster_bytes == 0 ? 0 : std::max<std::size_t>(1, DIR_BUFFER_BYTES / cluster_bytes);
    std::vector<uint8_t> bytes;
    uint32_t cluster = first;
    bool have = false;     // bytes hold cluster already (read to see whether it goes on)
    while (dir.clusters.size() < most) {
        claim(claims, cluster, tag);
        dir.clusters.push_back(cluster);
        bool ended = false;
        if (!have && read_clusters(disk, cluster, 1, bytes) != 0) {
            dir.unreadable = true;
            if (by_content) return;
        } else {
            ended = take_entries(bytes.data(), bytes.size(), first_sector_of_cluster(params, cluster), params,
                                 dir.clusters.size() == 1, dir);
        }
        have = false;
        if (by_content) {
            const uint32_t next = cluster + 1;
            if (ended || !in_range(next, params) || claimed(claims, next)) return;
            // Where the FAT is trusted for the rest, a cluster it holds in use is another chain's.
            if (chain_by == ChainBy::FAT_OR_CONTENT && fat.at(next) != 0) return;
            // The directory may go on in a cluster that cannot be read: what it holds is not known.
            if (read_clusters(disk, next, 1, bytes) != 0) {
                dir.unreadable = true;
                return;
            }
            if (!continues_directory(bytes.data(), bytes.size(), next, params)) return;
            have = true;
            cluster = next;
            continue;
        }
        const uint32_t next = fat.at(cluster);
        if (fat.is_end_value(next)) return;
        // A link into a free cluster is as broken as one out of range: the cluster is not the
        // directory's.
        if (!in_range(next, params) || claimed(claims, next) || fat.at(next) == 0) {
            dir.ends_open = true;
            dir.loops = claimed(claims, next) && claims[next] == tag;
            dir.crosses = claimed(claims, next) && !dir.loops;
            return;
        }
        cluster = next;
    }
    dir.ends_open = true;
}

// The root: the fixed sectors behind the FATs, or on FAT32 a chain like any directory's. A
// FAT32 root whose first cluster lies outside the volume or is claimed already is no root to read.
void read_root(const Disk& disk, const FatImage& fat, ChainBy chain_by, uint32_t tag, Claims& claims,
               WalkedDirectory& dir) {
    const DriveParams& params = *disk.params;
    if (has_fixed_root(params)) {
        read_fixed_root(disk, dir);
        return;
    }
    const uint32_t first = params.root_cluster;
    if (!in_range(first, params) || claimed(claims, first)) {
        dir.unreadable = true;
        return;
    }
    read_cluster_chain(disk, fat, chain_by, tag, claims, first, dir);
}

}  // namespace

void set_fat_entry(FatImage& image, uint32_t cluster, uint32_t value) {
    using Entry = std::decay_t<decltype(image.entries[0])>;
    if (cluster < image.entries.size()) image.entries[cluster] = static_cast<Entry>(value);
}

std::string entry_name(const DirEntry& entry) {
    std::string name;
    for (int i = 0; i < DIR_NAME_BYTES; ++i) {
        uint8_t c = entry.name()[i];
        if (i == 0 && c == 0x05) c = DIR_DELETED_MARK;
        if (c != ' ') name += static_cast<char>(c);
    }
    std::string ext;
    for (int i = 0; i < DIR_EXT_BYTES; ++i)
        if (entry.ext()[i] != ' ') ext += static_cast<char>(entry.ext()[i]);
    if (!ext.empty()) name += "." + ext;
    return name;
}

bool plausible_entry(const uint8_t* bytes) {
    const uint8_t first = bytes[0];
    if (first == DIR_END_MARK || first == DIR_DELETED_MARK) return true;
    const uint8_t attributes = bytes[dir_entry::ATTRIBUTES];
    if ((attributes & ATTR_LONG_NAME) == ATTR_LONG_NAME) return (attributes & 0xC0) == 0;
    if ((attributes & 0xC0) != 0) return false;
    if (first == ' ') return false;
    for (std::size_t i = 0; i < dir_entry::STORED_NAME_BYTES; ++i) {
        const uint8_t c = bytes[i];
        if (i == 0 && c == 0x05) continue;
        if (c == '.' && (std::memcmp(bytes, dir_entry::DOT_NAME, dir_entry::STORED_NAME_BYTES) == 0 ||
                         std::memcmp(bytes, dir_entry::DOT_DOT_NAME, dir_entry::STORED_NAME_BYTES) == 0))
            continue;
        if (!name_character(c)) return false;
    }
    return true;
}

bool is_dot_entry(const DirEntry& entry, int dots) {
    return std::memcmp(entry.name(), dots == 1 ? dir_entry::DOT_NAME : dir_entry::DOT_DOT_NAME,
                       dir_entry::STORED_NAME_BYTES) == 0 &&
           (entry.attributes() & ATTR_DIRECTORY) != 0;
}

bool starts_directory(const uint8_t* bytes, std::size_t length, uint32_t cluster, const DriveParams& params) {
    if (length < 2 * DIR_ENTRY_BYTES) return false;
    DirEntry dot;
    DirEntry dot_dot;
    std::memcpy(dot.raw.data(), bytes, DIR_ENTRY_BYTES);
    std::memcpy(dot_dot.raw.data(), bytes + DIR_ENTRY_BYTES, DIR_ENTRY_BYTES);
    if (!is_dot_entry(dot, 1) || !is_dot_entry(dot_dot, 2)) return false;
    if (dot.start_cluster(params) != cluster) return false;
    const uint32_t parent = dot_dot.start_cluster(params);
    if (parent != 0 && !in_range(parent, params)) return false;
    const std::size_t first_sector = std::min<std::size_t>(length, params.bytes_per_sector);
    for (std::size_t at = 2 * DIR_ENTRY_BYTES; at + DIR_ENTRY_BYTES <= first_sector; at += DIR_ENTRY_BYTES) {
        if (bytes[at] == DIR_END_MARK) break;
        if (!plausible_entry(bytes + at)) return false;
    }
    return true;
}

int read_clusters(const Disk& disk, uint32_t first, uint32_t count, std::vector<uint8_t>& out) {
    const DriveParams& params = *disk.params;
    const uint32_t per_cluster = sectors_per_cluster(params);
    if (count == 0 || !in_range(first, params) || first + count - 1 > params.highest_cluster) return -1;
    const uint64_t sectors = static_cast<uint64_t>(per_cluster) * count;
    if (per_cluster == 0 || sectors > 0xFFFF) return -1;
    try {
        out.assign(static_cast<std::size_t>(sectors) * params.bytes_per_sector, 0);
    } catch (const std::bad_alloc&) {
        return -1;
    }
    const uint32_t sector = first_sector_of_cluster(params, first);
    if (absolute_io(ABS_READ, disk.drive, sector, static_cast<uint16_t>(sectors), out.data()) != 0) return -1;
    lay_over(disk, sector, out);
    return 0;
}

int read_sector(const Disk& disk, uint32_t sector, std::vector<uint8_t>& out) {
    try {
        out.assign(disk.params->bytes_per_sector, 0);
    } catch (const std::bad_alloc&) {
        return -1;
    }
    if (out.empty() || absolute_io(ABS_READ, disk.drive, sector, 1, out.data()) != 0) return -1;
    lay_over(disk, sector, out);
    return 0;
}

void walk_directories(const Disk& disk, const FatImage& fat, ChainBy chain_by, uint32_t start, uint32_t parent,
                       uint32_t tag, Claims& claims, std::vector<WalkedDirectory>& out, bool below) {
    const DriveParams& params = *disk.params;
    struct Pending {
        uint32_t start;
        uint32_t parent;
        std::size_t named_by;   // the record of the directory whose entry names it (SIZE_MAX: none)
    };
    std::vector<Pending> queue{{start, parent, SIZE_MAX}};
    std::vector<uint8_t> first;
    for (std::size_t next = 0; next < queue.size(); ++next) {
        const Pending here = queue[next];
        // Only the walk's own start may be the root: a subdirectory entry naming cluster 0 names
        // no directory (its start was zeroed), and reading the root again below it would list
        // the root's entries twice.
        if ((next != 0 || here.start != 0) && (!in_range(here.start, params) || claimed(claims, here.start))) continue;
        WalkedDirectory dir;
        dir.start = here.start;
        dir.parent = here.parent;
        if (here.start == 0) {
            read_root(disk, fat, chain_by, tag, claims, dir);
        } else {
            // A subdirectory entry that names no directory is not read as one: its bytes would
            // make entries up. Its first cluster is still held, so nothing else takes it.
            const bool read = read_clusters(disk, here.start, 1, first) == 0;
            if (!read || !starts_directory(first.data(), first.size(), here.start, params)) {
                claim(claims, here.start, tag);
                // What lies below a subdirectory that cannot be read is not known: the one that
                // names it is not read whole.
                if (!read && here.named_by < out.size()) out[here.named_by].unreadable = true;
                continue;
            }
            read_cluster_chain(disk, fat, chain_by, tag, claims, here.start, dir);
        }
        if (below)
            for (const FoundEntry& sub : dir.subdirs)
                queue.push_back({sub.entry.start_cluster(params), here.start, out.size()});
        out.push_back(std::move(dir));
    }
}

FatChain fat_chain(uint32_t start, const FatImage& fat, const Claims& claims, ChainMarks& marks) {
    FatChain chain;
    const uint32_t highest = fat.entries.size() >= 2 ? static_cast<uint32_t>(fat.entries.size() - 2) : 0;
    if (marks.stamp.size() != fat.entries.size() || ++marks.chain == 0) {
        marks.stamp.assign(fat.entries.size(), 0);
        marks.chain = 1;
    }
    const uint32_t mark = marks.chain;
    uint32_t cluster = start;
    while (true) {
        if (cluster < 2 || cluster > highest) {
            chain.broken = true;
            return chain;
        }
        if (marks.stamp[cluster] == mark) {
            chain.loops = true;
            return chain;
        }
        if (claimed(claims, cluster)) {
            chain.crosses = true;
            return chain;
        }
        marks.stamp[cluster] = mark;
        chain.clusters.push_back(cluster);
        const uint32_t value = fat.at(cluster);
        if (fat.is_end_value(value)) return chain;
        if (value == 0 || value == fat.bad_cluster_mark()) {
            chain.broken = true;
            return chain;
        }
        cluster = value;
    }
}

uint32_t clusters_for(uint32_t size, uint32_t cluster_bytes) {
    if (cluster_bytes == 0) return 0;
    return static_cast<uint32_t>((static_cast<uint64_t>(size) + cluster_bytes - 1) / cluster_bytes);
}

ContiguousChain contiguous_chain(uint32_t start, uint32_t size, const DriveParams& params, const Claims& claims,
                                 const std::vector<uint32_t>& starts) {
    ContiguousChain chain;
    const uint32_t cluster_bytes = bytes_per_cluster(params);
    if (cluster_bytes == 0) return chain;
    chain.wanted = clusters_for(size, cluster_bytes);
    for (uint32_t k = 0; k < chain.wanted; ++k) {
        const uint64_t cluster = static_cast<uint64_t>(start) + k;
        if (cluster > params.highest_cluster || cluster < 2) {
            chain.cut = ContiguousChain::Cut::VOLUME_END;
            return chain;
        }
        const auto c = static_cast<uint32_t>(cluster);
        if (claimed(claims, c)) {
            chain.cut = ContiguousChain::Cut::CLAIMED;
            return chain;
        }
        if (k > 0 && std::binary_search(starts.begin(), starts.end(), c)) {
            chain.cut = ContiguousChain::Cut::OTHER_START;
            return chain;
        }
        chain.clusters.push_back(c);
    }
    return chain;
}

uint32_t media_entry(const DriveParams& params) {
    return (fat_layout::end_mark(fat_width(params)) & ~0xFFu) | params.media;
}

uint32_t end_entry(const DriveParams& params) { return fat_layout::end_mark(fat_width(params)); }

}  // namespace dir_tree
