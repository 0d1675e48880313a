// The FAT copies side by side (Copies) and the consistency report (rePort): the copies on the
// disk compared entry by entry, marked on the grid, and any of them taken into the image; the
// tree walked against the image and what disagrees listed, each line leading to its cluster.
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "console/colours.h"
#include "console/dialog.h"
#include "console/frame.h"
#include "console/keyboard.h"
#include "console/video.h"
#include "disk/consistency.h"
#include "fat/fat_state.h"
#include "shell/viewers/commands.h"
#include "shell/viewers/help.h"

namespace {

constexpr char ONE_FAT[] = "This volume has one FAT.";
constexpr char COPIES_SAME[] = "FAT copies are the same.";
constexpr char UNREADABLE_COPIES[] = "Can not read %d FAT copies.";
constexpr char ACTIVE_COPY[] = "Mirroring off. FAT copy %d is active.";
constexpr char INPUT_COPY[] = "Input FAT copy to load. (1-%d)";
constexpr char IRREGAL_DATA[] = "Irregal data.";
constexpr char NOT_FOUND[] = "Not found.";
constexpr char OUT_OF_MEMORY[] = "Out of memory.";
constexpr char NO_PROBLEM[] = "No problem found.";
constexpr char NO_CLUSTER[] = "No cluster to show.";
constexpr char NO_ENTRY[] = "No directory entry to show.";
constexpr char UNLISTED[] = "%u more are not listed.";
constexpr char LISTING_SUFFIX[] = "*.*";

void unreadable_copy_notice(int copy) {
    char text[48];
    std::snprintf(text, sizeof text, "Can not read FAT copy %d.", copy + 1);
    notice_box(text);
}

// The copy the others are compared with: the one the volume reads, a FAT32 volume's active copy.
// With mirroring off only that one is kept, and the user is told which it is (the others hold
// what they held when mirroring was turned off).
int reference_copy(const FatEditorState& st) {
    const int reference = active_fat_copy(st.params());
    for (int copy = 0; copy < st.params().fat_count; ++copy) {
        if (fat_copy_kept(st.params(), copy)) continue;
        char text[48];
        std::snprintf(text, sizeof text, ACTIVE_COPY, reference + 1);
        notice_box(text);
        break;
    }
    return reference;
}

// "12 entries differ, 0005 to 01A0." ("1 entry differs, 0005.") and the copies that could not
// be read: one by its number, more by their count (a boot sector may count 255 copies that an
// image cut short lacks).
void copies_summary(const FatEditorState& st) {
    const FatCopies& copies = st.copies;
    int unreadable = 0;
    int last_unreadable = 0;
    for (int copy = 0; copy < copies.copies; ++copy) {
        if (copies.readable[static_cast<std::size_t>(copy)]) continue;
        ++unreadable;
        last_unreadable = copy;
    }
    if (unreadable == 1) unreadable_copy_notice(last_unreadable);
    if (unreadable > 1) {
        char text[48];
        std::snprintf(text, sizeof text, UNREADABLE_COPIES, unreadable);
        notice_box(text);
    }
    if (copies.entries.empty()) {
        notice_box(COPIES_SAME);
        return;
    }
    // One line while it fits the box; else the range takes the second line whole, where the
    // box's wrap would cut an eight-digit number in two.
    char counted[32];
    char range[32];
    char text[80];
    const std::size_t count = copies.entries.size();
    if (count == 1) {
        std::snprintf(counted, sizeof counted, "1 entry differs,");
        std::snprintf(range, sizeof range, "%0*X.", st.hex_len, copies.entries.front());
    } else {
        std::snprintf(counted, sizeof counted, "%zu entries differ,", count);
        std::snprintf(range, sizeof range, "%0*X to %0*X.", st.hex_len, copies.entries.front(), st.hex_len,
                      copies.entries.back());
    }
    std::snprintf(text, sizeof text, "%s %s", counted, range);
    if (std::strlen(text) > static_cast<std::size_t>(BOX_TEXT_WIDTH))
        std::snprintf(text, sizeof text, "%-*s%s", BOX_TEXT_WIDTH, counted, range);
    notice_box(text);
}

// Copy k's entries become the image's, each a pending change where it differs from what the
// image held, and the next store brings every copy level with them. A copy that cannot be read whole gives nothing: what the read left in a buffer
// is no copy of the FAT, and Write would put it on every copy.
void load_copy(FatEditorState& st, int copy) {
    FatImage chosen;
    try {
        allocate_fat_image(st.params(), chosen);
    } catch (const std::bad_alloc&) {
        notice_box(OUT_OF_MEMORY);
        return;
    }
    if (load_fat_copy(st.drive(), st.params(), copy, chosen) == -1) {
        unreadable_copy_notice(copy);
        return;
    }
    for (uint32_t c = 0; c < chosen.entries.size(); ++c) set_entry(st, c, chosen.at(c));
    // The entries whose start the check moved, and the cluster copies it made, went with the
    // chains the copy has just replaced: written with it, they would name and fill clusters the
    // copy's FAT calls free.
    st.session->start_changes.clear();
    st.session->pending_clusters.clear();
    // Even the first copy taken as it is is a change: the others are to be brought level with it.
    mark_modified(st);
    st.session->level_fat_copies = true;
    entry_one_changed(st);
}

// The copy's number takes as many digits as the count of copies (a boot sector may say 255).
void ask_copy_to_load(FatEditorState& st) {
    char prompt[48];
    std::snprintf(prompt, sizeof prompt, INPUT_COPY, st.copies.copies);
    const int digits = st.copies.copies >= 100 ? 3 : st.copies.copies >= 10 ? 2 : 1;
    const char* answer = message_box(QUESTION_COLUMN, QUESTION_ROW, prompt, digits);
    if (answer[0] == '\0') return;
    int number = 0;
    bool digits_only = true;
    for (const char* at = answer; *at != '\0'; ++at) {
        digits_only = digits_only && *at >= '0' && *at <= '9';
        if (digits_only) number = number * 10 + (*at - '0');
    }
    if (!digits_only || number < 1 || number > st.copies.copies) {
        notice_box(IRREGAL_DATA);
        return;
    }
    load_copy(st, number - 1);
}

}  // namespace

