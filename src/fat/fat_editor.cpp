// The FAT view/edit screen: entry, the command loop, moves, searching, jumping, editing an
// entry, Write and Quit, and keeping the image level with the disk.
#include "fat/fat_editor.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "console/colours.h"
#include "console/dialog.h"
#include "console/frame.h"
#include "console/keyboard.h"
#include "console/video.h"
#include "disk/chain.h"
#include "fat/fat_state.h"
#include "sector/hex.h"
#include "shell/viewers/help.h"
#include "shell/viewers/pager.h"

namespace {

const FnKeyBar FAT_BAR{
    {" Vw/ed", " Trace", " cHain", " Jump ", "maKfil", "Sector", " Write", "subMod", " Check", " Quit "},
    "VTHJKSWMCQ",
    true,
    {"Asc/st", " Temp ", "Lostdr", "rBuild", "      ", "      ", "      ", "Copies", "rePort", " Owner"},
    "ATLB   CPO",
};

constexpr char OUT_OF_MEMORY[] = "Out of memory.";
constexpr char SEARCH_DOWN[] = "[Search (\x19)] Input cluster number (HEX).";
constexpr char SEARCH_UP[] = "[Search (\x18)] Input cluster number (HEX).";
constexpr char IRREGAL_DATA[] = "Irregal data.";
constexpr char NOT_FOUND[] = "Not found.";
constexpr char INPUT_DATA[] = "Input data (HEX).";
constexpr char INPUT_JUMP[] = "Input cluster number to jump (HEX).";
constexpr char WRITE_TO_DISK[] = "Write to disk ?";
constexpr char CAN_NOT_WRITE[] = "Can not write to disk.";
constexpr char DATA_CHANGED[] = "Data is changed. Write to disk ?";
constexpr char CAN_NOT_READ[] = "Can not read disk.";
constexpr char ENTRIES_CHANGED[] = "A directory on disk changed.  Drop your FAT changes ?";

constexpr char TITLE[] = " FAT VI/ED ";
constexpr char SUBTITLE[] = "   Info    ";
constexpr char MODE_LABEL[] = "mode : ";

constexpr std::size_t FIRST_CHAIN_SLOTS = 4096;

// Sizes the state for the session's volume. false when memory runs out.
bool take_session(FatEditorState& st) {
    const VolumeSession& session = *st.session;
    st.highest = session.params.highest_cluster;
    st.end = session.fat.end_of_chain();
    st.wide = st.end != FatImage::FAT12_END;
    st.layout = fat_is_32bit(session.params) ? &FAT32_LAYOUT : &CLASSIC_LAYOUT;
    // Cluster numbers are typed with as many digits as the highest one has; on FAT32 the
    // fields take a whole entry's eight.
    st.hex_len = std::max(digit_count(st.highest, 16), st.layout == &FAT32_LAYOUT ? FAT32_LAYOUT.entry_digits : 1);
    try {
        st.chain_list.assign(std::min<std::size_t>(static_cast<std::size_t>(st.highest) + 2u, FIRST_CHAIN_SLOTS), 0);
        st.text_buffer.assign(session.params.bytes_per_sector + 1u, 0);
    } catch (const std::bad_alloc&) {
        st.chain_list.clear();
        return false;
    }
    st.chain_list[0] = st.end;
    take_view(session, st.view);
    return true;
}

// Sizes the state for the session, or says why it cannot be: a session left without its FAT
// (a new geometry whose FAT could not be read), or no memory. false when the editor cannot go on.
bool open_on_session(FatEditorState& st) {
    if (st.session->fat.entries.size() >= 2 && take_session(st)) return true;
    notice_box(st.session->fat.entries.size() < 2 ? CAN_NOT_READ : OUT_OF_MEMORY);
    return false;
}

// The image now holds what the disk holds: everything built on the old image starts afresh.
void adopt_reloaded(FatEditorState& st) {
    if (!open_on_session(st)) {
        st.leave = true;
        return;
    }
    st.mode = FM_NORMAL;
    st.modified = st.session->fat_pending;
    st.text_sector = 0;
    st.copies_shown = false;
    if (cursor_cluster(st) > st.highest) st.cursor_row = st.cursor_col = 0;
    if (grid_columns(st) * st.top_row > st.highest) st.top_row = st.cursor_row;
    st.redraw = true;
}

// While a chain is built its links are in the image without the modified flag.
void sync_pending(FatEditorState& st) {
    st.session->fat_pending = st.modified || st.mode == FM_CHAIN;
}

void draw_screen(const FatEditorState& st) {
    clear_left_pane();
    clear_right_pane();
    show_title(TITLE);
    show_subtitle(SUBTITLE);
    put_text(GRID_HEADER_COLUMN, GRID_HEADER_ROW, st.layout->header, COLOUR_GRID_LABEL);
    put_text(MODE_LABEL_COLUMN, MODE_ROW, MODE_LABEL, COLOUR_LABEL);
    draw_fn_key_bar(FAT_BAR.labels);
    paint_mode_word(st);
    if (!st.text_panel) draw_info_panel(st);
    if (st.mode == FM_TRACE) draw_trace_labels(st);
    if (st.mode == FM_CHAIN) draw_chain_labels(st);
    draw_fat_grid(st);
}

void key_up(FatEditorState& st) {
    if (!st.edit_mode) {
        if (st.top_row > 0) --st.top_row;
    } else if (st.cursor_row > st.top_row) {
        --st.cursor_row;
    } else if (st.top_row > 0) {
        st.cursor_row = --st.top_row;
    }
}

void key_down(FatEditorState& st) {
    if (!st.edit_mode) {
        if (grid_columns(st) * st.top_row + grid_columns(st) - 1 <= st.highest) ++st.top_row;
    } else if (cursor_cluster(st) + grid_columns(st) <= st.highest) {
        if (st.cursor_row == st.top_row + GRID_ROWS - 1) ++st.top_row;
        ++st.cursor_row;
    }
}

void key_left(FatEditorState& st) {
    if (st.cursor_col > 0) {
        --st.cursor_col;
    } else if (st.cursor_row > 0) {
        st.cursor_col = grid_columns(st) - 1;
        --st.cursor_row;
        if (st.cursor_row < st.top_row) --st.top_row;
    }
}

void key_right(FatEditorState& st) {
    if (cursor_cluster(st) >= st.highest) return;
    if (++st.cursor_col == grid_columns(st)) {
        st.cursor_col = 0;
        ++st.cursor_row;
        if (st.cursor_row > st.top_row + GRID_ROWS - 1) ++st.top_row;
    }
}

void page_up(FatEditorState& st) {
    if (st.top_row == 0) return;
    st.top_row = st.top_row <= GRID_ROWS ? 0 : static_cast<uint32_t>(st.top_row - GRID_ROWS);
    if (st.edit_mode) st.cursor_row = st.top_row == 0 ? 0 : static_cast<uint32_t>(st.cursor_row - GRID_ROWS);
}

void page_down(FatEditorState& st) {
    if (grid_columns(st) * (st.top_row + GRID_ROWS) > st.highest) return;
    st.top_row = static_cast<uint32_t>(st.top_row + GRID_ROWS);
    if (!st.edit_mode) return;
    // Sixteen rows on, the cursor may stand past the last cluster, beyond what a 16-bit
    // cluster number holds on a FAT of 65,524 clusters: it is compared before it is taken.
    const uint32_t row = st.cursor_row + static_cast<uint32_t>(GRID_ROWS);
    if (grid_columns(st) * row + st.cursor_col > st.highest) {
        st.cursor_row = st.top_row;
        st.cursor_col = 0;
    } else {
        st.cursor_row = static_cast<uint32_t>(row);
    }
}

// A typed entry value: a FAT32 entry holds 28 bits, and the top digit stands for the reserved
// bits, which stay as the disk has them, so what is typed there changes nothing.
uint32_t typed_entry_value(const FatEditorState& st, uint32_t typed) {
    if (st.layout != &FAT32_LAYOUT) return typed;
    return typed & fat_layout::facts(fat_layout::FatWidth::FAT32).value_mask;
}

void search(FatEditorState& st, int direction) {
    // The answer is an entry value, not a cluster number: end values and the bad-cluster mark
    // need the entry's full width even on a volume with few clusters.
    const int width = entry_digits(st);
    uint32_t value = 0;
    if (!ask_hex(direction > 0 ? SEARCH_DOWN : SEARCH_UP, width > st.hex_len ? width : st.hex_len, value)) return;
    value = typed_entry_value(st, value);
    if (value < 2 || (value > st.highest && value < st.bad_mark())) {
        notice_box(IRREGAL_DATA);
        return;
    }
    const uint32_t from = cursor_cluster(st);
    if (direction > 0) {
        for (uint32_t d = from + 1u; d <= st.highest; ++d) {
            if (st.entry(d) == value) return jump_to_cluster(st, d);
        }
    } else {
        for (uint32_t d = from; d-- > 2;) {
            if (st.entry(d) == value) return jump_to_cluster(st, d);
        }
    }
    notice_box(NOT_FOUND);
}

void jump_command(FatEditorState& st) {
    uint32_t value = 0;
    if (!ask_hex(INPUT_JUMP, st.hex_len, value)) return;
    if (value > st.highest) {
        notice_box(IRREGAL_DATA);
        return;
    }
    jump_to_cluster(st, value);
}

// The entry's value as the field shows it: as many digits as the grid shows, the last of them
// the value's lowest (three for a 12-bit FAT, four, eight for FAT32).
void entry_text(const FatEditorState& st, uint32_t value, char* text) {
    const int digits = entry_digits(st);
    for (int i = 0; i < digits; ++i) text[i] = HEX_DIGITS[(value >> (4 * (digits - 1 - i))) & 0xF];
    text[digits] = '\0';
}

// The field's digits by their positions, two at a time behind a 0 that pads an odd count; a
// character that is no hex digit counts as 0.
uint32_t parse_entry_text(const FatEditorState& st, const char* text) {
    const int digits = entry_digits(st);
    char padded[12] = "0";
    std::memcpy(padded + digits % 2, text, static_cast<std::size_t>(digits));
    uint32_t value = 0;
    for (int i = 0; i < digits + digits % 2; i += 2) {
        char pair[3] = {padded[i], padded[i + 1], '\0'};
        value = (value << 8) | parse_hex_byte(pair);
    }
    return typed_entry_value(st, value);
}

void edit_entry(FatEditorState& st) {
    const uint32_t cluster = cursor_cluster(st);
    char text[12];
    entry_text(st, st.entry(cluster), text);
    const int width = static_cast<int>(std::strlen(text));
    if (line_input(QUESTION_COLUMN, QUESTION_ROW, INPUT_DATA, width, text) != 0) return;
    // Positions behind a shortened text count as 0, like any other character that is no digit.
    for (int i = static_cast<int>(std::strlen(text)); i < width; ++i) text[i] = '0';
    text[width] = '\0';
    set_entry(st, cluster, parse_entry_text(st, text));
    mark_modified(st);
    if (cluster < 2) {
        entry_one_changed(st);
    } else if (st.mode == FM_TRACE) {
        retrace(st);
    }
}

void toggle_view_edit(FatEditorState& st) {
    if (st.mode != FM_NORMAL) return;
    st.edit_mode = !st.edit_mode;
    if (st.edit_mode) {
        st.cursor_row = st.top_row;
        st.cursor_col = 0;
    }
    paint_mode_word(st);
}

void toggle_text_panel(FatEditorState& st) {
    st.text_panel = !st.text_panel;
    if (st.text_panel) {
        st.text_top = 0;
        st.text_sector = 0;
    }
    st.redraw = true;
}

void scroll_text(FatEditorState& st, int step) {
    if (!st.text_panel) return;
    const int last_line = st.params().bytes_per_sector / DUMP_BYTES_PER_LINE - 1;
    if (step < 0 && st.text_top > 0) --st.text_top;
    if (step > 0 && st.text_top < last_line) ++st.text_top;
}

const char* help_topic(const FatEditorState& st) {
    if (!st.edit_mode) return "fat/view";
    if (st.mode == FM_NORMAL && st.copies_shown) return "fat/copies";
    return st.mode == FM_CHAIN ? "fat/chain" : "fat/edit";
}

void edit_only(FatEditorState& st, void (*command)(FatEditorState&)) {
    if (st.edit_mode) command(st); else beep();
}

void outside_chain(FatEditorState& st, void (*command)(FatEditorState&)) {
    if (st.mode != FM_CHAIN) command(st);
}

void write_command(FatEditorState& st) {
    if (ask_yes_no(WRITE_TO_DISK)) write_fat(st);
}

void function_key(FatEditorState& st, uint8_t command) {
    switch (command) {
    case KC_F1: toggle_view_edit(st); break;
    case KC_F2: trace_command(st); break;
    case KC_F3: edit_only(st, chain_command); break;
    case KC_F4: edit_only(st, jump_command); break;
    case KC_F5:
        if (!st.edit_mode) beep(); else outside_chain(st, make_file_command);
        break;
    case KC_F6: edit_only(st, sector_command); break;
    case KC_F7: outside_chain(st, write_command); break;
    case KC_F8: edit_only(st, toggle_text_panel); break;
    case KC_F9: outside_chain(st, check_command); break;
    case KC_F10: leave_command(st); break;
    case KC_SHIFT_F1:
        if (st.text_panel) st.text_style = st.text_style == CHAR_PANEL_ASCII ? CHAR_PANEL_STRING : CHAR_PANEL_ASCII;
        break;
    case KC_SHIFT_F2:
        if (st.edit_mode) outside_chain(st, temp_command);
        break;
    case KC_SHIFT_F3: outside_chain(st, lost_directories_command); break;
    case KC_SHIFT_F4: outside_chain(st, rebuild_command); break;
    case KC_SHIFT_F8: outside_chain(st, copies_command); break;
    case KC_SHIFT_F9: outside_chain(st, report_command); break;
    case KC_SHIFT_F10: edit_only(st, owner_command); break;
    case KC_CTRL_F10: outside_chain(st, clear_fat_command); break;
    default: break;
    }
}

void chain_key(FatEditorState& st, uint8_t command) {
    const bool building = st.edit_mode && st.mode == FM_CHAIN;
    switch (command) {
    case KC_ENTER:
        if (!st.edit_mode) beep(); else if (building) chain_add(st); else edit_entry(st);
        break;
    case KC_SHIFT_ENTER:
        if (building) chain_add_run(st);
        break;
    case KC_BACKSPACE:
        if (building) chain_take_back(st); else beep();
        break;
    case KC_ESCAPE:
        if (building) chain_cancel(st); else leave_command(st);
        break;
    default: function_key(st, command); break;
    }
}

void dispatch(FatEditorState& st, uint8_t command) {
    const uint32_t cluster = cursor_cluster(st);
    switch (command) {
    case KC_UP: key_up(st); break;
    case KC_DOWN: key_down(st); break;
    case KC_LEFT: if (st.edit_mode) key_left(st); break;
    case KC_RIGHT: if (st.edit_mode) key_right(st); break;
    case KC_PAGE_UP:
    case KC_SHIFT_UP: page_up(st); break;
    case KC_PAGE_DOWN:
    case KC_SHIFT_DOWN: page_down(st); break;
    case KC_SHIFT_RIGHT: jump_to_cluster(st, next_link(cluster, st.highest, st.fat())); break;
    case KC_SHIFT_LEFT: jump_to_cluster(st, prev_link(cluster, st.highest, st.fat())); break;
    case KC_CTRL_RIGHT: jump_to_cluster(st, next_free(cluster, st.highest, st.fat())); break;
    case KC_CTRL_LEFT: jump_to_cluster(st, prev_free(cluster, st.fat())); break;
    case KC_ALT_RIGHT: search(st, +1); break;
    case KC_ALT_LEFT: search(st, -1); break;
    case KC_ALT_DOWN: step_to_copy_difference(st, +1); break;
    case KC_ALT_UP: step_to_copy_difference(st, -1); break;
    case KC_CTRL_UP: scroll_text(st, -1); break;
    case KC_CTRL_DOWN: scroll_text(st, +1); break;
    case KC_HELP: show_help(help_topic(st)); break;
    case KC_HOME: text_pager(); break;
    default: chain_key(st, command); break;
    }
}

void command_loop(FatEditorState& st) {
    while (!st.leave) {
        if (st.redraw) {
            draw_screen(st);
            st.redraw = false;
            st.grid_stale = false;
        }
        sync_pending(st);
        if (st.edit_mode) {
            if (st.mode == FM_TRACE) refresh_trace(st);
            paint_fat_cell(st, cursor_cluster(st), cursor_colour(st));
            if (st.mode == FM_TRACE) show_trace_values(st);
            if (st.mode == FM_CHAIN) show_chain_values(st);
        }
        // The check's log takes the right pane while it runs.
        if (st.text_panel && st.mode != FM_CHECK) draw_text_panel(st);

        uint8_t command = KC_NONE;
        int kind = GK_COMMAND;
        if (st.mode == FM_CHECK) {
            check_cluster(st);
        } else {
            kind = wait_key_with_bar(FAT_BAR, command);
        }
        if (st.edit_mode) paint_fat_cell(st, cursor_cluster(st), cell_colour(st, cursor_cluster(st)));
        if (st.mode == FM_CHECK) {
            advance_check(st);
            continue;
        }
        if (kind != GK_COMMAND) continue;
        const uint32_t top = st.top_row;
        dispatch(st, command);
        if (!st.redraw && !st.leave && st.top_row != top) draw_fat_grid(st);
    }
    sync_pending(st);
}

}  // namespace

