// Internal to the drive table: the containers a disk image may come in (PC-98 emulator headers,
// a fixed VHD's footer, an offset the user gives), mapped to the raw disk inside them, so that
// the rest of the table sees a plain disk at an offset of the file.
#pragma once

#include <cstdint>
#include <string>

namespace platform::drive_detail {

enum class ContainerKind { None, Offset, Hdi, Fdi, Nhd, Vhd };

struct Container {
    ContainerKind kind = ContainerKind::None;
    uint64_t offset = 0;               // the raw disk's first byte in the file
    uint64_t length = 0;               // the raw disk's bytes that the file holds
    uint32_t sector_bytes = 0;         // the disk's sector size, 0 when the container gives none
    uint32_t heads = 0;                // the geometry of a PC-98 disk, for its partition table
    uint32_t sectors_per_track = 0;
};

// What the file of file_bytes bytes holds: a container recognised by its signature or header
// fields, or a raw disk (kind None, the whole file). false with the reason in error for a
// container whose disk cannot be reached as a plain volume (a dynamic VHD).
bool find_container(int fd, uint64_t file_bytes, Container& out, std::string& error);

// The user's offset=BYTES: the raw disk from there to the end of the file. false with the
// reason when the file is not that long.
bool offset_container(uint64_t offset, uint64_t file_bytes, Container& out, std::string& error);

// "HDI", "FDI", "NHD", "VHD", "offset", or "" for a raw disk.
const char* container_name(ContainerKind kind);

}  // namespace platform::drive_detail
