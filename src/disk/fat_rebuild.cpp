/*
 * Builds a FAT from what the directories on the disk say, and tests whether a FAT agrees with
 * them. The rebuild walks the tree by content, links the directories' clusters, then lays each
 * file out in consecutive clusters from its first one, as far as they are free. One claims table,
 * indexed by cluster, passes from the walk to the file pass, so directories must hold their
 * clusters before a file is placed. Results stay in memory: a FAT image, changed directory entries
 * and a list of files not chained whole.
 */
#include "disk/fat_rebuild.h"

#include <algorithm>
#include <map>

#include "platform/layout/fat_layout.h"

namespace fat_rebuild {

namespace {

using dir_tree::Claims;
using dir_tree::FoundEntry;
using dir_tree::WalkedDirectory;

constexpr uint32_t DIRECTORY_TAG = dir_tree::TREE_TAG;
constexpr uint32_t FILE_TAG = dir_tree::TREE_TAG + 1;

// found points into the walked tree, so the tree must neither change nor go away while these
// records are in use.
struct File {
    const FoundEntry* found;
    uint32_t start;
    std::string path;
};

// The paths of the directories walked, by first cluster.
std::map<uint32_t, std::string> directory_paths(const std::vector<WalkedDirectory>& tree, const DriveParams& params) {
    // Start 0 has the empty path, so a directory found there becomes "\SUB" and one inside that
    // "\SUB\DEEP".
    std::map<uint32_t, std::string> paths{{0, ""}};
    for (const WalkedDirectory& dir : tree) {
        // The reference outlives the insertions below because a std::map does not move its
        // elements. A parent has to come before its children in the tree, else its path is still
        // empty here.
        const std::string& here = paths[dir.start];
        for (const FoundEntry& sub : dir.subdirs) {
            const uint32_t start = sub.entry.start_cluster(params);
            // The first path found for a start cluster stays; a second entry with the same start,
            // or one with start 0, changes nothing.
            if (paths.count(start) == 0) paths[start] = here + "\\" + dir_tree::entry_name(sub.entry);
        }
    }
    return paths;
}

}  // namespace

Rebuild rebuild_fat(const dir_tree::Disk& disk, const FatImage* marks_from) {
    const DriveParams& params = *disk.params;
    Rebuild out;
    // 0 means free, and the last step relies on it to tell which clusters nothing was chained to.
    out.fat.entries.assign(static_cast<std::size_t>(params.highest_cluster) + 2u, 0);
    dir_tree::set_fat_entry(out.fat, 0, dir_tree::media_entry(params));
    dir_tree::set_fat_entry(out.fat, 1, dir_tree::end_entry(params));
    const uint32_t end = dir_tree::end_entry(params);
    const uint32_t cluster_bytes = bytes_per_cluster(params);
    // Without a cluster size no file size can be turned into clusters; the caller gets an image
    // with only entries 0 and 1 set.
    if (cluster_bytes == 0) return out;
    Claims claims(out.fat.entries.size(), dir_tree::UNCLAIMED);
    std::vector<WalkedDirectory> tree;
    dir_tree::walk_directories(disk, out.fat, dir_tree::ChainBy::CONTENT, 0, 0, DIRECTORY_TAG, claims, tree);
    // A directory goes on into the clusters behind it while they read as entries, and a file's
    // data may read so too (a cluster of 0xE5 bytes, say): the tree is walked again with the
    // files' first clusters held, so that no directory runs on into a file that starts there.
    std::fill(claims.begin(), claims.end(), dir_tree::UNCLAIMED);
    for (const WalkedDirectory& dir : tree)
        for (const FoundEntry& file : dir.files) {
            const uint32_t start = file.entry.start_cluster(params);
            if (start >= 2 && start < claims.size()) claims[start] = FILE_TAG;
        }
    for (const WalkedDirectory& dir : tree)
        if (dir.start < claims.size()) claims[dir.start] = dir_tree::UNCLAIMED;   // read as directories still
    tree.clear();
    dir_tree::walk_directories(disk, out.fat, dir_tree::ChainBy::CONTENT, 0, 0, DIRECTORY_TAG, claims, tree);
    // The holds were for the walk only. Left in place, they would make each file look claimed
    // twice at its own first cluster; the directories' claims stay.
    for (uint32_t& claim : claims)
        if (claim == FILE_TAG) claim = dir_tree::UNCLAIMED;
    out.directories = static_cast<uint32_t>(tree.size());
    const std::map<uint32_t, std::string> paths = directory_paths(tree, params);
    std::vector<uint32_t> starts;
    std::vector<File> files;
    for (const WalkedDirectory& dir : tree) {
        if (dir.unreadable) ++out.unreadable;
        // Clusters 5, 6, 9 become 5 -> 6, 6 -> 9, 9 -> end. A directory without clusters writes
        // nothing.
        for (std::size_t k = 0; k < dir.clusters.size(); ++k)
            dir_tree::set_fat_entry(out.fat, dir.clusters[k], k + 1 < dir.clusters.size() ? dir.clusters[k + 1] : end);
        for (const FoundEntry& sub : dir.subdirs) starts.push_back(sub.entry.start_cluster(params));
        const auto path = paths.find(dir.start);
        for (const FoundEntry& file : dir.files) {
            const uint32_t start = file.entry.start_cluster(params);
            starts.push_back(start);
            files.push_back({&file, start, (path != paths.end() ? path->second : "") + "\\" + dir_tree::entry_name(file.entry)});
        }
    }
    std::sort(starts.begin(), starts.end());
    // By first cluster: a file that runs into the next one's start stops there, whatever the
    // order of the entries in their directories.
    std::stable_sort(files.begin(), files.end(), [](const File& a, const File& b) { return a.start < b.start; });
    for (const File& file : files) {
        const uint32_t size = file.found->entry.size();
        // An empty file without a cluster has nothing to chain and counts neither as whole nor as
        // not whole. Start 0 with a size above 0 goes on and is reported as out of range.
        if (file.start == 0 && size == 0) continue;
        FileResult result;
        result.path = file.path;
        result.start = file.start;
        result.wanted = dir_tree::clusters_for(size, cluster_bytes);
        if (file.start < 2 || file.start > params.highest_cluster) {
            result.result = Result::OUT_OF_RANGE;
            out.not_whole.push_back(result);
            continue;
        }
        // Taken by a directory, or by an earlier file with the same start: the stable sort keeps
        // walk order among equals, so the first one found gets the cluster. The loser's directory
        // entry is left as it is.
        if (claims[file.start] != dir_tree::UNCLAIMED) {
            result.result = Result::CLAIMED_TWICE;
            ++out.claimed_twice;
            out.not_whole.push_back(result);
            continue;
        }
        const dir_tree::ContiguousChain chain = dir_tree::contiguous_chain(file.start, size, params, claims, starts);
        if (chain.clusters.empty()) {
            // A size of 0 with a start cluster: the cluster is held as its one cluster.
            claims[file.start] = FILE_TAG;
            dir_tree::set_fat_entry(out.fat, file.start, end);
            continue;
        }
        for (std::size_t k = 0; k < chain.clusters.size(); ++k) {
            claims[chain.clusters[k]] = FILE_TAG;
            dir_tree::set_fat_entry(out.fat, chain.clusters[k], k + 1 < chain.clusters.size() ? chain.clusters[k + 1] : end);
        }
        result.chained = static_cast<uint32_t>(chain.clusters.size());
        if (chain.cut == dir_tree::ContiguousChain::Cut::WHOLE) {
            ++out.files_whole;
            continue;
        }
        // The chain is contiguous, so this is the first cluster the file did not get. Start 10, 5
        // wanted, a directory at 13: 3 are chained, next is 13 and the directory is named as the
        // cause. A cluster still unclaimed counts as a file's, because files with higher starts
        // claim theirs later.
        const uint32_t next = file.start + result.chained;
        result.result = chain.cut == dir_tree::ContiguousChain::Cut::VOLUME_END ? Result::CUT_BY_VOLUME_END
                        : next < claims.size() && claims[next] == DIRECTORY_TAG ? Result::CUT_BY_DIRECTORY
                                                                               : Result::CUT_BY_FILE;
        out.not_whole.push_back(result);
        PendingEntry cut;
        cut.sector = file.found->place.sector;
        cut.offset = file.found->place.offset;
        std::copy(file.found->entry.raw.begin(), file.found->entry.raw.end(), cut.as_read.begin());
        DirEntry entry = file.found->entry;
        // The size shrinks to what is chained: 3 clusters of 2048 bytes give 6144. The change is
        // made on a copy, and as_read keeps the bytes found on the disk beside the new ones.
        entry.set_size(result.chained * cluster_bytes);
        std::copy(entry.raw.begin(), entry.raw.end(), cut.bytes.begin());
        out.entries.push_back(cut);
    }
    // A cluster marked bad that nothing was chained to stays marked: free, it would take the
    // next file written onto a failing sector.
    if (marks_from != nullptr && marks_from->entries.size() == out.fat.entries.size()) {
        const uint32_t bad = marks_from->bad_cluster_mark();
        for (uint32_t c = 2; c <= params.highest_cluster; ++c)
            if (out.fat.at(c) == 0 && marks_from->at(c) == bad) dir_tree::set_fat_entry(out.fat, c, bad);
    }
    return out;
}

// Stops at the first contradiction, with the tests that need no directory walk first. Chains that
// no directory entry leads to are not looked for, so they do not make the answer false.
bool fat_fits_tree(const dir_tree::Disk& disk, const FatImage& image) {
    const DriveParams& params = *disk.params;
    if (image.entries.size() != static_cast<std::size_t>(params.highest_cluster) + 2u) return false;
    const uint32_t media = dir_tree::media_entry(params);
    // The low byte must be the media byte, and the bits above it must match too: against 0xFFF8, a
    // value of 0x00F8 passes the first test and fails the second.
    if ((image.at(0) & 0xFFu) != params.media || (image.at(0) | 0xFFu) != (media | 0xFFu)) return false;
    // Entry 1 is an end mark; a 16-bit one may have its two shutdown bits cleared (bits 15 and
    // 14), a 32-bit one the same two flags in bits 27 and 26.
    const uint32_t end = dir_tree::end_entry(params);
    const fat_layout::FatWidth width = fat_width(params);
    const uint32_t shutdown_bits = width == fat_layout::FatWidth::FAT12   ? 0u
                                   : width == fat_layout::FatWidth::FAT16 ? 0xC000u
                                                                          : 0x0C000000u;
    // A 16-bit 0x3FFF becomes 0xFFFF and passes; 0x3FF0 becomes 0xFFF0, which is not above the bad
    // mark 0xFFF7, and fails.
    if (((image.at(1) | shutdown_bits) & end) <= fat_layout::bad_mark_below(end)) return false;
    const uint32_t cluster_bytes = bytes_per_cluster(params);
    if (cluster_bytes == 0) return false;
    Claims claims(image.entries.size(), dir_tree::UNCLAIMED);
    std::vector<WalkedDirectory> tree;
    // Unlike the rebuild, this walk follows the image's own links, since they are what is being
    // tested.
    dir_tree::walk_directories(disk, image, dir_tree::ChainBy::FAT, 0, 0, DIRECTORY_TAG, claims, tree);
    for (const WalkedDirectory& dir : tree)
        if (dir.ends_open || dir.unreadable) return false;
    dir_tree::ChainMarks marks;
    for (const WalkedDirectory& dir : tree) {
        for (const FoundEntry& file : dir.files) {
            const uint32_t start = file.entry.start_cluster(params);
            const uint32_t wanted = dir_tree::clusters_for(file.entry.size(), cluster_bytes);
            if (start == 0 && wanted == 0) continue;
            const dir_tree::FatChain chain = dir_tree::fat_chain(start, image, claims, marks);
            if (chain.loops || chain.crosses || chain.broken) return false;
            // Too long is as wrong as too short: 5000 bytes in clusters of 2048 need exactly 3.
            // For a size of 0 with a start cluster the length is not compared.
            if (wanted != 0 && chain.clusters.size() != wanted) return false;
            // Claimed only once the chain has passed, so that it does not meet its own claims but
            // later files meet them.
            for (uint32_t c : chain.clusters) claims[c] = FILE_TAG;
        }
    }
    return true;
}

}  // namespace fat_rebuild
