// Master boot records and the chain of extended boot records behind them.
#include "platform/drive_partitions.h"

#include <linux/fs.h>
#include <sys/ioctl.h>

#include <algorithm>
#include <vector>

#include "platform/layout/boot_sector.h"
#include "platform/layout/byte_order.h"
#include "platform/drive_bpb.h"
#include "platform/drive_io.h"

namespace platform::drive_detail {
namespace {

// The master boot record's partition table.
constexpr std::size_t kMbrTable = 0x1BE;
constexpr std::size_t kMbrEntryBytes = 16;
constexpr std::size_t kMbrEntryStatus = 0;
constexpr std::size_t kMbrEntryType = 4;
constexpr std::size_t kMbrEntryFirstLba = 8;
constexpr std::size_t kMbrEntrySectors = 12;
constexpr std::size_t kSignatureOffset = boot_sector::kEndMark;
constexpr uint64_t kDefaultLbaBytes = 512;

struct Partition {
    uint64_t first_lba = 0;
    uint64_t sectors = 0;
    uint8_t type = 0;
};

// The 55h AAh that ends a master or extended boot record.
bool has_end_mark(const uint8_t* sector) { return sector[kSignatureOffset] == 0x55 && sector[kSignatureOffset + 1] == 0xAA; }

bool is_extended_type(uint8_t type) { return type == 0x05 || type == 0x0F || type == 0x85; }

Partition mbr_entry(const uint8_t* sector, int index) {
    const uint8_t* e = sector + kMbrTable + static_cast<std::size_t>(index) * kMbrEntryBytes;
    return {load_le32(e + kMbrEntryFirstLba), load_le32(e + kMbrEntrySectors), e[kMbrEntryType]};
}

// A sector is taken for a master boot record when it is not a usable boot sector itself, ends
// in the 55h AAh signature, every entry's status byte is 00h or 80h, and at least one entry
// describes a partition. A FAT boot sector that also carries a partition table (as some tools
// write for floppy-like USB sticks) is a boot sector: the BPB is checked first.
bool looks_like_mbr(const uint8_t* sector) {
    if (!has_end_mark(sector)) return false;
    bool any = false;
    for (int i = 0; i < 4; ++i) {
        const uint8_t status = sector[kMbrTable + static_cast<std::size_t>(i) * kMbrEntryBytes + kMbrEntryStatus];
        if (status != 0x00 && status != 0x80) return false;
        Partition p = mbr_entry(sector, i);
        if (p.type != 0 && p.first_lba != 0 && p.sectors != 0) any = true;
    }
    return any;
}

// The partitions in Linux's numbering: 1-4 the primary entries (empty ones included, so that
// numbers stay put), 5 on the logical partitions of the first extended partition.
std::vector<Partition> list_partitions(int fd, uint64_t lba_bytes, const uint8_t* mbr) {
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
    std::vector<uint8_t> sector(kFirstSectorBytes);
    for (int step = 0; step < kMaxLogicalPartitions; ++step) {
        if (!read_fully(fd, ebr * lba_bytes, sector.data(), sector.size())) break;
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

bool partition_holds_fat(int fd, uint64_t lba_bytes, const Partition& p) {
    if (p.type == 0 || is_extended_type(p.type)) return false;
    std::vector<uint8_t> boot(kFirstSectorBytes);
    if (!read_fully(fd, p.first_lba * lba_bytes, boot.data(), boot.size())) return false;
    return bpb_refusal(boot.data(), boot.size(), 5, nullptr) == nullptr;
}

}  // namespace

bool place_volume(int fd, bool block_device, int partition, VolumeArea& area, std::string& error) {
    const uint64_t size = bytes_behind(fd, block_device);
    area = VolumeArea{0, size, false};
    std::vector<uint8_t> first(kFirstSectorBytes);
    const bool have_first = read_fully(fd, 0, first.data(), first.size());
    const bool boot_sector = have_first && bpb_refusal(first.data(), first.size(), 5, nullptr) == nullptr;
    const bool mbr = have_first && !boot_sector && looks_like_mbr(first.data());
    if (partition == 0 && !mbr) return true;
    if (!mbr) {
        error = "no partition table in sector 0 (part=" + std::to_string(partition) + " given)";
        return false;
    }
    uint64_t lba_bytes = kDefaultLbaBytes;
    if (block_device) {
        int logical = 0;
        if (::ioctl(fd, BLKSSZGET, &logical) == 0 && logical > 0) lba_bytes = static_cast<uint64_t>(logical);
    }
    const std::vector<Partition> parts = list_partitions(fd, lba_bytes, first.data());
    const Partition* chosen = nullptr;
    if (partition > 0) {
        if (static_cast<std::size_t>(partition) > parts.size() || parts[partition - 1].type == 0) {
            error = "no partition " + std::to_string(partition) + " in the partition table";
            return false;
        }
        chosen = &parts[partition - 1];
        if (is_extended_type(chosen->type)) {
            error = "partition " + std::to_string(partition) + " is an extended partition";
            return false;
        }
    } else {
        for (const Partition& p : parts)
            if (partition_holds_fat(fd, lba_bytes, p)) {
                chosen = &p;
                break;
            }
        if (!chosen) {
            error = "sector 0 is a partition table without a FAT12/FAT16 partition (choose one with part=N)";
            return false;
        }
    }
    area.offset = chosen->first_lba * lba_bytes;
    const uint64_t length = chosen->sectors * lba_bytes;
    area.available_bytes = area.offset >= size ? 0 : std::min(length, size - area.offset);
    area.limited_by_partition = true;
    return true;
}

}  // namespace platform::drive_detail
