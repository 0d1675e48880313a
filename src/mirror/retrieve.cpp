#include "mirror/retrieve.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "disk/directory.h"
#include "mirror/track_file.h"
#include "platform/layout/byte_order.h"
#include "platform/dosfs/dos_files.h"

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
        chain.push_back(static_cast<uint32_t>(c));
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
    const uint32_t end_mark = end_mark_of(session.params);
    const std::vector<uint32_t> chain = chain_clusters(session.fat, first, session.params.highest_cluster, end_mark);
    if (cluster_bytes == 0) return size;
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

    // The chain goes to the disk before the entry that owns it: stopped in between, the
    // volume holds a lost chain, never an entry over free clusters that the next file written
    // would take. A FAT the disk refuses registers nothing.
    if (store_session_fat(session) != 1) return RETRIEVE_FAILED;
    disk_reset();
    if (add_root_entry(session.drive, session.params, temporary + TEMPORARY_NAME, attributes,
                       load_le16(record + TRACK_FILE_DATE), load_le16(record + TRACK_FILE_TIME), first, size,
                       session.fat) != 1)
        return RETRIEVE_FAILED;

    char path[TRACK_PATH_BYTES + 1];
    record_path(record, path);
    const int renamed = platform::dos_rename(temporary, path);
    // The rename went through DOS, which may have grown a directory: the FAT is read again.
    refresh_session(session);
    return renamed == platform::DOS_OK ? RETRIEVE_RENAMED : RETRIEVE_LEFT_IN_ROOT;
}
