// The sector view/edit screen: entry, the command loop and the moves within a sector.
#include "sector/sector_editor.h"

#include <new>
#include <vector>

#include "console/colours.h"
#include "console/dialog.h"
#include "console/frame.h"
#include "console/keyboard.h"
#include "console/video.h"
#include "sector/edit.h"
#include "sector/hex.h"
#include "sector/owner.h"
#include "sector/search.h"
#include "sector/sector_moves.h"
#include "sector/sector_state.h"
#include "shell/viewers/help.h"
#include "shell/viewers/pager.h"

namespace {

// The first labels and letters go with the plain keys, the second ones with the shifted keys, in
// the order F1 to F10. function_key gives the keys their actions by key code, so a label moved
// here has to move there too. Each letter is the capital in its label, as Z in fsiZe.
const FnKeyBar SECTOR_BAR{
    {" Vw/ed", "Foward", " Back ", " Jump ", "Search", "Repeat", " Write", " Copy ", " Paste", " Quit "},
    "VFBJSRWCPQ",
    true,
    {"Asc/st", "Foward", " Back ", " Jump ", "Search", "Repeat", " fsiZe", " Copy ", " Paste", " Owner"},
    "AFBJSRZCPO",
};

// Distance from the page's top line to its bottom row: a line is on the page when it lies between
// top_line and top_line + LAST_PAGE_ROW.
constexpr int LAST_PAGE_ROW = DUMP_LINES - 1;

const char* subtitle_text() { return char_panel_style == CHAR_PANEL_STRING ? "  STRING  " : "   ASCII  "; }

// Derives every size and limit the moves rely on from the drive parameters. It has to run again
// whenever the session takes a new geometry, which follow_session sees to.
void work_out_geometry(SectorEditor& ed) {
    const DriveParams& params = *ed.params;
    ed.bytes_per_sector = params.bytes_per_sector;
    ed.sectors_per_cluster = sectors_per_cluster(params);
    ed.last_line = params.bytes_per_sector / DUMP_BYTES_PER_LINE - 1;
    // The top line at which the sector's last line sits on the bottom row, or 0 when the whole
    // sector fits on one page. With 512 bytes, 16 to a line and 16 lines to a page, last_line is
    // 31 and this is 31 - 15 = 16.
    ed.bottom_top_line = ed.last_line - LAST_PAGE_ROW < 0 ? 0 : ed.last_line - LAST_PAGE_ROW;
    // Cluster numbers begin at 2, so highest_cluster - 1 is the number of clusters. With
    // first_data_sector 33, highest_cluster 2848 and one sector per cluster, the last sector is 33
    // + 2847 - 1 = 2879. The sum is signed and 64 bits wide, so that an empty geometry goes below
    // zero and is caught instead of wrapping round.
    const int64_t last = static_cast<int64_t>(params.first_data_sector) +
                         (static_cast<int64_t>(params.highest_cluster) - 1) * ed.sectors_per_cluster - 1;
    ed.last_sector = last < 0 ? 0 : static_cast<uint32_t>(last);
    // Both widths come from the largest sector number, so every sector of the drive fits in them.
    ed.decimal_width = digit_count(ed.last_sector, 10);
    ed.hex_width = digit_count(ed.last_sector, 16);
}

void draw_labels() {
    clear_left_pane();
    clear_right_pane();
    show_title(" SEC VI/ED");
    show_subtitle(subtitle_text());
    // Each ruler mark is three cells wide with its blank in front, so starting one column early
    // puts the marks right above the two hex digits.
    put_text(DUMP_HEX_COLUMN - 1, HEADER_RULER_ROW, " +0 +1 +2 +3 +4 +5 +6 +7 +8 +9 +A +B +C +D +E +F", COLOUR_RULER);
    put_text(DUMP_CHAR_COLUMN, HEADER_RULER_ROW, "0123456789ABCDEF", COLOUR_RULER);
    put_text(3, HEADER_ROW_SECTOR, "sector  : ", COLOUR_LABEL);
    put_text(41, HEADER_ROW_SECTOR, "mode : ", COLOUR_LABEL);
    put_text(3, HEADER_ROW_CLUSTER, "cluster : ", COLOUR_LABEL);
}

// Recolours one byte in both panes without redrawing its text. A line off the page is passed over,
// which matters for the mark in COPY: it stays where it was set while the page scrolls away from
// it.
void colour_byte(const SectorEditor& ed, int line, int column, uint8_t attribute) {
    if (line < ed.top_line || line > ed.top_line + LAST_PAGE_ROW) return;
    const int row = DUMP_TOP_ROW + line - ed.top_line;
    // A byte takes three cells in the hex pane, two digits and a gap, but one cell in the
    // character pane: column 5 is 15 cells in on the one side and 5 on the other.
    recolour_cells(DUMP_HEX_COLUMN + 3 * column, row, 2, attribute);
    recolour_cells(DUMP_CHAR_COLUMN + column, row, 1, attribute);
}

void colour_cursor(const SectorEditor& ed, bool waiting) {
    if (ed.mode == SECTOR_VIEW) return;
    colour_byte(ed, ed.cursor_line, ed.cursor_column, waiting ? COLOUR_CURSOR : COLOUR_VALUE);
    // Coloured after the cursor, so the mark's colour wins when both are on the same byte.
    if (ed.mode == SECTOR_COPY) colour_byte(ed, ed.mark_line, ed.mark_column, waiting ? COLOUR_MARK : COLOUR_MARK_IDLE);
}

// VIEW scrolls the page; Left and Right go to the page's ends and from there to the next sector.
void view_arrow(SectorEditor& ed, uint8_t command) {
    switch (command) {
    case KC_UP:
        if (ed.top_line > 0) {
            --ed.top_line;
            repaint_page(ed);
        }
        break;
    case KC_DOWN:
        // Down goes on until the sector's last line is at the top, past bottom_top_line. From
        // there Right finds no page end ahead and goes to the next sector.
        if (ed.top_line < ed.last_line) {
            ++ed.top_line;
            repaint_page(ed);
        }
        break;
    case KC_LEFT:
    case KC_SHIFT_LEFT:
        if (ed.top_line > 0) {
            ed.top_line = 0;
            repaint_page(ed);
        } else {
            // Going back arrives at the end of the sector, so that reading backwards carries on
            // where it left off. The shifted key takes the chain's sector instead of the one
            // numbered before.
            move_sector(ed, command == KC_LEFT ? MOVE_PREVIOUS : MOVE_CHAIN_BACK, ARRIVE_AT_END);
        }
        break;
    case KC_RIGHT:
    case KC_SHIFT_RIGHT:
        if (ed.top_line < ed.bottom_top_line) {
            ed.top_line = ed.bottom_top_line;
            repaint_page(ed);
        } else {
            move_sector(ed, command == KC_RIGHT ? MOVE_NEXT : MOVE_CHAIN_FORWARD, ARRIVE_AT_START);
        }
        break;
    default: break;
    }
}

// EDIT and COPY move the cursor byte; the page follows it a line at a time.
void cursor_arrow(SectorEditor& ed, uint8_t command) {
    // Every branch keeps the cursor line between top_line and top_line + LAST_PAGE_ROW, moving the
    // page only when the cursor would leave it. At the sector's first and last byte the cursor
    // stays put; unlike in VIEW, no arrow goes on to another sector.
    switch (command) {
    case KC_UP:
        if (ed.cursor_line > ed.top_line) {
            --ed.cursor_line;
        } else if (ed.top_line > 0) {
            ed.cursor_line = --ed.top_line;
            repaint_page(ed);
        }
        break;
    case KC_DOWN:
        if (ed.cursor_line < ed.top_line + LAST_PAGE_ROW && ed.cursor_line < ed.last_line) {
            ++ed.cursor_line;
        } else if (ed.cursor_line < ed.last_line) {
            ++ed.top_line;
            ++ed.cursor_line;
            repaint_page(ed);
        }
        break;
    case KC_LEFT:
        if (ed.cursor_column > 0) {
            --ed.cursor_column;
        } else if (ed.cursor_line > 0) {
            ed.cursor_column = DUMP_BYTES_PER_LINE - 1;
            --ed.cursor_line;
            if (ed.cursor_line < ed.top_line) {
                ed.top_line = ed.cursor_line;
                repaint_page(ed);
            }
        }
        break;
    case KC_RIGHT:
        if (ed.cursor_column < DUMP_BYTES_PER_LINE - 1) {
            ++ed.cursor_column;
        } else if (ed.cursor_line < ed.last_line) {
            ed.cursor_column = 0;
            ++ed.cursor_line;
            if (ed.cursor_line > ed.top_line + LAST_PAGE_ROW) {
                ++ed.top_line;
                repaint_page(ed);
            }
        }
        break;
    default: break;
    }
}

void page_down(SectorEditor& ed) {
    if (ed.top_line + DUMP_LINES > ed.last_line) return;
    ed.top_line += DUMP_LINES;
    if (ed.mode != SECTOR_VIEW) {
        ed.cursor_line += DUMP_LINES;
        if (ed.cursor_line > ed.last_line) ed.cursor_line = ed.top_line;
    }
    repaint_page(ed);
}

void page_up(SectorEditor& ed) {
    if (ed.top_line <= 0) return;
    ed.top_line = ed.top_line < DUMP_LINES ? 0 : ed.top_line - DUMP_LINES;
    if (ed.mode != SECTOR_VIEW) ed.cursor_line = ed.top_line == 0 ? 0 : ed.cursor_line - DUMP_LINES;
    repaint_page(ed);
}

// F1 toggles VIEW and EDIT; in COPY it gives up the range and goes to VIEW, like leaving EDIT.
void switch_mode(SectorEditor& ed) {
    if (ed.mode == SECTOR_VIEW) {
        ed.mode = SECTOR_EDIT;
        // VIEW scrolls without moving the cursor, so the old cursor line may be off the page by
        // now.
        ed.cursor_line = ed.top_line;
        ed.cursor_column = 0;
        paint_mode_word(ed);
    } else if (ed.mode == SECTOR_EDIT) {
        // Only the mode changes here: unwritten changes stay in the buffer and modified stays set.
        ed.mode = SECTOR_VIEW;
        paint_mode_word(ed);
    } else {
        ed.mode = SECTOR_VIEW;
        // Has command_loop repaint the header and the page before it waits for the next key.
        ed.header_flag = true;
    }
}

void switch_char_panel(const SectorEditor& ed) {
    char_panel_style = char_panel_style == CHAR_PANEL_STRING ? CHAR_PANEL_ASCII : CHAR_PANEL_STRING;
    show_subtitle(subtitle_text());
    repaint_page(ed);
}

void help(const SectorEditor& ed) {
    show_help(ed.mode == SECTOR_VIEW ? "sector" : ed.mode == SECTOR_EDIT ? "sec/edit" : "sec/copy");
}

// Commands that act only in EDIT (and beep elsewhere, where the table says so).
enum class Elsewhere { BEEP, IGNORE };
void edit_only(SectorEditor& ed, void (*command)(SectorEditor&), Elsewhere elsewhere) {
    if (ed.mode == SECTOR_EDIT) {
        command(ed);
    } else if (elsewhere == Elsewhere::BEEP) {
        beep();
    }
}

void move_key(SectorEditor& ed, SectorMove move) {
    move_sector(ed, move, ARRIVE_AT_START);
}

enum class Next { STAY, LEAVE };

// Takes whatever dispatch does not handle itself; a key unknown here too is ignored without a
// beep. Only F10 can end the editor from here, and only when leave_command agrees.
Next function_key(SectorEditor& ed, uint8_t command) {
    switch (command) {
    case KC_F1: switch_mode(ed); break;
    case KC_F2: move_key(ed, MOVE_NEXT); break;
    case KC_F3: move_key(ed, MOVE_PREVIOUS); break;
    case KC_F4: move_key(ed, MOVE_JUMP_DECIMAL); break;
    case KC_F5: text_search(ed, SEARCH_NEW, +1); break;
    case KC_F6: text_search(ed, SEARCH_REPEAT, +1); break;
    case KC_F7: write_command(ed); break;
    case KC_F8: copy_whole_sector(ed); break;
    case KC_F9: paste_whole_sector(ed); break;
    case KC_F10: return leave_command(ed) ? Next::LEAVE : Next::STAY;
    case KC_SHIFT_F1: switch_char_panel(ed); break;
    case KC_SHIFT_F2: move_key(ed, MOVE_CHAIN_FORWARD); break;
    case KC_SHIFT_F3: move_key(ed, MOVE_CHAIN_BACK); break;
    case KC_SHIFT_F4: move_key(ed, MOVE_JUMP_HEX); break;
    case KC_SHIFT_F5: text_search(ed, SEARCH_NEW, -1); break;
    case KC_SHIFT_F6: text_search(ed, SEARCH_REPEAT, -1); break;
    case KC_SHIFT_F7:
        // VIEW has no cursor byte, so -1 is passed in place of an offset.
        show_sector_size(*ed.params, *ed.image, ed.current, ed.mode == SECTOR_VIEW ? -1 : cursor_offset(ed));
        break;
    case KC_SHIFT_F8:
        if (ed.mode == SECTOR_VIEW) beep(); else toggle_copy_mode(ed);
        break;
    case KC_SHIFT_F9: edit_only(ed, paste_range, Elsewhere::BEEP); break;
    case KC_SHIFT_F10: show_sector_owner(*ed.session, ed.current); break;
    case KC_CTRL_F10: clear_sector(ed); break;
    default: break;
    }
    return Next::STAY;
}

// No look at the mode is needed: byte_search beeps by itself outside EDIT.
void byte_search_key(SectorEditor& ed, uint8_t command) {
    switch (command) {
    case KC_ALT_RIGHT: byte_search(ed, SEARCH_NEW, +1); break;
    case KC_ALT_LEFT: byte_search(ed, SEARCH_NEW, -1); break;
    case KC_ALT_DOWN: byte_search(ed, SEARCH_REPEAT, +1); break;
    case KC_ALT_UP: byte_search(ed, SEARCH_REPEAT, -1); break;
    default: break;
    }
}

Next dispatch(SectorEditor& ed, uint8_t command) {
    switch (command) {
    case KC_UP:
    case KC_DOWN:
    case KC_LEFT:
    case KC_RIGHT:
        if (ed.mode == SECTOR_VIEW) view_arrow(ed, command); else cursor_arrow(ed, command);
        break;
    case KC_SHIFT_LEFT:
    case KC_SHIFT_RIGHT:
        if (ed.mode == SECTOR_VIEW) view_arrow(ed, command);
        break;
    case KC_ALT_UP:
    case KC_ALT_LEFT:
    case KC_ALT_RIGHT:
    case KC_ALT_DOWN: byte_search_key(ed, command); break;
    case KC_PAGE_DOWN: page_down(ed); break;
    case KC_PAGE_UP: page_up(ed); break;
    case KC_HELP: help(ed); break;
    case KC_HOME: text_pager(); break;
    case KC_INSERT: edit_only(ed, insert_byte, Elsewhere::IGNORE); break;
    case KC_DELETE: edit_only(ed, delete_byte, Elsewhere::IGNORE); break;
    case KC_ENTER:
        if (ed.mode == SECTOR_EDIT) enter_byte(ed); else if (ed.mode == SECTOR_COPY) take_range(ed);
        break;
    case KC_SHIFT_ENTER: edit_only(ed, type_over_span, Elsewhere::IGNORE); break;
    case KC_ESCAPE:
        // In COPY, Escape only gives up the range and falls back to EDIT, whereas F1 goes from
        // COPY to VIEW. It takes a second Escape to leave the editor.
        if (ed.mode != SECTOR_COPY) return leave_command(ed) ? Next::LEAVE : Next::STAY;
        ed.mode = SECTOR_EDIT;
        ed.header_flag = true;
        break;
    default: return function_key(ed, command);
    }
    return Next::STAY;
}

// Each round repaints if asked to, shows the cursor, waits for a key, syncs with the disk and only
// then runs the command. Code that changes more than it paints itself sets header_flag and leaves
// the painting to the next round.
void command_loop(SectorEditor& ed) {
    for (;;) {
        if (ed.header_flag) {
            paint_sector_fields(ed, ed.current);
            paint_mode_word(ed);
            repaint_page(ed);
            ed.header_flag = false;
        }
        colour_cursor(ed, true);
        uint8_t command = 0;
        const int kind = wait_key_with_bar(SECTOR_BAR, command);
        // The cursor colour has to go before the sync and the command, since both may move the
        // cursor or the page and colour_byte would then no longer find the cells it had coloured.
        colour_cursor(ed, false);
        if (kind != GK_COMMAND) continue;
        if (command == KC_SHIFT_UP) command = KC_PAGE_UP;
        if (command == KC_SHIFT_DOWN) command = KC_PAGE_DOWN;
        // Another program may have written the disk while the editor waited, and the pager
        // may have read this drive through DOS, which takes the boot sector's geometry as it
        // is now: the command works on the FAT the disk holds, and no transfer meets buffers
        // sized for an old geometry.
        sync_sector_editor(ed);
        // follow_session could not get buffers for the new geometry, so ed.buffer and ed.copy
        // cannot be relied on: the key just pressed is dropped.
        if (ed.must_leave) return;
        // must_leave is looked at again because a command that writes ends in a sync of its own,
        // which can reload the session as well.
        if (dispatch(ed, command) == Next::LEAVE || ed.must_leave) return;
    }
}

// The buffers the editor works in, from the session, with a scratch sector of the same size.
// false (with a notice shown) when the session has none for its sector size.
bool take_buffers(SectorEditor& ed) {
    VolumeSession& session = *ed.session;
    // A session that could not load the drive's new geometry holds no buffers at all.
    if (session.sector_buffer.empty() && session.fat.entries.empty()) {
        notice_box("Can not read disk.");
        return false;
    }
    const std::size_t needed = session.params.bytes_per_sector + 1u;
    try {
        ed.scratch.assign(needed, 0);
        ed.as_read.assign(needed, 0);
    } catch (const std::bad_alloc&) {
        notice_box("Out of memory.");
        return false;
    }
    // A sector shorter than one dump line would give last_line -1, and the moves need at least one
    // line.
    if (session.params.bytes_per_sector < DUMP_BYTES_PER_LINE || session.sector_buffer.size() < needed ||
        session.copy_buffer.size() < needed) {
        notice_box("Out of memory.");
        return false;
    }
    // Borrowed from the session's vectors, not owned: a reload may move them, so follow_session
    // comes here again after each one. scratch and as_read belong to the editor.
    ed.buffer = session.sector_buffer.data();
    ed.copy = session.copy_buffer.data();
    return true;
}

}  // namespace

