#include "disk/directory.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "console/dialog.h"
#include "platform/terminal/ascii.h"
#include "disk/chain.h"
#include "platform/dosfs/dos_files.h"
#include "platform/dosfs/names.h"
#include "platform/terminal/sjis.h"

namespace {

constexpr char OVERWRITTEN_BEFORE[] = "Deleted entry ";
constexpr char OVERWRITTEN_AFTER[] = " was overwritten.";

// "メモリー不足です。" (out of memory) in Shift-JIS.
constexpr const char* OUT_OF_MEMORY_TEXT =
    "\x83\x81\x83\x82\x83\x8a\x81\x5b\x95\x73\x91\xab\x82\xc5\x82\xb7\x81\x42";

// One block of a directory: a root directory sector or a subdirectory cluster.
struct Block {
    uint32_t first_sector;
    uint32_t sectors;
};

// The blocks of a directory in the order of reading. A subdirectory follows its chain; every
// visitor stops the walk once the buffer's entries are used up, so a looping chain ends too.
template <typename Visit>
void for_each_block(const DriveParams& params, uint32_t first_cluster, const FatImage& image,
                    Visit visit) {
    if (first_cluster == 0 && has_fixed_root(params)) {
        for (uint32_t s = params.root_dir_sector; s < params.first_data_sector; ++s)
            if (!visit(Block{s, 1}, static_cast<uint32_t>(0))) return;
        return;
    }
    first_cluster = directory_chain_start(params, first_cluster);
    // A start cluster outside the volume names no blocks: its sector number would wrap
    // around into the system area.
    if (first_cluster < 2 || first_cluster > params.highest_cluster) return;
    const uint32_t end = image.end_of_chain();
    for (uint32_t c = first_cluster; c != end; c = next_link(c, params.highest_cluster, image)) {
        const Block block{first_sector_of_cluster(params, c), static_cast<uint32_t>(sectors_per_cluster(params))};
        if (!visit(block, c)) return;
    }
}

std::size_t block_bytes(const DriveParams& params, uint32_t first_cluster) {
    return first_cluster == 0 && has_fixed_root(params) ? params.bytes_per_sector : bytes_per_cluster(params);
}

// True when the write must stop at the block of size bytes that comes from offset in the
// buffer: the buffer holds no data from the first block that failed on (whatever directory the
// buffer is written to, whatever its block size), and on the drive it was read from a sector
// that failed is not written over from another place in the buffer either.
bool was_unreadable(const UnreadableBlocks& record, int drive, std::size_t offset, std::size_t size,
                    uint32_t sector) {
    if (record.first_offset >= 0 && offset + size > static_cast<std::size_t>(record.first_offset)) return true;
    if (record.drive != drive) return false;
    for (uint32_t s : record.sectors)
        if (s == sector) return true;
    return false;
}

void note_unreadable(UnreadableBlocks& record, std::size_t offset, uint32_t sector) {
    if (record.first_offset < 0) record.first_offset = static_cast<int>(std::min(offset, DIR_BUFFER_BYTES));
    try {
        record.sectors.push_back(sector);
    } catch (const std::bad_alloc&) {
        // The first offset alone still keeps every later block from being written.
    }
}

int count_last_index(const DirBuffer& buffer) {
    int count = 0;
    while (count < DIR_MAX_ENTRIES && buffer.entries[count].raw[0] != DIR_END_MARK) ++count;
    return count - 1;
}

void fill_name(DirEntry& entry, const char* name) {
    std::memset(entry.raw.data() + dir_entry::NAME, ' ', dir_entry::STORED_NAME_BYTES);
    if (name == nullptr) return;
    std::size_t i = 0;
    for (; name[i] != '\0' && name[i] != '.' && i < dir_entry::NAME_BYTES; ++i)
        entry.name()[i] = static_cast<uint8_t>(name[i]);
    entry.name()[0] = dir_entry::stored_first_byte(entry.name()[0]);
    if (name[i] != '.') return;
    const char* ext = name + i + 1;
    for (std::size_t k = 0; ext[k] != '\0' && k < dir_entry::EXT_BYTES; ++k) entry.ext()[k] = static_cast<uint8_t>(ext[k]);
}

using StoredName = std::array<uint8_t, dir_entry::STORED_NAME_BYTES>;

// The 11 name bytes as DOS compares names: letters upper-cased, the two bytes of a Shift-JIS
// character as they stand (a trail byte in a..z is no letter). A first byte 05h is the lead byte
// E5h and pairs with its trail byte like it.
StoredName compared_name(const DirEntry& entry) {
    StoredName out{};
    const uint8_t* raw = entry.raw.data();
    const auto fold = [&](std::size_t from, std::size_t length) {
        for (std::size_t i = from; i < from + length; ++i) {
            const uint8_t byte = i == 0 ? dir_entry::shown_first_byte(raw[0]) : raw[i];
            if (i + 1 < from + length && platform::sjis_lead_byte(byte) && platform::sjis_trail_byte(raw[i + 1])) {
                out[i] = raw[i];
                out[i + 1] = raw[i + 1];
                ++i;
            } else {
                out[i] = upper_case(raw[i]);
            }
        }
    };
    fold(dir_entry::NAME, dir_entry::NAME_BYTES);
    fold(dir_entry::EXT, dir_entry::EXT_BYTES);
    return out;
}

// Whether an entry in use among entries 0 to last has the name of entry.
bool name_taken(const DirBuffer& buffer, int last, const DirEntry& entry) {
    const StoredName wanted = compared_name(entry);
    for (int i = 0; i <= last && i < DIR_MAX_ENTRIES; ++i) {
        const DirEntry& other = buffer.entries[static_cast<std::size_t>(i)];
        if (other.raw[0] == DIR_DELETED_MARK || dir_entry::is_long_name_piece(other.raw.data())) continue;
        if (compared_name(other) == wanted) return true;
    }
    return false;
}

// A deleted entry still names a file that can be brought back while its first cluster lies in
// the volume and is free; otherwise (no cluster, or a cluster another file took since) nothing
// of it can be recovered through it.
bool names_recoverable_file(const DirEntry& entry, const DriveParams& params, const FatImage& image) {
    const uint32_t first = entry.start_cluster(params);
    return first >= 2 && first <= params.highest_cluster && first < image.entries.size() && image.at(first) == 0;
}

struct RootSlot {
    int index = -1;             // -1: the root has no slot left
    bool overwrites_recoverable = false;
};

// The slot a new entry goes into: the end mark's while the root has room behind its last
// entry (never used), else the first deleted entry whose file nothing can bring back, else the
// first deleted entry that still names a recoverable file.
RootSlot choose_root_slot(const DirBuffer& buffer, int last, int capacity, const DriveParams& params,
                          const FatImage& image) {
    const int never_used = last + 1;
    if (never_used < capacity && never_used < DIR_MAX_ENTRIES) return {never_used, false};
    int recoverable = -1;
    for (int i = 0; i <= last && i < DIR_MAX_ENTRIES; ++i) {
        const DirEntry& entry = buffer.entries[static_cast<std::size_t>(i)];
        if (entry.raw[0] != DIR_DELETED_MARK || i >= capacity) continue;
        if (!names_recoverable_file(entry, params, image)) return {i, false};
        if (recoverable < 0) recoverable = i;
    }
    return {recoverable, recoverable >= 0};
}

// The name of a deleted entry as the directory list shows it: '?' for its first byte.
std::string deleted_entry_name(const DirEntry& entry) {
    std::size_t base = dir_entry::NAME_BYTES;
    while (base > 1 && entry.name()[base - 1] == ' ') --base;
    std::string text(reinterpret_cast<const char*>(entry.name()), base);
    text[0] = '?';
    std::size_t extension = dir_entry::EXT_BYTES;
    while (extension > 0 && entry.ext()[extension - 1] == ' ') --extension;
    if (extension > 0) text += '.' + std::string(reinterpret_cast<const char*>(entry.ext()), extension);
    return text;
}

// A subdirectory chain that runs back to a cluster puts that cluster's entries into the buffer
// again; only the first copy is written. A later copy that holds an edit of its own (it is
// neither the first copy nor what the disk holds) would be lost by the write, and a FAT change
// made with it (a Delete there) would then describe an entry the disk does not hold. True when
// every repeated copy, up to the last entry, agrees with its first copy or with the disk.
// false also when such a cluster cannot be read for the comparison.
bool repeated_copies_agree(int drive, const DriveParams& params, uint32_t first_cluster, int last_index,
                           const FatImage& image, const DirBuffer& buffer, std::size_t size, std::size_t step) {
    if (directory_chain_start(params, first_cluster) == 0 || last_index < 0) return true;
    // Where each cluster's first copy lies in the buffer, for the clusters the walk meets: at
    // most a directory's blocks, not a table over every cluster of the volume (64 M on FAT32).
    std::unordered_map<uint32_t, std::size_t> first_at;
    std::vector<uint8_t> on_disk;
    try {
        on_disk.assign(size, 0);
    } catch (const std::bad_alloc&) {
        return false;
    }
    const uint8_t* bytes = buffer.bytes();
    const std::size_t shown_end = std::min(DIR_BUFFER_BYTES, static_cast<std::size_t>(last_index + 1) * DIR_ENTRY_BYTES);
    std::size_t position = 0;
    std::size_t blocks_seen = 0;
    bool agree = true;
    for_each_block(params, first_cluster, image, [&](const Block& b, uint32_t cluster) {
        if (++blocks_seen > static_cast<std::size_t>(DIR_MAX_ENTRIES) || size == 0) return false;
        if (position >= shown_end) return false;
        const auto seen = first_at.find(cluster);
        if (seen == first_at.end()) {
            try {
                first_at.emplace(cluster, position);
            } catch (const std::bad_alloc&) {
                agree = false;
                return false;
            }
            position += step;
            return true;
        }
        const std::size_t first = seen->second;
        const std::size_t length = std::min(size, shown_end - position);
        if (std::memcmp(bytes + position, bytes + first, length) == 0) {
            position += step;
            return true;
        }
        if (absolute_io(ABS_READ, drive, b.first_sector, b.sectors, on_disk.data()) != 0 ||
            std::memcmp(bytes + position, on_disk.data(), length) != 0) {
            agree = false;
            return false;
        }
        position += step;
        return true;
    });
    return agree;
}

}  // namespace