void copies_command(FatEditorState& st) {
    if (st.params().fat_count < 2) {
        notice_box(ONE_FAT);
        return;
    }
    // With the copy compared with unreadable nothing can be compared, but another copy may
    // still be the one to take.
    const int reference = reference_copy(st);
    if (compare_fat_copies(st.drive(), st.params(), reference, st.copies) != 1) {
        st.copies_shown = false;
        unreadable_copy_notice(reference);
        ask_copy_to_load(st);
        return;
    }
    st.copies_shown = true;
    if (!st.copies.entries.empty() && st.mode == FM_NORMAL) {
        st.edit_mode = true;
        paint_mode_word(st);
        place_cursor(st, st.copies.entries.front());
        st.redraw = true;
    }
    draw_fat_grid(st);
    copies_summary(st);
    if (!st.copies.entries.empty()) ask_copy_to_load(st);
}

void step_to_copy_difference(FatEditorState& st, int direction) {
    if (!st.copies_shown) return;
    uint32_t found = 0;
    if (!next_copy_difference(st.copies, cursor_cluster(st), direction, found)) {
        notice_box(NOT_FOUND);
        return;
    }
    if (!st.edit_mode && st.mode == FM_NORMAL) {
        st.edit_mode = true;
        st.redraw = true;
    }
    jump_to_cluster(st, found);
}

void compare_copies_again(FatEditorState& st) {
    if (!st.copies_shown) return;
    if (compare_fat_copies(st.drive(), st.params(), active_fat_copy(st.params()), st.copies) != 1) st.copies_shown = false;
    st.redraw = true;
}

// ---- The consistency report ----

namespace {

constexpr int REPORT_TOP = PANE_TOP;                 // the heading; lines below it
constexpr int REPORT_LINES = PANE_BOTTOM - PANE_TOP;
constexpr int REPORT_COLUMN = 2;             // the finding, in the left pane
constexpr int REPORT_WIDTH = 51;
constexpr int REPAIR_COLUMN = 55;            // the repair, in the right pane
constexpr int REPAIR_WIDTH = 8;
constexpr char REPAIR_HEADING[] = "Repair";

const FnKeyBar REPORT_BAR{
    {" Jump ", " Dir  ", "      ", "      ", "      ", "      ", "      ", "      ", "      ", " Quit "},
    "JD       Q",
    false,
    {},
    "          ",
};

const char* repair_label(Repair repair) {
    switch (repair) {
    case Repair::MAKE_FILE: return "maKfil";
    case Repair::LOST_DIRECTORIES: return "Sh+F3";
    case Repair::SIZE: return "Size";
    case Repair::CHAIN: return "cHain";
    case Repair::CHECK: return "Check";
    case Repair::REBUILD: return "Sh+F4";
    case Repair::COPIES: return "Copies";
    case Repair::ENTRY: return "Dir";
    case Repair::SECTOR: return "Sector";
    }
    return "";
}

std::string hex(const FatEditorState& st, uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "%0*X", st.hex_len, value);
    return text;
}

// The first bytes of a lost chain as text: what is not a printable character shows as '.'.
std::string first_bytes_text(const Finding& f) {
    if (!f.bytes_read) return "(can not be read)";
    std::string text = "\"";
    for (uint8_t byte : f.first_bytes) text += byte >= 0x20 && byte < 0x7F ? static_cast<char>(byte) : '.';
    return text + "\"";
}

