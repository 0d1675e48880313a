// The drive table: letters mapped to FAT volumes in image files, block devices or partitions of
// them, or to host directories; the DOS parameter block synthesised from each boot sector; and
// absolute sector I/O at the volume's byte offset.
#include "platform/drives.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/boot_sector.h"
#include "platform/byte_order.h"

namespace platform {
namespace {

constexpr std::size_t kBpbBytes = boot_sector::kDriveNumber;   // what a BPB needs of a sector

// The master boot record's partition table.
constexpr std::size_t kMbrTable = 0x1BE;
constexpr std::size_t kMbrEntryBytes = 16;
constexpr std::size_t kMbrEntryStatus = 0;
constexpr std::size_t kMbrEntryType = 4;
constexpr std::size_t kMbrEntryFirstLba = 8;
constexpr std::size_t kMbrEntrySectors = 12;
constexpr std::size_t kSignatureOffset = boot_sector::kEndMark;
constexpr std::size_t kFirstSectorBytes = 512;
constexpr int kMaxLogicalPartitions = 128;   // bounds the walk of a looping extended chain

constexpr uint32_t kDefaultSectorBytes = 512;
constexpr uint32_t kMaxClusters = 65524;     // clusters 2..0xFFF5, the most FAT16 counts
constexpr uint32_t kFat16Threshold = 0xFF7;  // highest cluster from which entries are 16-bit

// Parameter block layout under DOS 4 and later; DOS 2 and 3 keep sectors per FAT in one byte,
// so every field after it lies one byte earlier.
constexpr std::size_t kDpbDrive = 0x00;
constexpr std::size_t kDpbUnit = 0x01;
constexpr std::size_t kDpbBytesPerSector = 0x02;
constexpr std::size_t kDpbClusterMask = 0x04;
constexpr std::size_t kDpbClusterShift = 0x05;
constexpr std::size_t kDpbReservedSectors = 0x06;
constexpr std::size_t kDpbFatCount = 0x08;
constexpr std::size_t kDpbRootEntries = 0x09;
constexpr std::size_t kDpbFirstDataSector = 0x0B;
constexpr std::size_t kDpbHighestCluster = 0x0D;
constexpr std::size_t kDpbSectorsPerFat = 0x0F;
constexpr std::size_t kDpbRootDirSector = 0x11;     // 0x10 under DOS 2/3
constexpr std::size_t kDpbDriverHeader = 0x13;
constexpr std::size_t kDpbMedia = 0x17;
constexpr std::size_t kDpbAccessFlag = 0x18;
constexpr std::size_t kDpbNextBlock = 0x19;
constexpr std::size_t kDpbFreeSearchCluster = 0x1D;
constexpr std::size_t kDpbFreeCount = 0x1F;
static_assert(kDpbFreeCount + 2 == kDpbBytes, "the DOS 4 block ends with the free cluster count");
constexpr uint16_t kFreeCountUnknown = 0xFFFF;
constexpr uint32_t kNoNextBlock = 0xFFFFFFFF;

bool power_of_two(uint32_t value) { return value != 0 && (value & (value - 1)) == 0; }

// What a boot sector says, with the quantities worked out from it. Every rule below only reads
// these fields, so no rule can divide by zero or overflow whatever bytes the sector holds.
struct Geometry {
    uint32_t bytes_per_sector = 0;
    uint32_t sectors_per_cluster = 0;
    uint32_t reserved_sectors = 0;
    uint32_t fat_count = 0;
    uint32_t root_entries = 0;
    uint32_t total_sectors = 0;
    uint32_t media = 0;
    uint32_t sectors_per_fat = 0;
    uint64_t root_dir_sector = 0;
    uint64_t first_data_sector = 0;
    uint64_t data_clusters = 0;
    int dos_major = 5;
};

Geometry read_geometry(const uint8_t* sector, int dos_major) {
    Geometry g;
    g.dos_major = dos_major;
    g.bytes_per_sector = load_le16(sector + boot_sector::kBytesPerSector);
    g.sectors_per_cluster = sector[boot_sector::kSectorsPerCluster];
    g.reserved_sectors = load_le16(sector + boot_sector::kReservedSectors);
    g.fat_count = sector[boot_sector::kFatCount];
    g.root_entries = load_le16(sector + boot_sector::kRootEntries);
    g.total_sectors = load_le16(sector + boot_sector::kTotalSectors16);
    if (g.total_sectors == 0) g.total_sectors = load_le32(sector + boot_sector::kTotalSectors32);
    g.media = sector[boot_sector::kMedia];
    g.sectors_per_fat = load_le16(sector + boot_sector::kSectorsPerFat);
    g.root_dir_sector = g.reserved_sectors + static_cast<uint64_t>(g.fat_count) * g.sectors_per_fat;
    uint64_t root_sectors = 0;
    if (g.bytes_per_sector != 0)
        root_sectors = (static_cast<uint64_t>(g.root_entries) * 32 + g.bytes_per_sector - 1) / g.bytes_per_sector;
    g.first_data_sector = g.root_dir_sector + root_sectors;
    if (g.sectors_per_cluster != 0 && g.total_sectors > g.first_data_sector)
        g.data_clusters = (g.total_sectors - g.first_data_sector) / g.sectors_per_cluster;
    return g;
}

uint32_t fat_entry_bits(const Geometry& g) { return g.data_clusters + 1 >= kFat16Threshold ? 16 : 12; }

struct BpbRule {
    bool (*holds)(const Geometry&);
    const char* reason;
};

// Each rule is one line with the reason a boot sector that breaks it is not a FAT12/FAT16
// volume DOS could use. They are checked in order.
constexpr BpbRule kBpbRules[] = {
    {[](const Geometry& g) { return power_of_two(g.bytes_per_sector) && g.bytes_per_sector >= 512 && g.bytes_per_sector <= 4096; },
     "sector size is not a power of two from 512 to 4096 (zeros, exFAT or no boot sector)"},
    {[](const Geometry& g) { return power_of_two(g.sectors_per_cluster); },
     "sectors per cluster is not a power of two"},
    {[](const Geometry& g) { return g.bytes_per_sector * g.sectors_per_cluster <= 65536; },
     "clusters larger than 64 KB were never made for FAT12/FAT16"},
    {[](const Geometry& g) { return g.reserved_sectors >= 1; },
     "no reserved sectors: the boot sector itself must be one (NTFS keeps 0 here)"},
    {[](const Geometry& g) { return g.fat_count >= 1; },
     "no FAT copies"},
    {[](const Geometry& g) { return g.root_entries >= 1; },
     "no fixed root directory (FAT32 keeps 0 here)"},
    {[](const Geometry& g) { return g.sectors_per_fat >= 1; },
     "16-bit sectors per FAT is 0 (FAT32 keeps its FAT size elsewhere)"},
    {[](const Geometry& g) { return g.total_sectors >= 1; },
     "the volume has no sectors"},
    {[](const Geometry& g) { return g.media == 0xF0 || g.media >= 0xF8; },
     "media descriptor is not F0h or F8h-FFh"},
    {[](const Geometry& g) { return g.first_data_sector <= 0xFFFF; },
     "the data area starts beyond sector 65535, which the parameter block cannot hold"},
    {[](const Geometry& g) { return g.data_clusters >= 1; },
     "the volume ends before its first data cluster"},
    {[](const Geometry& g) { return g.data_clusters <= kMaxClusters; },
     "more than 65,524 clusters: FAT32 or not a FAT volume"},
    {[](const Geometry& g) {
         return static_cast<uint64_t>(g.sectors_per_fat) * g.bytes_per_sector * 8 >= (g.data_clusters + 2) * fat_entry_bits(g);
     },
     "the FAT is too short to hold an entry for every cluster"},
    {[](const Geometry& g) { return g.dos_major >= 4 || g.sectors_per_fat <= 0xFF; },
     "more than 255 sectors per FAT, which the DOS 2/3 parameter block keeps in one byte"},
};

// Returns nullptr when the sector holds a sane FAT12/FAT16 BPB, else the reason it does not.
const char* bpb_refusal(const uint8_t* sector, std::size_t length, int dos_major, Geometry* out) {
    if (length < kBpbBytes) return "the boot sector is shorter than a BPB";
    Geometry g = read_geometry(sector, dos_major);
    for (const BpbRule& rule : kBpbRules)
        if (!rule.holds(g)) return rule.reason;
    if (out) *out = g;
    return nullptr;
}

int log2_of(uint32_t value) {
    int shift = 0;
    while (value > 1) {
        value >>= 1;
        ++shift;
    }
    return shift;
}

void fill_dpb(const Geometry& g, int drive, int dos_major, uint8_t* block) {
    std::memset(block, 0, kDpbBytes);
    block[kDpbDrive] = static_cast<uint8_t>(drive);
    block[kDpbUnit] = static_cast<uint8_t>(drive);
    store_le16(block + kDpbBytesPerSector, static_cast<uint16_t>(g.bytes_per_sector));
    block[kDpbClusterMask] = static_cast<uint8_t>(g.sectors_per_cluster - 1);
    block[kDpbClusterShift] = static_cast<uint8_t>(log2_of(g.sectors_per_cluster));
    store_le16(block + kDpbReservedSectors, static_cast<uint16_t>(g.reserved_sectors));
    block[kDpbFatCount] = static_cast<uint8_t>(g.fat_count);
    store_le16(block + kDpbRootEntries, static_cast<uint16_t>(g.root_entries));
    store_le16(block + kDpbFirstDataSector, static_cast<uint16_t>(g.first_data_sector));
    store_le16(block + kDpbHighestCluster, static_cast<uint16_t>(g.data_clusters + 1));
    std::size_t shift = 0;
    if (dos_major >= 4) {
        store_le16(block + kDpbSectorsPerFat, static_cast<uint16_t>(g.sectors_per_fat));
    } else {
        block[kDpbSectorsPerFat] = static_cast<uint8_t>(g.sectors_per_fat);
        shift = 1;
    }
    store_le16(block + kDpbRootDirSector - shift, static_cast<uint16_t>(g.root_dir_sector));
    store_le32(block + kDpbDriverHeader - shift, 0);
    block[kDpbMedia - shift] = static_cast<uint8_t>(g.media);
    block[kDpbAccessFlag - shift] = 0;   // this call has just read the boot sector
    store_le32(block + kDpbNextBlock - shift, kNoNextBlock);
    store_le16(block + kDpbFreeSearchCluster - shift, 0);
    if (dos_major >= 4) store_le16(block + kDpbFreeCount, kFreeCountUnknown);
}

// ---------------------------------------------------------------------------------------------
// Drives

enum class DriveKind { Image, BlockDevice, Directory };

struct SectorRange {
    uint64_t first = 0;
    uint64_t last = 0;
};

// Sequential reads (a search over the data area asks for one sector at a time) are served from
// one large read of what follows. The window holds only bytes that a read really returned, and
// every write to the same file updates it, so it never shows the disk other than it is.
constexpr std::size_t kWindowBytes = 512 * 1024;
constexpr uint64_t kNoSequence = ~uint64_t{0};

struct ReadWindow {
    std::vector<uint8_t> bytes;
    uint64_t start = 0;              // file offset of bytes[0]
    std::size_t length = 0;          // 0: empty
    uint64_t expected = kNoSequence; // file offset where the previous read ended
};

struct Drive {
    DriveKind kind = DriveKind::Image;
    std::string path;
    int fd = -1;
    dev_t file_device = 0;          // what the descriptor reaches, to find other drives on it
    ino_t file_inode = 0;
    ReadWindow window;
    bool opened_read_only = false;
    uint64_t offset = 0;            // byte offset of the volume in the image or device
    uint64_t available_bytes = 0;   // bytes of the image or partition from offset on
    bool limited_by_partition = false;
    uint32_t sector_bytes = kDefaultSectorBytes;
    uint64_t volume_sectors = 0;    // the volume's sectors as its boot sector gives them
    std::vector<SectorRange> bad_reads;
    std::vector<SectorRange> bad_writes;
    uint64_t change_count = 0;      // see drive_change_count
};

struct DriveTable {
    std::array<std::unique_ptr<Drive>, kMaxDrives> drives;
    int current = 0;
    bool current_set = false;
    bool all_read_only = false;
    int dos_major = 5;
};

DriveTable& table() {
    static DriveTable instance;
    return instance;
}

Drive* find_drive(int drive) {
    if (drive < 0 || drive >= kMaxDrives) return nullptr;
    return table().drives[drive].get();
}

void close_drive(std::unique_ptr<Drive>& drive) {
    if (drive && drive->fd >= 0) ::close(drive->fd);
    drive.reset();
}

bool in_ranges(const std::vector<SectorRange>& ranges, uint64_t first, uint64_t count) {
    if (count == 0) return false;
    const uint64_t last = first + count - 1;
    return std::any_of(ranges.begin(), ranges.end(),
                       [&](const SectorRange& r) { return r.first <= last && first <= r.last; });
}

// pread/pwrite until every byte has moved; a short transfer (end of the image) is a failure.
bool read_fully(int fd, uint64_t offset, uint8_t* out, std::size_t length) {
    while (length > 0) {
        ssize_t got = ::pread(fd, out, length, static_cast<off_t>(offset));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return false;
        out += got;
        offset += static_cast<uint64_t>(got);
        length -= static_cast<std::size_t>(got);
    }
    return true;
}

// Reads up to length bytes; the count of bytes that arrived before the end of the file or the
// first error.
std::size_t read_prefix(int fd, uint64_t offset, uint8_t* out, std::size_t length) {
    std::size_t done = 0;
    while (done < length) {
        ssize_t got = ::pread(fd, out + done, length - done, static_cast<off_t>(offset + done));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        done += static_cast<std::size_t>(got);
    }
    return done;
}

bool write_fully(int fd, uint64_t offset, const uint8_t* in, std::size_t length) {
    while (length > 0) {
        ssize_t put = ::pwrite(fd, in, length, static_cast<off_t>(offset));
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) return false;
        in += put;
        offset += static_cast<uint64_t>(put);
        length -= static_cast<std::size_t>(put);
    }
    return true;
}

uint64_t bytes_behind(int fd, DriveKind kind) {
    if (kind == DriveKind::BlockDevice) {
        uint64_t size = 0;
        if (::ioctl(fd, BLKGETSIZE64, &size) == 0) return size;
        return 0;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || st.st_size < 0) return 0;
    return static_cast<uint64_t>(st.st_size);
}

// Works out the sector size and the number of sectors of the volume from its boot sector; when
// the boot sector is no usable BPB, the whole area counts in 512-byte sectors, so that its
// sectors can still be read.
void refresh_geometry(Drive& drive, const Geometry* g) {
    if (g) {
        drive.sector_bytes = g->bytes_per_sector;
        drive.volume_sectors = g->total_sectors;
        if (drive.limited_by_partition)
            drive.volume_sectors = std::min<uint64_t>(drive.volume_sectors, drive.available_bytes / g->bytes_per_sector);
    } else {
        drive.sector_bytes = kDefaultSectorBytes;
        drive.volume_sectors = drive.available_bytes / kDefaultSectorBytes;
    }
}

// ---------------------------------------------------------------------------------------------
// Partition tables

struct Partition {
    uint64_t first_lba = 0;
    uint64_t sectors = 0;
    uint8_t type = 0;
};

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
    if (sector[kSignatureOffset] != 0x55 || sector[kSignatureOffset + 1] != 0xAA) return false;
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
        if (sector[kSignatureOffset] != 0x55 || sector[kSignatureOffset + 1] != 0xAA) break;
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

// Places the volume of drive: the whole image, a chosen partition (partition > 0), or the first
// partition holding a FAT12/FAT16 volume when sector 0 is a partition table.
bool place_volume(Drive& drive, int partition, std::string& error) {
    const uint64_t size = bytes_behind(drive.fd, drive.kind);
    drive.offset = 0;
    drive.available_bytes = size;
    drive.limited_by_partition = false;
    std::vector<uint8_t> first(kFirstSectorBytes);
    const bool have_first = read_fully(drive.fd, 0, first.data(), first.size());
    const bool boot_sector = have_first && bpb_refusal(first.data(), first.size(), 5, nullptr) == nullptr;
    const bool mbr = have_first && !boot_sector && looks_like_mbr(first.data());
    if (partition == 0 && !mbr) return true;
    if (!mbr) {
        error = "no partition table in sector 0 (part=" + std::to_string(partition) + " given)";
        return false;
    }
    uint64_t lba_bytes = kDefaultSectorBytes;
    if (drive.kind == DriveKind::BlockDevice) {
        int logical = 0;
        if (::ioctl(drive.fd, BLKSSZGET, &logical) == 0 && logical > 0) lba_bytes = static_cast<uint64_t>(logical);
    }
    const std::vector<Partition> parts = list_partitions(drive.fd, lba_bytes, first.data());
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
            if (partition_holds_fat(drive.fd, lba_bytes, p)) {
                chosen = &p;
                break;
            }
        if (!chosen) {
            error = "sector 0 is a partition table without a FAT12/FAT16 partition (choose one with part=N)";
            return false;
        }
    }
    drive.offset = chosen->first_lba * lba_bytes;
    const uint64_t length = chosen->sectors * lba_bytes;
    drive.available_bytes = drive.offset >= size ? 0 : std::min(length, size - drive.offset);
    drive.limited_by_partition = true;
    return true;
}

