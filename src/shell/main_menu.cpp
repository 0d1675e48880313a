#include "shell/main_menu.h"

#include <cstdio>
#include <cstring>

#include "console/colours.h"
#include "console/dialog.h"
#include "console/frame.h"
#include "console/keyboard.h"
#include "console/video.h"
#include "dir/dir_editor.h"
#include "disk/drive_params.h"
#include "disk/volume_session.h"
#include "fat/fat_editor.h"
#include "info/disk_info.h"
#include "mirror/mirror_screen.h"
#include "platform/drive/drive_services.h"
#include "platform/process/exit_notes.h"
#include "platform/terminal/ascii.h"
#include "platform/terminal/keyboard.h"
#include "sector/sector_editor.h"
#include "shell/viewers/commands.h"
#include "shell/viewers/help.h"
#include "shell/viewers/launcher.h"
#include "shell/viewers/menu_block.h"
#include "shell/viewers/pager.h"

namespace {

constexpr char OUT_OF_MEMORY[] = "Out of memory.";
constexpr char INPUT_NEW_DRIVE[] = "Input new drive  A,B...";
constexpr char IRREGAL_DRIVE[] = "Irregal drive.";
constexpr char DRIVE_NOT_READY[] = "Drive not ready or bad disk.";
// Two box lines of 30 characters; the first is padded to its end.
constexpr char SHORT_IMAGE[] = "%-30sof its volume.";
constexpr char SHORT_IMAGE_START[] = "The image ends %luK short";
constexpr char MAIN_TITLE[] = "  M A I N ";
constexpr char MAIN_SUBTITLE[] = "   S U B  ";
constexpr char ROOT_PATH[] = "\\*.*";
constexpr char LINE_END[] = "\r\n";
constexpr char BLANK_PATH[] = "                                        ";   // 40 spaces
constexpr char HELP_TOPIC[] = "main";

constexpr uint8_t COLOUR_TEXT_MODE = 3;   // 80 x 25 colour text
constexpr int LABEL_COLUMN = 2;
constexpr int FIRST_LABEL_ROW = 5;
constexpr int DRIVE_ANSWER_BYTES = 1;
constexpr int DRIVE_LIST_COLUMN = 55;
constexpr std::size_t DRIVE_LIST_WIDTH = 23;

constexpr int ENTRY_DISK_INFO = 0;
constexpr int ENTRY_SECTOR = 1;
constexpr int ENTRY_FAT = 2;
constexpr int ENTRY_DIRECTORY = 3;
constexpr int ENTRY_MIRROR = 4;
constexpr int DIGIT_ENTRIES = 10;   // '0'..'9' select entries 0..9, 'A'..'F' entries 10..15

constexpr int STATUS_OK = 0;
constexpr int STATUS_FAILURE = 1;
constexpr int KEEP_RUNNING = -1;

const FnKeyBar MAIN_BAR{
    {"Logdsk", "      ", "      ", "      ", "      ", "      ", "      ", "      ", " Msdos", " Quit "},
    "L       MQ",
};

// The run state of the main menu, lent to the editors for the whole run. The session holds the
// current drive, its parameters, its FAT, the buffers the editors share and the sizes.
struct RunState {
    VolumeSession session;
    SessionView view;   // the session as the menu last brought itself level with it
    char current_path[PATH_BYTES] = {};
    uint32_t dir_cluster = 0;
    uint32_t handoff_cluster = 0;
    uint32_t handoff_index = HANDOFF_BY_CLUSTER;   // the report's entry, by its index in the directory
    uint32_t sector_position = 0;
    uint8_t saved_video_mode = 0;
    int menu_count = 0;
    int selection = 0;
    bool redraw = true;
    uint8_t resume_screen = 0;
    uint8_t wait_after = 0;
    bool restarted = false;
    const char* program_path = "";
    // A child program ran or an editor wrote the disk: the session is brought level with the
    // disk at the top of the next pass, once the screen stands again.
    bool check_session = false;
    // A drive was opened: once the screen stands, the user learns whether its image is shorter
    // than its volume (a truncated copy opens like a whole one, and its missing part reads as
    // unreadable sectors).
    bool tell_short_image = false;
};

void set_path(RunState& state, const char* path) {
    std::size_t length = 0;
    while (length < sizeof state.current_path - 1 && path[length] != 0) {
        state.current_path[length] = path[length];
        ++length;
    }
    state.current_path[length] = 0;
}


// A failure before the screen is set up: the notice needs the text screen to be seen, so it
// is shown on it and the mode found at start is put back afterwards.
void start_failure(const char* text) {
    const uint8_t mode = get_video_mode();
    const bool switch_mode = mode != COLOUR_TEXT_MODE;
    if (switch_mode) {
        set_video_mode(COLOUR_TEXT_MODE);
        set_blink(0);
        cursor_off();
    }
    notice_box(text);
    if (switch_mode) set_video_mode(mode);
}

void tell_short_image(int drive) {
    const unsigned long missing = missing_kilobytes(drive);
    if (missing == 0) return;
    char start[48];
    std::snprintf(start, sizeof start, SHORT_IMAGE_START, missing);
    char text[80];
    std::snprintf(text, sizeof text, SHORT_IMAGE, start);
    notice_box(text);
}

// Why the FAT of the drive could not be loaded, for the end of the run.
void note_unreadable_fat(int drive) {
    platform::add_exit_note(platform::drive_refusal(drive, std::string("the FAT cannot be read: ") + platform::last_io_failure()));
}

void write_label(int index, uint8_t attribute) {
    char label[MENU_LABEL_CHARS + 1];
    menu_label(index, label);
    put_text(LABEL_COLUMN, FIRST_LABEL_ROW + index, label, attribute);
}

void write_all_labels(const RunState& state) {
    for (int i = 0; i < state.menu_count; ++i) write_label(i, COLOUR_VALUE);
}

void draw_main_screen(const RunState& state) {
    clear_screen();
    write_stdout(LINE_END);
    cursor_off();
    clear_header();
    clear_left_pane();
    clear_right_pane();
    draw_frame();
    show_program_title(PROGRAM_TITLE_TEXT);
    show_banner(BANNER_TEXT);
    show_drive_status(state.session.drive, state.current_path, state.session.total_bytes,
                      state.session.free_bytes);
    write_all_labels(state);
}

int start_up(RunState& state, int argument_count, const char* const* arguments) {
    // Critical errors need no handler here: the platform's DOS calls fail instead of prompting.
    state.program_path = argument_count > 0 && arguments[0] != nullptr ? arguments[0] : "";
    int drive = 0;
    ResumeState resume;
    if (resume_pending() && load_resume_state(resume)) {
        state.restarted = true;
        state.resume_screen = resume.resume_screen;
        state.wait_after = resume.wait_after;
        drive = resume.drive;
        state.dir_cluster = resume.dir_cluster;
        state.handoff_cluster = resume.handoff_cluster;
        set_path(state, resume.path);
    } else {
        state.dir_cluster = 0;
        state.handoff_cluster = 0;
        set_path(state, ROOT_PATH);
        drive = platform::dos_current_drive();
        if (argument_count > 1 && arguments[1] != nullptr) {
            const char first = arguments[1][0];
            drive = 0;
            if (first >= 'a' && first <= 'z') drive = first - 'a';
            if (first >= 'A' && first <= 'Z') drive = first - 'A';
        }
    }
    switch (open_session(state.session, drive)) {
    case SESSION_OK: break;
    case SESSION_NO_DRIVE:
        start_failure(DRIVE_NOT_READY);
        platform::add_exit_note(platform::drive_refusal(drive));
        return STATUS_FAILURE;
    case SESSION_NO_MEMORY: start_failure(OUT_OF_MEMORY); return STATUS_FAILURE;
    default:   // the FAT cannot be read: no message of its own on the screen
        note_unreadable_fat(drive);
        return STATUS_FAILURE;
    }
    // A restart after a handed-over command opens the drive the user already worked on.
    state.tell_short_image = !state.restarted;
    state.menu_count = menu_entry_count();
    state.sector_position = 0;
    state.selection = 0;
    state.redraw = true;
    if (state.restarted && state.wait_after == 1) show_return_message();
    state.saved_video_mode = get_video_mode();
    set_video_mode(COLOUR_TEXT_MODE);
    set_blink(0);
    return KEEP_RUNNING;
}

// The directory editor and the FAT editor alternate through handoff_cluster: Fat leaves the
// directory editor with an entry's start cluster, the FAT editor opens there, and then the
// directory editor again with its cursor on that entry. false when the Pager handed its
// command to the launcher and the program ends.
// The FAT editor's report sends the user on to an entry: the directory editor opens on the
// entry's directory with its cursor on the entry.
bool take_directory_exit(RunState& state, const FatEditorExit& exit) {
    if (!exit.to_directory || exit.dir_path.size() >= sizeof state.current_path) return false;
    state.dir_cluster = exit.dir_cluster;
    std::memcpy(state.current_path, exit.dir_path.c_str(), exit.dir_path.size() + 1);
    state.handoff_cluster = exit.entry_cluster;
    state.handoff_index = exit.entry_index;
    // The directory editor takes the path shown in the header as its own.
    show_drive_status(state.session.drive, state.current_path, state.session.total_bytes, state.session.free_bytes);
    return true;
}

bool run_directory_loop(RunState& state) {
    for (;;) {
        const uint32_t index = state.handoff_index;
        state.handoff_index = HANDOFF_BY_CLUSTER;
        if (dir_editor(state.session, state.current_path, state.dir_cluster, state.handoff_cluster, index) ==
            DIR_EDITOR_HANDED_OVER)
            return false;
        if (state.handoff_cluster == 0) return true;
        FatEditorExit exit;
        fat_editor(state.session, state.handoff_cluster, &exit);
        take_directory_exit(state, exit);
    }
}

int run_entry(RunState& state, int entry, uint8_t key_command) {
    switch (entry) {
    case ENTRY_DISK_INFO:
        show_disk_info(state.session.params);
        break;
    case ENTRY_SECTOR:
        sector_editor(state.session, state.sector_position);
        state.check_session = true;
        break;
    case ENTRY_FAT: {
        uint32_t start_cluster = 0;
        FatEditorExit exit;
        fat_editor(state.session, start_cluster, &exit);
        state.check_session = true;
        if (take_directory_exit(state, exit) && !run_directory_loop(state)) return STATUS_OK;
        break;
    }
    case ENTRY_MIRROR:
        mirror_screen(state.session);
        state.check_session = true;
        break;
    case ENTRY_DIRECTORY:
        if (!run_directory_loop(state)) return STATUS_OK;
        state.check_session = true;
        break;
    default: {
        CommandContext context;
        context.drive = state.session.drive;
        context.dir_cluster = state.dir_cluster;
        context.handoff_cluster = state.handoff_cluster;
        context.current_path = state.current_path;
        context.program_path = state.program_path;
        const int result = run_menu_command(entry, key_command, context);
        if (result == COMMAND_HANDED_OVER) return STATUS_OK;
        if (result == COMMAND_RETURNED) {
            state.redraw = true;
            state.check_session = true;
        }
        break;
    }
    }
    clear_left_pane();
    clear_right_pane();
    write_all_labels(state);
    return KEEP_RUNNING;
}

void show_status(const RunState& state) {
    const VolumeSession& session = state.session;
    show_drive_status(session.drive, BLANK_PATH, session.total_bytes, session.free_bytes);
    show_drive_status(session.drive, state.current_path, session.total_bytes, session.free_bytes);
}

// What another program or the sector editor wrote may have changed the FAT, the free space or
// the geometry: the session follows the disk (asking before it drops unwritten FAT changes)
// and the status line shows what the disk holds now (an editor may have reloaded the session
// itself after a write of its own).
void level_session(RunState& state) {
    if (sync_session(state.session, state.view) == SYNC_FAILED) notice_box(DRIVE_NOT_READY);
    // A new geometry may end the volume before the sector the sector editor showed last.
    if (state.sector_position >= total_sectors(state.session.params)) state.sector_position = 0;
    show_status(state);
}

// The drives there are, each with its image, in the right pane while the new drive is asked
// for: "A,B..." alone does not say which letters exist or what they hold.
void show_drive_list(int current) {
    int row = PANE_TOP;
    for (int drive = 0; drive < platform::MAX_DRIVES && row <= PANE_BOTTOM; ++drive) {
        if (!platform::drive_exists(drive)) continue;
        const std::string line = std::string(1, static_cast<char>('A' + drive)) + ": " +
                                 drive_image_label(drive, DRIVE_LIST_WIDTH - 3);
        put_text(DRIVE_LIST_COLUMN, row++, line.c_str(), drive == current ? COLOUR_CURSOR : COLOUR_VALUE);
    }
}

int change_drive(RunState& state) {
    show_drive_list(state.session.drive);
    const char* answer = message_box(QUESTION_COLUMN, QUESTION_ROW, INPUT_NEW_DRIVE, DRIVE_ANSWER_BYTES);
    clear_right_pane();
    int letter = static_cast<unsigned char>(answer[0]);
    if (letter >= 'a' && letter <= 'z') letter -= 'a' - 'A';
    if (letter < 'A' || letter > 'Z') return KEEP_RUNNING;
    // A drive that cannot be read leaves the old session whole: its parameters, FAT, buffers
    // and sizes stay those the screen shows.
    switch (open_session(state.session, letter - 'A')) {
    case SESSION_OK: break;
    case SESSION_NO_DRIVE:
        notice_box(IRREGAL_DRIVE);
        platform::add_exit_note(platform::drive_refusal(letter - 'A'));
        return KEEP_RUNNING;
    case SESSION_NO_MEMORY: notice_box(OUT_OF_MEMORY); return STATUS_FAILURE;
    default:   // the FAT cannot be read
        note_unreadable_fat(letter - 'A');
        return STATUS_FAILURE;
    }
    set_path(state, ROOT_PATH);
    show_status(state);
    state.tell_short_image = true;
    state.sector_position = 0;
    state.dir_cluster = 0;
    state.handoff_cluster = 0;
    return KEEP_RUNNING;
}

int dos_shell(RunState& state) {
    cursor_on();
    clear_screen();
    write_stdout(LINE_END);
    store_resume_state(0, 0, state.session.drive, state.dir_cluster, state.handoff_cluster, state.current_path);
    // An empty command line: an interactive command processor.
    if (run_command("") == COMMAND_HANDED_OVER) return STATUS_OK;
    state.redraw = true;
    state.check_session = true;
    return KEEP_RUNNING;
}

int quit(const RunState& state) {
    cursor_on();
    clear_screen();
    write_stdout(LINE_END);
    set_video_mode(state.saved_video_mode);
    return STATUS_OK;
}

// A plain character: a hot letter acts as its function key, a digit or a letter 'A'-'F'
// selects and runs that entry. false when the character means nothing here.
bool character_command(RunState& state, uint8_t character, uint8_t& command) {
    const uint8_t hot = hot_letter_command(MAIN_BAR, false, character);
    if (hot != KC_NONE) {
        command = hot;
        return true;
    }
    int entry = -1;
    if (character >= '0' && character <= '9') entry = character - '0';
    if (character >= 'A' && character <= 'F') entry = DIGIT_ENTRIES + character - 'A';
    if (entry < 0 || entry >= state.menu_count) return false;
    state.selection = entry;
    command = KC_ENTER;
    return true;
}

int act(RunState& state, uint8_t command) {
    switch (command) {
    case KC_UP:
        state.selection = state.selection == 0 ? state.menu_count - 1 : state.selection - 1;
        break;
    case KC_DOWN:
        state.selection = state.selection + 1 >= state.menu_count ? 0 : state.selection + 1;
        break;
    case KC_HELP:
        show_help(HELP_TOPIC);
        break;
    case KC_ESCAPE:
    case KC_F10:
        return quit(state);
    case KC_ENTER:
    case KC_SHIFT_ENTER:
        return run_entry(state, state.selection, command);
    case KC_HOME:
        // A file of a drive is read through DOS, which takes the boot sector as it is now.
        text_pager();
        state.check_session = true;
        break;
    case KC_F1:
        return change_drive(state);
    case KC_F9:
        return dos_shell(state);
    default:
        break;
    }
    return KEEP_RUNNING;
}

int main_loop(RunState& state) {
    for (;;) {
        if (state.redraw) {
            draw_main_screen(state);
            state.redraw = false;
        }
        if (state.check_session) {
            state.check_session = false;
            level_session(state);
        }
        show_title(MAIN_TITLE);
        show_subtitle(MAIN_SUBTITLE);
        draw_fn_key_bar(MAIN_BAR.labels);
        if (state.tell_short_image) {
            state.tell_short_image = false;
            tell_short_image(state.session.drive);
        }
        uint8_t command = KC_NONE;
        if (state.resume_screen == 1) {
            state.resume_screen = 0;
            state.selection = ENTRY_DIRECTORY;
            command = KC_ENTER;
        } else {
            write_label(state.selection, COLOUR_CURSOR);
            uint8_t key = 0;
            const int kind = get_key(key, 0);
            write_label(state.selection, COLOUR_VALUE);
            if (kind == GK_NONE) continue;
            if (kind == GK_COMMAND) {
                command = key;
            } else if (!character_command(state, upper_case(key), command)) {
                continue;
            }
        }
        const int status = act(state, command);
        if (status != KEEP_RUNNING) return status;
    }
}

}  // namespace

int main_menu(int argument_count, const char* const* arguments) {
    RunState state;
    int status = start_up(state, argument_count, arguments);
    if (status == KEEP_RUNNING) status = main_loop(state);
    return status;
}