std::string finding_text(const FatEditorState& st, const Finding& f) {
    const std::string& path = f.entry.path;
    const std::string count = std::to_string(f.clusters);
    switch (f.kind) {
    case FindingKind::LOST_CHAIN:
        // An entry of a lost directory is named without a path: its directory has none.
        if (f.other.valid && f.repair != Repair::CHAIN && f.other.path.find('\\') == std::string::npos)
            return "Lost chain of " + count + " of " + f.other.path + " in lost " + hex(st, f.other.dir_cluster) + ".";
        if (f.other.valid && f.repair == Repair::CHAIN)
            return "Lost chain of " + count + " fits the end of " + f.other.path + ".";
        if (f.other.valid) return "Lost chain of " + count + " of " + f.other.path + " (hidden).";
        return "Lost chain of " + count + (f.loops ? " (loop) " : " ") + first_bytes_text(f);
    case FindingKind::CROSS_LINK: return path + " runs into " + f.other.path + ".";
    case FindingKind::LOOP: return path + " loops after " + count + " clusters.";
    case FindingKind::CHAIN_LONGER:
        if (f.other.valid) return path + " runs past its size into " + f.other.path + ".";
        return path + " chain is longer than size.";
    case FindingKind::CHAIN_SHORTER: return path + " chain is shorter than size.";
    case FindingKind::START_FREE: return path + " starts at a free cluster.";
    case FindingKind::START_BAD: return path + " starts at a bad cluster.";
    case FindingKind::START_OUT_OF_RANGE: return path + " starts at no cluster (" + hex(st, f.value) + ").";
    case FindingKind::RUNS_INTO_FREE: return path + " runs into free " + hex(st, f.value) + ".";
    case FindingKind::RUNS_INTO_BAD: return path + " runs into bad " + hex(st, f.value) + ".";
    case FindingKind::LINK_OUT_OF_RANGE: return path + " links to no cluster (" + hex(st, f.value) + ").";
    case FindingKind::DIRECTORY_AT_ROOT: return path + " names no cluster.";
    case FindingKind::DIRECTORY_SIZE: return path + " is a directory with a size.";
    case FindingKind::BAD_DOT: return path + " does not name " + hex(st, f.value) + ".";
    case FindingKind::BAD_DOT_DOT: return path + " does not name " + hex(st, f.value) + ".";
    case FindingKind::DOT_MISSING: return path + " has no \".\" entry.";
    case FindingKind::DOT_DOT_MISSING: return path + " has no \"..\" entry.";
    case FindingKind::DOT_IN_ROOT: return path + " in the root directory.";
    case FindingKind::UNREADABLE_DIRECTORY: return "Can not read " + path + " at " + hex(st, f.cluster) + ".";
    case FindingKind::COPIES_DIFFER:
        return "FAT copy " + std::to_string(f.value) + " differs in " + count + (f.clusters == 1 ? " entry." : " entries.");
    case FindingKind::UNREADABLE_COPY: return "Can not read FAT copy " + std::to_string(f.value) + ".";
    case FindingKind::ENTRIES_BEHIND_END:
        return path + ": " + count + (f.clusters == 1 ? " entry" : " entries") + " behind an end mark (entry " +
               std::to_string(f.value) + ").";
    }
    return "";
}

// A finding's cluster: entries 0 and 1 only where the FAT copies differ in them.
bool shows_cluster(const Finding& f) { return f.cluster >= 2 || (f.kind == FindingKind::COPIES_DIFFER); }

struct ReportView {
    const ConsistencyReport* report = nullptr;
    int top = 0;
    int cursor = 0;
};

void draw_report_line(const FatEditorState& st, const ReportView& view, int line) {
    const int row = REPORT_TOP + 1 + line;
    const int index = view.top + line;
    char blank[REPORT_WIDTH + 1];
    std::memset(blank, ' ', REPORT_WIDTH);
    blank[REPORT_WIDTH] = '\0';
    const bool cursor = index == view.cursor;
    const uint8_t colour = cursor ? COLOUR_CURSOR : COLOUR_VALUE;
    put_text(REPORT_COLUMN, row, blank, colour);
    blank[REPAIR_WIDTH] = '\0';
    put_text(REPAIR_COLUMN, row, blank, colour);
    const auto& findings = view.report->findings;
    if (index >= static_cast<int>(findings.size())) return;
    const Finding& f = findings[static_cast<std::size_t>(index)];
    std::string text = (shows_cluster(f) ? hex(st, f.cluster) : std::string(static_cast<std::size_t>(st.hex_len), '-')) +
                       " " + finding_text(st, f);
    text.resize(std::min<std::size_t>(text.size(), REPORT_WIDTH));
    put_text(REPORT_COLUMN, row, text.c_str(), colour);
    put_text(REPAIR_COLUMN, row, repair_label(f.repair), cursor ? COLOUR_CURSOR : COLOUR_LABEL);
}

