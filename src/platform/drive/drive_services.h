// The DOS disk services over the drive table (INT 21h 0Dh/30h/32h, INT 25h/26h) and what the
// table knows of its drives: what the editors call once the program's start has set the table
// up (platform/drive/drive_setup.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

struct stat;

namespace platform {

constexpr int MAX_DRIVES = 26;

int dos_version();                          // INT 21h/30h answer, 5 by default
int dos_current_drive();                    // 0 = A:; the first drive added
bool drive_exists(int drive);
bool drive_has_volume(int drive);           // false for a host directory drive
bool drive_read_only(int drive);            // writes fail as on a write-protected disk
bool drive_files_read_only(int drive);      // ro or --read-only: DOS's file services write nothing
std::string drive_host_path(int drive);     // the image, device or directory behind it
// Whether st (a host file's status) is the image file or the device behind a drive letter,
// read or written: a file written there would change a volume behind the drive's back.
bool file_behind_a_drive(const struct stat& st);

// How much of the drive's volume is there. An image cut short (a copy that stopped, a download
// that broke off) ends before the volume its boot sector describes: every transfer that reaches
// past its end fails, as a bad sector would. DOS had no such question, a disk being whole; the
// editor asks it to tell the user, and to tell those sectors from bad ones. Counts are of the
// volume's sectors; a partial sector at the image's end counts as missing.
struct VolumeExtent {
    uint64_t volume_sectors = 0;    // as the boot sector gives them
    uint64_t present_sectors = 0;   // those the image or device holds, from the volume's start
    uint32_t sector_bytes = 0;
    uint64_t missing_bytes() const { return (volume_sectors - present_sectors) * sector_bytes; }
};
// false (out untouched) for a drive that does not exist or is a host directory.
bool drive_volume_extent(int drive, VolumeExtent& out);

// What the drive table knows of a drive, for the screens and for outside programs.
struct DriveDescription {
    enum class Kind { Image, BlockDevice, Directory };
    bool exists = false;
    std::string path;             // as the drive item gave it
    Kind kind = Kind::Image;
    std::string container;        // "HDI", "FDI", "NHD", "VHD", "offset"; "" for a raw disk
    int partition = 0;            // the partition the volume is (given or found), 0 for none
    uint64_t volume_offset = 0;   // the volume's first byte in the file
    std::string read_only;        // why writes fail as on a write-protected disk; "" if they do not
};
DriveDescription describe_drive(int drive);

// Why the drive cannot be edited, as a line naming the drive and its image: no such drive, a
// host directory, a boot sector that cannot be read or keeps no FAT12/FAT16 or FAT32 rule (the rule it
// breaks); or, when the parameters are sound, failed_read, what the caller could not read.
std::string drive_refusal(int drive, const std::string& failed_read = {});

// INT 21h function 32h: fills block (at least DPB_BYTES) in the layout of the DOS version in
// force; returns 0, or 0xFF when the drive is unknown or its boot sector is no FAT12/FAT16 BPB
// (a FAT32 drive has no such block: its numbers do not fit it).
constexpr std::size_t DPB_BYTES = 0x21;
int dos_get_dpb(int drive, uint8_t* block);
// INT 21h AX=7302h, DOS 7.1's extended block (layout in platform/layout/dpb_layout.h, dpb::ext)
// for a FAT12, FAT16 or FAT32 drive, whatever DOS version is in force: 0, or 0xFF as above.
constexpr std::size_t EXT_DPB_BYTES = 0x3D;
int dos_get_ext_dpb(int drive, uint8_t* block);
// Whether the drive's boot sector, when last read, was FAT32's: DOS 7.1 then reads and writes
// its sectors by 32-bit numbers (INT 21h AX=7305h) under any version setting.
bool dos_drive_is_fat32(int drive);

// The same syntheses from the bytes of a boot sector alone (for checks and fuzzing): 0 with the
// block filled, or 0xFF with the broken rule in reason.
constexpr char FAT32_HAS_NO_OLD_BLOCK[] = "a FAT32 volume has only the extended parameter block";
int synthesise_dpb(const uint8_t* boot_sector, std::size_t length, int drive, int dos_major, uint8_t* block,
                   std::string* reason = nullptr);
int synthesise_ext_dpb(const uint8_t* boot_sector, std::size_t length, int drive, uint8_t* block,
                       std::string* reason = nullptr);

// INT 25h/26h: 0 on success, -1 on failure (carry set). The buffer holds count sectors. A write
// succeeds only once its sectors are durable on the disk, or, inside a batch of writes (below),
// is made durable by the disk reset that ends the batch.
int dos_absolute_read(int drive, uint32_t first_sector, uint32_t count, void* buffer);
int dos_absolute_write(int drive, uint32_t first_sector, uint32_t count, const void* buffer);

// The same read for a scan that reads on several threads at once (the text search's helpers):
// the same checks, sectors and failures, but the bytes come from the disk itself, never from
// the read-ahead window, and nothing of the drive table changes (no window kept, no look at
// the image's stamp, no reason kept for last_io_failure). Safe while no other drive call is
// made by any thread.
int dos_absolute_read_shared(int drive, uint32_t first_sector, uint32_t count, void* buffer);

// Why the last absolute read or write failed ("bad sector (injected)", "write protected"...),
// for diagnostics; DOS itself passes no reason on.
const char* last_io_failure();

// Why the last absolute write failed ("write protected: the drive was given with ,ro", "write
// error: cannot make an undo journal in ..."), kept until a key is read, so that the notice
// the failure leads to can say it; "" when no write failed since the last key.
std::string refused_write_reason();
void forget_refused_write();

// INT 21h function 0Dh: writes the volumes' data back to the disk and drops what was read
// ahead. 0, or -1 when a volume could not be written back (the reason in last_io_failure).
// It ends every batch of writes (below).
int dos_disk_reset();

// Starts a batch: one operation's many absolute writes (the FAT, one sector a call) are made
// durable together by the disk reset that ends the operation, instead of each by itself; the
// operation has done its writes only once that reset succeeded. With the undo journal on, the
// old contents of the count sectors from first_sector, the ones the batch will write, go into
// the journal at once in one durable write, so that none of them waits for its own. 0, or -1
// when nothing may be written (the reason in last_io_failure): the drive is write protected,
// the sectors lie outside the volume, or the journal cannot take their old contents. The
// caller ends the batch with dos_disk_reset on every path.
int dos_begin_write_batch(int drive, uint32_t first_sector, uint32_t count);

// How often the drive's volume may have changed: every write through the drive table by any
// caller (whether it succeeded or not) counts, and so does every outside change noted below,
// and every write by another program to an image (its size or times moved) as soon as any read
// or this call notices it.
// Screens compare it with the count they saw when they loaded what they show.
uint64_t drive_change_count(int drive);

// Whether another program's writes to the drive's volume move its change count: an image file
// shows them in its size and times; a block device shows nothing, so a screen that is about to
// write compares what the disk holds now with what it read instead.
bool drive_shows_outside_writes(int drive);

// Programs outside the drive table (a child program, a tool run beside the editor) may have
// written every volume: every drive's count moves and what was read ahead is dropped.
void note_outside_changes();

}  // namespace platform
