#include "platform/dosfs/directory.h"

#include <algorithm>
#include <cstring>

#include "platform/dosfs/dos_files.h"

namespace platform::dosfs {
namespace {

constexpr std::size_t MOST_LONG_NAME_ENTRIES = 20;   // 255 characters at 13 an entry

// The sectors of a directory in the order DOS reads them.
class SectorWalk {
public:
    // The root of a FAT32 volume is walked as the chain it is.
    SectorWalk(const Volume& volume, uint32_t directory)
        : volume_(volume),
          root_(directory == ROOT_DIRECTORY && !volume.geometry.fat32()),
          cluster_(directory == ROOT_DIRECTORY ? volume.geometry.root_cluster : directory) {
        if (!root_) {
            seen_.assign(volume.geometry.highest_cluster + 1, false);
            if (!is_data_cluster(volume, cluster_)) {
                intact_ = false;
                done_ = true;
            } else {
                enter(cluster_);
            }
        }
    }

    bool next(uint32_t& sector) {
        const Geometry& g = volume_.geometry;
        if (done_) return false;
        if (root_) {
            if (step_ >= g.root_sectors) return false;
            sector = g.root_dir_sector + step_++;
            return true;
        }
        if (step_ == g.sectors_per_cluster) {
            const uint32_t next = fat_entry(volume_, cluster_);
            if (is_end_of_chain(volume_, next) || !is_data_cluster(volume_, next) || seen_[next]) {
                intact_ = is_end_of_chain(volume_, next);
                done_ = true;
                return false;
            }
            enter(next);
            cluster_ = next;
            step_ = 0;
        }
        sector = cluster_first_sector(volume_, cluster_) + step_++;
        return true;
    }

    bool intact() const { return intact_; }
    bool met_free_cluster() const { return met_free_; }
    uint32_t cluster() const { return root_ ? 0 : cluster_; }

private:
    void enter(uint32_t cluster) {
        seen_[cluster] = true;
        if (fat_entry(volume_, cluster) == 0) met_free_ = true;
    }