int read_directory(int drive, const DriveParams& params, uint32_t first_cluster, int& last_index,
                   const FatImage& image, DirBuffer& buffer) {
    // Nothing of an earlier directory may stay behind the blocks read now.
    uint8_t* bytes = buffer.entries[0].raw.data();
    std::memset(bytes, 0, std::min(buffer.used_bytes, DIR_BUFFER_BYTES));
    buffer.used_bytes = 0;
    UnreadableBlocks& unreadable = buffer.unreadable;
    unreadable.drive = drive;
    unreadable.first_offset = -1;
    unreadable.sectors.clear();
    buffer.read_blocks = 0;
    buffer.more_on_disk = false;

    const std::size_t size = block_bytes(params, first_cluster);
    const std::size_t step = size / DIR_ENTRY_BYTES * DIR_ENTRY_BYTES;
    std::vector<uint8_t> block;
    try {
        block.assign(size, 0);
    } catch (const std::bad_alloc&) {
        // Nothing was read: an empty listing that must never be written back over the blocks.
        unreadable.first_offset = 0;
        last_index = -1;
        return 1;
    }

    std::size_t position = 0;
    int entries = 0;
    std::size_t blocks_seen = 0;
    for_each_block(params, first_cluster, image, [&](const Block& b, uint32_t) {
        // A block behind a full buffer: the directory goes on past what the buffer can hold.
        if (entries >= DIR_MAX_ENTRIES) {
            buffer.more_on_disk = true;
            return false;
        }
        // Blocks of fewer than 32 bytes add no entry; stop them after as many steps.
        if (++blocks_seen > static_cast<std::size_t>(DIR_MAX_ENTRIES)) return false;
        if (size == 0) return false;
        ++buffer.read_blocks;
        if (absolute_io(ABS_READ, drive, b.first_sector, b.sectors, block.data()) != 0) {
            std::fill(block.begin(), block.end(), uint8_t{0});
            note_unreadable(unreadable, position, b.first_sector);
        }
        if (position < DIR_BUFFER_BYTES) {
            const std::size_t copied = std::min(size, DIR_BUFFER_BYTES - position);
            std::memcpy(bytes + position, block.data(), copied);
            buffer.used_bytes = std::max(buffer.used_bytes, position + copied);
        }
        // The fixed root directory ends at a sector that begins with the end mark.
        if (first_cluster == 0 && has_fixed_root(params) && block[0] == DIR_END_MARK) return false;
        position += step;
        if (position < DIR_BUFFER_BYTES) bytes[position] = DIR_END_MARK;
        entries += static_cast<int>(step / DIR_ENTRY_BYTES);
        return true;
    });

    last_index = count_last_index(buffer);
    return 1;
}

