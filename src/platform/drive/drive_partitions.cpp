// Master boot records and the chain of extended boot records behind them, and the partition
// table of a PC-98 hard disk.
#include "platform/drive/drive_partitions.h"

#include <linux/fs.h>
#include <sys/ioctl.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/drive/drive_bpb.h"
#include "platform/drive/drive_io.h"
#include "platform/layout/boot_sector.h"
#include "platform/layout/byte_order.h"
#include "platform/layout/container_layout.h"

namespace platform::drive_detail {
namespace {

// The master boot record's partition table.
constexpr std::size_t MBR_TABLE = 0x1BE;
constexpr std::size_t MBR_ENTRY_BYTES = 16;
constexpr std::size_t MBR_ENTRY_STATUS = 0;
constexpr std::size_t MBR_ENTRY_TYPE = 4;
constexpr std::size_t MBR_ENTRY_FIRST_LBA = 8;
constexpr std::size_t MBR_ENTRY_SECTORS = 12;
constexpr std::size_t SIGNATURE_OFFSET = boot_sector::END_MARK;
constexpr uint64_t DEFAULT_LBA_BYTES = 512;

struct Partition {
    uint64_t first_lba = 0;
    uint64_t sectors = 0;
    uint8_t type = 0;
};

// The disk the partitions are read from: a file, from a byte offset on, in sectors of a size.
struct Disk {
    int fd = -1;
    uint64_t base = 0;
    uint64_t bytes = 0;
    uint64_t lba_bytes = DEFAULT_LBA_BYTES;

