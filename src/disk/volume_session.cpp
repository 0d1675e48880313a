#include "disk/volume_session.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>

#include "console/session_questions.h"
#include "platform/drive/drive_services.h"

namespace {


// The buffer of size bytes for a session: the old one when it already has that size (so that
// what points into it stays valid and, for the copy buffer, its contents survive), else the
// one allocated beforehand.
enum class Contents { KEEP, CLEAR };
std::vector<uint8_t> take_buffer(std::vector<uint8_t>& old, std::vector<uint8_t>& allocated, Contents contents) {
    if (!allocated.empty() || old.empty()) return std::move(allocated);
    if (contents == Contents::CLEAR) std::fill(old.begin(), old.end(), uint8_t{0});
    return std::move(old);
}

// A new buffer of size bytes unless old already has that size.
std::vector<uint8_t> buffer_unless_sized(const std::vector<uint8_t>& old, std::size_t size) {
    return old.size() == size ? std::vector<uint8_t>{} : std::vector<uint8_t>(size, 0);
}

// Builds the whole session for params in a fresh record and puts it in place only when every
// part of it could be had: on any failure the session stays exactly as it was. The count is
// read before the FAT, so a write that lands while it is read makes the session outdated
// rather than level.
int load_into(VolumeSession& session, int drive, const DriveParams& params, bool keep_copy) {
    VolumeSession fresh;
    fresh.drive = drive;
    fresh.params = params;
    const uint64_t changes = platform::drive_change_count(drive);
    if (!fat_end_readable(drive, params)) return SESSION_NO_FAT;
    try {
        allocate_fat_image(params, fresh.fat);
    } catch (const std::bad_alloc&) {
        return SESSION_NO_MEMORY;
    }
    if (load_fat(drive, params, fresh.fat) == -1) return SESSION_NO_FAT;
    std::vector<uint8_t> sector_buffer;
    std::vector<uint8_t> copy_buffer;
    std::vector<uint8_t> cluster_buffer;
    try {
        fresh.disk_fat.take(fresh.fat.entries);
        const std::size_t sector_bytes = params.bytes_per_sector + 1u;
        sector_buffer = buffer_unless_sized(session.sector_buffer, sector_bytes);
        copy_buffer = buffer_unless_sized(session.copy_buffer, sector_bytes);
        cluster_buffer = buffer_unless_sized(session.cluster_buffer, bytes_per_cluster(params));
    } catch (const std::bad_alloc&) {
        return SESSION_NO_MEMORY;
    }
    // Nothing can fail from here on: the old session gives up what the new one takes over.
    fresh.sector_buffer = take_buffer(session.sector_buffer, sector_buffer, Contents::KEEP);
    fresh.copy_buffer = take_buffer(session.copy_buffer, copy_buffer, keep_copy ? Contents::KEEP : Contents::CLEAR);
    fresh.cluster_buffer = take_buffer(session.cluster_buffer, cluster_buffer, Contents::KEEP);
    fresh.seen_changes = changes;
    fresh.fat_pending = false;
    fresh.loads = session.loads + 1;
    compute_session_sizes(fresh);
    session = std::move(fresh);
    return SESSION_OK;
}

// The session's drive has the new geometry params now. The drive table already transfers
// sectors of its size (it follows the boot sector whenever the parameters are read), so the
// session follows at once: it is loaded for params, or, when that fails, left without FAT and
// buffers for params, so that no buffer of the old size ever meets a transfer of the new one.
// Pending changes go either way: a FAT laid out for the old geometry fits no longer.
int follow_geometry(VolumeSession& session, const DriveParams& params) {
    const int loaded = load_into(session, session.drive, params, true);
    if (loaded == SESSION_OK) return SESSION_OK;
    const uint64_t loads = session.loads;
    const int drive = session.drive;
    session = VolumeSession{};
    session.drive = drive;
    session.params = params;
    session.seen_changes = platform::drive_change_count(drive);
    session.loads = loads + 1;
    session.total_bytes = data_capacity(params);
    return loaded;
}

// Reads the session's drive's parameters: 1 the geometry is the session's, 0 it cannot be
// read (the drive table stays as it was), -1 the disk has another geometry now and the session
// has followed it (follow_geometry).
int check_geometry(VolumeSession& session) {
    DriveParams params;
    if (read_drive_params(session.drive, params) != 1) return 0;
    if (same_geometry(params, session.params)) return 1;
    follow_geometry(session, params);
    return -1;
}

// The FAT the disk holds now, for the session's own geometry. false when it cannot be read.
bool read_disk_fat(const VolumeSession& session, FatImage& on_disk) {
    try {
        allocate_fat_image(session.params, on_disk);
    } catch (const std::bad_alloc&) {
        return false;
    }
    return load_fat(session.drive, session.params, on_disk) != -1;
}

}  // namespace