// ---------------------------------------------------------------------------------------------
// Drive items

bool parse_number(const std::string& text, uint64_t& value) {
    if (text.empty()) return false;
    std::size_t used = 0;
    try {
        const int base = (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) ? 16 : 10;
        if (text[0] == '-' || text[0] == '+') return false;
        value = std::stoull(text, &used, base);
    } catch (...) {
        return false;
    }
    return used == text.size();
}

// A list of sectors: numbers and ranges a-b joined by '+' or ':' (neither can clash with the
// ',' between drive options or the ';' between TAVI_DRIVES items). Numbers are decimal, or hex
// after 0x.
bool parse_sector_list(const std::string& text, std::vector<SectorRange>& out) {
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find_first_of("+:", start);
        if (end == std::string::npos) end = text.size();
        const std::string piece = text.substr(start, end - start);
        SectorRange range;
        const std::size_t dash = piece.find('-');
        if (dash == std::string::npos) {
            if (!parse_number(piece, range.first)) return false;
            range.last = range.first;
        } else {
            if (!parse_number(piece.substr(0, dash), range.first) || !parse_number(piece.substr(dash + 1), range.last))
                return false;
            if (range.last < range.first) return false;
        }
        out.push_back(range);
        start = end + 1;
    }
    return true;
}

struct DriveItem {
    int letter = -1;
    std::string path;
    bool read_only = false;
    int partition = 0;
    std::vector<SectorRange> bad_reads;
    std::vector<SectorRange> bad_writes;
};

