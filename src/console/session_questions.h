// The questions and notices of the volume session's sync with the disk, asked in one place for
// every screen: the session decides when, these say it to the user.
#pragma once

// Another path changed the disk's FAT while FAT changes wait here: true to drop them.
bool ask_drop_pending_fat();
// The disk changed entries that were changed here too: the changes are kept but can not be
// written.
void tell_changed_on_both_sides();
// A new geometry of the drive took the unwritten FAT changes with it.
void tell_layout_changed();
