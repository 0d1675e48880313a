// File services the installer needs beyond the standard library: committing a file's data
// to the disk (DOS INT 21h AH=68h), the file's permission bits, and whether two names reach
// one file. Kept inline so that a program which links no platform library can use them.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>

namespace platform {

// Flushes the stream's buffer and waits until the system has the data on the disk.
inline bool dos_commit_file(std::FILE* stream) {
    if (std::fflush(stream) != 0) return false;
    return fsync(fileno(stream)) == 0;
}

// Gives path the permission bits of model, so a rewritten program stays executable.
inline bool copy_permission_bits(const char* model, const char* path) {
    struct stat info;
    if (stat(model, &info) != 0) return false;
    return chmod(path, info.st_mode & 07777) == 0;
}

// True when both names exist and reach the same file (hard links and symbolic links
// included).
inline bool same_file(const char* first, const char* second) {
    struct stat a, b;
    if (stat(first, &a) != 0 || stat(second, &b) != 0) return false;
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Puts the directory entry changes of the directory holding path on the disk, so that
// renames in it survive a power loss. Best effort: some file systems refuse.
inline void dos_commit_directory_of(const std::string& path) {
    const std::string::size_type slash = path.find_last_of('/');
    const std::string directory = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    const int descriptor = open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (descriptor < 0) return;
    fsync(descriptor);
    close(descriptor);
}

}  // namespace platform
