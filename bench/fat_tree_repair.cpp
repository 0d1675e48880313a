// The salvage scans on a 1.9 GB FAT16 volume and a 32 GB FAT32 one with files (argument 16 or
// 32): the lost-directory scan (the tree by
// the FAT, then every cluster outside it read to find the directories nobody names) and the
// FAT rebuilt from the tree (every directory read without the FAT, and the second copy tried
// against the tree), each against dd reading the bytes the scan looks at: for the lost
// directories the free clusters behind the files, for the rebuild both FAT copies and the
// directory clusters. Both read the image from the page cache after the first pass.
//
// The images are sparse: mkfs.fat over a file made by truncate (1.9 GB FAT16; 32 GB FAT32 of
// 32 KB clusters, whose root is a chain from its root cluster), 400 files of 256 KB in 20
// folders put in by mcopy, and the last folder's entry zeroed, so that one lost directory is
// found.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "bench_support.h"
#include "disk/fat_rebuild.h"
#include "disk/lost_directories.h"
#include "disk/volume_session.h"
#include "platform/drive/drive_setup.h"

namespace {

struct Kind {
    int bits;
    uint64_t bytes;
    const char* mkfs;     // mkfs.fat's options
};
constexpr Kind FAT16_KIND{16, 1900ull << 20, "-F 16"};
constexpr Kind FAT32_KIND{32, 32ull << 30, "-F 32 -s 64"};
constexpr int FOLDERS = 20;
constexpr int FILES_A_FOLDER = 20;
constexpr std::size_t FILE_BYTES = 256u << 10;

std::string numbered(const char* format, int number) {
    char text[32];
    std::snprintf(text, sizeof text, format, number);
    return text;
}

struct Volume {
    bench::TempFolder folder{"tree-repair"};
    Kind kind;
    std::string image;
    bool made = false;
    explicit Volume(const Kind& k) : kind(k), image(folder.file(numbered("fat%d.img", k.bits))) {
        const std::string quoted = "'" + image + "'";
        if (std::system(("truncate -s " + std::to_string(kind.bytes) + " " + quoted).c_str()) != 0) return;
        if (std::system(("mkfs.fat " + std::string(kind.mkfs) + " -i 12345678 " + quoted + " >/dev/null 2>&1").c_str()) != 0)
            return;
        const std::string data = folder.file("data.bin");
        {
            std::ofstream out(data, std::ios::binary);
            std::vector<char> bytes(FILE_BYTES);
            for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 13 + (i >> 10));
            out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        }
        for (int d = 0; d < FOLDERS; ++d) {
            // Names are printed, not added to short literals: GCC 12 at -O3 warns (-Wrestrict)
            // on "F" + text.
            const std::string dir = numbered("::/D%d", d);
            if (std::system(("MTOOLS_SKIP_CHECK=1 mmd -i " + quoted + " " + dir).c_str()) != 0) return;
            std::string copy = "MTOOLS_SKIP_CHECK=1 mcopy -i " + quoted;
            for (int f = 0; f < FILES_A_FOLDER; ++f) {
                const std::string name = folder.file(numbered("F%d.BIN", f));
                std::filesystem::copy_file(data, name, std::filesystem::copy_options::overwrite_existing);
                copy += " '" + name + "'";
            }
            if (std::system((copy + " " + dir + "/").c_str()) != 0) return;
        }
        // The whole image once into the page cache: the first read of a hole fills its pages,
        // and neither side should pay for that.
        made = zero_last_folder_entry() && bench::time_command("cat '" + image + "' >/dev/null") >= 0;
    }
    // The last folder's entry in the root (an end mark then): its directory is lost. A FAT32
    // root begins at its root cluster.
    bool zero_last_folder_entry() const {
        std::fstream file(image, std::ios::binary | std::ios::in | std::ios::out);
        unsigned char boot[48] = {};
        file.read(reinterpret_cast<char*>(boot), sizeof boot);
        const auto le32 = [&](int at) {
            return static_cast<uint64_t>(boot[at] | boot[at + 1] << 8 | boot[at + 2] << 16) |
                   static_cast<uint64_t>(boot[at + 3]) << 24;
        };
        const uint64_t bps = boot[11] | boot[12] << 8;
        const uint64_t reserved = boot[14] | boot[15] << 8;
        const bool fat32 = kind.bits == 32;
        const uint64_t per_fat = fat32 ? le32(36) : static_cast<uint64_t>(boot[22] | boot[23] << 8);
        const uint64_t root = reserved + boot[16] * per_fat + (fat32 ? (le32(44) - 2) * boot[13] : 0);
        file.seekp(static_cast<std::streamoff>(root * bps + (FOLDERS - 1) * 32));
        const char zeros[32] = {};
        file.write(zeros, sizeof zeros);
        return static_cast<bool>(file);
    }
};

Volume& volume(int bits) {
    static Volume fat16(FAT16_KIND);
    if (bits == 16) return fat16;
    static Volume fat32(FAT32_KIND);
    return fat32;
}