// Called by sync_sector_editor once the session has been reloaded. The old sector size and copy
// pointer are saved first because the calls below overwrite them.
void follow_session(SectorEditor& ed) {
    const uint16_t old_bytes = ed.bytes_per_sector;
    const uint8_t* old_copy = ed.copy;
    work_out_geometry(ed);
    if (!take_buffers(ed)) {
        ed.must_leave = true;
        return;
    }
    // A copy buffer of another size starts empty.
    if (ed.copy != old_copy) {
        ed.whole_sector = false;
        ed.range_length = 0;
    }
    const bool beyond = ed.current > ed.last_sector;
    if (beyond) ed.current = 0;
    // With the same sector size and a sector still in range, buffer, cursor and unwritten changes
    // are left alone. Otherwise the changes belong to a sector that no longer exists in that form:
    // they are dropped and the sector is read afresh.
    if (ed.bytes_per_sector != old_bytes || beyond) {
        // A failed read leaves buffer_valid false, and write_current then refuses to write the
        // buffer.
        ed.buffer_valid = read_into_buffer(ed, ed.current) == 0;
        ed.modified = false;
        ed.top_line = ed.cursor_line = ed.cursor_column = 0;
        ed.mark_line = ed.mark_column = 0;
        // The mark was a place in the old sector, so the range begun there is given up.
        if (ed.mode == SECTOR_COPY) ed.mode = SECTOR_EDIT;
    }
    ed.header_flag = true;
}

// sector_position is the sector to open and, after the command loop, receives the one the user
// ended on. When the buffers or the first read fail, it keeps its value.
void sector_editor(VolumeSession& session, uint32_t& sector_position) {
    SectorEditor ed;
    ed.drive = session.drive;
    ed.session = &session;
    // These point into the session itself, so after a reload they show the new parameters and FAT
    // without being set again.
    ed.params = &session.params;
    ed.image = &session.fat;
    // What the disk holds now, not what it held when the session was last loaded (the
    // main menu's pager may have taken a new geometry from the boot sector).
    take_view(session, ed.view);
    // The session is synced directly, not through sync_sector_editor, as there are no buffers yet
    // to follow it. The geometry and buffers are taken afterwards, so they already fit what the
    // sync loaded.
    sync_session(session, ed.view);
    ed.current = sector_position;
    work_out_geometry(ed);
    if (!take_buffers(ed)) return;

    draw_labels();
    if (read_into_buffer(ed, ed.current) != 0) {
        notice_box("Can not read disk.");
        return;
    }
    draw_fn_key_bar(SECTOR_BAR.labels);
    command_loop(ed);
    sector_position = ed.current;
}
