// Builds a FAT12, FAT16 or FAT32 volume byte by byte in memory: boot sector (and FAT32's FSInfo
// and backup boot sectors), FAT copies, root directory,
// subdirectories and file data. Damage (lost chains, loops, cross-links, deleted entries) is
// made with the same calls the clean parts use, so the sample makers say plainly what they do.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/layout/directory_entry.h"
#include "platform/layout/fat_layout.h"

namespace samples {

struct VolumeGeometry {
    uint16_t bytes_per_sector = 512;
    uint8_t sectors_per_cluster = 1;
    uint16_t reserved_sectors = 1;
    uint8_t fat_count = 2;
    uint16_t root_entries = 224;
    uint32_t total_sectors = 2880;
    uint8_t media = 0xF0;
    uint16_t sectors_per_track = 18;
    uint16_t heads = 2;
    uint32_t hidden_sectors = 0;      // the partition's first sector on a whole disk
    uint8_t drive_number = 0x00;      // 00h diskettes, 80h hard disks
    uint32_t volume_id = 0x19930507;
    std::string label = "NO NAME";    // the boot sector's copy, up to 11 characters
    // A FAT32 volume (root_entries is then 0 and the root a chain from cluster 2; at least
    // 65,525 clusters): the FSInfo sector is sector 1, the backup boot sector 6 (FSInfo's 7).
    bool fat32 = false;
};

// The FAT size and cluster count that fit the geometry, as a formatter works them out.
struct VolumeLayout {
    uint32_t sectors_per_fat = 0;
    uint32_t root_dir_sector = 0;
    uint32_t first_data_sector = 0;
    uint32_t clusters = 0;
    fat_layout::FatWidth width = fat_layout::FatWidth::FAT12;   // by the highest cluster, clusters + 1
};
VolumeLayout plan_layout(const VolumeGeometry& geometry);

// Attribute bits of directory entries, as the sample makers name them.
using dir_entry::ATTR_READ_ONLY;
using dir_entry::ATTR_HIDDEN;
using dir_entry::ATTR_SYSTEM;
using dir_entry::ATTR_VOLUME;
using dir_entry::ATTR_DIRECTORY;
using dir_entry::ATTR_ARCHIVE;

// FAT entries are kept as FAT32's 28-bit values and cut to the volume's width when the image is
// taken (0FFFFFFFh is FFFFh on FAT16, FFFh on FAT12).
constexpr uint32_t END_OF_CHAIN = fat_layout::end_mark(fat_layout::FatWidth::FAT32);
constexpr uint32_t BAD_CLUSTER = fat_layout::bad_mark(fat_layout::FatWidth::FAT32);
constexpr uint32_t FAT32_ROOT_CLUSTER = 2;
constexpr uint16_t FAT32_FSINFO_SECTOR = 1;
constexpr uint16_t FAT32_BACKUP_BOOT_SECTOR = 6;

uint16_t dos_date(int year, int month, int day);
uint16_t dos_time(int hour, int minute, int second);

// Where a directory lives: the root directory (cluster 0) or a subdirectory's chain.
struct DirRef {
    uint32_t first_cluster = 0;
};

class VolumeBuilder {
public:
    explicit VolumeBuilder(const VolumeGeometry& geometry);

    const VolumeGeometry& geometry() const { return geometry_; }
    const VolumeLayout& layout() const { return layout_; }
    uint32_t bytes_per_cluster() const;
    DirRef root() const { return DirRef{}; }

    // FAT entries, packed to the volume's width when the image is taken.
    void set_fat(uint32_t cluster, uint32_t value);
    uint32_t fat(uint32_t cluster) const;
    // Links the clusters in order and ends the chain.
    void link_chain(const std::vector<uint32_t>& clusters);
    // The next free run of count clusters from the allocation point on; they are not marked.
    std::vector<uint32_t> take_free(uint32_t count);

    // Bytes into the data area, cluster after cluster (the last one zero-padded).
    void write_clusters(const std::vector<uint32_t>& clusters, const std::vector<uint8_t>& bytes);
    uint8_t* sector(uint32_t number);

    // Entries: name is "NAME.EXT" (bytes, Shift-JIS allowed), or 11 raw bytes with raw = true.
    // Directories grow by a cluster when full; the root directory is fixed and must not overflow.
    void add_entry(DirRef dir, const std::string& name, uint8_t attributes, uint16_t date, uint16_t time,
                   uint32_t start_cluster, uint32_t size);
    // A file with its data in newly allocated clusters; returns its clusters.
    std::vector<uint32_t> add_file(DirRef dir, const std::string& name, const std::vector<uint8_t>& content,
                                   uint16_t date, uint16_t time, uint8_t attributes = ATTR_ARCHIVE);
    DirRef add_directory(DirRef parent, const std::string& name, uint16_t date, uint16_t time);
    void add_label(const std::string& label, uint16_t date, uint16_t time);
    // Marks the entry most recently added to dir as deleted (first name byte E5h).
    void delete_last_entry(DirRef dir);

    // The whole volume: the boot sector, every FAT copy and the rest.
    std::vector<uint8_t> image() const;

private:
    uint8_t* entry_slot(DirRef dir, std::size_t index);
    std::size_t entry_capacity(DirRef dir) const;
    void grow_directory(DirRef dir);
    void write_boot_sector(std::vector<uint8_t>& out) const;
    void write_fsinfo(std::vector<uint8_t>& out) const;
    uint32_t chain_of(DirRef dir) const;
    void write_fats(std::vector<uint8_t>& out) const;

    VolumeGeometry geometry_;
    VolumeLayout layout_;
    std::vector<uint8_t> bytes_;          // the whole volume; FAT areas filled by image()
    std::vector<uint32_t> fat_;           // clusters + 2 entries
    uint32_t next_free_ = 2;
    struct DirState {
        uint32_t first_cluster;
        std::size_t used;
    };
    std::vector<DirState> dirs_;
    DirState& dir_state(DirRef dir);
};

// A partition table entry of a whole-disk image.
struct PartitionSpec {
    uint8_t type = 0;
    uint32_t first_lba = 0;
    std::vector<uint8_t> volume;
};

// A disk of total_sectors 512-byte sectors with a master boot record holding the partitions.
std::vector<uint8_t> build_disk(uint32_t total_sectors, const std::vector<PartitionSpec>& partitions);

}  // namespace samples
