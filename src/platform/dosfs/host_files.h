// The file services on host files: paths without a drive letter, as a Linux user types them, and
// the paths of a host-directory drive, which are resolved below its directory one component at
// a time and never leave it: ".." past the top, absolute links and links that lead outside are
// refused.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/dosfs/dos_files.h"

struct stat;

namespace platform::dosfs {

// A host file as the directory that holds it and its name there. An empty name is the
// directory itself (the top of a host-directory drive).
class HostTarget {
public:
    HostTarget() = default;
    ~HostTarget();
    HostTarget(HostTarget&& other) noexcept;
    HostTarget& operator=(HostTarget&& other) noexcept;
    HostTarget(const HostTarget&) = delete;
    HostTarget& operator=(const HostTarget&) = delete;

    int directory = -1;       // a descriptor, or AT_FDCWD for a host path
    std::string name;
    bool beneath = false;     // of a host-directory drive: links are never followed by the system
};

// A plain host path, relative to the current folder unless it starts with '/'.
int host_path_target(const std::string& path, HostTarget& target);
// components (already free of "." and "..") below the drive's directory top; follow_last
// resolves a link in the last place too.
int drive_target(const std::string& top, const std::vector<std::string>& components, bool follow_last,
                 HostTarget& target);

struct HostFile {
    int fd = -1;
    int directory = -1;       // of a file made by host_create: the folder that holds its name
    std::string name;
    std::string temporary;    // the replacement's name while it is written; empty: none
    bool created = false;     // made by host_create: new, or the replacement of a file
    bool write_failed = false;
    bool read_only_at_close = false;
    bool write_protected = false;   // of a read-only drive: writes are refused
    int mode = DOS_OPEN_READ;
};

int host_open(const HostTarget& target, int mode, HostFile& file);
int host_create(const HostTarget& target, uint8_t attributes, HostFile& file);
int host_read(HostFile& file, uint8_t* buffer, uint32_t count, uint32_t& done);
int host_write(HostFile& file, const uint8_t* buffer, uint32_t count, uint32_t& done);
int host_seek(HostFile& file, int64_t offset, int origin, uint32_t& position);
// A replacement takes the file's name at close only when every write went through and its data
// are on the disk; otherwise it is removed and the old file stays as it was. A new file whose
// data cannot be made durable is removed.
int host_close(HostFile& file);
// Closes a file made by host_create and takes it back: a new file is removed, a replacement is
// dropped and the file it was to replace stays as it was.
int host_discard(HostFile& file);
int host_get_handle_time(const HostFile& file, uint16_t& date, uint16_t& time);
int host_set_handle_time(const HostFile& file, uint16_t date, uint16_t time);

int host_delete(const HostTarget& target);
int host_rename(const HostTarget& from, const HostTarget& to);
int host_get_time(const HostTarget& target, uint16_t& date, uint16_t& time);
int host_set_time(const HostTarget& target, uint16_t date, uint16_t time);
int host_get_attributes(const HostTarget& target, uint8_t& attributes);
int host_set_attributes(const HostTarget& target, uint8_t attributes);
int host_size(const HostTarget& target, uint32_t& size);
int host_identity(const HostTarget& target, uint64_t& device, uint64_t& inode);
// The status of what the target reaches, a link followed wherever it leads.
int host_status_followed(const HostTarget& target, struct stat& st);
int host_list(const HostTarget& target, std::vector<DosFindEntry>& entries);
bool host_is_directory(const HostTarget& target);

}  // namespace platform::dosfs
