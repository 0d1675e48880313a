/*
 * Turns raw disk contents into the file formats that emulators read, and lays out a partitioned
 * PC-98 disk. The two PC-98 wrappers check the disk against its geometry and put a header in
 * front, while the fixed VHD wrapper appends a footer and leaves the data at offset 0.
 * build_pc98_disk works one step earlier: its result is a plain disk that a wrapper can then take.
 */
#include "samples/containers.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "platform/layout/byte_order.h"
#include "platform/layout/container_layout.h"

namespace samples {
namespace {

std::vector<uint8_t> header_then_disk(std::vector<uint8_t> header, const std::vector<uint8_t>& disk) {
    header.insert(header.end(), disk.begin(), disk.end());
    return header;
}

void require_size(const std::vector<uint8_t>& disk, const DiskGeometry& g) {
    // Checked before any header is built, because the header repeats the geometry and a reader
    // computes sector positions from it.
    if (disk.size() != g.bytes()) throw std::length_error("the disk does not match its geometry");
}

}  // namespace

std::vector<uint8_t> wrap_pc98_header(const std::vector<uint8_t>& disk, const DiskGeometry& g) {
    using namespace pc98_header;
    require_size(disk, g);
    std::vector<uint8_t> header(USUAL_HEADER_BYTES, 0);
    store_le32(&header[HEADER_BYTES], USUAL_HEADER_BYTES);
    store_le32(&header[DATA_BYTES], static_cast<uint32_t>(g.bytes()));
    store_le32(&header[SECTOR_BYTES], g.sector_bytes);
    store_le32(&header[SECTORS_PER_TRACK], g.sectors_per_track);
    store_le32(&header[HEADS], g.heads);
    store_le32(&header[CYLINDERS], g.cylinders);
    return header_then_disk(header, disk);
}

std::vector<uint8_t> wrap_nhd(const std::vector<uint8_t>& disk, const DiskGeometry& g, const char* comment) {
    using namespace nhd_header;
    require_size(disk, g);
    std::vector<uint8_t> header(USUAL_HEADER_BYTES, 0);
    std::memcpy(header.data(), SIGNATURE, SIGNATURE_BYTES);
    // The comment is cut at 255 bytes; a shorter one is followed by the zeros of the fresh header.
    std::memcpy(&header[COMMENT], comment, std::min<std::size_t>(std::strlen(comment), 255));
    store_le32(&header[HEADER_BYTES], USUAL_HEADER_BYTES);
    store_le32(&header[CYLINDERS], g.cylinders);
    store_le16(&header[HEADS], static_cast<uint16_t>(g.heads));
    store_le16(&header[SECTORS_PER_TRACK], static_cast<uint16_t>(g.sectors_per_track));
    store_le16(&header[SECTOR_BYTES], static_cast<uint16_t>(g.sector_bytes));
    return header_then_disk(header, disk);
}

std::vector<uint8_t> wrap_fixed_vhd(const std::vector<uint8_t>& disk) {
    using namespace vhd_footer;
    std::vector<uint8_t> footer(BYTES, 0);
    std::memcpy(footer.data(), COOKIE, COOKIE_BYTES);
    store_be32(&footer[FEATURES], FEATURES_RESERVED);
    store_be32(&footer[FORMAT_VERSION], VERSION);
    store_be64(&footer[DATA_OFFSET], NO_DATA_OFFSET);
    std::memcpy(&footer[CREATOR_APPLICATION], "tavi", 4);
    std::memcpy(&footer[CREATOR_HOST_OS], "Wi2k", 4);
    store_be64(&footer[ORIGINAL_SIZE], disk.size());
    store_be64(&footer[CURRENT_SIZE], disk.size());
    // The geometry a BIOS would be told: 16 heads of 63 sectors, as many cylinders as fit.
    const uint64_t cylinders = std::min<uint64_t>(disk.size() / (16 * 63 * 512), 65535);
    // High byte first, like the other numbers of the footer. A 16 MB disk gives 32 whole cylinders
    // of 516,096 bytes; the remainder shows only in the size fields above.
    footer[GEOMETRY] = static_cast<uint8_t>(cylinders >> 8);
    footer[GEOMETRY + 1] = static_cast<uint8_t>(cylinders);
    footer[GEOMETRY + 2] = 16;
    footer[GEOMETRY + 3] = 63;
    store_be32(&footer[DISK_TYPE], DISK_FIXED);
    for (std::size_t i = 0; i < 16; ++i) footer[UNIQUE_ID + i] = static_cast<uint8_t>(0x5A ^ i);
    // Must stay the last write: it sums up the finished footer, while its own field is still zero.
    store_be32(&footer[CHECKSUM], checksum(footer.data()));
    std::vector<uint8_t> image = disk;
    image.insert(image.end(), footer.begin(), footer.end());
    return image;
}

std::vector<uint8_t> build_pc98_disk(const DiskGeometry& g, uint8_t sid, const std::vector<uint8_t>& volume) {
    using namespace pc98_partitions;
    const uint64_t cylinder_bytes = static_cast<uint64_t>(g.sector_bytes) * g.sectors_per_track * g.heads;
    std::vector<uint8_t> disk(g.bytes(), 0);
    // The volume starts at cylinder 1, so a whole cylinder is needed besides it. Without this
    // check the copy below could run past the end of disk.
    if (cylinder_bytes + volume.size() > disk.size()) throw std::length_error("the volume does not fit the disk");
    std::copy(volume.begin(), volume.end(), disk.begin() + static_cast<long>(cylinder_bytes));
    // A loader that only says what it is: its jump skips the mark.
    disk[0] = 0xEB;
    // The two bytes are a short jump over the next ten, to byte 12.
    disk[1] = 0x0A;
    std::memcpy(&disk[IPL_MARK], IPL_MARK_TEXT, sizeof IPL_MARK_TEXT - 1);
    uint8_t* e = &disk[TABLE_SECTOR * g.sector_bytes];
    e[MID] = 0xA0;   // bootable, DOS
    e[SID] = sid;
    e[IPL_SECTOR] = 0;
    e[IPL_HEAD] = 0;
    store_le16(e + IPL_CYLINDER, 1);
    e[START_SECTOR] = 0;
    e[START_HEAD] = 0;
    store_le16(e + START_CYLINDER, 1);
    // End positions are inclusive and counted from 0: 17 sectors, 8 heads and 100 cylinders give
    // 16, 7 and 99. The entry runs to the end of the disk even if the volume is smaller.
    e[END_SECTOR] = static_cast<uint8_t>(g.sectors_per_track - 1);
    e[END_HEAD] = static_cast<uint8_t>(g.heads - 1);
    store_le16(e + END_CYLINDER, static_cast<uint16_t>(g.cylinders - 1));
    // Exactly 16 bytes, padded with spaces and without the closing zero.
    std::memcpy(e + NAME, "MS-DOS 5.00     ", 16);
    return disk;
}

}  // namespace samples
