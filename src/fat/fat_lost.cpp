// The FAT editor's repairs from the directory tree: lost directories linked into it again, and
// a FAT rebuilt from it (or taken from an intact second copy). Each shows what it found first;
// what the user takes lands in the session's FAT and its pending directory entries, and reaches
// the disk only with Write.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "console/colours.h"
#include "console/dialog.h"
#include "console/frame.h"
#include "console/keyboard.h"
#include "console/video.h"
#include "disk/fat_rebuild.h"
#include "disk/lost_directories.h"
#include "fat/fat_state.h"
#include "shell/viewers/help.h"

namespace {

constexpr char NO_LOST_DIRECTORY[] = "No lost directory found.";
constexpr char CAN_NOT_READ[] = "Can not read disk.";
constexpr char TAKE_COPY[] = "FAT copy %d is intact.Take it ?";
constexpr char REBUILD_FITTING[] = "FAT fits the tree.Rebuild it ?";
constexpr char TAKE_REBUILT[] = "Take the rebuilt FAT ?";
constexpr char TAKE_REBUILT_UNREAD[] = "Directories can not be read.  Take the rebuilt FAT ?";
constexpr char LOST_HEADING[] = "Lost directories";
constexpr char LOST_COLUMNS[] = "  Clus  ..    Ents Fils Dirs Names";
constexpr char RELINKED_HEADING[] = "Relinked (written by F7)";
constexpr char REBUILT_HEADING[] = "FAT rebuilt from the tree";
constexpr char HIT_ANY_KEY[] = "Hit any key ";
// The bound of each row makes a string wider than the text panel fail to compile, so a new key
// line must fit TEXT_PANEL_WIDTH.
constexpr char LOST_KEYS[][TEXT_PANEL_WIDTH + 1] = {
    "Space choose/unchoose", "Enter relink chosen", "      or the cursor's", "Esc   back to the FAT", "End   help",
};

constexpr int LIST_COLUMN = 2;
constexpr int LIST_HEADING_ROW = PANE_TOP;
constexpr int LIST_COLUMNS_ROW = PANE_TOP + 1;
constexpr int LIST_TOP_ROW = PANE_TOP + 2;
constexpr int LIST_ROWS = 15;
constexpr int LIST_WIDTH = 50;
// Shares the pane's last row: the outcome list stops above it for the prompt, while the rebuild
// listing fills it too.
constexpr int PROMPT_ROW = PANE_BOTTOM;
constexpr int KEYS_COLUMN = TEXT_PANEL_COLUMN;

// Holds pointers into the session, so the result must not outlive it. The pending entries go along
// with the drive and parameters, not only what is on the disk.
dir_tree::Disk disk_of(const FatEditorState& st) {
    return {st.drive(), &st.params(), &st.session->pending_entries};
}

// Cuts or pads to exactly LIST_WIDTH characters, so a short line wipes what a longer one left on
// the row and a long one can't run into the right pane.
void put_line(int row, const std::string& text, uint8_t attribute) {
    std::string line = text.substr(0, LIST_WIDTH);
    line.resize(LIST_WIDTH, ' ');
    put_text(LIST_COLUMN, row, line.c_str(), attribute);
}

// Four digits is the least, not the most: 0x5 gives "0005", 0x12345 gives "12345". The buffer has
// room for the eight digits a uint32_t can need.
std::string hex4(uint32_t value) {
    char text[12];
    std::snprintf(text, sizeof text, "%04X", value);
    return text;
}

// The field widths match LOST_COLUMNS: the mark in column 0, the cluster at 2, the parent at 8,
// the counts at 14, 19 and 24, the names from 29. A change to one needs the same change to the
// other. A '?' after the parent means parent_alive is false.
std::string lost_line(const lost_dirs::LostDirectory& lost, bool chosen) {
    char text[64];
    std::snprintf(text, sizeof text, "%c %s  %s%c %4u %4u %4u ", chosen ? '*' : ' ', hex4(lost.cluster).c_str(),
                  lost.parent == 0 ? "root" : hex4(lost.parent).c_str(), lost.parent_alive ? ' ' : '?',
                  lost.entries, lost.files, lost.subdirs);
    std::string line = text;
    // The names are joined outside the fixed buffer because their total length has no bound here;
    // put_line cuts the row to the list's width.
    for (const std::string& name : lost.names) line += name + " ";
    return line;
}

// "Hit any key " under the pane; waits for the key.
void wait_any_key() {
    put_text(LIST_COLUMN, PROMPT_ROW, HIT_ANY_KEY, COLOUR_PROMPT);
    uint8_t key = 0;
    while (get_key(key, 0) == GK_NONE) {
    }
}

// Call it after the FAT's entries have been changed, whether replaced whole or only relinked. The
// first element of chain_list goes back to the end-of-chain value; an empty list has no such
// element and is left alone.
void after_fat_replaced(FatEditorState& st) {
    mark_modified(st);
    if (!st.chain_list.empty()) st.chain_list[0] = st.fat().end_of_chain();
    entry_one_changed(st);
}

// The FAT is replaced whole: what Check left pending for the old one (entries moved to copies
// of unreadable clusters, and those copies) names chains the new one does not hold.
void take_whole_fat(FatEditorState& st, const FatImage& image) {
    // Only the entries are copied; the other fields of the session's image stay as they were.
    // Pending directory entries are not cleared here either, so a caller can add its own
    // afterwards.
    st.fat().entries = image.entries;
    st.session->start_changes.clear();
    st.session->pending_clusters.clear();
    after_fat_replaced(st);
}

// The switch has no default, so a compiler can warn when a new refusal is left without a text.
// NONE gives an empty string.
const char* refusal_text(lost_dirs::Refusal refusal) {
    switch (refusal) {
    case lost_dirs::Refusal::NOT_A_DIRECTORY: return "No directory begins there now.";
    case lost_dirs::Refusal::INSIDE_ANOTHER: return "It came back inside another.";
    case lost_dirs::Refusal::CROSSES: return "A chain in it runs into one in use.";
    case lost_dirs::Refusal::LOOPS: return "A chain in it runs into itself.";
    case lost_dirs::Refusal::NO_ROOM: return "No free entry to link it in.";
    case lost_dirs::Refusal::UNREADABLE: return "Part of it can not be read.";
    case lost_dirs::Refusal::NONE: break;
    }
    return "";
}

// One or two lines of the outcome: what became of the directory, then why it stayed out or
// what was made anew.
std::vector<std::string> outcome_lines(const lost_dirs::Outcome& outcome) {
    const std::string cluster = hex4(outcome.cluster) + "  ";
    // A refusal returns at once, so the name, target and counts are formatted only for a directory
    // that was linked in.
    if (outcome.refusal != lost_dirs::Refusal::NONE)
        return {cluster + "Not relinked.", "      " + std::string(refusal_text(outcome.refusal))};
    char text[64];
    // The temporary from hex4 lives until the whole call ends, so its c_str() is still valid while
    // snprintf reads it. An outcome for cluster 0123 put in the root might read "0123  DOCS in
    // root, 2 dirs 5 files".
    std::snprintf(text, sizeof text, "%s in %s, %u dirs %u files", outcome.name.c_str(),
                  outcome.into == 0 ? "root" : hex4(outcome.into).c_str(), outcome.directories, outcome.files);
    std::vector<std::string> lines{cluster + text};
    if (outcome.chains_rebuilt != 0 || outcome.files_cut != 0) {
        std::snprintf(text, sizeof text, "      chains made %u, files cut %u", outcome.chains_rebuilt,
                      outcome.files_cut);
        lines.emplace_back(text);
    }
    return lines;
}

// Outcomes take one or two rows each; lines that would reach PROMPT_ROW are left out to keep that
// row for the key prompt.
void show_outcomes(const lost_dirs::Plan& plan) {
    clear_left_pane();
    put_line(LIST_HEADING_ROW, RELINKED_HEADING, COLOUR_HEADING);
    int row = LIST_TOP_ROW;
    for (const lost_dirs::Outcome& outcome : plan.outcomes)
        for (const std::string& line : outcome_lines(outcome))
            if (row < PROMPT_ROW) put_line(row++, line, COLOUR_VALUE);
    wait_any_key();
}

// The list borrows the scan's vector, which must outlive it. chosen runs parallel to found and
// needs the same size, and cursor must be a valid index, so found may not be empty. top is the
// index on the first row.
struct LostList {
    const std::vector<lost_dirs::LostDirectory>* found = nullptr;
    std::vector<bool> chosen;
    std::size_t cursor = 0;
    std::size_t top = 0;
};

void draw_lost_list(const LostList& list) {
    put_line(LIST_HEADING_ROW, LOST_HEADING, COLOUR_HEADING);
    put_line(LIST_COLUMNS_ROW, LOST_COLUMNS, COLOUR_LABEL);
    // All rows are painted on each call, blank ones past the end included, so nothing stays behind
    // after scrolling.
    for (int k = 0; k < LIST_ROWS; ++k) {
        const std::size_t i = list.top + static_cast<std::size_t>(k);
        if (i >= list.found->size()) {
            put_line(LIST_TOP_ROW + k, "", COLOUR_VALUE);
            continue;
        }
        put_line(LIST_TOP_ROW + k, lost_line((*list.found)[i], list.chosen[i]),
                 i == list.cursor ? COLOUR_CURSOR : COLOUR_VALUE);
    }
}

// The list of what the scan found, until Enter (true) or Esc (false).
bool choose_lost(LostList& list) {
    clear_right_pane();
    for (std::size_t k = 0; k < sizeof LOST_KEYS / sizeof LOST_KEYS[0]; ++k)
        put_text(KEYS_COLUMN, TEXT_PANEL_TOP + static_cast<int>(k), LOST_KEYS[k], COLOUR_VALUE);
    const std::size_t count = list.found->size();
    for (;;) {
        if (list.cursor < list.top) list.top = list.cursor;
        // Scrolls just far enough to put the cursor on the last row: with top 0, cursor 15 gives
        // top 1.
        if (list.cursor >= list.top + LIST_ROWS) list.top = list.cursor - LIST_ROWS + 1;
        draw_lost_list(list);
        uint8_t key = 0;
        const int kind = get_key(key, 0);
        if (kind == GK_CHAR && key == ' ') {
            list.chosen[list.cursor] = !list.chosen[list.cursor];
            // Moving on after a toggle lets repeated Space mark a run; on the last line the cursor
            // stays.
            if (list.cursor + 1 < count) ++list.cursor;
            continue;
        }
        if (kind != GK_COMMAND) continue;
        switch (key) {
        case KC_UP: if (list.cursor > 0) --list.cursor; break;
        case KC_DOWN: if (list.cursor + 1 < count) ++list.cursor; break;
        // Compared before subtracting, since the unsigned index would wrap below zero: from 20 it
        // goes to 5, from 15 or less to 0.
        case KC_PAGE_UP: list.cursor = list.cursor > LIST_ROWS ? list.cursor - LIST_ROWS : 0; break;
        // Stops at the last line: with 20 found, 3 goes to 18 and 7 goes to 19.
        case KC_PAGE_DOWN: list.cursor = list.cursor + LIST_ROWS < count ? list.cursor + LIST_ROWS : count - 1; break;
        case KC_HELP: show_help("fat/lost"); break;
        // Enter counts even with nothing marked; the caller then takes the directory under the
        // cursor, which is why the cursor is kept in list.
        case KC_ENTER: return true;
        case KC_ESCAPE:
        case KC_F10: return false;
        default: break;
        }
    }
}

const char* result_text(fat_rebuild::Result result) {
    switch (result) {
    case fat_rebuild::Result::CUT_BY_DIRECTORY: return "cut: a directory";
    case fat_rebuild::Result::CUT_BY_FILE: return "cut: another file";
    case fat_rebuild::Result::CUT_BY_VOLUME_END: return "cut: volume end";
    case fat_rebuild::Result::CLAIMED_TWICE: return "claimed twice";
    case fat_rebuild::Result::OUT_OF_RANGE: return "starts outside";
    case fat_rebuild::Result::WHOLE: break;
    }
    return "";
}

void show_rebuild(const fat_rebuild::Rebuild& rebuild) {
    clear_left_pane();
    clear_right_pane();
    put_line(LIST_HEADING_ROW, REBUILT_HEADING, COLOUR_HEADING);
    char text[64];
    uint32_t cut = 0;
    // The "cut short" figure leaves out files claimed twice, which have their own total, and those
    // starting out of range, which show up only in the listing below.
    for (const fat_rebuild::FileResult& file : rebuild.not_whole)
        if (file.result != fat_rebuild::Result::CLAIMED_TWICE && file.result != fat_rebuild::Result::OUT_OF_RANGE) ++cut;
    std::snprintf(text, sizeof text, "Directories %u  files whole %u  cut short %u", rebuild.directories,
                  rebuild.files_whole, cut);
    put_line(LIST_COLUMNS_ROW, text, COLOUR_LABEL);
    std::snprintf(text, sizeof text, "Claimed twice %u  unreadable %u", rebuild.claimed_twice, rebuild.unreadable);
    put_line(LIST_COLUMNS_ROW + 1, text, COLOUR_LABEL);
    int row = LIST_COLUMNS_ROW + 2;
    const std::size_t count = rebuild.not_whole.size();
    for (std::size_t i = 0; i < count && row <= PROMPT_ROW; ++i, ++row) {
        // The last row shows a file only if it is the final one; otherwise it tells how many
        // remain, counting the one whose place it takes. With 10 files and i at 7 it reads "... 3
        // more".
        if (row == PROMPT_ROW && i + 1 < count) {
            std::snprintf(text, sizeof text, "... %zu more", count - i);
            put_line(row, text, COLOUR_VALUE);
            break;
        }
        const fat_rebuild::FileResult& file = rebuild.not_whole[i];
        std::snprintf(text, sizeof text, "%s %u/%u %s", hex4(file.start).c_str(), file.chained, file.wanted,
                      result_text(file.result));
        put_line(row, std::string(text) + " " + file.path, COLOUR_VALUE);
    }
}

}  // namespace

