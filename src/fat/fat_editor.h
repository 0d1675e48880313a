// The FAT view/edit screen.
#pragma once

#include <cstdint>

#include "disk/volume_session.h"

// Shows the session's FAT. A start cluster of 2 or more opens EDIT mode with the cursor on it;
// 0 and 1 open VIEW mode at the top. Changes stay in session.fat (session.fat_pending set)
// until the user writes them.
void fat_editor(VolumeSession& session, uint32_t& start_cluster);
