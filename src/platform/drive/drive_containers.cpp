// Disk image containers: a PC-98 emulator header before the sectors (.hdi, .fdi, .nhd) or a
// footer after them (a fixed .vhd), recognised by their signatures and by header fields that
// must agree with each other and with the file's size.
#include "platform/drive/drive_containers.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "platform/drive/drive_io.h"
#include "platform/layout/byte_order.h"
#include "platform/layout/container_layout.h"

namespace platform::drive_detail {
namespace {

bool plausible_sector_size(uint64_t bytes) {
    return bytes == 128 || bytes == 256 || bytes == 512 || bytes == 1024 || bytes == 2048 || bytes == 4096;
}

// A PC-98 diskette has two surfaces and at most some 80 cylinders; a hard disk has more of
// either. The header's drive type differs between emulators, so the geometry names the image.
constexpr uint32_t DISKETTE_MAX_HEADS = 2;
constexpr uint32_t DISKETTE_MAX_CYLINDERS = 86;

// The geometry a header gives, checked against itself: every count set, the disk's size the
// product of them.
struct HeaderGeometry {
    uint64_t header_bytes = 0;
    uint64_t sector_bytes = 0;
    uint64_t sectors_per_track = 0;
    uint64_t heads = 0;
    uint64_t cylinders = 0;

    uint64_t disk_bytes() const { return sector_bytes * sectors_per_track * heads * cylinders; }
    // The header holds at least its own fields and ends inside the file; every count is set.
    bool usable(uint64_t fields_end, uint64_t file_bytes) const {
        return header_bytes >= fields_end && header_bytes < file_bytes && plausible_sector_size(sector_bytes) &&
               sectors_per_track >= 1 && sectors_per_track <= 255 && heads >= 1 && heads <= 255 && cylinders >= 1 &&
               cylinders <= 65535;
    }
};

// The disk behind a header, cut to what the file holds (a copy cut short still opens, like a
// raw image cut short: its missing sectors fail to read).
void place_behind_header(const HeaderGeometry& g, uint64_t file_bytes, ContainerKind kind, Container& out) {
    out.kind = kind;
    out.offset = g.header_bytes;
    out.length = std::min(g.disk_bytes(), file_bytes - g.header_bytes);
    out.sector_bytes = static_cast<uint32_t>(g.sector_bytes);
    out.heads = static_cast<uint32_t>(g.heads);
    out.sectors_per_track = static_cast<uint32_t>(g.sectors_per_track);
}

// An .hdi or .fdi header: the first word zero, a usable geometry, and a disk size equal to the
// product of that geometry.
bool pc98_header_container(const uint8_t* start, uint64_t file_bytes, Container& out) {
    using namespace pc98_header;
    if (load_le32(start + ZERO) != 0) return false;
    HeaderGeometry g;
    g.header_bytes = load_le32(start + HEADER_BYTES);
    g.sector_bytes = load_le32(start + SECTOR_BYTES);
    g.sectors_per_track = load_le32(start + SECTORS_PER_TRACK);
    g.heads = load_le32(start + HEADS);
    g.cylinders = load_le32(start + CYLINDERS);
    if (!g.usable(FIELDS_END, file_bytes) || load_le32(start + DATA_BYTES) != g.disk_bytes()) return false;
    const bool diskette = g.heads <= DISKETTE_MAX_HEADS && g.cylinders <= DISKETTE_MAX_CYLINDERS;
    place_behind_header(g, file_bytes, diskette ? ContainerKind::Fdi : ContainerKind::Hdi, out);
    return true;
}

bool nhd_container(const uint8_t* start, uint64_t file_bytes, Container& out) {
    using namespace nhd_header;
    if (std::memcmp(start, SIGNATURE, SIGNATURE_BYTES) != 0) return false;
    HeaderGeometry g;
    g.header_bytes = load_le32(start + HEADER_BYTES);
    g.cylinders = load_le32(start + CYLINDERS);
    g.heads = load_le16(start + HEADS);
    g.sectors_per_track = load_le16(start + SECTORS_PER_TRACK);
    g.sector_bytes = load_le16(start + SECTOR_BYTES);
    if (!g.usable(FIELDS_END, file_bytes)) return false;
    place_behind_header(g, file_bytes, ContainerKind::Nhd, out);
    return true;
}

// A VHD's footer: its cookie, a checksum that matches, and a fixed disk whose size fits in the
// file before the footer. 0 when the footer is not a VHD's, 1 for a fixed disk, -1 (with the
// reason) for a VHD whose sectors are not in place.
int vhd_container(const uint8_t* footer, uint64_t file_bytes, Container& out, std::string& error) {
    using namespace vhd_footer;
    if (std::memcmp(footer, COOKIE, COOKIE_BYTES) != 0) return 0;
    if (load_be32(footer + CHECKSUM) != checksum(footer)) return 0;
    const uint32_t type = load_be32(footer + DISK_TYPE);
    if (type == DISK_DYNAMIC || type == DISK_DIFFERENCING) {
        error = std::string("a ") + (type == DISK_DYNAMIC ? "dynamic" : "differencing") +
                " VHD keeps its sectors in blocks, not in place: convert it to a fixed VHD or a raw image";
        return -1;
    }
    if (type != DISK_FIXED) return 0;
    out.kind = ContainerKind::Vhd;
    out.offset = 0;
    out.length = std::min(load_be64(footer + CURRENT_SIZE), file_bytes - BYTES);
    out.sector_bytes = SECTOR_BYTES;
    return 1;
}

}  // namespace

bool find_container(int fd, uint64_t file_bytes, Container& out, std::string& error) {
    out = Container{};
    out.length = file_bytes;
    if (file_bytes > vhd_footer::BYTES) {
        std::array<uint8_t, vhd_footer::BYTES> footer{};
        if (read_fully(fd, file_bytes - footer.size(), footer.data(), footer.size())) {
            const int found = vhd_container(footer.data(), file_bytes, out, error);
            if (found != 0) return found > 0;
        }
    }
    std::array<uint8_t, nhd_header::FIELDS_END> start{};
    static_assert(nhd_header::FIELDS_END >= pc98_header::FIELDS_END);
    if (file_bytes <= start.size() || !read_fully(fd, 0, start.data(), start.size())) return true;
    Container found;
    if (nhd_container(start.data(), file_bytes, found) || pc98_header_container(start.data(), file_bytes, found))
        out = found;
    return true;
}

bool offset_container(uint64_t offset, uint64_t file_bytes, Container& out, std::string& error) {
    if (offset >= file_bytes) {
        error = "offset=" + std::to_string(offset) + " lies at or past the end of the " + std::to_string(file_bytes) +
                " bytes there are";
        return false;
    }
    out = Container{};
    out.kind = ContainerKind::Offset;
    out.offset = offset;
    out.length = file_bytes - offset;
    return true;
}

const char* container_name(ContainerKind kind) {
    switch (kind) {
    case ContainerKind::None: return "";
    case ContainerKind::Offset: return "offset";
    case ContainerKind::Hdi: return "HDI";
    case ContainerKind::Fdi: return "FDI";
    case ContainerKind::Nhd: return "NHD";
    case ContainerKind::Vhd: return "VHD";
    }
    return "";
}

}  // namespace platform::drive_detail
