#include "disk/drive_params.h"

#include <array>
#include <vector>

#include "platform/drive/drive_services.h"
#include "platform/layout/boot_sector.h"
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

namespace {

// The fields both blocks have in the same places: up to the root entry count, and behind
// sectors-per-FAT (tail) the driver header, media, access flag and next block.
void read_shared_fields(const uint8_t* b, const uint8_t* tail, DriveParams& out) {
    out.drive = b[dpb::DRIVE];
    out.unit = b[dpb::UNIT];
    out.bytes_per_sector = load_le16(b + dpb::BYTES_PER_SECTOR);
    out.cluster_mask = b[dpb::CLUSTER_MASK];
    out.cluster_shift = b[dpb::CLUSTER_SHIFT];
    out.reserved_sectors = load_le16(b + dpb::RESERVED_SECTORS);
    out.fat_count = b[dpb::FAT_COUNT];
    out.root_entries = load_le16(b + dpb::ROOT_ENTRIES);
    out.driver_header = load_le32(tail + dpb::TAIL_DRIVER_HEADER);
    out.media = tail[dpb::TAIL_MEDIA];
    out.access_flag = tail[dpb::TAIL_ACCESS_FLAG];
    out.next_block = load_le32(tail + dpb::TAIL_NEXT_BLOCK);
}

// A FAT32 drive's parameters, from DOS 7.1's extended block: its 32-bit fields stand where the
// old block's 16-bit ones could not hold them.
int read_extended_params(int drive, DriveParams& out) {
    std::array<uint8_t, platform::EXT_DPB_BYTES> block{};
    if (platform::dos_get_ext_dpb(drive, block.data()) == DPB_REJECTED) return 0;
    const uint8_t* b = block.data();
    read_shared_fields(b, b + dpb::TAIL_DOS4, out);
    out.first_data_sector = load_le32(b + dpb::ext::FIRST_DATA_SECTOR);
    out.highest_cluster = load_le32(b + dpb::ext::HIGHEST_CLUSTER);
    out.sectors_per_fat = load_le32(b + dpb::ext::SECTORS_PER_FAT);
    out.free_search_cluster = load_le32(b + dpb::ext::FREE_SEARCH);
    out.ext_flags = load_le16(b + dpb::ext::EXT_FLAGS);
    out.fsinfo_sector = load_le16(b + dpb::ext::FSINFO_SECTOR);
    out.backup_boot_sector = load_le16(b + dpb::ext::BACKUP_BOOT_SECTOR);
    out.root_cluster = load_le32(b + dpb::ext::ROOT_CLUSTER);
    // No fixed root: it would begin behind the FATs, where the data area does.
    out.root_dir_sector = out.reserved_sectors + static_cast<uint32_t>(out.fat_count) * out.sectors_per_fat;
    return 1;
}

}  // namespace

int read_drive_params(int drive, DriveParams& out) {
    std::array<uint8_t, platform::DPB_BYTES> block{};
    // DOS's function 32h has no block for a FAT32 drive; DOS 7.1's extended one has.
    if (platform::dos_get_dpb(drive, block.data()) == DPB_REJECTED) {
        DriveParams wide;
        if (read_extended_params(drive, wide) == 0 || !fat_is_32bit(wide)) return 0;
        out = wide;
        return 1;
    }
    out = DriveParams{};

    const uint8_t* b = block.data();
    const bool dos3 = major_dos_version() < FIRST_PACKET_DOS;
    const uint8_t* tail = b + (dos3 ? dpb::TAIL_DOS3 : dpb::TAIL_DOS4);
    read_shared_fields(b, tail, out);
    out.first_data_sector = load_le16(b + dpb::FIRST_DATA_SECTOR);
    out.highest_cluster = load_le16(b + dpb::HIGHEST_CLUSTER);
    out.sectors_per_fat = dos3 ? b[dpb::SECTORS_PER_FAT] : load_le16(b + dpb::SECTORS_PER_FAT);
    out.root_dir_sector = load_le16(tail + dpb::TAIL_ROOT_DIR_SECTOR);
    out.free_search_cluster = load_le16(tail + dpb::TAIL_FREE_SEARCH);
    return 1;
}

int absolute_io(int op, int drive, uint32_t first_sector, uint16_t count, void* buffer) {
    if (op != ABS_READ && op != ABS_WRITE) return -1;
    // The classic register form carries the sector number in DX, so it cannot name a
    // sector above 65535; the DOS 4 packet form carries 32 bits for every drive.
    // DOS 7.1 reaches a FAT32 drive's sectors through its own 32-bit call under any version.
    if (major_dos_version() < FIRST_PACKET_DOS && first_sector > CLASSIC_LAST_SECTOR &&
        !platform::dos_drive_is_fat32(drive))
        return -1;
    if (op == ABS_READ) return platform::dos_absolute_read(drive, first_sector, count, buffer);
    return platform::dos_absolute_write(drive, first_sector, count, buffer);
}

int shared_read(int drive, uint32_t first_sector, uint16_t count, void* buffer) {
    if (major_dos_version() < FIRST_PACKET_DOS && first_sector > CLASSIC_LAST_SECTOR &&
        !platform::dos_drive_is_fat32(drive))
        return -1;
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

namespace {
bool fats_mirrored(const DriveParams& params) {
    return !fat_is_32bit(params) || (params.ext_flags & boot_sector::EXT_FLAGS_NOT_MIRRORED) == 0;
}
}  // namespace

int backup_boot_agrees(int drive, const DriveParams& params) {
    const uint32_t backup = params.backup_boot_sector;
    if (!fat_is_32bit(params) || backup == 0 || backup == boot_sector::NO_SECTOR || backup >= params.reserved_sectors)
        return BACKUP_BOOT_NONE;
    std::vector<uint8_t> first(params.bytes_per_sector), copy(params.bytes_per_sector);
    if (absolute_io(ABS_READ, drive, 0, 1, first.data()) != 0 || absolute_io(ABS_READ, drive, backup, 1, copy.data()) != 0)
        return BACKUP_BOOT_NONE;
    return first == copy ? 1 : 0;
}

int active_fat_copy(const DriveParams& params) {
    return fats_mirrored(params) ? 0 : params.ext_flags & boot_sector::EXT_FLAGS_ACTIVE_FAT;
}

bool fat_copy_kept(const DriveParams& params, int copy) {
    return fats_mirrored(params) || copy == active_fat_copy(params);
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

uint64_t data_capacity(const DriveParams& params) {
    if (params.highest_cluster < 1) return 0;
    return (static_cast<uint64_t>(params.highest_cluster) - 1) * bytes_per_cluster(params);
}

uint32_t total_sectors(const DriveParams& params) {
    return first_sector_of_cluster(params, static_cast<uint32_t>(params.highest_cluster) + 1);
}