namespace {

// Whether write_blocks writes the blocks or only looks whether it would.
enum class BlockWrites { WRITE, LOOK_ONLY };

int write_blocks(int drive, const DriveParams& params, uint32_t first_cluster, int last_index, const FatImage& image,
                 const DirBuffer& buffer, const DirBuffer* as_read, BlockWrites writes) {
    // A subdirectory (or a FAT32 root) whose start cluster lies outside the volume has no place
    // to be written.
    const uint32_t chain = directory_chain_start(params, first_cluster);
    if (chain != 0 && (chain < 2 || chain > params.highest_cluster)) return -1;
    const std::size_t size = block_bytes(params, first_cluster);
    const std::size_t step = size / DIR_ENTRY_BYTES * DIR_ENTRY_BYTES;
    std::vector<uint8_t> block;
    std::vector<bool> written;
    try {
        block.assign(size, 0);
        if (chain != 0) written.assign(params.highest_cluster + 1u, false);
    } catch (const std::bad_alloc&) {
        return -1;
    }

    if (!repeated_copies_agree(drive, params, first_cluster, last_index, image, buffer, size, step)) return -1;

    const uint8_t* bytes = buffer.bytes();
    std::size_t position = 0;
    int entries = 0;
    std::size_t blocks_seen = 0;
    int result = 1;
    bool skipped = false;
    bool wrote = false;
    // Two walks over the same blocks: the first only looks whether a block to be written is
    // unreadable, so that such a write is refused before any block of it reaches the disk (the
    // blocks before it would hold entries whose FAT changes are then not stored).
    const auto walk = [&](bool writing) {
        position = 0;
        entries = 0;
        blocks_seen = 0;
        std::fill(written.begin(), written.end(), false);
        for_each_block(params, first_cluster, image, [&](const Block& b, uint32_t cluster) {
            if (++blocks_seen > static_cast<std::size_t>(DIR_MAX_ENTRIES) || size == 0) return false;
            if (entries >= DIR_MAX_ENTRIES) return false;
            if (buffer.read_blocks >= 0 && blocks_seen > static_cast<std::size_t>(buffer.read_blocks)) return false;
            // A looping chain comes back to a cluster already written; writing it again from a
            // later part of the buffer would undo changes made to its first copy.
            if (chain != 0) {
                if (written[cluster]) return false;
                written[cluster] = true;
            }
            const std::size_t in_buffer = position < DIR_BUFFER_BYTES ? std::min(size, DIR_BUFFER_BYTES - position) : 0;
            const bool unchanged =
                as_read && in_buffer > 0 && std::memcmp(bytes + position, as_read->bytes() + position, in_buffer) == 0;
            // What lies on the disk from an unreadable block on is unknown (its end mark among
            // it), so nothing from there is overwritten, and the caller learns the write was
            // refused. A block nobody changed is not written, unreadable or not.
            if (!unchanged && was_unreadable(buffer.unreadable, drive, position, size, b.first_sector)) {
                skipped = true;
                return false;
            }
            if (unchanged || !writing) {
                position += step;
                entries += static_cast<int>(step / DIR_ENTRY_BYTES);
                return true;
            }
            if (in_buffer < size) {
                // A block that runs past the buffer's end (no geometry the boot sector rules let
                // through makes one: clusters are powers of two up to 64 KB): its tail was never
                // shown, so it is written back as the disk holds it.
                if (absolute_io(ABS_READ, drive, b.first_sector, b.sectors, block.data()) != 0) {
                    skipped = true;
                    return false;
                }
            }
            // A block behind the last entry is written as zeros, unless the buffer is compared with
            // the disk: then a changed block holds just what the editor changed (the end mark that
            // moved behind a new entry), and the old entries behind it stay as the disk has them.
            std::fill_n(block.begin(), in_buffer, uint8_t{0});
            if (entries <= last_index || as_read) std::memcpy(block.data(), bytes + position, in_buffer);
            if (absolute_io(ABS_WRITE, drive, b.first_sector, b.sectors, block.data()) != 0) {
                result = -1;
                return false;
            }
            wrote = true;
            position += step;
            entries += static_cast<int>(step / DIR_ENTRY_BYTES);
            return true;
        });
    };
    walk(false);
    if (skipped) return -1;
    if (writes == BlockWrites::LOOK_ONLY) return 1;
    walk(true);
    if (result < 0) return -1;
    if (wrote) disk_reset();
    return skipped ? -1 : 1;
}

}  // namespace

