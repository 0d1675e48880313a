// The owner search over the directory tree, and the Owner and fsiZe commands built on it.
#include "sector/owner.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "console/dialog.h"
#include "disk/chain.h"
#include "disk/directory.h"
#include "platform/dosfs/host_text.h"
#include "platform/dosfs/names.h"
#include "platform/terminal/sjis.h"
#include "sector/hex.h"

namespace {

// "メモリー不足です。" in Shift-JIS, followed by the allocation that failed.
constexpr char NO_ROOM_DIR[] = "\x83\x81\x83\x82\x83\x8A\x81\x5B\x95\x73\x91\xAB\x82\xC5\x82\xB7\x81\x42 dir";
constexpr char NO_ROOM_QUEUE[] = "\x83\x81\x83\x82\x83\x8A\x81\x5B\x95\x73\x91\xAB\x82\xC5\x82\xB7\x81\x42next";
constexpr char SIZE_TAIL[] = " \x82\xC5\x82\xB7\x81\x42";   // " です。"

// A FAT32 root directory is named by the boot sector's root cluster, not by an entry.
constexpr char ROOT_ANSWER[] = "root directory";

bool is_root_chain(const DriveParams& params, uint32_t first) {
    return fat_is_32bit(params) && first == params.root_cluster;
}

void build_answer(const DirEntry& entry, char* answer) {
    const bool directory = (entry.attributes() & ATTR_DIRECTORY) != 0;
    copy_bounded(answer, reinterpret_cast<const char*>(entry.name()), DIR_NAME_BYTES);
    if (entry.name()[0] == dir_entry::E5_STAND_IN) answer[0] = static_cast<char>(DIR_DELETED_MARK);
    append_bounded(answer, directory ? " " : ".", 1);
    append_bounded(answer, reinterpret_cast<const char*>(entry.ext()), DIR_EXT_BYTES);
    append_bounded(answer, directory ? " <dir>  " : " (file) ", 8);
}

// An entry's name as a path component: the long name of the valid set before it, else its 8.3
// name ("NAME.EXT"). long_name tells which.
std::string component_name(const DirBuffer& dir, int last_index, int index, bool& long_name) {
    const dir_entry::LongName set =
        dir_entry::long_name_before(dir.bytes(), static_cast<std::size_t>(last_index + 1), static_cast<std::size_t>(index));
    long_name = set.valid;
    if (set.valid) return platform::dos_text_of_utf16(set.name);
    return platform::dosfs::display_name(dir.entries[static_cast<std::size_t>(index)].raw.data());
}

constexpr std::size_t NO_PARENT = static_cast<std::size_t>(-1);

// The queue of directories still to read, with 0 for the root. A directory already queued is
// never queued again, so a tree whose entries lead back to a directory already read still ends,
// and the queue never holds more than one place per cluster: it grows as the tree needs. Each
// place keeps the directory's name and the place of its parent, for the owner's path.
struct OwnerQueue {
    std::vector<uint32_t> slots;
    std::vector<std::size_t> parents;
    std::vector<std::string> names;
    std::vector<bool> long_names;
    std::size_t head = 0;
    std::vector<bool> seen;   // by first cluster, 0 = root

    // false when memory for one more place runs out.
    bool push(uint32_t cluster, std::size_t parent = NO_PARENT, const std::string& name = std::string(),
              bool long_name = false) {
        if (cluster < seen.size()) {
            if (seen[cluster]) return true;
            seen[cluster] = true;
        }
        try {
            slots.push_back(cluster);
            parents.push_back(parent);
            names.push_back(name);
            long_names.push_back(long_name);
        } catch (const std::bad_alloc&) {
            return false;
        }
        return true;
    }
    bool empty() const { return head == slots.size(); }

