#include "mirror/mirror_screen.h"

#include <cstdio>
#include <cstring>

#include "console/colours.h"
#include "console/dialog.h"
#include "console/frame.h"
#include "console/keyboard.h"
#include "console/video.h"
#include "disk/directory.h"
#include "mirror/retrieve.h"
#include "mirror/track_file.h"
#include "platform/layout/byte_order.h"
#include "shell/viewers/help.h"
#include "shell/viewers/pager.h"

namespace {

constexpr char TITLE[] = "   MIRROR   ";
constexpr char SUBTITLE[] = "   INFO     ";
constexpr char HELP_TOPIC[] = "mirror";

constexpr char CANNOT_RETRIEVE[] = "Can't retrieve this file or directory.";
constexpr char ASK_RETRIEVE[] = "Retrieve this file or directory ?";
constexpr char ASK_RETRIEVE_PART[] = "Retrieve a part of this file or directory ?";
constexpr char UNDELETE_FAILED[] = "Undelete is failed.";
constexpr char RETRIEVED[] = "Retrieved.";
// The name is the one the file got: TAVI and its first cluster in four hex digits.
constexpr char RETRIEVED_IN_ROOT[] = "Retrieved filename '%s' in Root directory.";
constexpr char NOTHING_RETRIEVED[] = "Nothing was retrieved.";
constexpr char DIRECTORY_PART[] = "Only a part of this directory was retrieved.";
constexpr char LONG_NAME_LOST[] = "Its long name could not be    written back.";
// The delete-tracking file records 16-bit cluster numbers and was never made for FAT32 volumes;
// one found there describes some other volume.
constexpr char NO_TRACKING_ON_FAT32[] = "No 'PCTRACKR.DEL' on FAT32.";
constexpr int FAT32_NOTICE_ROW = 12;       // where the tracking file's own messages stand
constexpr char ASK_WRITE_PENDING[] = "FAT has unwritten changes.Write them too ?";

constexpr int LIST_ROWS = 16;
constexpr int LIST_FIRST_ROW = 7;
constexpr int LIST_COLUMN = 2;
constexpr int LIST_WIDTH = 50;
constexpr int LAST_COLUMN = 77;            // the first path byte shown goes up to 77

constexpr int HEADER_TOP_ROW = 4;
constexpr int HEADER_CURRENT_ROW = 5;
constexpr int HEADER_LEFT_LABEL = 4;
constexpr int HEADER_LEFT_END = 17;
constexpr int HEADER_RIGHT_LABEL = 24;
constexpr int HEADER_RIGHT_END = 37;
constexpr int HEADER_VALUE_WIDTH = 5;      // a slot number or a column: below 65536

constexpr int DETAIL_LABEL_COLUMN = 55;
constexpr int DETAIL_FIRST_ROW = 5;
constexpr int DETAIL_END = 77;
constexpr int DETAIL_VALUE_WIDTH = 10;     // any 32-bit size or cluster count
constexpr int STATUS_COLUMN = 71;
constexpr int STATUS_ROW = 12;
constexpr int MESSAGE_COLUMN = 23;
constexpr int MESSAGE_ROW_LOW = 20;        // for a cursor in the upper half of the list
constexpr int MESSAGE_ROW_HIGH = 9;
constexpr int MESSAGE_SWITCH_ROW = 8;

constexpr int DETAIL_ROW_ATTRIBUTE = 5;
constexpr int DETAIL_ROW_SIZE = 6;
constexpr int DETAIL_ROW_FILE_DATE = 7;
constexpr int DETAIL_ROW_FILE_TIME = 8;
constexpr int DETAIL_ROW_DELETED_DATE = 9;
constexpr int DETAIL_ROW_DELETED_TIME = 10;
constexpr int DETAIL_ROW_CLUSTERS = 11;

const char* const DETAIL_LABELS[] = {"attribute :", "size      :", "file date :", "file time :",
                                     "del  date :", "del  time :", "cluster   :", "undelete  :"};

const FnKeyBar MIRROR_BAR{
    {" Undel", "      ", "      ", "      ", "      ", "      ", "      ", "      ", "      ", " Quit "},
    "U        Q",
    true,
    {"      ", "      ", "      ", "      ", "      ", "      ", "      ", "      ", "      ", "      "},
    "          ",
};

struct MirrorState {
    VolumeSession* session = nullptr;
    TrackFile file;
    int first = 0;
    int top = 0;
    int cur = 0;
    int column = 0;
    RetrieveStatus status = RETRIEVE_NONE;
    SessionView view;   // the session as the screen last brought itself level with it
};

void put_right(int end_column, int row, const char* text, uint8_t colour) {
    put_text(end_column + 1 - static_cast<int>(std::strlen(text)), row, text, colour);
}

void put_number(int end_column, int row, uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "%lu", static_cast<unsigned long>(value));
    put_right(end_column, row, text, COLOUR_VALUE);
}

