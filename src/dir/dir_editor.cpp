// The directory editor's screen: entry, the key loop, moving through the list and the tree,
// the save questions, Write, Fat and Quit.
#include "dir/dir_editor.h"

#include <cstring>
#include <new>
#include <vector>

#include "console/colours.h"
#include "console/dialog.h"
#include "console/keyboard.h"
#include "console/video.h"
#include "dir/dir_listing.h"
#include "dir/dir_state.h"
#include "platform/layout/directory_entry.h"
#include "platform/process/private_files.h"
#include "sector/hex.h"
#include "shell/viewers/commands.h"
#include "shell/viewers/help.h"
#include "shell/viewers/launcher.h"
#include "shell/viewers/pager.h"

namespace {

const FnKeyBar DIR_BAR{
    {"Rename", "Delete", " Copy ", " Attr ", " Time ", " Fat  ", " Write", " cLean", " Pager", " Quit "},
    "RDCATFWLPQ",
    true,
    {" Undel", "      ", "      ", " Attr ", " Size ", "      ", "      ", "      ", "      ", "      "},
    "U  AS     ",
};

constexpr char TITLE[] = " DIRECTORY  ";
constexpr char SUBTITLE[] = "   INFO     ";
constexpr char ROOT_PATH[] = "\\*.*";
constexpr int PATH_FIELD_COLUMN = 9;
constexpr int PATH_FIELD_ROW = 2;
constexpr int PATH_FIELD_BLANK = 41;
constexpr int PATH_FIELD_SHOWN = 40;
constexpr int PAGE_STEP = DIR_PAGE_ROWS;
constexpr int LAST_ROW_OFFSET = DIR_PAGE_ROWS - 1;

enum class Next { STAY, LEAVE, HANDED_OVER };

ClusterField cluster_field(const DirEditorState& ed) {
    return fat_is_32bit(ed.session->params) ? ClusterField::SEVEN_DIGITS : ClusterField::FOUR_DIGITS;
}

int cursor_row(const DirEditorState& ed) { return DIR_LIST_TOP_ROW + (ed.cursor - ed.top); }

void draw_cursor_line(DirEditorState& ed, bool cursor) {
    if (ed.empty()) {
        if (cursor) recolour_cells(DIR_LIST_COLUMN, DIR_LIST_TOP_ROW, DIR_LINE_WIDTH, COLOUR_LIST_CURSOR);
        return;
    }
    draw_dir_line(cursor_row(ed), *ed.buffer, ed.last, ed.cursor, cursor, cluster_field(ed));
    if (cursor) draw_long_name_pane(*ed.buffer, ed.last, ed.cursor);
}

void repaint_path(const DirEditorState& ed) {
    char blank[PATH_FIELD_BLANK + 1];
    std::memset(blank, ' ', PATH_FIELD_BLANK);
    blank[PATH_FIELD_BLANK] = '\0';
    put_text(PATH_FIELD_COLUMN, PATH_FIELD_ROW, blank, COLOUR_VALUE);
    char shown[PATH_FIELD_SHOWN + 1] = {};
    std::strncpy(shown, ed.current_path, PATH_FIELD_SHOWN);
    put_text(PATH_FIELD_COLUMN, PATH_FIELD_ROW, shown, COLOUR_VALUE);
}

void draw_labels(const DirEditorState& ed) {
    clear_left_pane();
    clear_right_pane();
    show_title(TITLE);
    show_subtitle(SUBTITLE);
    draw_fn_key_bar(DIR_BAR.labels);
    put_text(DIR_LIST_COLUMN, DIR_HEADER_ROW, dir_column_header(cluster_field(ed)), COLOUR_LABEL);
}

// Takes the disk's directory as the one the buffer's edits were made to.
void note_as_read(DirEditorState& ed) {
    VolumeSession& session = *ed.session;
    take_view(session, ed.read_view);
    int last = -1;
    read_directory(session.drive, session.params, *ed.dir_cluster, last, session.fat, *ed.as_read);
}

void read_shown_directory(DirEditorState& ed) {
    VolumeSession& session = *ed.session;
    take_view(session, ed.read_view);
    read_directory(session.drive, session.params, *ed.dir_cluster, ed.last, session.fat, *ed.buffer);
    *ed.as_read = *ed.buffer;
}

// Whether another path wrote the directory since the buffer was read: the edits were made to
// entries that the disk may no longer hold, and writing the buffer would undo that path's work.
bool directory_changed_on_disk(DirEditorState& ed) {
    VolumeSession& session = *ed.session;
    if (!disk_changed_since(session, ed.read_view)) return false;
    std::unique_ptr<DirBuffer> now(new (std::nothrow) DirBuffer);
    if (!now) return true;
    SessionView before_read;
    take_view(session, before_read);
    int last = -1;
    read_directory(session.drive, session.params, *ed.dir_cluster, last, session.fat, *now);
    if (std::memcmp(now->bytes(), ed.as_read->bytes(), DIR_BUFFER_BYTES) != 0) return true;
    ed.read_view = before_read;
    return false;
}

bool starts_with_dot_entries(const DirEditorState& ed) {
    return ed.last >= 1 && ed.buffer->entries[0].raw[0] == '.' && ed.buffer->entries[1].raw[0] == '.';
}

// A subdirectory cluster whose buffer does not start with "." and ".." is no directory (any
// more): the root is shown instead.
void root_if_no_directory(DirEditorState& ed) {
    if (*ed.dir_cluster == 0 || starts_with_dot_entries(ed)) return;
    *ed.dir_cluster = 0;
    std::strcpy(ed.current_path, ROOT_PATH);
    read_shown_directory(ed);
    repaint_path(ed);
}


void place_on_handoff(DirEditorState& ed) {
    ed.top = ed.cursor = 0;
    // By its index the entry is the one that starts at the cluster handed over, on the disk or
    // once the check's moved starts are written.
    const uint32_t index = ed.handoff_index;
    const uint32_t start = index != HANDOFF_BY_CLUSTER && static_cast<int64_t>(index) <= ed.last
                               ? ed.buffer->entries[index].start_cluster(ed.session->params)
                               : UINT32_MAX;
    if (start != UINT32_MAX && (start == *ed.handoff_cluster ||
                                start_after_changes(start, ed.session->start_changes) == *ed.handoff_cluster)) {
        ed.top = ed.cursor = static_cast<int>(index);
        *ed.handoff_cluster = 0;
        return;
    }
    if (*ed.handoff_cluster == 0) return;
    for (int i = 0; i <= ed.last; ++i) {
        if (ed.buffer->entries[static_cast<std::size_t>(i)].start_cluster(ed.session->params) == *ed.handoff_cluster) {
            ed.top = ed.cursor = i;
            break;
        }
    }
    *ed.handoff_cluster = 0;
}

// Brings the session level with the disk; the editor's entries go only with FAT changes of its
// own that the user dropped, or with a geometry that changed under them. A reload that found
// nothing of this editor's pending leaves its unwritten entries be: they are asked about when
// they are written over a directory that changed.
int sync_with_pending(DirEditorState& ed) {
    VolumeSession& session = *ed.session;
    // Whose changes a reload would drop is worked out only when one can come: the scan of the
    // whole FAT is not paid on every key.
    const bool own_fat = ed.fat_changed && session_outdated(session) && layer_fat_changed(session);
    const DriveParams before = session.params;
    const int sync = sync_session(session, ed.view);
    if (sync == SYNC_RELOADED && (own_fat || !same_geometry(before, session.params))) {
        ed.fat_changed = false;
        ed.dir_changed = false;
    }
    return sync;
}

// Whether the FAT changes held from another screen go with this editor's: asked only when
// both are there (or this editor changed one of those), as the store would otherwise write the
// other screen's edits unseen.
HeldChanges held_changes_to_write(DirEditorState& ed) {
    if (!other_fat_pending(*ed.session) && !layer_changed_held(*ed.session)) return HeldChanges::LEAVE_UNWRITTEN;
    return ask_yes_no(DIR_WRITE_HELD_TOO) ? HeldChanges::WRITE_TOO : HeldChanges::LEAVE_UNWRITTEN;
}

// The first clusters that live entries of the buffer name, by cluster (one look at each entry:
// a directory of 65,536 entries is asked about every one of its files).
std::vector<bool> starts_still_named(const DirEditorState& ed, uint32_t highest) {
    std::vector<bool> named(static_cast<std::size_t>(highest) + 1, false);
    for (int i = 0; i <= ed.last && i < DIR_MAX_ENTRIES; ++i) {
        const DirEntry& entry = ed.buffer->entries[static_cast<std::size_t>(i)];
        const uint32_t start = entry.start_cluster(ed.session->params);
        if (!entry_is_deleted(entry) && start <= highest) named[start] = true;
    }
    return named;
}

// The clusters of the files this editor deleted that the disk's FAT still chains but the FAT
// editor's unwritten edits freed already: the Delete found nothing left to free there, yet its
// entry goes to the disk, which would keep the chain as a lost one.
std::vector<uint32_t> chains_freed_before_delete(const DirEditorState& ed) {
    const VolumeSession& session = *ed.session;
    std::vector<uint32_t> clusters;
    if (!ed.fat_changed || session.disk_fat.size() != session.fat.entries.size()) return clusters;
    const uint32_t highest = session.params.highest_cluster;
    try {
        FatImage freed;
        const std::vector<bool> named = starts_still_named(ed, highest);
        for (const DirEntry& was : ed.as_read->entries) {
            if (was.raw[0] == 0 || entry_is_deleted(was) || (was.attributes() & (ATTR_VOLUME | ATTR_DIRECTORY)) != 0)
                continue;
            const uint32_t start = was.start_cluster(session.params);
            if (start < 2 || start > highest || named[start]) continue;
            if (freed.entries.empty()) freed.entries = session.disk_fat.expanded();
            free_chain(start, highest, freed);
        }
        FatSnapshot::Reader disk(session.disk_fat);
        for (std::size_t c = 0; c < freed.entries.size(); ++c)
            if (freed.entries[c] != disk.at(static_cast<uint32_t>(c)) && session.fat.entries[c] == 0)
                clusters.push_back(static_cast<uint32_t>(c));
    } catch (const std::bad_alloc&) {
        clusters.clear();
    }
    return clusters;
}

// Writes the FAT links this editor made, then the buffer, then the FAT entries it freed (and
// the held changes with them when the user asks): an entry on the disk never names clusters
// the disk's FAT calls free, and a chain is freed only once no entry on the disk names it.
// false when the directory could not be written (nothing after it is stored); the directory is
// not written either when the FAT changes it goes with cannot be stored, or when its links could
// not be.
bool store_changes(DirEditorState& ed, const char* directory_failure) {
    VolumeSession& session = *ed.session;
    // Another program may have written the disk since: the user decides before anything is
    // written over it. Dropping the changes drops the entries that go with them.
    bool drop = false;
    const int sync = sync_with_pending(ed);
    if (sync == SYNC_RELOADED && !ed.dir_changed) {
        drop = true;
    } else if (ed.fat_changed && (sync == SYNC_CONFLICT || sync == SYNC_FAILED)) {
        // Entries written without their FAT changes would name clusters the disk calls free, or
        // that another file holds now.
        notice_box(sync == SYNC_FAILED ? directory_failure : DIR_CANNOT_WRITE_FAT);
        return false;
    }
    if (!drop && directory_changed_on_disk(ed) && !ask_yes_no(DIR_CHANGED_ON_DISK)) {
        // What the other program wrote stays; the entries go with the FAT changes they belong to.
        if (ed.fat_changed) drop_fat_changes(ed);
        drop = true;
    }
    if (drop) {
        ed.dir_changed = false;
        reread_directory(ed);
        redraw_list(ed);
        redraw_counts(ed);
        redraw_status(ed);
        return true;
    }
    const std::vector<uint32_t> freed_too = chains_freed_before_delete(ed);
    const bool fat_to_store = ed.fat_changed && (layer_fat_changed(session) || !freed_too.empty());
    const HeldChanges held = fat_to_store ? held_changes_to_write(ed) : HeldChanges::LEAVE_UNWRITTEN;
    // A change made over another screen's unwritten one goes to the disk only with it: alone it
    // would free a cluster of a chain the disk still links, or give a file's cluster to another.
    if (fat_to_store && held == HeldChanges::LEAVE_UNWRITTEN && layer_changed_held(session)) {
        notice_box(DIR_NEEDS_HELD_TOO);
        return false;
    }
    // A directory the write would refuse (a block to be written that cannot be read) gets no
    // links ahead of it: they would be chains of no entry.
    if (!directory_writable(session.drive, session.params, *ed.dir_cluster, ed.last, session.fat, *ed.buffer,
                            ed.as_read.get())) {
        notice_box(directory_failure);
        return false;
    }
    // The clusters an Undel takes are linked before its entry names them: stopped in between, the
    // disk holds a lost chain, not a file over free clusters that the next file written takes.
    if (fat_to_store && store_layer_links(session) == -1) {
        notice_box(DIR_CANNOT_WRITE_FAT);
        redraw_status(ed);
        return false;
    }
    // Only the blocks whose bytes the editor changed are written.
    if (write_directory(session.drive, session.params, *ed.dir_cluster, ed.last, session.fat, *ed.buffer,
                        ed.as_read.get()) == -1) {
        notice_box(directory_failure);
        redraw_status(ed);
        return false;
    }
    note_as_read(ed);
    ed.dir_changed = false;
    // The chains a Delete freed go last, once no entry on the disk names them.
    if (fat_to_store && store_layer_fat(session, held, freed_too) == -1) {
        notice_box(DIR_CANNOT_WRITE_FAT);
    } else if (ed.fat_changed && !fat_to_store) {
        // Changes that came to nothing (a Delete undone by Undel) leave nothing pending: the
        // session would ask about them later as unwritten FAT changes.
        drop_fat_changes(ed);
    } else {
        ed.fat_changed = false;
    }
    redraw_status(ed);
    return true;
}

// Before another directory is read: write what changed, or drop it.
void save_before_moving(DirEditorState& ed) {
    if (ed.dir_changed && ask_yes_no(DIR_DATA_CHANGED)) store_changes(ed, DIR_CANNOT_WRITE);
    if (!ed.dir_changed) return;
    if (ed.fat_changed) drop_fat_changes(ed);
    ed.dir_changed = false;
    ed.fat_changed = false;
}

void enter_directory(DirEditorState& ed) {
    if (ed.empty()) return;
    const DirEntry target = ed.entry();
    if (!(target.attributes() & ATTR_DIRECTORY)) return;
    if (target.raw[0] == '.' && target.raw[1] != '.') {
        // "." stays here; the list shows what the disk now holds, so entries whose changes were
        // just dropped do not linger in the buffer to be written later without their FAT.
        save_before_moving(ed);
        reread_directory(ed);
        redraw_list(ed);
        redraw_counts(ed);
        return;
    }
    if (target.raw[0] != '.') {
        char path[PATH_BYTES];
        std::strcpy(path, ed.current_path);
        if (!append_path_element(path, target)) {
            beep();
            return;
        }
        save_before_moving(ed);
        std::strcpy(ed.current_path, path);
    } else {
        save_before_moving(ed);
        remove_path_element(ed.current_path);
    }
    repaint_path(ed);
    *ed.dir_cluster = target.start_cluster(ed.session->params);
    read_shown_directory(ed);
    ed.top = ed.cursor = 0;
    redraw_list(ed);
    redraw_counts(ed);
}

void go_to_parent(DirEditorState& ed) {
    if (ed.last < 1) return;
    const DirEntry& second = ed.buffer->entries[1];
    if (second.raw[0] != '.' || second.raw[1] != '.') return;
    ed.cursor = 1;
    if (ed.cursor < ed.top || ed.cursor > ed.top + LAST_ROW_OFFSET) {
        ed.top = 0;
        redraw_list(ed);
    }
    enter_directory(ed);
}

void write_command(DirEditorState& ed) {
    if (ask_yes_no(DIR_WRITE_TO_DISK)) store_changes(ed, DIR_CANNOT_WRITE_DIRECTORY);
}

}  // namespace

