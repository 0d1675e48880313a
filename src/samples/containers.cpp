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
    if (disk.size() != g.bytes()) throw std::length_error("the disk does not match its geometry");
}

}  // namespace

std::vector<uint8_t> wrap_pc98_header(const std::vector<uint8_t>& disk, const DiskGeometry& g) {
    using namespace pc98_header;
    require_size(disk, g);
    std::vector<uint8_t> header(kUsualHeaderBytes, 0);
    store_le32(&header[kHeaderBytes], kUsualHeaderBytes);
    store_le32(&header[kDataBytes], static_cast<uint32_t>(g.bytes()));
    store_le32(&header[kSectorBytes], g.sector_bytes);
    store_le32(&header[kSectorsPerTrack], g.sectors_per_track);
    store_le32(&header[kHeads], g.heads);
    store_le32(&header[kCylinders], g.cylinders);
    return header_then_disk(header, disk);
}

std::vector<uint8_t> wrap_nhd(const std::vector<uint8_t>& disk, const DiskGeometry& g, const char* comment) {
    using namespace nhd_header;
    require_size(disk, g);
    std::vector<uint8_t> header(kUsualHeaderBytes, 0);
    std::memcpy(header.data(), kSignature, kSignatureBytes);
    std::memcpy(&header[kComment], comment, std::min<std::size_t>(std::strlen(comment), 255));
    store_le32(&header[kHeaderBytes], kUsualHeaderBytes);
    store_le32(&header[kCylinders], g.cylinders);
    store_le16(&header[kHeads], static_cast<uint16_t>(g.heads));
    store_le16(&header[kSectorsPerTrack], static_cast<uint16_t>(g.sectors_per_track));
    store_le16(&header[kSectorBytes], static_cast<uint16_t>(g.sector_bytes));
    return header_then_disk(header, disk);
}

std::vector<uint8_t> wrap_fixed_vhd(const std::vector<uint8_t>& disk) {
    using namespace vhd_footer;
    std::vector<uint8_t> footer(kBytes, 0);
    std::memcpy(footer.data(), kCookie, kCookieBytes);
    store_be32(&footer[kFeatures], kFeaturesReserved);
    store_be32(&footer[kFormatVersion], kVersion);
    store_be64(&footer[kDataOffset], kNoDataOffset);
    std::memcpy(&footer[kCreatorApplication], "tavi", 4);
    std::memcpy(&footer[kCreatorHostOs], "Wi2k", 4);
    store_be64(&footer[kOriginalSize], disk.size());
    store_be64(&footer[kCurrentSize], disk.size());
    // The geometry a BIOS would be told: 16 heads of 63 sectors, as many cylinders as fit.
    const uint64_t cylinders = std::min<uint64_t>(disk.size() / (16 * 63 * 512), 65535);
    footer[kGeometry] = static_cast<uint8_t>(cylinders >> 8);
    footer[kGeometry + 1] = static_cast<uint8_t>(cylinders);
    footer[kGeometry + 2] = 16;
    footer[kGeometry + 3] = 63;
    store_be32(&footer[kDiskType], kDiskFixed);
    for (std::size_t i = 0; i < 16; ++i) footer[kUniqueId + i] = static_cast<uint8_t>(0x5A ^ i);
    store_be32(&footer[kChecksum], checksum(footer.data()));
    std::vector<uint8_t> image = disk;
    image.insert(image.end(), footer.begin(), footer.end());
    return image;
}

std::vector<uint8_t> build_pc98_disk(const DiskGeometry& g, uint8_t sid, const std::vector<uint8_t>& volume) {
    using namespace pc98_partitions;
    const uint64_t cylinder_bytes = static_cast<uint64_t>(g.sector_bytes) * g.sectors_per_track * g.heads;
    std::vector<uint8_t> disk(g.bytes(), 0);
    if (cylinder_bytes + volume.size() > disk.size()) throw std::length_error("the volume does not fit the disk");
    std::copy(volume.begin(), volume.end(), disk.begin() + static_cast<long>(cylinder_bytes));
    // A loader that only says what it is: its jump skips the mark.
    disk[0] = 0xEB;
    disk[1] = 0x0A;
    std::memcpy(&disk[kIplMark], kIplMarkText, sizeof kIplMarkText - 1);
    uint8_t* e = &disk[kTableSector * g.sector_bytes];
    e[kMid] = 0xA0;   // bootable, DOS
    e[kSid] = sid;
    e[kIplSector] = 0;
    e[kIplHead] = 0;
    store_le16(e + kIplCylinder, 1);
    e[kStartSector] = 0;
    e[kStartHead] = 0;
    store_le16(e + kStartCylinder, 1);
    e[kEndSector] = static_cast<uint8_t>(g.sectors_per_track - 1);
    e[kEndHead] = static_cast<uint8_t>(g.heads - 1);
    store_le16(e + kEndCylinder, static_cast<uint16_t>(g.cylinders - 1));
    std::memcpy(e + kName, "MS-DOS 5.00     ", 16);
    return disk;
}

}  // namespace samples
