// Helpers for the DOS file service tests: whole files in and out through handles, patterned
// contents, packed DOS dates, and raw access to an image's bytes for damage.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/dosfs/dos_files.h"
#include "platform/drive/drive_services.h"
#include "support/volume.h"

namespace dosfs_test {

inline std::string pattern(std::size_t length, unsigned seed = 1) {
    std::string bytes(length, '\0');
    uint32_t state = seed * 2654435761u + 1;
    for (auto& byte : bytes) {
        state = state * 1103515245u + 12345u;
        byte = static_cast<char>(state >> 16);
    }
    return bytes;
}

inline uint16_t pack_date(int y, int m, int d) { return static_cast<uint16_t>(((y - 1980) << 9) | (m << 5) | d); }
inline uint16_t pack_time(int h, int m, int s) { return static_cast<uint16_t>((h << 11) | (m << 5) | (s / 2)); }

// Creates path and writes bytes in pieces of piece bytes; the DOS result of the first failure.
inline int write_whole(const std::string& path, const std::string& bytes, std::size_t piece = 32768) {
    int handle = 0;
    int result = platform::dos_create(path, 0, handle);
    if (result != platform::DOS_OK) return result;
    for (std::size_t at = 0; at < bytes.size() && result == platform::DOS_OK; at += piece) {
        const uint32_t n = static_cast<uint32_t>(std::min(piece, bytes.size() - at));
        uint32_t done = 0;
        result = platform::dos_write(handle, bytes.data() + at, n, done);
        if (result == platform::DOS_OK && done != n) result = -1;
    }
    const int closed = platform::dos_close(handle);
    return result != platform::DOS_OK ? result : closed;
}

// Reads a whole file through a handle in pieces; the DOS result of the first failure.
inline int read_whole(const std::string& path, std::string& bytes, std::size_t piece = 20000) {
    bytes.clear();
    int handle = 0;
    int result = platform::dos_open(path, platform::DOS_OPEN_READ, handle);
    if (result != platform::DOS_OK) return result;
    std::vector<char> chunk(piece);
    for (;;) {
        uint32_t done = 0;
        result = platform::dos_read(handle, chunk.data(), static_cast<uint32_t>(piece), done);
        bytes.append(chunk.data(), done);
        if (result != platform::DOS_OK || done == 0) break;
    }
    platform::dos_close(handle);
    return result;
}

inline bool listed(const std::vector<platform::DosFindEntry>& entries, const std::string& name) {
    for (const auto& entry : entries)
        if (entry.name == name) return true;
    return false;
}

// One 512-byte sector of drive A as the drive reads it.
inline std::vector<uint8_t> drive_a_sector(uint32_t number) {
    std::vector<uint8_t> bytes(512);
    EXPECT_EQ(platform::dos_absolute_read(0, number, 1, bytes.data()), 0);
    return bytes;
}

// An image's bytes, changed in place (for damage the peers would not make).
inline void patch_image(const std::string& image, uint64_t offset, const std::vector<uint8_t>& bytes) {
    std::vector<uint8_t> all = tavi_test::read_file_bytes(image);
    ASSERT_LE(offset + bytes.size(), all.size());
    std::copy(bytes.begin(), bytes.end(), all.begin() + static_cast<std::ptrdiff_t>(offset));
    ASSERT_TRUE(tavi_test::write_file_bytes(image, all));
}

}  // namespace dosfs_test
