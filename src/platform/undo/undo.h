// The undo journal of the drive table (ours, no DOS service): before the first write of a sector
// in a session, its old contents go into a journal file that is on the disk before the sector is
// written, and a journal puts its volume back as it was before the session.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace platform {

// With On, every volume written gets a journal in folder (empty: the default folder,
// $XDG_STATE_HOME/tavi/undo or ~/.local/state/tavi/undo), made at its first write. A write whose
// old contents cannot be journaled fails (write error, the reason in last_io_failure). Off,
// until a program turns it on: writes are made without a journal.
enum class UndoJournal { Off, On };
void set_undo_journal(UndoJournal mode, const std::string& folder);
// The folder journals go to (the one given, or the default); empty when none is known.
std::string undo_journal_folder();

// A journal the session wrote: the drive, the volume's path and the journal's.
struct UndoJournalNote {
    std::string drive;     // "A:"
    std::string volume;
    std::string journal;
    uint64_t sectors = 0;
};
struct UndoSessionEnd {
    std::vector<UndoJournalNote> journals;
    std::vector<std::string> failures;   // why writes were refused for want of a journal
};
// Closes the session's journals (each gets its end record) and says what they were; writes after
// it start new journals. Journals of drives closed earlier in the session are included.
UndoSessionEnd end_undo_session();

// The lines printed on standard error when the program ends: each journal and the command that
// undoes it, and every journal failure. Empty after a session that wrote nothing.
std::string undo_session_report(const UndoSessionEnd& end);

struct UndoRequest {
    std::string journal;
    std::string volume;     // where the volume is now; empty: where the journal says it was
    bool force = false;     // restore sectors that changed after the session all the same
    bool dry_run = false;   // only say what would be restored
};

// tavi --undo: checks the volume and restores it, with a journal of its own. What it did goes
// to out, what stopped it to err. 0 when restored (or, with dry_run, when it could be), 1 else.
int undo_volume(const UndoRequest& request, std::string& out, std::string& err);

// tavi --undo-list: the journals of folder with their volume, time and sector count.
int list_undo_journals(const std::string& folder, std::string& out, std::string& err);

// text as one word for a POSIX shell.
std::string shell_quoted(const std::string& text);

}  // namespace platform