    // "\DIR\SUB\" of the directory at place, and whether any of its names is a long one.
    std::string path_of(std::size_t place, bool& any_long) const {
        std::vector<std::size_t> chain;
        for (std::size_t at = place; at != NO_PARENT && chain.size() <= slots.size(); at = parents[at]) chain.push_back(at);
        std::string path = "\\";
        for (std::size_t k = chain.size(); k-- > 0;) {
            if (parents[chain[k]] == NO_PARENT) continue;   // the root
            path += names[chain[k]] + "\\";
            any_long = any_long || long_names[chain[k]];
        }
        return path;
    }
};

enum class Scan { FOUND, READ_ON, NO_ROOM };

// Offers every entry in use of one directory to is_owner (with the start cluster it will hold
// once moved starts are written; true ends the search there) and queues the subdirectories it
// names. A file whose first cluster the check moved is found at its new first cluster, and a
// moved directory is read where it lies now.
template <typename IsOwner>
Scan scan_directory(const DirBuffer& dir, int last_index, uint32_t highest, const std::vector<StartChange>* moved,
                    OwnerQueue& queue, IsOwner& is_owner, int& found) {
    // A FAT32 entry keeps the high word of its start cluster at offset 20.
    const bool wide = fat_layout::fat_width_for(highest) == fat_layout::FatWidth::FAT32;
    for (int i = 0; i <= last_index && i < DIR_MAX_ENTRIES; ++i) {
        const DirEntry& entry = dir.entries[static_cast<std::size_t>(i)];
        const uint8_t first = entry.name()[0];
        // A long name's piece names no cluster: its bytes 20 and 26 are characters and zero.
        if (first == DIR_DELETED_MARK || dir_entry::is_long_name_piece(entry.raw.data())) continue;
        const uint32_t named = dir_entry::start_cluster(entry.raw.data(), wide);
        const uint32_t start = moved ? start_after_changes(named, *moved) : named;
        if (is_owner(start)) {
            found = i;
            return Scan::FOUND;
        }
        if (first == '.' || (entry.attributes() & ATTR_DIRECTORY) == 0) continue;
        // A directory entry that points outside the data area has nothing readable to walk.
        if (start < 2 || start > highest) continue;
        bool long_name = false;
        const std::string name = component_name(dir, last_index, i, long_name);
        if (!queue.push(start, queue.head, name, long_name)) return Scan::NO_ROOM;
    }
    return Scan::READ_ON;
}

// Where entry index of the directory that starts at directory (0: the root) lies on the disk,
// found the way the directory reader lays its blocks into the buffer. false when the chain
// ends before it.
bool entry_location(const DriveParams& params, const FatImage& image, uint32_t directory, int index,
                    uint32_t& sector, uint16_t& offset) {
    const uint32_t byte = static_cast<uint32_t>(index) * DIR_ENTRY_BYTES;
    if (params.bytes_per_sector < DIR_ENTRY_BYTES) return false;
    // A FAT32 root is a chain from the root cluster, laid into the buffer like a subdirectory's.
    if (directory == 0 && fat_is_32bit(params)) directory = params.root_cluster;
    if (directory == 0) {
        const uint32_t per_sector = params.bytes_per_sector / DIR_ENTRY_BYTES;
        sector = params.root_dir_sector + static_cast<uint32_t>(index) / per_sector;
        offset = static_cast<uint16_t>((static_cast<uint32_t>(index) % per_sector) * DIR_ENTRY_BYTES);
        return sector < params.first_data_sector;
    }
    const uint32_t cluster_bytes = bytes_per_cluster(params) / DIR_ENTRY_BYTES * DIR_ENTRY_BYTES;
    if (cluster_bytes == 0) return false;
    uint32_t at = directory;
    for (uint32_t step = byte / cluster_bytes; step > 0; --step) {
        at = next_link(at, params.highest_cluster, image);
        if (at < 2 || at > params.highest_cluster) return false;
    }
    const uint32_t within = byte % cluster_bytes;
    sector = first_sector_of_cluster(params, at) + within / params.bytes_per_sector;
    offset = static_cast<uint16_t>(within % params.bytes_per_sector);
    return true;
}

}  // namespace

namespace {

// Walks the directory tree from the root, breadth first, until is_owner takes an entry's start
// cluster: 1 (owner holds the entry), 0 (no entry), -1 (out of memory, a message has been shown).
template <typename IsOwner>
int search_tree(int drive, const DriveParams& params, const FatImage& image, const std::vector<StartChange>* moved,
                IsOwner is_owner, OwnerEntry& owner) {
    std::unique_ptr<DirBuffer> dir(new (std::nothrow) DirBuffer);
    if (!dir) {
        notice_box(NO_ROOM_DIR);
        return -1;
    }
    std::unique_ptr<OwnerQueue> queue(new (std::nothrow) OwnerQueue);
    if (queue) {
        try {
            queue->seen.assign(static_cast<std::size_t>(params.highest_cluster) + 1, false);
        } catch (const std::bad_alloc&) {
            queue.reset();
        }
    }
    if (!queue) {
        notice_box(NO_ROOM_QUEUE);
        return -1;
    }
    if (!queue->push(0)) {
        notice_box(NO_ROOM_QUEUE);
        return -1;
    }
    while (!queue->empty()) {
        int last_index = -1;
        const uint32_t directory = queue->slots[queue->head];
        read_directory(drive, params, directory, last_index, image, *dir);
        int index = -1;
        switch (scan_directory(*dir, last_index, params.highest_cluster, moved, *queue, is_owner, index)) {
        case Scan::FOUND: {
            owner.entry = dir->entries[static_cast<std::size_t>(index)];
            owner.directory = directory;
            bool long_name = false;
            owner.path = queue->path_of(queue->head, long_name);
            bool own_long = false;
            owner.path += component_name(*dir, last_index, index, own_long);
            owner.long_path = long_name || own_long;
            owner.located = entry_location(params, image, directory, index, owner.sector, owner.offset);
            return 1;
        }
        case Scan::NO_ROOM: notice_box(NO_ROOM_QUEUE); return -1;
        case Scan::READ_ON: break;
        }
        ++queue->head;
    }
    return 0;
}

}  // namespace

