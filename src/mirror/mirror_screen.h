// The MIRROR screen: the deleted files the delete-tracking file records, newest first, with
// what can still be brought back, and their retrieval.
#pragma once

#include "disk/volume_session.h"

// Runs until the user quits or the tracking file cannot be loaded.
void mirror_screen(VolumeSession& session);