bool same_geometry(const DriveParams& a, const DriveParams& b) {
    return a.bytes_per_sector == b.bytes_per_sector && a.cluster_mask == b.cluster_mask &&
           a.cluster_shift == b.cluster_shift && a.reserved_sectors == b.reserved_sectors &&
           a.fat_count == b.fat_count && a.root_entries == b.root_entries &&
           a.first_data_sector == b.first_data_sector && a.highest_cluster == b.highest_cluster &&
           a.sectors_per_fat == b.sectors_per_fat && a.root_dir_sector == b.root_dir_sector &&
           a.media == b.media && a.ext_flags == b.ext_flags && a.fsinfo_sector == b.fsinfo_sector &&
           a.backup_boot_sector == b.backup_boot_sector && a.root_cluster == b.root_cluster;
}

void compute_session_sizes(VolumeSession& session) {
    const uint32_t cluster_bytes = bytes_per_cluster(session.params);
    session.total_bytes = data_capacity(session.params);
    session.free_bytes = static_cast<uint64_t>(count_free(session.params.highest_cluster, session.fat)) * cluster_bytes;
}

int open_session(VolumeSession& session, int drive) {
    DriveParams params;
    if (read_drive_params(drive, params) != 1) return SESSION_NO_DRIVE;
    if (drive == session.drive && !session.fat.entries.empty() && !same_geometry(params, session.params))
        return follow_geometry(session, params);
    return load_into(session, drive, params, false);
}

int reload_session(VolumeSession& session) {
    DriveParams params;
    if (read_drive_params(session.drive, params) != 1) return SESSION_NO_DRIVE;
    if (!same_geometry(params, session.params)) return follow_geometry(session, params);
    return load_into(session, session.drive, params, true);
}

bool session_outdated(const VolumeSession& session) {
    // A block device keeps no trace of another program's writes: the disk is looked at anew.
    if (!platform::drive_shows_outside_writes(session.drive)) return true;
    return platform::drive_change_count(session.drive) != session.seen_changes;
}

int refresh_session(VolumeSession& session) {
    if (!session_outdated(session)) return SESSION_CURRENT;
    const uint64_t changes = platform::drive_change_count(session.drive);
    DriveParams params;
    if (read_drive_params(session.drive, params) != 1) return SESSION_FAILED;
    if (!same_geometry(params, session.params))
        return follow_geometry(session, params) == SESSION_OK ? SESSION_RELOADED : SESSION_FAILED;
    const int same = fat_matches_disk(session.drive, session.params, session.disk_fat);
    if (same < 0) return SESSION_FAILED;
    if (same == 1) {
        session.seen_changes = changes;
        return SESSION_CURRENT;
    }
    if (session.fat_pending) return SESSION_CONFLICT;
    const int result = load_into(session, session.drive, params, true);
    return result == SESSION_OK ? SESSION_RELOADED : SESSION_FAILED;
}

