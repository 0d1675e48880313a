// The FAT editor's repair and salvage commands: the check for unreadable clusters, registering
// a chain as a file, the sector editor on a cluster, the owner of a chain, and clearing the FAT.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "console/colours.h"
#include "console/dialog.h"
#include "console/frame.h"
#include "console/keyboard.h"
#include "console/video.h"
#include "disk/chain.h"
#include "disk/directory.h"
#include "fat/fat_state.h"
#include "platform/dosfs/dos_files.h"
#include "platform/dosfs/names.h"
#include "platform/drive/drive_services.h"
#include "platform/terminal/ascii.h"
#include "sector/hex.h"
#include "sector/owner.h"
#include "sector/sector_editor.h"

namespace {

constexpr char CHECK_IS_OVER[] = "Check is over.";
constexpr char CHECK_ABOAT[] = "Check aboat.";
constexpr char INPUT_START[] = "Input start cluster number (HEX).";
constexpr char INPUT_END[] = "Input end cluster number (HEX).";
constexpr char THIS_CLUSTER_IS_FREE[] = "This cluster is free.";
constexpr char THIS_CLUSTER_IS_LOST[] = "This cluster is lost.";
constexpr char THIS_CLUSTER_IS_BAD[] = "This cluster is bad.";
constexpr char DATA_CHANGED[] = "Data is changed. Write to disk ?";
constexpr char USE_ON_CHAIN[] = "Use this command on FAT chain.";
constexpr char HAS_OWNER[] = "This FAT chain already has owner: ";
constexpr char FAT_NOT_WRITTEN[] = "FAT is not written. Not registed to directory.";
constexpr char INPUT_NAME[] = "Input file name to regist.";
constexpr char FILE_OR_DIRECTORY[] = "If file,input 'Yes',else if directory input 'No'.";
constexpr char CAN_NOT_REGIST[] = "Can not regist file to directory.";
constexpr char REGISTED[] = "Registed to directory.";
// A long name of 255 characters, each two bytes in Shift-JIS at most.
constexpr int LONG_NAME_INPUT_BYTES = 2 * static_cast<int>(dir_entry::LONG_NAME_MAX_CHARACTERS);
constexpr char DELETE_ALL[] = "Delete all FAT, all right ?";
constexpr char OWNER_PREFIX[] = "The setcor is in ";
constexpr char OUT_OF_MEMORY[] = "Out of memory.";
// Lines of the check's log below "Regist & repair", and for clusters the image does not hold.
constexpr char LOG_COPIED[] = "Copied to %0*X";
constexpr char LOG_NO_FREE_CLUSTER[] = "No free cluster";
constexpr char LOG_TOP_OF_CHAIN[] = "Top of FAT chain";
constexpr char LOG_MISSING[] = "Missing";
constexpr char LOG_PAST_IMAGE_END[] = "Past image end";
// A FAT32 root begins where the boot sector says; a copy elsewhere would leave the boot sector
// naming the unreadable cluster, and a mark would end the root there.
constexpr char LOG_ROOT_START[] = "Root's first: kept";
constexpr int LOG_FIRST_ROW = PANE_TOP;
constexpr int LOG_CELLS = 24;               // columns 55 to 78 of the right pane
constexpr auto FRAME_INTERVAL = std::chrono::milliseconds(16);

int log_row(const FatEditorState& st) { return LOG_FIRST_ROW + st.log_line % LOG_LINES; }

// The log goes round its rows; a line is cleared before it is written, so no letters of an
// older line stay behind a shorter word.
void start_log_line(const FatEditorState& st) {
    char blank[LOG_CELLS + 1];
    std::memset(blank, ' ', LOG_CELLS);
    blank[LOG_CELLS] = '\0';
    put_text(LOG_NUMBER_COLUMN, log_row(st), blank, COLOUR_VALUE);
}

void next_log_line(FatEditorState& st) {
    ++st.log_line;
    start_log_line(st);
}

void mark_bad(FatEditorState& st, uint32_t cluster) {
    set_entry(st, cluster, st.bad_mark());
    mark_modified(st);
    ++st.log_line;
}

// Whether every sector of the cluster can be read. One transfer of the whole cluster answers
// for all its sectors when it succeeds; when it fails, the sectors are read one at a time into
// sector_buffer up to the first that cannot be read, so a failure is always one sector's own.
// The check reads ahead in runs of this many bytes: one transfer instead of one a cluster (and
// no copy through the drive's read-ahead window), which is what makes a check of a large volume
// quick. A run that fails is not tried again before its end: its clusters are read one by one.
constexpr uint32_t CHECK_RUN_BYTES = 512 * 1024;

bool run_read(FatEditorState& st, uint32_t cluster) {
    if (cluster >= st.run_first && cluster < st.run_first + st.run_count) return true;
    if (cluster < st.run_refused_until) return false;
    const DriveParams& params = st.params();
    const uint32_t cluster_bytes = bytes_per_cluster(params);
    if (cluster_bytes == 0) return false;
    const uint32_t last = std::min<uint32_t>(st.check_to, st.highest);
    if (cluster > last) return false;
    const uint32_t count = std::min(CHECK_RUN_BYTES / cluster_bytes, last - cluster + 1);
    if (count < 2) return false;
    try {
        st.check_run.resize(static_cast<std::size_t>(count) * cluster_bytes);
    } catch (const std::bad_alloc&) {
        return false;
    }
    const uint32_t sectors = count * sectors_per_cluster(params);
    if (absolute_io(ABS_READ, st.drive(), first_sector_of_cluster(params, cluster), static_cast<uint16_t>(sectors),
                    st.check_run.data()) != 0) {
        st.run_refused_until = cluster + count;
        return false;
    }
    st.run_first = cluster;
    st.run_count = count;
    return true;
}

bool cluster_readable(FatEditorState& st, uint32_t cluster) {
    if (st.mode == FM_CHECK && run_read(st, cluster)) return true;
    const DriveParams& params = st.params();
    const uint32_t first = first_sector_of_cluster(params, cluster);
    const uint32_t count = sectors_per_cluster(params);
    VolumeSession& session = *st.session;
    if (session.cluster_buffer.size() >= bytes_per_cluster(params) &&
        absolute_io(ABS_READ, st.drive(), first, static_cast<uint16_t>(count), session.cluster_buffer.data()) == 0) {
        return true;
    }
    for (uint32_t i = 0; i < count; ++i) {
        if (absolute_io(ABS_READ, st.drive(), first + i, 1, session.sector_buffer.data()) != 0) return false;
    }
    return true;
}

// One more line of the log for the cluster, at the state word's column.
void log_more(FatEditorState& st, const char* text) {
    next_log_line(st);
    put_text(LOG_STATE_COLUMN, log_row(st), text, COLOUR_VALUE);
}

// The first sector the drive's image does not hold (a copy cut short ends before its volume).
uint64_t image_end(const FatEditorState& st) {
    platform::VolumeExtent extent;
    if (!platform::drive_volume_extent(st.drive(), extent)) return UINT64_MAX;
    return extent.present_sectors;
}

// A cluster the image does not hold at all is missing, not bad: marking it would tell the
// next reader that the disk failed there, and would stay after the image is made whole.
bool past_image_end(const FatEditorState& st, uint32_t cluster) {
    return first_sector_of_cluster(st.params(), cluster) >= image_end(st);
}

// What can still be read of the cluster, sector by sector; the sectors that cannot be read
// stand as zeros.
void read_what_can_be_read(const FatEditorState& st, uint32_t cluster, std::vector<uint8_t>& data) {
    const DriveParams& params = st.params();
    // A copy this check made earlier is not on the disk yet: its bytes are the session's.
    if (const std::vector<uint8_t>* pending = pending_cluster_bytes(*st.session, cluster)) {
        if (pending->size() == data.size()) {
            data = *pending;
            return;
        }
    }
    const uint32_t first = first_sector_of_cluster(params, cluster);
    for (uint32_t i = 0; i < sectors_per_cluster(params); ++i) {
        uint8_t* sector = data.data() + static_cast<std::size_t>(i) * params.bytes_per_sector;
        if (absolute_io(ABS_READ, st.drive(), first + i, 1, sector) != 0) std::memset(sector, 0, params.bytes_per_sector);
    }
}

// Takes what can be read of the cluster as the contents of a cluster that is free both in the
// image and in the FAT the disk holds now (read afresh when another path may have written it;
// when it cannot be read, as the session last saw it), and lies wholly inside the image. The copy waits in the session with the FAT
// changes that link it and is written with them, before them: a free cluster may still hold a
// deleted file's data, which nothing the user has not agreed to may destroy. The search starts
// behind the cluster, to keep the file near where it was. The copy's number, or 0 when no free
// cluster can take it.
uint32_t copy_cluster(FatEditorState& st, uint32_t cluster) {
    VolumeSession& session = *st.session;
    const DriveParams& params = session.params;
    FatImage on_disk;
    VolumeSession::PendingCluster copy;
    try {
        // While nothing wrote the drive since the session last saw it, its FAT is the disk's.
        if (session_outdated(session)) {
            allocate_fat_image(params, on_disk);
            if (load_fat(session.drive, params, on_disk) == -1) on_disk.entries.clear();
        }
        copy.bytes.assign(bytes_per_cluster(params), 0);
    } catch (const std::bad_alloc&) {
        return 0;
    }
    const auto disk_value = [&](uint32_t c) { return on_disk.entries.empty() ? session.disk_fat.at(c) : on_disk.at(c); };
    const std::size_t disk_size = on_disk.entries.empty() ? session.disk_fat.size() : on_disk.entries.size();
    if (copy.bytes.empty() || disk_size != session.fat.entries.size()) return 0;
    read_what_can_be_read(st, cluster, copy.bytes);
    const uint64_t end = image_end(st);
    const uint32_t clusters = st.highest - 1u;
    for (uint32_t k = 1; k < clusters; ++k) {
        const auto c = static_cast<uint32_t>(2 + (cluster - 2u + k) % clusters);
        if (st.entry(c) != 0 || disk_value(c) != 0) continue;
        if (first_sector_of_cluster(params, c) + sectors_per_cluster(params) > end) continue;
        copy.cluster = c;
        try {
            session.pending_clusters.push_back(std::move(copy));
        } catch (const std::bad_alloc&) {
            return 0;
        }
        return c;
    }
    return 0;
}

// The clusters that link to the cluster (more than one where chains cross) link to
// replacement instead.
void relink_predecessors(FatEditorState& st, uint32_t cluster, uint32_t replacement) {
    for (uint32_t d = 2; d <= st.highest; ++d) {
        if (d == cluster || st.entry(d) != cluster) continue;
        set_entry(st, static_cast<uint32_t>(d), replacement);
        // Only the cursor cell is painted each pass; the cluster before may stand anywhere.
        st.grid_stale = true;
    }
}

bool has_predecessor(const FatEditorState& st, uint32_t cluster) {
    for (uint32_t d = 2; d <= st.highest; ++d)
        if (d != cluster && st.entry(d) == cluster) return true;
    return false;
}

bool is_dot_entry(const DirEntry& entry, int dots) {
    return std::memcmp(entry.name(), dots == 1 ? dir_entry::DOT_NAME : dir_entry::DOT_DOT_NAME,
                       dir_entry::STORED_NAME_BYTES) == 0;
}

// The copies that wait in the session stand in the buffer where their clusters lie in the
// directory's chain from first: the disk does not hold them yet.
void overlay_pending_clusters(const VolumeSession& session, uint32_t first, DirBuffer& dir, int& last) {
    if (session.pending_clusters.empty()) return;
    const std::size_t cluster_bytes = bytes_per_cluster(session.params);
    if (cluster_bytes == 0) return;
    std::size_t position = 0;
    uint32_t steps = 0;
    for (uint32_t c = first; c >= 2 && c <= session.params.highest_cluster && position < DIR_BUFFER_BYTES &&
                             steps <= session.params.highest_cluster;
         c = next_link(c, session.params.highest_cluster, session.fat), ++steps) {
        if (const std::vector<uint8_t>* pending = pending_cluster_bytes(session, c))
            std::memcpy(dir.bytes() + position, pending->data(), std::min(cluster_bytes, DIR_BUFFER_BYTES - position));
        position += cluster_bytes;
    }
    last = -1;
    for (int i = 0; i < DIR_MAX_ENTRIES && dir.entries[static_cast<std::size_t>(i)].raw[0] != DIR_END_MARK; ++i) last = i;
}

// A moved directory is named by more than its entry: its own "." entry and the ".." entries
// of its subdirectories hold its first cluster (from, as the disk holds it) too. The image
// already links the directory's new chain, which starts at to.
void move_directory_links(FatEditorState& st, uint32_t from, uint32_t to) {
    VolumeSession& session = *st.session;
    const DriveParams& params = session.params;
    if (params.bytes_per_sector < 2 * DIR_ENTRY_BYTES) return;
    std::unique_ptr<DirBuffer> dir(new (std::nothrow) DirBuffer);
    std::vector<uint8_t> sector;
    try {
        sector.assign(params.bytes_per_sector, 0);
    } catch (const std::bad_alloc&) {
        return;
    }
    if (!dir) return;
    int last = -1;
    read_directory(session.drive, params, to, last, session.fat, *dir);
    overlay_pending_clusters(session, to, *dir, last);
    for (int i = 0; i <= last && i < DIR_MAX_ENTRIES; ++i) {
        const DirEntry& entry = dir->entries[static_cast<std::size_t>(i)];
        if (i == 0 && is_dot_entry(entry, 1) && entry.start_cluster(params) == from) {
            add_start_change(session.start_changes, {first_sector_of_cluster(params, to), 0, from, to});
            continue;
        }
        if (entry.name()[0] == '.' || entry.name()[0] == DIR_DELETED_MARK) continue;
        if ((entry.attributes() & ATTR_DIRECTORY) == 0) continue;
        const uint32_t child = start_after_changes(entry.start_cluster(params), session.start_changes);
        if (child < 2 || child > st.highest || child == to) continue;
        const uint32_t first = first_sector_of_cluster(params, child);
        if (const std::vector<uint8_t>* pending = pending_cluster_bytes(session, child)) {
            std::memcpy(sector.data(), pending->data(), std::min(sector.size(), pending->size()));
        } else if (absolute_io(ABS_READ, session.drive, first, 1, sector.data()) != 0) {
            continue;
        }
        DirEntry up;
        std::memcpy(up.raw.data(), sector.data() + DIR_ENTRY_BYTES, DIR_ENTRY_BYTES);
        if (is_dot_entry(up, 2) && up.start_cluster(params) == from)
            add_start_change(session.start_changes,
                             {first, static_cast<uint16_t>(DIR_ENTRY_BYTES), from, to});
    }
}

// A cluster in use that cannot be read leaves its chain. Where a free cluster can take what
// could still be read of it, that copy takes its place, so the file keeps its length and every
// byte its offset; only where none can, the chain skips it (or ends before it). The chain's
// first cluster is named by a directory entry, which is made to name the new first cluster
// when the FAT is written. false when the owner search ran out of memory: nothing changed.
bool repair_used(FatEditorState& st, uint32_t cluster, uint32_t value) {
    VolumeSession& session = *st.session;
    const bool top = !has_predecessor(st, cluster);
    OwnerEntry owner;
    const int owned = top ? find_owner_entry(st.drive(), st.params(), cluster, st.fat(), &session.start_changes, owner) : 0;
    if (owned < 0) return false;

    const uint32_t copy = copy_cluster(st, cluster);
    // A cluster that was itself a waiting copy leaves its chain: nothing is written to it.
    auto& pending = session.pending_clusters;
    pending.erase(std::remove_if(pending.begin(), pending.end(),
                                 [cluster](const VolumeSession::PendingCluster& p) { return p.cluster == cluster; }),
                  pending.end());
    uint32_t next = value;
    if (copy != 0) {
        set_entry(st, copy, value == cluster ? copy : value);
        relink_predecessors(st, cluster, copy);
        st.grid_stale = true;
    } else {
        log_more(st, LOG_NO_FREE_CLUSTER);
        if (value == cluster || !carries_link(cluster, st.highest, st.fat()) || st.fat().is_end_value(value))
            next = st.end;
        relink_predecessors(st, cluster, next);
    }
    const uint32_t start = copy != 0 ? copy : (next == st.end ? 0 : next);
    follow_moved_cluster(session.start_changes, st.params(), cluster, copy, start);
    if (top && (copy != 0 || next != st.end)) log_more(st, LOG_TOP_OF_CHAIN);
    if (owned == 1 && owner.located) {
        const uint32_t from = owner.entry.start_cluster(st.params());
        add_start_change(session.start_changes, {owner.sector, owner.offset, from, start});
        if ((owner.entry.attributes() & ATTR_DIRECTORY) != 0 && start != 0) move_directory_links(st, from, start);
    }
    if (copy != 0) {
        char text[24];
        std::snprintf(text, sizeof text, LOG_COPIED, st.layout->log_digits, static_cast<unsigned>(copy));
        log_more(st, text);
    }
    mark_bad(st, cluster);
    return true;
}

// Upper-cases the letters of a name, leaving the second bytes of Shift-JIS characters alone.
void upper_case_name(char* name) {
    const auto* start = reinterpret_cast<const uint8_t*>(name);
    for (char* p = name; *p != '\0'; ++p) {
        if (dbcs_byte_class(start, reinterpret_cast<const uint8_t*>(p)) != DBCS_TRAIL) *p = upper_case(*p);
    }
}

// A chain's size for its directory entry: its clusters times the cluster size. A chain that
// loops holds its clusters up to the first one that comes again.
bool chain_bytes(const FatEditorState& st, uint32_t first, uint32_t& size) {
    int32_t clusters = chain_length(first, st.highest, st.fat());
    if (clusters < 0) {
        std::vector<bool> seen;
        try {
            seen.assign(static_cast<std::size_t>(st.highest) + 1u, false);
        } catch (const std::bad_alloc&) {
            return false;
        }
        clusters = 0;
        for (uint32_t c = first; c >= 2 && c <= st.highest && !seen[c]; c = next_link(c, st.highest, st.fat())) {
            seen[c] = true;
            ++clusters;
        }
    }
    size = static_cast<uint32_t>(clusters) * bytes_per_cluster(st.params());
    return true;
}

void draw_stale_grid(FatEditorState& st) {
    if (!st.grid_stale) return;
    draw_fat_grid(st);
    st.grid_drawn = std::chrono::steady_clock::now();
    st.grid_stale = false;
}

}  // namespace

