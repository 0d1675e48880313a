// The sector editor's document: the current sector read into its buffer, changed there, and
// written back; the sync with the disk and the session under it.
#include <cstring>

#include "console/dialog.h"
#include "sector/sector_state.h"

namespace {

// The sector just read into scratch becomes the buffer and what the editor last read.
void take_scratch(SectorEditor& ed) {
    std::memcpy(ed.buffer, ed.scratch.data(), ed.bytes_per_sector);
    std::memcpy(ed.as_read.data(), ed.scratch.data(), ed.bytes_per_sector);
}

// Whether the disk's sector is still what the editor read: another program may have written it
// since, and the buffer written back would put the old bytes back over its change. A sector
// that cannot be read now counts as unchanged; the write then reports its own failure.
bool changed_on_disk(SectorEditor& ed) {
    if (absolute_io(ABS_READ, ed.drive, ed.current, 1, ed.scratch.data()) != 0) return false;
    return std::memcmp(ed.scratch.data(), ed.as_read.data(), ed.bytes_per_sector) != 0;
}

}  // namespace

int read_into_buffer(SectorEditor& ed, uint32_t sector) {
    if (absolute_io(ABS_READ, ed.drive, sector, 1, ed.scratch.data()) != 0) return -1;
    take_scratch(ed);
    return 0;
}

int write_current(SectorEditor& ed) {
    if (!ed.buffer_valid) {
        // The buffer holds what a failed read left; writing it would put junk on the disk.
        notice_box("Sector was not read. Not written.");
        return -1;
    }
    const bool was_level = !session_outdated(*ed.session);
    if (changed_on_disk(ed) && !ask_yes_no("Sector on disk has changed.   Write over it ?")) return -1;
    if (absolute_io(ABS_WRITE, ed.drive, ed.current, 1, ed.buffer) != 0) {
        notice_box("Can not write to disk.");
        return -1;
    }
    ed.modified = false;
    std::memcpy(ed.as_read.data(), ed.buffer, ed.bytes_per_sector);
    // A sector behind the FATs leaves the session's FAT and geometry as the disk holds them.
    if (was_level && ed.current >= ed.params->root_dir_sector) {
        mark_session_level(*ed.session);
        take_view(*ed.session, ed.view);
        return 0;
    }
    sync_sector_editor(ed);
    return 0;
}

void sync_sector_editor(SectorEditor& ed) {
    const int sync = sync_session(*ed.session, ed.view);
    if (sync == SYNC_RELOADED) follow_session(ed);
    if (sync == SYNC_UNCHANGED || sync == SYNC_FAILED) return;
    if (ed.must_leave || ed.modified || !ed.buffer_valid) return;
    // Nothing of the user's is in the buffer: the page shows the sector as the disk holds it
    // now, not as it was before another path wrote it.
    if (changed_on_disk(ed)) {
        take_scratch(ed);
        ed.header_flag = true;
    }
}

int offer_write(SectorEditor& ed) {
    if (!ed.modified) return 0;
    if (!ask_yes_no("Data is changed.Write to disk ?")) return 0;
    return write_current(ed);
}