int keep_session_fat(VolumeSession& session) {
    const uint64_t changes = platform::drive_change_count(session.drive);
    if (check_geometry(session) != 1) return -1;
    FatImage on_disk;
    if (!read_disk_fat(session, on_disk)) return -1;
    FatSnapshot taken;
    try {
        taken.take(on_disk.entries);
    } catch (const std::bad_alloc&) {
        return -1;
    }
    // Only the entries changed here are the user's: every other entry takes what the disk
    // holds now, so that a store keeps the other program's chains instead of freeing them
    // under its files. An entry both changed cannot be kept, even when both gave it the same
    // value: both sides allocate first fit, so the same chain taken on both sides is the common
    // case, and either side's directory entry then names clusters the other's file holds (a
    // cluster freed here that the other program reused is one too). Nothing is taken over then.
    std::vector<uint32_t>& mine = session.fat.entries;
    const FatSnapshot& base = session.disk_fat;
    if (base.size() == mine.size() && on_disk.entries.size() == mine.size()) {
        FatSnapshot::Reader both(base);
        for (std::size_t i = 0; i < mine.size(); ++i) {
            const uint32_t was = both.at(static_cast<uint32_t>(i));
            if (mine[i] != was && on_disk.entries[i] != was) return 0;
        }
        FatSnapshot::Reader theirs(base);
        for (std::size_t i = 0; i < mine.size(); ++i)
            if (mine[i] == theirs.at(static_cast<uint32_t>(i))) mine[i] = on_disk.entries[i];
        compute_session_sizes(session);
    }
    session.disk_fat = std::move(taken);
    session.seen_changes = changes;
    return 1;
}