int write_directory(int drive, const DriveParams& params, uint32_t first_cluster, int last_index,
                    const FatImage& image, const DirBuffer& buffer, const DirBuffer* as_read) {
    return write_blocks(drive, params, first_cluster, last_index, image, buffer, as_read, BlockWrites::WRITE);
}

bool directory_writable(int drive, const DriveParams& params, uint32_t first_cluster, int last_index,
                        const FatImage& image, const DirBuffer& buffer, const DirBuffer* as_read) {
    return write_blocks(drive, params, first_cluster, last_index, image, buffer, as_read, BlockWrites::LOOK_ONLY) == 1;
}

namespace {

// The entries the root holds as read into buffer: the fixed root's count, or what the blocks of a
// FAT32 root's chain hold.
int root_capacity(const DriveParams& params, const DirBuffer& buffer) {
    if (has_fixed_root(params)) return params.root_entries;
    const uint64_t per_cluster = bytes_per_cluster(params) / DIR_ENTRY_BYTES;
    return static_cast<int>(std::min<uint64_t>(DIR_MAX_ENTRIES, per_cluster * std::max(buffer.read_blocks, 0)));
}

// The free cluster a root (entries 0 .. last of buffer) grows by: the first one that holds no
// data of a file a deleted entry of the root can bring back (the clusters from its first on, as
// many as its size takes, as undelete takes them back), else the first free one. The end value
// when none is free.
uint32_t cluster_for_root(const DriveParams& params, const FatImage& image, const DirBuffer& buffer, int last) {
    struct Span {
        uint32_t first;
        uint64_t end;
    };
    std::vector<Span> kept;
    const uint64_t cluster_bytes = std::max<uint32_t>(bytes_per_cluster(params), 1);
    for (int i = 0; i <= last && i < DIR_MAX_ENTRIES; ++i) {
        const DirEntry& entry = buffer.entries[static_cast<std::size_t>(i)];
        if (entry.raw[0] != DIR_DELETED_MARK || !names_recoverable_file(entry, params, image)) continue;
        const uint64_t clusters = std::max<uint64_t>(1, (entry.size() + cluster_bytes - 1) / cluster_bytes);
        kept.push_back({entry.start_cluster(params), entry.start_cluster(params) + clusters});
    }
    const uint32_t highest = params.highest_cluster;
    const uint32_t end = image.end_of_chain();
    const uint32_t first_free = next_free(1, highest, image);
    // Each step moves past the end of a span, so the search ends after one step a span at most.
    for (uint32_t c = first_free; c != end;) {
        const auto holds = std::find_if(kept.begin(), kept.end(), [c](const Span& s) { return c >= s.first && c < s.end; });
        if (holds == kept.end()) return c;
        if (holds->end > highest) break;
        c = next_free(static_cast<uint32_t>(holds->end - 1), highest, image);
    }
    return first_free;
}

// A full FAT32 root (entries 0 .. last of buffer) grows by one cluster (cluster_for_root's):
// it is zeroed on the disk, then linked behind the root's last cluster in grown (a copy of
// image), which is stored. The disk then holds a longer root that is empty behind its old
// entries. 1 it grew; 0 it cannot grow (no free cluster, a root chain that never ends, no
// memory); -1 a write failed, and the disk may hold the zeroed cluster and part of the store,
// or the disk's FAT is not image (another program changed it since, and a store of image
// would free that program's clusters): then nothing is written.
int grow_root(int drive, const DriveParams& params, const FatImage& image, const DirBuffer& buffer, int last_entry,
               FatImage& grown) {
    const uint32_t highest = params.highest_cluster;
    const uint32_t end = image.end_of_chain();
    const uint32_t last = chain_end(params.root_cluster, highest, image);
    if (last < 2 || last > highest || !image.is_end_value(image.at(last))) return 0;
    uint32_t added = end;
    try {
        added = cluster_for_root(params, image, buffer, last_entry);
    } catch (const std::bad_alloc&) {
        return 0;
    }
    if (added == end) return 0;
    if (fat_matches_disk(drive, params, image) != 1) return -1;
    std::vector<uint8_t> zeros;
    try {
        zeros.assign(bytes_per_cluster(params), 0);
        grown = image;
    } catch (const std::bad_alloc&) {
        return 0;
    }
    const uint32_t first = first_sector_of_cluster(params, added);
    const uint32_t sectors = sectors_per_cluster(params);
    if (begin_write_batch(drive, first, sectors) != 0 ||
        absolute_io(ABS_WRITE, drive, first, static_cast<uint16_t>(sectors), zeros.data()) != 0 || disk_reset() != 0) {
        disk_reset();
        return -1;
    }
    grown.entries[last] = added;
    grown.entries[added] = end;
    return store_fat(drive, params, grown) == 1 ? 1 : -1;
}

// The root directory read for adding to it, with a copy as the disk holds it, so that only the
// blocks the addition changes are written. False (nothing to add to) when memory is short.
struct RootForAdding {
    std::unique_ptr<DirBuffer> buffer;
    std::unique_ptr<DirBuffer> as_read;
    int last = -1;
};

// Whether a FAT32 root's chain takes in a cluster the FAT marks free: an entry written there
// would be overwritten by the next file to take the cluster.
bool root_on_free_cluster(const DriveParams& params, const FatImage& image) {
    if (has_fixed_root(params)) return false;
    const uint32_t highest = params.highest_cluster;
    uint32_t c = params.root_cluster;
    for (uint32_t steps = 0; c >= 2 && c <= highest && steps <= highest; ++steps) {
        const uint32_t value = image.at(c);
        if (value == 0) return true;
        if (image.is_end_value(value)) break;
        c = value;
    }
    return false;
}

// false also, with nothing shown, for a root on a free cluster.
bool read_root_for_adding(int drive, const DriveParams& params, const FatImage& image, RootForAdding& root) {
    if (root_on_free_cluster(params, image)) return false;
    root.buffer.reset(new (std::nothrow) DirBuffer);
    if (root.buffer) {
        read_directory(drive, params, 0, root.last, image, *root.buffer);
        // Only the block that takes the entry is written: the root's other sectors stay as they are.
        root.as_read.reset(new (std::nothrow) DirBuffer(*root.buffer));
    }
    if (!root.buffer || !root.as_read) {
        message_box(NOTICE_COLUMN, NOTICE_ROW, OUT_OF_MEMORY_TEXT, MB_NOTICE);
        return false;
    }
    return true;
}

void fill_entry(DirEntry& entry, const DriveParams& params, uint8_t attributes, uint16_t date, uint16_t time,
                uint32_t start_cluster, uint32_t size) {
    entry.set_attributes(attributes);
    std::memset(entry.raw.data() + dir_entry::RESERVED, 0, dir_entry::RESERVED_BYTES);
    entry.set_time(time);
    entry.set_date(date);
    entry.set_start_cluster(start_cluster, params);
    entry.set_size(size);
}

// A FAT32 root read into root that has no room for an addition grows by a cluster (grow_root
// into grown, which fat then points to) and is read again. 1 it grew, 0 it could not (a fixed
// root, one whose end is not known, no free cluster), -1 a write failed or memory is short.
int grow_root_for_adding(int drive, const DriveParams& params, const FatImage*& fat, FatImage& grown,
                         RootForAdding& root) {
    if (has_fixed_root(params) || root.buffer->more_on_disk || root.buffer->unreadable.first_offset >= 0) return 0;
    const int grew = grow_root(drive, params, *fat, *root.buffer, root.last, grown);
    if (grew != 1) return grew;
    fat = &grown;
    return read_root_for_adding(drive, params, *fat, root) ? 1 : -1;
}

// The last index moves to the slot that was taken behind it, and the end mark behind that: what
// an old entry left in the next slot would otherwise be listed as a file. Then the root goes to
// the disk.
int write_added(int drive, const DriveParams& params, const FatImage& image, RootForAdding& root, int taken_last) {
    if (taken_last > root.last) {
        root.last = taken_last;
        const int next = taken_last + 1;
        if (next < root_capacity(params, *root.buffer) && next < DIR_MAX_ENTRIES) root.buffer->entries[static_cast<std::size_t>(next)].raw[0] = DIR_END_MARK;
    }
    if (write_directory(drive, params, 0, root.last, image, *root.buffer, root.as_read.get()) != 1) return -1;
    disk_reset();
    return 1;
}

}  // namespace