bool parse_item(const std::string& item, DriveItem& out, std::string& error) {
    if (item.size() < 3 || item[1] != '=' || !std::isalpha(static_cast<unsigned char>(item[0]))) {
        error = "a drive is LETTER=PATH[,ro][,part=N][,bad=LIST][,badw=LIST], not '" + item + "'";
        return false;
    }
    out.letter = std::toupper(static_cast<unsigned char>(item[0])) - 'A';
    // Options follow the last commas that start a known option, so a path may hold commas.
    std::string rest = item.substr(2);
    std::vector<std::string> options;
    for (;;) {
        const std::size_t comma = rest.rfind(',');
        if (comma == std::string::npos) break;
        const std::string option = rest.substr(comma + 1);
        const bool known = option == "ro" || option.rfind("part=", 0) == 0 || option.rfind("bad=", 0) == 0 ||
                           option.rfind("badw=", 0) == 0;
        if (!known) break;
        options.insert(options.begin(), option);
        rest.resize(comma);
    }
    out.path = rest;
    if (out.path.empty()) {
        error = "no path for drive " + std::string(1, static_cast<char>('A' + out.letter)) + ":";
        return false;
    }
    for (const std::string& option : options) {
        if (option == "ro") {
            out.read_only = true;
        } else if (option.rfind("part=", 0) == 0) {
            uint64_t n = 0;
            if (!parse_number(option.substr(5), n) || n < 1 || n > kMaxLogicalPartitions + 4) {
                error = "part= needs a partition number from 1, not '" + option.substr(5) + "'";
                return false;
            }
            out.partition = static_cast<int>(n);
        } else {
            const bool writes = option.rfind("badw=", 0) == 0;
            const std::string list = option.substr(writes ? 5 : 4);
            if (!parse_sector_list(list, writes ? out.bad_writes : out.bad_reads)) {
                error = "bad sector list '" + list + "': use numbers and ranges a-b joined by '+'";
                return false;
            }
        }
    }
    return true;
}