namespace {

// Writes the pending copies of clusters and reads each back. 1, or -1 when one could not be
// written or does not read back as written (those before it are on the disk, in clusters the
// disk's FAT still calls free).
int write_pending_clusters(VolumeSession& session) {
    const DriveParams& params = session.params;
    const uint32_t sectors = sectors_per_cluster(params);
    std::vector<uint8_t> check;
    for (auto& pending : session.pending_clusters) {
        if (pending.cluster < 2 || pending.cluster > params.highest_cluster) return -1;
        if (pending.bytes.size() != static_cast<std::size_t>(sectors) * params.bytes_per_sector) return -1;
        const uint32_t first = first_sector_of_cluster(params, pending.cluster);
        const auto count = static_cast<uint16_t>(sectors);
        try {
            check.assign(pending.bytes.size(), 0);
        } catch (const std::bad_alloc&) {
            return -1;
        }
        if (absolute_io(ABS_WRITE, session.drive, first, count, pending.bytes.data()) != 0) return -1;
        if (absolute_io(ABS_READ, session.drive, first, count, check.data()) != 0 || check != pending.bytes) return -1;
    }
    return 1;
}

// Whether a store writes the directory entries that move with the FAT changes and the clusters
// they move to (those are the FAT editor's, with the changes it holds).
enum class StartChanges { WRITE, LEAVE_PENDING };

// Writes image, the FAT the session is to hold on the disk, to both FAT copies, with the guards
// of store_session_fat. On success disk_fat becomes image.
int store_image(VolumeSession& session, const FatImage& image, StartChanges start_changes) {
    // A FAT laid out for other parameters than the disk has now would land on the wrong sectors.
    if (check_geometry(session) != 1) return -1;
    // Another program's changes to the FAT are never written over unseen: the caller brings
    // the session level first (bring_session_level asks the user).
    if (session_outdated(session) && fat_matches_disk(session.drive, session.params, session.disk_fat) != 1) return -1;
    // The copies the FAT is to link go first, each read back: a FAT must never link a cluster
    // that does not hold its copy.
    // Entries made from directories as they were read are written over nothing changed since.
    if (start_changes == StartChanges::WRITE &&
        pending_entries_current(session.drive, session.params, session.pending_entries) != 1)
        return -1;
    if (start_changes == StartChanges::WRITE && write_pending_clusters(session) != 1) return -1;
    // Entries whose start cluster moves with the FAT go next. Stopped in between, an entry
    // names its file's new first cluster while the disk's FAT still holds the old chain, which a
    // checker mends by cutting the file short; the other way round an entry would name a cluster
    // marked bad, which checkers are not made to follow.
    if (start_changes == StartChanges::WRITE && !session.start_changes.empty() &&
        write_start_changes(session.drive, session.params, session.start_changes) != 1)
        return -1;
    const FatCopiesStored stored =
        start_changes == StartChanges::WRITE && session.level_fat_copies ? FatCopiesStored::LEVELLED
                                                                          : FatCopiesStored::CHANGED_SECTORS;
    // The store writes the entries that differ from before: those that differ from disk_fat, and
    // those a store that failed part-way was to write (given a value they cannot have).
    FatSnapshot with_unlevelled;
    const FatSnapshot* before = &session.disk_fat;
    try {
        if (!session.unlevelled_fat.empty()) {
            std::vector<uint32_t> entries = session.disk_fat.expanded();
            for (const uint32_t c : session.unlevelled_fat)
                if (c < entries.size()) entries[c] = ~image.at(c);
            with_unlevelled.take(entries);
            before = &with_unlevelled;
        }
    } catch (const std::bad_alloc&) {
        return -1;
    }
    if (store_fat(session.drive, session.params, image, stored, before) != 1) {
        // The entries it was to write may be on some copies and not on others: the next store
        // writes them again, to every copy.
        std::vector<uint32_t> unlevelled;
        try {
            FatSnapshot::Reader was(*before);
            for (uint32_t c = 0; c < image.entries.size(); ++c)
                if (image.at(c) != was.at(c)) unlevelled.push_back(c);
        } catch (const std::bad_alloc&) {
            unlevelled.clear();
        }
        session.unlevelled_fat = std::move(unlevelled);
        // The sectors before the failing one are on the disk now. That is the session's own
        // write, not another program's: what the disk holds is taken as seen, so the next write
        // or reload does not ask the user about it as a change made behind their back.
        const uint64_t changes = platform::drive_change_count(session.drive);
        FatImage on_disk;
        if (read_disk_fat(session, on_disk)) {
            try {
                session.disk_fat.take(on_disk.entries);
                session.seen_changes = changes;
            } catch (const std::bad_alloc&) {
            }
        }
        return -1;
    }
    session.unlevelled_fat.clear();
    try {
        session.disk_fat.take(image.entries);
    } catch (const std::bad_alloc&) {
    }
    // The entries that name the new chains come last: stopped before them, the chains are lost
    // ones a checker can claim, never entries naming clusters the FAT calls free.
    const int entries = start_changes == StartChanges::WRITE
                            ? write_pending_entries(session.drive, session.params, session.pending_entries)
                            : 1;
    session.seen_changes = platform::drive_change_count(session.drive);
    return entries == 1 ? 1 : -1;
}

// The values entries had before the layer's screen changed them: the held value, else the
// disk's. Asked with rising clusters.
class ValuesBefore {
public:
    explicit ValuesBefore(const VolumeSession& session) : held_(session.held_fat), disk_(session.disk_fat) {}
    uint32_t at(uint32_t c) {
        while (next_ < held_.size() && held_[next_].cluster < c) ++next_;
        if (next_ < held_.size() && held_[next_].cluster == c) return held_[next_].value;
        return disk_.at(c);
    }

private:
    const std::vector<VolumeSession::HeldEntry>& held_;
    FatSnapshot::Reader disk_;
    std::size_t next_ = 0;
};

// The entries of fat that differ from disk_fat.
void take_held(VolumeSession& session) {
    session.held_fat.clear();
    const auto& mine = session.fat.entries;
    if (mine.size() != session.disk_fat.size()) return;
    FatSnapshot::Reader disk(session.disk_fat);
    for (std::size_t c = 0; c < mine.size(); ++c)
        if (mine[c] != disk.at(static_cast<uint32_t>(c))) session.held_fat.push_back({static_cast<uint32_t>(c), mine[c]});
}

}  // namespace

