// The directory editor's commands on entries. All but Copy change the editor's memory copy of
// the directory (and Delete and Undel the session's FAT) and set the change flags; Write, the
// save questions and Quit bring the changes to the disk.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "console/dialog.h"
#include "console/video.h"
#include "dir/dir_listing.h"
#include "dir/dir_state.h"
#include "dir/stamp_editors.h"
#include "disk/chain.h"
#include "platform/dosfs/dos_files.h"
#include "platform/terminal/ascii.h"
#include "platform/terminal/sjis.h"

namespace {

constexpr uint8_t UNDELETED_MARK = '$';
constexpr int PATH_TEXT_BYTES = 300;

bool is_label_or_directory(const DirEntry& entry) {
    return (entry.attributes() & (ATTR_VOLUME | ATTR_DIRECTORY)) != 0;
}

// Refuses a deleted entry with its notice; true when the command may go on.
bool live_entry(const DirEntry& entry) {
    if (!entry_is_deleted(entry)) return true;
    notice_box(DIR_ALREADY_DELETED);
    return false;
}

// The question of a command: the entry's name form followed by its text.
bool ask_about(const DirEntry& entry, const char* text, bool mark_first = false) {
    char prompt[NAME_PROMPT_BYTES];
    name_prompt(entry, prompt);
    if (mark_first && prompt[0] != '\0') prompt[0] = '?';
    char question[NAME_PROMPT_BYTES + 64];
    std::strcpy(question, prompt);
    std::strncat(question, text, sizeof question - std::strlen(question) - 1);
    return ask_yes_no(question);
}

bool storable(uint8_t byte) { return byte >= 0x20 && byte <= 0x7E; }

bool sjis_pair_at(const char* text, int position) {
    return platform::sjis_lead_byte(static_cast<uint8_t>(text[position])) && text[position + 1] != '\0' &&
           platform::sjis_trail_byte(static_cast<uint8_t>(text[position + 1]));
}

// The clusters of a chain up to the first one met twice (or its end): the space a looping
// chain really holds.
uint32_t clusters_before_loop(uint32_t start, const VolumeSession& session) {
    const uint32_t highest = session.params.highest_cluster;
    std::vector<bool> seen(highest + 1u, false);
    uint32_t count = 0;
    const uint32_t end = session.fat.end_of_chain();
    for (uint32_t c = start; c != end && c >= 2 && c <= highest && !seen[c]; c = next_link(c, highest, session.fat)) {
        seen[c] = true;
        ++count;
    }
    return count;
}

// The typed size: leading spaces, a sign, digits up to the first other character; no digits
// give 0. Taken modulo 2^32, so -1 is all 32 bits set.
uint32_t parse_size(const char* text) {
    while (*text == ' ') ++text;
    bool negative = false;
    if (*text == '-' || *text == '+') negative = *text++ == '-';
    uint32_t value = 0;
    for (; *text >= '0' && *text <= '9'; ++text) value = value * 10u + static_cast<uint32_t>(*text - '0');
    return negative ? 0u - value : value;
}

// Free clusters above start: those allocate_chain may take after it.
uint32_t count_free_above(uint32_t start, const VolumeSession& session) {
    uint32_t count = 0;
    for (uint32_t c = start + 1u; c <= session.params.highest_cluster; ++c)
        if (session.fat.at(c) == 0) ++count;
    return count;
}

}  // namespace

void rename_command(DirEditorState& ed) {
    DirEntry& entry = ed.entry();
    char text[DIR_RENAME_BYTES + 1] = {};
    compact_entry_name(text, entry.name(), entry.ext());
    if (line_input(QUESTION_COLUMN, QUESTION_ROW, DIR_RENAME_FILE, DIR_RENAME_BYTES, text) == -1) return;

    uint8_t name[DIR_NAME_BYTES];
    uint8_t extension[DIR_EXT_BYTES];
    std::memset(name, ' ', sizeof name);
    std::memset(extension, ' ', sizeof extension);
    int position = 0;
    int stored = 0;
    for (; position < DIR_NAME_BYTES && text[position] != '\0' && text[position] != '.'; ++position) {
        const auto byte = static_cast<uint8_t>(text[position]);
        // A Shift-JIS character goes whole, its trail byte with its lead: a trail byte alone
        // would be a letter nobody typed.
        if (sjis_pair_at(text, position)) {
            ++position;
            continue;
        }
        if (storable(byte)) name[stored++] = upper_case(byte);
    }
    if (text[position] == '.') {
        stored = 0;
        for (++position; text[position] != '\0' && stored < DIR_EXT_BYTES; ++position) {
            const auto byte = static_cast<uint8_t>(text[position]);
            if (sjis_pair_at(text, position)) {
                ++position;
                continue;
            }
            if (storable(byte)) extension[stored++] = upper_case(byte);
        }
    }
    std::memcpy(entry.name(), name, DIR_NAME_BYTES);
    std::memcpy(entry.ext(), extension, DIR_EXT_BYTES);
    ed.dir_changed = true;
}

