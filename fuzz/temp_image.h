// The scratch image file of a fuzz target: one per process, removed at exit.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

// A file system in memory when there is one (a disk reset syncs writable images), else /tmp.
inline const std::string& temp_image_path() {
    static const std::string path = [] {
        struct stat st {};
        const bool shm = ::stat("/dev/shm", &st) == 0 && S_ISDIR(st.st_mode) && ::access("/dev/shm", W_OK) == 0;
        std::string pattern = shm ? "/dev/shm/tavi-fuzz-XXXXXX" : "/tmp/tavi-fuzz-XXXXXX";
        const int fd = mkstemp(pattern.data());
        if (fd < 0) std::abort();
        close(fd);
        static std::string made(pattern);
        std::atexit([] { unlink(made.c_str()); });
        return made;
    }();
    return path;
}
