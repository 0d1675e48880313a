// The state of one call of the directory editor, shared by the screen and its entry commands.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "console/frame.h"
#include "disk/directory.h"
#include "disk/volume_session.h"

struct DirEditorState {
    VolumeSession* session = nullptr;
    char* current_path = nullptr;
    uint32_t* dir_cluster = nullptr;
    uint32_t* handoff_cluster = nullptr;
    uint32_t handoff_index = UINT32_MAX;  // the entry handed over by its index (HANDOFF_BY_CLUSTER: none)
    std::unique_ptr<DirBuffer> buffer;
    // The directory as the disk held it when it was last read or written, and the session's
    // view before that: another program's writes to the directory are seen by it.
    std::unique_ptr<DirBuffer> as_read;
    SessionView read_view;
    SessionView view;            // the session as the editor last brought itself level with it
    int last = -1;               // index of the last entry, -1 for an empty directory
    int top = 0;                 // entry on the list's first row
    int cursor = 0;
    bool dir_changed = false;    // the buffer holds changes not yet written
    bool fat_changed = false;    // session.fat holds changes of this editor not yet written

    DirEntry& entry() { return buffer->entries[static_cast<std::size_t>(cursor)]; }
    bool empty() const { return last < 0; }
    int drive() const { return session->drive; }
};

// The editor's messages.
constexpr char DIR_OUT_OF_MEMORY[] = "Out of memory.";
constexpr char DIR_DATA_CHANGED[] = "Data is changed.Write to disk ?";
constexpr char DIR_CANNOT_WRITE[] = "Can not write to disk.";
constexpr char DIR_RENAME_FILE[] = "Rename file.";
constexpr char DIR_ALREADY_DELETED[] = "This file is already deleted.";
constexpr char DIR_COPY_FAILED[] = "COPY failed.";
constexpr char DIR_COPY_DONE[] = "COPY done.";
// A source that could not be read whole: the copy was made new and holds what could be read.
constexpr char DIR_COPY_PARTIAL[] = "COPY failed.                  Copy holds what could be read.";
constexpr char DIR_WRITE_TO_DISK[] = "Write to disk ?";
constexpr char DIR_CANNOT_WRITE_DIRECTORY[] = "Can not write directory to disk.";
constexpr char DIR_CANNOT_WRITE_FAT[] = "Can not write FAT to disk.";
constexpr char DIR_MAY_I_CLEAN[] = "May I clean directory ?";
constexpr char DIR_USE_ON_DELETED[] = "Use this command to deleted file.";
constexpr char DIR_UNDELETE_FAILED[] = "Undelete failed.";
// Why an Undel cannot rebuild the chain, said before the question (box lines of 30 characters).
constexpr char DIR_UNDELETE_NO_CLUSTER[] = "Undelete failed: the entry    names no cluster of the disk.";
constexpr char DIR_UNDELETE_CLUSTER_IN_USE[] = "Undelete failed: its first    cluster is in use now.";
constexpr char DIR_UNDELETE_NO_ROOM[] = "Undelete failed: too few free clusters for its size.";
// Said before the Undel question when the chain guessed for the file passes over clusters that
// other deleted files are known to hold.
constexpr char DIR_UNDELETE_PASSED_OTHERS[] = "The chain is a guess: it      skips other deleted files.";
// Said instead when the file fits only through those clusters: the chain is DOS's guess.
constexpr char DIR_UNDELETE_CROSSES_OTHERS[] = "The chain is a guess: it runs through other deleted files.";
// Asked after the new name is typed for an entry that owns a long name: the pieces carry the
// old name's checksum, so the rename leaves them to no entry and marks them deleted.
constexpr char DIR_RENAME_LOSES_LONG_NAME[] = "The long name will be lost.   Rename ?";
constexpr char DIR_UNDELETE_DIRECTORY[] = "A directory can not be        undeleted here.";
// Said when a command made for a short entry is given on a long-name piece's line.
constexpr char DIR_LONG_NAME_PIECE[] = "This is a long name piece.";
constexpr char DIR_IRREGAL_CLUSTER[] = "Irregal cluster number.";
constexpr char DIR_FILE_TO_DIRECTORY[] = ",change file to directory ?";
constexpr char DIR_DIRECTORY_TO_FILE[] = ",change direstory to file ?";
constexpr char DIR_INPUT_SIZE[] = "Input new file size.";
// Asked before a write when another path changed the directory on the disk since it was read.
// Yes writes the editor's entries over the disk's; No (and Esc) leaves the disk as it is.
constexpr char DIR_CHANGED_ON_DISK[] = "The directory on disk changed.Write over it ?";
// Asked before a Write stores this editor's FAT changes while the FAT editor's unwritten edits
// are held too. No writes this editor's entries only; the others stay unwritten.
constexpr char DIR_WRITE_HELD_TOO[] = "FAT has unwritten changes.Write them too ?";
// Said when the answer is No but this editor's FAT changes were made over those others (box
// lines of 30 characters): nothing is written.
constexpr char DIR_NEEDS_HELD_TOO[] = "These changes need the FAT's  unwritten ones: not written.";
// "  を削除していいですか" (may this be deleted) in Shift-JIS.
constexpr char DIR_DELETE_QUESTION[] =
    "  \x82\xf0\x8d\xed\x8f\x9c\x82\xb5\x82\xc4\x82\xa2\x82\xa2\x82\xc5\x82\xb7\x82\xa9";
