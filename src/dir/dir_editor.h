// The directory editor: one directory of the session's drive as a list, moving through the
// tree, the entry commands, Write, the hand-off to the FAT editor and the outside pager.
#pragma once

#include <cstdint>

#include "disk/volume_session.h"

// What dir_editor reports to the main menu.
constexpr int DIR_EDITOR_LEFT = 0;          // Quit (or Fat: handoff_cluster then holds the cluster)
constexpr int DIR_EDITOR_HANDED_OVER = 2;   // Pager handed its command to the launcher: the program ends

// current_path (PATH_BYTES) is "\*.*" for the root, else "\DIR\SUB\*.*"; dir_cluster is 0 for the
// root, else the directory's first cluster. Both are read and rewritten to the directory shown
// when the editor returns. A non-zero handoff_cluster puts the cursor on the entry with that
// start cluster and is cleared; Fat leaves with the cursor entry's start cluster in it. A
// handoff_index puts the cursor on that entry instead, when it starts at handoff_cluster (0 too):
// other entries may start at the same cluster.
constexpr uint32_t HANDOFF_BY_CLUSTER = UINT32_MAX;
int dir_editor(VolumeSession& session, char* current_path, uint32_t& dir_cluster, uint32_t& handoff_cluster,
               uint32_t handoff_index = HANDOFF_BY_CLUSTER);
