#include "platform/dosfs/files.h"

#include <algorithm>
#include <cstring>
#include <ctime>
#include <set>

#include "platform/dosfs/host_text.h"
#include "platform/drive/drive_services.h"

namespace platform::dosfs {
namespace {

constexpr int DOS_EPOCH_YEAR = 1980;
constexpr uint32_t LARGEST_FILE_SIZE = 0xFFFFFFFF;
constexpr uint8_t CREATABLE_ATTRIBUTES = dir_entry::ATTR_READ_ONLY | dir_entry::ATTR_HIDDEN | dir_entry::ATTR_SYSTEM | dir_entry::ATTR_ARCHIVE;
constexpr std::size_t ZERO_RUN_BYTES = 64 * 1024;

uint8_t attributes_of(const RawEntry& entry) { return entry[dir_entry::ATTRIBUTES]; }
bool is_label(const RawEntry& entry) { return attributes_of(entry) & dir_entry::ATTR_VOLUME; }
bool is_directory(const RawEntry& entry) { return attributes_of(entry) & dir_entry::ATTR_DIRECTORY; }

void set_size(RawEntry& entry, uint32_t size) { dir_entry::set_file_size(entry.data(), size); }
void set_stamp(RawEntry& entry, uint16_t date, uint16_t time) {
    dir_entry::set_date(entry.data(), date);
    dir_entry::set_time(entry.data(), time);
}

// A path's volume, the directory that holds its last component, and that component's entry.
struct Located {
    Volume volume;
    uint32_t directory = ROOT_DIRECTORY;
    NameQuery name;
    bool name_valid = false;
    Lookup lookup;
};

// Mounts the drive and walks the directories before the last component: DOS_PATH_NOT_FOUND when
// one of them is missing, no directory or no valid name.
int locate_parent(const VolumePath& path, Located& at) {
    int result = mount(path.drive, at.volume);
    if (result != DOS_OK) return result;
    at.directory = ROOT_DIRECTORY;
    for (std::size_t i = 0; i + 1 < path.components.size(); ++i) {
        NameQuery name;
        if (!make_query(path.components[i], name)) return DOS_PATH_NOT_FOUND;
        Lookup lookup;
        result = find_entry(at.volume, at.directory, name, lookup);
        if (result != DOS_OK) return result;
        uint32_t cluster = 0;
        if (!lookup.found || !directory_cluster(at.volume, lookup.entry, cluster)) return DOS_PATH_NOT_FOUND;
        at.directory = cluster;
    }
    return DOS_OK;
}

// locate_parent, then the last component looked up in its directory. A path of no components
// is the root directory, for which nothing is looked up.
int locate(const VolumePath& path, Located& at) {
    int result = locate_parent(path, at);
    if (result != DOS_OK || path.components.empty()) return result;
    at.name_valid = make_query(path.components.back(), at.name);
    if (!at.name_valid) return DOS_OK;
    return find_entry(at.volume, at.directory, at.name, at.lookup);
}

// The entries a new name takes in directory: its long name's pieces, if it needs them, and the
// short entry (last), which the caller completes. own is a stored name the alias may take
// again (that of the entry being renamed). DOS_PATH_NOT_FOUND for a name that cannot be stored.
int entries_for_name(const Volume& volume, uint32_t directory, const std::string& component, const uint8_t* own,
                     std::vector<RawEntry>& entries) {
    NewName name;
    int result = make_new_name(component, name);
    if (result != DOS_OK) return result;
    RawEntry entry{};
    if (name.long_form) {
        std::set<ShortName> taken;
        result = stored_names(volume, directory, taken);
        if (result != DOS_OK) return result;
        if (own != nullptr) taken.erase(folded_short_name(own));
        const auto is_taken = [&](const ShortName& alias) { return taken.count(alias) != 0; };
        if (!make_alias(name.long_name, is_taken, name.short_name)) return DOS_ACCESS_DENIED;
        entries = long_name_pieces(name.long_name, name.short_name);
    } else {
        entries.clear();
        entry[dir_entry::CASE_FLAGS] = name.case_bits;
    }
    std::memcpy(entry.data(), name.short_name.data(), dir_entry::STORED_NAME_BYTES);
    entries.push_back(entry);
    return DOS_OK;
}

// The directory a path names: DOS_OK with its first cluster (0 for the root).
int locate_directory(const VolumePath& path, Located& at, uint32_t& cluster) {
    int result = locate(path, at);
    if (result != DOS_OK) return result;
    if (path.components.empty()) {
        cluster = ROOT_DIRECTORY;
        return DOS_OK;
    }
    if (!at.name_valid || !at.lookup.found || !directory_cluster(at.volume, at.lookup.entry, cluster))
        return DOS_PATH_NOT_FOUND;
    return DOS_OK;
}

// Rewrites the file's entry from the handle, once it is sure the entry still is the file's.
int store_entry(const Volume& volume, const OpenFile& file) {
    RawEntry entry;
    int result = read_entry(volume, file.place, entry);
    if (result != DOS_OK) return result;
    if (std::memcmp(entry.data(), file.stored_name.data(), dir_entry::STORED_NAME_BYTES) != 0) return DOS_GENERAL_FAILURE;
    entry[dir_entry::ATTRIBUTES] = file.attributes;
    set_entry_cluster(volume, entry, file.first_cluster);
    set_size(entry, file.size);
    set_stamp(entry, file.date, file.time);
    return write_entry(volume, file.place, entry);
}

// The file's entry as the disk holds it now: another handle or an editor may have written the
// file since, and a volume may have been put in the drive's place. The handle goes on with the
// entry's chain and size; an entry that no longer bears the file's name ends the handle's use.
int refresh_from_entry(const Volume& volume, OpenFile& file) {
    RawEntry entry;
    const int result = read_entry(volume, file.place, entry);
    if (result != DOS_OK) return result;
    if (std::memcmp(entry.data(), file.stored_name.data(), dir_entry::STORED_NAME_BYTES) != 0 || is_directory(entry) || is_label(entry))
        return DOS_INVALID_HANDLE;
    file.first_cluster = entry_cluster(volume, entry);
    file.size = entry_size(entry);
    return DOS_OK;
}

void fill_open_file(const Located& at, int mode, OpenFile& file) {
    const RawEntry& entry = at.lookup.entry;
    file = OpenFile{};
    file.drive = at.volume.drive;
    file.place = at.lookup.place;
    file.directory = at.directory;
    std::memcpy(file.stored_name.data(), entry.data(), dir_entry::STORED_NAME_BYTES);
    file.first_cluster = entry_cluster(at.volume, entry);
    file.size = entry_size(entry);
    file.attributes = attributes_of(entry);
    file.date = dir_entry::date(entry.data());
    file.time = dir_entry::time(entry.data());
    file.mode = mode;
}

// ---------------------------------------------------------------------------------------------
// Data transfers over a chain

enum class Direction { Read, Write };

// How many whole sectors from the sector at (cluster index ci, sector s) on lie one after the
// other on the disk, at most wanted.
uint32_t contiguous_sectors(const Volume& volume, const std::vector<uint32_t>& chain, std::size_t ci, uint32_t s,
                            uint32_t wanted) {
    const uint32_t per_cluster = volume.geometry.sectors_per_cluster;
    uint32_t run = std::min(wanted, per_cluster - s);
    while (run < wanted && ci + 1 < chain.size() && chain[ci + 1] == chain[ci] + 1) {
        ++ci;
        run += std::min(wanted - run, per_cluster);
    }
    return run;
}

// Moves the file's bytes [offset, offset + length) between the chain's clusters and buffer; a
// null buffer writes zeros. Partial sectors are read, changed and written back where they hold
// bytes of the file below kept_bytes, else filled with zeros. moved tells how many bytes from
// offset on arrived before a failure.
int transfer(const Volume& volume, const std::vector<uint32_t>& chain, uint32_t offset, uint32_t length,
             uint8_t* buffer, const uint8_t* source, Direction direction, uint32_t kept_bytes, uint32_t& moved) {
    const Geometry& g = volume.geometry;
    const uint32_t sector_bytes = g.bytes_per_sector;
    const uint32_t cluster_bytes = g.cluster_bytes();
    static const std::vector<uint8_t> zeros(ZERO_RUN_BYTES, 0);
    std::vector<uint8_t> scratch(sector_bytes);
    const uint64_t end = static_cast<uint64_t>(offset) + length;
    uint64_t at = offset;
    moved = 0;
    // After a run of sectors fails, the same sectors go one at a time, so that moved counts every
    // sector before the one that fails.
    bool one_at_a_time = false;
    while (at < end) {
        const std::size_t ci = static_cast<std::size_t>(at / cluster_bytes);
        if (ci >= chain.size()) return DOS_GENERAL_FAILURE;   // the chain ends before the size
        const uint32_t in_cluster = static_cast<uint32_t>(at % cluster_bytes);
        const uint32_t s = in_cluster / sector_bytes;
        const uint32_t in_sector = in_cluster % sector_bytes;
        const uint32_t sector = cluster_first_sector(volume, chain[ci]) + s;
        const uint64_t left = end - at;
        const std::size_t done_bytes = static_cast<std::size_t>(at - offset);
        int result = DOS_OK;
        uint32_t step = 0;
        if (in_sector == 0 && left >= sector_bytes) {
            uint32_t wanted = static_cast<uint32_t>(std::min<uint64_t>(left / sector_bytes, 0xFFFF));
            if (direction == Direction::Write && source == nullptr) wanted = std::min<uint32_t>(wanted, ZERO_RUN_BYTES / sector_bytes);
            if (one_at_a_time) wanted = 1;
            const uint32_t run = contiguous_sectors(volume, chain, ci, s, wanted);
            if (direction == Direction::Read)
                result = read_sectors(volume, sector, run, buffer + done_bytes);
            else
                result = write_sectors(volume, sector, run, source ? source + done_bytes : zeros.data());
            step = run * sector_bytes;
            if (result != DOS_OK && run > 1 && result != DOS_WRITE_PROTECTED) {
                one_at_a_time = true;
                continue;
            }
        } else {
            step = static_cast<uint32_t>(std::min<uint64_t>(left, sector_bytes - in_sector));
            const uint64_t sector_start = at - in_sector;
            if (direction == Direction::Read || sector_start < kept_bytes)
                result = read_sectors(volume, sector, 1, scratch.data());
            else
                std::fill(scratch.begin(), scratch.end(), uint8_t{0});
            if (result == DOS_OK && direction == Direction::Read) {
                std::memcpy(buffer + done_bytes, &scratch[in_sector], step);
            } else if (result == DOS_OK) {
                if (source)
                    std::memcpy(&scratch[in_sector], source + done_bytes, step);
                else
                    std::memset(&scratch[in_sector], 0, step);
                result = write_sectors(volume, sector, 1, scratch.data());
            }
        }
        if (result != DOS_OK) return result;
        at += step;
        moved = static_cast<uint32_t>(at - offset);
    }
    return DOS_OK;
}

uint32_t clusters_for(uint64_t bytes, uint32_t cluster_bytes) {
    return static_cast<uint32_t>((bytes + cluster_bytes - 1) / cluster_bytes);
}

// Cuts the chain in memory to keep clusters: the rest is free again, the last kept one ends it.
void cut_chain(Volume& volume, std::vector<uint32_t>& chain, std::size_t keep) {
    if (keep >= chain.size()) return;
    for (std::size_t i = keep; i < chain.size(); ++i) set_fat_entry(volume, chain[i], 0);
    if (keep > 0) set_fat_entry(volume, chain[keep - 1], end_of_chain_mark(volume));
    chain.resize(keep);
}

// DOS's write of no bytes sets the file's size to the position; here the shorter file.
int truncate_to_position(Volume& volume, OpenFile& file, std::vector<uint32_t>& chain) {
    const std::size_t keep = clusters_for(file.position, volume.geometry.cluster_bytes());
    file.size = file.position;
    if (keep == 0) file.first_cluster = 0;
    file.written = true;
    file.time_set = false;
    dos_now(file.date, file.time);
    // The entry first: a crash before the FAT is written leaves lost clusters, not a file
    // reaching free ones.
    file.attributes |= dir_entry::ATTR_ARCHIVE;
    int result = store_entry(volume, file);
    if (result != DOS_OK) return result;
    cut_chain(volume, chain, keep);
    result = store_fat(volume);
    return result;
}

// Takes the clusters a write of count bytes at the position needs and writes them: data first,
// into clusters the FAT on the disk does not link yet; a gap behind the old end of the file is
// filled with zeros, then the bytes asked for. written_to is the file offset up to which the
// disk holds what it should.
int write_data(Volume& volume, const OpenFile& file, std::vector<uint32_t>& chain, const uint8_t* buffer,
               uint32_t count, uint64_t& written_to) {
    const uint32_t cluster_bytes = volume.geometry.cluster_bytes();
    const uint64_t end = static_cast<uint64_t>(file.position) + count;
    const uint32_t needed = clusters_for(end, cluster_bytes);
    if (needed > chain.size()) {
        std::vector<uint32_t> taken;
        allocate_clusters(volume, needed - static_cast<uint32_t>(chain.size()), chain.empty() ? 0 : chain.back(), taken);
        chain.insert(chain.end(), taken.begin(), taken.end());
    }
    const uint64_t reach = std::min<uint64_t>(end, static_cast<uint64_t>(chain.size()) * cluster_bytes);
    const uint32_t from = std::min(file.position, file.size);
    written_to = from;
    uint32_t moved = 0;
    int result = DOS_OK;
    if (file.position > from) {
        const uint64_t gap_end = std::min<uint64_t>(file.position, reach);
        result = transfer(volume, chain, from, static_cast<uint32_t>(gap_end - from), nullptr, nullptr,
                          Direction::Write, file.size, moved);
        written_to = from + moved;
    }
    if (result == DOS_OK && reach > file.position) {
        result = transfer(volume, chain, file.position, static_cast<uint32_t>(reach - file.position), nullptr, buffer,
                          Direction::Write, file.size, moved);
        written_to = file.position + static_cast<uint64_t>(moved);
    }
    if (result == DOS_OK && reach < end) result = DOS_DISK_FULL;
    return result;
}

// The file keeps what was written and counted; clusters taken for the rest are free again (in
// memory: store_fat has not run). A gap that was filled only in part, with none of the bytes
// asked for, does not count.
void keep_what_was_written(Volume& volume, std::vector<uint32_t>& chain, std::size_t old_clusters, uint32_t count,
                           uint64_t written_to, OpenFile& file) {
    const uint64_t end = static_cast<uint64_t>(file.position) + count;
    const bool grew = written_to > file.position || (count == 0 && written_to == end);
    const uint32_t new_size = grew ? static_cast<uint32_t>(std::max<uint64_t>(file.size, written_to)) : file.size;
    cut_chain(volume, chain, std::max<std::size_t>(old_clusters, clusters_for(new_size, volume.geometry.cluster_bytes())));
    const bool changed = written_to > std::min(file.position, file.size) || new_size != file.size;
    file.size = new_size;
    file.first_cluster = chain.empty() ? 0 : chain.front();
    if (written_to > file.position) file.position = static_cast<uint32_t>(written_to);
    if (changed) {
        file.written = true;
        file.time_set = false;
        file.attributes |= dir_entry::ATTR_ARCHIVE;
        dos_now(file.date, file.time);   // the time of the last write, as close sets it
    }
}

}  // namespace

void dos_now(uint16_t& date, uint16_t& time) {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    const int year = std::clamp(local.tm_year + 1900 - DOS_EPOCH_YEAR, 0, 127);
    date = static_cast<uint16_t>((year << 9) | ((local.tm_mon + 1) << 5) | local.tm_mday);
    time = static_cast<uint16_t>((local.tm_hour << 11) | (local.tm_min << 5) | (std::min(local.tm_sec, 59) / 2));
}

int open_file(const VolumePath& path, int mode, OpenFile& file) {
    mode &= 0x07;   // the sharing bits above have no meaning here
    if (mode > DOS_OPEN_READ_WRITE) return DOS_INVALID_ACCESS;
    Located at;
    int result = locate(path, at);
    if (result != DOS_OK) return result;
    if (path.components.empty()) return DOS_ACCESS_DENIED;
    if (!at.name_valid || !at.lookup.found || is_label(at.lookup.entry)) return DOS_FILE_NOT_FOUND;
    if (is_directory(at.lookup.entry)) return DOS_ACCESS_DENIED;
    if ((attributes_of(at.lookup.entry) & dir_entry::ATTR_READ_ONLY) && mode != DOS_OPEN_READ) return DOS_ACCESS_DENIED;
    fill_open_file(at, mode, file);
    return DOS_OK;
}

int create_file(const VolumePath& path, uint8_t attributes, const EntryInUse& in_use, OpenFile& file) {
    if (attributes & ~CREATABLE_ATTRIBUTES) return DOS_ACCESS_DENIED;
    Located at;
    int result = locate(path, at);
    if (result != DOS_OK) return result;
    if (path.components.empty()) return DOS_ACCESS_DENIED;
    uint16_t date = 0, time = 0;
    dos_now(date, time);
    Volume& volume = at.volume;
    if (at.lookup.found) {
        RawEntry entry = at.lookup.entry;
        if (attributes_of(entry) & (dir_entry::ATTR_READ_ONLY | dir_entry::ATTR_DIRECTORY | dir_entry::ATTR_VOLUME)) return DOS_ACCESS_DENIED;
        if (in_use(volume.drive, at.lookup.place)) return DOS_ACCESS_DENIED;
        if (drive_read_only(volume.drive)) return DOS_WRITE_PROTECTED;
        const uint32_t old_chain = entry_cluster(volume, entry);
        entry[dir_entry::ATTRIBUTES] = attributes;
        set_entry_cluster(volume, entry, 0);
        set_size(entry, 0);
        set_stamp(entry, date, time);
        result = write_entry(volume, at.lookup.place, entry);
        if (result != DOS_OK) return result;
        at.lookup.entry = entry;
        release_chain(volume, old_chain);
        result = store_fat(volume);
    } else {
        const std::string& component = path.components.back();
        std::vector<RawEntry> entries;
        result = entries_for_name(volume, at.directory, component, nullptr, entries);
        if (result != DOS_OK) return result;
        if (drive_read_only(volume.drive)) return DOS_WRITE_PROTECTED;
        RawEntry& entry = entries.back();
        entry[dir_entry::ATTRIBUTES] = attributes;
        set_stamp(entry, date, time);
        EntryPlace placed;
        result = add_entries(volume, at.directory, entries, placed);
        at.lookup.found = result == DOS_OK;
        at.lookup.place = placed;
        at.lookup.entry = entry;
    }
    result = finish_call(volume, result);
    if (result != DOS_OK) return result;
    fill_open_file(at, DOS_OPEN_READ_WRITE, file);
    return DOS_OK;
}

int read_file(OpenFile& file, uint8_t* buffer, uint32_t count, uint32_t& done) {
    done = 0;
    if (file.mode == DOS_OPEN_WRITE) return DOS_ACCESS_DENIED;
    if (count == 0) return DOS_OK;
    Volume volume;
    int result = mount(file.drive, volume);
    if (result == DOS_OK) result = refresh_from_entry(volume, file);
    if (result != DOS_OK) return result;
    if (file.position >= file.size) return DOS_OK;
    count = std::min(count, file.size - file.position);
    std::vector<uint32_t> chain;
    // A chain that breaks off is read as far as it goes: what lies behind it is not the file's.
    walk_chain(volume, file.first_cluster, chain);
    result = transfer(volume, chain, file.position, count, buffer, nullptr, Direction::Read, 0, done);
    file.position += done;
    return result;
}

int write_file(OpenFile& file, const uint8_t* buffer, uint32_t count, uint32_t& done) {
    done = 0;
    if (file.mode == DOS_OPEN_READ) return DOS_ACCESS_DENIED;
    if (drive_read_only(file.drive)) return DOS_WRITE_PROTECTED;
    Volume volume;
    int result = mount(file.drive, volume);
    if (result == DOS_OK) result = refresh_from_entry(volume, file);
    if (result != DOS_OK) return result;
    // An entry in a directory cluster that the FAT marks free: the clusters the write takes
    // would begin with that one, its data over the entry and its neighbours.
    if (in_free_cluster(volume, file.place.sector)) return DOS_ACCESS_DENIED;
    std::vector<uint32_t> chain;
    // A damaged chain is not written into: it may reach clusters of other files.
    if (walk_chain(volume, file.first_cluster, chain) != DOS_OK) return DOS_GENERAL_FAILURE;
    if (count == 0 && file.position < file.size) {
        result = truncate_to_position(volume, file, chain);
        return finish_call(volume, result);
    }
    // A file ends before 4 GB: what would reach beyond does not fit, like a full disk.
    const uint32_t asked = count;
    count = static_cast<uint32_t>(std::min<uint64_t>(count, LARGEST_FILE_SIZE - file.position));
    if (asked > 0 && count == 0) return DOS_DISK_FULL;

    const std::size_t old_clusters = chain.size();
    uint64_t written_to = 0;
    result = write_data(volume, file, chain, buffer, count, written_to);
    OpenFile changed = file;
    keep_what_was_written(volume, chain, old_clusters, count, written_to, changed);
    // Then the FAT, then the entry with the size, so that the disk is consistent between calls.
    int stored = store_fat(volume);
    if (stored == DOS_OK) stored = store_entry(volume, changed);
    stored = finish_call(volume, stored);
    if (stored == DOS_OK) {
        done = changed.position > file.position ? changed.position - file.position : 0;
        file = changed;
    }
    return result != DOS_OK ? result : stored;
}

int close_file(OpenFile& file) {
    if (!file.written) return DOS_OK;
    Volume volume;
    int result = mount(file.drive, volume);
    // The entry takes the handle's time; its chain and size stay as the disk has them, which
    // another handle or another letter of the image may have changed since this one wrote.
    if (result == DOS_OK) result = refresh_from_entry(volume, file);
    if (result != DOS_OK) return result;
    if (!file.time_set) dos_now(file.date, file.time);
    result = store_entry(volume, file);
    return finish_call(volume, result);
}

int set_handle_time(OpenFile& file, uint16_t date, uint16_t time) {
    if (drive_read_only(file.drive)) return DOS_WRITE_PROTECTED;
    Volume volume;
    int result = mount(file.drive, volume);
    if (result != DOS_OK) return result;
    OpenFile changed = file;
    result = refresh_from_entry(volume, changed);
    if (result != DOS_OK) return result;
    changed.date = date;
    changed.time = time;
    result = finish_call(volume, store_entry(volume, changed));
    if (result != DOS_OK) return result;
    file = changed;
    file.time_set = true;
    return DOS_OK;
}

int delete_file(const VolumePath& path, const EntryInUse& in_use) {
    Located at;
    int result = locate(path, at);
    if (result != DOS_OK) return result;
    if (path.components.empty()) return DOS_ACCESS_DENIED;
    if (!at.name_valid || !at.lookup.found || is_label(at.lookup.entry)) return DOS_FILE_NOT_FOUND;
    if (attributes_of(at.lookup.entry) & (dir_entry::ATTR_READ_ONLY | dir_entry::ATTR_DIRECTORY)) return DOS_ACCESS_DENIED;
    if (in_use(at.volume.drive, at.lookup.place)) return DOS_ACCESS_DENIED;
    if (drive_read_only(at.volume.drive)) return DOS_WRITE_PROTECTED;
    // The entry and its long name go first: a crash before the FAT is written leaves lost
    // clusters, not an entry reaching free ones.
    std::vector<EntryPlace> places = at.lookup.long_names;
    places.push_back(at.lookup.place);
    result = mark_deleted(at.volume, places);
    if (result == DOS_OK) {
        release_chain(at.volume, entry_cluster(at.volume, at.lookup.entry));
        result = store_fat(at.volume);
    }
    return finish_call(at.volume, result);
}

int rename_file(const VolumePath& from, const VolumePath& to, const EntryInUse& in_use) {
    Located source;
    int result = locate(from, source);
    if (result != DOS_OK) return result;
    if (from.components.empty()) return DOS_ACCESS_DENIED;
    if (!source.name_valid || !source.lookup.found) return DOS_FILE_NOT_FOUND;
    if (is_label(source.lookup.entry) || in_use(from.drive, source.lookup.place)) return DOS_ACCESS_DENIED;

    Located target;
    result = locate(to, target);
    if (result != DOS_OK) return result;
    if (to.components.empty()) return DOS_PATH_NOT_FOUND;
    // The entry itself under another case of its name is no other file.
    const bool itself = target.lookup.found && target.directory == source.directory &&
                        target.lookup.place.sector == source.lookup.place.sector &&
                        target.lookup.place.offset == source.lookup.place.offset;
    if (target.lookup.found && !itself) return DOS_ACCESS_DENIED;
    // DOS renames a directory in place but does not move it to another parent.
    if (is_directory(source.lookup.entry) && target.directory != source.directory) return DOS_ACCESS_DENIED;
    const bool same_directory = target.directory == source.directory;
    std::vector<RawEntry> entries;
    result = entries_for_name(source.volume, target.directory, to.components.back(),
                              same_directory ? source.lookup.entry.data() : nullptr, entries);
    if (result != DOS_OK) return result;
    if (drive_read_only(from.drive)) return DOS_WRITE_PROTECTED;

    RawEntry entry = source.lookup.entry;
    std::memcpy(entry.data(), entries.back().data(), dir_entry::STORED_NAME_BYTES);
    entry[dir_entry::CASE_FLAGS] = entries.back()[dir_entry::CASE_FLAGS];
    entries.back() = entry;
    std::vector<EntryPlace> old_places = source.lookup.long_names;
    if (same_directory && entries.size() == 1) {
        // The long name goes first, so that no moment leaves it orphaned before a new name.
        result = mark_deleted(source.volume, old_places);
        if (result == DOS_OK) result = write_entry(source.volume, source.lookup.place, entry);
    } else {
        // The new entries are written before the old ones go: a crash in between leaves the
        // file under two names, never under none.
        EntryPlace placed;
        result = add_entries(source.volume, target.directory, entries, placed);
        if (result == DOS_OK) {
            old_places.push_back(source.lookup.place);
            result = mark_deleted(source.volume, old_places);
        }
    }
    return finish_call(source.volume, result);
}

int stat_path(const VolumePath& path, EntryInfo& info) {
    info = EntryInfo{};
    Located at;
    int result = locate(path, at);
    if (result != DOS_OK) return result;
    if (path.components.empty()) {
        info.root = true;
        info.entry[dir_entry::ATTRIBUTES] = dir_entry::ATTR_DIRECTORY;
        return DOS_OK;
    }
    if (!at.name_valid || !at.lookup.found || is_label(at.lookup.entry)) return DOS_FILE_NOT_FOUND;
    info.entry = at.lookup.entry;
    info.directory = at.directory;
    info.index = at.lookup.place.index;
    return DOS_OK;
}

int set_file_time(const VolumePath& path, uint16_t date, uint16_t time) {
    Located at;
    int result = locate(path, at);
    if (result != DOS_OK) return result;
    if (path.components.empty()) return DOS_ACCESS_DENIED;
    if (!at.name_valid || !at.lookup.found || is_label(at.lookup.entry)) return DOS_FILE_NOT_FOUND;
    if (drive_read_only(at.volume.drive)) return DOS_WRITE_PROTECTED;
    RawEntry entry = at.lookup.entry;
    set_stamp(entry, date, time);
    result = write_entry(at.volume, at.lookup.place, entry);
    return finish_call(at.volume, result);
}

int set_file_attributes(const VolumePath& path, uint8_t attributes) {
    Located at;
    int result = locate(path, at);
    if (result != DOS_OK) return result;
    if (path.components.empty()) return DOS_ACCESS_DENIED;
    if (!at.name_valid || !at.lookup.found || is_label(at.lookup.entry)) return DOS_FILE_NOT_FOUND;
    RawEntry entry = at.lookup.entry;
    // The directory bit stays as it is (DOS takes it as given); nothing can become a label or
    // stop being a directory this way.
    const uint8_t kept = attributes_of(entry) & dir_entry::ATTR_DIRECTORY;
    if ((attributes & ~(CREATABLE_ATTRIBUTES | dir_entry::ATTR_DIRECTORY)) || ((attributes & dir_entry::ATTR_DIRECTORY) && !kept))
        return DOS_ACCESS_DENIED;
    if (drive_read_only(at.volume.drive)) return DOS_WRITE_PROTECTED;
    entry[dir_entry::ATTRIBUTES] = static_cast<uint8_t>((attributes & CREATABLE_ATTRIBUTES) | kept);
    result = write_entry(at.volume, at.lookup.place, entry);
    return finish_call(at.volume, result);
}

int list_directory(const VolumePath& path, std::vector<DosFindEntry>& entries) {
    entries.clear();
    Located at;
    uint32_t cluster = 0;
    int result = locate_directory(path, at, cluster);
    if (result != DOS_OK) return result;
    return list_entries(at.volume, cluster, [&](const RawEntry& entry, const std::u16string* long_name) {
        DosFindEntry found;
        found.name = display_name(entry.data());
        if (long_name) found.long_name = dos_text_of_utf16(*long_name);
        found.attributes = attributes_of(entry);
        found.date = dir_entry::date(entry.data());
        found.time = dir_entry::time(entry.data());
        found.size = entry_size(entry);
        entries.push_back(found);
    });
}

int check_directory(const VolumePath& path) {
    Located at;
    uint32_t cluster = 0;
    return locate_directory(path, at, cluster);
}

}  // namespace platform::dosfs