void put_blanks(int column, int row, int count) {
    for (int i = 0; i < count; ++i) put_cell(column + i, row, ' ', COLOUR_VALUE);
}

// A value drawn over the one before: the whole width the largest value takes is cleared first,
// so no digit of a longer one stays in front of it.
void put_field(int end_column, int row, uint32_t value, int width) {
    put_blanks(end_column - width + 1, row, width);
    put_number(end_column, row, value);
}

void draw_list(const MirrorState& m) {
    int slot = m.top;
    for (int r = 0; r < LIST_ROWS; ++r) {
        char line[LIST_WIDTH + 1];
        std::memset(line, ' ', LIST_WIDTH);
        line[LIST_WIDTH] = 0;
        // With one file in the ring the rows below it stay blank.
        const uint8_t* record = slot == TRACK_NO_SLOT ? nullptr : m.file.record(slot);
        if (record != nullptr) {
            for (int i = 0; i < LIST_WIDTH && m.column + i < static_cast<int>(TRACK_PATH_BYTES); ++i) {
                const uint8_t byte = record[TRACK_PATH + static_cast<std::size_t>(m.column + i)];
                if (byte == 0) break;
                line[i] = static_cast<char>(byte);
            }
        }
        put_text(LIST_COLUMN, LIST_FIRST_ROW + r, line, COLOUR_VALUE);
        if (slot != TRACK_NO_SLOT) slot = prev_head(slot, m.file);
    }
}

void draw_labels(const MirrorState& m) {
    put_text(HEADER_LEFT_LABEL, HEADER_TOP_ROW, "top    :", COLOUR_LABEL);
    put_number(HEADER_LEFT_END, HEADER_TOP_ROW, static_cast<uint32_t>(m.first));
    put_text(HEADER_RIGHT_LABEL, HEADER_TOP_ROW, "max    :", COLOUR_LABEL);
    put_number(HEADER_RIGHT_END, HEADER_TOP_ROW, m.file.slot_count());
    put_text(HEADER_LEFT_LABEL, HEADER_CURRENT_ROW, "current:", COLOUR_LABEL);
    put_text(HEADER_RIGHT_LABEL, HEADER_CURRENT_ROW, "colomn :", COLOUR_LABEL);
    for (int i = 0; i < 8; ++i) put_text(DETAIL_LABEL_COLUMN, DETAIL_FIRST_ROW + i, DETAIL_LABELS[i], COLOUR_LABEL);
}

int cursor_list_row(const MirrorState& m) { return head_row(m.top, m.cur, m.file); }

void draw_status(RetrieveStatus status) {
    switch (status) {
    case RETRIEVE_ABLE: put_text(STATUS_COLUMN, STATUS_ROW, "   Able", COLOUR_RETRIEVE_ABLE); break;
    case RETRIEVE_PARTIAL: put_text(STATUS_COLUMN, STATUS_ROW, "Partial", COLOUR_RETRIEVE_PARTIAL); break;
    case RETRIEVE_UNABLE: put_text(STATUS_COLUMN, STATUS_ROW, " Unable", COLOUR_RETRIEVE_UNABLE); break;
    default:
        // A file that lists no cluster has no rating; the previous file's must not stay.
        put_text(STATUS_COLUMN, STATUS_ROW, "       ", COLOUR_VALUE);
        break;
    }
}

