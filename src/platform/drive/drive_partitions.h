// Internal to the drive table: finding a volume in a partition table.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/drive/drive_containers.h"

namespace platform::drive_detail {

constexpr std::size_t FIRST_SECTOR_BYTES = 512;
constexpr int MAX_LOGICAL_PARTITIONS = 128;   // bounds the walk of a looping extended chain
constexpr int MAX_PARTITION_NUMBER = MAX_LOGICAL_PARTITIONS + 4;

// Where a drive's volume lies in its image or device.
struct VolumeArea {
    uint64_t offset = 0;            // byte offset of the volume in the file
    uint64_t available_bytes = 0;   // bytes of the image, partition or container's disk from offset on
    bool bounded = false;           // a partition or a container ends the volume at available_bytes
    int partition = 0;              // the partition taken (given or found), 0 for a whole disk
};

// Places the volume inside the container's disk: the whole disk, a chosen partition (partition
// > 0, Linux's numbering: 1-4 primary, 5 on logical; 1-16 in a PC-98 table), or the first
// partition holding a FAT12, FAT16 or FAT32 volume when the disk's first sector is a partition table
// (a PC/AT master boot record, or the PC-98 table of a PC-98 hard disk container). false with
// the reason in error.
bool place_volume(int fd, bool block_device, const Container& container, int partition, VolumeArea& area,
                  std::string& error);

}  // namespace platform::drive_detail