std::string describe_errno(int code) { return std::strerror(code); }

bool open_volume(Drive& drive, bool read_only, std::string& error) {
    struct stat st {};
    if (::stat(drive.path.c_str(), &st) != 0) {
        error = drive.path + ": " + describe_errno(errno);
        return false;
    }
    if (S_ISDIR(st.st_mode)) {
        drive.kind = DriveKind::Directory;
        return true;
    }
    if (S_ISBLK(st.st_mode)) {
        drive.kind = DriveKind::BlockDevice;
    } else if (S_ISREG(st.st_mode)) {
        drive.kind = DriveKind::Image;
    } else {
        error = drive.path + ": neither an image file, a block device nor a directory";
        return false;
    }
    if (!read_only && ::access(drive.path.c_str(), W_OK) != 0) read_only = true;
    int flags = O_CLOEXEC | (read_only ? O_RDONLY : O_RDWR);
    // A block device opened exclusively cannot be one that is mounted.
    if (!read_only && drive.kind == DriveKind::BlockDevice) flags |= O_EXCL;
    drive.fd = ::open(drive.path.c_str(), flags);
    if (drive.fd < 0 && !read_only && (errno == EROFS || errno == EACCES)) {
        read_only = true;
        drive.fd = ::open(drive.path.c_str(), O_CLOEXEC | O_RDONLY);
    }
    if (drive.fd < 0) {
        if (errno == EBUSY)
            error = drive.path + ": the device is in use (mounted?); unmount it, or add ,ro to open it read only";
        else
            error = drive.path + ": " + describe_errno(errno);
        return false;
    }
    drive.opened_read_only = read_only;
    struct stat opened {};
    if (::fstat(drive.fd, &opened) == 0) {
        drive.file_device = drive.kind == DriveKind::BlockDevice ? opened.st_rdev : opened.st_dev;
        drive.file_inode = drive.kind == DriveKind::BlockDevice ? 0 : opened.st_ino;
    }
    if (!read_only && drive.kind == DriveKind::Image) {
        struct flock lock {};
        lock.l_type = F_WRLCK;
        lock.l_whence = SEEK_SET;
        if (::fcntl(drive.fd, F_OFD_SETLK, &lock) != 0) {
            error = drive.path + ": the image is open for writing elsewhere; add ,ro to open it read only";
            return false;
        }
    }
    return true;
}

