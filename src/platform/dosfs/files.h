// The file services inside a FAT volume: DOS's system file table entry of an open file and the
// calls on paths. Every call mounts the volume afresh, writes the data before the FAT and the FAT
// before the directory entry that reaches it, and ends with a disk reset, so that what it wrote
// is on the disk, and consistent, when it returns.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/dosfs/directory.h"
#include "platform/dosfs/dos_files.h"

namespace platform::dosfs {

// A path inside one drive's volume, from its root, with "." and ".." already resolved.
struct VolumePath {
    int drive = -1;
    std::vector<std::string> components;
};

struct OpenFile {
    int drive = -1;
    EntryPlace place;              // the file's directory entry
    uint32_t directory = 0;        // the directory holding it (0: root)
    ShortName stored_name{};       // the entry's name bytes, to find it unchanged at close
    uint32_t first_cluster = 0;
    uint32_t size = 0;
    uint32_t position = 0;
    uint8_t attributes = 0;
    uint16_t date = 0;
    uint16_t time = 0;
    int mode = DOS_OPEN_READ;
    bool written = false;
    bool time_set = false;         // the time was set through the handle after the last write
};

// Whether an entry is that of a file open through a handle: it cannot be deleted, renamed or
// created over meanwhile.
using EntryInUse = std::function<bool(int drive, const EntryPlace& place)>;

int open_file(const VolumePath& path, int mode, OpenFile& file);
int create_file(const VolumePath& path, uint8_t attributes, const EntryInUse& in_use, OpenFile& file);
int read_file(OpenFile& file, uint8_t* buffer, uint32_t count, uint32_t& done);
int write_file(OpenFile& file, const uint8_t* buffer, uint32_t count, uint32_t& done);
int close_file(OpenFile& file);
int set_handle_time(OpenFile& file, uint16_t date, uint16_t time);

int delete_file(const VolumePath& path, const EntryInUse& in_use);
int rename_file(const VolumePath& from, const VolumePath& to, const EntryInUse& in_use);

// An entry reached by a path; the root directory has none of its own.
struct EntryInfo {
    bool root = false;
    RawEntry entry{};
    uint32_t directory = 0;
    uint32_t index = 0;
};
int stat_path(const VolumePath& path, EntryInfo& info);
int set_file_time(const VolumePath& path, uint16_t date, uint16_t time);
int set_file_attributes(const VolumePath& path, uint8_t attributes);
int list_directory(const VolumePath& path, std::vector<DosFindEntry>& entries);
// DOS_OK when the path names a directory.
int check_directory(const VolumePath& path);

// The local time now as a packed DOS date and time.
void dos_now(uint16_t& date, uint16_t& time);

}  // namespace platform::dosfs