void draw_details(MirrorState& m) {
    recolour_cells(LIST_COLUMN, LIST_FIRST_ROW + cursor_list_row(m), LIST_WIDTH, COLOUR_DELETED_FILE_CURSOR);
    put_field(HEADER_LEFT_END, HEADER_CURRENT_ROW, static_cast<uint32_t>(m.cur), HEADER_VALUE_WIDTH);
    put_field(HEADER_RIGHT_END, HEADER_CURRENT_ROW, static_cast<uint32_t>(m.column + 1), HEADER_VALUE_WIDTH);

    const uint8_t* r = m.file.record(m.cur);
    char text[16];
    format_track_attributes(r[TRACK_ATTRIBUTES], text);
    put_right(DETAIL_END, DETAIL_ROW_ATTRIBUTE, text, COLOUR_VALUE);
    put_field(DETAIL_END, DETAIL_ROW_SIZE, load_le32(r + TRACK_FILE_SIZE), DETAIL_VALUE_WIDTH);
    format_track_date(load_le16(r + TRACK_FILE_DATE), text);
    put_right(DETAIL_END, DETAIL_ROW_FILE_DATE, text, COLOUR_VALUE);
    format_track_time(load_le16(r + TRACK_FILE_TIME), text);
    put_right(DETAIL_END, DETAIL_ROW_FILE_TIME, text, COLOUR_VALUE);
    format_track_date(load_le16(r + TRACK_DELETED_DATE), text);
    put_right(DETAIL_END, DETAIL_ROW_DELETED_DATE, text, COLOUR_VALUE);
    format_track_time(load_le16(r + TRACK_DELETED_TIME), text);
    put_right(DETAIL_END, DETAIL_ROW_DELETED_TIME, text, COLOUR_VALUE);
    put_field(DETAIL_END, DETAIL_ROW_CLUSTERS, count_track_clusters(m.cur, m.file), DETAIL_VALUE_WIDTH);
    m.status = track_status(m.cur, m.file, m.session->fat);
    draw_status(m.status);
}

// A move to slot, or nowhere when the ring has no other head.
void step(int& slot, int to) {
    if (to != TRACK_NO_SLOT) slot = to;
}

// The FAT in memory must be the disk's before clusters are judged free and linked. Unwritten
// changes of another screen are kept unless the disk's FAT moved under them and the user lets
// them go (the session asks); false when the screen cannot go on.
bool sync_mirror(MirrorState& m) {
    const int sync = sync_session(*m.session, m.view);
    return sync != SYNC_FAILED && sync != SYNC_CONFLICT;
}

void undelete(MirrorState& m) {
    const int row = cursor_list_row(m);
    recolour_cells(LIST_COLUMN, LIST_FIRST_ROW + row, LIST_WIDTH, COLOUR_CURSOR);
    const int message_row = row < MESSAGE_SWITCH_ROW ? MESSAGE_ROW_LOW : MESSAGE_ROW_HIGH;
    VolumeSession& session = *m.session;
    if (!sync_mirror(m)) return;
    const uint8_t* record = m.file.record(m.cur);
    const bool directory = (record[TRACK_ATTRIBUTES] & ATTR_DIRECTORY) != 0;
    const RetrieveStatus status = track_status(m.cur, m.file, session.fat);
    // A file that lists no cluster can come back only as what it was: an empty file.
    const bool empty_file = status == RETRIEVE_NONE && !directory && load_le32(record + TRACK_FILE_SIZE) == 0;
    if (status == RETRIEVE_UNABLE || (status == RETRIEVE_NONE && !empty_file)) {
        notice_box(CANNOT_RETRIEVE, MESSAGE_COLUMN, message_row);
        return;
    }
    const char* question = status == RETRIEVE_ABLE || empty_file ? ASK_RETRIEVE : ASK_RETRIEVE_PART;
    if (!ask_yes_no(question, MESSAGE_COLUMN, message_row)) return;
    // Retrieval writes the whole FAT; changes another screen left unwritten would go with it.
    if (session.fat_pending && !ask_yes_no(ASK_WRITE_PENDING, MESSAGE_COLUMN, message_row)) {
        notice_box(NOTHING_RETRIEVED, MESSAGE_COLUMN, message_row);
        return;
    }

    FatImage before = session.fat;
    uint32_t used = 0;
    const uint32_t first = link_track_chain(m.cur, m.file, session.fat, fat_is_16bit(session.params), used);
    const uint32_t partial = used > 0 ? count_track_clusters(m.cur, m.file) - used : 0;
    RetrieveOutcome outcome;
    const int result = retrieve_track_entry(session, first, partial, record, outcome);
    if (result == RETRIEVE_FAILED) {
        // The image must not hold links the disk does not. When the chain was stored but its
        // entry could not be written, the stored FAT is taken back, so no lost chain is left.
        const bool chain_stored = !session.fat_pending && !session.disk_fat.same_as(before.entries);
        session.fat = std::move(before);
        if (chain_stored) store_session_fat(session);
        notice_box(UNDELETE_FAILED, MESSAGE_COLUMN, message_row);
        return;
    }
    if (result == RETRIEVE_RENAMED) {
        notice_box(RETRIEVED, MESSAGE_COLUMN, message_row);
    } else {
        char text[sizeof RETRIEVED_IN_ROOT + RETRIEVE_NAME_BYTES];
        std::snprintf(text, sizeof text, RETRIEVED_IN_ROOT, outcome.name);
        notice_box(text, MESSAGE_COLUMN, message_row);
    }
    if (outcome.left_out > 0) notice_box(DIRECTORY_PART, MESSAGE_COLUMN, message_row);
    if (outcome.long_name_lost) notice_box(LONG_NAME_LOST, MESSAGE_COLUMN, message_row);
}

