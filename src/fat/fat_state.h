// The state of one call of the FAT editor, shared by its screen, its chain commands and its
// check and salvage commands.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "disk/volume_session.h"
#include "sector/hex.h"

enum FatMode : int { FM_NORMAL = 0, FM_TRACE = 1, FM_CHAIN = 2, FM_CHECK = 3 };

// Screen positions and colours of the FAT editor.
constexpr int GRID_TOP_ROW = 6;
constexpr int GRID_ROWS = 16;
constexpr int GRID_COLUMNS = 8;
constexpr int GRID_LABEL_COLUMN = 2;
constexpr int GRID_CELL_COLUMN = 7;         // cell j starts at 7 + 5j
constexpr int GRID_CELL_STEP = 5;
constexpr int GRID_HEADER_ROW = 5;
constexpr int GRID_HEADER_COLUMN = 5;
constexpr int MODE_ROW = 4;
constexpr int MODE_LABEL_COLUMN = 41;
constexpr int MODE_WORD_COLUMN = 48;
constexpr int PANEL_LABEL_COLUMN = 56;
constexpr int PANEL_VALUE_END = 77;         // right-aligned values end here
constexpr int PANEL_VALUE_FIELD = 72;       // six cells cleared before a trace or chain value
constexpr int PANEL_TITLE_COLUMN = 58;
constexpr int PANEL_TITLE_ROW = 15;
constexpr int TEXT_PANEL_COLUMN = 55;
constexpr int TEXT_PANEL_CHARS = 59;
constexpr int TEXT_PANEL_TOP = 5;
constexpr int TEXT_PANEL_LINES = 8;
constexpr int TEXT_PANEL_WIDTH = 22;
constexpr int LOG_NUMBER_COLUMN = 55;
constexpr int LOG_STATE_COLUMN = 60;
constexpr int LOG_ACTION_COLUMN = 68;
constexpr int LOG_LINES = 19;
constexpr int CHECK_NOTICE_COLUMN = 18;
constexpr int SALVAGE_NOTICE_COLUMN = 24;
constexpr int FILE_NAME_BYTES = 12;

struct FatEditorState {
    VolumeSession* session = nullptr;
    uint16_t highest = 0;               // H
    uint16_t end = 0;                   // E, the end-of-chain value
    uint16_t top_row = 0;
    uint16_t cursor_row = 0;
    uint16_t cursor_col = 0;
    bool edit_mode = false;
    int mode = FM_NORMAL;
    bool modified = false;
    bool redraw = true;
    bool wide = false;
    std::vector<uint16_t> chain_list;   // H + 2 slots, closed by E
    uint16_t trace_start = 0;
    uint16_t chain_len = 0;
    uint16_t chain_first_index = 0;
    uint16_t chain_saved_entry = 0;
    bool chain_cut_below = false;       // Backspace freed links of the chain that was there before
    uint16_t check_from = 0;
    uint16_t check_to = 0;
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
    SessionView view;                   // the session when the state was sized for it or last level with it

    FatImage& fat() const { return session->fat; }
    const DriveParams& params() const { return session->params; }
    int drive() const { return session->drive; }
    uint16_t entry(uint32_t cluster) const { return session->fat.at(cluster); }
    uint16_t bad_mark() const { return static_cast<uint16_t>(end - 8); }
};

inline uint16_t cursor_cluster(const FatEditorState& st) {
    return static_cast<uint16_t>(GRID_COLUMNS * st.cursor_row + st.cursor_col);
}

// Sets the entry of a cluster of the volume (the pending flag follows modified, see
// mark_modified, and the chain mode at the end of every command).
void set_entry(FatEditorState& st, uint16_t cluster, uint16_t value);
void mark_modified(FatEditorState& st);

// Screen (fat_screen.cpp).
void draw_fat_grid(const FatEditorState& st);
void paint_fat_cell(const FatEditorState& st, uint16_t cluster, uint8_t attribute);
uint8_t cell_colour(const FatEditorState& st, uint16_t cluster);
uint8_t cursor_colour(const FatEditorState& st);
void paint_mode_word(const FatEditorState& st);
void draw_info_panel(const FatEditorState& st);
void draw_used_and_free(const FatEditorState& st);
void draw_text_panel(FatEditorState& st);
bool in_chain_list(const FatEditorState& st, uint16_t cluster);
void jump_to_cluster(FatEditorState& st, uint32_t cluster);
// Puts the cursor on a cluster and the page around it, as Check and Sector do.
void place_cursor(FatEditorState& st, uint16_t cluster);
// Right-aligned values of the right pane, ending at column 77.
void put_panel_value(int row, const char* text);
enum class NumberBase { DECIMAL, HEX };
void put_panel_number(int row, uint32_t value, NumberBase base);
// The same over the six cells from PANEL_VALUE_FIELD on, cleared first: a value that changes
// can lose digits, and no digit of the one before may stay in front of it.
void replace_panel_number(int row, uint32_t value, NumberBase base);

// Messages (fat_editor.cpp).
// Asks for a value of width hex digits; false for an empty answer.
bool ask_hex(const char* prompt, int width, uint16_t& value);
// Stores the image on the disk after checking that nobody else wrote the FAT since it was
// loaded (asking before writing over that). 1 written, 0 not written by the user's choice, -1
// failed (the notice has been shown).
int write_fat(FatEditorState& st);
// Brings the image level with the disk after another path may have written it.
void catch_up_with_disk(FatEditorState& st);

// Chain trace and chain building (fat_chain.cpp).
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
void draw_trace_labels();
void draw_chain_labels();

// Check and salvage (fat_check.cpp).
void check_command(FatEditorState& st);
void check_cluster(FatEditorState& st);
void advance_check(FatEditorState& st);
void make_file_command(FatEditorState& st);
void temp_command(FatEditorState& st);
void sector_command(FatEditorState& st);
void owner_command(FatEditorState& st);
void clear_fat_command(FatEditorState& st);

// Repairs from the directory tree (fat_lost.cpp): lost directories linked in again, and the FAT
// rebuilt from the tree or taken from an intact second copy.
void lost_directories_command(FatEditorState& st);
void rebuild_command(FatEditorState& st);
// "X:\", the root of a drive for the DOS file services (fat_temp.cpp).
std::string drive_root(int drive);