constexpr char DIR_COPY_QUESTION[] = "  is copying.     Input target directory.";
constexpr char DIR_UNDELETE_QUESTION[] = "  ,undelete this file ?";

constexpr int DIR_COPY_TARGET_BYTES = 24;
constexpr int DIR_SIZE_INPUT_BYTES = 9;
constexpr int DIR_RENAME_BYTES = 12;
// The 12-character name form of prompts: 8 name bytes, '.', 3 extension bytes, and its zero.
constexpr int NAME_PROMPT_BYTES = 13;

// Screen helpers of the editor.
void redraw_list(DirEditorState& ed);
void redraw_counts(DirEditorState& ed);
// The status line's free space, worked out again from the session's FAT.
void redraw_status(DirEditorState& ed);
// Reads dir_cluster into the buffer again; top and cursor stay where they can.
// Another program or path may have written the drive (a child program, too; and a file opened
// through DOS takes up the disk's geometry as it is now): the session is brought level (the user
// deciding about unwritten FAT changes), a directory with nothing unwritten is read again, and
// one whose FAT changes were dropped goes with them. true when the buffer was read again.
bool follow_disk(DirEditorState& ed);
void reread_directory(DirEditorState& ed);
// Drops this editor's FAT changes: their entries take back what they held before.
void drop_fat_changes(DirEditorState& ed);
// Path texts (dir_paths.cpp).
// A new last element of the directory path (\DOS\*.* to \DOS\UTIL\*.*); false when it would
// not fit the path buffer or no path could name it (a damaged name that ends in the first byte of
// a Shift-JIS character, or that holds a separator).
bool append_path_element(char* path, const DirEntry& entry);
// Cuts the last directory off: from \DOS\UTIL\*.* to \DOS\*.*; a path without the backslash
// before the last one becomes the root's.
void remove_path_element(char* path);
// The prompt form of the cursor entry (deleted entries keep their E5h byte; a stored 05h shows
// as the E5h it stands for).
void name_prompt(const DirEntry& entry, char (&text)[NAME_PROMPT_BYTES]);
// "A:" and the directory part of current_path, with its trailing backslash.
void directory_prefix(const DirEditorState& ed, char* out, std::size_t capacity);
// Whether NAME.EXT (compact_entry_name) is one element of a path: a damaged entry's name may
// hold a '\\' (outside a Shift-JIS character) or a '/', and as part of a path it would name
// another place, "..\\NOTES.TXT" the parent's NOTES.TXT.
bool names_one_path_element(const char* compact);
// Whether dos_path (the drive, current_path's directory and the cursor entry's name) reaches
// the cursor entry itself. A ".." or a directory entry that points anywhere leaves current_path
// naming another directory than dir_cluster; the path then reaches another file, or none.
// true also when it reaches nothing: opening it fails then.
bool path_reaches_cursor_entry(const DirEditorState& ed, const char* dos_path);
// The cursor entry's long name as the name of a host file, in DOS text (the file services and
// command lines give the host its own character set of it): empty when the entry owns no long
// name, or when the name cannot stand there as it is: a character the host's set lacks (or one
// that comes back as another), a separator or a control character, "." or "..", a name longer
// in the host's set than a host file's name may be.
std::string host_long_name(const DirEditorState& ed);
// The cursor entry's long name as DOS's file services store it on a volume (they make its set
// and alias), in DOS text: empty when the entry owns no long name, or when the name does not
// come back the same through DOS text (a character Shift-JIS lacks) or holds a character no
// long name may hold.
std::string volume_long_name(const DirEditorState& ed);
// Whether a typed target reaches a host folder (a host path, or a host-directory drive) and not
// a volume.
bool names_host_folder(const char* path);
// The place of the last backslash of text (Shift-JIS trail bytes are no backslash), or -1.
int last_backslash(const char* text, int length);

// The entry commands (Rename, Delete, Copy, Attr, Time, cLean, Undel, the file/directory
// switch and Size); each works on the cursor entry and sets the change flags.
void rename_command(DirEditorState& ed);
void delete_command(DirEditorState& ed);
void copy_command(DirEditorState& ed);
void attr_command(DirEditorState& ed);
void time_command(DirEditorState& ed);
void clean_command(DirEditorState& ed);
void undelete_command(DirEditorState& ed);
void switch_command(DirEditorState& ed);
void size_command(DirEditorState& ed);
// Quit's save question: write the changes, or drop this editor's FAT changes.
void save_before_leaving(DirEditorState& ed);
// After a copy that succeeded: when it wrote this drive (the disk changed since before), the
// editor follows the disk as after any other path's write (asking before pending changes go).
void copy_landed(DirEditorState& ed, const SessionView& before);
// The outside pager on the cursor entry; true when the launcher took the command and the
// program is to end.
bool pager_command(DirEditorState& ed);
// The full screen as after a child program: frame, status, labels, list and counts.
void redraw_whole_screen(DirEditorState& ed);