void move_key(MirrorState& m, uint8_t command) {
    switch (command) {
    case KC_UP:
        if (m.cur == m.top) {
            step(m.top, next_head(m.cur, m.file));
            m.cur = m.top;
            draw_list(m);
        } else {
            step(m.cur, next_head(m.cur, m.file));
        }
        break;
    case KC_DOWN:
        if (cursor_list_row(m) == LIST_ROWS - 1) {
            step(m.top, prev_head(m.top, m.file));
            step(m.cur, prev_head(m.cur, m.file));
            draw_list(m);
        } else {
            step(m.cur, prev_head(m.cur, m.file));
        }
        break;
    case KC_LEFT:
        if (m.column > 0) {
            --m.column;
            draw_list(m);
        }
        break;
    case KC_RIGHT:
        if (m.column < LAST_COLUMN) {
            ++m.column;
            draw_list(m);
        }
        break;
    case KC_SHIFT_LEFT:
        m.column = 0;
        draw_list(m);
        break;
    case KC_SHIFT_RIGHT:
        m.column = LAST_COLUMN;
        draw_list(m);
        break;
    case KC_SHIFT_UP:
    case KC_PAGE_UP:
        for (int i = 0; i < LIST_ROWS; ++i) {
            step(m.top, next_head(m.top, m.file));
            step(m.cur, next_head(m.cur, m.file));
        }
        draw_list(m);
        break;
    case KC_SHIFT_DOWN:
    case KC_PAGE_DOWN:
        for (int i = 0; i < LIST_ROWS; ++i) {
            step(m.top, prev_head(m.top, m.file));
            step(m.cur, prev_head(m.cur, m.file));
        }
        draw_list(m);
        break;
    default:
        break;
    }
}

}  // namespace

void mirror_screen(VolumeSession& session) {
    clear_left_pane();
    clear_right_pane();
    show_title(TITLE);
    show_subtitle(SUBTITLE);
    draw_fn_key_bar(MIRROR_BAR.labels);

    MirrorState m;
    m.session = &session;
    take_view(session, m.view);
    if (fat_is_32bit(session.params)) {
        notice_box(NO_TRACKING_ON_FAT32, MESSAGE_COLUMN, FAT32_NOTICE_ROW);
        return;
    }
    if (load_track_file(session.drive, m.file) != TRACK_LOADED) return;
    m.first = m.top = m.cur = first_track_slot(m.file);
    m.column = 0;
    draw_list(m);
    draw_labels(m);

    for (;;) {
        draw_details(m);
        uint8_t key = 0;
        const int kind = wait_key_with_bar(MIRROR_BAR, key);
        recolour_cells(LIST_COLUMN, LIST_FIRST_ROW + cursor_list_row(m), LIST_WIDTH, COLOUR_VALUE);
        if (kind != GK_COMMAND) continue;
        switch (key) {
        case KC_HELP:
            show_help(HELP_TOPIC);
            break;
        case KC_HOME:
            text_pager();
            break;
        case KC_F1:
            undelete(m);
            break;
        case KC_ESCAPE:
        case KC_F10:
            return;
        default:
            move_key(m, key);
            break;
        }
    }
}
