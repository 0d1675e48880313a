#include "disk/volume_session.h"

#include <cstring>
#include <new>

#include "platform/drives.h"

namespace {

bool same_geometry(const DriveParams& a, const DriveParams& b) {
    return a.bytes_per_sector == b.bytes_per_sector && a.cluster_mask == b.cluster_mask &&
           a.cluster_shift == b.cluster_shift && a.reserved_sectors == b.reserved_sectors &&
           a.fat_count == b.fat_count && a.root_entries == b.root_entries &&
           a.first_data_sector == b.first_data_sector && a.highest_cluster == b.highest_cluster &&
           a.sectors_per_fat == b.sectors_per_fat && a.root_dir_sector == b.root_dir_sector &&
           a.media == b.media;
}

void empty_session(VolumeSession& session) {
    session.fat = FatImage{};
    session.disk_fat = FatImage{};
    session.sector_buffer = {};
    session.copy_buffer = {};
    session.cluster_buffer = {};
    session.total_bytes = 0;
    session.free_bytes = 0;
    session.fat_pending = false;
}

// Sizes everything for params. The copy buffer keeps what it holds when its size stays, as
// the sector editor's copy survives between calls.
bool allocate_for(VolumeSession& session, const DriveParams& params) {
    try {
        allocate_fat_image(params, session.fat);
        session.disk_fat.entries.clear();
        session.sector_buffer.assign(params.bytes_per_sector + 1u, 0);
        if (session.copy_buffer.size() != params.bytes_per_sector + 1u)
            session.copy_buffer.assign(params.bytes_per_sector + 1u, 0);
        session.cluster_buffer.assign(bytes_per_cluster(params), 0);
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

// Reads params' FAT into session.fat and copies it to disk_fat; the count is read before the
// FAT, so a write that lands while it is read makes the session outdated rather than level.
int load_into(VolumeSession& session, int drive, const DriveParams& params) {
    if (!allocate_for(session, params)) {
        empty_session(session);
        return SESSION_NO_MEMORY;
    }
    const uint64_t changes = platform::drive_change_count(drive);
    session.drive = drive;
    session.params = params;
    if (load_fat(drive, params, session.fat) == -1) {
        empty_session(session);
        return SESSION_NO_FAT;
    }
    try {
        session.disk_fat = session.fat;
    } catch (const std::bad_alloc&) {
        empty_session(session);
        return SESSION_NO_MEMORY;
    }
    session.seen_changes = changes;
    session.fat_pending = false;
    compute_session_sizes(session);
    return SESSION_OK;
}

}  // namespace

void compute_session_sizes(VolumeSession& session) {
    const uint32_t cluster_bytes = bytes_per_cluster(session.params);
    session.total_bytes = data_capacity(session.params);
    session.free_bytes = count_free(session.params.highest_cluster, session.fat) * cluster_bytes;
}

int open_session(VolumeSession& session, int drive) {
    DriveParams params;
    if (read_drive_params(drive, params) != 1) return SESSION_NO_DRIVE;
    empty_session(session);
    return load_into(session, drive, params);
}

int reload_session(VolumeSession& session) {
    return open_session(session, session.drive);
}

bool session_outdated(const VolumeSession& session) {
    return platform::drive_change_count(session.drive) != session.seen_changes;
}

int refresh_session(VolumeSession& session) {
    if (!session_outdated(session)) return SESSION_CURRENT;
    const uint64_t changes = platform::drive_change_count(session.drive);
    DriveParams params;
    if (read_drive_params(session.drive, params) != 1) return SESSION_FAILED;
    if (same_geometry(params, session.params)) {
        FatImage on_disk;
        try {
            allocate_fat_image(params, on_disk);
        } catch (const std::bad_alloc&) {
            return SESSION_FAILED;
        }
        if (load_fat(session.drive, params, on_disk) == -1) return SESSION_FAILED;
        if (on_disk.entries == session.disk_fat.entries) {
            session.seen_changes = changes;
            return SESSION_CURRENT;
        }
    }
    if (session.fat_pending) return SESSION_CONFLICT;
    const int result = reload_session(session);
    return result == SESSION_OK ? SESSION_RELOADED : SESSION_FAILED;
}

int store_session_fat(VolumeSession& session) {
    if (store_fat(session.drive, session.params, session.fat) != 1) return -1;
    try {
        session.disk_fat = session.fat;
    } catch (const std::bad_alloc&) {
        session.disk_fat.entries.clear();
    }
    session.seen_changes = platform::drive_change_count(session.drive);
    session.fat_pending = false;
    compute_session_sizes(session);
    return 1;
}

void mark_session_level(VolumeSession& session) {
    session.seen_changes = platform::drive_change_count(session.drive);
}
