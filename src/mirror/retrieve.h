// Retrieval of a deleted file or directory the tracking file records: its chain, already linked
// in the session's FAT, is registered in the root under a temporary name and moved to the
// recorded path.
#pragma once

#include <cstddef>
#include <cstdint>

#include "disk/volume_session.h"

constexpr int RETRIEVE_FAILED = -1;
constexpr int RETRIEVE_RENAMED = 0;
constexpr int RETRIEVE_LEFT_IN_ROOT = 9;

constexpr std::size_t RETRIEVE_NAME_BYTES = 13;   // "TAVI01A3.TMP" and its zero

// What a retrieval tells besides its result.
struct RetrieveOutcome {
    char name[RETRIEVE_NAME_BYTES] = {};   // the name the entry got in the root, once known
};

// Registers the chain that starts at first (already linked in session.fat) in the root
// directory under "TAVIxxxx.TMP", stores the FAT and renames the entry to the recorded path of
// record (a head record). partial: the clusters retrieved when some were lost, else 0.
int retrieve_track_entry(VolumeSession& session, uint16_t first, uint32_t partial, const uint8_t* record,
                         RetrieveOutcome& outcome);
