// The state of one call of the FAT editor, shared by its screen, its chain commands and its
// check and salvage commands.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "disk/fat_copies.h"
#include "disk/volume_session.h"
#include "fat/fat_editor.h"
#include "sector/hex.h"

enum FatMode : int { FM_NORMAL = 0, FM_TRACE = 1, FM_CHAIN = 2, FM_CHECK = 3 };

// Screen positions and colours of the FAT editor.
constexpr int GRID_TOP_ROW = 6;
constexpr int GRID_ROWS = 16;
constexpr int GRID_LABEL_COLUMN = 2;
constexpr int GRID_HEADER_ROW = 5;
constexpr int GRID_HEADER_COLUMN = 5;
constexpr int MODE_ROW = 4;
constexpr int MODE_LABEL_COLUMN = 41;
constexpr int MODE_WORD_COLUMN = 48;
constexpr int PANEL_TITLE_COLUMN = 58;
constexpr int PANEL_TITLE_ROW = 15;

// The grid and the right pane's numbers by the width of the entries. A 12- or 16-bit entry takes
// a cell of four, eight to a row behind a four-digit row label. A FAT32 entry takes eight digits
// (the reserved top four bits show as the 0 the editor keeps them at), so four of them fit the
// left pane behind an eight-digit label; the pane's values then take nine digits (268,435,445
// clusters, 7 hex digits of the highest cluster), so the labels start a column earlier and the
// values end a column later.
struct FatLayout {
    uint32_t columns;           // clusters a grid row
    int label_digits;           // the row label: its first cluster in hex
    int cell_column;            // cell j starts at cell_column + cell_step * j
    int cell_step;
    int cell_width;             // cells a value takes; three-digit entries stand one cell in
    const char* header;         // at GRID_HEADER_COLUMN, each +j over the last two digits of cell j
    int panel_label_column;
    int panel_value_end;        // right-aligned values end here
    int panel_value_field;      // cleared before a value that changes is written again
    int type_column;            // the info panel's "12BIT", "16BIT", "32BIT"
    int log_digits;             // the check log's cluster number
    int log_state_column;       // its state word beside the number
    int entry_digits;           // the widest entry text, for Enter and the search (3 is narrower)
};

inline constexpr FatLayout CLASSIC_LAYOUT{8, 4, 7, 5, 4, "    +0   +1   +2   +3   +4   +5   +6   +7",
                                          56, 77, 72, 73, 4, 60, 4};
inline constexpr FatLayout FAT32_LAYOUT{4, 8, 11, 9, 8, "            +0       +1       +2       +3",
                                        55, 78, 70, 74, 8, 64, 8};
static_assert(FAT32_LAYOUT.cell_column + FAT32_LAYOUT.cell_step * 3 + FAT32_LAYOUT.cell_width <= 53,
              "four FAT32 cells fit the left pane");
static_assert(FAT32_LAYOUT.panel_value_end - FAT32_LAYOUT.panel_value_field + 1 == 9,
              "a count of 268,435,445 clusters fits the value field");

constexpr int TEXT_PANEL_COLUMN = 55;
constexpr int TEXT_PANEL_CHARS = 59;
constexpr int TEXT_PANEL_TOP = 5;
constexpr int TEXT_PANEL_LINES = 8;
constexpr int TEXT_PANEL_WIDTH = 22;
constexpr int LOG_NUMBER_COLUMN = 55;
constexpr int LOG_STATE_COLUMN = 60;        // lines of their own below a cluster's line
constexpr int LOG_LINES = 19;
constexpr int CHECK_NOTICE_COLUMN = 18;
constexpr int SALVAGE_NOTICE_COLUMN = 24;
constexpr int FILE_NAME_BYTES = 12;

struct FatEditorState {
    VolumeSession* session = nullptr;
    uint32_t highest = 0;               // H
    uint32_t end = 0;                   // E, the end-of-chain value
    uint32_t top_row = 0;
    uint32_t cursor_row = 0;
    uint32_t cursor_col = 0;
    bool edit_mode = false;
    int mode = FM_NORMAL;
    bool modified = false;
    bool redraw = true;
    bool wide = false;
    const FatLayout* layout = &CLASSIC_LAYOUT;
    // The traced or built chain, closed by E. It holds as many slots as the longest chain listed
    // so far needs, up to H + 2: a FAT32 volume of 64 M clusters would take 256 MB for slots
    // that a chain of a few clusters never uses.
    std::vector<uint32_t> chain_list;
    uint32_t trace_start = 0;
    uint32_t chain_len = 0;
    uint32_t chain_first_index = 0;
    uint32_t chain_saved_entry = 0;
    bool chain_cut_below = false;       // Backspace freed links of the chain that was there before
    uint32_t check_from = 0;
    uint32_t check_to = 0;
    // The check reads runs of clusters in one transfer: [run_first, run_first + run_count) were
    // read whole. Below run_refused_until a run read failed, so clusters are read one by one.
    std::vector<uint8_t> check_run;
    uint32_t run_first = 0;
    uint32_t run_count = 0;
    uint32_t run_refused_until = 0;
    uint16_t log_line = 0;
    // While the check runs the grid scrolls every eight clusters; it is drawn again at most once
    // a frame of the terminal, since nobody sees the pictures in between.
    bool grid_stale = false;
    std::chrono::steady_clock::time_point grid_drawn{};
    bool text_panel = false;
    uint16_t text_top = 0;
    CharPanelStyle text_style = CHAR_PANEL_ASCII;
    uint32_t text_sector = 0;
    bool text_readable = false;         // text_buffer holds text_sector's bytes
    std::vector<uint8_t> text_buffer;
    int hex_len = 1;
    bool leave = false;
    // The FAT copies side by side (Copies): the entries in which the copies on the disk differ
    // are marked on the grid until the session is loaded again.
    bool copies_shown = false;
    FatCopies copies;
    FatEditorExit* exit = nullptr;      // where the caller takes the user on to, when it can
    SessionView view;                   // the session when the state was sized for it or last level with it

