// The containers that emulators keep disks in, wrapped around a disk built in memory: the
// PC-98 emulators' headers (.hdi, .fdi, .nhd), a fixed VHD's footer, and the PC-98 partition
// table of a hard disk.
#pragma once

#include <cstdint>
#include <vector>

namespace samples {

struct DiskGeometry {
    uint32_t sector_bytes = 512;
    uint32_t sectors_per_track = 17;
    uint32_t heads = 8;
    uint32_t cylinders = 0;

    uint64_t bytes() const {
        return static_cast<uint64_t>(sector_bytes) * sectors_per_track * heads * cylinders;
    }
};

// An .hdi or .fdi image: a 4096-byte header of the geometry, then the disk (of g.bytes()).
std::vector<uint8_t> wrap_pc98_header(const std::vector<uint8_t>& disk, const DiskGeometry& g);
// An .nhd image: the 512-byte header with its signature, then the disk.
std::vector<uint8_t> wrap_nhd(const std::vector<uint8_t>& disk, const DiskGeometry& g, const char* comment);
// A fixed VHD: the disk, then its footer.
std::vector<uint8_t> wrap_fixed_vhd(const std::vector<uint8_t>& disk);

// A PC-98 hard disk of geometry g: a loader marked "IPL1" in sector 0, the partition table in
// sector 1 with one active FAT partition of system type sid from the start of cylinder 1 to
// the end of the disk, and volume there.
std::vector<uint8_t> build_pc98_disk(const DiskGeometry& g, uint8_t sid, const std::vector<uint8_t>& volume);

}  // namespace samples