void save_before_leaving(DirEditorState& ed) {
    if (!ed.dir_changed) return;
    if (ask_yes_no(DIR_DATA_CHANGED)) {
        // A directory that did not reach the disk names nothing of this editor's FAT changes,
        // so they go too: the FAT image never holds chains that no directory on the disk has.
        if (!store_changes(ed, DIR_CANNOT_WRITE_DIRECTORY) && ed.fat_changed) drop_fat_changes(ed);
    } else {
        // The entries go with the FAT changes they belong to.
        if (ed.fat_changed) drop_fat_changes(ed);
        ed.dir_changed = false;
    }
}

namespace {

Next fat_command(DirEditorState& ed) {
    const uint32_t start = ed.entry().start_cluster(ed.session->params);
    if (start < 2 || start > ed.session->params.highest_cluster) {
        notice_box(DIR_IRREGAL_CLUSTER);
        return Next::STAY;
    }
    *ed.handoff_cluster = start;
    save_before_leaving(ed);
    return Next::LEAVE;
}

void cursor_up(DirEditorState& ed) {
    if (ed.cursor == 0) return;
    --ed.cursor;
    if (ed.cursor < ed.top) {
        ed.top = ed.cursor;
        redraw_list(ed);
    }
}

void cursor_down(DirEditorState& ed) {
    if (ed.cursor >= ed.last) return;
    ++ed.cursor;
    if (ed.cursor > ed.top + LAST_ROW_OFFSET) {
        ++ed.top;
        redraw_list(ed);
    }
}

void page_down(DirEditorState& ed) {
    if (ed.top + LAST_ROW_OFFSET >= ed.last) return;
    ed.top += PAGE_STEP;
    ed.cursor += PAGE_STEP;
    if (ed.cursor > ed.last) ed.cursor = ed.last;
    redraw_list(ed);
}

void page_up(DirEditorState& ed) {
    if (ed.top > LAST_ROW_OFFSET) {
        ed.top -= PAGE_STEP;
        ed.cursor -= PAGE_STEP;
    } else {
        ed.top = ed.cursor = 0;
    }
    redraw_list(ed);
}

// A long-name piece keeps characters where a short entry has its name, time stamp, cluster and
// size: these commands would read them as such or write over them. Attr (the attribute byte is
// the piece's own), Fat (which says the piece names no cluster) and cLean take a piece too.
bool made_for_short_entries(uint8_t command) {
    switch (command) {
    case KC_F1: case KC_F2: case KC_F3: case KC_F5: case KC_F9:
    case KC_SHIFT_F1: case KC_SHIFT_F4: case KC_SHIFT_F5: return true;
    default: return false;
    }
}

// Commands on the cursor entry: nothing happens in an empty directory.
Next entry_command(DirEditorState& ed, uint8_t command) {
    if (ed.empty()) return Next::STAY;
    if (made_for_short_entries(command) && dir_entry::is_long_name_piece(ed.entry().raw.data())) {
        notice_box(DIR_LONG_NAME_PIECE);
        return Next::STAY;
    }
    switch (command) {
    case KC_F1: rename_command(ed); break;
    case KC_F2: delete_command(ed); break;
    case KC_F3: copy_command(ed); break;
    case KC_F4: attr_command(ed); break;
    case KC_F5: time_command(ed); break;
    case KC_F6: return fat_command(ed);
    case KC_F8: clean_command(ed); break;
    case KC_F9:
        if (pager_command(ed)) return Next::HANDED_OVER;
        break;
    case KC_SHIFT_F1: undelete_command(ed); break;
    case KC_SHIFT_F4: switch_command(ed); break;
    case KC_SHIFT_F5: size_command(ed); break;
    default: break;
    }
    return Next::STAY;
}

Next dispatch(DirEditorState& ed, uint8_t command) {
    switch (command) {
    case KC_UP: cursor_up(ed); break;
    case KC_DOWN: cursor_down(ed); break;
    case KC_PAGE_DOWN: page_down(ed); break;
    case KC_PAGE_UP: page_up(ed); break;
    case KC_HELP: show_help("dir"); break;
    case KC_HOME:
        text_pager();
        if (follow_disk(ed)) {
            redraw_list(ed);
            redraw_counts(ed);
        }
        break;
    case KC_BACKSPACE: go_to_parent(ed); break;
    case KC_ENTER: enter_directory(ed); break;
    case KC_F7: write_command(ed); break;
    case KC_ESCAPE:
    case KC_F10:
        save_before_leaving(ed);
        return Next::LEAVE;
    default: return entry_command(ed, command);
    }
    return Next::STAY;
}

Next key_loop(DirEditorState& ed) {
    for (;;) {
        draw_cursor_line(ed, true);
        uint8_t key = 0;
        const int kind = wait_key_with_bar(DIR_BAR, key);
        draw_cursor_line(ed, false);
        if (kind != GK_COMMAND) continue;
        if (key == KC_SHIFT_UP) key = KC_PAGE_UP;
        if (key == KC_SHIFT_DOWN) key = KC_PAGE_DOWN;
        // Another program may have written the disk while the editor waited: the command works
        // on the FAT and the entries the disk holds (an Undel on the FAT as it was read would
        // take clusters that program gave to its file).
        if (follow_disk(ed)) {
            redraw_list(ed);
            redraw_counts(ed);
            // The counts clear the pane: the entry's long name stays in view beside the
            // command's question.
            if (!ed.empty()) draw_long_name_pane(*ed.buffer, ed.last, ed.cursor);
        }
        const Next next = dispatch(ed, key);
        if (next != Next::STAY) return next;
    }
}

}  // namespace

