// Internal to the drive table: open descriptors shared by letters, whole transfers on them, the
// size behind one and the stamp that tells whether another program changed its file.
#pragma once

#include <cstddef>
#include <cstdint>

namespace platform::drive_detail {

// An open image or device; closed when the last letter that shares it goes.
class OpenFile {
public:
    explicit OpenFile(int fd) : fd_(fd) {}
    ~OpenFile();
    OpenFile(const OpenFile&) = delete;
    OpenFile& operator=(const OpenFile&) = delete;
    int fd() const { return fd_; }

private:
    int fd_;
};

// pread/pwrite until every byte has moved; a short transfer (end of the image) is a failure.
bool read_fully(int fd, uint64_t offset, uint8_t* out, std::size_t length);
bool write_fully(int fd, uint64_t offset, const uint8_t* in, std::size_t length);

// Like write_fully, but true only once the bytes are durable: each transfer is made with
// RWF_DSYNC, so a disk that refuses the data (a lost page write, a full file system under a
// loop device) fails the call. Where the flag is not supported the file is fdatasync'ed.
// errno tells why it failed.
bool write_durably(int fd, uint64_t offset, const uint8_t* in, std::size_t length);

// Reads up to length bytes; the count of bytes that arrived before the end of the file or the
// first error.
std::size_t read_prefix(int fd, uint64_t offset, uint8_t* out, std::size_t length);

// The bytes of the image file or block device behind fd; 0 when that cannot be found.
uint64_t bytes_behind(int fd, bool block_device);

// What fstat says of a file that moves whenever any program writes it: its size and its
// modification and change times to the nanosecond.
struct FileStamp {
    int64_t size = -1;
    int64_t modified_seconds = 0;
    int64_t modified_nanoseconds = 0;
    int64_t changed_seconds = 0;
    int64_t changed_nanoseconds = 0;
    bool operator==(const FileStamp&) const = default;
};
bool read_stamp(int fd, FileStamp& out);

}  // namespace platform::drive_detail
