// The directory editor's commands on entries. All but Copy change the editor's memory copy of
// the directory (and Delete and Undel the session's FAT) and set the change flags; Write, the
// save questions and Quit bring the changes to the disk.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "console/dialog.h"
#include "console/video.h"
#include "dir/dir_listing.h"
#include "dir/dir_state.h"
#include "dir/stamp_editors.h"
#include "dir/undelete_guess.h"
#include "disk/chain.h"
#include "disk/long_name_sets.h"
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

// The buffer's entries as the long-name readers take them: last + 1 entries of 32 bytes.
uint8_t* entry_bytes(DirEditorState& ed) { return ed.buffer->entries[0].raw.data(); }
std::size_t entry_count(const DirEditorState& ed) { return static_cast<std::size_t>(ed.last + 1); }
std::size_t cursor_index(const DirEditorState& ed) { return static_cast<std::size_t>(ed.cursor); }

bool owns_long_name(DirEditorState& ed) {
    return dir_entry::long_name_before(entry_bytes(ed), entry_count(ed), cursor_index(ed)).valid;
}

// Whether a live short entry other than the cursor's has the 11 name bytes of name.
bool name_taken(const DirEditorState& ed, const uint8_t* name) {
    for (int i = 0; i <= ed.last; ++i) {
        const DirEntry& other = ed.buffer->entries[static_cast<std::size_t>(i)];
        if (i == ed.cursor || entry_is_deleted(other) || dir_entry::is_long_name_piece(other.raw.data())) continue;
        if (std::memcmp(other.name(), name, dir_entry::STORED_NAME_BYTES) == 0) return true;
    }
    return false;
}

// A long name as the systems compare long names: ASCII letters in either case alike.
std::u16string folded(const std::u16string& name) {
    std::u16string out = name;
    for (char16_t& c : out)
        if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - u'a' + u'A');
    return out;
}

// Whether a live entry other than the cursor's owns a long name that is name but for case.
bool long_name_taken(DirEditorState& ed, const std::u16string& name) {
    const std::u16string wanted = folded(name);
    for (int i = 1; i <= ed.last; ++i) {
        if (i == ed.cursor) continue;
        const dir_entry::LongName other =
            dir_entry::long_name_before(entry_bytes(ed), entry_count(ed), static_cast<std::size_t>(i));
        if (other.valid && other.name.size() == wanted.size() && folded(other.name) == wanted) return true;
    }
    return false;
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
    // The pieces of a long name carry the checksum of the name they belong to: under another
    // name they belong to no entry, and they go as DOS 7 lets them go, marked deleted.
    const bool renamed = std::memcmp(entry.name(), name, DIR_NAME_BYTES) != 0 ||
                         std::memcmp(entry.ext(), extension, DIR_EXT_BYTES) != 0;
    const bool long_name = renamed && owns_long_name(ed);
    if (long_name && !ask_yes_no(DIR_RENAME_LOSES_LONG_NAME)) return;
    if (long_name) long_name_sets::mark_set_deleted(entry_bytes(ed), entry_count(ed), cursor_index(ed));
    std::memcpy(entry.name(), name, DIR_NAME_BYTES);
    std::memcpy(entry.ext(), extension, DIR_EXT_BYTES);
    ed.dir_changed = true;
    if (long_name) {
        redraw_list(ed);
        redraw_counts(ed);
    }
}

void delete_command(DirEditorState& ed) {
    DirEntry& entry = ed.entry();
    if (is_label_or_directory(entry) || !live_entry(entry)) return;
    if (!ask_about(entry, DIR_DELETE_QUESTION)) return;
    // The entry's long name goes with it, each piece marked as DOS 7 marks them.
    const bool long_name = long_name_sets::mark_set_deleted(entry_bytes(ed), entry_count(ed), cursor_index(ed)) > 0;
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
    if (long_name) redraw_list(ed);
    redraw_counts(ed);
    redraw_status(ed);
}

