// Chain trace and chain building in the FAT editor's EDIT mode.
#include <algorithm>
#include <cstring>
#include <new>

#include "console/colours.h"
#include "console/dialog.h"
#include "console/video.h"
#include "disk/chain.h"
#include "fat/fat_state.h"

namespace {

// Lets the user follow the chain under the cursor and build or extend one cluster by cluster.
// trace_command switches between FM_NORMAL and FM_TRACE; chain_command enters FM_CHAIN from
// either, and a second call closes the chain and goes on to FM_TRACE, while chain_cancel returns
// to FM_NORMAL. The modes share chain_list, whose clusters are followed by the mark st.end, and
// while building chain_len counts them. Links go into the FAT image as each cluster is added, so a
// cancel has to undo them entry by entry.
constexpr char SET_FREE[] = "set free cluster.";
constexpr char ALREADY_CHAINED[] = "This cluster is already chained.";
constexpr char USE_AT_FREE_OR_END[] = "Use this command at free cluster or end cluster of chain.";
constexpr int FIRST_VALUE_ROW = 16;
// The trace panel fills rows 16 to 19, the chain panel runs on to row 21 with its key hints;
// blanking too few rows would leave hints standing.
constexpr int TRACE_LAST_ROW = 19;
constexpr int CHAIN_LAST_ROW = 21;

void blank_panel(const FatEditorState& st, int last_row) {
    put_text(PANEL_TITLE_COLUMN, PANEL_TITLE_ROW, "              ", COLOUR_TRACED);
    for (int row = FIRST_VALUE_ROW; row <= last_row; ++row) {
        for (int column = st.layout->panel_label_column; column <= st.layout->panel_value_end; ++column)
            put_cell(column, row, ' ', COLOUR_TRACED);
    }
}

void put_label(const FatEditorState& st, int row, const char* label, uint8_t attribute) {
    put_text(st.layout->panel_label_column, row, label, attribute);
}

// trace_start has to change with the list, since show_trace_values counts the chain's length from
// it.
void list_from(FatEditorState& st, uint32_t first) {
    st.trace_start = first;
    list_into_chain_list(st, first);
}

// Needs chain_len of at least 1; chain_command sets that up and chain_take_back never goes below
// it.
uint32_t last_listed(const FatEditorState& st) { return st.chain_list[st.chain_len - 1u]; }

// Appends a cluster whose entry is 0: the cluster listed last so far links to it.
bool append(FatEditorState& st, uint32_t cluster) {
    // Room for the new cluster and the end mark behind it: with 3 clusters listed they take slots
    // 3 and 4, so 5 slots are needed.
    const std::size_t needed = static_cast<std::size_t>(st.chain_len) + 2;
    if (needed > st.chain_list.size() && !chain_slots(st, std::max(needed, 2 * st.chain_list.size()))) return false;
    // chain_slots also returns true when it capped the request, so the size is checked again. Both
    // checks come before set_entry, so a refusal leaves the image as it was.
    if (needed > st.chain_list.size()) return false;
    // Only the previous cluster gets a link. The new one keeps entry 0 until another is appended
    // or end_chain closes it.
    set_entry(st, last_listed(st), cluster);
    st.chain_list[st.chain_len] = cluster;
    ++st.chain_len;
    st.chain_list[st.chain_len] = st.end;
    return true;
}

// The cursor may stand on clusters 0 and 1, which hold no data and can never be linked.
bool refuse_unfree(const FatEditorState& st, uint32_t cluster) {
    if (cluster >= 2 && st.entry(cluster) == 0) return false;
    notice_box(SET_FREE);
    return true;
}

void leave_chain_mode(FatEditorState& st) {
    st.chain_list[0] = st.end;
    draw_fat_grid(st);
    blank_panel(st, CHAIN_LAST_ROW);
}

// F3 in FM_CHAIN: the chain ends at the cursor cluster.
void end_chain(FatEditorState& st) {
    const uint32_t cluster = cursor_cluster(st);
    if (refuse_unfree(st, cluster)) return;
    // The cursor may stand on the cluster listed last, whose entry is still 0. This line then
    // links it to itself and the next one overwrites that with the end value, so the order of the
    // two matters.
    set_entry(st, last_listed(st), cluster);
    set_entry(st, cluster, st.end);
    // Empties the list, so it comes after last_listed has been used.
    leave_chain_mode(st);
    st.mode = FM_TRACE;
    mark_modified(st);
    st.redraw = true;
}

// The slot of cluster in the listed chain, or -1.
int slot_of(const FatEditorState& st, uint32_t cluster) {
    for (std::size_t i = 0; i < st.chain_list.size() && st.chain_list[i] != st.end; ++i) {
        if (st.chain_list[i] == cluster) return static_cast<int>(i);
    }
    return -1;
}

}  // namespace

