#include "platform/dosfs/directory.h"

#include <algorithm>
#include <cstring>

#include "platform/dosfs/dos_files.h"

namespace platform::dosfs {
namespace {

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

namespace {

// The long-name pieces right before the slot a scan is at, at most a whole set of them, to read
// the long name of the short entry that follows.
class PieceWindow {
public:
    void clear() {
        bytes_.clear();
        places_.clear();
    }
    void push(const EntryPlace& place, const uint8_t* piece) {
        if (places_.size() == dir_entry::LONG_NAME_MAX_PIECES) {
            bytes_.erase(bytes_.begin(), bytes_.begin() + dir_entry::BYTES);
            places_.erase(places_.begin());
        }
        bytes_.insert(bytes_.end(), piece, piece + dir_entry::BYTES);
        places_.push_back(place);
    }
    // What the pieces make of the short entry after them; places gets the pieces of a valid set.
    dir_entry::LongName name_of(const uint8_t* entry, std::vector<EntryPlace>* places) const {
        std::vector<uint8_t> run(bytes_);
        run.insert(run.end(), entry, entry + dir_entry::BYTES);
        const std::size_t count = places_.size() + 1;
        dir_entry::LongName name = dir_entry::long_name_before(run.data(), count, count - 1);
        if (name.valid && places)
            places->assign(places_.end() - static_cast<std::ptrdiff_t>(name.pieces), places_.end());
        return name;
    }

private:
    std::vector<uint8_t> bytes_;
    std::vector<EntryPlace> places_;
};

// Scans the entries in use up to the end mark, each with what the pieces right before it make
// of it (a valid set, or none), until visit answers false.
int scan_named(const Volume& volume, uint32_t directory,
               const std::function<bool(const EntryPlace&, const uint8_t*, const dir_entry::LongName&, const PieceWindow&)>& visit) {
    PieceWindow window;
    WalkEnd end;
    return scan(volume, directory, end, [&](const EntryPlace& place, const uint8_t* entry) {
        if (entry[0] == dir_entry::END_MARK) return false;
        if (entry[0] == dir_entry::DELETED_MARK) {
            window.clear();
            return true;
        }
        if (dir_entry::is_long_name_piece(entry)) {
            window.push(place, entry);
            return true;
        }
        const dir_entry::LongName name = window.name_of(entry, nullptr);
        const bool go_on = visit(place, entry, name, window);
        window.clear();
        return go_on;
    });
}

}  // namespace

int find_entry(const Volume& volume, uint32_t directory, const NameQuery& name, Lookup& lookup) {
    lookup = Lookup{};
    return scan_named(volume, directory,
                      [&](const EntryPlace& place, const uint8_t* entry, const dir_entry::LongName& long_name,
                          const PieceWindow& window) {
                          if (!query_matches(name, entry, long_name.valid ? &long_name.name : nullptr)) return true;
                          lookup.found = true;
                          lookup.place = place;
                          std::memcpy(lookup.entry.data(), entry, dir_entry::BYTES);
                          if (long_name.valid) {
                              lookup.has_long_name = true;
                              lookup.long_name = long_name.name;
                              window.name_of(entry, &lookup.long_names);
                          }
                          return false;
                      });
}

int list_entries(const Volume& volume, uint32_t directory,
                 const std::function<void(const RawEntry&, const std::u16string*)>& visit) {
    return scan_named(volume, directory,
                      [&](const EntryPlace&, const uint8_t* entry, const dir_entry::LongName& long_name, const PieceWindow&) {
                          RawEntry copy;
                          std::memcpy(copy.data(), entry, dir_entry::BYTES);
                          visit(copy, long_name.valid ? &long_name.name : nullptr);
                          return true;
                      });
}

int stored_names(const Volume& volume, uint32_t directory, std::set<ShortName>& names) {
    names.clear();
    return scan_named(volume, directory,
                      [&](const EntryPlace&, const uint8_t* entry, const dir_entry::LongName&, const PieceWindow&) {
                          // Another system may have stored small letters: they are the same name.
                          names.insert(folded_short_name(entry));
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

namespace {

// Where a run of free slots lies: the first run of count, or the run that reaches the end of
// the directory when there is none.
struct FreeRun {
    std::vector<EntryPlace> places;
    bool clear_after = false;   // the run takes the end mark's slot, and the slot after is not empty
    EntryPlace after;
    WalkEnd end;
};

int find_free_run(const Volume& volume, uint32_t directory, std::size_t count, FreeRun& run) {
    run = FreeRun{};
    bool past_end = false;       // from the end mark on every slot is free
    bool takes_end = false;      // the run holds the end mark
    bool after_pending = false;
    return scan(volume, directory, run.end, [&](const EntryPlace& place, const uint8_t* entry) {
        if (after_pending) {
            run.after = place;
            run.clear_after = entry[0] != dir_entry::END_MARK;
            return false;
        }
        if (entry[0] == dir_entry::END_MARK) past_end = true;
        if (!past_end && entry[0] != dir_entry::DELETED_MARK) {
            run.places.clear();
            return true;
        }
        run.places.push_back(place);
        takes_end = takes_end || past_end;
        if (run.places.size() < count) return true;
        // Taking the end mark's slot moves the end mark behind the run: the slot there must be
        // empty, or what an old entry left in it would become an entry.
        after_pending = takes_end;
        return takes_end;
    });
}

// Writes entries to their places, one write per sector, in the order the sectors first come.
int write_entries(const Volume& volume, const std::vector<EntryPlace>& places, const std::vector<RawEntry>& entries) {
    std::vector<bool> done(places.size(), false);
    for (std::size_t i = 0; i < places.size(); ++i) {
        if (done[i]) continue;
        const uint32_t sector = places[i].sector;
        const int result = rewrite_sector(volume, sector, [&](uint8_t* bytes) {
            for (std::size_t k = i; k < places.size(); ++k)
                if (places[k].sector == sector && places[k].offset + dir_entry::BYTES <= volume.geometry.bytes_per_sector) {
                    std::memcpy(bytes + places[k].offset, entries[k].data(), dir_entry::BYTES);
                    done[k] = true;
                }
        });
        if (result != DOS_OK) return result;
    }
    return DOS_OK;
}

// Grows a subdirectory by clusters for slots more slots: zeroed on the disk before the FAT
// links them. Their slots are added to places.
int grow_directory(Volume& volume, uint32_t directory, const WalkEnd& end, std::size_t slots,
                   std::vector<EntryPlace>& places) {
    const Geometry& g = volume.geometry;
    const uint32_t per_cluster = g.cluster_bytes() / dir_entry::BYTES;
    // The fixed root directory cannot grow, nor can a chain that does not end properly, nor a
    // directory that would hold more entries than there can be. A FAT32 root is a chain like any
    // other.
    if ((directory == ROOT_DIRECTORY && !g.fat32()) || !end.intact || !is_data_cluster(volume, end.last_cluster) ||
        per_cluster == 0)
        return DOS_ACCESS_DENIED;
    const uint32_t clusters = static_cast<uint32_t>((slots + per_cluster - 1) / per_cluster);
    if (end.slots + clusters * per_cluster > MOST_DIRECTORY_ENTRIES) return DOS_ACCESS_DENIED;
    std::vector<uint32_t> taken;
    allocate_clusters(volume, clusters, end.last_cluster, taken);
    const auto give_back = [&]() {
        for (const uint32_t cluster : taken) set_fat_entry(volume, cluster, 0);
        set_fat_entry(volume, end.last_cluster, end_of_chain_mark(volume));
    };
    if (taken.size() < clusters) {
        give_back();
        return DOS_ACCESS_DENIED;
    }
    const std::vector<uint8_t> zeros(g.cluster_bytes(), 0);
    for (const uint32_t cluster : taken) {
        const int result = write_sectors(volume, cluster_first_sector(volume, cluster), g.sectors_per_cluster, zeros.data());
        if (result != DOS_OK) {
            give_back();
            return result;
        }
    }
    const int result = store_fat(volume);
    if (result != DOS_OK) return result;
    uint32_t index = end.slots;
    for (const uint32_t cluster : taken)
        for (uint32_t s = 0; s < g.sectors_per_cluster; ++s)
            for (uint32_t offset = 0; offset + dir_entry::BYTES <= g.bytes_per_sector; offset += dir_entry::BYTES)
                places.push_back(EntryPlace{cluster_first_sector(volume, cluster) + s, offset, index++});
    return DOS_OK;
}

}  // namespace

int add_entries(Volume& volume, uint32_t directory, const std::vector<RawEntry>& entries, EntryPlace& placed) {
    if (entries.empty()) return DOS_GENERAL_FAILURE;
    FreeRun run;
    int result = find_free_run(volume, directory, entries.size(), run);
    if (result != DOS_OK) return result;
    // A directory cluster that the FAT marks free goes to the next file that takes a cluster,
    // whose data would then overwrite the entries and their neighbours.
    if (run.end.on_free_cluster) return DOS_ACCESS_DENIED;
    std::vector<EntryPlace> places = run.places;
    if (places.size() < entries.size()) {
        result = grow_directory(volume, directory, run.end, entries.size() - places.size(), places);
        if (result != DOS_OK) return result;
    }
    places.resize(entries.size());
    // The slot behind the run is cleared first, so that no moment shows what it held as entries.
    if (run.clear_after) {
        std::vector<EntryPlace> all{run.after};
        std::vector<RawEntry> bytes{RawEntry{}};
        all.insert(all.end(), places.begin(), places.end());
        bytes.insert(bytes.end(), entries.begin(), entries.end());
        result = write_entries(volume, all, bytes);
    } else {
        result = write_entries(volume, places, entries);
    }
    if (result == DOS_OK) placed = places.back();
    return result;
}

bool directory_cluster(const Volume& volume, const RawEntry& entry, uint32_t& cluster) {
    const uint8_t attributes = entry[dir_entry::ATTRIBUTES];
    if (!(attributes & dir_entry::ATTR_DIRECTORY) || (attributes & dir_entry::ATTR_VOLUME)) return false;
    cluster = entry_cluster(volume, entry);
    return is_data_cluster(volume, cluster);
}

}  // namespace platform::dosfs