void attr_command(DirEditorState& ed) {
    DirEntry& entry = ed.entry();
    if (!live_entry(entry)) return;
    char prompt[NAME_PROMPT_BYTES];
    if (dir_entry::is_long_name_piece(entry.raw.data())) {
        // A piece is named by its line's mark: its name bytes are a sequence number and
        // characters.
        char mark[PIECE_MARK_BYTES];
        piece_mark(*ed.buffer, ed.last, ed.cursor, mark);
        std::snprintf(prompt, sizeof prompt, "%-12.12s", mark);
    } else {
        name_prompt(entry, prompt);
    }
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
    // Such a directory is not packed, and neither is one whose entries run up to a block it
    // could not read: behind the packed entries the zeros would be an end mark in front of that
    // block and of every entry after it (and the pieces before its first entry would go as
    // pieces of no entry). An end mark the disk holds before that block ends the directory.
    const int unreadable_at = ed.buffer->unreadable.first_offset;
    const bool ends_at_unreadable =
        unreadable_at >= 0 && static_cast<std::size_t>(unreadable_at) <= entry_count(ed) * DIR_ENTRY_BYTES;
    if ((ed.last >= DIR_MAX_ENTRIES - 1 && ed.buffer->more_on_disk) || ends_at_unreadable) {
        beep();
        return;
    }
    if (!ask_yes_no(DIR_MAY_I_CLEAN)) return;
    DirBuffer& buffer = *ed.buffer;
    // Deleted entries and pieces go, and so do pieces that are no part of a whole set before
    // their entry: no entry owns them. A whole set stays right before its entry, as both stay.
    std::vector<bool> keep(entry_count(ed), false);
    for (std::size_t i = 0; i < keep.size(); ++i) {
        const DirEntry& entry = buffer.entries[i];
        keep[i] = !entry_is_deleted(entry) && (!dir_entry::is_long_name_piece(entry.raw.data()) ||
                                               dir_entry::piece_in_valid_set(entry_bytes(ed), keep.size(), i));
    }
    int kept = 0;
    for (int i = 0; i <= ed.last; ++i) {
        if (!keep[static_cast<std::size_t>(i)]) continue;
        if (kept != i) buffer.entries[static_cast<std::size_t>(kept)] = buffer.entries[static_cast<std::size_t>(i)];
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

// Links the guessed chain in the session's FAT, closed with the end mark.
void link_chain(const std::vector<uint32_t>& clusters, FatImage& fat) {
    for (std::size_t k = 0; k < clusters.size(); ++k)
        fat.entries[clusters[k]] = k + 1 < clusters.size() ? clusters[k + 1] : fat.end_of_chain();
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
    UndeleteGuess guess;
    if (!empty_file) guess = guess_undelete_chain(ed);
    if (guess.refusal) {
        notice_box(guess.refusal);
        return;
    }
    // A deleted long name right before the entry gives back its first byte (by the set's
    // checksum) and itself; a name another entry has taken meanwhile (its 8.3 name, or its long
    // name in any case) comes back as '$' instead.
    long_name_sets::SetRestore set = long_name_sets::restorable_set(entry_bytes(ed), entry_count(ed), cursor_index(ed));
    DirEntry named = entry;
    named.raw[0] = set.first_byte;
    if (set.possible && (name_taken(ed, named.name()) || long_name_taken(ed, set.name))) set.possible = false;
    if (guess.passed_others) notice_box(DIR_UNDELETE_PASSED_OTHERS);
    if (guess.crosses_others) notice_box(DIR_UNDELETE_CROSSES_OTHERS);
    // The question names the file as it comes back: by its whole name, or with '?' first.
    if (!(set.possible ? ask_about(named, DIR_UNDELETE_QUESTION) : ask_about(entry, DIR_UNDELETE_QUESTION, true))) return;
    VolumeSession& session = *ed.session;
    if (!empty_file) {
        link_chain(guess.clusters, session.fat);
        session.fat_pending = true;
        ed.fat_changed = true;
    }
    if (set.possible) {
        entry.raw[0] = set.first_byte;
        long_name_sets::renumber_set(entry_bytes(ed), cursor_index(ed), set.pieces);
        redraw_list(ed);
    } else {
        entry.raw[0] = UNDELETED_MARK;
    }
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
    // The copy takes the file's long name, as the systems that wrote it show it: a host folder's
    // file is named by it, and DOS's file services give a volume's copy a set and an alias.
    const std::string long_name = names_host_folder(target.c_str()) ? host_long_name(ed) : volume_long_name(ed);
    target += long_name.empty() ? std::string(name) : long_name;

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
