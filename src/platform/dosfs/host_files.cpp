/*
 * Serves DOS file calls from the host's own file system. A path first becomes a HostTarget, a
 * directory descriptor and a name relative to it, and the calls that follow work on that pair; an
 * empty name stands for the directory itself. drive_target marks its targets as beneath a drive,
 * and for those most calls do not follow a link in the last place. host_open and host_create fill
 * a HostFile, which reading, writing and seeking share and which host_close or host_discard must
 * end. A file that replaces an old one takes over its name only in host_close. Failures come back
 * as DOS error codes, made from errno right after the failing call.
 */
#include "platform/dosfs/host_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <ctime>
#include <deque>
#include <random>

#include "platform/dosfs/host_text.h"

namespace platform::dosfs {
namespace {

constexpr int DOS_EPOCH_YEAR = 1980;
// Read-only takes the write permission from owner, group and others together, so 0664 becomes
// 0444.
constexpr mode_t WRITE_BITS = S_IWUSR | S_IWGRP | S_IWOTH;
constexpr int MOST_LINKS = 40;            // as many as Linux follows in one path
constexpr int TEMPORARY_ATTEMPTS = 100;

// Errors without a case of their own, EACCES and EPERM among them, end as DOS_ACCESS_DENIED.
// Callers must pass errno before making another system call, which could change it.
int dos_error(int error) {
    switch (error) {
    case ENOENT: return DOS_FILE_NOT_FOUND;
    case ENOTDIR: return DOS_PATH_NOT_FOUND;
    case ELOOP: return DOS_PATH_NOT_FOUND;
    case ENAMETOOLONG: return DOS_PATH_NOT_FOUND;
    case EMFILE: case ENFILE: return DOS_TOO_MANY_OPEN_FILES;
    case ENOSPC: case EDQUOT: return DOS_DISK_FULL;
    case EROFS: return DOS_WRITE_PROTECTED;
    case EXDEV: return DOS_NOT_SAME_DEVICE;
    case EEXIST: return DOS_ACCESS_DENIED;
    case EIO: return DOS_GENERAL_FAILURE;
    case ENOMEM: return DOS_INSUFFICIENT_MEMORY;
    default: return DOS_ACCESS_DENIED;
    }
}

// With O_NOFOLLOW a link in the last place makes openat fail with ELOOP, which dos_error turns
// into DOS_PATH_NOT_FOUND. The flag covers the last part of a name only; the folders above it were
// opened one by one in drive_target.
int nofollow(const HostTarget& target) { return target.beneath ? O_NOFOLLOW : 0; }

// The packed DOS date and time of a host time, in local time; before 1980 is 1980-01-01.
void pack_time(std::time_t when, uint16_t& date, uint16_t& time) {
    std::tm local{};
    if (!localtime_r(&when, &local) || local.tm_year + 1900 < DOS_EPOCH_YEAR) {
        // Month 1 and day 1 with year bits 0; an all-zero date would have no valid month or day.
        date = (1 << 5) | 1;
        time = 0;
        return;
    }
    // The year has seven bits, so 127 (2107) is the last that fits; a greater one would spill out
    // of the 16 bits.
    const int year = std::min(local.tm_year + 1900 - DOS_EPOCH_YEAR, 127);
    // 2024-03-15 gives year 44, so 44 << 9 | 3 << 5 | 15 = 0x586F.
    date = static_cast<uint16_t>((year << 9) | ((local.tm_mon + 1) << 5) | local.tm_mday);
    // Seconds are kept in steps of two: 13:45:31 gives 13 << 11 | 45 << 5 | 15 = 0x6DAF and reads
    // back as 13:45:30. tm_sec can be 60 in a leap second, which would give 30, one past the DOS
    // range.
    time = static_cast<uint16_t>((local.tm_hour << 11) | (local.tm_min << 5) | (std::min(local.tm_sec, 59) / 2));
}

// The reverse of pack_time, without range checks: mktime carries a field that is too large into
// the next one, so April 31 becomes May 1.
bool unpack_time(uint16_t date, uint16_t time, std::time_t& when) {
    std::tm local{};
    local.tm_year = DOS_EPOCH_YEAR + (date >> 9) - 1900;
    local.tm_mon = ((date >> 5) & 0x0F) - 1;
    local.tm_mday = date & 0x1F;
    local.tm_hour = time >> 11;
    local.tm_min = (time >> 5) & 0x3F;
    local.tm_sec = (time & 0x1F) * 2;
    // A negative value lets mktime work out whether daylight saving applied on that date; 0 would
    // shift summer times by an hour where it does.
    local.tm_isdst = -1;
    when = std::mktime(&local);
    // No DOS date reaches the second before 1970 that -1 would otherwise stand for, so -1 can only
    // mean failure here.
    return when != static_cast<std::time_t>(-1);
}

int set_mtime(int fd, uint16_t date, uint16_t time) {
    std::time_t when = 0;
    if (!unpack_time(date, time, when)) return DOS_ACCESS_DENIED;
    struct timespec times[2];
    times[0].tv_sec = 0;
    // UTIME_OMIT leaves the access time as it is; the seconds beside it are ignored.
    times[0].tv_nsec = UTIME_OMIT;
    times[1].tv_sec = when;
    times[1].tv_nsec = 0;
    return ::futimens(fd, times) == 0 ? DOS_OK : dos_error(errno);
}

// Read-only follows the owner's write bit alone, not whether this process may write. It is the
// same bit that host_set_attributes gives back when the attribute is cleared.
uint8_t attributes_of(const struct stat& st) {
    uint8_t attributes = S_ISDIR(st.st_mode) ? dir_entry::ATTR_DIRECTORY : dir_entry::ATTR_ARCHIVE;
    if (!(st.st_mode & S_IWUSR)) attributes |= dir_entry::ATTR_READ_ONLY;
    return attributes;
}

// An empty name needs AT_EMPTY_PATH, which asks for the status of the descriptor itself. For a
// target beneath a drive a link in the last place gives its own status, not that of the file it
// leads to.
int stat_target(const HostTarget& target, struct stat& st) {
    const char* name = target.name.empty() ? "" : target.name.c_str();
    const int flags = target.name.empty() ? AT_EMPTY_PATH : (target.beneath ? AT_SYMLINK_NOFOLLOW : 0);
    return ::fstatat(target.directory, name, &st, flags) == 0 ? DOS_OK : dos_error(errno);
}

// A descriptor of the target itself, for the calls that take one (time, mode).
int open_target(const HostTarget& target, int& fd) {
    // Opening "." gives a new descriptor, so the caller can close it while the target keeps its
    // own. In the other branch O_NONBLOCK keeps the open from waiting on a FIFO that has no
    // writer.
    if (target.name.empty())
        fd = ::openat(target.directory, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    else
        fd = ::openat(target.directory, target.name.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | nofollow(target));
    return fd >= 0 ? DOS_OK : dos_error(errno);
}

// The name in directory that matches wanted: itself when it exists, else the first entry that
// differs only in the case of its letters, as DOS users type names.
std::string matching_name(int directory, const std::string& wanted) {
    struct stat st {};
    // The exact name wins without a scan, and a link counts as existing even when it leads
    // nowhere.
    if (::fstatat(directory, wanted.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) return wanted;
    // The listing gets a descriptor of its own, because closedir closes it and the caller still
    // needs directory. A dup would share its read position.
    const int copy = ::openat(directory, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (copy < 0) return wanted;
    DIR* listing = ::fdopendir(copy);
    if (!listing) {
        ::close(copy);
        return wanted;
    }
    // Without a match the name stays as typed, which is the spelling a file created under it gets.
    std::string found = wanted;
    while (const struct dirent* entry = ::readdir(listing)) {
        if (::strcasecmp(entry->d_name, wanted.c_str()) == 0) {
            found = entry->d_name;
            break;
        }
    }
    ::closedir(listing);
    return found;
}

// Puts the parts of a link's text ahead of what is still to be walked, dropping empty ones:
// "../b//c" before a pending "d" leaves "..", "b", "c", "d".
void split_link(const std::string& text, std::deque<std::string>& into) {
    std::vector<std::string> parts;
    std::string piece;
    for (char c : text) {
        if (c == '/') {
            if (!piece.empty()) parts.push_back(piece);
            piece.clear();
        } else {
            piece += c;
        }
    }
    if (!piece.empty()) parts.push_back(piece);
    into.insert(into.begin(), parts.begin(), parts.end());
}

}  // namespace

HostTarget::~HostTarget() {
    // The test also passes over AT_FDCWD, which is negative and not a descriptor to close.
    if (directory >= 0) ::close(directory);
}

HostTarget::HostTarget(HostTarget&& other) noexcept
    : directory(other.directory), name(std::move(other.name)), beneath(other.beneath) {
    // The descriptor has one owner; left in other, it would be closed twice, the second time
    // perhaps after its number was given to another file.
    other.directory = -1;
}

HostTarget& HostTarget::operator=(HostTarget&& other) noexcept {
    // Assigning a target to itself would otherwise close the descriptor it is to keep.
    if (this != &other) {
        if (directory >= 0) ::close(directory);
        directory = other.directory;
        name = std::move(other.name);
        beneath = other.beneath;
        other.directory = -1;
    }
    return *this;
}

// Nothing is looked up here: a relative path counts from the working directory, and a missing file
// shows only in the call that uses the target.
int host_path_target(const std::string& path, HostTarget& target) {
    if (path.empty()) return DOS_PATH_NOT_FOUND;
    target = HostTarget{};
    target.directory = AT_FDCWD;
    target.name = path;
    std::replace(target.name.begin(), target.name.end(), '\\', '/');
    return DOS_OK;
}

// Walks below the drive's top with a stack of directory descriptors: ".." pops one and may not
// pop the top; a link is read and its text walked in its place, refused when absolute. Every
// directory is opened with O_NOFOLLOW, so nothing swapped in meanwhile is followed either.
int drive_target(const std::string& top, const std::vector<std::string>& components, bool follow_last,
                 HostTarget& target) {
    target = HostTarget{};
    // The bottom entry is the drive's top and the back is the directory reached so far. The stack
    // owns its descriptors, so each way out calls close_all, after popping the one handed to
    // target if there is one.
    std::vector<int> stack;
    const auto close_all = [&stack] {
        for (int fd : stack) ::close(fd);
        stack.clear();
    };
    // O_NOFOLLOW is absent here on purpose of the walk's rule: the top itself may be a link, only
    // what lies below it is checked.
    const int top_fd = ::open(top.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (top_fd < 0) return DOS_PATH_NOT_FOUND;
    stack.push_back(top_fd);
    std::deque<std::string> pending(components.begin(), components.end());
    int links = 0;
    while (!pending.empty()) {
        const std::string wanted = pending.front();
        pending.pop_front();
        if (wanted == ".") continue;
        if (wanted == "..") {
            // This also stops a ".." that came out of a link's text, since those parts pass
            // through the same loop.
            if (stack.size() == 1) {
                close_all();
                return DOS_PATH_NOT_FOUND;
            }
            ::close(stack.back());
            stack.pop_back();
            continue;
        }
        // Taken after the pop, so it is true for the final part only. In "a", "." the "a" is not
        // last and must be a directory, even though "." adds nothing.
        const bool last = pending.empty();
        const std::string name = matching_name(stack.back(), wanted);
        struct stat st {};
        if (::fstatat(stack.back(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            const int error = errno;
            // A missing last name is still a result, because create and rename need a target for a
            // file that does not exist yet. A missing folder earlier in the path is an error.
            if (last && error == ENOENT) {
                target.directory = stack.back();
                stack.pop_back();
                target.name = name;
                target.beneath = true;
                close_all();
                return DOS_OK;
            }
            close_all();
            return DOS_PATH_NOT_FOUND;
        }
        // A link in the middle is always followed. At the end, without follow_last, the link
        // itself becomes the target, as deleting or renaming it needs.
        if (S_ISLNK(st.st_mode) && (!last || follow_last)) {
            char text[PATH_MAX];
            const ssize_t length = ::readlinkat(stack.back(), name.c_str(), text, sizeof text - 1);
            // The count runs over the whole walk, so a link that leads to itself ends after
            // MOST_LINKS rounds. text is read only when length is positive, and readlinkat adds no
            // terminating zero, hence the explicit length below.
            if (++links > MOST_LINKS || length <= 0 || text[0] == '/') {
                close_all();
                return length > 0 && text[0] == '/' ? DOS_ACCESS_DENIED : DOS_PATH_NOT_FOUND;
            }
            // The stack is left alone, so the text is walked from the directory that holds the
            // link, as a relative link requires.
            split_link(std::string(text, static_cast<std::size_t>(length)), pending);
            continue;
        }
        if (last) {
            target.directory = stack.back();
            stack.pop_back();
            target.name = name;
            target.beneath = true;
            close_all();
            return DOS_OK;
        }
        // O_DIRECTORY makes a plain file in the middle of a path fail here.
        const int next = ::openat(stack.back(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (next < 0) {
            close_all();
            return DOS_PATH_NOT_FOUND;
        }
        stack.push_back(next);
    }
    // The path named a directory itself.
    target.directory = stack.back();
    // Reached when the walk ended on "." or "..", or had no components. The name stays empty,
    // which the other functions take as the directory itself.
    stack.pop_back();
    target.beneath = true;
    close_all();
    return DOS_OK;
}

int host_open(const HostTarget& target, int mode, HostFile& file) {
    // The low three bits choose the access; the sharing and inheritance bits above them are
    // dropped and have no effect.
    mode &= 0x07;
    if (mode > DOS_OPEN_READ_WRITE) return DOS_INVALID_ACCESS;
    if (target.name.empty()) return DOS_ACCESS_DENIED;
    const int access = mode == DOS_OPEN_READ ? O_RDONLY : mode == DOS_OPEN_WRITE ? O_WRONLY : O_RDWR;
    // O_NONBLOCK keeps the open from hanging on a FIFO before its type is known; it is cleared
    // again once the file proves to be a regular one.
    const int fd = ::openat(target.directory, target.name.c_str(), access | O_CLOEXEC | O_NONBLOCK | nofollow(target));
    if (fd < 0) return errno == EISDIR ? DOS_ACCESS_DENIED : dos_error(errno);
    struct stat st {};
    // A directory opens without error for reading, so the type has to be checked on the
    // descriptor.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return DOS_ACCESS_DENIED;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    // Filled only on success; after an error the caller's HostFile is as it was.
    file = HostFile{};
    file.fd = fd;
    file.mode = mode;
    return DOS_OK;
}

// Makes the folder entry of name below directory durable: a file created, renamed or removed
// counts as done only once its folder is on the disk too.
int sync_folder_of(int directory, const std::string& name) {
    const std::size_t slash = name.find_last_of('/');
    // The slash is kept so that "/a" gives "/" and not an empty name; "d/a" gives "d/" and "a"
    // gives ".".
    const std::string folder_name = slash == std::string::npos ? "." : name.substr(0, slash + 1);
    const int folder = ::openat(directory, folder_name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0) return DOS_WRITE_FAULT;
    const int result = ::fsync(folder) == 0 ? DOS_OK : DOS_WRITE_FAULT;
    ::close(folder);
    return result;
}

namespace {

// The folder and name of a file host_create made, for what close or discard does with them.
void keep_folder(const HostTarget& target, HostFile& file) {
    // The file gets its own copy of the descriptor because it may outlive the target. AT_FDCWD
    // cannot be duplicated and is passed on as it is.
    file.directory = target.directory == AT_FDCWD ? AT_FDCWD : ::fcntl(target.directory, F_DUPFD_CLOEXEC, 0);
    file.name = target.name;
    file.created = true;
}

}  // namespace

// An existing file is replaced whole: the new contents go to a fresh file beside it, which is
// renamed over the name at close, so that there is never a moment without the file and a link
// of that name is replaced rather than followed.
int host_create(const HostTarget& target, uint8_t attributes, HostFile& file) {
    if (target.name.empty()) return DOS_ACCESS_DENIED;
    if (attributes & (dir_entry::ATTR_DIRECTORY | dir_entry::ATTR_VOLUME)) return DOS_ACCESS_DENIED;
    file = HostFile{};
    file.mode = DOS_OPEN_READ_WRITE;
    // The permission is taken away in host_close; the open descriptor stays writable until then.
    file.read_only_at_close = attributes & dir_entry::ATTR_READ_ONLY;
    struct stat st {};
    // Not following links makes a link that leads nowhere count as an existing name, to be
    // replaced below.
    if (::fstatat(target.directory, target.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno != ENOENT) return dos_error(errno);
        // O_EXCL makes the open fail if a file took the name since the check above, instead of
        // opening that file.
        file.fd = ::openat(target.directory, target.name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (file.fd < 0) return dos_error(errno);
        // The new name lives in its folder: made durable now, the file's data at close.
        if (sync_folder_of(target.directory, target.name) != DOS_OK) {
            ::close(file.fd);
            file.fd = -1;
            ::unlinkat(target.directory, target.name.c_str(), 0);
            return DOS_WRITE_FAULT;
        }
        keep_folder(target, file);
        return DOS_OK;
    }
    if (S_ISDIR(st.st_mode)) return DOS_ACCESS_DENIED;
    // The later rename needs write permission on the folder only, so without this test a read-only
    // file would be replaced.
    if (S_ISREG(st.st_mode) && !(st.st_mode & S_IWUSR)) return DOS_ACCESS_DENIED;   // a read-only file
    const std::string::size_type slash = target.name.find_last_of('/');
    const std::string folder = slash == std::string::npos ? std::string() : target.name.substr(0, slash + 1);
    const std::string base = slash == std::string::npos ? target.name : target.name.substr(slash + 1);
    std::random_device random;
    for (int attempt = 0; attempt < TEMPORARY_ATTEMPTS && file.fd < 0; ++attempt) {
        char suffix[16];
        std::snprintf(suffix, sizeof suffix, ".%08x", static_cast<unsigned>(random()));
        // For "d/a.txt" this gives a name like "d/.a.txt.0012ab34". It lies in the same folder
        // because a rename cannot cross file systems.
        file.temporary = folder + "." + base + suffix;
        // The replacement takes the old regular file's permissions, less the umask. A temporary
        // name already in use fails with EEXIST and the loop tries another suffix.
        file.fd = ::openat(target.directory, file.temporary.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                           S_ISREG(st.st_mode) ? (st.st_mode & 0777) : 0666);
        if (file.fd < 0 && errno != EEXIST) return dos_error(errno);
    }
    if (file.fd < 0) return DOS_ACCESS_DENIED;
    keep_folder(target, file);
    return DOS_OK;
}

// The loop gathers short reads until count is met or the file ends. The end is no error: 100 bytes
// asked with 30 left give DOS_OK and done = 30. After a fault done still tells how much arrived.
int host_read(HostFile& file, uint8_t* buffer, uint32_t count, uint32_t& done) {
    done = 0;
    if (file.mode == DOS_OPEN_WRITE) return DOS_ACCESS_DENIED;
    while (done < count) {
        const ssize_t got = ::read(file.fd, buffer + done, count - done);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return DOS_READ_FAULT;
        if (got == 0) break;
        done += static_cast<uint32_t>(got);
    }
    return DOS_OK;
}

int host_write(HostFile& file, const uint8_t* buffer, uint32_t count, uint32_t& done) {
    done = 0;
    if (file.mode == DOS_OPEN_READ) return DOS_ACCESS_DENIED;
    if (file.write_protected) return DOS_WRITE_PROTECTED;
    if (count == 0) {
        // DOS's write of no bytes sets the size to the position.
        const off_t here = ::lseek(file.fd, 0, SEEK_CUR);
        // This works both ways: at position 100 a file of 300 bytes is cut to 100, and one of 40
        // grows to 100 with zeros.
        if (here < 0 || ::ftruncate(file.fd, here) != 0) return dos_error(errno);
        return DOS_OK;
    }
    while (done < count) {
        const ssize_t put = ::write(file.fd, buffer + done, count - done);
        if (put < 0 && errno == EINTR) continue;
        if (put < 0) {
            // host_close reads this flag and then refuses to put a replacement in the old file's
            // place.
            file.write_failed = true;
            return errno == ENOSPC || errno == EDQUOT ? DOS_DISK_FULL : DOS_WRITE_FAULT;
        }
        done += static_cast<uint32_t>(put);
    }
    return DOS_OK;
}

int host_seek(HostFile& file, int64_t offset, int origin, uint32_t& position) {
    const int whence = origin == DOS_SEEK_SET ? SEEK_SET : origin == DOS_SEEK_CURRENT ? SEEK_CUR : origin == DOS_SEEK_END ? SEEK_END : -1;
    if (whence < 0) return DOS_INVALID_FUNCTION;
    const off_t base = whence == SEEK_SET ? 0 : ::lseek(file.fd, 0, whence);
    if (base < 0) return DOS_INVALID_FUNCTION;
    int64_t target = 0;
    // The sum is made in 64 bits and must fit a 32-bit DOS position: base 10 with offset -20 is
    // refused, while a position past the end of the file is allowed.
    if (__builtin_add_overflow(static_cast<int64_t>(base), offset, &target) || target < 0 || target > static_cast<int64_t>(UINT32_MAX)) return DOS_INVALID_FUNCTION;
    if (::lseek(file.fd, static_cast<off_t>(target), SEEK_SET) < 0) return DOS_INVALID_FUNCTION;
    position = static_cast<uint32_t>(target);
    return DOS_OK;
}

namespace {

// Removes the new file that host_create made, as long as its name still leads to that file
// (made, the descriptor's status): a file put under the name meanwhile is not the caller's.
void remove_new_file(const HostFile& file, const struct stat& made) {
    struct stat now {};
    // Inode numbers are unique within one file system only, so the device is compared as well.
    if (::fstatat(file.directory, file.name.c_str(), &now, AT_SYMLINK_NOFOLLOW) != 0 || now.st_dev != made.st_dev ||
        now.st_ino != made.st_ino)
        return;
    if (::unlinkat(file.directory, file.name.c_str(), 0) == 0) sync_folder_of(file.directory, file.name);
}

void release_folder(HostFile& file) {
    // AT_FDCWD and an already released folder are both negative and are passed over.
    if (file.directory >= 0) ::close(file.directory);
    file.directory = -1;
}

}  // namespace

int host_close(HostFile& file) {
    int result = DOS_OK;
    // The data goes to the disk before the rename below; the other way round, a crash could leave
    // the name on contents that were never written.
    if (file.mode != DOS_OPEN_READ && !file.write_protected && ::fsync(file.fd) != 0) result = DOS_WRITE_FAULT;
    // A replacement stands for the whole file: after a write that failed it holds a cut copy,
    // and the old file keeps the name.
    if (!file.temporary.empty() && file.write_failed) result = DOS_WRITE_FAULT;
    if (file.read_only_at_close) {
        struct stat st {};
        // Done through the descriptor before the rename, so a replacement is already read-only
        // when it appears under its name.
        if (::fstat(file.fd, &st) == 0) ::fchmod(file.fd, st.st_mode & 07777 & ~WRITE_BITS);
    }
    struct stat made {};
    // The status must be taken while the descriptor is open; remove_new_file needs it after the
    // close.
    const bool known = ::fstat(file.fd, &made) == 0;
    ::close(file.fd);
    file.fd = -1;
    if (!file.temporary.empty()) {
        // renameat swaps the new file in as one step, so the name leads to either the old contents
        // or the new.
        if (result == DOS_OK && ::renameat(file.directory, file.temporary.c_str(), file.directory, file.name.c_str()) != 0)
            result = dos_error(errno);
        // On failure only the temporary file goes; the old one was never touched.
        if (result != DOS_OK) ::unlinkat(file.directory, file.temporary.c_str(), 0);
    } else if (file.created && result != DOS_OK && known) {
        remove_new_file(file, made);
    }
    // The name a replacement took lives in its folder, which is made durable with it.
    if (result == DOS_OK && !file.temporary.empty()) result = sync_folder_of(file.directory, file.name);
    // Last, because the rename, the removal and the folder sync above all work relative to this
    // descriptor.
    release_folder(file);
    return result;
}

// Ends a file without keeping what was created: a replacement is dropped and the old file stays, a
// new file is removed. A file opened by host_open is merely closed and keeps what was written to
// it.
int host_discard(HostFile& file) {
    struct stat made {};
    const bool known = ::fstat(file.fd, &made) == 0;
    ::close(file.fd);
    file.fd = -1;
    if (!file.temporary.empty())
        ::unlinkat(file.directory, file.temporary.c_str(), 0);
    else if (file.created && known)
        remove_new_file(file, made);
    release_folder(file);
    return DOS_OK;
}

int host_get_handle_time(const HostFile& file, uint16_t& date, uint16_t& time) {
    struct stat st {};
    if (::fstat(file.fd, &st) != 0) return dos_error(errno);
    pack_time(st.st_mtime, date, time);
    return DOS_OK;
}

// The time belongs to the file and not to its name, so one set on a replacement survives the
// rename at close. A later write moves it again.
int host_set_handle_time(const HostFile& file, uint16_t date, uint16_t time) { return set_mtime(file.fd, date, time); }

int host_delete(const HostTarget& target) {
    if (target.name.empty()) return DOS_ACCESS_DENIED;
    struct stat st {};
    if (::fstatat(target.directory, target.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return dos_error(errno);
    // A link is judged and removed as itself, so a link to a directory can be deleted while a
    // directory cannot.
    if (S_ISDIR(st.st_mode)) return DOS_ACCESS_DENIED;
    // The host asks for write permission on the folder only and would remove a read-only file; DOS
    // refuses.
    if (S_ISREG(st.st_mode) && !(st.st_mode & S_IWUSR)) return DOS_ACCESS_DENIED;
    if (::unlinkat(target.directory, target.name.c_str(), 0) != 0) return dos_error(errno);
    return sync_folder_of(target.directory, target.name);
}

int host_rename(const HostTarget& from, const HostTarget& to) {
    if (from.name.empty() || to.name.empty()) return DOS_ACCESS_DENIED;
    struct stat st {};
    if (::fstatat(from.directory, from.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return dos_error(errno);
    // Success here means that the new name is taken, which DOS does not allow for a rename.
    if (::fstatat(to.directory, to.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) return DOS_ACCESS_DENIED;
    if (errno != ENOENT) return errno == ENOTDIR ? DOS_PATH_NOT_FOUND : dos_error(errno);
    // RENAME_NOREPLACE refuses a name that appeared after the check above; a plain rename would
    // overwrite it.
    bool renamed = ::renameat2(from.directory, from.name.c_str(), to.directory, to.name.c_str(), RENAME_NOREPLACE) == 0;
    // EINVAL and ENOSYS mean that the flag is not supported and lead to the plain rename below;
    // other errors are final.
    if (!renamed && errno != EINVAL && errno != ENOSYS) return errno == ENOENT ? DOS_PATH_NOT_FOUND : dos_error(errno);
    // A file system without RENAME_NOREPLACE: the target was missing a moment ago.
    if (!renamed && ::renameat(from.directory, from.name.c_str(), to.directory, to.name.c_str()) != 0)
        return errno == ENOENT ? DOS_PATH_NOT_FOUND : dos_error(errno);
    // Both folders change: the entry must not be lost from one and missing from the other.
    const int result = sync_folder_of(to.directory, to.name);
    const int source = sync_folder_of(from.directory, from.name);
    // Both folders are synced even when the first fails, and the first error is the one reported.
    return result != DOS_OK ? result : source;
}

int host_get_time(const HostTarget& target, uint16_t& date, uint16_t& time) {
    struct stat st {};
    const int result = stat_target(target, st);
    if (result != DOS_OK) return result;
    pack_time(st.st_mtime, date, time);
    return DOS_OK;
}

// Through a descriptor opened for reading, as DOS does, so that a read-only file can be stamped.
int host_set_time(const HostTarget& target, uint16_t date, uint16_t time) {
    int fd = -1;
    int result = open_target(target, fd);
    if (result != DOS_OK) return result;
    result = set_mtime(fd, date, time);
    ::close(fd);
    return result;
}

int host_get_attributes(const HostTarget& target, uint8_t& attributes) {
    struct stat st {};
    const int result = stat_target(target, st);
    if (result != DOS_OK) return result;
    attributes = attributes_of(st);
    return DOS_OK;
}

// Only the read-only bit has a host form: the write permission.
int host_set_attributes(const HostTarget& target, uint8_t attributes) {
    int fd = -1;
    int result = open_target(target, fd);
    if (result != DOS_OK) return result;
    struct stat st {};
    result = ::fstat(fd, &st) == 0 ? DOS_OK : dos_error(errno);
    if (result == DOS_OK) {
        // The bits beyond the permissions, such as set-group-ID, are kept. Setting read-only turns
        // 0664 into 0444, and clearing it gives 0644: only the owner's write bit comes back.
        mode_t mode = st.st_mode & 07777;
        if (attributes & dir_entry::ATTR_READ_ONLY)
            mode &= ~WRITE_BITS;
        else
            mode |= S_IWUSR;
        if (::fchmod(fd, mode) != 0) result = dos_error(errno);
    }
    ::close(fd);
    return result;
}

int host_size(const HostTarget& target, uint32_t& size) {
    struct stat st {};
    const int result = stat_target(target, st);
    if (result != DOS_OK) return result;
    if (S_ISDIR(st.st_mode)) return DOS_ACCESS_DENIED;
    // DOS sizes have 32 bits, so a 5 GiB file is reported as 4294967295 bytes instead of wrapping
    // round to 1 GiB.
    size = static_cast<uint32_t>(std::min<uint64_t>(static_cast<uint64_t>(st.st_size), UINT32_MAX));
    return DOS_OK;
}

// Two targets lead to the same file when both numbers agree, whatever their paths look like.
int host_identity(const HostTarget& target, uint64_t& device, uint64_t& inode) {
    struct stat st {};
    const int result = stat_target(target, st);
    if (result != DOS_OK) return result;
    device = st.st_dev;
    inode = st.st_ino;
    return DOS_OK;
}

// Unlike stat_target, this follows a link in the last place for a target beneath a drive too.
int host_status_followed(const HostTarget& target, struct stat& st) {
    const char* name = target.name.empty() ? "" : target.name.c_str();
    return ::fstatat(target.directory, name, &st, target.name.empty() ? AT_EMPTY_PATH : 0) == 0 ? DOS_OK : dos_error(errno);
}

int host_list(const HostTarget& target, std::vector<DosFindEntry>& entries) {
    entries.clear();
    const int fd = target.name.empty()
                       ? ::openat(target.directory, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC)
                       : ::openat(target.directory, target.name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | nofollow(target));
    if (fd < 0) return errno == ENOENT || errno == ENOTDIR ? DOS_PATH_NOT_FOUND : dos_error(errno);
    // From here the listing owns fd and closedir closes it; only when fdopendir fails is it closed
    // by hand.
    DIR* listing = ::fdopendir(fd);
    if (!listing) {
        ::close(fd);
        return DOS_INSUFFICIENT_MEMORY;
    }
    while (const struct dirent* entry = ::readdir(listing)) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..") continue;
        struct stat st {};
        // An entry that vanished since it was read is left out rather than failing the whole
        // listing. A link is listed as itself, so its size is the length of its text.
        if (::fstatat(::dirfd(listing), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        DosFindEntry found;
        // A DOS path names a host file in DOS text: so does the listing, and a name taken from
        // it reaches the file again, or names its copy inside a volume as the host names it.
        found.name = dos_text(name);
        found.attributes = attributes_of(st);
        pack_time(st.st_mtime, found.date, found.time);
        found.size = S_ISDIR(st.st_mode) ? 0 : static_cast<uint32_t>(std::min<uint64_t>(static_cast<uint64_t>(st.st_size), UINT32_MAX));
        entries.push_back(found);
    }
    ::closedir(listing);
    return DOS_OK;
}

bool host_is_directory(const HostTarget& target) {
    struct stat st {};
    // An empty name comes with a descriptor that drive_target opened as a directory, so there is
    // nothing to ask the host.
    if (target.name.empty()) return true;
    const int flags = target.beneath ? AT_SYMLINK_NOFOLLOW : 0;
    return ::fstatat(target.directory, target.name.c_str(), &st, flags) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace platform::dosfs