void lost_directories_command(FatEditorState& st) {
    catch_up_with_disk(st);
    // Catching up with the disk can end in leaving the editor; nothing may be scanned or drawn
    // then.
    if (st.leave) return;
    const dir_tree::Disk disk = disk_of(st);
    const lost_dirs::Scan scan = lost_dirs::scan_lost_directories(disk, st.fat());
    if (scan.found.empty()) {
        notice_box(NO_LOST_DIRECTORY);
        return;
    }
    LostList list;
    list.found = &scan.found;
    list.chosen.assign(scan.found.size(), false);
    clear_left_pane();
    const bool relink = choose_lost(list);
    // Set before looking at the answer, because the list has painted over both panes on Esc as
    // well as on Enter.
    st.redraw = true;
    if (!relink) return;
    std::vector<uint32_t> chosen;
    for (std::size_t i = 0; i < scan.found.size(); ++i)
        if (list.chosen[i]) chosen.push_back(scan.found[i].cluster);
    if (chosen.empty()) chosen.push_back(scan.found[list.cursor].cluster);
    // The plan is worked out for all chosen directories together, then applied to the FAT and the
    // pending entries, and kept afterwards for its outcomes to be shown.
    const lost_dirs::Plan plan = lost_dirs::plan_relink(disk, st.fat(), chosen);
    lost_dirs::apply_plan(plan, st.fat(), st.session->pending_entries);
    // One directory linked in is enough to mark the FAT changed, and once is enough. If every one
    // was refused, the session is not marked modified.
    for (const lost_dirs::Outcome& outcome : plan.outcomes)
        if (outcome.refusal == lost_dirs::Refusal::NONE) {
            after_fat_replaced(st);
            break;
        }
    show_outcomes(plan);
}