int find_owner_entry(int drive, const DriveParams& params, uint32_t cluster, const FatImage& image,
                     const std::vector<StartChange>* moved, OwnerEntry& owner) {
    return search_tree(drive, params, image, moved, [cluster](uint32_t start) { return start == cluster; }, owner);
}

int find_cluster_owner(int drive, const DriveParams& params, uint32_t cluster, const FatImage& image,
                       char* answer, const std::vector<StartChange>* moved) {
    if (is_root_chain(params, cluster)) {
        std::strcpy(answer, ROOT_ANSWER);
        return 1;
    }
    OwnerEntry owner;
    const int found = find_owner_entry(drive, params, cluster, image, moved, owner);
    if (found == 1) build_answer(owner.entry, answer);
    return found;
}

int find_chain_owner(int drive, const DriveParams& params, uint32_t first, const FatImage& image, char* answer,
                     const std::vector<StartChange>* moved) {
    const uint32_t highest = params.highest_cluster;
    std::vector<bool> in_chain, walked;
    try {
        in_chain.assign(static_cast<std::size_t>(highest) + 1, false);
        walked.assign(static_cast<std::size_t>(highest) + 1, false);
    } catch (const std::bad_alloc&) {
        notice_box(NO_ROOM_QUEUE);
        return -1;
    }
    for (uint32_t c = first; c >= 2 && c <= highest && !in_chain[c]; c = next_link(c, highest, image)) in_chain[c] = true;
    // Each cluster is walked once: a chain that comes to a cluster an earlier chain went through
    // goes on the way that one did, which met none of the chain's clusters.
    const auto runs_into_chain = [&](uint32_t start) {
        for (uint32_t c = start; c >= 2 && c <= highest && !walked[c]; c = next_link(c, highest, image)) {
            if (in_chain[c]) return true;
            walked[c] = true;
        }
        return false;
    };
    if (fat_is_32bit(params) && runs_into_chain(params.root_cluster)) {
        std::strcpy(answer, ROOT_ANSWER);
        return 1;
    }
    OwnerEntry owner;
    const int found = search_tree(drive, params, image, moved, runs_into_chain, owner);
    if (found == 1) build_answer(owner.entry, answer);
    return found;
}

SectorArea classify_sector(const DriveParams& params, const FatImage& image, uint32_t sector, uint32_t& cluster) {
    cluster = 0;
    const bool fat32 = fat_is_32bit(params);
    if (sector < params.reserved_sectors) {
        if (fat32 && sector != 0 && sector == params.fsinfo_sector) return AREA_FSINFO;
        if (fat32 && sector != 0 && sector == params.backup_boot_sector) return AREA_BACKUP_BOOT;
        return AREA_RESERVED;
    }
    if (sector < params.root_dir_sector) return AREA_FAT;
    if (sector < params.first_data_sector) return AREA_ROOT;
    const uint32_t c = cluster_of_sector(params, sector);
    if (c < 2 || image.at(c) == 0) return AREA_FREE;
    cluster = c;
    if (fat32 && chain_start(c, params.highest_cluster, image) == params.root_cluster) return AREA_ROOT;
    return AREA_DATA;
}