int add_root_entry(int drive, const DriveParams& params, const char* name, uint8_t attributes,
                   uint16_t date, uint16_t time, uint32_t start_cluster, uint32_t size,
                   const FatImage& image) {
    RootForAdding root;
    if (!read_root_for_adding(drive, params, image, root)) return -1;
    DirEntry added;
    fill_name(added, name);
    // A second entry of a name is no second file: DOS finds only one of them.
    if (name_taken(*root.buffer, root.last, added)) return -1;
    RootSlot slot = choose_root_slot(*root.buffer, root.last, root_capacity(params, *root.buffer), params, image);
    // A FAT32 root without a free slot grows rather than giving up a recoverable deleted entry.
    FatImage grown;
    const FatImage* fat = &image;
    if ((slot.index < 0 || slot.overwrites_recoverable) && grow_root_for_adding(drive, params, fat, grown, root) < 0)
        return -1;
    if (fat == &grown)
        slot = choose_root_slot(*root.buffer, root.last, root_capacity(params, *root.buffer), params, *fat);
    if (slot.index < 0) return -1;
    DirBuffer* buffer = root.buffer.get();

    DirEntry& entry = buffer->entries[static_cast<std::size_t>(slot.index)];
    const std::string overwritten = slot.overwrites_recoverable ? deleted_entry_name(entry) : std::string();
    entry = added;
    fill_entry(entry, params, attributes, date, time, start_cluster, size);
    if (write_added(drive, params, *fat, root, slot.index) != 1) return -1;
    if (slot.overwrites_recoverable) notice_box((OVERWRITTEN_BEFORE + overwritten + OVERWRITTEN_AFTER).c_str());
    return 1;
}

