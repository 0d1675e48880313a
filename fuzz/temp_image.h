// The scratch image file of a fuzz target: one per process, removed at exit.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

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

// The scratch image's bytes as they are now.
inline std::vector<uint8_t> temp_image_bytes() {
    std::vector<uint8_t> bytes;
    std::FILE* file = std::fopen(temp_image_path().c_str(), "rb");
    if (file == nullptr) std::abort();
    uint8_t chunk[8192];
    for (std::size_t got; (got = std::fread(chunk, 1, sizeof chunk, file)) > 0;) bytes.insert(bytes.end(), chunk, chunk + got);
    std::fclose(file);
    return bytes;
}