const char* g_last_failure = "";

int failure(const char* why) {
    g_last_failure = why;
    return -1;
}

// Why a transfer of count sectors from first cannot be made on drive, or nullptr.
const char* transfer_refusal(const Drive* drive, uint64_t first, uint64_t count, const void* buffer) {
    if (!drive) return "no such drive";
    if (drive->kind == DriveKind::Directory) return "the drive is a host directory";
    if (buffer == nullptr && count != 0) return "no buffer";
    if (first + count > drive->volume_sectors) return "beyond the end of the volume";
    return nullptr;
}

void drop_window(Drive& drive) {
    drive.window.length = 0;
    drive.window.expected = kNoSequence;
}

// The bytes [at, at + length) of the drive's file: from the window when it holds them; a read
// that follows on from the previous one refills the window from there. A window read that
// fails or comes back short still holds the bytes that did arrive, and anything it lacks is
// read directly, so a failing sector fails as it would without the window.
bool read_through_window(Drive& drive, uint64_t at, uint8_t* out, std::size_t length) {
    ReadWindow& w = drive.window;
    const bool follows_on = at == w.expected;
    w.expected = at + length;
    if (w.length != 0 && at >= w.start && at + length <= w.start + w.length) {
        std::memcpy(out, &w.bytes[at - w.start], length);
        return true;
    }
    if (follows_on && length <= kWindowBytes / 4) {
        const uint64_t volume_end = drive.offset + std::min<uint64_t>(drive.available_bytes,
                                                                       drive.volume_sectors * drive.sector_bytes);
        const std::size_t wanted = static_cast<std::size_t>(std::min<uint64_t>(kWindowBytes, volume_end - at));
        w.bytes.resize(kWindowBytes);
        w.start = at;
        w.length = read_prefix(drive.fd, at, w.bytes.data(), wanted);
        if (w.length >= length) {
            std::memcpy(out, w.bytes.data(), length);
            return true;
        }
    }
    return read_fully(drive.fd, at, out, length);
}

