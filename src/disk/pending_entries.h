// Directory entries that wait with the FAT changes they go with: an entry that relinks a lost
// directory, the ".." of a directory moved under a new parent, a size cut to the chain rebuilt
// for a file. Each keeps the bytes the entry held when it was read; the disk must still hold
// them when the entries are written, or none is written: another path changed the directory
// since, and what was worked out from it no longer holds.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "disk/directory.h"
#include "disk/drive_params.h"

struct PendingEntry {
    uint32_t sector = 0;
    uint16_t offset = 0;
    std::array<uint8_t, DIR_ENTRY_BYTES> as_read{};   // the entry as the disk held it
    std::array<uint8_t, DIR_ENTRY_BYTES> bytes{};     // the entry as it is to be
};

// Adds an entry write; one of the same place already pending takes the new bytes and keeps
// what was read first.
void add_pending_entry(std::vector<PendingEntry>& entries, const PendingEntry& entry);
// The bytes an entry is to hold, or nullptr when none wait for it.
const PendingEntry* pending_entry_at(const std::vector<PendingEntry>& entries, uint32_t sector, uint16_t offset);

// 1 when every entry still holds its as_read bytes on the disk (or already its new bytes: a
// store stopped part way wrote them), 0 when one does not, -1 when a sector cannot be read.
int pending_entries_current(int drive, const DriveParams& params, const std::vector<PendingEntry>& entries);

// Writes the entries, a sector at a time, each sector read just before and checked against
// as_read again; a sector whose entries all hold their new bytes already is not written. 1, 0 (an entry changed on the disk: nothing more written) or -1 (a sector
// could not be read or written; those before it are on the disk).
int write_pending_entries(int drive, const DriveParams& params, const std::vector<PendingEntry>& entries);
