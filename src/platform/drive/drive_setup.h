// Setting up the drive table: what the program's start calls (its options, and the tests' and
// benchmarks' fixtures) before a screen opens a drive through the DOS disk services
// (platform/drive/drive_services.h).
#pragma once

#include <string>

namespace platform {

// Adds or replaces a drive from an item
// "A=PATH[,ro|,rw][,part=N][,offset=BYTES][,bad=LIST][,badw=LIST]".
// false with a message in error when the item is malformed or the path cannot be opened.
// PATH is an image file, a block device or a host directory. ro opens it read only; a file
// that its mode lets nobody write (or this user cannot write) opens read only too, unless rw
// (or set_force_write) asks to write it, and then a file this user cannot write is refused.
// A PC-98 .hdi/.fdi/.nhd header or a fixed VHD's footer is recognised, and the disk inside it
// is used; offset=BYTES takes the disk from that byte on instead (no container is looked for).
// part=N takes partition N of the disk's partition table (1-4 primary, 5 on logical; 1-16 of a
// PC-98 table); without part= a first sector that is a partition table rather than a boot
// sector selects the first FAT12, FAT16 or FAT32 partition.
// bad= and badw= list volume sectors whose reads or writes fail: numbers (decimal, or hex after
// 0x) and ranges a-b, joined by '+' or ':', e.g. bad=5+100-119. An image opened for writing is
// locked against other writers; a block device is opened exclusively, so a mounted one is
// refused unless ro is given.
bool add_drive(const std::string& item, std::string& error);
void clear_drives();                        // closes every drive; the DOS drive becomes A:
void set_all_read_only(bool on);            // --read-only
void set_force_write(bool on);              // --force-write: rw for every drive added after it
void set_dos_version(int major);            // INT 21h/30h answer, 5 by default
void set_current_drive(int drive);          // the start options' choice

}  // namespace platform
