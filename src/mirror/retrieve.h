// Retrieval of a deleted file or directory the tracking file records: its chain, already linked
// in the session's FAT, is registered in the root under a temporary name and moved to the
// recorded path.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

#include "disk/volume_session.h"

constexpr int RETRIEVE_FAILED = -1;
constexpr int RETRIEVE_RENAMED = 0;
constexpr int RETRIEVE_LEFT_IN_ROOT = 9;

constexpr std::size_t RETRIEVE_NAME_BYTES = 13;   // "TAVI01A3.TMP" and its zero

// What a retrieval tells besides its result.
struct RetrieveOutcome {
    char name[RETRIEVE_NAME_BYTES] = {};   // the name the entry got in the root, once known
    uint32_t left_out = 0;                 // listed free clusters a directory did not take
    // The file's deleted long name stood before its old entry, but the directory that was to
    // get both back could not be written: it came back under its 8.3 name alone.
    bool long_name_lost = false;
};

// Reads cluster c whole into bytes; false when the disk refuses.
using ClusterReader = std::function<bool(uint32_t cluster, uint8_t* bytes)>;

// Cuts the chain of a retrieved directory, linked from first in image, down to the clusters that
// are still the directory's as it was removed: the first begins with "." and "..", and no
// cluster holds any other entry that is not deleted; the chain ends at the first cluster that
// holds the end mark. Clusters that fail (or cannot be read) are freed again and counted in
// left_out, and the chain closes with end_mark. false, with image unchanged, when the first
// cluster fails: what the chain holds is no removed directory's.
bool fit_directory_chain(FatImage& image, uint32_t first, std::size_t cluster_bytes, uint32_t end_mark,
                         const ClusterReader& read, uint32_t& left_out);

// Registers the chain that starts at first (already linked in session.fat) in the root
// directory under "TAVIxxxx.TMP", stores the FAT and renames the entry to the recorded path of
// record (a head record). partial: the clusters retrieved when some were lost, else 0. Where the
// recorded directory still holds the file's old, deleted entry with its deleted long name right
// before it (a checksum that fits the recorded name), the entry moves back into that slot and the
// long name comes back with it.
int retrieve_track_entry(VolumeSession& session, uint32_t first, uint32_t partial, const uint8_t* record,
                         RetrieveOutcome& outcome);