void check_command(FatEditorState& st) {
    uint32_t from = 0;
    if (!ask_hex(INPUT_START, st.hex_len, from) || from < 2 || from > st.highest) return;
    uint32_t to = 0;
    if (!ask_hex(INPUT_END, st.hex_len, to) || to > st.highest || to < from) return;
    st.check_from = from;
    st.check_to = to;
    st.run_first = st.run_count = st.run_refused_until = 0;
    st.mode = FM_CHECK;
    st.chain_list[0] = st.end;
    st.edit_mode = true;
    place_cursor(st, from);
    draw_fat_grid(st);
    clear_right_pane();
    st.log_line = 0;
}

void check_cluster(FatEditorState& st) {
    const uint32_t cluster = cursor_cluster(st);
    if (cluster_readable(st, cluster)) return;
    // A run of clusters past the image's end is logged at its first cluster and changes nothing.
    const bool missing = past_image_end(st, cluster);
    if (missing && cluster > st.check_from && past_image_end(st, cluster - 1u)) return;
    start_log_line(st);
    const int row = log_row(st);
    put_hex_number(LOG_NUMBER_COLUMN, row, cluster, st.layout->log_digits, COLOUR_VALUE);
    // The state word stands behind the number: a FAT32 cluster number takes eight digits.
    const int state_column = st.layout->log_state_column;
    if (missing) {
        put_text(state_column, row, LOG_MISSING, COLOUR_VALUE);
        log_more(st, LOG_PAST_IMAGE_END);
        ++st.log_line;
        return;
    }
    const uint32_t value = st.entry(cluster);
    if (value == st.bad_mark()) {
        put_text(state_column, row, "Registed", COLOUR_BAD_REGISTERED);
        ++st.log_line;
        return;
    }
    // The action does not fit beside the state word in the right pane, so it takes the next
    // log line, below the state word.
    const bool free = value == 0;
    put_text(state_column, row, free ? "Free" : "Used", free ? COLOUR_VALUE : COLOUR_BAD_IN_USE);
    if (!free && fat_is_32bit(st.params()) && cluster == st.params().root_cluster) {
        log_more(st, LOG_ROOT_START);
        ++st.log_line;
        return;
    }
    log_more(st, free ? "Regist to FAT" : "Regist & repair");
    if (free) {
        mark_bad(st, cluster);
    } else if (!repair_used(st, cluster, value)) {
        ++st.log_line;
    }
}