void redraw_list(DirEditorState& ed) { draw_dir_page(ed.top, ed.last, *ed.buffer, cluster_field(ed)); }

void redraw_counts(DirEditorState& ed) { draw_dir_counts(ed.last, *ed.buffer); }

void reread_directory(DirEditorState& ed) {
    read_shown_directory(ed);
    if (ed.cursor > ed.last) ed.cursor = ed.last < 0 ? 0 : ed.last;
    if (ed.top > ed.cursor) ed.top = ed.cursor;
}

bool follow_disk(DirEditorState& ed) {
    const int sync = sync_with_pending(ed);
    if (sync == SYNC_UNCHANGED || sync == SYNC_FAILED || ed.dir_changed) return false;
    reread_directory(ed);
    // Another program may have removed the directory shown and given its cluster to a file.
    if (*ed.dir_cluster != 0 && !starts_with_dot_entries(ed)) {
        root_if_no_directory(ed);
        ed.top = ed.cursor = 0;
    }
    redraw_status(ed);
    return true;
}

void drop_fat_changes(DirEditorState& ed) {
    // The FAT editor's unwritten edits, held before this editor changed anything, stay.
    drop_layer_fat(*ed.session);
    ed.fat_changed = false;
}

void copy_landed(DirEditorState& ed, const SessionView& before) {
    if (!disk_changed_since(*ed.session, before)) return;
    // The copy wrote this drive through DOS: the session follows the disk as after any other
    // path's write, asking before pending changes are dropped.
    follow_disk(ed);
    redraw_list(ed);
    redraw_counts(ed);
}