    bool read(uint64_t lba, uint8_t* out, std::size_t length) const {
        const uint64_t at = lba * lba_bytes;
        return at < bytes && length <= bytes - at && read_fully(fd, base + at, out, length);
    }
};

// The 55h AAh that ends a master or extended boot record.
bool has_end_mark(const uint8_t* sector) { return sector[SIGNATURE_OFFSET] == 0x55 && sector[SIGNATURE_OFFSET + 1] == 0xAA; }

bool is_extended_type(uint8_t type) { return type == 0x05 || type == 0x0F || type == 0x85; }

Partition mbr_entry(const uint8_t* sector, int index) {
    const uint8_t* e = sector + MBR_TABLE + static_cast<std::size_t>(index) * MBR_ENTRY_BYTES;
    return {load_le32(e + MBR_ENTRY_FIRST_LBA), load_le32(e + MBR_ENTRY_SECTORS), e[MBR_ENTRY_TYPE]};
}

// A sector is taken for a master boot record when it is not a usable boot sector itself, ends
// in the 55h AAh signature, every entry's status byte is 00h or 80h, and at least one entry
// describes a partition. A FAT boot sector that also carries a partition table (as some tools
// write for floppy-like USB sticks) is a boot sector: the BPB is checked first.
bool looks_like_mbr(const uint8_t* sector) {
    if (!has_end_mark(sector)) return false;
    bool any = false;
    for (int i = 0; i < 4; ++i) {
        const uint8_t status = sector[MBR_TABLE + static_cast<std::size_t>(i) * MBR_ENTRY_BYTES + MBR_ENTRY_STATUS];
        if (status != 0x00 && status != 0x80) return false;
        Partition p = mbr_entry(sector, i);
        if (p.type != 0 && p.first_lba != 0 && p.sectors != 0) any = true;
    }
    return any;
}

// The partitions in Linux's numbering: 1-4 the primary entries (empty ones included, so that
// numbers stay put), 5 on the logical partitions of the first extended partition.
std::vector<Partition> list_partitions(const Disk& disk, const uint8_t* mbr) {
    std::vector<Partition> parts;
    uint64_t extended = 0;
    for (int i = 0; i < 4; ++i) {
        Partition p = mbr_entry(mbr, i);
        if (p.sectors == 0) p.type = 0;
        parts.push_back(p);
        if (is_extended_type(p.type) && extended == 0) extended = p.first_lba;
    }
    if (extended == 0) return parts;
    uint64_t ebr = extended;
    std::vector<uint8_t> sector(FIRST_SECTOR_BYTES);
    for (int step = 0; step < MAX_LOGICAL_PARTITIONS; ++step) {
        if (!disk.read(ebr, sector.data(), sector.size())) break;
        if (!has_end_mark(sector.data())) break;
        Partition logical = mbr_entry(sector.data(), 0);
        Partition next = mbr_entry(sector.data(), 1);
        if (logical.type != 0 && logical.sectors != 0) {
            logical.first_lba += ebr;
            parts.push_back(logical);
        }
        if (!is_extended_type(next.type) || next.first_lba == 0) break;
        ebr = extended + next.first_lba;
    }
    return parts;
}

// A PC-98 place, counted from 0 in all three parts, as a sector number.
uint64_t chs_to_lba(uint64_t cylinder, uint64_t head, uint64_t sector, const Container& c) {
    return (cylinder * c.heads + head) * c.sectors_per_track + sector;
}

// The entries of a PC-98 partition table in sector 1, numbered 1-16 (empty ones included).
// The table is taken only when every entry in use keeps to the disk's geometry, starts after
// its loader, lies inside the disk and overlaps no other, and at least one is in use: bytes
// that merely happen to sit in sector 1 of another kind of disk do not pass.
bool list_pc98_partitions(const Disk& disk, const Container& c, std::vector<Partition>& parts) {
    using namespace pc98_partitions;
    if (c.heads == 0 || c.sectors_per_track == 0 || disk.lba_bytes < ENTRIES * ENTRY_BYTES) return false;
    std::vector<uint8_t> table(ENTRIES * ENTRY_BYTES);
    if (!disk.read(TABLE_SECTOR, table.data(), table.size())) return false;
    const uint64_t capacity = disk.bytes / disk.lba_bytes;
    parts.clear();
    bool any = false;
    for (std::size_t i = 0; i < ENTRIES; ++i) {
        const uint8_t* e = table.data() + i * ENTRY_BYTES;
        if (e[MID] == 0 && e[SID] == 0) {
            parts.push_back({});
            continue;
        }
        const auto inside = [&c](uint8_t head, uint8_t sector) { return head < c.heads && sector < c.sectors_per_track; };
        if (e[MID] == 0 || e[SID] == 0 || load_le16(e + RESERVED) != 0 || !inside(e[IPL_HEAD], e[IPL_SECTOR]) ||
            !inside(e[START_HEAD], e[START_SECTOR]) || !inside(e[END_HEAD], e[END_SECTOR]))
            return false;
        const uint64_t ipl = chs_to_lba(load_le16(e + IPL_CYLINDER), e[IPL_HEAD], e[IPL_SECTOR], c);
        const uint64_t start = chs_to_lba(load_le16(e + START_CYLINDER), e[START_HEAD], e[START_SECTOR], c);
        // Some tables give the partition's last sector, others only its last cylinder (head and
        // sector 0): the larger end keeps the whole volume, whose boot sector bounds it anyway.
        const uint64_t end_cylinder = load_le16(e + END_CYLINDER);
        const uint64_t end = std::max(chs_to_lba(end_cylinder, e[END_HEAD], e[END_SECTOR], c) + 1,
                                      chs_to_lba(end_cylinder + 1, 0, 0, c));
        if (ipl > start || start >= end || start >= capacity) return false;
        const Partition p{start, std::min(end, capacity) - start, e[SID]};
        for (const Partition& other : parts)
            if (other.type != 0 && p.first_lba < other.first_lba + other.sectors && other.first_lba < p.first_lba + p.sectors)
                return false;
        parts.push_back(p);
        any = true;
    }
    return any;
}

// Whether the disk's first sector leaves the disk to a PC-98 table: a PC-98 loader carries no
// 55h AAh mark unless it is one that starts PC/AT systems too, and then it says "IPL1".
bool may_hold_pc98_table(const uint8_t* first) {
    using namespace pc98_partitions;
    return !has_end_mark(first) || std::memcmp(first + IPL_MARK, IPL_MARK_TEXT, sizeof IPL_MARK_TEXT - 1) == 0;
}

bool partition_holds_fat(const Disk& disk, const Partition& p) {
    if (p.type == 0 || is_extended_type(p.type)) return false;
    std::vector<uint8_t> boot(FIRST_SECTOR_BYTES);
    if (!disk.read(p.first_lba, boot.data(), boot.size())) return false;
    return bpb_refusal(boot.data(), boot.size(), 5, nullptr) == nullptr;
}

// The logical sector size of the disk the partition table counts in: the device's own, the
// container's (a PC-98 disk may have 256-byte sectors), or 512.
uint64_t lba_bytes_of(int fd, bool block_device, const Container& container) {
    if (block_device) {
        int logical = 0;
        if (::ioctl(fd, BLKSSZGET, &logical) == 0 && logical > 0) return static_cast<uint64_t>(logical);
    }
    return container.sector_bytes != 0 ? container.sector_bytes : DEFAULT_LBA_BYTES;
}

bool choose_partition(const Disk& disk, const std::vector<Partition>& parts, bool pc98, int partition,
                      VolumeArea& area, std::string& error) {
    const char* table_name = pc98 ? "the PC-98 partition table" : "the partition table";
    int chosen = 0;
    if (partition > 0) {
        if (static_cast<std::size_t>(partition) > parts.size() || parts[partition - 1].type == 0) {
            error = "no partition " + std::to_string(partition) + " in " + table_name;
            return false;
        }
        if (!pc98 && is_extended_type(parts[partition - 1].type)) {
            error = "partition " + std::to_string(partition) + " is an extended partition";
            return false;
        }
        chosen = partition;
    } else {
        for (std::size_t i = 0; i < parts.size() && chosen == 0; ++i)
            if (partition_holds_fat(disk, parts[i])) chosen = static_cast<int>(i) + 1;
        if (chosen == 0) {
            error = std::string(pc98 ? "sector 1 holds a PC-98 partition table" : "sector 0 is a partition table") +
                    " without a FAT partition (choose one with part=N)";
            return false;
        }
    }
    const Partition& p = parts[chosen - 1];
    const uint64_t start = p.first_lba * disk.lba_bytes;
    area.offset = disk.base + start;
    area.available_bytes = start >= disk.bytes ? 0 : std::min(p.sectors * disk.lba_bytes, disk.bytes - start);
    area.bounded = true;
    area.partition = chosen;
    return true;
}

}  // namespace

bool place_volume(int fd, bool block_device, const Container& container, int partition, VolumeArea& area,
                  std::string& error) {
    area = VolumeArea{container.offset, container.length, container.kind != ContainerKind::None, 0};
    const Disk disk{fd, container.offset, container.length, lba_bytes_of(fd, block_device, container)};
    std::vector<uint8_t> first(FIRST_SECTOR_BYTES);
    const bool have_first = container.length >= first.size() && read_fully(fd, container.offset, first.data(), first.size());
    const bool boot_sector = have_first && bpb_refusal(first.data(), first.size(), 5, nullptr) == nullptr;
    std::vector<Partition> parts;
    const bool pc98 = have_first && !boot_sector && may_hold_pc98_table(first.data()) &&
                      list_pc98_partitions(disk, container, parts);
    const bool mbr = have_first && !boot_sector && !pc98 && looks_like_mbr(first.data());
    if (partition == 0 && !mbr && !pc98) return true;
    if (!mbr && !pc98) {
        error = "no partition table in sector 0 (part=" + std::to_string(partition) + " given)";
        return false;
    }
    if (mbr) parts = list_partitions(disk, first.data());
    return choose_partition(disk, parts, pc98, partition, area, error);
}

}  // namespace platform::drive_detail
