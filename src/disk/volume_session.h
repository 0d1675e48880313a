// The editor's state of one drive: its parameters, its FAT in memory, the buffers the editors
// share, and what the session knows of the disk behind them. Screens take the session by
// reference; one reload serves a drive change, a child program and a boot-sector write.
//
// Pending changes and whose they are. fat holds every FAT change not yet on the disk, disk_fat
// what the disk's first FAT copy held when the session last saw it. Further copies may differ
// from it (the FAT editor's Copies shows where); a copy the user takes for all is a pending
// change over disk_fat like any other, never a second "disk's FAT", and the store that writes
// it brings every copy level (level_fat_copies). The FAT editor's unwritten edits outlive its
// call ("held" changes, for the rest of the run); every other screen that changes the FAT (the
// directory editor, MIRROR) opens a layer over them with open_fat_layer, and what it changes
// from then on is its own: it writes its own entries only (store_layer_fat) unless the user
// agrees to write the held ones too, and dropping its changes (drop_layer_fat) puts back the
// held values, not the disk's. Its directory entries go between its links and its frees
// (store_layer_links, then the entries, then store_layer_fat), so that no entry on the disk ever
// names a cluster the disk's FAT calls free. A screen's other unwritten edits (the directory
// editor's entries) are its own: they go only with FAT changes of its own that the user drops,
// or with a new geometry, never with a reload that found nothing of the screen's pending.
// The protocol every screen follows, at the top of its key loop and before every write:
// sync_session with the screen's SessionView, which says whether anything moved since the screen
// last looked (unchanged, the disk changed, the session was reloaded, a conflict); the session
// asks the user's questions there (console/session_questions), in one place for every screen. With nothing pending the session follows the disk
// (SESSION_RELOADED); with FAT changes pending and the disk's FAT changed the user chooses
// between dropping them all and keeping them over the disk's FAT, and an entry changed on both
// sides, whatever its values, is a conflict: such changes can never be written (every store
// refuses until they are dropped), since either side's chain would cross the other's. A screen
// never writes its directory entries when the FAT changes they go with cannot be stored, and
// asks before it writes a directory another path changed since it was read.
#pragma once

#include <cstdint>
#include <vector>

#include "disk/drive_params.h"
#include "disk/fat_image.h"
#include "disk/pending_entries.h"
#include "disk/start_changes.h"

struct VolumeSession {
    int drive = 0;
    DriveParams params{};
    FatImage fat;                        // what the editors work on; may hold unwritten changes
    FatSnapshot disk_fat;                // the FAT as the disk held it when fat was last loaded or stored
    std::vector<uint8_t> sector_buffer;  // bytes per sector + 1
    std::vector<uint8_t> copy_buffer;    // bytes per sector + 1; the sector editor's copy survives calls
    std::vector<uint8_t> cluster_buffer; // one cluster
    uint64_t total_bytes = 0;            // (highest_cluster - 1) * bytes per cluster (a FAT32 volume
    uint64_t free_bytes = 0;             // passes 4 GB); free clusters of fat * bytes per cluster
    // The drive's change count (platform) when fat and disk_fat were last brought level with
    // the disk. Any write by another path (a sector write into a FAT copy, DOS file services, a
    // child program, another process) moves the drive's count past it.
    uint64_t seen_changes = 0;
    // fat holds changes that are not on the disk (the FAT editor's unwritten edits stay for the
    // rest of the run). A reload asks before it drops them.
    bool fat_pending = false;
    // While a screen's layer is open (open_fat_layer): the entries that differed from disk_fat
    // when it opened (cluster and the value fat held then), by rising cluster. Changes the
    // screen makes are those entries of fat that differ from these values or, elsewhere, from
    // disk_fat.
    struct HeldEntry {
        uint32_t cluster;
        uint32_t value;
    };
    std::vector<HeldEntry> held_fat;
    // The drive's change count when the user kept changes that the disk changed too (they can
    // never be written): the question is not asked again before the disk changes again.
    uint64_t kept_conflict_at = UINT64_MAX;
    // Directory entries whose start cluster moves with the pending FAT changes (the check moved a
    // file's first cluster): written when fat is stored, dropped with it on a reload.
    std::vector<StartChange> start_changes;
    // Clusters the check filled with what could be read of an unreadable one (the bytes it is
    // to hold), written when fat is stored and before it, dropped with it on a reload. Until then
    // the disk keeps what the free cluster held: a deleted file's data, perhaps.
    struct PendingCluster {
        uint32_t cluster;
        std::vector<uint8_t> bytes;   // one cluster
    };
    std::vector<PendingCluster> pending_clusters;
    // The user took one FAT copy's contents for all (the FAT editor's Copies): the store of fat
    // that writes them brings every copy level with it, not only the sectors fat changed.
    bool level_fat_copies = false;
    // Directory entries the salvage commands made or changed (a lost directory relinked, a
    // file's size cut to the chain rebuilt for it), with the bytes each held when read: written
    // after fat, whose chains they name, and only while the disk still holds those bytes;
    // dropped with fat on a reload.
    std::vector<PendingEntry> pending_entries;
    // Entries a store that failed part-way was to write, by rising cluster: the first copy may
    // hold them while a later copy does not, so the next store writes them to every copy too.
    std::vector<uint32_t> unlevelled_fat;
    // How often the session was loaded (opened, reloaded, or made to follow a new geometry). A
    // screen that keeps something worked out from the session (a geometry, pointers into its
    // buffers) compares it after a call that may reload the session, such as another editor.
    uint64_t loads = 0;
};

