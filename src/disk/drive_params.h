// Drive parameters from the DOS drive parameter block, and absolute sector I/O.
#pragma once

#include <cstdint>

#include "platform/layout/fat_layout.h"

struct DriveParams {
    uint8_t drive = 0;
    uint8_t unit = 0;
    uint16_t bytes_per_sector = 0;
    uint8_t cluster_mask = 0;
    uint8_t cluster_shift = 0;
    uint16_t reserved_sectors = 0;
    uint8_t fat_count = 0;
    uint16_t root_entries = 0;
    uint32_t first_data_sector = 0;
    uint32_t highest_cluster = 0;
    uint32_t sectors_per_fat = 0;
    uint32_t root_dir_sector = 0;
    uint32_t driver_header = 0;
    uint8_t media = 0;
    uint8_t access_flag = 0;
    uint32_t next_block = 0;
    uint32_t free_search_cluster = 0;
    // FAT32's own fields, from DOS 7.1's extended block (0 on FAT12/FAT16): the extended flags
    // (bits 0-3 the active FAT, bit 7 set when only that FAT is kept), the FSInfo and backup
    // boot sectors (FFFFh: none) and the root directory's first cluster.
    uint16_t ext_flags = 0;
    uint16_t fsinfo_sector = 0;
    uint16_t backup_boot_sector = 0;
    uint32_t root_cluster = 0;
};

constexpr int ABS_READ = 0x25;
constexpr int ABS_WRITE = 0x26;

int major_dos_version();
int read_drive_params(int drive, DriveParams& out);     // 1 filled, 0 rejected
int absolute_io(int op, int drive, uint32_t first_sector, uint16_t count, void* buffer);  // 0 / -1
// An absolute read that several threads may make at once, while no other drive call is made:
// the same sectors and failures as absolute_io's, read from the disk itself (platform::
// dos_absolute_read_shared). 0 / -1.
int shared_read(int drive, uint32_t first_sector, uint16_t count, void* buffer);
int disk_reset();                                       // 0 / -1: a write was not kept
// One operation's writes of count sectors from first_sector, made one call a sector and then
// durable all at once by the disk_reset that must end it on every path (see
// platform::dos_begin_write_batch). 0 / -1: nothing may be written.
int begin_write_batch(int drive, uint32_t first_sector, uint32_t count);

// Derived quantities, always worked out from the record.
uint32_t sectors_per_cluster(const DriveParams& params);
uint32_t bytes_per_cluster(const DriveParams& params);
uint32_t first_sector_of_cluster(const DriveParams& params, uint32_t cluster);
uint32_t cluster_of_sector(const DriveParams& params, uint32_t sector);
uint32_t first_fat_sector(const DriveParams& params, int copy);
fat_layout::FatWidth fat_width(const DriveParams& params);   // by highest_cluster
bool fat_is_16bit(const DriveParams& params);
bool fat_is_32bit(const DriveParams& params);
uint32_t data_capacity(const DriveParams& params);       // (highest_cluster - 1) * bytes per cluster
uint32_t total_sectors(const DriveParams& params);       // last data sector + 1