bool same_file(const Drive& a, const Drive& b) {
    return a.file_device == b.file_device && a.file_inode == b.file_inode;
}

// A write reaches every letter on the same file, and block devices may share sectors under
// other names (a partition and its whole disk), so they all count it.
void count_change(const Drive& writer) {
    for (auto& other : table().drives) {
        if (!other) continue;
        if (same_file(writer, *other) ||
            (writer.kind == DriveKind::BlockDevice && other->kind == DriveKind::BlockDevice))
            ++other->change_count;
    }
}

// Every window over the bytes just written takes them over; after a failed write nobody knows
// what the sectors hold, so those windows are dropped. Windows on other block devices are
// dropped too: a partition's device node and the whole disk's share sectors under other names.
void after_write(const Drive& writer, uint64_t at, const uint8_t* bytes, std::size_t length, bool written) {
    for (auto& other : table().drives) {
        if (!other || other->window.length == 0) continue;
        ReadWindow& w = other->window;
        if (!same_file(writer, *other)) {
            if (writer.kind == DriveKind::BlockDevice && other->kind == DriveKind::BlockDevice) drop_window(*other);
            continue;
        }
        const uint64_t from = std::max(at, w.start);
        const uint64_t to = std::min(at + length, w.start + w.length);
        if (from >= to) continue;
        if (!written) {
            drop_window(*other);
            continue;
        }
        std::memcpy(&w.bytes[from - w.start], bytes + (from - at), static_cast<std::size_t>(to - from));
    }
}

}  // namespace

