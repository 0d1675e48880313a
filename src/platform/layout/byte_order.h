// Little-endian fields of on-disk structures, read and written byte by byte: FAT structures
// keep words at odd offsets, so no struct is ever laid over a buffer.
#pragma once

#include <cstdint>

inline uint16_t load_le16(const uint8_t* bytes) {
    return static_cast<uint16_t>(bytes[0] | (bytes[1] << 8));
}

inline uint32_t load_le32(const uint8_t* bytes) {
    return static_cast<uint32_t>(bytes[0]) | (static_cast<uint32_t>(bytes[1]) << 8) |
           (static_cast<uint32_t>(bytes[2]) << 16) | (static_cast<uint32_t>(bytes[3]) << 24);
}

inline void store_le16(uint8_t* bytes, uint16_t value) {
    bytes[0] = static_cast<uint8_t>(value);
    bytes[1] = static_cast<uint8_t>(value >> 8);
}

inline void store_le32(uint8_t* bytes, uint32_t value) {
    bytes[0] = static_cast<uint8_t>(value);
    bytes[1] = static_cast<uint8_t>(value >> 8);
    bytes[2] = static_cast<uint8_t>(value >> 16);
    bytes[3] = static_cast<uint8_t>(value >> 24);
}

inline uint64_t load_le64(const uint8_t* bytes) {
    return static_cast<uint64_t>(load_le32(bytes)) | (static_cast<uint64_t>(load_le32(bytes + 4)) << 32);
}

inline void store_le64(uint8_t* bytes, uint64_t value) {
    store_le32(bytes, static_cast<uint32_t>(value));
    store_le32(bytes + 4, static_cast<uint32_t>(value >> 32));
}

// Big-endian fields, for the containers that keep their numbers that way (a VHD's footer).
inline uint32_t load_be32(const uint8_t* bytes) {
    return (static_cast<uint32_t>(bytes[0]) << 24) | (static_cast<uint32_t>(bytes[1]) << 16) |
           (static_cast<uint32_t>(bytes[2]) << 8) | static_cast<uint32_t>(bytes[3]);
}

inline uint64_t load_be64(const uint8_t* bytes) {
    return (static_cast<uint64_t>(load_be32(bytes)) << 32) | load_be32(bytes + 4);
}

inline void store_be32(uint8_t* bytes, uint32_t value) {
    bytes[0] = static_cast<uint8_t>(value >> 24);
    bytes[1] = static_cast<uint8_t>(value >> 16);
    bytes[2] = static_cast<uint8_t>(value >> 8);
    bytes[3] = static_cast<uint8_t>(value);
}

inline void store_be64(uint8_t* bytes, uint64_t value) {
    store_be32(bytes, static_cast<uint32_t>(value >> 32));
    store_be32(bytes + 4, static_cast<uint32_t>(value));
}