void redraw_status(DirEditorState& ed) {
    compute_session_sizes(*ed.session);
    show_drive_status(ed.drive(), ed.current_path, ed.session->total_bytes, ed.session->free_bytes);
}

void redraw_whole_screen(DirEditorState& ed) {
    draw_frame();
    show_program_title(PROGRAM_TITLE_TEXT);
    show_banner(BANNER_TEXT);
    show_drive_status(ed.drive(), ed.current_path, ed.session->total_bytes, ed.session->free_bytes);
    draw_labels(ed);
    redraw_list(ed);
    redraw_counts(ed);
}

int dir_editor(VolumeSession& session, char* current_path, uint32_t& dir_cluster, uint32_t& handoff_cluster,
               uint32_t handoff_index) {
    DirEditorState ed;
    ed.handoff_index = handoff_index;
    ed.session = &session;
    ed.current_path = current_path;
    ed.dir_cluster = &dir_cluster;
    ed.handoff_cluster = &handoff_cluster;
    ed.buffer.reset(new (std::nothrow) DirBuffer);
    ed.as_read.reset(new (std::nothrow) DirBuffer);
    if (!ed.buffer || !ed.as_read) {
        notice_box(DIR_OUT_OF_MEMORY);
        return DIR_EDITOR_LEFT;
    }
    draw_labels(ed);
    // Copies a pager was given through the launcher are no longer read by anyone, nor are those
    // of runs that were ended while their pager read them.
    if (find_launcher()) platform::remove_launcher_private_folders();
    platform::remove_abandoned_private_folders();
    take_view(session, ed.view);
    sync_session(session, ed.view);
    // What the editor changes in the FAT from here on is its own, over what the FAT editor left
    // unwritten.
    open_fat_layer(session);
    read_shown_directory(ed);
    root_if_no_directory(ed);
    ed.dir_changed = false;
    ed.fat_changed = false;
    place_on_handoff(ed);
    redraw_list(ed);
    redraw_counts(ed);
    const Next next = key_loop(ed);
    // Every way out has written or dropped the editor's changes; none outlives the call.
    if (layer_fat_changed(session)) drop_layer_fat(session);
    close_fat_layer(session);
    return next == Next::HANDED_OVER ? DIR_EDITOR_HANDED_OVER : DIR_EDITOR_LEFT;
}
