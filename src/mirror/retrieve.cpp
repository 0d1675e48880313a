#include "mirror/retrieve.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "disk/directory.h"
#include "disk/long_name_sets.h"
#include "mirror/track_file.h"
#include "platform/layout/byte_order.h"
#include "platform/dosfs/dos_files.h"
#include "platform/terminal/sjis.h"

namespace {

// The temporary name " :\TAVI    .TMP": the drive letter, then the first cluster in four
// upper-case hexadecimal digits.
constexpr char TEMPORARY_TEMPLATE[] = " :\\TAVI    .TMP";
constexpr int TEMPORARY_DIGITS = 7;
constexpr int TEMPORARY_NAME = 3;

// The end mark a retrieval closes chains with: the width's own, not entry 1 of the image.
uint32_t end_mark_of(const DriveParams& params) {
    return static_cast<uint32_t>(fat_layout::end_mark(fat_width(params)));
}

// The clusters of the chain that starts at first, in chain order; the walk ends at end_mark, at
// a value outside 2..highest and after highest clusters.
std::vector<uint32_t> chain_clusters(const FatImage& image, uint32_t first, uint32_t highest, uint32_t end_mark) {
    std::vector<uint32_t> chain;
    for (uint32_t c = first; c >= 2 && c <= highest && c != end_mark && chain.size() <= highest; c = image.at(c))
        chain.push_back(c);
    return chain;
}

// Leaves the chain only the clusters kept, linked in their order and ended with end_mark; its
// other clusters are free again.
void relink(FatImage& image, const std::vector<uint32_t>& chain, const std::vector<uint32_t>& kept, uint32_t end_mark) {
    for (uint32_t c : chain) image.entries[c] = 0;
    for (std::size_t k = 0; k < kept.size(); ++k) image.entries[kept[k]] = k + 1 < kept.size() ? kept[k + 1] : end_mark;
}

// The size a retrieved file can have on the chain that starts at first: a record whose size
// says more than its clusters hold comes back with what they hold; one that needs fewer clusters
// than were linked keeps its size, and the clusters past its end are freed again (first becomes
// 0 for an empty file). Either way the entry and its chain agree, as DOS and the checkers expect.
uint32_t fit_chain(VolumeSession& session, uint32_t& first, uint32_t size) {
    const uint32_t cluster_bytes = bytes_per_cluster(session.params);
    if (cluster_bytes == 0) return size;
    const uint32_t end_mark = end_mark_of(session.params);
    const std::vector<uint32_t> chain = chain_clusters(session.fat, first, session.params.highest_cluster, end_mark);
    const uint64_t capacity = static_cast<uint64_t>(chain.size()) * cluster_bytes;
    if (size > capacity) size = static_cast<uint32_t>(capacity);
    const std::size_t needed = static_cast<std::size_t>((static_cast<uint64_t>(size) + cluster_bytes - 1) / cluster_bytes);
    if (needed < chain.size()) {
        relink(session.fat, chain, std::vector<uint32_t>(chain.begin(), chain.begin() + static_cast<std::ptrdiff_t>(needed)),
               end_mark);
        if (needed == 0) first = 0;
    }
    return size;
}

bool begins_with_dot_entries(const uint8_t* bytes) {
    const uint8_t* dot_dot = bytes + DIR_ENTRY_BYTES;
    return std::memcmp(bytes + dir_entry::NAME, dir_entry::DOT_NAME, dir_entry::STORED_NAME_BYTES) == 0 &&
           std::memcmp(dot_dot + dir_entry::NAME, dir_entry::DOT_DOT_NAME, dir_entry::STORED_NAME_BYTES) == 0;
}

// DOS removes only an empty directory, so every entry a removed directory held, apart from the
// "." and ".." that open its first cluster, is deleted or was never used. A cluster with any
// other entry is not the directory's as it was removed: another directory (its own "." and "..")
// or a file took it since, or it holds a stale entry naming clusters of other files; the
// directory would bring those entries back with it, and a checker would find them crossing the
// files whose clusters they name.
bool holds_only_free_entries(const uint8_t* bytes, std::size_t size, std::size_t from_entry) {
    for (std::size_t at = from_entry * DIR_ENTRY_BYTES; at + DIR_ENTRY_BYTES <= size; at += DIR_ENTRY_BYTES)
        if (bytes[at] != DIR_END_MARK && bytes[at] != DIR_DELETED_MARK) return false;
    return true;
}

bool holds_end_mark(const uint8_t* bytes, std::size_t size) {
    for (std::size_t at = 0; at + DIR_ENTRY_BYTES <= size; at += DIR_ENTRY_BYTES)
        if (bytes[at] == DIR_END_MARK) return true;
    return false;
}

// A directory comes back into the root (DOS moves no directory to another parent), so its "."
// must name its own first cluster and its ".." the root. A chain whose first cluster does not
// begin with the two is no directory's start (its first clusters were reused) and is refused.
bool dot_entries_at_home(const VolumeSession& session, uint32_t first) {
    if (first < 2 || first > session.params.highest_cluster) return false;
    std::vector<uint8_t> sector(session.params.bytes_per_sector);
    if (sector.size() < 2 * DIR_ENTRY_BYTES) return false;
    const uint32_t at = first_sector_of_cluster(session.params, first);
    if (absolute_io(ABS_READ, session.drive, at, 1, sector.data()) != 0) return false;
    uint8_t* dot = sector.data();
    uint8_t* dot_dot = sector.data() + DIR_ENTRY_BYTES;
    if (!begins_with_dot_entries(sector.data())) return false;
    if (dir_entry::start_cluster(dot) == first && dir_entry::start_cluster(dot_dot) == 0) return true;
    dir_entry::set_start_cluster(dot, first);
    dir_entry::set_start_cluster(dot_dot, 0);
    // Still a free cluster on the disk: nothing owns it until the FAT and the entry are written.
    return absolute_io(ABS_WRITE, session.drive, at, 1, sector.data()) == 0;
}

// The directory the recorded path names its file in, as it stood before the retrieval wrote
// anything: where the file's old entry and its deleted long name may still be.
struct HoldingDirectory {
    bool known = false;
    uint32_t cluster = 0;   // 0: the root
    std::unique_ptr<DirBuffer> before;
    int last = -1;
};

constexpr uint32_t NO_ENTRY_INDEX = 0xFFFFFFFF;

// The folder part of a recorded path: up to its last '\\' that is not the second byte of a
// Shift-JIS character.
std::string folder_of(const char* path) {
    std::size_t cut = std::string::npos;
    for (std::size_t i = 0; path[i] != '\0'; ++i) {
        if (platform::sjis_lead_byte(static_cast<uint8_t>(path[i])) && path[i + 1] != '\0') {
            ++i;
            continue;
        }
        if (path[i] == '\\') cut = i;
    }
    return cut == std::string::npos ? std::string() : std::string(path, cut);
}

HoldingDirectory read_holding_directory(const VolumeSession& session, const char* path) {
    HoldingDirectory holding;
    const std::string folder = folder_of(path);
    platform::DosFileIdentity identity;
    if (folder.size() < 2 || platform::dos_file_identity(folder.size() == 2 ? folder + "\\" : folder, identity) != platform::DOS_OK ||
        identity.drive != session.drive)
        return holding;
    holding.before.reset(new (std::nothrow) DirBuffer);
    if (!holding.before) return holding;
    if (identity.entry_index != NO_ENTRY_INDEX) {
        int last = -1;
        read_directory(session.drive, session.params, identity.dir_cluster, last, session.fat, *holding.before);
        if (identity.entry_index > static_cast<uint32_t>(last)) return holding;
        const DirEntry& entry = holding.before->entries[identity.entry_index];
        if ((entry.attributes() & ATTR_DIRECTORY) == 0 || entry.start_cluster() < 2) return holding;
        holding.cluster = entry.start_cluster();
    }
    read_directory(session.drive, session.params, holding.cluster, holding.last, session.fat, *holding.before);
    holding.known = true;
    return holding;
}

// The deleted set before entry i of the directory as it was, read on a copy whose entry has
// first_byte back.
long_name_sets::SetRestore set_before(const HoldingDirectory& holding, std::size_t i, uint8_t first_byte) {
    const uint8_t* bytes = holding.before->bytes();
    const std::size_t from = i > dir_entry::LONG_NAME_MAX_PIECES ? i - dir_entry::LONG_NAME_MAX_PIECES : 0;
    std::vector<uint8_t> near(bytes + from * DIR_ENTRY_BYTES, bytes + (i + 1) * DIR_ENTRY_BYTES);
    near[(i - from) * DIR_ENTRY_BYTES] = first_byte;
    return long_name_sets::restorable_set_of_name(near.data(), i - from + 1, i - from);
}

// The slot the file had before it was deleted: a deleted entry of its name but for the first
// byte, with a deleted set before it whose checksum fits the whole name; one that names the
// retrieved chain's first cluster is preferred, and of several others none is taken.
bool old_slot(const HoldingDirectory& holding, const DirEntry& entry, int& slot, std::size_t& pieces) {
    int same_start = -1;
    int any = -1;
    int candidates = 0;
    for (std::size_t i = 1; i <= static_cast<std::size_t>(std::max(holding.last, 0)); ++i) {
        const DirEntry& old = holding.before->entries[i];
        if (old.raw[0] != DIR_DELETED_MARK || dir_entry::is_long_name_piece(old.raw.data()) ||
            std::memcmp(old.name() + 1, entry.name() + 1, dir_entry::STORED_NAME_BYTES - 1) != 0 ||
            !set_before(holding, i, entry.raw[0]).possible)
            continue;
        ++candidates;
        if (any < 0) any = static_cast<int>(i);
        if (same_start < 0 && old.start_cluster() == entry.start_cluster()) same_start = static_cast<int>(i);
    }
    slot = same_start >= 0 ? same_start : candidates == 1 ? any : -1;
    if (slot < 0) return false;
    pieces = set_before(holding, static_cast<std::size_t>(slot), entry.raw[0]).pieces;
    return true;
}

// After the rename put the file at slot j of the holding directory: the entry goes back to its
// old slot, the set before it from the directory as it was (DOS may have put the entry over one
// of its pieces) numbered again, and slot j is freed unless the set or the entry takes it. Only
// the blocks that change are written. false when a set was found but the write failed.
bool bring_back_long_name(VolumeSession& session, const HoldingDirectory& holding, const char* path) {
    platform::DosFileIdentity identity;
    if (!holding.known || platform::dos_file_identity(path, identity) != platform::DOS_OK ||
        identity.drive != session.drive || identity.dir_cluster != holding.cluster || identity.entry_index == NO_ENTRY_INDEX)
        return true;
    std::unique_ptr<DirBuffer> now(new (std::nothrow) DirBuffer);
    std::unique_ptr<DirBuffer> changed(new (std::nothrow) DirBuffer);
    if (!now || !changed) return true;
    int last = -1;
    read_directory(session.drive, session.params, holding.cluster, last, session.fat, *now);
    const std::size_t j = identity.entry_index;
    if (j > static_cast<std::size_t>(last)) return true;
    const DirEntry entry = now->entries[j];
    int slot = -1;
    std::size_t pieces = 0;
    if (!old_slot(holding, entry, slot, pieces)) return true;
    const auto i = static_cast<std::size_t>(slot);
    // Nothing but the rename may have changed the slots since.
    for (std::size_t s = i - pieces; s <= i; ++s)
        if (s != j && now->entries[s].raw != holding.before->entries[s].raw) return true;
    *changed = *now;
    for (std::size_t s = i - pieces; s < i; ++s) changed->entries[s] = holding.before->entries[s];
    long_name_sets::renumber_set(changed->entries[0].raw.data(), i, pieces);
    changed->entries[i] = entry;
    if (j < i - pieces || j > i) changed->entries[j].raw[0] = DIR_DELETED_MARK;
    const int written = write_directory(session.drive, session.params, holding.cluster, std::max(last, slot),
                                        session.fat, *changed, now.get());
    disk_reset();
    return written == 1;
}

}  // namespace

