#include "disk/drive_params.h"

#include <array>

#include "platform/drive/drive_services.h"
#include "platform/layout/byte_order.h"
#include "platform/layout/dpb_layout.h"
#include "platform/layout/volume_areas.h"

namespace {

constexpr int DPB_REJECTED = 0xFF;
constexpr int FIRST_PACKET_DOS = 4;       // DOS 4 brought the word field and the I/O packet
constexpr uint32_t CLASSIC_LAST_SECTOR = 0xFFFF;

}  // namespace

int major_dos_version() {
    return platform::dos_version();
}

int read_drive_params(int drive, DriveParams& out) {
    std::array<uint8_t, platform::DPB_BYTES> block{};
    if (platform::dos_get_dpb(drive, block.data()) == DPB_REJECTED) return 0;

    const uint8_t* b = block.data();
    out.drive = b[dpb::DRIVE];
    out.unit = b[dpb::UNIT];
    out.bytes_per_sector = load_le16(b + dpb::BYTES_PER_SECTOR);
    out.cluster_mask = b[dpb::CLUSTER_MASK];
    out.cluster_shift = b[dpb::CLUSTER_SHIFT];
    out.reserved_sectors = load_le16(b + dpb::RESERVED_SECTORS);
    out.fat_count = b[dpb::FAT_COUNT];
    out.root_entries = load_le16(b + dpb::ROOT_ENTRIES);
    out.first_data_sector = load_le16(b + dpb::FIRST_DATA_SECTOR);
    out.highest_cluster = load_le16(b + dpb::HIGHEST_CLUSTER);

    const uint8_t* tail;
    if (major_dos_version() < FIRST_PACKET_DOS) {
        out.sectors_per_fat = b[dpb::SECTORS_PER_FAT];
        tail = b + dpb::TAIL_DOS3;
    } else {
        out.sectors_per_fat = load_le16(b + dpb::SECTORS_PER_FAT);
        tail = b + dpb::TAIL_DOS4;
    }
    out.root_dir_sector = load_le16(tail + dpb::TAIL_ROOT_DIR_SECTOR);
    out.driver_header = load_le32(tail + dpb::TAIL_DRIVER_HEADER);
    out.media = tail[dpb::TAIL_MEDIA];
    out.access_flag = tail[dpb::TAIL_ACCESS_FLAG];
    out.next_block = load_le32(tail + dpb::TAIL_NEXT_BLOCK);
    out.free_search_cluster = load_le16(tail + dpb::TAIL_FREE_SEARCH);
    return 1;
}

int absolute_io(int op, int drive, uint32_t first_sector, uint16_t count, void* buffer) {
    if (op != ABS_READ && op != ABS_WRITE) return -1;
    // The classic register form carries the sector number in DX, so it cannot name a
    // sector above 65535; the DOS 4 packet form carries 32 bits for every drive.
    if (major_dos_version() < FIRST_PACKET_DOS && first_sector > CLASSIC_LAST_SECTOR) return -1;
    if (op == ABS_READ) return platform::dos_absolute_read(drive, first_sector, count, buffer);
    return platform::dos_absolute_write(drive, first_sector, count, buffer);
}

int shared_read(int drive, uint32_t first_sector, uint16_t count, void* buffer) {
    if (major_dos_version() < FIRST_PACKET_DOS && first_sector > CLASSIC_LAST_SECTOR) return -1;
    return platform::dos_absolute_read_shared(drive, first_sector, count, buffer);
}

int disk_reset() {
    return platform::dos_disk_reset();
}

int begin_write_batch(int drive, uint32_t first_sector, uint32_t count) {
    return platform::dos_begin_write_batch(drive, first_sector, count);
}

uint32_t sectors_per_cluster(const DriveParams& params) {
    return params.cluster_mask + 1u;
}

uint32_t bytes_per_cluster(const DriveParams& params) {
    return sectors_per_cluster(params) * params.bytes_per_sector;
}

uint32_t first_sector_of_cluster(const DriveParams& params, uint32_t cluster) {
    return volume_areas::cluster_first_sector(params.first_data_sector, sectors_per_cluster(params), cluster);
}

uint32_t cluster_of_sector(const DriveParams& params, uint32_t sector) {
    return volume_areas::sector_cluster(params.first_data_sector, sectors_per_cluster(params), sector);
}

uint32_t first_fat_sector(const DriveParams& params, int copy) {
    return params.reserved_sectors + static_cast<uint32_t>(copy) * params.sectors_per_fat;
}

fat_layout::FatWidth fat_width(const DriveParams& params) {
    return fat_layout::fat_width_for(params.highest_cluster);
}

bool fat_is_16bit(const DriveParams& params) {
    return fat_width(params) == fat_layout::FatWidth::FAT16;
}

bool fat_is_32bit(const DriveParams& params) {
    return fat_width(params) == fat_layout::FatWidth::FAT32;
}

uint32_t data_capacity(const DriveParams& params) {
    if (params.highest_cluster < 1) return 0;
    return (static_cast<uint32_t>(params.highest_cluster) - 1) * bytes_per_cluster(params);
}

uint32_t total_sectors(const DriveParams& params) {
    return first_sector_of_cluster(params, static_cast<uint32_t>(params.highest_cluster) + 1);
}