    FatImage& fat() const { return session->fat; }
    const DriveParams& params() const { return session->params; }
    int drive() const { return session->drive; }
    uint32_t entry(uint32_t cluster) const { return session->fat.at(cluster); }
    uint32_t bad_mark() const { return fat_layout::bad_mark_below(end); }
};

inline uint32_t grid_columns(const FatEditorState& st) { return st.layout->columns; }

inline uint32_t cursor_cluster(const FatEditorState& st) {
    return grid_columns(st) * st.cursor_row + st.cursor_col;
}

// Sets the entry of a cluster of the volume (the pending flag follows modified, see
// mark_modified, and the chain mode at the end of every command).
void set_entry(FatEditorState& st, uint32_t cluster, uint32_t value);
void mark_modified(FatEditorState& st);
// Entry 1 may hold another value now (edited, or the whole FAT replaced): the end value every
// walk compares with is taken from it again, a traced chain listed again, the screen redrawn.
void entry_one_changed(FatEditorState& st);

// Screen (fat_screen.cpp).
// The digits of an entry in the grid and in the fields that take one: 3, 4 or 8.
int entry_digits(const FatEditorState& st);
void draw_fat_grid(const FatEditorState& st);
void paint_fat_cell(const FatEditorState& st, uint32_t cluster, uint8_t attribute);
uint8_t cell_colour(const FatEditorState& st, uint32_t cluster);
uint8_t cursor_colour(const FatEditorState& st);
void paint_mode_word(const FatEditorState& st);
void draw_info_panel(const FatEditorState& st);
void draw_used_and_free(const FatEditorState& st);
void draw_text_panel(FatEditorState& st);
bool in_chain_list(const FatEditorState& st, uint32_t cluster);
void jump_to_cluster(FatEditorState& st, uint32_t cluster);
// Puts the cursor on a cluster and the page around it, as Check and Sector do.
void place_cursor(FatEditorState& st, uint32_t cluster);
// Right-aligned values of the right pane, ending at the layout's panel_value_end.
void put_panel_value(const FatEditorState& st, int row, const char* text);
enum class NumberBase { DECIMAL, HEX };
void put_panel_number(const FatEditorState& st, int row, uint32_t value, NumberBase base);
// The same over the layout's value field, cleared first: a value that changes can lose digits,
// and no digit of the one before may stay in front of it.
void replace_panel_number(const FatEditorState& st, int row, uint32_t value, NumberBase base);
// Clears the value field of a row.
void blank_panel_value(const FatEditorState& st, int row);
// A cluster number or an entry in upper-case hex of digits digits, as the grid and the log show it.
void put_hex_number(int column, int row, uint32_t value, int digits, uint8_t attribute);

// Messages (fat_editor.cpp).
// Asks for a value of width hex digits; false for an empty answer.
bool ask_hex(const char* prompt, int width, uint32_t& value);
// Stores the image on the disk after checking that nobody else wrote the FAT since it was
// loaded (asking before writing over that). 1 written, 0 not written by the user's choice, -1
// failed (the notice has been shown).
int write_fat(FatEditorState& st);
// Brings the image level with the disk after another path may have written it.
void catch_up_with_disk(FatEditorState& st);
// Quit: asks to write unwritten changes, then the editor leaves.
void leave_command(FatEditorState& st);

// Chain trace and chain building (fat_chain.cpp).
// Lists the chain from first into chain_list, given as many slots as it takes.
void list_into_chain_list(FatEditorState& st, uint32_t first);
// Room for slots slots in chain_list (never more than H + 2); false when memory runs out.
bool chain_slots(FatEditorState& st, std::size_t slots);
void trace_command(FatEditorState& st);
// Each pass in FM_TRACE: the highlight follows the cursor into another chain.
void refresh_trace(FatEditorState& st);
void show_trace_values(const FatEditorState& st);
// Lists the cursor's chain again after its links changed, and draws the grid.
void retrace(FatEditorState& st);
void chain_command(FatEditorState& st);
void show_chain_values(const FatEditorState& st);
void chain_add(FatEditorState& st);
void chain_add_run(FatEditorState& st);
void chain_take_back(FatEditorState& st);
void chain_cancel(FatEditorState& st);
void draw_trace_labels(const FatEditorState& st);
void draw_chain_labels(const FatEditorState& st);

// Check and salvage (fat_check.cpp).
void check_command(FatEditorState& st);
void check_cluster(FatEditorState& st);
void advance_check(FatEditorState& st);
void make_file_command(FatEditorState& st);
void temp_command(FatEditorState& st);
void sector_command(FatEditorState& st);
void owner_command(FatEditorState& st);
void clear_fat_command(FatEditorState& st);

// The FAT copies side by side and the consistency report (fat_report.cpp).
void copies_command(FatEditorState& st);
// Alt+Down, Alt+Up: the cursor to the next or the previous entry the copies differ in.
void step_to_copy_difference(FatEditorState& st, int direction);
// After a write: the copies are compared again (they are level now, unless a write failed).
void compare_copies_again(FatEditorState& st);
void report_command(FatEditorState& st);
// Repairs from the directory tree (fat_lost.cpp): lost directories linked in again, and the FAT
// rebuilt from the tree or taken from an intact second copy.
void lost_directories_command(FatEditorState& st);
void rebuild_command(FatEditorState& st);
// "X:\", the root of a drive for the DOS file services (fat_temp.cpp).
std::string drive_root(int drive);