// Entries 0 and 1 hold the media byte and the end value that every walk compares with.
void entry_one_changed(FatEditorState& st) {
    st.end = st.fat().end_of_chain();
    st.wide = st.end != FatImage::FAT12_END;
    if (st.mode == FM_TRACE) retrace(st);
    st.redraw = true;
}

void set_entry(FatEditorState& st, uint32_t cluster, uint32_t value) {
    if (cluster < st.fat().entries.size()) st.fat().entries[cluster] = value;
}

void mark_modified(FatEditorState& st) {
    st.modified = true;
    st.session->fat_pending = true;
}

bool ask_hex(const char* prompt, int width, uint32_t& value) {
    const char* answer = message_box(QUESTION_COLUMN, QUESTION_ROW, prompt, width);
    if (answer[0] == '\0') return false;
    // Fields wider than four digits hold a FAT32 cluster number or entry.
    value = width > 4 ? parse_hex_long(answer) : parse_hex_word(answer);
    return true;
}

// After anything that may have loaded the session again (its own question, or the sector
// editor's after a write of a FAT sector), the state follows the new image.
void follow_reload(FatEditorState& st) {
    if (st.session->loads != st.view.loads) adopt_reloaded(st);
}

// The session's sync: the state follows a reloaded image. SYNC_FAILED with its notice shown.
int sync_fat_editor(FatEditorState& st, const char* failure) {
    follow_reload(st);
    if (st.leave) return SYNC_FAILED;
    sync_pending(st);
    const int sync = sync_session(*st.session, st.view);
    if (sync == SYNC_RELOADED) adopt_reloaded(st);
    if (sync == SYNC_FAILED) notice_box(failure);
    return st.leave ? SYNC_FAILED : sync;
}

