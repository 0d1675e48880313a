// The common screen frame, header fields, panes and the function-key bar.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

constexpr int FN_KEYS = 10;
constexpr int FN_LABEL_WIDTH = 6;
constexpr int FN_BAR_ROW = 24;
constexpr int PANE_TOP = 4;
constexpr int PANE_BOTTOM = 22;

// The program's title and banner on the frame's first lines: the main screen and every screen
// that draws the whole frame again after a child program.
constexpr char PROGRAM_TITLE_TEXT[] = "  < < T A V I > >  ";
constexpr char BANNER_TEXT[] = "Copyright (C) 2026 The TAVI developers";

using FnLabels = std::array<const char*, FN_KEYS>;

struct FnKeyBar {
    FnLabels labels{};
    const char* hot_letters = "          ";     // 10 characters, a space is none
    bool has_shifted = false;
    FnLabels shifted_labels{};
    const char* shifted_hot_letters = "          ";
};

void draw_frame();
void show_program_title(const char* text);
void show_banner(const char* text);
void show_title(const char* text);
void show_subtitle(const char* text);
void clear_header();
void clear_left_pane();
void clear_right_pane();
// total and free in bytes: a FAT32 volume passes 4 GB.
void show_drive_status(int drive, const char* path, uint64_t total, uint64_t free);
// The file name of the drive's image or device in at most width cells ("floppy.img", a long
// one "~" and its end), followed by " R/O" when the drive takes no writes; "" for no drive.
std::string drive_image_label(int drive, std::size_t width);
void draw_fn_key_bar(const FnLabels& labels);
// KC_F1 + i / KC_SHIFT_F1 + i, or KC_NONE.
uint8_t hot_letter_command(const FnKeyBar& bar, bool shifted, uint8_t character);
// get_key with polling, the bar following Shift; shift_state (if given) gets the shift state
// of the last poll.
int wait_key_with_bar(const FnKeyBar& bar, uint8_t& out, uint8_t* shift_state = nullptr);