void advance_check(FatEditorState& st) {
    bool stopped = false;
    if (key_waiting()) {
        uint8_t key = 0;
        get_key(key, 1);
        draw_stale_grid(st);
        notice_box(CHECK_ABOAT, CHECK_NOTICE_COLUMN);
        st.mode = FM_NORMAL;
        st.redraw = true;
        stopped = true;
    }
    if (cursor_cluster(st) >= st.check_to) {
        if (!stopped) {
            draw_stale_grid(st);
            notice_box(CHECK_IS_OVER, CHECK_NOTICE_COLUMN);
            st.mode = FM_NORMAL;
            st.redraw = true;
        }
        return;
    }
    if (++st.cursor_col == grid_columns(st)) {
        st.cursor_col = 0;
        ++st.cursor_row;
        if (st.cursor_row > st.top_row + GRID_ROWS - 1) {
            ++st.top_row;
            st.grid_stale = true;
        }
    }
    if (st.grid_stale && !st.redraw && std::chrono::steady_clock::now() - st.grid_drawn >= FRAME_INTERVAL) {
        draw_stale_grid(st);
    }
}

void make_file_command(FatEditorState& st) {
    const uint32_t cluster = cursor_cluster(st);
    // A cluster that carries no link (free, the bad-cluster mark, a value past the volume) is
    // no chain: an entry named on it would start a file on a cluster that holds nothing.
    if (!carries_link(cluster, st.highest, st.fat())) {
        notice_box(USE_ON_CHAIN);
        return;
    }
    const uint32_t first = chain_start(cluster, st.highest, st.fat());
    // Not only the first cluster: a chain that runs into a file's clusters further on would
    // share them with it.
    char answer[OWNER_ANSWER_BYTES + 8] = {};
    const int owned = find_chain_owner(st.drive(), st.params(), first, st.fat(), answer, &st.session->start_changes);
    if (owned == 1) {
        char text[sizeof HAS_OWNER + sizeof answer];
        std::snprintf(text, sizeof text, "%s%s", HAS_OWNER, answer);
        notice_box(text, SALVAGE_NOTICE_COLUMN);
    }
    if (owned != 0) return;
    if (st.modified) {
        if (ask_yes_no(DATA_CHANGED)) {
            // The user may drop the changes for the FAT another program wrote: the chain judged
            // above may be gone with them, so the command starts again on the disk's FAT.
            if (write_fat(st) == 0 && !st.leave) return make_file_command(st);
            if (st.leave) return;
        }
        // An entry over a chain the disk's FAT does not hold names clusters the disk calls
        // free, which the next file written takes: the entry goes to the disk with the FAT only.
        if (st.modified) {
            notice_box(FAT_NOT_WRITTEN, SALVAGE_NOTICE_COLUMN);
            return;
        }
    }

    // The field shows the 12 characters of an 8.3 name; a long name typed longer scrolls in it.
    std::vector<char> typed(LONG_NAME_INPUT_BYTES + 1, '\0');
    if (line_input(QUESTION_COLUMN, NOTICE_ROW, INPUT_NAME, FILE_NAME_BYTES, typed.data(), LONG_NAME_INPUT_BYTES) != 0 ||
        typed[0] == '\0')
        return;
    char* name = typed.data();
    // An 8.3 name is stored upper-cased; a name that only a long name can hold gets one and
    // its alias.
    platform::dosfs::NewName made;
    const bool long_name = platform::dosfs::make_new_name(name, made) == platform::DOS_OK && made.long_form;
    if (!long_name) upper_case_name(name);
    // Both answers write an entry, so Esc here takes the command back instead of answering No
    // (a directory over the chain's data, which a checker would then mend as entries).
    const char* kind = message_box(SALVAGE_NOTICE_COLUMN, NOTICE_ROW, FILE_OR_DIRECTORY, MB_YES_NO_CANCEL);
    if (kind[0] == '\0') return;
    const bool file = kind[0] == 'y';
    uint32_t size = 0;
    if (file && !chain_bytes(st, first, size)) {
        notice_box(OUT_OF_MEMORY);
        return;
    }
    const uint8_t attributes = file ? 0x00 : ATTR_DIRECTORY;
    // add_root_entry refuses a name the root holds already, in the form it would store it.
    const int added = long_name ? add_root_long_entry(st.drive(), st.params(), name, attributes, 0, 0, first, size, st.fat())
                                : add_root_entry(st.drive(), st.params(), name, attributes, 0, 0, first, size, st.fat());
    if (added != 1) {
        notice_box(CAN_NOT_REGIST, SALVAGE_NOTICE_COLUMN);
    } else {
        notice_box(REGISTED, SALVAGE_NOTICE_COLUMN);
    }
}