int store_session_fat(VolumeSession& session) {
    if (store_image(session, session.fat, StartChanges::WRITE) != 1) return -1;
    session.fat_pending = false;
    session.level_fat_copies = false;
    session.held_fat.clear();
    session.start_changes.clear();
    session.pending_clusters.clear();
    session.pending_entries.clear();
    compute_session_sizes(session);
    return 1;
}

const std::vector<uint8_t>* pending_cluster_bytes(const VolumeSession& session, uint32_t cluster) {
    for (const auto& pending : session.pending_clusters)
        if (pending.cluster == cluster) return &pending.bytes;
    return nullptr;
}

void open_fat_layer(VolumeSession& session) {
    take_held(session);
}

void close_fat_layer(VolumeSession& session) {
    session.held_fat.clear();
}

bool layer_fat_changed(const VolumeSession& session) {
    const auto& mine = session.fat.entries;
    ValuesBefore before(session);
    for (std::size_t c = 0; c < mine.size(); ++c)
        if (mine[c] != before.at(static_cast<uint32_t>(c))) return true;
    return false;
}

bool other_fat_pending(const VolumeSession& session) {
    for (const auto& held : session.held_fat)
        if (session.fat.at(held.cluster) == held.value && session.disk_fat.at(held.cluster) != held.value) return true;
    return false;
}

bool layer_changed_held(const VolumeSession& session) {
    const auto& held = session.held_fat;
    const auto held_value = [&](uint32_t c) {
        const auto at = std::lower_bound(held.begin(), held.end(), c,
                                         [](const VolumeSession::HeldEntry& e, uint32_t k) { return e.cluster < k; });
        return at != held.end() && at->cluster == c ? at->value : session.disk_fat.at(c);
    };
    for (const auto& entry : held) {
        if (session.fat.at(entry.cluster) != entry.value) return true;
        // The disk links the held entry on to a cluster this screen freed: written alone, the
        // free would leave the disk's chain running into a free cluster.
        const uint32_t next = session.disk_fat.at(entry.cluster);
        if (next >= 2 && next <= session.params.highest_cluster && session.fat.at(next) == 0 && held_value(next) != 0)
            return true;
    }
    return false;
}

void drop_layer_fat(VolumeSession& session) {
    auto& mine = session.fat.entries;
    ValuesBefore before(session);
    for (std::size_t c = 0; c < mine.size(); ++c) mine[c] = before.at(static_cast<uint32_t>(c));
    // Directory entries a salvage command left pending wait for the FAT editor's Write still.
    session.fat_pending = !session.disk_fat.same_as(mine) || !session.pending_entries.empty();
    compute_session_sizes(session);
}

namespace {

// Which of the layer's changes go into the FAT a store writes.
enum class LayerEntries { LINKS, ALL };

// disk_fat with the layer's own changes (only those that leave an entry used, for LINKS) and
// the clusters of freed_too freed (not for LINKS). false when memory is short or the images
// differ in size.
bool layer_image(const VolumeSession& session, LayerEntries entries, const std::vector<uint32_t>& freed_too,
                 FatImage& image) {
    try {
        image.entries = session.disk_fat.expanded();
    } catch (const std::bad_alloc&) {
        return false;
    }
    const auto& mine = session.fat.entries;
    if (image.entries.size() != mine.size()) return false;
    ValuesBefore before(session);
    for (std::size_t c = 0; c < mine.size(); ++c) {
        if (mine[c] == before.at(static_cast<uint32_t>(c))) continue;
        if (entries == LayerEntries::ALL || mine[c] != 0) image.entries[c] = mine[c];
    }
    if (entries == LayerEntries::ALL)
        for (const uint32_t c : freed_too)
            if (c < mine.size() && mine[c] == 0) image.entries[c] = 0;
    return true;
}

}  // namespace

