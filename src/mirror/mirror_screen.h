// The MIRROR screen: the deleted files the delete-tracking file records, newest first, with
// what can still be brought back, and their retrieval.
#pragma once

#include <cstdint>

#include "disk/volume_session.h"

// Runs until the user quits or the tracking file cannot be loaded.
void mirror_screen(VolumeSession& session);

constexpr int RETRIEVE_FAILED = -1;
constexpr int RETRIEVE_RENAMED = 0;
constexpr int RETRIEVE_LEFT_IN_ROOT = 9;

// Registers the chain that starts at first (already linked in session.fat) in the root
// directory under "TAVIxxxx.TMP", stores the FAT and renames the entry to the recorded path of
// record (a head record). partial: the clusters retrieved when some were lost, else 0.
int retrieve_track_entry(VolumeSession& session, uint16_t first, uint32_t partial, const uint8_t* record);