// dd of count bytes from offset, in 1 MB blocks.
double time_dd(const std::string& image, uint64_t offset, uint64_t count) {
    const std::string command = "dd if='" + image + "' of=/dev/null iflag=skip_bytes,count_bytes bs=1M skip=" +
                                std::to_string(offset) + " count=" + std::to_string(count) + " status=none";
    return bench::time_command(command);
}

bool open_volume(benchmark::State& state, VolumeSession& session) {
    std::string error;
    platform::clear_drives();
    const Volume& made = volume(static_cast<int>(state.range(0)));
    if (!made.made || !platform::add_drive("A=" + made.image, error)) {
        state.SkipWithError("cannot make the volume (are mkfs.fat and mtools installed?)");
        return false;
    }
    if (open_session(session, 0) != SESSION_OK) {
        state.SkipWithError("cannot open the volume");
        return false;
    }
    return true;
}

void BM_LostDirectoryScan(benchmark::State& state) {
    VolumeSession session;
    if (!open_volume(state, session)) return;
    const DriveParams& params = session.params;
    const uint64_t cluster_bytes = bytes_per_cluster(params);
    // The clusters outside the tree: the files fill the volume from cluster 2 on, so they are
    // the lost folder's and the ones behind the last cluster in use; dd reads as many bytes
    // from there.
    uint32_t last_used = 2;
    for (uint32_t c = 2; c <= params.highest_cluster; ++c)
        if (session.fat.at(c) != 0) last_used = c;
    const uint64_t from = static_cast<uint64_t>(first_sector_of_cluster(params, last_used + 1)) * params.bytes_per_sector;
    bench::Figures ours, dd;
    const dir_tree::Disk disk{0, &params, nullptr};
    std::size_t found = 0;
    uint64_t read = 0;
    for (auto _ : state) {
        const auto start = bench::Clock::now();
        const lost_dirs::Scan scan = lost_dirs::scan_lost_directories(disk, session.fat);
        ours.add(bench::milliseconds_since(start));
        found = scan.found.size();
        read = scan.clusters_read;
        if (!dd.add(time_dd(volume(static_cast<int>(state.range(0))).image, from, read * cluster_bytes)))
            state.SkipWithError("dd failed");
    }
    bench::report(state, "scan", ours, dd);
    bench::report(state, "dd", dd, dd);
    state.counters["lost_found"] = static_cast<double>(found);
    state.counters["clusters_read"] = static_cast<double>(read);
    platform::clear_drives();
}

void BM_RebuildFromTree(benchmark::State& state) {
    VolumeSession session;
    if (!open_volume(state, session)) return;
    const DriveParams& params = session.params;
    const uint64_t sector = params.bytes_per_sector;
    const dir_tree::Disk disk{0, &params, nullptr};
    // Both FAT copies, then the directory clusters (each folder's one cluster; dd reads them as
    // one run from the first folder's on, which is more than the scan reads). A FAT32 root is
    // one of those clusters, read from its root cluster with them.
    const std::string& image = volume(static_cast<int>(state.range(0))).image;
    const bool fixed_root = !fat_is_32bit(params);
    const uint64_t dirs_from = fixed_root ? params.root_dir_sector * sector
                                          : first_sector_of_cluster(params, params.root_cluster) * sector;
    const uint64_t dirs_bytes = fixed_root ? (params.first_data_sector - params.root_dir_sector) * sector +
                                                 FOLDERS * bytes_per_cluster(params)
                                           : (FOLDERS + 1u) * static_cast<uint64_t>(bytes_per_cluster(params));
    const uint64_t fats = static_cast<uint64_t>(params.sectors_per_fat) * params.fat_count * sector;
    bench::Figures ours, dd;
    uint32_t whole = 0;
    for (auto _ : state) {
        const auto start = bench::Clock::now();
        const fat_rebuild::Rebuild rebuild = fat_rebuild::rebuild_fat(disk);
        FatImage second;
        if (load_fat_copy(disk.drive, *disk.params, 1, second) != -1) benchmark::DoNotOptimize(fat_rebuild::fat_fits_tree(disk, second));
        ours.add(bench::milliseconds_since(start));
        whole = rebuild.files_whole;
        const double fat_ms = time_dd(image, first_fat_sector(params, 0) * sector, fats);
        const double dir_ms = time_dd(image, dirs_from, dirs_bytes);
        if (fat_ms < 0 || dir_ms < 0 || !dd.add(fat_ms + dir_ms)) state.SkipWithError("dd failed");
    }
    bench::report(state, "rebuild", ours, dd);
    bench::report(state, "dd", dd, dd);
    state.counters["files_whole"] = whole;
    platform::clear_drives();
}

BENCHMARK(BM_LostDirectoryScan)->Arg(16)->Arg(32)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_RebuildFromTree)->Arg(16)->Arg(32)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

}  // namespace

BENCHMARK_MAIN();