bool fit_directory_chain(FatImage& image, uint32_t first, std::size_t cluster_bytes, uint32_t end_mark,
                         const ClusterReader& read, uint32_t& left_out) {
    left_out = 0;
    if (cluster_bytes < 2 * DIR_ENTRY_BYTES || image.entries.size() < 2) return false;
    const std::vector<uint32_t> chain = chain_clusters(image, first, static_cast<uint32_t>(image.entries.size() - 2), end_mark);
    if (chain.empty()) return false;
    std::vector<uint8_t> bytes(cluster_bytes);
    std::vector<uint32_t> kept;
    for (const uint32_t c : chain) {
        const bool opening = kept.empty();
        if (!read(c, bytes.data())) {
            if (opening) return false;
            continue;   // not known to be the directory's: it stays free
        }
        if (opening ? !begins_with_dot_entries(bytes.data()) || !holds_only_free_entries(bytes.data(), cluster_bytes, 2)
                    : !holds_only_free_entries(bytes.data(), cluster_bytes, 0)) {
            if (opening) return false;
            continue;
        }
        kept.push_back(c);
        // DOS fills a directory's clusters in order and clears each one it adds, so the cluster
        // with the end mark is its last: the ones listed after it were never the directory's.
        if (holds_end_mark(bytes.data(), cluster_bytes)) break;
    }
    left_out = static_cast<uint32_t>(chain.size() - kept.size());
    if (left_out > 0) relink(image, chain, kept, end_mark);
    return true;
}