void delete_command(DirEditorState& ed) {
    DirEntry& entry = ed.entry();
    if (is_label_or_directory(entry) || !live_entry(entry)) return;
    if (!ask_about(entry, DIR_DELETE_QUESTION)) return;
    entry.raw[0] = DIR_DELETED_MARK;
    VolumeSession& session = *ed.session;
    // The chain as the FAT in memory holds it: where the check moved the file's first cluster,
    // the entry names it once the FAT is written, and the unreadable one stays marked bad.
    const uint32_t start = start_after_changes(entry.start_cluster(session.params), session.start_changes);
    if (start != 0) {
        free_chain(start, session.params.highest_cluster, session.fat);
        session.fat_pending = true;
    }
    ed.dir_changed = true;
    ed.fat_changed = true;
    redraw_counts(ed);
    redraw_status(ed);
}

void attr_command(DirEditorState& ed) {
    DirEntry& entry = ed.entry();
    if (!live_entry(entry)) return;
    char prompt[NAME_PROMPT_BYTES];
    name_prompt(entry, prompt);
    uint8_t attribute = entry.attributes();
    if (edit_attributes(QUESTION_COLUMN, QUESTION_ROW, prompt, attribute) != 1) return;
    entry.set_attributes(attribute);
    ed.dir_changed = true;
}

void time_command(DirEditorState& ed) {
    DirEntry& entry = ed.entry();
    if (!live_entry(entry)) return;
    char prompt[NAME_PROMPT_BYTES];
    name_prompt(entry, prompt);
    uint16_t date = entry.date();
    uint16_t time = entry.time();
    if (edit_time_stamp(QUESTION_COLUMN, QUESTION_ROW, prompt, date, time) != 1) return;
    entry.set_date(date);
    entry.set_time(time);
    ed.dir_changed = true;
}

void clean_command(DirEditorState& ed) {
    // A full buffer whose directory goes on behind it (a damaged chain longer than any directory
    // can be) is followed on the disk by entries it does not hold: the zeros behind the packed
    // entries would be an end mark in front of them, and they would vanish with their chains.
    // Such a directory is not packed.
    if (ed.last >= DIR_MAX_ENTRIES - 1 && ed.buffer->more_on_disk) {
        beep();
        return;
    }
    if (!ask_yes_no(DIR_MAY_I_CLEAN)) return;
    DirBuffer& buffer = *ed.buffer;
    int kept = 0;
    for (int i = 0; i <= ed.last; ++i) {
        const DirEntry& entry = buffer.entries[static_cast<std::size_t>(i)];
        if (entry_is_deleted(entry)) continue;
        if (kept != i) buffer.entries[static_cast<std::size_t>(kept)] = entry;
        ++kept;
    }
    for (int i = kept; i <= ed.last; ++i) buffer.entries[static_cast<std::size_t>(i)].raw.fill(0);
    ed.last = kept - 1;
    ed.top = ed.cursor = 0;
    redraw_list(ed);
    redraw_counts(ed);
    ed.dir_changed = true;
}

namespace {

// Why allocate_chain cannot rebuild the entry's chain, or nullptr when it can.
const char* undelete_refusal(const DirEntry& entry, const VolumeSession& session) {
    const uint32_t start = entry.start_cluster(session.params);
    if (start < 2 || start > session.params.highest_cluster) return DIR_UNDELETE_NO_CLUSTER;
    if (session.fat.at(start) != 0) return DIR_UNDELETE_CLUSTER_IN_USE;
    const uint32_t cluster_bytes = bytes_per_cluster(session.params);
    if (cluster_bytes == 0) return DIR_UNDELETE_FAILED;
    const uint32_t needed = entry.size() / cluster_bytes + (entry.size() % cluster_bytes != 0 ? 1u : 0u);
    const uint32_t free_from_start = 1 + count_free_above(start, session);
    return needed > free_from_start ? DIR_UNDELETE_NO_ROOM : nullptr;
}

}  // namespace

