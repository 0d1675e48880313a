// Undel's guess at a deleted file's chain: as DOS left the clusters of most files, the start
// cluster and the free clusters above it, as many as the size needs. The guess passes over
// clusters that belong to other deleted files by what is known of them: the clusters the same
// guess gives every other deleted entry of the volume, and those the tracking file records for
// other deleted files (but for those its records older than the file's own give to the file's
// clusters); a file fragmented around another one would otherwise take that one's
// data for its own. Where the file does not fit without their clusters, the guess is DOS's own,
// and says that it runs through them.
#pragma once

#include <cstdint>
#include <vector>

#include "dir/dir_state.h"

struct UndeleteGuess {
    const char* refusal = nullptr;    // why there is no chain (a notice), or nullptr
    std::vector<uint32_t> clusters;   // the chain, start cluster first
    bool passed_others = false;       // clusters of other deleted files were passed over
    // Without them the file did not fit: the chain is DOS's guess, through their clusters.
    bool crosses_others = false;
};

// The chain for the cursor entry (deleted, with a start cluster). The tree is walked from the
// root on the disk, the editor's own directory as its buffer holds it.
UndeleteGuess guess_undelete_chain(const DirEditorState& ed);