int retrieve_track_entry(VolumeSession& session, uint32_t first, uint32_t partial, const uint8_t* record,
                         RetrieveOutcome& outcome) {
    // A volume-label bit would make the entry a label (or, with the other low bits, a piece of
    // a long name) that owns the chain; no deleted file carried it.
    const uint8_t attributes = record[TRACK_ATTRIBUTES] & static_cast<uint8_t>(~ATTR_VOLUME);
    const bool directory = (attributes & ATTR_DIRECTORY) != 0;
    uint32_t size = load_le32(record + TRACK_FILE_SIZE);
    if (directory) size = 0;
    else if (partial != 0) size = partial * bytes_per_cluster(session.params);
    if (!directory) {
        size = fit_chain(session, first, size);
    } else {
        const uint32_t sectors = sectors_per_cluster(session.params);
        const ClusterReader read = [&](uint32_t cluster, uint8_t* bytes) {
            return absolute_io(ABS_READ, session.drive, first_sector_of_cluster(session.params, cluster),
                               static_cast<uint16_t>(sectors), bytes) == 0;
        };
        if (!fit_directory_chain(session.fat, first, bytes_per_cluster(session.params),
                                 end_mark_of(session.params), read, outcome.left_out))
            return RETRIEVE_FAILED;
    }

    char temporary[sizeof TEMPORARY_TEMPLATE];
    std::memcpy(temporary, TEMPORARY_TEMPLATE, sizeof temporary);
    temporary[0] = static_cast<char>('A' + session.drive);
    char digits[5];
    std::snprintf(digits, sizeof digits, "%04X", first);
    std::memcpy(temporary + TEMPORARY_DIGITS, digits, 4);
    static_assert(sizeof TEMPORARY_TEMPLATE - TEMPORARY_NAME == RETRIEVE_NAME_BYTES);
    std::memcpy(outcome.name, temporary + TEMPORARY_NAME, RETRIEVE_NAME_BYTES);
    // A stale entry of the same name would leave the root with two files of one name.
    if (platform::dos_file_exists(temporary)) return RETRIEVE_FAILED;
    if (directory && !dot_entries_at_home(session, first)) return RETRIEVE_FAILED;

    // The recorded directory as it stands before anything is written: the root entry may take a
    // slot of the file's deleted long name, and so may the rename.
    char path[TRACK_PATH_BYTES + 1];
    record_path(record, path);
    const HoldingDirectory holding = read_holding_directory(session, path);

    // The chain goes to the disk before the entry that owns it: stopped in between, the
    // volume holds a lost chain, never an entry over free clusters that the next file written
    // would take. A FAT the disk refuses registers nothing.
    if (store_session_fat(session) != 1) return RETRIEVE_FAILED;
    disk_reset();
    if (add_root_entry(session.drive, session.params, temporary + TEMPORARY_NAME, attributes,
                       load_le16(record + TRACK_FILE_DATE), load_le16(record + TRACK_FILE_TIME), first, size,
                       session.fat) != 1)
        return RETRIEVE_FAILED;

    const int renamed = platform::dos_rename(temporary, path);
    // The rename went through DOS, which may have grown a directory: the FAT is read again.
    refresh_session(session);
    if (renamed != platform::DOS_OK) return RETRIEVE_LEFT_IN_ROOT;
    outcome.long_name_lost = !bring_back_long_name(session, holding, path);
    return RETRIEVE_RENAMED;
}
