#include "platform/dosfs/file_replace.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "platform/drive/drive_io.h"

namespace platform {

namespace {

constexpr int NO_HANDLE = -1;
constexpr std::size_t COPY_BYTES = 64 * 1024;
constexpr mode_t PERMISSION_BITS = 07777;
constexpr mode_t PRIVATE_MODE = 0600;   // until the file is complete, nobody else sees it
constexpr int CREATE_FRESH = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;

void close_handle(int& handle) {
    if (handle != NO_HANDLE) ::close(handle);
    handle = NO_HANDLE;
}

// A folder's entries on the disk; some file systems cannot sync a folder and say so with
// EINVAL, which leaves nothing better to do.
bool commit_folder(int folder) { return ::fsync(folder) == 0 || errno == EINVAL; }

}  // namespace

FolderOperations standard_folder_operations() { return {&::unlinkat, &::linkat, &::renameat}; }

FileReplacement::FileReplacement(const FolderOperations& operations, ReplaceNames names)
    : operations_(operations), names_(names) {}

FileReplacement::~FileReplacement() {
    // Only names this replacement made itself are removed; removing a name never touches
    // the file another name leads to.
    if (work_made_) ::unlinkat(folder_, names_.work, 0);
    if (backup_work_made_) ::unlinkat(here_, names_.backup_work, 0);
    close_handle(file_);
    close_handle(folder_);
    close_handle(here_);
}

ReplaceFailure FileReplacement::fail(ReplaceFailure failure, int error) {
    error_ = error;
    return failure;
}

bool FileReplacement::reaches_the_file(int folder, const char* name) const {
    struct stat info;
    return ::fstatat(folder, name, &info, AT_SYMLINK_NOFOLLOW) == 0 && info.st_dev == device_ &&
           info.st_ino == inode_;
}

ReplaceFailure FileReplacement::open(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    name_ = slash == std::string::npos ? path : path.substr(slash + 1);
    if (name_.empty()) return fail(ReplaceFailure::cannot_open, path.empty() ? ENOENT : EISDIR);
    folder_ = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder_ < 0) return fail(ReplaceFailure::cannot_open, errno);
    here_ = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (here_ < 0) return fail(ReplaceFailure::cannot_open, errno);
    // O_NONBLOCK: a pipe under the program's name must not hang the open.
    file_ = ::openat(folder_, name_.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (file_ < 0) {
        const int error = errno;
        struct stat link;
        if (::fstatat(folder_, name_.c_str(), &link, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(link.st_mode)) {
            return fail(ReplaceFailure::symbolic_link, ELOOP);
        }
        return fail(ReplaceFailure::cannot_open, error);
    }
    struct stat info;
    if (::fstat(file_, &info) != 0) return fail(ReplaceFailure::cannot_open, errno);
    if (!S_ISREG(info.st_mode)) return fail(ReplaceFailure::not_a_file, S_ISDIR(info.st_mode) ? EISDIR : EINVAL);
    ::fcntl(file_, F_SETFL, ::fcntl(file_, F_GETFL) & ~O_NONBLOCK);
    device_ = info.st_dev;
    inode_ = info.st_ino;
    mode_ = info.st_mode & PERMISSION_BITS;
    // The work file and the temporary backup are names to remove before they are made, so
    // the file must not be under them; another name of it there is only a stale one. The
    // backup must be another file: a rename between two names of one file does nothing.
    struct stat folder_info, here_info;
    const bool folder_is_here = ::fstat(folder_, &folder_info) == 0 && ::fstat(here_, &here_info) == 0 &&
                                folder_info.st_dev == here_info.st_dev && folder_info.st_ino == here_info.st_ino;
    if (name_ == names_.work || (folder_is_here && name_ == names_.backup_work) ||
        reaches_the_file(here_, names_.backup)) {
        return fail(ReplaceFailure::reserved_name, EEXIST);
    }
    // A folder under the backup's name would refuse the backup only after the new file
    // was in place.
    struct stat backup;
    if (::fstatat(here_, names_.backup, &backup, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(backup.st_mode)) {
        return fail(ReplaceFailure::backup, EISDIR);
    }
    return ReplaceFailure::none;
}

std::FILE* FileReplacement::read_stream() {
    const int handle = ::dup(file_);
    if (handle < 0) return nullptr;
    ::lseek(handle, 0, SEEK_SET);
    std::FILE* stream = ::fdopen(handle, "rb");
    if (stream == nullptr) ::close(handle);
    return stream;
}

std::FILE* FileReplacement::create_work() {
    // Whatever holds the name now (a stale work file, a link planted there) is only a name
    // to remove; the new work file must be one that this call creates.
    if (operations_.unlink_at(folder_, names_.work, 0) != 0 && errno != ENOENT) {
        fail(ReplaceFailure::work_file, errno);
        return nullptr;
    }
    const int handle = ::openat(folder_, names_.work, CREATE_FRESH, PRIVATE_MODE);
    if (handle < 0) {
        fail(ReplaceFailure::work_file, errno);
        return nullptr;
    }
    work_made_ = true;
    std::FILE* stream = ::fdopen(handle, "wb");
    if (stream == nullptr) {
        fail(ReplaceFailure::work_file, errno);
        ::close(handle);
    }
    return stream;
}

ReplaceFailure FileReplacement::commit_work(std::FILE* work) {
    int error = 0;
    if (std::fflush(work) != 0) error = errno;
    if (error == 0 && ::fchmod(fileno(work), mode_) != 0) error = errno;
    if (error == 0 && ::fsync(fileno(work)) != 0) error = errno;
    if (std::fclose(work) != 0 && error == 0) error = errno;
    return error != 0 ? fail(ReplaceFailure::work_file, error) : ReplaceFailure::none;
}

ReplaceFailure FileReplacement::copy_to_backup() {
    const int handle = ::openat(here_, names_.backup_work, CREATE_FRESH, PRIVATE_MODE);
    if (handle < 0) return fail(ReplaceFailure::backup, errno);
    backup_work_made_ = true;
    static uint8_t buffer[COPY_BYTES];
    off_t offset = 0;
    ReplaceFailure failure = ReplaceFailure::none;
    for (;;) {
        const ssize_t count = ::pread(file_, buffer, sizeof buffer, offset);
        if (count < 0 && errno == EINTR) continue;
        if (count < 0) {
            failure = fail(ReplaceFailure::read_failed, errno);
            break;
        }
        if (count == 0) break;
        if (!drive_detail::write_fully(handle, static_cast<uint64_t>(offset), buffer, static_cast<std::size_t>(count))) {
            failure = fail(ReplaceFailure::backup, errno);
            break;
        }
        offset += count;
    }
    if (failure == ReplaceFailure::none && (::fchmod(handle, mode_) != 0 || ::fsync(handle) != 0)) {
        failure = fail(ReplaceFailure::backup, errno);
    }
    if (::close(handle) != 0 && failure == ReplaceFailure::none) failure = fail(ReplaceFailure::backup, errno);
    return failure;
}

ReplaceFailure FileReplacement::make_backup() {
    if (operations_.unlink_at(here_, names_.backup_work, 0) != 0 && errno != ENOENT) {
        return fail(ReplaceFailure::backup, errno);
    }
    if (operations_.link_at(folder_, name_.c_str(), here_, names_.backup_work, 0) == 0) {
        backup_work_made_ = true;
        if (!reaches_the_file(here_, names_.backup_work)) return fail(ReplaceFailure::changed, ESTALE);
    } else {
        // Another file system, one without hard links, or links refused to this user: the
        // backup is a copy of what was opened.
        const ReplaceFailure copied = copy_to_backup();
        if (copied != ReplaceFailure::none) return copied;
    }
    return commit_folder(here_) ? ReplaceFailure::none : fail(ReplaceFailure::backup, errno);
}

ReplaceFailure FileReplacement::install() {
    const ReplaceFailure backed_up = make_backup();
    if (backed_up != ReplaceFailure::none) return backed_up;
    if (!reaches_the_file(folder_, name_.c_str())) return fail(ReplaceFailure::changed, ESTALE);
    if (operations_.rename_at(folder_, names_.work, folder_, name_.c_str()) != 0) {
        return fail(ReplaceFailure::install, errno);
    }
    work_made_ = false;
    ReplaceFailure late = ReplaceFailure::none;
    if (!commit_folder(folder_)) late = fail(ReplaceFailure::commit_folder, errno);
    // The previous backup goes only now that the new file is in place.
    if (operations_.rename_at(here_, names_.backup_work, here_, names_.backup) != 0) {
        backup_work_made_ = false;   // the only copy of the old file: keep it
        return fail(ReplaceFailure::backup_name, errno);
    }
    backup_work_made_ = false;
    if (!commit_folder(here_) && late == ReplaceFailure::none) late = fail(ReplaceFailure::commit_folder, errno);
    return late;
}

}  // namespace platform
