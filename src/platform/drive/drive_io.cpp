// Whole transfers on the descriptors of the drive table.
#include "platform/drive/drive_io.h"

#include <sys/uio.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace platform::drive_detail {

OpenFile::~OpenFile() {
    if (fd_ >= 0) ::close(fd_);
}

bool read_fully(int fd, uint64_t offset, uint8_t* out, std::size_t length) {
    while (length > 0) {
        ssize_t got = ::pread(fd, out, length, static_cast<off_t>(offset));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return false;
        out += got;
        offset += static_cast<uint64_t>(got);
        length -= static_cast<std::size_t>(got);
    }
    return true;
}

std::size_t read_prefix(int fd, uint64_t offset, uint8_t* out, std::size_t length) {
    std::size_t done = 0;
    while (done < length) {
        ssize_t got = ::pread(fd, out + done, length - done, static_cast<off_t>(offset + done));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        done += static_cast<std::size_t>(got);
    }
    return done;
}

bool write_fully(int fd, uint64_t offset, const uint8_t* in, std::size_t length) {
    while (length > 0) {
        ssize_t put = ::pwrite(fd, in, length, static_cast<off_t>(offset));
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) return false;
        in += put;
        offset += static_cast<uint64_t>(put);
        length -= static_cast<std::size_t>(put);
    }
    return true;
}

bool write_durably(int fd, uint64_t offset, const uint8_t* in, std::size_t length) {
    while (length > 0) {
        iovec piece{const_cast<uint8_t*>(in), length};
        ssize_t put = ::pwritev2(fd, &piece, 1, static_cast<off_t>(offset), RWF_DSYNC);
        if (put < 0 && errno == EINTR) continue;
        if (put < 0 && (errno == EOPNOTSUPP || errno == EINVAL || errno == ENOSYS))
            return write_fully(fd, offset, in, length) && ::fdatasync(fd) == 0;
        if (put < 0) return false;
        if (put == 0) {
            errno = EIO;
            return false;
        }
        in += put;
        offset += static_cast<uint64_t>(put);
        length -= static_cast<std::size_t>(put);
    }
    return true;
}

uint64_t bytes_behind(int fd, bool block_device) {
    if (block_device) {
        uint64_t size = 0;
        if (::ioctl(fd, BLKGETSIZE64, &size) == 0) return size;
        return 0;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || st.st_size < 0) return 0;
    return static_cast<uint64_t>(st.st_size);
}

bool read_stamp(int fd, FileStamp& out) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) return false;
    out.size = st.st_size;
    out.modified_seconds = st.st_mtim.tv_sec;
    out.modified_nanoseconds = st.st_mtim.tv_nsec;
    out.changed_seconds = st.st_ctim.tv_sec;
    out.changed_nanoseconds = st.st_ctim.tv_nsec;
    return true;
}

}  // namespace platform::drive_detail