void draw_report(const FatEditorState& st, const ReportView& view) {
    clear_left_pane();
    clear_right_pane();
    char heading[80];
    const auto& report = *view.report;
    std::snprintf(heading, sizeof heading, "%zu found: %u files, %u dirs, %u lost clusters",
                  report.findings.size() + report.unlisted, report.files, report.directories, report.lost_clusters);
    put_text(REPORT_COLUMN, REPORT_TOP, heading, COLOUR_HEADING);
    put_text(REPAIR_COLUMN, REPORT_TOP, REPAIR_HEADING, COLOUR_HEADING);
    for (int line = 0; line < REPORT_LINES; ++line) draw_report_line(st, view, line);
    draw_fn_key_bar(REPORT_BAR.labels);
}

void move_report_cursor(ReportView& view, int step) {
    const int count = static_cast<int>(view.report->findings.size());
    view.cursor = std::max(0, std::min(count - 1, view.cursor + step));
    if (view.cursor < view.top) view.top = view.cursor;
    if (view.cursor >= view.top + REPORT_LINES) view.top = view.cursor - REPORT_LINES + 1;
}

// Enter on a finding with a cluster: the cursor on it, on the grid.
bool jump_to_finding(FatEditorState& st, const Finding& f) {
    const uint32_t cluster = f.cluster;
    if (!shows_cluster(f) || cluster > st.highest) {
        notice_box(NO_CLUSTER);
        return false;
    }
    if (st.mode == FM_NORMAL) st.edit_mode = true;
    place_cursor(st, cluster);
    return true;
}

// Dir (and Enter on a finding about an entry with no cluster to show): the editor leaves for
// the directory editor on the entry's directory, as Quit does.
bool leave_for_entry(FatEditorState& st, const Finding& f) {
    // A directory nested deeper than a path can name has no path to open it by, nor has one
    // whose listing path does not fit the directory editor's.
    const std::string& dir_path = f.entry.dir_path;
    const bool too_deep = dir_path.find("...\\") != std::string::npos ||
                          dir_path.size() + sizeof LISTING_SUFFIX > PATH_BYTES;
    if (!f.entry.valid || st.exit == nullptr || too_deep) {
        notice_box(NO_ENTRY);
        return false;
    }
    leave_command(st);
    st.exit->to_directory = true;
    st.exit->dir_cluster = f.entry.dir_cluster;
    st.exit->dir_path = dir_path + LISTING_SUFFIX;
    st.exit->entry_cluster = f.entry.start;
    st.exit->entry_index = f.entry.index;
    return true;
}

}  // namespace

void report_command(FatEditorState& st) {
    ConsistencyReport report;
    if (check_consistency(st.drive(), st.params(), st.fat(), report, st.session) != 1) {
        notice_box(OUT_OF_MEMORY);
        return;
    }
    if (report.findings.empty()) {
        notice_box(NO_PROBLEM);
        return;
    }
    ReportView view;
    view.report = &report;
    draw_report(st, view);
    if (report.unlisted != 0) {
        char text[48];
        std::snprintf(text, sizeof text, UNLISTED, report.unlisted);
        notice_box(text);
    }
    for (;;) {
        uint8_t command = KC_NONE;
        if (wait_key_with_bar(REPORT_BAR, command) != GK_COMMAND) continue;
        const int before = view.top;
        const int cursor = view.cursor;
        switch (command) {
        case KC_UP: move_report_cursor(view, -1); break;
        case KC_DOWN: move_report_cursor(view, +1); break;
        case KC_PAGE_UP: move_report_cursor(view, -REPORT_LINES); break;
        case KC_PAGE_DOWN: move_report_cursor(view, REPORT_LINES); break;
        case KC_HELP: show_help("fat/report"); break;
        case KC_ENTER:
        case KC_F1: {
            const Finding& f = report.findings[static_cast<std::size_t>(view.cursor)];
            const bool done = !shows_cluster(f) && f.entry.valid ? leave_for_entry(st, f) : jump_to_finding(st, f);
            if (done) {
                st.redraw = true;
                return;
            }
            break;
        }
        case KC_F2:
            if (leave_for_entry(st, report.findings[static_cast<std::size_t>(view.cursor)])) return;
            break;
        case KC_ESCAPE:
        case KC_F10: st.redraw = true; return;
        default: break;
        }
        if (view.top != before) {
            draw_report(st, view);
        } else if (view.cursor != cursor) {
            draw_report_line(st, view, cursor - view.top);
            draw_report_line(st, view, view.cursor - view.top);
        }
    }
}
