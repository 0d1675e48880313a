// Internal to the drive table: the drive items of the command line and TAVI_DRIVES.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace platform::drive_detail {

struct SectorRange {
    uint64_t first = 0;
    uint64_t last = 0;
};

// Whether any of the count sectors from first lies in ranges.
bool in_ranges(const std::vector<SectorRange>& ranges, uint64_t first, uint64_t count);

// An item "A=PATH[,ro|,rw][,part=N][,offset=BYTES][,bad=LIST][,badw=LIST]" taken apart.
struct DriveItem {
    int letter = -1;                // 0 = A:
    std::string path;
    bool read_only = false;
    bool read_write = false;        // rw: written even when the file's mode grants no writes
    int partition = 0;
    bool offset_given = false;      // offset=: the disk starts there, no container is looked for
    uint64_t offset = 0;
    std::vector<SectorRange> bad_reads;
    std::vector<SectorRange> bad_writes;
};

// false with a message in error when the item is malformed.
bool parse_item(const std::string& item, DriveItem& out, std::string& error);

}  // namespace platform::drive_detail