int add_root_long_entry(int drive, const DriveParams& params, const char* name, uint8_t attributes,
                        uint16_t date, uint16_t time, uint32_t start_cluster, uint32_t size,
                        const FatImage& image) {
    platform::dosfs::NewName made;
    platform::dosfs::NameQuery query;
    if (name == nullptr || platform::dosfs::make_new_name(name, made) != platform::DOS_OK || !made.long_form ||
        !platform::dosfs::make_query(name, query))
        return -1;
    RootForAdding root;
    if (!read_root_for_adding(drive, params, image, root)) return -1;
    const DirBuffer& first_read = *root.buffer;
    const std::size_t count = static_cast<std::size_t>(root.last + 1);

    // The name must be new, as a long name and as an 8.3 name; the alias must be too.
    std::set<platform::dosfs::ShortName> taken;
    for (std::size_t i = 0; i < count; ++i) {
        const DirEntry& other = first_read.entries[i];
        if (other.raw[0] == DIR_DELETED_MARK || dir_entry::is_long_name_piece(other.raw.data())) continue;
        const dir_entry::LongName set = dir_entry::long_name_before(first_read.bytes(), count, i);
        if (platform::dosfs::query_matches(query, other.raw.data(), set.valid ? &set.name : nullptr)) return -1;
        taken.insert(compared_name(other));
    }
    platform::dosfs::ShortName alias;
    if (!platform::dosfs::make_alias(made.long_name, [&](const platform::dosfs::ShortName& n) { return taken.count(n) != 0; },
                                     alias))
        return -1;
    const std::vector<platform::dosfs::RawEntry> pieces = platform::dosfs::long_name_pieces(made.long_name, alias);
    const int slots = static_cast<int>(pieces.size()) + 1;

    // Never used slots first, so that deleted entries stay for undelete; else a run of deleted
    // ones (and never used ones after them) whose files nothing can bring back; else a FAT32
    // root grows until the never used slots behind its last entry take the name.
    FatImage grown;
    const FatImage* fat = &image;
    const auto find_start = [&]() {
        const DirBuffer& read = *root.buffer;
        const int limit = std::min<int>(root_capacity(params, read), DIR_MAX_ENTRIES);
        if (root.last + 1 + slots <= limit) return root.last + 1;
        int run = 0;
        for (int i = 0; i < limit; ++i) {
            const DirEntry& slot = read.entries[static_cast<std::size_t>(i)];
            const bool free = i > root.last || (slot.raw[0] == DIR_DELETED_MARK && !names_recoverable_file(slot, params, *fat));
            run = free ? run + 1 : 0;
            if (run == slots) return i - slots + 1;
        }
        return -1;
    };
    int start = find_start();
    for (int grown_clusters = 0; start < 0 && grown_clusters < slots; ++grown_clusters) {
        const int grew = grow_root_for_adding(drive, params, fat, grown, root);
        if (grew < 0) return -1;
        if (grew == 0) break;
        start = find_start();
    }
    if (start < 0) return -1;
    DirBuffer& buffer = *root.buffer;
    for (int k = 0; k + 1 < slots; ++k)
        std::memcpy(buffer.entries[static_cast<std::size_t>(start + k)].raw.data(), pieces[static_cast<std::size_t>(k)].data(),
                    DIR_ENTRY_BYTES);
    DirEntry& entry = buffer.entries[static_cast<std::size_t>(start + slots - 1)];
    std::memcpy(entry.raw.data(), alias.data(), alias.size());
    fill_entry(entry, params, attributes, date, time, start_cluster, size);
    return write_added(drive, params, *fat, root, start + slots - 1);
}

