// Directory entries, the buffer of one directory, and reading and writing it by blocks.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "disk/drive_params.h"
#include "disk/fat_image.h"
#include "platform/layout/directory_entry.h"

constexpr std::size_t DIR_ENTRY_BYTES = dir_entry::BYTES;
constexpr int DIR_NAME_BYTES = static_cast<int>(dir_entry::NAME_BYTES);
constexpr int DIR_EXT_BYTES = static_cast<int>(dir_entry::EXT_BYTES);
// A FAT directory holds at most 65,536 entries (DOS numbers them in 16 bits and grows no
// directory past that; a root holds what its boot sector's count says, below it), so one buffer
// takes any directory whole: 2 MB. Buffers are made on the heap, never on the stack.
constexpr int DIR_MAX_ENTRIES = 65536;
constexpr std::size_t DIR_BUFFER_BYTES = static_cast<std::size_t>(DIR_MAX_ENTRIES) * DIR_ENTRY_BYTES;
constexpr std::size_t COPY_CHUNK = 32768;

// The editors' names for the attribute bits and first-byte marks of platform/layout/.
using dir_entry::ATTR_READ_ONLY;
using dir_entry::ATTR_HIDDEN;
using dir_entry::ATTR_SYSTEM;
using dir_entry::ATTR_VOLUME;
using dir_entry::ATTR_DIRECTORY;
using dir_entry::ATTR_ARCHIVE;
constexpr uint8_t DIR_END_MARK = dir_entry::END_MARK;
constexpr uint8_t DIR_DELETED_MARK = dir_entry::DELETED_MARK;

// The 32-byte entry as raw bytes, read and written through platform/layout/directory_entry.h.
struct DirEntry {
    std::array<uint8_t, DIR_ENTRY_BYTES> raw{};

    uint8_t* name() { return raw.data() + dir_entry::NAME; }     // 8 bytes
    const uint8_t* name() const { return raw.data() + dir_entry::NAME; }
    uint8_t* ext() { return raw.data() + dir_entry::EXT; }       // 3 bytes
    const uint8_t* ext() const { return raw.data() + dir_entry::EXT; }
    uint8_t attributes() const { return dir_entry::attributes(raw.data()); }
    void set_attributes(uint8_t value) { dir_entry::set_attributes(raw.data(), value); }
    uint16_t time() const { return dir_entry::time(raw.data()); }
    void set_time(uint16_t value) { dir_entry::set_time(raw.data(), value); }
    uint16_t date() const { return dir_entry::date(raw.data()); }
    void set_date(uint16_t value) { dir_entry::set_date(raw.data(), value); }
    // The low word only: the whole start cluster of a FAT12 or FAT16 volume's entry.
    uint32_t start_cluster() const { return dir_entry::start_cluster(raw.data()); }
    void set_start_cluster(uint32_t value) { dir_entry::set_start_cluster(raw.data(), static_cast<uint16_t>(value)); }
    // The start cluster on the volume of params: FAT32's entries keep its high word at 14h.
    uint32_t start_cluster(const DriveParams& params) const {
        return dir_entry::start_cluster(raw.data(), fat_is_32bit(params));
    }
    void set_start_cluster(uint32_t value, const DriveParams& params) {
        dir_entry::set_start_cluster(raw.data(), value, fat_is_32bit(params));
    }
    uint32_t size() const { return dir_entry::file_size(raw.data()); }
    void set_size(uint32_t value) { dir_entry::set_file_size(raw.data(), value); }
};
static_assert(sizeof(DirEntry) == DIR_ENTRY_BYTES);

// The blocks read_directory could not read into a buffer. They stand in the buffer as zeros,
// and writing those zeros back would destroy whatever the sectors still hold, so
// write_directory stops before the first of them. The record travels with the buffer's
// entries (a copy of the buffer carries it) and only the next read into the same buffer
// replaces it; reads into other buffers leave it alone.
struct UnreadableBlocks {
    int drive = -1;                     // the drive the buffer was read from
    int first_offset = -1;              // where the first block that failed begins in the buffer; -1: none
    std::vector<uint32_t> sectors;      // first sectors of the blocks that failed
};