void sector_command(FatEditorState& st) {
    const uint32_t cluster = cursor_cluster(st);
    if (cluster < 2) return;
    uint32_t sector = first_sector_of_cluster(st.params(), cluster);
    sector_editor(*st.session, sector);
    // The sector editor may have written a sector of a FAT copy.
    catch_up_with_disk(st);
    if (st.leave) return;
    const DriveParams& params = st.params();
    uint32_t back = 0;
    if (sector >= params.first_data_sector) back = cluster_of_sector(params, sector);
    if (back > st.highest) back = st.highest;
    place_cursor(st, static_cast<uint32_t>(back));
    st.text_sector = 0;
    st.redraw = true;
}

void owner_command(FatEditorState& st) {
    const uint32_t cluster = cursor_cluster(st);
    if (cluster < 2 || st.entry(cluster) == 0) {
        notice_box(THIS_CLUSTER_IS_FREE);
        return;
    }
    char answer[OWNER_ANSWER_BYTES + 8] = {};
    const int found = find_cluster_owner(st.drive(), st.params(), chain_start(cluster, st.highest, st.fat()),
                                         st.fat(), answer, &st.session->start_changes);
    if (found == 1) {
        char text[64];
        std::snprintf(text, sizeof text, "%s%s", OWNER_PREFIX, answer);
        notice_box(text);
    } else if (found == 0) {
        // In use in the FAT, yet no entry names its chain.
        notice_box(st.entry(cluster) == st.bad_mark() ? THIS_CLUSTER_IS_BAD : THIS_CLUSTER_IS_LOST);
    }
}