// Results of opening and reloading a session.
constexpr int SESSION_OK = 1;
constexpr int SESSION_NO_DRIVE = 0;      // the drive parameters cannot be read
constexpr int SESSION_NO_FAT = -1;       // the FAT cannot be read
constexpr int SESSION_NO_MEMORY = -2;    // buffers or the FAT image cannot be allocated

// Reads the drive's parameters, sizes the FAT image and the buffers, loads the FAT and works out
// the sizes. The new session is built aside and takes the place of the old one only when all
// of it could be had: on every failure the session is left whole as it was. Buffers whose size
// stays are kept (what points into them stays valid); the copy buffer starts empty.
//
// One exception holds for every call below: reading the parameters makes the drive table work
// in the geometry the boot sector has now, so when the session's own drive has a new geometry
// the session always follows it, even with changes pending (a FAT laid out for the old
// geometry fits no longer). When the new geometry cannot be loaded, the session is left with
// the new parameters and without FAT and buffers, so that no buffer of the old size ever meets
// a transfer of the new one; screens then find no buffers and no FAT.
int open_session(VolumeSession& session, int drive);

// Reads the same drive again from the disk (parameters, buffer sizes, FAT, sizes) and drops
// pending FAT changes; the results and the failures are those of open_session. Buffers whose
// size stays are kept, and the copy buffer keeps its contents when the sector size stays.
int reload_session(VolumeSession& session);

// True when the drive may have been changed by another path since the session was last level
// with the disk.
bool session_outdated(const VolumeSession& session);

// What a screen should do before it shows or writes the FAT.
constexpr int SESSION_CURRENT = 1;       // nothing on the disk's FAT moved (the session is level again)
constexpr int SESSION_RELOADED = 2;      // the disk changed and nothing was pending: reloaded
constexpr int SESSION_CONFLICT = 3;      // the disk's FAT or geometry changed while fat holds changes
constexpr int SESSION_FAILED = -1;       // the disk could not be read; the session is unchanged
// Brings the session level with the disk when it is outdated: when the disk's FAT and geometry
// are what the session last saw, only the count is taken over; a new geometry is followed
// (SESSION_RELOADED, or SESSION_FAILED when it left the session without FAT); otherwise, with
// nothing pending, the session is reloaded; with changes pending the caller is told of the
// conflict and must ask the user before calling reload_session (or keep_session_fat).
int refresh_session(VolumeSession& session);

// After SESSION_CONFLICT, when the user keeps the pending changes: the entries fat changed
// keep their values and every other entry takes the disk's value now (the other program's
// chains stay); the disk's FAT becomes disk_fat and the count is taken as seen, so the
// conflict is not asked again until the disk changes again. 0 (nothing changed, the session
// stays outdated) when an entry was changed both here and on the disk, to different values:
// either value would cross one side's chain with the other's. -1 (nothing changed) when the
// geometry changed or the FAT cannot be read (such changes cannot be kept; a new geometry has
// been followed, see above).
int keep_session_fat(VolumeSession& session);

// What bring_session_level did beyond refresh_session's results.
constexpr int SESSION_KEPT = 4;          // the disk's FAT changed; the user kept the pending changes
// refresh_session with the user asked about a conflict, for screens and the main menu after a
// child program or a write of their own: with changes pending and the disk's FAT changed, the
// user chooses between dropping them (the session is reloaded) and keeping them over the disk's
// FAT (keep_session_fat); when the disk's geometry changed they cannot be kept, the user is told
// and the session is reloaded. SESSION_CURRENT, SESSION_RELOADED, SESSION_KEPT,
// SESSION_CONFLICT (kept, but the disk changed the same entries: the user is told, the changes
// stay unwritten and every store refuses until they are dropped) or SESSION_FAILED (the disk
// cannot be read: the session is unchanged and still outdated).
int bring_session_level(VolumeSession& session);

