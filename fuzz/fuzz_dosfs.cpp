// Fuzzes DOS's file services on a volume of any bytes: listing directories, opening and reading
// the files found (by 8.3 and by long names), renaming, moving, creating (long names too),
// writing, stamping and deleting them. Beyond not crashing, reading outside a buffer or failing
// to end, no call may write outside the volume: the image never grows, and when the volume is
// put into a partition of a partition table, nothing before or after the partition changes. A
// long name a listing shows is looked up again, and the set the lookup joins to an entry must
// stand right before it and belong to it: fuzzed pieces, wrong checksums and sequence gaps
// never name a wrong entry.
//
// Input: byte 0 picks the DOS version (bit 0), injected bad sectors (bits 1 and 2) and the
// partition (bit 3); bytes 1..SCRIPT_BYTES are the script of calls, the rest is the volume from
// its boot sector on.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/dosfs/dos_files.h"
#include "platform/dosfs/files.h"
#include "platform/drive/drive_setup.h"
#include "temp_image.h"

namespace {

constexpr std::size_t SCRIPT_BYTES = 32;
constexpr std::size_t MAX_VOLUME_BYTES = 256 * 1024;
constexpr std::size_t SECTOR = 512;
constexpr std::size_t TRAILER_BYTES = 4096;
constexpr uint8_t TRAILER_BYTE = 0xA5;
constexpr uint32_t MOST_READ_BYTES = 1 << 20;

[[noreturn]] void violated(const char* what) {
    std::fprintf(stderr, "invariant violated: %s\n", what);
    std::abort();
}

struct Script {
    const uint8_t* bytes;
    std::size_t size;
    std::size_t at = 0;
    bool done() const { return at >= size; }
    uint8_t u8() { return at < size ? bytes[at++] : 0; }
};

// The paths the calls work on: what the listings found, and a few that may not exist.
struct Paths {
    std::vector<std::string> files;
    std::vector<std::string> directories{"A:\\"};
    const std::string& file(uint8_t pick) const {
        static const std::string none = "A:\\NONE.TXT";
        return files.empty() ? none : files[pick % files.size()];
    }
    const std::string& directory(uint8_t pick) const { return directories[pick % directories.size()]; }
};

namespace dosfs = platform::dosfs;

// The set a lookup of each listed long name joins to an entry is read again from the slots
// right before the entry: they must be its pieces, numbered down to 1 with its checksum, and
// make the name found, which the name asked for must match.
void check_long_names(const std::string& directory, const std::vector<platform::DosFindEntry>& entries) {
    dosfs::Volume volume;
    if (dosfs::mount(0, volume) != platform::DOS_OK) return;
    uint32_t cluster = dosfs::ROOT_DIRECTORY;
    const std::vector<std::string> components = dosfs::split_path(directory.substr(2));
    if (!components.empty()) {
        dosfs::EntryInfo info;
        if (dosfs::stat_path(dosfs::VolumePath{0, components}, info) != platform::DOS_OK ||
            !dosfs::directory_cluster(volume, info.entry, cluster))
            return;
    }
    for (const auto& entry : entries) {
        dosfs::NameQuery query;
        if (entry.long_name.empty() || !dosfs::make_query(entry.long_name, query)) continue;
        dosfs::Lookup lookup;
        if (dosfs::find_entry(volume, cluster, query, lookup) != platform::DOS_OK || !lookup.found) continue;
        if (!dosfs::query_matches(query, lookup.entry.data(), lookup.has_long_name ? &lookup.long_name : nullptr))
            violated("a lookup found an entry that its name does not match");
        if (!lookup.has_long_name) continue;
        const std::size_t pieces = lookup.long_names.size();
        std::vector<uint8_t> run;
        for (std::size_t k = 0; k < pieces; ++k) {
            if (lookup.long_names[k].index + pieces - k != lookup.place.index)
                violated("a set's pieces do not stand right before its entry");
            dosfs::RawEntry raw;
            if (dosfs::read_entry(volume, lookup.long_names[k], raw) != platform::DOS_OK) return;
            run.insert(run.end(), raw.begin(), raw.end());
        }
        run.insert(run.end(), lookup.entry.begin(), lookup.entry.end());
        const dir_entry::LongName again = dir_entry::long_name_before(run.data(), pieces + 1, pieces);
        if (!again.valid || again.pieces != pieces || again.name != lookup.long_name)
            violated("a long name was joined to an entry its set does not belong to");
    }
}

void list(const std::string& directory, Paths& paths) {
    std::vector<platform::DosFindEntry> entries;
    if (platform::dos_list_directory(directory, entries) != platform::DOS_OK) return;
    check_long_names(directory, entries);
    const std::string prefix = directory.back() == '\\' ? directory : directory + "\\";
    for (const auto& entry : entries) {
        if (entry.name == "." || entry.name == ".." || (entry.attributes & dir_entry::ATTR_VOLUME)) continue;
        auto& into = (entry.attributes & dir_entry::ATTR_DIRECTORY) ? paths.directories : paths.files;
        if (into.size() < 64) into.push_back(prefix + entry.name);
        if (!entry.long_name.empty() && into.size() < 64) into.push_back(prefix + entry.long_name);
    }
}

void read_file(const std::string& path) {
    int handle = 0;
    if (platform::dos_open(path, platform::DOS_OPEN_READ, handle) != platform::DOS_OK) return;
    std::vector<uint8_t> buffer(4096);
    uint32_t total = 0, done = 0;
    while (total < MOST_READ_BYTES && platform::dos_read(handle, buffer.data(), 4096, done) == platform::DOS_OK && done > 0)
        total += done;
    uint32_t position = 0;
    platform::dos_seek(handle, -100, platform::DOS_SEEK_END, position);
    platform::dos_read(handle, buffer.data(), 200, done);
    platform::dos_close(handle);
}

void write_file(const std::string& path, Script& script, bool create) {
    int handle = 0;
    const int opened = create ? platform::dos_create(path, script.u8() & 0x27, handle)
                              : platform::dos_open(path, platform::DOS_OPEN_READ_WRITE, handle);
    if (opened != platform::DOS_OK) return;
    uint32_t position = 0, done = 0;
    platform::dos_seek(handle, static_cast<int64_t>(script.u8()) * 97, platform::DOS_SEEK_SET, position);
    std::vector<uint8_t> bytes(static_cast<std::size_t>(script.u8()) * 211 + 1, 0x5A);
    platform::dos_write(handle, bytes.data(), static_cast<uint32_t>(bytes.size()), done);
    if (script.u8() & 1) {
        platform::dos_seek(handle, -1, platform::DOS_SEEK_END, position);
        platform::dos_write(handle, bytes.data(), 0, done);   // cuts the file at the position
    }
    platform::dos_set_handle_time(handle, 0x5A21, 0x6000);
    platform::dos_close(handle);
}

void run(const uint8_t* data, std::size_t size) {
    const uint8_t flags = data[0];
    Script script{data + 1, SCRIPT_BYTES};
    const uint8_t* volume = data + 1 + SCRIPT_BYTES;
    const std::size_t volume_size = size - 1 - SCRIPT_BYTES;
    const bool partitioned = flags & 8;

    // The volume alone, or as partition 1 of a partition table from sector 1, followed by bytes
    // that belong to no partition.
    std::vector<uint8_t> image;
    if (partitioned) {
        const uint32_t sectors = static_cast<uint32_t>(volume_size / SECTOR);
        image.assign(SECTOR, 0);
        uint8_t* entry = &image[0x1BE];
        entry[4] = 0x06;
        entry[8] = 1;
        for (int i = 0; i < 4; ++i) entry[12 + i] = static_cast<uint8_t>(sectors >> (8 * i));
        image[0x1FE] = 0x55;
        image[0x1FF] = 0xAA;
        image.insert(image.end(), volume, volume + static_cast<std::size_t>(sectors) * SECTOR);
        image.insert(image.end(), TRAILER_BYTES, TRAILER_BYTE);
    } else {
        image.assign(volume, volume + volume_size);
    }
    std::FILE* file = std::fopen(temp_image_path().c_str(), "wb");
    if (file == nullptr) std::abort();
    if (!image.empty() && std::fwrite(image.data(), 1, image.size(), file) != image.size()) std::abort();
    if (std::fclose(file) != 0) std::abort();

    platform::clear_drives();
    platform::set_dos_version(flags & 1 ? 5 : 3);
    std::string item = "A=" + temp_image_path();
    if (partitioned) item += ",part=1";
    // Injected failures (never of the boot sector), so that the error paths are taken too.
    if (flags & 2) item += ",bad=" + std::to_string(1 + data[SCRIPT_BYTES - 1] % 63);
    if (flags & 4) item += ",badw=" + std::to_string(1 + data[SCRIPT_BYTES] % 63);
    std::string error;
    if (!platform::add_drive(item, error)) return;

    Paths paths;
    list("A:\\", paths);
    for (std::size_t i = 1; i < paths.directories.size() && i < 4; ++i) list(paths.directories[i], paths);

    for (int step = 0; step < 10 && !script.done(); ++step) {
        const uint8_t pick = script.u8();
        switch (script.u8() % 11) {
        case 0: read_file(paths.file(pick)); break;
        case 1: list(paths.directory(pick), paths); break;
        case 2: platform::dos_rename(paths.file(pick), paths.directory(pick) + "\\MOVED.BIN"); break;
        case 3: platform::dos_rename(paths.file(pick), "A:\\RENAMED.TXT"); break;
        case 4: write_file(paths.directory(pick) + "\\NEW" + std::to_string(step) + ".TXT", script, true); break;
        case 5: write_file(paths.file(pick), script, false); break;
        case 6: platform::dos_delete(paths.file(pick)); break;
        case 7: platform::dos_set_file_attributes(paths.file(pick), script.u8()); break;
        case 8: write_file(paths.directory(pick) + "\\A long name " + std::to_string(step) + ".text", script, true); break;
        case 9: platform::dos_rename(paths.file(pick), paths.directory(pick) + "\\Renamed to a long name.txt"); break;
        default:
            if (platform::dos_set_current_directory(paths.directory(pick)) == platform::DOS_OK) read_file("A:NEW0.TXT");
            platform::dos_set_current_directory("A:\\");
            break;
        }
    }
    platform::clear_drives();

    const std::vector<uint8_t> after = temp_image_bytes();
    if (after.size() != image.size()) violated("the image changed its size");
    // DOS's file services never write a boot sector.
    const std::size_t boot = partitioned ? SECTOR : 0;
    if (image.size() >= boot + SECTOR &&
        !std::equal(image.begin() + static_cast<std::ptrdiff_t>(boot), image.begin() + static_cast<std::ptrdiff_t>(boot + SECTOR),
                    after.begin() + static_cast<std::ptrdiff_t>(boot)))
        violated("the boot sector changed");
    if (partitioned) {
        const std::size_t end = image.size() - TRAILER_BYTES;
        if (!std::equal(image.begin(), image.begin() + SECTOR, after.begin())) violated("the partition table changed");
        if (!std::equal(image.begin() + static_cast<std::ptrdiff_t>(end), image.end(), after.begin() + static_cast<std::ptrdiff_t>(end)))
            violated("a write went past the end of its partition");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    if (size < 1 + SCRIPT_BYTES + SECTOR || size > 1 + SCRIPT_BYTES + MAX_VOLUME_BYTES) return 0;
    run(data, size);
    return 0;
}