// Only ever grows the list, to highest + 2 slots at most; clusters 2 to highest and the end mark
// need no more. False means that memory ran out, with the list unchanged; true does not promise
// the full number asked for.
bool chain_slots(FatEditorState& st, std::size_t slots) {
    const std::size_t most = static_cast<std::size_t>(st.highest) + 2u;
    if (slots > most) slots = most;
    if (slots <= st.chain_list.size()) return true;
    try {
        st.chain_list.resize(slots, 0);
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

void list_into_chain_list(FatEditorState& st, uint32_t first) {
    // A list that reaches its last slot may have been cut there: it is made again in twice the
    // room until the chain closes before the end, or the list has every slot it can have.
    for (;;) {
        const std::size_t size = st.chain_list.size();
        list_chain(first, st.highest, st.fat(), st.chain_list.data(), size);
        std::size_t closed = 0;
        while (closed < size && st.chain_list[closed] != st.end) ++closed;
        // The mark must stand before the last slot. With 8 slots, a mark in slot 6 ends the
        // search, but one in slot 7 may be a cut, so the list is made again with 16.
        if (closed + 1 < size) return;
        const bool more = chain_slots(st, 2 * size);
        if (!more || st.chain_list.size() == size) return;
    }
}

void draw_trace_labels(const FatEditorState& st) {
    put_text(PANEL_TITLE_COLUMN, PANEL_TITLE_ROW, "Trace info.   ", COLOUR_TRACED);
    put_label(st, 16, "Cur.  cluster ", COLOUR_TRACED);
    put_label(st, 17, "Start cluster ", COLOUR_TRACED);
    put_label(st, 18, "End   cluster ", COLOUR_TRACED);
    put_label(st, 19, "Total clusters", COLOUR_TRACED);
}

void draw_chain_labels(const FatEditorState& st) {
    put_text(PANEL_TITLE_COLUMN, PANEL_TITLE_ROW, "Chain info.   ", COLOUR_CHAINED);
    put_label(st, 16, "Start cluster ", COLOUR_CHAINED);
    put_label(st, 17, "Cur.  cluster ", COLOUR_CHAINED);
    put_label(st, 18, "Total clusters", COLOUR_CHAINED);
    put_label(st, 19, "<RET><S+RET>CHAIN", COLOUR_CHAINED);
    put_label(st, 20, "<BS>UNDO  <F3>END", COLOUR_CHAINED);
    put_label(st, 21, "<ESC>CANCEL", COLOUR_CHAINED);
}

// Does nothing while a chain is being built, because chain_list then holds the only record of what
// a cancel must undo.
void trace_command(FatEditorState& st) {
    if (st.mode == FM_CHAIN) return;
    if (!st.edit_mode) {
        st.edit_mode = true;
        paint_mode_word(st);
        st.cursor_row = st.top_row;
        st.cursor_col = 0;
    }
    if (st.mode == FM_NORMAL) {
        list_from(st, chain_start(cursor_cluster(st), st.highest, st.fat()));
        st.mode = FM_TRACE;
        draw_trace_labels(st);
        draw_fat_grid(st);
    } else {
        st.mode = FM_NORMAL;
        st.chain_list[0] = st.end;
        draw_fat_grid(st);
        blank_panel(st, TRACE_LAST_ROW);
    }
}

void refresh_trace(FatEditorState& st) {
    const uint32_t cluster = cursor_cluster(st);
    // While the cursor moves within the listed chain, the list and the grid stay as they are.
    if (in_chain_list(st, cluster)) return;
    const bool was_empty = st.chain_list[0] == st.end;
    list_from(st, chain_start(cluster, st.highest, st.fat()));
    // From one free cluster to another nothing is highlighted before or after.
    if (!was_empty || st.chain_list[0] != st.end) draw_fat_grid(st);
}

// Unlike refresh_trace, lists again even when the cursor cluster is already in the list, whose
// links may have changed.
void retrace(FatEditorState& st) {
    list_from(st, chain_start(cursor_cluster(st), st.highest, st.fat()));
    draw_fat_grid(st);
}

void show_trace_values(const FatEditorState& st) {
    const uint32_t cluster = cursor_cluster(st);
    replace_panel_number(st, 16, cluster, NumberBase::HEX);
    replace_panel_number(st, 17, st.trace_start, NumberBase::HEX);
    replace_panel_number(st, 18, chain_end(cluster, st.highest, st.fat()), NumberBase::HEX);
    const int32_t length = chain_length(st.trace_start, st.highest, st.fat());
    // A negative length means that the chain never ends, so a word takes the place of the number.
    if (length < 0) {
        blank_panel_value(st, 19);
        put_text(st.layout->panel_value_end - 5, 19, "LOOP", COLOUR_VALUE);
    } else {
        replace_panel_number(st, 19, static_cast<uint32_t>(length), NumberBase::DECIMAL);
    }
}

void chain_command(FatEditorState& st) {
    if (st.mode == FM_CHAIN) return end_chain(st);
    if (st.mode != FM_NORMAL && st.mode != FM_TRACE) return;
    const uint32_t cluster = cursor_cluster(st);
    const uint32_t value = st.entry(cluster);
    // Any end value closes a chain, whichever one another system wrote.
    if (cluster < 2 || (value != 0 && !st.fat().is_end_value(value))) {
        notice_box(USE_AT_FREE_OR_END);
        return;
    }
    st.mode = FM_CHAIN;
    st.chain_cut_below = false;
    int slot = -1;
    if (value != 0) {
        list_from(st, chain_start(cluster, st.highest, st.fat()));
        slot = slot_of(st, cluster);
    }
    if (slot < 0) {
        // A free cluster, or an end cluster that its chain's walk does not reach: building
        // starts on the cluster alone.
        st.trace_start = cluster;
        st.chain_list[0] = cluster;
        slot = 0;
    }
    // In a chain 5, 6, 9 with the cursor on 9, slot is 2: chain_first_index becomes 2, chain_len
    // 3, and the end mark goes to slot 3. Slots below chain_first_index belong to the chain as it
    // was before building.
    st.chain_len = static_cast<uint32_t>(slot);
    st.chain_first_index = st.chain_len;
    // Either 0 or the exact end value found, so that a cancel can put back the same one.
    st.chain_saved_entry = value;
    ++st.chain_len;
    st.chain_list[st.chain_len] = st.end;
    blank_panel(st, CHAIN_LAST_ROW);
    draw_chain_labels(st);
    draw_fat_grid(st);
}

void show_chain_values(const FatEditorState& st) {
    replace_panel_number(st, 16, st.trace_start, NumberBase::HEX);
    replace_panel_number(st, 17, cursor_cluster(st), NumberBase::HEX);
    // Counts the clusters that were there before too: 5, 6, 9 extended by 12 shows 4.
    replace_panel_number(st, 18, st.chain_len, NumberBase::DECIMAL);
}

void chain_add(FatEditorState& st) {
    const uint32_t cluster = cursor_cluster(st);
    if (refuse_unfree(st, cluster)) return;
    // The last cluster still has entry 0 and so passes refuse_unfree; appending it again would
    // link it to itself. Earlier ones carry a link and are refused there.
    if (cluster == last_listed(st)) {
        notice_box(ALREADY_CHAINED);
        return;
    }
    if (!append(st, cluster)) beep();
    draw_fat_grid(st);
}

void chain_add_run(FatEditorState& st) {
    const uint32_t cluster = cursor_cluster(st);
    if (refuse_unfree(st, cluster)) return;
    if (cluster == last_listed(st)) {
        notice_box(ALREADY_CHAINED);
        return;
    }
    // Clusters in use are stepped over: from 10 to a cursor on 14, with 12 in use, the links run
    // 10, 11, 13, 14. A cursor before the last cluster adds nothing, and when append fails the
    // clusters added so far stay.
    for (uint32_t k = last_listed(st) + 1u; k <= cluster; ++k) {
        if (st.entry(k) == 0 && !append(st, static_cast<uint32_t>(k))) break;
    }
    draw_fat_grid(st);
}

void chain_take_back(FatEditorState& st) {
    if (st.chain_len <= 1 || cursor_cluster(st) != last_listed(st)) return;
    // The cluster before becomes the open end again. One appended during this building needs no
    // change itself, as its own entry is still 0.
    set_entry(st, st.chain_list[st.chain_len - 2u], 0);
    --st.chain_len;
    st.chain_list[st.chain_len] = st.end;
    // With chain_first_index 2, going from 3 clusters to 2 has removed the starting cluster and
    // freed the link to it, which belonged to the older chain.
    if (st.chain_len <= st.chain_first_index) st.chain_cut_below = true;
    draw_fat_grid(st);
}

void chain_cancel(FatEditorState& st) {
    const std::size_t first = st.chain_first_index;
    // Frees from the starting cluster on, then restores that cluster's own entry. If 12 and 13
    // were added behind an end cluster 9, all three become 0 and 9 gets its saved end value back.
    // Both steps read chain_list, so they come before leave_chain_mode empties it.
    for (std::size_t i = first; i < st.chain_list.size() && st.chain_list[i] != st.end; ++i) {
        set_entry(st, st.chain_list[i], 0);
    }
    if (first < st.chain_list.size() && st.chain_list[first] != st.end) {
        set_entry(st, st.chain_list[first], st.chain_saved_entry);
    }
    // Links freed below the start are not given back, so the image now differs from the disk.
    if (st.chain_cut_below) mark_modified(st);
    leave_chain_mode(st);
    if (!st.text_panel) draw_used_and_free(st);
    st.mode = FM_NORMAL;
}