bool copy_refused(const char* source, const char* target) {
    if (source == nullptr || target == nullptr || std::strcmp(source, target) == 0) return true;
    // Creating the target truncates it; were it the source, under this name or another one
    // (a link, "./NAME", another drive letter on the same image), the file would be lost. Were
    // it the image or device behind a drive, the whole volume would.
    platform::DosFileIdentity source_identity, target_identity;
    if (platform::dos_file_identity(source, source_identity) == platform::DOS_OK &&
        platform::dos_file_identity(target, target_identity) == platform::DOS_OK &&
        platform::dos_same_file(source_identity, target_identity))
        return true;
    return platform::dos_is_drive_file(target);
}

bool may_write_file(const char* path, int column, int row) {
    uint8_t attributes = 0;
    if (platform::dos_get_file_attributes(path, attributes) != platform::DOS_OK) return true;
    // A directory of that name is no file to write over: creating the file fails and says so.
    if (attributes & ATTR_DIRECTORY) return true;
    return ask_yes_no(FILE_EXISTS_QUESTION, column, row);
}

int copy_file(const char* source, const char* target, uint32_t size, uint16_t date, uint16_t time,
              uint8_t attributes) {
    if (copy_refused(source, target)) return -1;
    const bool replacing = platform::dos_file_exists(target);
    int in = 0, out = 0;
    // Read only: a read-only file, or one on a write-protected disk, is copied all the same.
    if (platform::dos_open(source, platform::DOS_OPEN_READ, in) != platform::DOS_OK) return -1;
    if (platform::dos_create(target, 0, out) != platform::DOS_OK) {
        platform::dos_close(in);
        return -1;
    }

    // Every write of the file services is durable before it returns, and each costs the disk a
    // flush: pieces of COPY_CHUNK bytes would make a 32 MB copy a thousand flushes. The copy
    // moves COPY_PIECE_BYTES at a time instead; the file it makes is the same.
    constexpr uint32_t COPY_PIECE_BYTES = 512 * COPY_CHUNK;   // 16 MB
    std::vector<uint8_t> chunk;
    try {
        chunk.resize(std::min<uint32_t>(size, COPY_PIECE_BYTES));
    } catch (const std::bad_alloc&) {
        platform::dos_close(in);
        platform::dos_discard(out);
        return -1;
    }

    // The copy always has exactly size bytes; where the source ends early, zeros follow. A read
    // that fails (a chain that ends before the size, a bad sector) ends the copy with the bytes
    // it delivered: what it did not is unknown, and no zeros stand in for it.
    bool read_failed = false;
    bool write_failed = false;
    for (uint32_t remaining = size; remaining > 0 && !read_failed && !write_failed;) {
        const uint32_t n = std::min<uint32_t>(remaining, COPY_PIECE_BYTES);
        uint32_t got = 0;
        uint32_t wanted = n;
        if (platform::dos_read(in, chunk.data(), n, got) != platform::DOS_OK) {
            read_failed = true;
            wanted = std::min(got, n);
        } else {
            std::fill(chunk.begin() + got, chunk.begin() + n, uint8_t{0});
        }
        uint32_t put = 0;
        // (A write of no bytes would cut the file at its position.)
        if (wanted > 0 && (platform::dos_write(out, chunk.data(), wanted, put) != platform::DOS_OK || put != wanted))
            write_failed = true;
        remaining -= n;
    }
    platform::dos_close(in);
    // A target that could not take the file (its disk full, a write error) holds a cut copy
    // that would pass for the file: it goes, and a host file it was to replace stays as it was.
    // So does a file that a source read only in part was to replace. A new file keeps what a
    // failing source delivered, being all that could be read of it.
    if (write_failed || (read_failed && replacing)) {
        platform::dos_discard(out);
        return -1;
    }
    // A close that fails has taken the file back itself.
    if (platform::dos_close(out) != platform::DOS_OK) return -1;
    if (read_failed) return COPY_PARTIAL;

    set_file_stamp(target, date, time, attributes);
    return 0;
}

int set_file_stamp(const char* path, uint16_t date, uint16_t time, uint8_t attributes) {
    // The file must open for reading; the time goes first, through the handle, so that a
    // read-only or system attribute cannot stand in its way.
    int handle = 0;
    if (path == nullptr || platform::dos_open(path, platform::DOS_OPEN_READ, handle) != platform::DOS_OK) return -1;
    platform::dos_set_handle_time(handle, date, time);
    platform::dos_close(handle);
    platform::dos_set_file_attributes(path, attributes);
    return 0;
}
