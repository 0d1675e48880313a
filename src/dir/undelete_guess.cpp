#include "dir/undelete_guess.h"

#include <memory>
#include <new>

#include "dir/dir_listing.h"
#include "disk/directory.h"
#include "mirror/track_file.h"

namespace {

bool is_dot_entry(const DirEntry& entry) { return entry.name()[0] == '.'; }

// The clusters the DOS guess gives a deleted file of size bytes starting at start, marked in
// claimed. Each file's walk over the FAT is cut at budget steps in all, so that a volume of many
// deleted files is looked at in one pass's time or so; what is not looked at is not claimed.
void claim_guess(uint32_t start, uint32_t size, uint32_t cluster_bytes, const FatImage& fat, uint32_t highest,
                 std::vector<bool>& claimed, uint64_t& budget) {
    if (start < 2 || start > highest || fat.at(start) != 0) return;
    claimed[start] = true;
    uint64_t needed = (static_cast<uint64_t>(size) + cluster_bytes - 1) / cluster_bytes;
    for (uint32_t c = start + 1; needed > 1 && c <= highest && budget > 0; ++c, --budget) {
        if (fat.at(c) != 0) continue;
        claimed[c] = true;
        --needed;
    }
}

// Every live directory of the volume, breadth first from the root, each read once: the
// deleted entries in them claim their guesses. The editor's directory is taken from its buffer,
// where the cursor entry is the file being brought back; another deleted entry that names the
// same start cluster (an older file whose cluster this one took) claims nothing of it.
void claim_deleted_entries(const DirEditorState& ed, uint32_t own_start, std::vector<bool>& claimed) {
    const VolumeSession& session = *ed.session;
    const uint32_t highest = session.params.highest_cluster;
    const uint32_t cluster_bytes = bytes_per_cluster(session.params);
    std::unique_ptr<DirBuffer> read(new (std::nothrow) DirBuffer);
    if (!read || cluster_bytes == 0) return;
    std::vector<bool> seen(static_cast<std::size_t>(highest) + 1, false);
    // The editor's own directory is looked at even where no path from the root reaches it.
    std::vector<uint32_t> queue{0};
    if (*ed.dir_cluster >= 2 && *ed.dir_cluster <= highest) {
        seen[*ed.dir_cluster] = true;
        queue.push_back(*ed.dir_cluster);
    }
    uint64_t budget = 4 * (static_cast<uint64_t>(highest) + 2);
    for (std::size_t at = 0; at < queue.size(); ++at) {
        const uint32_t directory = queue[at];
        const bool own = directory == *ed.dir_cluster;
        int last = -1;
        const DirBuffer* buffer = ed.buffer.get();
        if (own) {
            last = ed.last;
        } else {
            read_directory(session.drive, session.params, directory, last, session.fat, *read);
            buffer = read.get();
        }
        for (int i = 0; i <= last; ++i) {
            const DirEntry& entry = buffer->entries[static_cast<std::size_t>(i)];
            if (dir_entry::is_long_name_piece(entry.raw.data()) || is_dot_entry(entry)) continue;
            const uint32_t start = entry.start_cluster(session.params);
            if (entry_is_deleted(entry)) {
                if (!(own && i == ed.cursor) && start != own_start)
                    claim_guess(start, entry.size(), cluster_bytes, session.fat, highest, claimed, budget);
                continue;
            }
            if ((entry.attributes() & ATTR_DIRECTORY) && (entry.attributes() & ATTR_VOLUME) == 0 && start >= 2 &&
                start <= highest && !seen[start]) {
                seen[start] = true;
                queue.push_back(start);
            }
        }
    }
}

// The clusters the tracking file records for deleted files other than this one (whose record
// lists its start cluster first), when the volume has the file. The records are walked newest
// first: a cluster that this file's own record lists was this file's when it was deleted, so an
// older record that lists it too tells of a file deleted before this one took it.
void claim_tracked_files(const DirEditorState& ed, uint32_t start, std::vector<bool>& claimed) {
    TrackFile file;
    if (read_track_file(ed.drive(), file) != TRACK_LOADED) return;
    const uint32_t highest = ed.session->params.highest_cluster;
    std::vector<bool> own;
    const int first = first_track_slot(file);
    int h = first;
    for (int walked = 0; h != TRACK_NO_SLOT && walked < file.slots(); ++walked) {
        const std::vector<uint32_t> listed = track_clusters(h, file, highest);
        if (!listed.empty() && listed.front() == start) {
            if (own.empty()) {
                own.assign(static_cast<std::size_t>(highest) + 1, false);
                for (const uint32_t c : listed) own[c] = true;
            }
        } else {
            for (const uint32_t c : listed)
                if (own.empty() || !own[c]) claimed[c] = true;
        }
        h = prev_head(h, file);
        if (h == first) break;
    }
}

// The start cluster and up to needed - 1 free clusters above it, passing over the claimed ones
// (when given); passed tells whether any was passed over.
std::vector<uint32_t> free_run(uint32_t start, uint64_t needed, const FatImage& fat, uint32_t highest,
                               const std::vector<bool>* claimed, bool& passed) {
    std::vector<uint32_t> run{start};
    for (uint32_t c = start + 1; run.size() < needed && c <= highest; ++c) {
        if (fat.at(c) != 0) continue;
        if (claimed != nullptr && (*claimed)[c]) {
            passed = true;
            continue;
        }
        run.push_back(c);
    }
    return run;
}

}  // namespace

UndeleteGuess guess_undelete_chain(const DirEditorState& ed) {
    UndeleteGuess guess;
    const DirEntry& entry = ed.buffer->entries[static_cast<std::size_t>(ed.cursor)];
    const VolumeSession& session = *ed.session;
    const uint32_t highest = session.params.highest_cluster;
    const uint32_t start = entry.start_cluster(session.params);
    if (start < 2 || start > highest) {
        guess.refusal = DIR_UNDELETE_NO_CLUSTER;
        return guess;
    }
    if (session.fat.at(start) != 0) {
        guess.refusal = DIR_UNDELETE_CLUSTER_IN_USE;
        return guess;
    }
    const uint32_t cluster_bytes = bytes_per_cluster(session.params);
    // A size of 0 with a start cluster says nothing of the chain's length.
    if (cluster_bytes == 0 || entry.size() == 0) {
        guess.refusal = DIR_UNDELETE_FAILED;
        return guess;
    }
    const uint64_t needed = (static_cast<uint64_t>(entry.size()) + cluster_bytes - 1) / cluster_bytes;
    std::vector<bool> claimed(static_cast<std::size_t>(highest) + 1, false);
    claim_deleted_entries(ed, start, claimed);
    claim_tracked_files(ed, start, claimed);
    guess.clusters = free_run(start, needed, session.fat, highest, &claimed, guess.passed_others);
    if (guess.clusters.size() == needed) return guess;
    // Without the others' clusters there is too little room: DOS's own guess is offered then,
    // saying that it runs through other deleted files.
    bool unused = false;
    guess.clusters = free_run(start, needed, session.fat, highest, nullptr, unused);
    guess.passed_others = false;
    guess.crosses_others = true;
    if (guess.clusters.size() < needed) {
        guess.clusters.clear();
        guess.crosses_others = false;
        guess.refusal = DIR_UNDELETE_NO_ROOM;
    }
    return guess;
}