bool add_drive(const std::string& item, std::string& error) {
    DriveItem parsed;
    if (!parse_item(item, parsed, error)) return false;
    DriveTable& t = table();
    close_drive(t.drives[parsed.letter]);
    auto drive = std::make_unique<Drive>();
    drive->path = parsed.path;
    drive->bad_reads = std::move(parsed.bad_reads);
    drive->bad_writes = std::move(parsed.bad_writes);
    const std::string prefix = std::string(1, static_cast<char>('A' + parsed.letter)) + ": ";
    if (!open_volume(*drive, parsed.read_only || t.all_read_only, error) ||
        (drive->kind != DriveKind::Directory && !place_volume(*drive, parsed.partition, error))) {
        error = prefix + error;
        close_drive(drive);
        return false;
    }
    if (drive->kind == DriveKind::Directory && (parsed.partition != 0 || !drive->bad_reads.empty() || !drive->bad_writes.empty())) {
        error = prefix + drive->path + " is a directory: part= and bad sectors apply to volumes only";
        return false;
    }
    if (drive->kind != DriveKind::Directory) {
        std::vector<uint8_t> boot(kFirstSectorBytes);
        Geometry g;
        const bool readable = drive->available_bytes >= boot.size() &&
                              read_fully(drive->fd, drive->offset, boot.data(), boot.size());
        refresh_geometry(*drive, readable && !bpb_refusal(boot.data(), boot.size(), 5, &g) ? &g : nullptr);
    }
    if (!t.current_set) {
        t.current = parsed.letter;
        t.current_set = true;
    }
    t.drives[parsed.letter] = std::move(drive);
    return true;
}

void clear_drives() {
    DriveTable& t = table();
    for (auto& drive : t.drives) close_drive(drive);
    t.current = 0;
    t.current_set = false;
}

void set_all_read_only(bool on) { table().all_read_only = on; }
void set_dos_version(int major) { table().dos_major = major; }
int dos_version() { return table().dos_major; }
int dos_current_drive() { return table().current; }

void set_current_drive(int drive) {
    if (drive < 0 || drive >= kMaxDrives) return;
    table().current = drive;
    table().current_set = true;
}