namespace {

// Steps along the chain from its first cluster until c; 0 when c starts the chain. The walk is
// bounded by the number of clusters, so a chain that loops without passing c still ends.
uint32_t steps_to(uint32_t c, const DriveParams& params, const FatImage& image) {
    const uint32_t highest = params.highest_cluster;
    uint32_t at = chain_start(c, highest, image);
    uint32_t steps = 0;
    while (at != c) {
        if (steps >= highest) return 0;
        const uint32_t next = next_link(at, highest, image);
        if (next < 2 || next > highest) return 0;
        at = next;
        ++steps;
    }
    return steps;
}

// The notice for every area that is no cluster in use; false for a sector of a file or directory.
bool notice_for_area(SectorArea area) {
    switch (area) {
    case AREA_RESERVED: notice_box("Reserved sector."); return true;
    case AREA_FAT: notice_box("Sector of FAT."); return true;
    case AREA_ROOT: notice_box("Secotor of root directory"); return true;
    case AREA_FSINFO: notice_box("FSInfo sector."); return true;
    case AREA_BACKUP_BOOT: notice_box("Backup boot sector."); return true;
    case AREA_FREE: notice_box("Free sector."); return true;
    case AREA_DATA: return false;
    }
    return false;
}

}  // namespace

uint32_t size_up_to(const DriveParams& params, const FatImage& image, uint32_t sector, int cursor_byte) {
    const uint32_t per_cluster = sectors_per_cluster(params);
    const uint32_t c = cluster_of_sector(params, sector);
    const uint32_t r = (sector - params.first_data_sector) % per_cluster;
    const uint32_t k = steps_to(static_cast<uint32_t>(c), params, image);
    uint32_t size = k * per_cluster * params.bytes_per_sector;
    if (cursor_byte < 0) {
        size += (r + 1) * params.bytes_per_sector;
    } else {
        size += r * params.bytes_per_sector + static_cast<uint32_t>(cursor_byte) + 1;
    }
    return size;
}

namespace {

constexpr char OWNER_PREFIX[] = "The setcor is in ";
constexpr std::size_t NOTICE_TEXT_BYTES = 59;   // two lines of a notice, a character spanning them lost
constexpr char CUT_MARK[] = "\x81\x63";          // "…": the path's start is left out

// "The setcor is in \DIR\My Long Document Name.txt (file)": a path too long for the notice
// keeps its end, the file's own name, behind the mark.
std::string long_path_notice(const OwnerEntry& owner) {
    const bool directory = (owner.entry.attributes() & ATTR_DIRECTORY) != 0;
    const std::string kind = directory ? " <dir>" : " (file)";
    const std::size_t room = NOTICE_TEXT_BYTES - (sizeof OWNER_PREFIX - 1) - kind.size();
    std::string path = owner.path;
    if (path.size() > room) {
        const auto* bytes = reinterpret_cast<const uint8_t*>(path.data());
        const std::size_t keep = room - (sizeof CUT_MARK - 1);
        std::size_t at = 0;
        while (path.size() - at > keep)
            at += at + 1 < path.size() && platform::sjis_lead_byte(bytes[at]) && platform::sjis_trail_byte(bytes[at + 1]) ? 2 : 1;
        path = CUT_MARK + path.substr(at);
    }
    return OWNER_PREFIX + path + kind;
}

}  // namespace

void show_sector_owner(const VolumeSession& session, uint32_t sector) {
    const DriveParams& params = session.params;
    const FatImage& image = session.fat;
    uint32_t cluster = 0;
    if (notice_for_area(classify_sector(params, image, sector, cluster))) return;
    const uint32_t first = chain_start(cluster, params.highest_cluster, image);
    OwnerEntry owner;
    const int found = find_owner_entry(session.drive, params, first, image, &session.start_changes, owner);
    if (found == 1 && owner.long_path) {
        notice_box(long_path_notice(owner).c_str());
    } else if (found == 1) {
        char answer[OWNER_ANSWER_BYTES + 8] = {};
        build_answer(owner.entry, answer);
        const std::string text = OWNER_PREFIX + std::string(answer);
        notice_box(text.c_str());
    } else if (found == 0) {
        // In use in the FAT, yet no entry names its chain.
        notice_box(image.at(cluster) == image.bad_cluster_mark() ? "Sector of bad cluster." : "Sector of lost cluster.");
    }
}

void show_sector_size(const DriveParams& params, const FatImage& image, uint32_t sector, int cursor_byte) {
    uint32_t cluster = 0;
    if (notice_for_area(classify_sector(params, image, sector, cluster))) return;
    char text[96];
    std::snprintf(text, sizeof text, "Size of current sector( or cursor position) is %lu%s",
                  static_cast<unsigned long>(size_up_to(params, image, sector, cursor_byte)), SIZE_TAIL);
    notice_box(text);
}