int store_layer_links(VolumeSession& session) {
    FatImage image;
    if (!layer_image(session, LayerEntries::LINKS, {}, image)) return -1;
    if (session.disk_fat.same_as(image.entries)) return 1;
    const int stored = store_image(session, image, StartChanges::LEAVE_PENDING);
    // Whatever reached the disk is the disk's now (disk_fat is what the disk holds, after a
    // failure too): a held entry that this store wrote is no longer another screen's change,
    // and the layer's changes that remain are those not written.
    auto& held = session.held_fat;
    held.erase(std::remove_if(held.begin(), held.end(),
                              [&](const VolumeSession::HeldEntry& e) {
                                  return session.disk_fat.at(e.cluster) == session.fat.at(e.cluster);
                              }),
               held.end());
    session.fat_pending = !session.disk_fat.same_as(session.fat.entries) || !session.start_changes.empty() ||
                          !session.pending_clusters.empty() || !session.pending_entries.empty() ||
                          session.level_fat_copies;
    return stored;
}

int store_layer_fat(VolumeSession& session, HeldChanges held, const std::vector<uint32_t>& freed_too) {
    if (held == HeldChanges::WRITE_TOO) return store_session_fat(session);
    FatImage image;
    if (!layer_image(session, LayerEntries::ALL, freed_too, image)) return -1;
    // Nothing of the layer's left to write (its links went ahead of its directory entries):
    // nothing is written.
    if (!session.disk_fat.same_as(image.entries) && store_image(session, image, StartChanges::LEAVE_PENDING) != 1)
        return -1;
    // What stays unwritten is what the other screen held and this one did not change, and the
    // directory entries that wait for the FAT editor's Write.
    take_held(session);
    session.fat_pending = !session.held_fat.empty() || !session.pending_entries.empty();
    compute_session_sizes(session);
    return 1;
}

void mark_session_level(VolumeSession& session) {
    session.seen_changes = platform::drive_change_count(session.drive);
}

int bring_session_level(VolumeSession& session) {
    const bool pending = session.fat_pending;
    const DriveParams before = session.params;
    int result = refresh_session(session);
    // A conflict the user already chose to keep is not asked again until the disk changes again.
    if (result == SESSION_CONFLICT && session.kept_conflict_at == platform::drive_change_count(session.drive))
        return SESSION_CONFLICT;
    if (result == SESSION_CONFLICT) {
        if (ask_drop_pending_fat()) {
            result = reload_session(session) == SESSION_OK ? SESSION_RELOADED : SESSION_FAILED;
        } else {
            // Changes the user keeps are never dropped, not even when the disk's FAT cannot be read.
            const int kept = keep_session_fat(session);
            result = kept == 1 ? SESSION_KEPT : SESSION_FAILED;
            if (kept == 0) {
                // They stay in memory, unwritten: every write is refused until they are dropped.
                tell_changed_on_both_sides();
                session.kept_conflict_at = platform::drive_change_count(session.drive);
                result = SESSION_CONFLICT;
            }
        }
    }
    // A new geometry took the pending changes with it.
    if (pending && !same_geometry(before, session.params)) {
        tell_layout_changed();
        if (result == SESSION_FAILED && !session.fat.entries.empty()) result = SESSION_RELOADED;
    }
    return result;
}

void take_view(const VolumeSession& session, SessionView& view) {
    view.loads = session.loads;
    view.changes = platform::drive_change_count(session.drive);
}

bool disk_changed_since(const VolumeSession& session, const SessionView& view) {
    if (!platform::drive_shows_outside_writes(session.drive)) return true;
    return platform::drive_change_count(session.drive) != view.changes;
}

int sync_session(VolumeSession& session, SessionView& view) {
    int result = SYNC_UNCHANGED;
    if (session_outdated(session)) {
        const int level = bring_session_level(session);
        if (level == SESSION_FAILED) return SYNC_FAILED;
        if (level == SESSION_CONFLICT) result = SYNC_CONFLICT;
    }
    if (session.loads != view.loads) {
        result = SYNC_RELOADED;
    } else if (result == SYNC_UNCHANGED && disk_changed_since(session, view)) {
        result = SYNC_DISK_CHANGED;
    }
    take_view(session, view);
    return result;
}
