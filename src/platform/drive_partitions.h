// Internal to the drive table: finding a volume in a partition table.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace platform::drive_detail {

constexpr std::size_t kFirstSectorBytes = 512;
constexpr int kMaxLogicalPartitions = 128;   // bounds the walk of a looping extended chain
constexpr int kMaxPartitionNumber = kMaxLogicalPartitions + 4;

// Where a drive's volume lies in its image or device.
struct VolumeArea {
    uint64_t offset = 0;            // byte offset of the volume
    uint64_t available_bytes = 0;   // bytes of the image or partition from offset on
    bool limited_by_partition = false;
};

// Places the volume: the whole image, a chosen partition (partition > 0, Linux's numbering: 1-4
// primary, 5 on logical), or the first partition holding a FAT12/FAT16 volume when sector 0 is
// a partition table. false with the reason in error.
bool place_volume(int fd, bool block_device, int partition, VolumeArea& area, std::string& error);

}  // namespace platform::drive_detail