void undelete_command(DirEditorState& ed) {
    DirEntry& entry = ed.entry();
    if (is_label_or_directory(entry)) {
        // A deleted directory is passed over with its reason: its clusters hold entries whose
        // chains Undel cannot rebuild.
        if ((entry.attributes() & ATTR_DIRECTORY) && entry_is_deleted(entry)) notice_box(DIR_UNDELETE_DIRECTORY);
        return;
    }
    if (!entry_is_deleted(entry)) {
        notice_box(DIR_USE_ON_DELETED);
        return;
    }
    // An empty file has no chain to rebuild: it comes back as the entry alone.
    const bool empty_file = entry.size() == 0 && entry.start_cluster(ed.session->params) == 0;
    const char* refusal = empty_file ? nullptr : undelete_refusal(entry, *ed.session);
    if (refusal) {
        notice_box(refusal);
        return;
    }
    if (!ask_about(entry, DIR_UNDELETE_QUESTION, true)) return;
    VolumeSession& session = *ed.session;
    if (!empty_file) {
        if (allocate_chain(entry.start_cluster(session.params), entry.size(), session.params, session.fat) != 1) {
            notice_box(DIR_UNDELETE_FAILED);
            return;
        }
        session.fat_pending = true;
        ed.fat_changed = true;
    }
    entry.raw[0] = UNDELETED_MARK;
    ed.dir_changed = true;
    redraw_counts(ed);
    redraw_status(ed);
}

void switch_command(DirEditorState& ed) {
    DirEntry& entry = ed.entry();
    if (!live_entry(entry)) return;
    const bool directory = (entry.attributes() & ATTR_DIRECTORY) != 0;
    if (!ask_about(entry, directory ? DIR_DIRECTORY_TO_FILE : DIR_FILE_TO_DIRECTORY)) return;
    entry.set_attributes(static_cast<uint8_t>(entry.attributes() ^ ATTR_DIRECTORY));
    ed.dir_changed = true;
}

void size_command(DirEditorState& ed) {
    DirEntry& entry = ed.entry();
    if (is_label_or_directory(entry) || !live_entry(entry)) return;
    const char* answer = message_box(QUESTION_COLUMN, QUESTION_ROW, DIR_INPUT_SIZE, DIR_SIZE_INPUT_BYTES);
    if (answer[0] == '\0') return;
    uint32_t size = parse_size(answer);
    if (size == UINT32_MAX) {
        // The space the chain occupies. A looping chain (chain_length -1) counts its clusters up
        // to the first one it meets again, not 65535 of them.
        const VolumeSession& session = *ed.session;
        const int32_t length = chain_length(entry.start_cluster(session.params), session.params.highest_cluster, session.fat);
        const uint32_t clusters = length < 0 ? clusters_before_loop(entry.start_cluster(session.params), session)
                                             : static_cast<uint32_t>(length);
        size = clusters * bytes_per_cluster(session.params);
    }
    entry.set_size(size);
    ed.dir_changed = true;
}

void copy_command(DirEditorState& ed) {
    DirEntry& entry = ed.entry();
    if (is_label_or_directory(entry) || !live_entry(entry)) return;
    char prompt[NAME_PROMPT_BYTES];
    name_prompt(entry, prompt);
    char question[NAME_PROMPT_BYTES + sizeof DIR_COPY_QUESTION];
    std::strcpy(question, prompt);
    std::strcat(question, DIR_COPY_QUESTION);
    // The field shows the answer's 24 characters; a longer path scrolls in it and is kept whole.
    std::vector<char> typed(platform::DOS_PATH_BYTES + 1, '\0');
    if (line_input(QUESTION_COLUMN, QUESTION_ROW, question, DIR_COPY_TARGET_BYTES, typed.data(),
                   platform::DOS_PATH_BYTES) != 0 ||
        typed[0] == '\0')
        return;

    char name[COMPACT_NAME_BYTES];
    compact_entry_name(name, entry.name(), entry.ext());
    if (!names_one_path_element(name)) {
        notice_box(DIR_COPY_FAILED);
        return;
    }
    char source[PATH_TEXT_BYTES];
    directory_prefix(ed, source, sizeof source);
    std::strncat(source, name, sizeof source - std::strlen(source) - 1);
    if (!path_reaches_cursor_entry(ed, source)) {
        notice_box(DIR_COPY_FAILED);
        return;
    }
    // A separator ends the typed folder only as a character of its own: a Shift-JIS character
    // whose second byte is 5Ch is part of the folder's name, and the name follows a '\\' after it.
    std::string target = typed.data();
    const int length = static_cast<int>(target.size());
    if (target.back() != '/' && last_backslash(target.c_str(), length) != length - 1) target += '\\';
    target += name;

    if (copy_refused(source, target.c_str())) {
        notice_box(DIR_COPY_FAILED);
        return;
    }
    if (!may_write_file(target.c_str(), QUESTION_COLUMN, QUESTION_ROW)) return;
    SessionView before;
    take_view(*ed.session, before);
    const int result = copy_file(source, target.c_str(), entry.size(), entry.date(), entry.time(), entry.attributes());
    if (result == -1) {
        notice_box(DIR_COPY_FAILED);
        return;
    }
    notice_box(result == COPY_PARTIAL ? DIR_COPY_PARTIAL : DIR_COPY_DONE);
    copy_landed(ed, before);
}
