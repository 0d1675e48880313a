// Internal to the drive table: whole transfers on a descriptor, and the size behind one.
#pragma once

#include <cstddef>
#include <cstdint>

namespace platform::drive_detail {

// pread/pwrite until every byte has moved; a short transfer (end of the image) is a failure.
bool read_fully(int fd, uint64_t offset, uint8_t* out, std::size_t length);
bool write_fully(int fd, uint64_t offset, const uint8_t* in, std::size_t length);

// Reads up to length bytes; the count of bytes that arrived before the end of the file or the
// first error.
std::size_t read_prefix(int fd, uint64_t offset, uint8_t* out, std::size_t length);

// The bytes of the image file or block device behind fd; 0 when that cannot be found.
uint64_t bytes_behind(int fd, bool block_device);

}  // namespace platform::drive_detail
