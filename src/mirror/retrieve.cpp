#include "mirror/retrieve.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "disk/directory.h"
#include "mirror/track_file.h"
#include "platform/byte_order.h"
#include "platform/dos_files.h"

namespace {

// The temporary name " :\TAVI    .TMP": the drive letter, then the first cluster in four
// upper-case hexadecimal digits.
constexpr char kTemporaryTemplate[] = " :\\TAVI    .TMP";
constexpr int kTemporaryDigits = 7;
constexpr int kTemporaryName = 3;

constexpr uint16_t kEndMark16 = 0xFFFF;
constexpr uint16_t kEndMark12 = 0x0FFF;
constexpr char kDotName[] = ".          ";
constexpr char kDotDotName[] = "..         ";
constexpr std::size_t kDotNameBytes = 11;
constexpr std::size_t kEntryStart = 26;     // start cluster of a directory entry

// The size a retrieved file can have on the chain that starts at first: a record whose size
// says more than its clusters hold comes back with what they hold; one that needs fewer clusters
// than were linked keeps its size, and the clusters past its end are freed again (first becomes
// 0 for an empty file). Either way the entry and its chain agree, as DOS and the checkers expect.
uint32_t fit_chain(VolumeSession& session, uint16_t& first, uint32_t size) {
    const uint32_t highest = session.params.highest_cluster;
    const uint32_t cluster_bytes = bytes_per_cluster(session.params);
    std::vector<uint16_t> chain;
    for (uint32_t c = first; c >= 2 && c <= highest && chain.size() <= highest; c = session.fat.at(c))
        chain.push_back(static_cast<uint16_t>(c));
    if (cluster_bytes == 0) return size;
    const uint64_t capacity = static_cast<uint64_t>(chain.size()) * cluster_bytes;
    if (size > capacity) size = static_cast<uint32_t>(capacity);
    const std::size_t needed = static_cast<std::size_t>((static_cast<uint64_t>(size) + cluster_bytes - 1) / cluster_bytes);
    if (needed < chain.size()) {
        for (std::size_t k = needed; k < chain.size(); ++k) session.fat.entries[chain[k]] = 0;
        if (needed == 0) first = 0;
        else session.fat.entries[chain[needed - 1]] = fat_is_16bit(session.params) ? kEndMark16 : kEndMark12;
    }
    return size;
}

// A directory comes back into the root (DOS moves no directory to another parent), so its "."
// must name its own first cluster and its ".." the root. A chain whose first cluster does not
// begin with the two is no directory's start (its first clusters were reused) and is refused.
bool dot_entries_at_home(const VolumeSession& session, uint16_t first) {
    if (first < 2 || first > session.params.highest_cluster) return false;
    std::vector<uint8_t> sector(session.params.bytes_per_sector);
    if (sector.size() < 2 * DIR_ENTRY_BYTES) return false;
    const uint32_t at = first_sector_of_cluster(session.params, first);
    if (absolute_io(ABS_READ, session.drive, at, 1, sector.data()) != 0) return false;
    uint8_t* dot = sector.data();
    uint8_t* dot_dot = sector.data() + DIR_ENTRY_BYTES;
    if (std::memcmp(dot, kDotName, kDotNameBytes) != 0 || std::memcmp(dot_dot, kDotDotName, kDotNameBytes) != 0)
        return false;
    if (load_le16(dot + kEntryStart) == first && load_le16(dot_dot + kEntryStart) == 0) return true;
    store_le16(dot + kEntryStart, first);
    store_le16(dot_dot + kEntryStart, 0);
    // Still a free cluster on the disk: nothing owns it until the FAT and the entry are written.
    return absolute_io(ABS_WRITE, session.drive, at, 1, sector.data()) == 0;
}

}  // namespace

int retrieve_track_entry(VolumeSession& session, uint16_t first, uint32_t partial, const uint8_t* record,
                         RetrieveOutcome& outcome) {
    // A volume-label bit would make the entry a label (or, with the other low bits, a piece of
    // a long name) that owns the chain; no deleted file carried it.
    const uint8_t attributes = record[TRACK_ATTRIBUTES] & static_cast<uint8_t>(~ATTR_VOLUME);
    const bool directory = (attributes & ATTR_DIRECTORY) != 0;
    uint32_t size = load_le32(record + TRACK_FILE_SIZE);
    if (directory) size = 0;
    else if (partial != 0) size = partial * bytes_per_cluster(session.params);
    if (!directory) size = fit_chain(session, first, size);

    char temporary[sizeof kTemporaryTemplate];
    std::memcpy(temporary, kTemporaryTemplate, sizeof temporary);
    temporary[0] = static_cast<char>('A' + session.drive);
    char digits[5];
    std::snprintf(digits, sizeof digits, "%04X", first);
    std::memcpy(temporary + kTemporaryDigits, digits, 4);
    static_assert(sizeof kTemporaryTemplate - kTemporaryName == RETRIEVE_NAME_BYTES);
    std::memcpy(outcome.name, temporary + kTemporaryName, RETRIEVE_NAME_BYTES);
    // A stale entry of the same name would leave the root with two files of one name.
    if (platform::dos_file_exists(temporary)) return RETRIEVE_FAILED;
    if (directory && !dot_entries_at_home(session, first)) return RETRIEVE_FAILED;

    // The chain goes to the disk before the entry that owns it: stopped in between, the
    // volume holds a lost chain, never an entry over free clusters that the next file written
    // would take. A FAT the disk refuses registers nothing.
    if (store_session_fat(session) != 1) return RETRIEVE_FAILED;
    disk_reset();
    if (add_root_entry(session.drive, session.params, temporary + kTemporaryName, attributes,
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
