/*
 * Converts between the packed DOS date, time and attribute values and what the host keeps:
 * modification time and permission bits. Each function takes a path, shares no state with the
 * others and can be called in any order. A round trip may lose detail, since odd seconds, years
 * past 2107 and most attribute bits have no place on the other side.
 */
#include "platform/dos_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <ctime>

namespace platform {
namespace {

constexpr uint8_t kReadOnly = 0x01;
constexpr uint8_t kDirectory = 0x10;
constexpr uint8_t kArchive = 0x20;
constexpr int kDosEpochYear = 1980;
constexpr mode_t kWriteBits = S_IWUSR | S_IWGRP | S_IWOTH;

}  // namespace

int dos_set_file_time(const std::string& path, uint16_t date, uint16_t time) {
    std::tm local{};
    // The top seven bits count years from 1980, while tm_year counts from 1900: date 0x1AA7 gives
    // 13, so 93, with month 5 and day 7.
    local.tm_year = kDosEpochYear + (date >> 9) - 1900;
    local.tm_mon = ((date >> 5) & 0x0F) - 1;
    local.tm_mday = date & 0x1F;
    local.tm_hour = time >> 11;
    local.tm_min = (time >> 5) & 0x3F;
    local.tm_sec = (time & 0x1F) * 2;
    // Lets mktime work out whether daylight saving applies on that date.
    local.tm_isdst = -1;
    const std::time_t when = std::mktime(&local);
    // Even date 0 rolls back only to November 1979, so -1 cannot be a real time here.
    if (when == static_cast<std::time_t>(-1)) return -1;
    // Through a handle opened for reading, as DOS does, so that a read-only file can be stamped.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return -1;
    struct timespec times[2];
    times[0].tv_sec = 0;
    // Leaves the access time as it was.
    times[0].tv_nsec = UTIME_OMIT;
    times[1].tv_sec = when;
    times[1].tv_nsec = 0;
    const int result = ::futimens(fd, times);
    ::close(fd);
    return result == 0 ? 0 : -1;
}

int dos_get_file_time(const std::string& path, uint16_t& date, uint16_t& time) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return -1;
    std::tm local{};
    if (!::localtime_r(&st.st_mtime, &local)) return -1;
    if (local.tm_year + 1900 < kDosEpochYear) {
        date = (1 << 5) | 1;
        time = 0;
        return 0;
    }
    const int year = std::min(local.tm_year + 1900 - kDosEpochYear, 127);
    date = static_cast<uint16_t>((year << 9) | ((local.tm_mon + 1) << 5) | local.tm_mday);
    // A leap second of 60 would halve to 30, beyond the field's highest value of 29.
    time = static_cast<uint16_t>((local.tm_hour << 11) | (local.tm_min << 5) | (std::min(local.tm_sec, 59) / 2));
    return 0;
}

int dos_set_file_attributes(const std::string& path, uint8_t attributes) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return -1;
    mode_t mode = st.st_mode & 07777;
    // Setting and then clearing read-only turns 0666 into 0444 and then 0644: group and others do
    // not regain write permission.
    if (attributes & kReadOnly) mode &= ~kWriteBits;
    else mode |= S_IWUSR;
    return ::chmod(path.c_str(), mode) == 0 ? 0 : -1;
}

int dos_get_file_attributes(const std::string& path, uint8_t& attributes) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return -1;
    attributes = S_ISDIR(st.st_mode) ? kDirectory : kArchive;
    if (!(st.st_mode & S_IWUSR)) attributes |= kReadOnly;
    return 0;
}

}  // namespace platform