// Writes fat to both FAT copies (store_fat), after the entries of start_changes and before
// those of pending_entries; on success disk_fat becomes fat, fat_pending is cleared,
// start_changes and pending_entries emptied and the sizes are worked out again. Nothing is
// written when an entry of pending_entries no longer holds on the disk what it held when read. 1 / -1 as store_fat (or a failed entry, the FAT then unwritten); -1 without
// writing when the drive's geometry is no longer the session's, or when the disk's FAT changed
// since the session last saw it (bring the session level first: the user decides whether to
// write over it).
int store_session_fat(VolumeSession& session);

// Whether two parameter sets lay the volume out alike (sectors, clusters, FAT, root, media).
bool same_geometry(const DriveParams& a, const DriveParams& b);

// The bytes a cluster is to hold once the pending changes are written, or nullptr when none
// wait for it (the disk's bytes are the cluster's).
const std::vector<uint8_t>* pending_cluster_bytes(const VolumeSession& session, uint32_t cluster);

// Works out total_bytes and free_bytes from params and fat.
void compute_session_sizes(VolumeSession& session);

// Takes the drive's current change count as seen (after the session's own writes that leave
// fat as the disk holds it, such as a sector write outside the FAT).
void mark_session_level(VolumeSession& session);

// Opens the layer of a screen other than the FAT editor over the changes pending now (see the
// opening comment); close_fat_layer ends it. A reload leaves nothing held.
void open_fat_layer(VolumeSession& session);
void close_fat_layer(VolumeSession& session);
// Whether the open layer holds changes of its screen (entries that differ from what they were
// when it opened, or from the disk's since then).
bool layer_fat_changed(const VolumeSession& session);
// Whether changes of another screen (held when the layer opened) are still unwritten.
bool other_fat_pending(const VolumeSession& session);
// Whether the layer's screen changed an entry that held another screen's change (a Delete
// freeing a chain the FAT editor relinked, an Undel taking a cluster it freed), or freed a
// cluster that the disk links a held entry to: such changes were made over the held ones and,
// written without them, leave chains that run into free clusters or are shared.
bool layer_changed_held(const VolumeSession& session);
// Puts back what the entries the layer's screen changed held before (the held changes stay).
void drop_layer_fat(VolumeSession& session);

enum class HeldChanges { WRITE_TOO, LEAVE_UNWRITTEN };
// Writes the layer's own changes to both FAT copies and, with WRITE_TOO, the held ones too; with
// LEAVE_UNWRITTEN the held entries are written as the disk holds them and stay pending. The
// guards and results are those of store_session_fat. The clusters of freed_too that fat holds
// free are written free as well, with LEAVE_UNWRITTEN too: held entries that a change of the
// layer's screen depends on (a file it deleted whose chain the held edits freed already).
int store_layer_fat(VolumeSession& session, HeldChanges held, const std::vector<uint32_t>& freed_too = {});
// A screen that writes directory entries with its FAT changes writes them in three steps, each
// on the disk before the next begins: first its links (store_layer_links), then the entries,
// then the rest of the FAT (store_layer_fat). Clusters that become used are linked before an
// entry names them, and clusters become free only once no entry names them: stopped anywhere,
// the disk holds a lost chain, never an entry over clusters the FAT calls free, which the next
// file written would take. store_layer_links writes the layer's own changes that leave an entry
// used (a link, an end or bad mark); entries it frees stay as the disk holds them, and so do the
// held ones (also when store_layer_fat is then to write them too). The layer's changes that
// reached the disk are no longer pending, after a failure too. 1 also when there is nothing to
// write (nothing is written); -1 and the guards as store_session_fat.
int store_layer_links(VolumeSession& session);

// What a screen has seen of the session: how often it was loaded and the drive's change count,
// when the screen last brought itself level (or read what it shows).
struct SessionView {
    uint64_t loads = 0;
    uint64_t changes = 0;
};
void take_view(const VolumeSession& session, SessionView& view);
// Whether another path may have written the drive since the view was taken (always on a block
// device, whose other writers leave no trace).
bool disk_changed_since(const VolumeSession& session, const SessionView& view);

// Results of sync_session.
constexpr int SYNC_UNCHANGED = 1;      // nothing moved since the view
constexpr int SYNC_DISK_CHANGED = 2;   // another path wrote the drive; the session's FAT is level with it
constexpr int SYNC_RELOADED = 3;       // the session was loaded anew: what the screen worked out from it is stale
constexpr int SYNC_CONFLICT = 4;       // changes are pending that the disk changed too: no store will take them
constexpr int SYNC_FAILED = -1;        // the disk could not be read; the session is unchanged
// The one call of the protocol: brings the session level with the disk when it is outdated
// (bring_session_level, asking the user about pending changes), then says what moved since the
// view and takes the view anew (not after SYNC_FAILED).
int sync_session(VolumeSession& session, SessionView& view);
