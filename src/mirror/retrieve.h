// Retrieval of a deleted file or directory the tracking file records: its chain, already linked
// in the session's FAT, is registered in the root under a temporary name and moved to the
// recorded path.
#pragma once

#include <cstdint>

#include "disk/volume_session.h"

constexpr int RETRIEVE_FAILED = -1;
constexpr int RETRIEVE_RENAMED = 0;
constexpr int RETRIEVE_LEFT_IN_ROOT = 9;

// Registers the chain that starts at first (already linked in session.fat) in the root
// directory under "TAVIxxxx.TMP", stores the FAT and renames the entry to the recorded path of
// record (a head record). partial: the clusters retrieved when some were lost, else 0.
int retrieve_track_entry(VolumeSession& session, uint16_t first, uint32_t partial, const uint8_t* record);