void leave_command(FatEditorState& st) {
    if (st.mode == FM_CHAIN) chain_cancel(st);
    if (st.modified && ask_yes_no(DATA_CHANGED)) write_fat(st);
    st.leave = true;
}

int write_fat(FatEditorState& st) {
    // Another path may have written the FAT since it was loaded: with changes pending the user
    // chooses between dropping them and keeping them over the disk's FAT.
    const int sync = sync_fat_editor(st, CAN_NOT_WRITE);
    if (sync == SYNC_FAILED) return -1;
    if (sync == SYNC_RELOADED) return 0;   // the image is the disk's FAT: nothing to write
    VolumeSession& session = *st.session;
    // Directory entries worked out from slots that another path wrote since can never be
    // written, nor the FAT they go with: the user may drop them all instead.
    if (pending_entries_current(session.drive, session.params, session.pending_entries) == 0) {
        if (!ask_yes_no(ENTRIES_CHANGED)) return -1;
        if (reload_session(session) != SESSION_OK) {
            notice_box(CAN_NOT_READ);
            return -1;
        }
        follow_reload(st);
        return 0;
    }
    if (store_session_fat(session) != 1) {
        notice_box(CAN_NOT_WRITE);
        return -1;
    }
    st.modified = false;
    sync_pending(st);
    take_view(session, st.view);
    if (!st.text_panel) draw_used_and_free(st);
    compare_copies_again(st);
    return 1;
}

void catch_up_with_disk(FatEditorState& st) { sync_fat_editor(st, CAN_NOT_READ); }

void fat_editor(VolumeSession& session, uint32_t& start_cluster, FatEditorExit* exit) {
    FatEditorState st;
    st.session = &session;
    st.exit = exit;
    if (exit) *exit = FatEditorExit{};
    if (!open_on_session(st)) return;
    // Changes an earlier call left unwritten are still changes: Quit asks for them too.
    st.modified = session.fat_pending;
    catch_up_with_disk(st);
    if (st.leave) return;
    const uint32_t start = start_cluster;
    if (start >= 2 && start <= st.highest) {
        st.cursor_row = st.top_row = start / grid_columns(st);
        st.cursor_col = start % grid_columns(st);
        st.edit_mode = true;
    }
    command_loop(st);
}
