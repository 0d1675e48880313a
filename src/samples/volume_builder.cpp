/*
 * Lays out FAT volumes in memory and sets finished ones into a partitioned disk. plan_layout fixes
 * the FAT size first, and the constructor sizes the byte image and the array of FAT entries by it.
 * From then on the two are kept apart: file data and directory entries go into bytes_, chains into
 * fat_, so a caller can make them disagree. Allocation moves forward through next_free_, and dirs_
 * counts the entry slots used in each directory. image() joins both in a copy, with the boot
 * sector and the packed FATs; build_disk puts such images behind a master boot record.
 */
#include "samples/volume_builder.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "platform/layout/boot_sector.h"
#include "platform/layout/byte_order.h"
#include "platform/layout/volume_areas.h"

namespace samples {
namespace {

// "NAME.EXT" as the 11 bytes of a directory entry, padded with spaces.
std::string entry_name(const std::string& name) {
    // The dot entries must be caught before the split below, which would take their first dot for
    // the start of an extension.
    if (name == ".") return dir_entry::DOT_NAME;
    if (name == "..") return dir_entry::DOT_DOT_NAME;
    std::string out(dir_entry::STORED_NAME_BYTES, ' ');
    const std::size_t dot = name.find('.');
    // Without a dot, find gives npos and the minimum leaves 8 characters. "README.TXT" becomes
    // "README  TXT"; longer parts are cut, and case is kept as given.
    const std::string base = name.substr(0, std::min<std::size_t>(dot, dir_entry::NAME_BYTES));
    std::copy(base.begin(), base.end(), out.begin() + dir_entry::NAME);
    if (dot != std::string::npos) {
        const std::string ext = name.substr(dot + 1, dir_entry::EXT_BYTES);
        std::copy(ext.begin(), ext.end(), out.begin() + dir_entry::EXT);
    }
    // E5h in the first byte marks a deleted entry but is also a Shift-JIS lead byte, so a name
    // starting with it needs a substitute on disk.
    out[0] = static_cast<char>(dir_entry::stored_first_byte(static_cast<uint8_t>(out[0])));
    return out;
}

}  // namespace

// Seven bits of years since 1980, four of month, five of day: 7 May 1993 is 13 << 9 | 5 << 5 | 7 =
// 1AA7h. Nothing is range-checked, so the year must lie in 1980 to 2107.
uint16_t dos_date(int year, int month, int day) {
    return static_cast<uint16_t>(((year - 1980) << 9) | (month << 5) | day);
}

// Seconds are halved to fit five bits, so odd ones are rounded down: 12:34:56 gives 645Ch, with 28
// in the low bits.
uint16_t dos_time(int hour, int minute, int second) {
    return static_cast<uint16_t>((hour << 11) | (minute << 5) | (second / 2));
}

// The FAT must hold an entry for every cluster, and every FAT sector taken from the data area
// lowers the cluster count; the smallest FAT that holds the clusters left beside it is taken,
// so no sector goes unused.
VolumeLayout plan_layout(const VolumeGeometry& g) {
    // FAT12 and FAT16 have only a 16-bit boot sector field for the FAT size, hence the lower
    // limit.
    const uint32_t most_sectors_per_fat = g.fat32 ? 0x00FFFFFF : 0xFFFF;
    for (uint32_t sectors_per_fat = 1; sectors_per_fat <= most_sectors_per_fat; ++sectors_per_fat) {
        const volume_areas::Areas areas = volume_areas::areas_of({.bytes_per_sector = g.bytes_per_sector,
                                                                  .sectors_per_cluster = g.sectors_per_cluster,
                                                                  .reserved_sectors = g.reserved_sectors,
                                                                  .fat_count = g.fat_count,
                                                                  .sectors_per_fat = sectors_per_fat,
                                                                  .root_entries = g.root_entries,
                                                                  .total_sectors = g.total_sectors});
        // A larger FAT only pushes the data area further back, so once it starts beyond the volume
        // no later size can fit.
        if (areas.first_data_sector >= g.total_sectors) break;
        VolumeLayout layout;
        layout.sectors_per_fat = static_cast<uint32_t>(sectors_per_fat);
        layout.root_dir_sector = static_cast<uint32_t>(areas.root_dir_sector);
        layout.first_data_sector = static_cast<uint32_t>(areas.first_data_sector);
        layout.clusters = static_cast<uint32_t>(areas.data_clusters);
        // FAT32 is the caller's choice, while FAT12 or FAT16 follows from the highest cluster,
        // which is clusters + 1 because numbering starts at 2.
        layout.width = g.fat32 ? fat_layout::FatWidth::FAT32 : fat_layout::fat_width_for(areas.highest_cluster);
        const uint64_t fat_bytes = fat_layout::table_bytes(layout.width, areas.highest_cluster + 1);
        // The default geometry (2880 sectors, 14 of them root directory) shows the search: 8
        // sectors per FAT leave 2849 clusters, whose 2851 entries of 12 bits need 4277 bytes or 9
        // sectors, so 8 is passed over. With 9 there are 2847 clusters, which fit. The width
        // limits are tested only after this, since a FAT that is too small overstates the
        // clusters.
        if ((fat_bytes + g.bytes_per_sector - 1) / g.bytes_per_sector > sectors_per_fat) continue;
        if (!g.fat32 && areas.highest_cluster > fat_layout::last_highest(fat_layout::FatWidth::FAT16))
            throw std::invalid_argument("too many clusters for FAT16");
        if (g.fat32 && fat_layout::fat_width_for(areas.highest_cluster) != fat_layout::FatWidth::FAT32)
            throw std::invalid_argument("too few clusters for FAT32");
        return layout;
    }
    throw std::invalid_argument("volume too small for its FAT");
}

VolumeBuilder::VolumeBuilder(const VolumeGeometry& geometry)
    : geometry_(geometry), layout_(plan_layout(geometry)) {
    // The buffer keeps this size for good, so pointers from sector() and entry_slot() stay valid
    // while entries are added and directories grow.
    bytes_.assign(static_cast<std::size_t>(geometry.total_sectors) * geometry.bytes_per_sector, 0);
    fat_.assign(layout_.clusters + 2, 0);
    // Entry 0 repeats the media byte with the width's higher bits set: F0h becomes FF0h on FAT12.
    fat_[0] = (fat_layout::facts(layout_.width).value_mask & ~0xFFu) | geometry.media;
    fat_[1] = END_OF_CHAIN;
    // The root is registered under cluster 0 on FAT32 too; chain_of turns that into the real chain
    // where clusters are needed.
    dirs_.push_back({0, 0});
    if (geometry.fat32) {
        // Marking the root's cluster as used makes take_free, which starts at cluster 2, pass over
        // it.
        fat_[FAT32_ROOT_CLUSTER] = END_OF_CHAIN;
        write_clusters({FAT32_ROOT_CLUSTER}, {});
    }
}

// The chain a directory's entries lie in: 0 for the fixed root of FAT12/FAT16.
uint32_t VolumeBuilder::chain_of(DirRef dir) const {
    return dir.first_cluster == 0 && geometry_.fat32 ? FAT32_ROOT_CLUSTER : dir.first_cluster;
}

uint32_t VolumeBuilder::bytes_per_cluster() const {
    return static_cast<uint32_t>(geometry_.sectors_per_cluster) * geometry_.bytes_per_sector;
}

// The value is not checked, so loops, cross-links and links out of range can be stored; only the
// entry itself must exist.
void VolumeBuilder::set_fat(uint32_t cluster, uint32_t value) {
    if (cluster >= fat_.size()) throw std::out_of_range("cluster beyond the FAT");
    fat_[cluster] = value;
}

uint32_t VolumeBuilder::fat(uint32_t cluster) const { return cluster < fat_.size() ? fat_[cluster] : 0; }

// {5, 6, 9} gives 5 -> 6, 6 -> 9 and 9 -> end. An empty list changes nothing.
void VolumeBuilder::link_chain(const std::vector<uint32_t>& clusters) {
    for (std::size_t i = 0; i < clusters.size(); ++i)
        set_fat(clusters[i], i + 1 < clusters.size() ? clusters[i + 1] : END_OF_CHAIN);
}

// The search never goes back, so clusters handed out but not yet linked are not given twice, and
// ones freed behind next_free_ are not reused. Clusters that already have a nonzero entry, such as
// bad marks, are skipped. The result may therefore have gaps.
std::vector<uint32_t> VolumeBuilder::take_free(uint32_t count) {
    std::vector<uint32_t> taken;
    while (taken.size() < count) {
        if (next_free_ >= fat_.size()) throw std::length_error("the sample volume is full");
        if (fat_[next_free_] == 0) taken.push_back(static_cast<uint32_t>(next_free_));
        ++next_free_;
    }
    return taken;
}

// Only the sector's own number is checked; a caller that writes further must know that the
// following sectors exist.
uint8_t* VolumeBuilder::sector(uint32_t number) {
    if (number >= geometry_.total_sectors) throw std::out_of_range("sector beyond the volume");
    return &bytes_[static_cast<std::size_t>(number) * geometry_.bytes_per_sector];
}

// The list decides how much is written: 700 bytes into two 512-byte clusters are 512, then 188 and
// zeros, while bytes beyond the last cluster are dropped. The FAT is not touched.
void VolumeBuilder::write_clusters(const std::vector<uint32_t>& clusters, const std::vector<uint8_t>& bytes) {
    const uint32_t cluster_bytes = bytes_per_cluster();
    for (std::size_t i = 0; i < clusters.size(); ++i) {
        const std::size_t from = i * cluster_bytes;
        uint8_t* at =
            sector(volume_areas::cluster_first_sector(layout_.first_data_sector, geometry_.sectors_per_cluster, clusters[i]));
        std::memset(at, 0, cluster_bytes);
        // Without the test, the subtraction would wrap around for clusters wholly behind the
        // content.
        if (from < bytes.size()) std::memcpy(at, bytes.data() + from, std::min<std::size_t>(cluster_bytes, bytes.size() - from));
    }
}

// Finds only the root and directories made by add_directory. The reference points into dirs_, so
// it must not be used after another directory is added.
VolumeBuilder::DirState& VolumeBuilder::dir_state(DirRef dir) {
    for (DirState& d : dirs_)
        if (d.first_cluster == dir.first_cluster) return d;
    throw std::invalid_argument("no such directory");
}

std::size_t VolumeBuilder::entry_capacity(DirRef dir) const {
    if (chain_of(dir) == 0) return geometry_.root_entries;
    std::size_t clusters = 0;
    // Values stay 28 bits wide in memory, so an end mark is beyond fat_.size() on every width. The
    // bound on the count ends the walk when the chain has been made into a loop.
    for (uint32_t c = chain_of(dir); c >= 2 && c < fat_.size() && clusters < fat_.size(); c = fat_[c]) ++clusters;
    return clusters * bytes_per_cluster() / dir_entry::BYTES;
}

void VolumeBuilder::grow_directory(DirRef dir) {
    // The chain has to come to an end for this walk to finish; any value outside the cluster range
    // counts as the end.
    uint32_t last = chain_of(dir);
    while (fat_[last] >= 2 && fat_[last] < fat_.size()) last = fat_[last];
    // The cluster is taken before any link changes, so a full volume throws with the old chain
    // intact.
    const uint32_t added = take_free(1)[0];
    fat_[last] = added;
    fat_[added] = END_OF_CHAIN;
    // Zeroed entries read as the end of the directory, so stale data in the new cluster cannot
    // appear as files.
    write_clusters({added}, {});
}

// Index counts slots from the directory's start, deleted ones included. With 512-byte sectors and
// two per cluster, slot 50 is slot 18 of the second cluster: its second sector, byte 64. The chain
// must already reach that far, which add_entry sees to by growing first.
uint8_t* VolumeBuilder::entry_slot(DirRef dir, std::size_t index) {
    const std::size_t per_sector = geometry_.bytes_per_sector / dir_entry::BYTES;
    if (chain_of(dir) == 0) {
        if (index >= geometry_.root_entries) throw std::length_error("the root directory is full");
        return sector(layout_.root_dir_sector + static_cast<uint32_t>(index / per_sector)) + (index % per_sector) * dir_entry::BYTES;
    }
    const std::size_t per_cluster = bytes_per_cluster() / dir_entry::BYTES;
    uint32_t cluster = chain_of(dir);
    for (std::size_t k = index / per_cluster; k > 0; --k) cluster = fat_[cluster];
    const std::size_t within = index % per_cluster;
    return sector(volume_areas::cluster_first_sector(layout_.first_data_sector, geometry_.sectors_per_cluster, cluster) +
                  static_cast<uint32_t>(within / per_sector)) +
           (within % per_sector) * dir_entry::BYTES;
}

// Start cluster and size are stored as given, without comparing them with the FAT or looking for a
// duplicate name. A full fixed root cannot grow, and entry_slot throws.
void VolumeBuilder::add_entry(DirRef dir, const std::string& name, uint8_t attributes, uint16_t date, uint16_t time,
                              uint32_t start_cluster, uint32_t size) {
    DirState& state = dir_state(dir);
    if (chain_of(dir) != 0 && state.used >= entry_capacity(dir)) grow_directory(dir);
    uint8_t* e = entry_slot(dir, state.used);
    const std::string field = entry_name(name);
    std::memcpy(e + dir_entry::NAME, field.data(), dir_entry::STORED_NAME_BYTES);
    dir_entry::set_attributes(e, attributes);
    std::memset(e + dir_entry::RESERVED, 0, dir_entry::RESERVED_BYTES);
    dir_entry::set_time(e, time);
    dir_entry::set_date(e, date);
    dir_entry::set_start_cluster(e, start_cluster, geometry_.fat32);
    dir_entry::set_file_size(e, size);
    // Counted last, so a call that throws leaves the slot free for the next one.
    ++state.used;
}

std::vector<uint32_t> VolumeBuilder::add_file(DirRef dir, const std::string& name, const std::vector<uint8_t>& content,
                                              uint16_t date, uint16_t time, uint8_t attributes) {
    // Rounds up: 700 bytes need two clusters of 512. Empty content needs none, and its entry then
    // gets start cluster 0, as FAT requires.
    const uint32_t count = static_cast<uint32_t>((content.size() + bytes_per_cluster() - 1) / bytes_per_cluster());
    const std::vector<uint32_t> clusters = take_free(count);
    link_chain(clusters);
    write_clusters(clusters, content);
    add_entry(dir, name, attributes, date, time, clusters.empty() ? 0 : clusters[0], static_cast<uint32_t>(content.size()));
    return clusters;
}

DirRef VolumeBuilder::add_directory(DirRef parent, const std::string& name, uint16_t date, uint16_t time) {
    const uint32_t cluster = take_free(1)[0];
    set_fat(cluster, END_OF_CHAIN);
    write_clusters({cluster}, {});
    add_entry(parent, name, ATTR_DIRECTORY, date, time, cluster, 0);
    // The directory must be registered before its dot entries are added, as add_entry looks up its
    // slot count.
    dirs_.push_back({cluster, 0});
    const DirRef made{cluster};
    add_entry(made, ".", ATTR_DIRECTORY, date, time, cluster, 0);
    // For a child of the root this is 0, on FAT32 as well, where the format wants 0 and not the
    // root's real cluster.
    add_entry(made, "..", ATTR_DIRECTORY, date, time, parent.first_cluster, 0);
    return made;
}

void VolumeBuilder::add_label(const std::string& label, uint16_t date, uint16_t time) {
    std::string field = label.substr(0, dir_entry::STORED_NAME_BYTES);
    field.resize(dir_entry::STORED_NAME_BYTES, ' ');
    DirState& state = dir_state(root());
    // The slot is located first because add_entry moves the count on. The "X" only fills the name
    // until the label replaces it.
    uint8_t* e = entry_slot(root(), state.used);
    add_entry(root(), "X", ATTR_VOLUME, date, time, 0, 0);
    // A label is 11 bytes, with no dot between name and extension.
    std::memcpy(e + dir_entry::NAME, field.data(), field.size());
}

// Only the first name byte changes: the chain and data stay, and freeing the clusters is up to the
// caller through set_fat. The count stays too, so the next entry goes behind this one, and a
// second call in a row marks the same slot.
void VolumeBuilder::delete_last_entry(DirRef dir) {
    DirState& state = dir_state(dir);
    if (state.used == 0) throw std::logic_error("no entry to delete");
    entry_slot(dir, state.used - 1)[dir_entry::NAME] = dir_entry::DELETED_MARK;
}

void VolumeBuilder::write_boot_sector(std::vector<uint8_t>& out) const {
    uint8_t* b = out.data();
    // The jump distance counts from the end of the two-byte instruction: 2 + 3Ch = 3Eh, or 2 + 58h
    // = 5Ah behind the longer FAT32 fields.
    const uint8_t jump[] = {0xEB, static_cast<uint8_t>(geometry_.fat32 ? 0x58 : 0x3C), 0x90};
    std::memcpy(b + boot_sector::JUMP, jump, sizeof jump);
    std::memcpy(b + boot_sector::OEM_NAME, "TAVISMPL", 8);
    store_le16(b + boot_sector::BYTES_PER_SECTOR, geometry_.bytes_per_sector);
    b[boot_sector::SECTORS_PER_CLUSTER] = geometry_.sectors_per_cluster;
    store_le16(b + boot_sector::RESERVED_SECTORS, geometry_.reserved_sectors);
    b[boot_sector::FAT_COUNT] = geometry_.fat_count;
    store_le16(b + boot_sector::ROOT_ENTRIES, geometry_.root_entries);
    // Exactly one of the two fields is nonzero: 2880 goes into the 16-bit one, 65,536 into the
    // 32-bit one, which readers consult when the other is 0.
    if (geometry_.total_sectors <= 0xFFFF) {
        store_le16(b + boot_sector::TOTAL_SECTORS16, static_cast<uint16_t>(geometry_.total_sectors));
        store_le32(b + boot_sector::TOTAL_SECTORS32, 0);
    } else {
        store_le16(b + boot_sector::TOTAL_SECTORS16, 0);
        store_le32(b + boot_sector::TOTAL_SECTORS32, geometry_.total_sectors);
    }
    b[boot_sector::MEDIA] = geometry_.media;
    // Zero here sends readers to the 32-bit FAT32 field written below.
    store_le16(b + boot_sector::SECTORS_PER_FAT, static_cast<uint16_t>(geometry_.fat32 ? 0 : layout_.sectors_per_fat));
    store_le16(b + boot_sector::SECTORS_PER_TRACK, geometry_.sectors_per_track);
    store_le16(b + boot_sector::HEADS, geometry_.heads);
    store_le32(b + boot_sector::HIDDEN_SECTORS, geometry_.hidden_sectors);
    // FAT32 keeps its own fields where the DOS 4 block stands otherwise, and that block behind.
    std::size_t drive_number = boot_sector::DRIVE_NUMBER, signature = boot_sector::SIGNATURE,
                volume_id = boot_sector::VOLUME_ID, label_at = boot_sector::LABEL, fs_type = boot_sector::FS_TYPE,
                code_at = boot_sector::CODE;
    if (geometry_.fat32) {
        store_le32(b + boot_sector::SECTORS_PER_FAT32, layout_.sectors_per_fat);
        store_le16(b + boot_sector::EXT_FLAGS, 0);
        store_le16(b + boot_sector::FS_VERSION, 0);
        store_le32(b + boot_sector::ROOT_CLUSTER, FAT32_ROOT_CLUSTER);
        store_le16(b + boot_sector::FSINFO_SECTOR, FAT32_FSINFO_SECTOR);
        store_le16(b + boot_sector::BACKUP_BOOT_SECTOR, FAT32_BACKUP_BOOT_SECTOR);
        drive_number = boot_sector::FAT32_DRIVE_NUMBER;
        signature = boot_sector::FAT32_SIGNATURE;
        volume_id = boot_sector::FAT32_VOLUME_ID;
        label_at = boot_sector::FAT32_LABEL;
        fs_type = boot_sector::FAT32_FS_TYPE;
        code_at = boot_sector::FAT32_CODE;
    }
    b[drive_number] = geometry_.drive_number;
    // 29h announces that the volume ID, label and type name follow.
    b[signature] = 0x29;
    store_le32(b + volume_id, geometry_.volume_id);
    std::string label = geometry_.label.substr(0, 11);
    label.resize(11, ' ');
    std::memcpy(b + label_at, label.data(), 11);
    std::memcpy(b + fs_type, fat_layout::facts(layout_.width).type_name, 8);
    // Boot code that says the disk is no system disk: INT 10h teletype, wait for a key, reboot.
    const uint8_t code[] = {0x0E, 0x1F, 0xBE, 0x5B, 0x7C, 0xAC, 0x22, 0xC0, 0x74, 0x0B, 0x56, 0xB4, 0x0E, 0xBB,
                            0x07, 0x00, 0xCD, 0x10, 0x5E, 0xEB, 0xF0, 0x32, 0xE4, 0xCD, 0x16, 0xCD, 0x19, 0xEB,
                            0xFE};
    std::memcpy(b + code_at, code, sizeof code);
    const char message[] = "This is a TAVI sample volume, not a system disk.\r\n";
    std::memcpy(b + code_at + sizeof code, message, sizeof message);
    b[boot_sector::END_MARK] = 0x55;
    b[boot_sector::END_MARK + 1] = 0xAA;
}

// FAT32's FSInfo sector with the free count and first free cluster of the FAT, and the backup
// copies of the boot and FSInfo sectors.
void VolumeBuilder::write_fsinfo(std::vector<uint8_t>& out) const {
    const std::size_t bps = geometry_.bytes_per_sector;
    uint8_t* f = out.data() + FAT32_FSINFO_SECTOR * bps;
    std::memset(f, 0, bps);
    store_le32(f + fsinfo::LEAD_SIGNATURE, fsinfo::LEAD_VALUE);
    store_le32(f + fsinfo::STRUCT_SIGNATURE, fsinfo::STRUCT_VALUE);
    store_le32(f + fsinfo::TRAIL_SIGNATURE, fsinfo::TRAIL_VALUE);
    store_le32(f + fsinfo::NEXT_FREE, fsinfo::UNKNOWN);
    uint32_t free_count = 0;
    uint32_t next_free = fsinfo::UNKNOWN;
    // Clusters taken but never linked still hold 0 and count as free here.
    for (uint32_t c = 2; c < fat_.size(); ++c) {
        if (fat_[c] != 0) continue;
        if (free_count == 0) next_free = c;
        ++free_count;
    }
    fsinfo::set_counts(f, free_count, next_free, static_cast<uint32_t>(fat_.size() - 1));
    // Copies sector 0 as it stands, so write_boot_sector must have run. The reserved area must
    // reach past sector 7, or write_fats would overwrite these copies.
    std::memcpy(out.data() + FAT32_BACKUP_BOOT_SECTOR * bps, out.data(), bps);
    std::memcpy(out.data() + (FAT32_BACKUP_BOOT_SECTOR + 1u) * bps, f, bps);
}

// One packed table is copied to every FAT, so the copies are identical. With 1 reserved sector and
// 9 per FAT, the second starts at sector 10.
void VolumeBuilder::write_fats(std::vector<uint8_t>& out) const {
    const std::size_t fat_bytes = static_cast<std::size_t>(layout_.sectors_per_fat) * geometry_.bytes_per_sector;
    std::vector<uint8_t> table(fat_bytes, 0);
    for (std::size_t n = 0; n < fat_.size(); ++n)
        fat_layout::store_entry(layout_.width, table.data(), static_cast<uint32_t>(n), fat_[n]);
    for (uint32_t copy = 0; copy < geometry_.fat_count; ++copy) {
        const std::size_t start =
            (static_cast<std::size_t>(geometry_.reserved_sectors) + copy * layout_.sectors_per_fat) * geometry_.bytes_per_sector;
        std::memcpy(out.data() + start, table.data(), fat_bytes);
    }
}

// Works on a copy, so the builder can be changed and imaged again. The FAT areas are replaced
// whole: bytes put there through sector() are lost, and changes to chains belong in set_fat.
std::vector<uint8_t> VolumeBuilder::image() const {
    std::vector<uint8_t> out = bytes_;
    write_boot_sector(out);
    if (geometry_.fat32) write_fsinfo(out);
    write_fats(out);
    return out;
}

// The disk needs at least one sector, and partitions must start at sector 1 or later and not
// overlap, because volumes are copied in order over whatever is there. Entries after the fourth
// are ignored.
std::vector<uint8_t> build_disk(uint32_t total_sectors, const std::vector<PartitionSpec>& partitions) {
    constexpr std::size_t SECTOR = 512;
    constexpr std::size_t TABLE = 0x1BE;
    std::vector<uint8_t> disk(static_cast<std::size_t>(total_sectors) * SECTOR, 0);
    for (std::size_t i = 0; i < partitions.size() && i < 4; ++i) {
        const PartitionSpec& p = partitions[i];
        const std::size_t at = static_cast<std::size_t>(p.first_lba) * SECTOR;
        if (at + p.volume.size() > disk.size()) throw std::length_error("partition beyond the disk");
        std::copy(p.volume.begin(), p.volume.end(), disk.begin() + static_cast<long>(at));
        uint8_t* e = &disk[TABLE + i * 16];
        // The first partition is the active one.
        e[0] = i == 0 ? 0x80 : 0x00;
        // CHS fields say "use the LBA fields" (FEh FFh FFh), as for any disk beyond 8 GB.
        e[1] = 0xFE;
        e[2] = 0xFF;
        e[3] = 0xFF;
        e[4] = p.type;
        e[5] = 0xFE;
        e[6] = 0xFF;
        e[7] = 0xFF;
        // The volume's own hidden_sectors should hold the same number; it is not adjusted here.
        store_le32(e + 8, p.first_lba);
        store_le32(e + 12, static_cast<uint32_t>(p.volume.size() / SECTOR));
    }
    // The four 16-byte entries from 1BEh end at 1FEh, just before this mark.
    disk[0x1FE] = 0x55;
    disk[0x1FF] = 0xAA;
    return disk;
}

}  // namespace samples