struct DirBuffer {
    std::array<DirEntry, DIR_MAX_ENTRIES> entries{};
    UnreadableBlocks unreadable;
    // How many blocks the last read_directory into this buffer took from the disk; -1 when
    // none filled it. write_directory writes no block behind them: the root's reading stops at
    // a sector that begins with the end mark, and what the sectors after it hold (entries of a
    // damaged root) was never read, so it is not written over.
    int read_blocks = -1;
    // The last read_directory into this buffer filled it to its end and the directory goes on
    // behind it: a damaged chain longer than any directory can be (or one that loops). What
    // lies behind was never read, so nothing may make an end mark in front of it.
    bool more_on_disk = false;
    // Behind its first used_bytes the buffer holds zeros only, so that a read clears no more
    // than the directory read before left (a walk over a tree reads directory after directory
    // into one buffer). read_directory sets it to what it filled; entries are changed in place
    // only up to the one behind the last, and a write through bytes() may reach anywhere, so
    // it counts the whole buffer as used.
    std::size_t used_bytes = 0;
    uint8_t* bytes() {
        used_bytes = DIR_BUFFER_BYTES;
        return entries[0].raw.data();
    }
    const uint8_t* bytes() const { return entries[0].raw.data(); }
};
static_assert(sizeof(DirBuffer::entries) == DIR_BUFFER_BYTES);

// Directories are named by their first cluster, the root by 0. The root of a FAT12 or FAT16
// volume is the fixed run of sectors behind the FATs; a FAT32 volume's is a cluster chain like
// any subdirectory's, from the root cluster of its boot sector.
inline bool has_fixed_root(const DriveParams& params) { return !fat_is_32bit(params); }
// The first cluster of a directory's chain: 0 only for a fixed root.
inline uint32_t directory_chain_start(const DriveParams& params, uint32_t first_cluster) {
    return first_cluster == 0 && !has_fixed_root(params) ? params.root_cluster : first_cluster;
}

int read_directory(int drive, const DriveParams& params, uint32_t first_cluster, int& last_index,
                   const FatImage& image, DirBuffer& buffer);
// Writes the directory's blocks from buffer. With as_read (the directory as the disk held it when
// buffer was read), only the blocks whose bytes differ from it are written: a block nobody
// changed may be another file's cluster that a damaged chain runs into, and the zeros behind
// the last entry would destroy it. Nothing changed, nothing is written.
int write_directory(int drive, const DriveParams& params, uint32_t first_cluster, int last_index,
                    const FatImage& image, const DirBuffer& buffer, const DirBuffer* as_read = nullptr);
// Whether write_directory would go on to write the blocks: false when it would refuse before
// the first (no place for the directory, a block to be written that could not be read, a copy
// of a looping chain's cluster with an edit of its own). Nothing is written. A writer that puts
// other sectors on the disk ahead of the directory (the FAT links its entries name) looks first,
// so that a directory refused leaves those unwritten too.
bool directory_writable(int drive, const DriveParams& params, uint32_t first_cluster, int last_index,
                        const FatImage& image, const DirBuffer& buffer, const DirBuffer* as_read = nullptr);
// Adds an entry for a chain to the root directory. The slot is one never used (the end mark's)
// while there is one, else a deleted entry whose file nothing can bring back (no first cluster,
// or one in use by now), else a deleted entry that still names a recoverable file, and then the
// user is told which one was overwritten. -1 also when the root holds the name already.
int add_root_entry(int drive, const DriveParams& params, const char* name, uint8_t attributes,
                   uint16_t date, uint16_t time, uint32_t start_cluster, uint32_t size,
                   const FatImage& image);
// The same for a name that is no 8.3 name (DOS text): a long-name set and its alias, made as
// DOS's file services make them, in slots one after the other: never used ones while the root
// has as many, else deleted ones whose files nothing can bring back. -1 also for a name no
// directory can hold, and when an entry of the root bears the name as its long or 8.3 name.
int add_root_long_entry(int drive, const DriveParams& params, const char* name, uint8_t attributes,
                        uint16_t date, uint16_t time, uint32_t start_cluster, uint32_t size,
                        const FatImage& image);
// 0: copied; -1: nothing copied (a file it was to replace is as it was); COPY_PARTIAL: the
// source could not be read whole, and the new file holds what could be read of it.
constexpr int COPY_PARTIAL = -2;
int copy_file(const char* source, const char* target, uint32_t size, uint16_t date, uint16_t time,
              uint8_t attributes);
// Whether copy_file refuses the pair without opening either: the target is the source under
// any name, or the image or device behind a drive letter.
bool copy_refused(const char* source, const char* target);
// Whether a file may be written at path: nothing of that name is there, or a file is and the
// user answers yes to FILE_EXISTS_QUESTION, asked at column, row.
constexpr char FILE_EXISTS_QUESTION[] = "File exists.Write over it ?";
bool may_write_file(const char* path, int column, int row);
int set_file_stamp(const char* path, uint16_t date, uint16_t time, uint8_t attributes);
