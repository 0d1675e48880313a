// DOS file services (INT 21h) on DOS paths. "X:\DIR\NAME.EXT" of an image or block-device drive
// reaches the file inside its FAT12, FAT16 or FAT32 file system, read and written through the drive's
// absolute sector I/O; "X:\..." of a host-directory drive maps below that directory and never
// leaves it; a path without a drive letter is a host path relative to the current folder. Both
// '\' and '/' separate; "." and ".." resolve; names inside volumes are matched without regard to
// case, by their 8.3 names or by their VFAT long names ("A:\My Long Document Name.txt"). A
// created or renamed name that is no 8.3 name in upper case is stored as Windows stores it: an
// 8.3 name in small letters with the entry's case bits (each of name and extension in one
// case), any other with long-name entries before an alias (MYLONG~1.TXT). A name no volume can
// hold (over 255 UTF-16 units; a character " * : < > ? | or a control character) answers
// DOS_PATH_NOT_FOUND. Paths are DOS text (Shift-JIS where not ASCII): the names of a host path, and those
// below a host-directory drive, reach the host in its own character set (platform/dosfs/host_text.h).
// Every call answers 0 or a DOS error code (the AX value DOS gives with carry set).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/layout/directory_entry.h"

namespace platform {

// DOS error codes, as INT 21h returns them.
constexpr int DOS_OK = 0;
constexpr int DOS_INVALID_FUNCTION = 0x01;
constexpr int DOS_FILE_NOT_FOUND = 0x02;
constexpr int DOS_PATH_NOT_FOUND = 0x03;
constexpr int DOS_TOO_MANY_OPEN_FILES = 0x04;
constexpr int DOS_ACCESS_DENIED = 0x05;        // read-only file, directory, label, root full, disk full
constexpr int DOS_INVALID_HANDLE = 0x06;
constexpr int DOS_INSUFFICIENT_MEMORY = 0x08;
constexpr int DOS_INVALID_ACCESS = 0x0C;
constexpr int DOS_INVALID_DRIVE = 0x0F;
constexpr int DOS_NOT_SAME_DEVICE = 0x11;
constexpr int DOS_WRITE_PROTECTED = 0x13;
constexpr int DOS_WRITE_FAULT = 0x1D;
constexpr int DOS_READ_FAULT = 0x1E;
constexpr int DOS_GENERAL_FAILURE = 0x1F;
constexpr int DOS_DISK_FULL = 0x27;            // (reported by the write, as DOS's short write)
constexpr int DOS_FILE_EXISTS = 0x50;

// The longest path the file services take, without its zero (that of Linux).
constexpr int DOS_PATH_BYTES = 4095;

// Open modes (INT 21h 3Dh, AL bits 0-2).
constexpr int DOS_OPEN_READ = 0;
constexpr int DOS_OPEN_WRITE = 1;
constexpr int DOS_OPEN_READ_WRITE = 2;

// Seek origins (INT 21h 42h, AL).
constexpr int DOS_SEEK_SET = 0;
constexpr int DOS_SEEK_CURRENT = 1;
constexpr int DOS_SEEK_END = 2;

// File attributes in these calls are the attribute bits of a directory entry, dir_entry::ATTR*
// of platform/layout/directory_entry.h.

// 3Dh: opens an existing file; handle is set on success. As on a write-protected diskette, a
// file on a read-only drive opens for writing; its writes answer DOS_WRITE_PROTECTED.
int dos_open(const std::string& path, int mode, int& handle);
// 3Ch: creates a file (truncating an existing one) with the attributes, open for reading and
// writing. An existing host file is replaced whole when the handle is closed (the new contents
// are written beside it), so its name never reaches half a file; a link is replaced, not
// followed. The image or device behind a drive letter is refused (DOS_ACCESS_DENIED), under
// whatever name or link it is reached.
int dos_create(const std::string& path, uint8_t attributes, int& handle);
// 3Fh / 40h: done is the count moved; a write of fewer bytes than asked (disk full) answers
// DOS_DISK_FULL with done holding what was written and counted. Inside a volume every write is
// on the disk with the FAT and the file's size when it returns. A write of no bytes sets the
// file's size to the position, as DOS does.
int dos_read(int handle, void* buffer, uint32_t count, uint32_t& done);
int dos_write(int handle, const void* buffer, uint32_t count, uint32_t& done);
// 42h: position is the new offset from the start of the file.
int dos_seek(int handle, int64_t offset, int origin, uint32_t& position);
// 3Eh: writes the file's size and the FAT, makes everything durable, frees the handle. A file
// made by dos_create that cannot be closed so is taken back as by dos_discard; so is a host
// file's replacement after one of its writes failed: it never takes the old file's place.
int dos_close(int handle);
// Closes a file made by dos_create that is not to be kept (a copy that failed): a new file is
// removed, an existing host file that it was to replace stays exactly as it was, and a file of
// a volume (emptied by the create) is deleted. Any other handle is closed.
int dos_discard(int handle);
// 5700h / 5701h on an open handle.
int dos_get_handle_time(int handle, uint16_t& date, uint16_t& time);
int dos_set_handle_time(int handle, uint16_t date, uint16_t time);

// 41h: deletes a file (refused for a read-only file, a directory and a file open through a
// handle); its VFAT long-name entries are marked deleted with it.
int dos_delete(const std::string& path);
// 56h: renames or moves an entry within one drive; refused across drives (DOS_NOT_SAME_DEVICE),
// when the target exists (DOS_ACCESS_DENIED) or its directory is missing (DOS_PATH_NOT_FOUND).
// A directory is renamed in its parent but not moved (DOS_ACCESS_DENIED), as under DOS. The
// old long-name entries are marked deleted; a new name that is no 8.3 name gets long-name
// entries and an alias as dos_create gives them, and an entry can be renamed to another case
// of its own name.
int dos_rename(const std::string& from, const std::string& to);
// 5700h / 5701h by path: the file's packed DOS date and time.
int dos_get_file_time(const std::string& path, uint16_t& date, uint16_t& time);
int dos_set_file_time(const std::string& path, uint16_t date, uint16_t time);
// 4300h / 4301h: the attribute byte. On host files only the read-only bit has a form (the
// owner's write permission); a directory answers 10h and a file 20h besides.
int dos_get_file_attributes(const std::string& path, uint8_t& attributes);
int dos_set_file_attributes(const std::string& path, uint8_t attributes);
// The size of a file, and whether a path names an existing file or directory.
int dos_file_size(const std::string& path, uint32_t& size);
bool dos_file_exists(const std::string& path);

// 3Bh / 47h: the current directory of a drive, which DOS paths without a leading '\' after
// "X:" start from; the root unless set. The text is the path below the root without drive and
// leading '\' ("" for the root). Host paths are not affected.
int dos_set_current_directory(const std::string& path);
int dos_get_current_directory(int drive, std::string& path);

// 4Eh / 4Fh in one call: every entry of a directory in the order it holds them (inside a
// volume, "." and ".." and a volume label included; no deleted or long-name entries).
struct DosFindEntry {
    std::string name;           // "NAME.EXT"; on a host directory the host's name as DOS text
    std::string long_name;      // inside a volume: the long name of a valid set (DOS text), or empty
    uint8_t attributes = 0;
    uint16_t date = 0;
    uint16_t time = 0;
    uint32_t size = 0;
};
int dos_list_directory(const std::string& path, std::vector<DosFindEntry>& entries);

// What a DOS path reaches, for callers that must know whether two paths can be the same file
// (copy_file refuses a target that is its own source). Host paths are resolved as Linux does.
struct DosFileIdentity {
    int drive = -1;               // image drive, or -1 for a host file
    uint32_t dir_cluster = 0;     // inside a volume: the directory holding the entry (0 root)
    uint32_t entry_index = 0;     // and the entry's index in it
    uint64_t host_device = 0;     // host file: st_dev / st_ino; inside a volume: those of the
    uint64_t host_inode = 0;      // image or device the drive reaches
};
int dos_file_identity(const std::string& path, DosFileIdentity& identity);
// Whether a path reaches, links followed, the image file or the device behind a drive letter.
bool dos_is_drive_file(const std::string& path);
// Whether two identities can be one file: the same host file, or the same entry of a volume
// reached through the same drive or through two drives on one image or device.
bool dos_same_file(const DosFileIdentity& a, const DosFileIdentity& b);

}  // namespace platform