bool drive_exists(int drive) { return find_drive(drive) != nullptr; }

bool drive_has_volume(int drive) {
    const Drive* d = find_drive(drive);
    return d && d->kind != DriveKind::Directory;
}

bool drive_read_only(int drive) {
    const Drive* d = find_drive(drive);
    return d && (d->opened_read_only || table().all_read_only || d->kind == DriveKind::Directory);
}

std::string drive_host_path(int drive) {
    const Drive* d = find_drive(drive);
    return d ? d->path : std::string();
}

int synthesise_dpb(const uint8_t* boot_sector, std::size_t length, int drive, int dos_major, uint8_t* block,
                   std::string* reason) {
    Geometry g;
    const char* refusal = bpb_refusal(boot_sector, length, dos_major, &g);
    if (refusal) {
        if (reason) *reason = refusal;
        return 0xFF;
    }
    fill_dpb(g, drive, dos_major, block);
    return 0;
}

int dos_get_dpb(int drive, uint8_t* block) {
    Drive* d = find_drive(drive);
    if (!d || d->kind == DriveKind::Directory || d->available_bytes < kFirstSectorBytes) return 0xFF;
    // Like DOS after a media check, the block is built again from the boot sector as it is now.
    std::vector<uint8_t> boot(kFirstSectorBytes);
    if (in_ranges(d->bad_reads, 0, 1) || !read_fully(d->fd, d->offset, boot.data(), boot.size())) return 0xFF;
    Geometry g;
    if (bpb_refusal(boot.data(), boot.size(), table().dos_major, &g)) return 0xFF;
    refresh_geometry(*d, &g);
    fill_dpb(g, drive, table().dos_major, block);
    return 0;
}

int dos_absolute_read(int drive, uint32_t first_sector, uint32_t count, void* buffer) {
    Drive* d = find_drive(drive);
    if (const char* refusal = transfer_refusal(d, first_sector, count, buffer)) return failure(refusal);
    if (count == 0) return 0;
    if (in_ranges(d->bad_reads, first_sector, count)) return failure("bad sector (injected)");
    const uint64_t length = static_cast<uint64_t>(count) * d->sector_bytes;
    const uint64_t start = static_cast<uint64_t>(first_sector) * d->sector_bytes;
    if (start + length > d->available_bytes) return failure("beyond the end of the image");
    if (!read_through_window(*d, d->offset + start, static_cast<uint8_t*>(buffer), length))
        return failure("read error");
    return 0;
}

int dos_absolute_write(int drive, uint32_t first_sector, uint32_t count, const void* buffer) {
    Drive* d = find_drive(drive);
    if (const char* refusal = transfer_refusal(d, first_sector, count, buffer)) return failure(refusal);
    if (d->opened_read_only || table().all_read_only) return failure("write protected");
    if (count == 0) return 0;
    if (in_ranges(d->bad_writes, first_sector, count)) return failure("bad sector (injected)");
    const uint64_t length = static_cast<uint64_t>(count) * d->sector_bytes;
    const uint64_t start = static_cast<uint64_t>(first_sector) * d->sector_bytes;
    // A truncated image does not grow: the sectors it lacks are not there to be written.
    if (start + length > d->available_bytes) return failure("beyond the end of the image");
    const bool written = write_fully(d->fd, d->offset + start, static_cast<const uint8_t*>(buffer), length);
    count_change(*d);
    after_write(*d, d->offset + start, static_cast<const uint8_t*>(buffer), length, written);
    return written ? 0 : failure("write error");
}

// Like DOS dropping its buffers: what other programs wrote to the images is read afresh.
void dos_disk_reset() {
    for (auto& drive : table().drives) {
        if (!drive) continue;
        drop_window(*drive);
        if (drive->fd >= 0 && !drive->opened_read_only) ::fsync(drive->fd);
    }
}

const char* last_io_failure() { return g_last_failure; }

uint64_t drive_change_count(int drive) {
    const Drive* d = find_drive(drive);
    return d ? d->change_count : 0;
}

void note_outside_changes() {
    for (auto& drive : table().drives) {
        if (!drive) continue;
        drop_window(*drive);
        ++drive->change_count;
    }
}

}  // namespace platform
