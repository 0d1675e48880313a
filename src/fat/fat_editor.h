// The FAT view/edit screen.
#pragma once

#include <cstdint>
#include <string>

#include "disk/volume_session.h"

// Shows the session's FAT. A start cluster of 2 or more opens EDIT mode with the cursor on it;
// 0 and 1 open VIEW mode at the top. Changes stay in session.fat (session.fat_pending set)
// until the user writes them.
//
// The consistency report can send the user on to an entry in the directory editor: the editor
// then leaves as Quit does and says in exit which directory to show (dir_path as the directory
// editor names it, "\DOCS\*.*") and the entry to put the cursor on: its index in the directory
// and its start cluster (other entries may start there too, or none be named by a cluster).
struct FatEditorExit {
    bool to_directory = false;
    uint32_t dir_cluster = 0;
    std::string dir_path;
    uint32_t entry_cluster = 0;
    uint32_t entry_index = 0;
};
void fat_editor(VolumeSession& session, uint32_t& start_cluster, FatEditorExit* exit = nullptr);
