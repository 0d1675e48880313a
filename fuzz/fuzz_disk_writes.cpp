// Fuzzes the disk layer's writes on a writable copy of a volume of any bytes: storing the FAT,
// writing directories back, adding root entries, allocating and freeing chains in the image
// and absolute sector writes. Beyond not crashing, reading outside a buffer or failing to end,
// every call must stay inside the sectors it may write, and the image file must never grow.
//
// Input: byte 0 picks the DOS version (bit 0) and injected bad sectors (bits 1 and 2), bytes
// 1..SCRIPT_BYTES are the script of calls, the rest is the volume from its boot sector on.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "disk/chain.h"
#include "disk/directory.h"
#include "disk/drive_params.h"
#include "disk/fat_image.h"
#include "platform/drive/drive_services.h"
#include "platform/drive/drive_setup.h"
#include "temp_image.h"

namespace {

constexpr std::size_t SCRIPT_BYTES = 48;
constexpr std::size_t MAX_VOLUME_BYTES = 256 * 1024;
constexpr uint16_t MAX_IO_SECTORS = 4;
// A script names an entry of the buffer among its first ones: a volume of 256 KB holds its
// directories there, so a pick names a real entry often.
constexpr uint16_t PICKED_ENTRIES = 1024;

[[noreturn]] void violated(const char* what) {
    std::fprintf(stderr, "invariant violated: %s\n", what);
    std::abort();
}

const std::string& image_path() { return temp_image_path(); }

// Reads the script one byte at a time; past its end every byte is 0.
struct Script {
    const uint8_t* bytes;
    std::size_t size;
    std::size_t at = 0;
    bool done() const { return at >= size; }
    uint8_t u8() { return at < size ? bytes[at++] : 0; }
    uint16_t u16() {
        const uint8_t low = u8();
        return static_cast<uint16_t>(low | (u8() << 8));
    }
};

// Where the volume lies in the image file: from its start, or in a partition of a partition
// table, whose sectors end the volume too.
struct Placement {
    std::size_t offset = 0;
    uint64_t partition_bytes = 0;  // 0: the volume reaches to the end of the file
};
Placement placement;

// The volume sectors one call may change, as half-open ranges.
struct Allowed {
    std::vector<std::pair<uint32_t, uint32_t>> ranges;
    void add(uint32_t first, uint32_t count) { ranges.emplace_back(first, first + count); }
    bool has(uint32_t sector) const {
        return std::any_of(ranges.begin(), ranges.end(),
                           [&](const auto& r) { return r.first <= sector && sector < r.second; });
    }
};

// The image file after a call against the one before: the same size, and no byte changed in
// a sector outside the allowed ones.
void check_changes(const std::vector<uint8_t>& before, const Allowed& allowed, uint16_t bytes_per_sector,
                   const char* call) {
    const std::vector<uint8_t> after = temp_image_bytes();
    if (after.size() != before.size()) {
        std::fprintf(stderr, "%s: image was %zu bytes, is %zu\n", call, before.size(), after.size());
        violated("the image file changed its size");
    }
    // Nothing before the volume (a partition table, other partitions) may change.
    const std::size_t offset = std::min(placement.offset, after.size());
    if (std::memcmp(after.data(), before.data(), offset) != 0) {
        std::fprintf(stderr, "%s: bytes before the volume at %zu changed\n", call, offset);
        violated("a write left its partition");
    }
    // Sector by sector with memcmp: a byte loop here would cost more than the calls under test.
    for (std::size_t at = offset; at < after.size(); at += bytes_per_sector) {
        const std::size_t length = std::min<std::size_t>(bytes_per_sector, after.size() - at);
        if (std::memcmp(after.data() + at, before.data() + at, length) == 0) continue;
        const auto sector = static_cast<uint32_t>((at - offset) / bytes_per_sector);
        if (!allowed.has(sector)) {
            std::fprintf(stderr, "%s: sector %u changed\n", call, sector);
            violated("a sector outside the call's area changed");
        }
    }
}

uint32_t masked(uint32_t value, const DriveParams& params) { return value & fat_layout::facts(fat_width(params)).value_mask; }

// Entries 0 and 1 and any entry past the highest cluster belong to no chain: the chain calls
// leave them alone, and every entry they change is one a chain may hold.
void check_chain_call(const FatImage& before, const FatImage& after, uint32_t highest, const char* call) {
    if (after.entries.size() != before.entries.size()) violated("a chain call resized the FAT image");
    for (std::size_t c = 0; c < after.entries.size(); ++c) {
        if (after.entries[c] == before.entries[c]) continue;
        if (c < 2 || c > highest) {
            std::fprintf(stderr, "%s: entry %zu changed\n", call, c);
            violated("a chain call changed an entry outside 2..highest");
        }
    }
}

// The clusters of the chain from first as the directory code walks it, each once.
void chain_clusters(uint32_t first, const DriveParams& params, const FatImage& image, Allowed& allowed) {
    if (first < 2 || first > params.highest_cluster) return;
    std::vector<bool> seen(params.highest_cluster + 1u, false);
    const uint32_t end = image.end_of_chain();
    for (uint32_t c = first; c != end && c >= 2 && c <= params.highest_cluster && !seen[c];
         c = next_link(c, params.highest_cluster, image)) {
        seen[c] = true;
        const uint32_t s = first_sector_of_cluster(params, c);
        if (s < params.first_data_sector) violated("a cluster lies before the data area");
        allowed.add(s, sectors_per_cluster(params));
    }
}

struct Session {
    DriveParams params;
    FatImage image;
    std::unique_ptr<DirBuffer> buffer = std::make_unique<DirBuffer>();
};

// What a FAT store may write: the FAT copies, and on FAT32 the FSInfo sector.
void add_fat_areas(const DriveParams& p, Allowed& allowed) {
    allowed.add(first_fat_sector(p, 0), p.sectors_per_fat);
    if (p.fat_count >= 2) allowed.add(first_fat_sector(p, 1), p.sectors_per_fat);
    if (fat_is_32bit(p)) allowed.add(p.fsinfo_sector, 1);
}

// What a write of the root may write: the fixed root's sectors, or a FAT32 root's chain.
void add_root_area(const DriveParams& p, const FatImage& image, Allowed& allowed) {
    if (fat_is_32bit(p)) {
        chain_clusters(p.root_cluster, p, image, allowed);
    } else if (p.first_data_sector > p.root_dir_sector) {
        allowed.add(p.root_dir_sector, p.first_data_sector - p.root_dir_sector);
    }
}

void call_store_fat(Session& s) {
    const DriveParams& p = s.params;
    Allowed allowed;
    add_fat_areas(p, allowed);
    const std::vector<uint8_t> before = temp_image_bytes();
    const int result = store_fat(0, p, s.image);
    check_changes(before, allowed, p.bytes_per_sector, "store_fat");
    if (result != 1) return;
    // A FAT reported stored reads back as the image holds it. Entry highest + 1 is no cluster:
    // on a 12-bit FAT with an even highest cluster only its low nibble is stored.
    FatImage back;
    allocate_fat_image(p, back);
    if (load_fat(0, p, back) < 0) return;
    for (std::size_t c = 0; c <= p.highest_cluster; ++c)
        if (back.entries[c] != masked(s.image.entries[c], p)) {
            std::fprintf(stderr, "store_fat: entry %zu stored %04x, reads %04x\n", c, s.image.entries[c],
                         back.entries[c]);
            violated("a stored FAT does not read back");
        }
}

void call_set_entry(Session& s, Script& script) {
    const uint16_t c = script.u16();
    const uint16_t value = script.u16();
    if (c < s.image.entries.size()) s.image.entries[c] = masked(value, s.params);
}

void call_allocate_chain(Session& s, Script& script) {
    const uint16_t first = script.u16();
    const uint32_t size = static_cast<uint32_t>(script.u16()) * (1u + script.u8());
    const FatImage before = s.image;
    const int result = allocate_chain(first, size, s.params, s.image);
    check_chain_call(before, s.image, s.params.highest_cluster, "allocate_chain");
    if (result == 0) {
        if (s.image.entries != before.entries) violated("a failed allocate_chain changed the FAT image");
        return;
    }
    if (result != 1) violated("allocate_chain answered neither 0 nor 1");
    // Only free clusters were taken, and the chain from first holds enough of them.
    for (std::size_t c = 0; c < before.entries.size(); ++c)
        if (s.image.entries[c] != before.entries[c] && before.entries[c] != 0)
            violated("allocate_chain took a cluster in use");
    const int32_t length = chain_length(first, s.params.highest_cluster, s.image);
    const uint32_t cluster_bytes = bytes_per_cluster(s.params);
    const uint32_t wanted = size == 0 ? 1 : (size + cluster_bytes - 1) / cluster_bytes;
    if (length < 0 || static_cast<uint32_t>(length) != wanted) {
        std::fprintf(stderr, "allocate_chain: %u bytes, chain of %d clusters, %u wanted\n", size, length, wanted);
        violated("allocate_chain made a chain of the wrong length");
    }
}

void call_free_chain(Session& s, Script& script) {
    uint16_t first = script.u16();
    // Often a start cluster the root names, so real chains are freed too.
    if (first & 0x8000) first = s.buffer->entries[first % PICKED_ENTRIES].start_cluster(s.params);
    const FatImage before = s.image;
    free_chain(first, s.params.highest_cluster, s.image);
    check_chain_call(before, s.image, s.params.highest_cluster, "free_chain");
    for (std::size_t c = 0; c < before.entries.size(); ++c)
        if (s.image.entries[c] != before.entries[c] && s.image.entries[c] != 0)
            violated("free_chain set an entry to something other than 0");
}

void call_write_directory(Session& s, Script& script) {
    const DriveParams& p = s.params;
    const uint8_t how = script.u8();
    uint32_t first = 0;
    if (how & 1) {
        first = script.u16();
        if (first & 0x8000) first = s.buffer->entries[first % PICKED_ENTRIES].start_cluster(p);
    }
    // Mostly the directory is read before it is written back, as the editor does.
    int last = -1;
    if ((how & 6) != 6) read_directory(0, p, first, last, s.image, *s.buffer);
    if (last < -1 || last >= DIR_MAX_ENTRIES) violated("read_directory gave an index outside the buffer");
    const int edits = how >> 5;
    for (int k = 0; k < edits; ++k) {
        const uint16_t at = script.u16();
        s.buffer->bytes()[at % DIR_BUFFER_BYTES] = script.u8();
    }
    if (how & 0x10) last = static_cast<int>(script.u16() % (DIR_MAX_ENTRIES + 2)) - 1;

    Allowed allowed;
    if (first == 0) {
        add_root_area(p, s.image, allowed);
    } else {
        chain_clusters(first, p, s.image, allowed);
    }
    const std::vector<uint8_t> before = temp_image_bytes();
    write_directory(0, p, first, last, s.image, *s.buffer);
    check_changes(before, allowed, p.bytes_per_sector, "write_directory");
}

void call_add_root_entry(Session& s, Script& script) {
    const DriveParams& p = s.params;
    char name[13] = {};
    const std::size_t length = script.u8() % sizeof name;
    for (std::size_t i = 0; i < length; ++i) name[i] = static_cast<char>(script.u8() | 0x20);
    const uint8_t attributes = script.u8();
    const uint16_t start = script.u16();
    const uint32_t size = script.u16() * 7u;
    Allowed allowed;
    add_root_area(p, s.image, allowed);
    // A full FAT32 root grows by its first free cluster, which the FAT then links.
    if (fat_is_32bit(p)) {
        const uint32_t added = next_free(1, p.highest_cluster, s.image);
        if (added >= 2 && added <= p.highest_cluster) allowed.add(first_sector_of_cluster(p, added), sectors_per_cluster(p));
        add_fat_areas(p, allowed);
    }
    const std::vector<uint8_t> before = temp_image_bytes();
    add_root_entry(0, p, name, attributes, 0x5A21, 0x6000, start, size, s.image);
    check_changes(before, allowed, p.bytes_per_sector, "add_root_entry");
}

void call_absolute_io(Session& s, Script& script, bool write) {
    const DriveParams& p = s.params;
    const uint16_t sector = script.u16();
    const auto count = static_cast<uint16_t>(1 + script.u8() % MAX_IO_SECTORS);
    const uint8_t fill = script.u8();
    std::vector<uint8_t> data(static_cast<std::size_t>(count) * p.bytes_per_sector);
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(fill + i * 7);
    const std::vector<uint8_t> before = temp_image_bytes();
    if (!write) {
        // Reads fill the read-ahead window that later writes must keep coherent.
        if (absolute_io(ABS_READ, 0, sector, count, data.data()) == 0) {
            const std::size_t at = placement.offset + static_cast<std::size_t>(sector) * p.bytes_per_sector;
            if (at + data.size() > before.size() || !std::equal(data.begin(), data.end(), before.begin() + at))
                violated("absolute_io read what the image does not hold");
        }
        check_changes(before, Allowed{}, p.bytes_per_sector, "absolute_io read");
        return;
    }
    Allowed allowed;
    const int result = absolute_io(ABS_WRITE, 0, sector, count, data.data());
    if (result == 0) allowed.add(sector, count);
    check_changes(before, allowed, p.bytes_per_sector, "absolute_io write");
    if (result != 0) return;
    const uint64_t end = (static_cast<uint64_t>(sector) + count) * p.bytes_per_sector;
    if (placement.partition_bytes != 0 && end > placement.partition_bytes) violated("a write past the partition's end succeeded");
    std::vector<uint8_t> back(data.size());
    if (absolute_io(ABS_READ, 0, sector, count, back.data()) == 0 && back != data)
        violated("a written sector reads back otherwise");
    const std::vector<uint8_t> after = temp_image_bytes();
    const std::size_t at = placement.offset + static_cast<std::size_t>(sector) * p.bytes_per_sector;
    if (!std::equal(data.begin(), data.end(), after.begin() + static_cast<std::ptrdiff_t>(at)))
        violated("a write reported done is not in the image");
}

// Finds where the drive's volume starts in the file. Sector 0 that is a boot sector itself puts
// it at the start; else it is the primary partition whose first sector reads as volume sector 0.
// Volumes in logical partitions are left out (false).
bool find_volume(const uint8_t* file, std::size_t size, uint16_t bytes_per_sector) {
    placement = Placement{};
    uint8_t block[platform::DPB_BYTES];
    if (size >= 512 && platform::synthesise_dpb(file, 512, 0, 5, block) == 0) return true;
    std::vector<uint8_t> boot(bytes_per_sector);
    if (absolute_io(ABS_READ, 0, 0, 1, boot.data()) != 0) return false;
    constexpr std::size_t TABLE = 0x1BE;
    constexpr std::size_t ENTRY = 16;
    for (std::size_t i = 0; i < 4; ++i) {
        const uint8_t* e = file + TABLE + i * ENTRY;
        const uint64_t first = static_cast<uint64_t>(e[8] | (e[9] << 8) | (e[10] << 16)) | (static_cast<uint64_t>(e[11]) << 24);
        const uint64_t count = static_cast<uint64_t>(e[12] | (e[13] << 8) | (e[14] << 16)) | (static_cast<uint64_t>(e[15]) << 24);
        const uint64_t at = first * 512;
        if (e[4] == 0 || count == 0 || at + bytes_per_sector > size) continue;
        if (std::memcmp(file + at, boot.data(), bytes_per_sector) != 0) continue;
        placement.offset = static_cast<std::size_t>(at);
        placement.partition_bytes = count * 512;
        return true;
    }
    return false;
}

void run(const uint8_t* data, std::size_t size) {
    const uint8_t flags = data[0];
    Script script{data + 1, SCRIPT_BYTES};
    const uint8_t* volume = data + 1 + SCRIPT_BYTES;
    const std::size_t volume_size = size - 1 - SCRIPT_BYTES;

    std::FILE* file = std::fopen(image_path().c_str(), "wb");
    if (file == nullptr) std::abort();
    if (volume_size > 0 && std::fwrite(volume, 1, volume_size, file) != volume_size) std::abort();
    if (std::fclose(file) != 0) std::abort();

    platform::clear_drives();
    platform::set_dos_version(flags & 1 ? 5 : 3);
    std::string item = "A=" + image_path();
    // Injected failures (never of the boot sector) from the last script bytes, so that the
    // error paths are taken too.
    if (flags & 2) item += ",bad=" + std::to_string(1 + data[SCRIPT_BYTES - 1] % 63);
    if (flags & 4) item += ",badw=" + std::to_string(1 + data[SCRIPT_BYTES] % 63);
    std::string error;
    if (!platform::add_drive(item, error)) return;

    Session s;
    if (read_drive_params(0, s.params) != 1) return;
    if (s.params.bytes_per_sector == 0) violated("accepted a volume with no sector size");
    if (!find_volume(volume, volume_size, s.params.bytes_per_sector)) return;
    allocate_fat_image(s.params, s.image);
    load_fat(0, s.params, s.image);
    int last = -1;
    read_directory(0, s.params, 0, last, s.image, *s.buffer);

    for (int step = 0; step < 12 && !script.done(); ++step) {
        switch (script.u8() % 10) {
        case 0: call_store_fat(s); break;
        case 1: call_set_entry(s, script); break;
        case 2: call_allocate_chain(s, script); break;
        case 3: call_free_chain(s, script); break;
        case 4: call_write_directory(s, script); break;
        case 5: call_add_root_entry(s, script); break;
        case 6: call_absolute_io(s, script, true); break;
        case 7: call_absolute_io(s, script, false); break;
        case 8: load_fat(0, s.params, s.image); break;
        default:
            // The boot sector may have been written: the drive's geometry is taken afresh.
            if (read_drive_params(0, s.params) != 1 || s.params.bytes_per_sector == 0) return;
                    allocate_fat_image(s.params, s.image);
            load_fat(0, s.params, s.image);
            break;
        }
    }
    platform::clear_drives();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    if (size < 1 + SCRIPT_BYTES + 512 || size > 1 + SCRIPT_BYTES + MAX_VOLUME_BYTES) return 0;
    run(data, size);
    return 0;
}