namespace {

// A FAT32 root directory is a chain in the FAT that no entry names (a FAT12 or FAT16 root lies
// outside the FAT): its links as the image holds them, from the boot sector's root cluster to
// its end, a free or bad cluster, or a cluster met before.
std::vector<std::pair<uint32_t, uint32_t>> root_chain_links(const FatEditorState& st) {
    std::vector<std::pair<uint32_t, uint32_t>> links;
    if (!fat_is_32bit(st.params())) return links;
    const FatImage& fat = st.fat();
    std::vector<bool> seen(static_cast<std::size_t>(st.highest) + 1, false);
    for (uint32_t c = st.params().root_cluster; c >= 2 && c <= st.highest && !seen[c];) {
        seen[c] = true;
        const uint32_t value = fat.at(c);
        if (value == 0 || value == fat.bad_cluster_mark()) break;
        links.emplace_back(c, value);
        if (fat.is_end_value(value)) break;
        c = value;
    }
    return links;
}

}  // namespace

// Every entry is set free but a FAT32 root's chain: freed with the rest, the volume would lose
// its root directory, the one place the files' entries are left to rebuild the chains from.
void clear_fat_command(FatEditorState& st) {
    if (!ask_yes_no(DELETE_ALL)) return;
    const std::vector<std::pair<uint32_t, uint32_t>> root = root_chain_links(st);
    for (uint32_t c = 2; c <= st.highest; ++c) set_entry(st, static_cast<uint32_t>(c), 0);
    for (const auto& [cluster, value] : root) set_entry(st, cluster, value);
    mark_modified(st);
    // A traced chain is gone with the rest; the next pass lists the cursor's (empty) chain.
    st.chain_list[0] = st.end;
    st.redraw = true;
}
