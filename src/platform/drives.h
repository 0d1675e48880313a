// The drive table and the DOS disk services over it (INT 21h 0Dh/30h/32h, INT 25h/26h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace platform {

constexpr int kMaxDrives = 26;

// Adds or replaces a drive from an item "A=PATH[,ro][,part=N][,bad=LIST][,badw=LIST]".
// false with a message in error when the item is malformed or the path cannot be opened.
bool add_drive(const std::string& item, std::string& error);
void clear_drives();                        // closes every drive; the DOS drive becomes A:
void set_all_read_only(bool on);            // --read-only
void set_dos_version(int major);            // INT 21h/30h answer, 5 by default
int dos_version();
int dos_current_drive();                    // 0 = A:; the first drive added
bool drive_exists(int drive);
bool drive_has_volume(int drive);           // false for a host directory drive
std::string drive_host_path(int drive);     // the image, device or directory behind it

// INT 21h function 32h: fills block (at least kDpbBytes) in the layout of the DOS version in
// force; returns 0, or 0xFF when the drive is unknown or its boot sector is no FAT12/FAT16 BPB.
constexpr std::size_t kDpbBytes = 0x21;
int dos_get_dpb(int drive, uint8_t* block);

// INT 25h/26h: 0 on success, -1 on failure (carry set). The buffer holds count sectors.
int dos_absolute_read(int drive, uint32_t first_sector, uint32_t count, void* buffer);
int dos_absolute_write(int drive, uint32_t first_sector, uint32_t count, const void* buffer);

// INT 21h function 0Dh.
void dos_disk_reset();

}  // namespace platform