    const Volume& volume_;
    bool root_;
    uint32_t cluster_;
    uint32_t step_ = 0;
    bool intact_ = true;
    bool done_ = false;
    bool met_free_ = false;
    std::vector<bool> seen_;
};

struct WalkEnd {
    bool intact = true;
    bool on_free_cluster = false;
    uint32_t last_cluster = 0;
    uint32_t slots = 0;
};

// Visits the directory's slots in order until visit answers false, the directory ends or it has
// held the most entries a directory can. DOS_OK or DOS_READ_FAULT.
int scan(const Volume& volume, uint32_t directory, WalkEnd& end,
         const std::function<bool(const EntryPlace&, const uint8_t*)>& visit) {
    const Geometry& g = volume.geometry;
    const uint32_t limit = directory == ROOT_DIRECTORY && !g.fat32() ? g.root_entries : MOST_DIRECTORY_ENTRIES;
    std::vector<uint8_t> sector_bytes(g.bytes_per_sector);
    SectorWalk walk(volume, directory);
    uint32_t index = 0;
    uint32_t sector = 0;
    bool stopped = false;
    while (!stopped && index < limit && walk.next(sector)) {
        if (read_sectors(volume, sector, 1, sector_bytes.data()) != DOS_OK) return DOS_READ_FAULT;
        for (uint32_t offset = 0; offset + dir_entry::BYTES <= g.bytes_per_sector && index < limit; offset += dir_entry::BYTES) {
            if (!visit(EntryPlace{sector, offset, index++}, &sector_bytes[offset])) {
                stopped = true;
                break;
            }
        }
    }
    end.intact = stopped || walk.intact();
    end.on_free_cluster = walk.met_free_cluster();
    end.last_cluster = walk.cluster();
    end.slots = index;
    return DOS_OK;
}


}  // namespace

uint32_t entry_cluster(const Volume& volume, const RawEntry& entry) {
    return dir_entry::start_cluster(entry.data(), volume.geometry.fat32());
}

void set_entry_cluster(const Volume& volume, RawEntry& entry, uint32_t cluster) {
    dir_entry::set_start_cluster(entry.data(), cluster, volume.geometry.fat32());
}
uint32_t entry_size(const RawEntry& entry) { return dir_entry::file_size(entry.data()); }

int find_entry(const Volume& volume, uint32_t directory, const ShortName* name, Lookup& lookup) {
    lookup = Lookup{};
    struct LongPart {
        EntryPlace place;
        uint8_t checksum;
    };
    std::vector<LongPart> run;
    bool after_end_pending = false;
    WalkEnd end;
    const int result = scan(volume, directory, end, [&](const EntryPlace& place, const uint8_t* entry) {
        if (after_end_pending) {
            lookup.after_free = place;
            lookup.clear_after_free = entry[0] != dir_entry::END_MARK;
            return false;
        }
        if (entry[0] == dir_entry::END_MARK) {
            if (!lookup.free_found) {
                lookup.free_found = true;
                lookup.free_place = place;
                after_end_pending = true;
                return true;
            }
            return false;
        }
        if (entry[0] == dir_entry::DELETED_MARK) {
            if (!lookup.free_found) {
                lookup.free_found = true;
                lookup.free_place = place;
            }
            run.clear();
            return true;
        }
        if (dir_entry::is_long_name_piece(entry)) {
            if (run.size() == MOST_LONG_NAME_ENTRIES) run.erase(run.begin());
            run.push_back({place, entry[dir_entry::LONG_NAME_CHECKSUM]});
            return true;
        }
        if (name && same_short_name(entry, *name)) {
            lookup.found = true;
            lookup.place = place;
            std::memcpy(lookup.entry.data(), entry, dir_entry::BYTES);
            // The long name is the run of long-name entries right before, carrying this
            // entry's checksum; Linux's vfat driver takes the same ones.
            const uint8_t sum = dir_entry::long_name_checksum(entry);
            for (std::size_t i = run.size(); i > 0 && run[i - 1].checksum == sum; --i)
                lookup.long_names.push_back(run[i - 1].place);
            return false;
        }
        run.clear();
        return true;
    });
    lookup.chain_intact = end.intact;
    lookup.on_free_cluster = end.on_free_cluster;
    lookup.last_cluster = end.last_cluster;
    lookup.slots = end.slots;
    return result;
}

int list_entries(const Volume& volume, uint32_t directory, const std::function<void(const RawEntry&)>& visit) {
    WalkEnd end;
    return scan(volume, directory, end, [&](const EntryPlace&, const uint8_t* entry) {
        if (entry[0] == dir_entry::END_MARK) return false;
        if (entry[0] == dir_entry::DELETED_MARK || dir_entry::is_long_name_piece(entry)) return true;
        RawEntry copy;
        std::memcpy(copy.data(), entry, dir_entry::BYTES);
        visit(copy);
        return true;
    });
}

int read_entry(const Volume& volume, const EntryPlace& place, RawEntry& entry) {
    std::vector<uint8_t> sector(volume.geometry.bytes_per_sector);
    if (place.offset + dir_entry::BYTES > sector.size()) return DOS_GENERAL_FAILURE;
    const int result = read_sectors(volume, place.sector, 1, sector.data());
    if (result != DOS_OK) return result;
    std::memcpy(entry.data(), &sector[place.offset], dir_entry::BYTES);
    return DOS_OK;
}

namespace {

// Replaces entries of one sector: read, change, write.
int rewrite_sector(const Volume& volume, uint32_t sector_number, const std::function<void(uint8_t*)>& change) {
    std::vector<uint8_t> sector(volume.geometry.bytes_per_sector);
    int result = read_sectors(volume, sector_number, 1, sector.data());
    if (result != DOS_OK) return result;
    const std::vector<uint8_t> before = sector;
    change(sector.data());
    if (sector == before) return DOS_OK;   // already as wanted: nothing to write
    note_old_sector(volume, sector_number, before.data());
    return write_sectors(volume, sector_number, 1, sector.data());
}

}  // namespace

int write_entry(const Volume& volume, const EntryPlace& place, const RawEntry& entry) {
    if (place.offset + dir_entry::BYTES > volume.geometry.bytes_per_sector) return DOS_GENERAL_FAILURE;
    return rewrite_sector(volume, place.sector,
                          [&](uint8_t* sector) { std::memcpy(sector + place.offset, entry.data(), dir_entry::BYTES); });
}

int mark_deleted(const Volume& volume, std::vector<EntryPlace> places) {
    std::sort(places.begin(), places.end(), [](const EntryPlace& a, const EntryPlace& b) { return a.sector < b.sector; });
    for (std::size_t i = 0; i < places.size();) {
        std::size_t j = i;
        while (j < places.size() && places[j].sector == places[i].sector) ++j;
        const int result = rewrite_sector(volume, places[i].sector, [&](uint8_t* sector) {
            for (std::size_t k = i; k < j; ++k)
                if (places[k].offset + dir_entry::BYTES <= volume.geometry.bytes_per_sector)
                    sector[places[k].offset] = dir_entry::DELETED_MARK;
        });
        if (result != DOS_OK) return result;
        i = j;
    }
    return DOS_OK;
}

int add_entry(Volume& volume, uint32_t directory, const Lookup& lookup, const RawEntry& entry, EntryPlace& placed) {
    const Geometry& g = volume.geometry;
    // A directory cluster that the FAT marks free goes to the next file that takes a cluster,
    // whose data would then overwrite the entry and its neighbours.
    if (lookup.on_free_cluster) return DOS_ACCESS_DENIED;
    if (lookup.free_found) {
        placed = lookup.free_place;
        // Taking the end mark's slot moves the end mark to the next slot, which must then be
        // empty: bytes left there behind the old end would become entries. It is cleared first,
        // so that no moment shows them.
        if (lookup.clear_after_free) {
            const EntryPlace& after = lookup.after_free;
            if (after.sector == placed.sector) {
                return rewrite_sector(volume, placed.sector, [&](uint8_t* sector) {
                    std::memcpy(sector + placed.offset, entry.data(), dir_entry::BYTES);
                    std::memset(sector + after.offset, 0, dir_entry::BYTES);
                });
            }
            const int result = write_entry(volume, after, RawEntry{});
            if (result != DOS_OK) return result;
        }
        return write_entry(volume, placed, entry);
    }
    // The fixed root directory cannot grow, nor can a chain that does not end properly, nor a
    // directory that holds the most entries there can be. A FAT32 root is a chain like any other.
    if ((directory == ROOT_DIRECTORY && !g.fat32()) || !lookup.chain_intact || !is_data_cluster(volume, lookup.last_cluster) ||
        lookup.slots + g.cluster_bytes() / dir_entry::BYTES > MOST_DIRECTORY_ENTRIES)
        return DOS_ACCESS_DENIED;
    std::vector<uint32_t> taken;
    allocate_clusters(volume, 1, lookup.last_cluster, taken);
    if (taken.empty()) return DOS_ACCESS_DENIED;
    // The new cluster is on the disk, zeroed, before the FAT links it to the directory.
    const std::vector<uint8_t> zeros(g.cluster_bytes(), 0);
    int result = write_sectors(volume, cluster_first_sector(volume, taken[0]), g.sectors_per_cluster, zeros.data());
    if (result != DOS_OK) {
        set_fat_entry(volume, taken[0], 0);
        set_fat_entry(volume, lookup.last_cluster, end_of_chain_mark(volume));
        return result;
    }
    result = store_fat(volume);
    if (result != DOS_OK) return result;
    placed = EntryPlace{cluster_first_sector(volume, taken[0]), 0, lookup.slots};
    return write_entry(volume, placed, entry);
}

bool directory_cluster(const Volume& volume, const RawEntry& entry, uint32_t& cluster) {
    const uint8_t attributes = entry[dir_entry::ATTRIBUTES];
    if (!(attributes & dir_entry::ATTR_DIRECTORY) || (attributes & dir_entry::ATTR_VOLUME)) return false;
    cluster = entry_cluster(volume, entry);
    return is_data_cluster(volume, cluster);
}

}  // namespace platform::dosfs