void rebuild_command(FatEditorState& st) {
    catch_up_with_disk(st);
    if (st.leave) return;
    const dir_tree::Disk disk = disk_of(st);
    // Set early so that each of the returns below leaves the screen to be drawn again.
    st.redraw = true;
    // The copy offered instead: the second, or on a FAT32 volume whose second copy is the active
    // one (the one the editor holds), the first.
    FatImage second;
    const int other = active_fat_copy(st.params()) == 1 ? 0 : 1;
    // The tests run from left to right: the copy must exist and load before it is compared, and
    // the tree is checked last, only for a copy that differs from the FAT held. Answering no to
    // the offer goes on to the rebuild.
    if (st.params().fat_count >= 2 && load_fat_copy(st.drive(), st.params(), other, second) != -1 &&
        second.entries != st.fat().entries && fat_rebuild::fat_fits_tree(disk, second)) {
        char question[48];
        // Copies count from 0 in the code and from 1 on the screen: other 1 is shown as copy 2.
        std::snprintf(question, sizeof question, TAKE_COPY, other + 1);
        if (ask_yes_no(question)) {
            take_whole_fat(st, second);
            return;
        }
    }
    // A FAT that fits the tree holds chains the rebuild would only guess at (fragmented files).
    if (fat_rebuild::fat_fits_tree(disk, st.fat()) && !ask_yes_no(REBUILD_FITTING)) return;
    // The result is kept apart from the session's FAT, so answering no to the last question leaves
    // the session's FAT and pending entries as they were.
    const fat_rebuild::Rebuild rebuild = fat_rebuild::rebuild_fat(disk, &st.fat());
    // A rebuilt FAT of another size is taken as a failed read and must be stopped here, as
    // take_whole_fat copies the entries without comparing sizes.
    if (rebuild.fat.entries.size() != st.fat().entries.size()) {
        notice_box(CAN_NOT_READ);
        return;
    }
    show_rebuild(rebuild);
    // Clusters of what could not be read are left free in the rebuilt FAT: the user is told.
    if (!ask_yes_no(rebuild.unreadable != 0 ? TAKE_REBUILT_UNREAD : TAKE_REBUILT)) return;
    take_whole_fat(st, rebuild.fat);
    // The directory entries that go with the rebuilt chains are queued only once the FAT is taken,
    // so both wait for the same Write.
    for (const PendingEntry& entry : rebuild.entries) add_pending_entry(st.session->pending_entries, entry);
}
