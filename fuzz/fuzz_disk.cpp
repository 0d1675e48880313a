// Fuzzes the disk layer with volumes of any bytes: the parameter block synthesised from the
// boot sector, loading the FAT, every chain walk, reading directories and the consistency walk
// over the whole tree with the FAT copies compared. Nothing may crash, read outside a buffer or
// fail to end.
//
// Input: byte 0 picks the mode and the DOS version; the rest is either a volume image (from its
// boot sector on; a FAT32 one too) or, in FAT mode, a FAT image of 16-bit entries, or of 32-bit
// ones (28-bit values), for the walks alone.

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "disk/chain.h"
#include "disk/consistency.h"
#include "disk/directory.h"
#include "disk/drive_params.h"
#include "disk/fat_image.h"
#include "disk/long_name_sets.h"
#include "disk/fat_rebuild.h"
#include "disk/lost_directories.h"
#include "platform/dosfs/host_text.h"
#include "platform/drive/drive_services.h"
#include "platform/drive/drive_setup.h"
#include "platform/layout/byte_order.h"
#include "platform/layout/directory_entry.h"
#include "temp_image.h"

namespace {

constexpr std::size_t MAX_LIST = 70000;

const std::string& image_path() { return temp_image_path(); }

void walk_everything(uint32_t highest, const FatImage& image, const uint8_t* picks, std::size_t pick_count) {
    static std::vector<uint32_t> slots(MAX_LIST);
    volatile uint32_t sink = count_free(highest, image);
    for (std::size_t k = 0; k + 1 < pick_count && k < 16; k += 2) {
        const uint32_t c = picks[k] | (picks[k + 1] << 8) | (k + 3 < pick_count ? picks[k + 2] << 16 : 0);
        sink = sink + next_link(c, highest, image) + prev_link(c, highest, image);
        sink = sink + chain_start(c, highest, image) + chain_end(c, highest, image);
        sink = sink + static_cast<uint32_t>(chain_length(c, highest, image));
        list_chain(c, highest, image, slots.data(), 1 + picks[k] * 300u % MAX_LIST);
        sink = sink + next_free(c, highest, image) + prev_free(c, image);
    }
    (void)sink;
}

void fuzz_fat_only(const uint8_t* data, std::size_t size) {
    if (size < 8) return;
    FatImage image;
    const bool wide = data[0] & 2;   // FAT32's entries: the walks meet values above 65535
    const std::size_t width = wide ? 4 : 2;
    const std::size_t entries = (size - 4) / width;
    if (entries < 2) return;
    image.entries.resize(entries);
    for (std::size_t i = 0; i < entries; ++i)
        image.entries[i] = wide ? load_le32(data + 4 + 4 * i) & 0x0FFFFFFF : load_le16(data + 4 + 2 * i);
    // The walks are also given a highest cluster that does not match the image.
    const uint32_t highest = data[0] & 1 ? static_cast<uint32_t>(entries - 2) : (data[2] | (data[3] << 8)) * (wide ? 7u : 1u);
    walk_everything(highest, image, data, size);
    FatImage copy = image;
    DriveParams params;
    params.bytes_per_sector = 512;
    params.highest_cluster = highest;
    const uint32_t first = (data[2] | (data[3] << 8)) * (wide ? 3u : 1u);
    allocate_chain(first, static_cast<uint32_t>(data[1]) * 700u, params, copy);
    free_chain(first, highest, copy);
}

// The long names of a directory's entries, and whether each piece belongs to a whole set.
void read_long_names(const DirBuffer& buffer, int last) {
    const std::size_t count = static_cast<std::size_t>(last + 1);
    for (std::size_t i = 0; i < count; ++i) {
        const dir_entry::LongName set = dir_entry::long_name_before(buffer.bytes(), count, i);
        if (set.valid && (set.pieces == 0 || set.pieces > i || set.name.size() > dir_entry::LONG_NAME_MAX_CHARACTERS))
            std::abort();
        if (set.valid) (void)platform::dos_text_of_utf16(set.name);
        (void)dir_entry::piece_in_valid_set(buffer.bytes(), count, i);
        // A deleted set that Undel would bring back reads as a whole set of its pieces.
        const long_name_sets::SetRestore restore = long_name_sets::restorable_set(buffer.bytes(), count, i);
        if (restore.possible && (restore.pieces == 0 || restore.pieces > i || restore.name.empty())) std::abort();
        (void)long_name_sets::restorable_set_of_name(buffer.bytes(), count, i);
    }
}

// The consistency walk: every cluster is claimed once at most, so what the chains hold and
// what is lost never add up to more clusters than the volume has.
void check_tree(const DriveParams& params, const FatImage& image) {
    ConsistencyReport report;
    if (check_consistency(0, params, image, report) != 1) return;
    const uint64_t clusters = params.highest_cluster >= 1 ? params.highest_cluster - 1u : 0;
    if (static_cast<uint64_t>(report.used_clusters) + report.lost_clusters > clusters) std::abort();
    for (const Finding& f : report.findings)
        if (f.cluster > params.highest_cluster + 1u) std::abort();
}

// The salvage scans over the volume: lost directories found and every one relinked in a plan
// laid into a copy of the FAT, the FAT rebuilt from the tree, and the second copy tried.
void salvage_everything(const DriveParams& params, const FatImage& image) {
    const dir_tree::Disk disk{0, &params, nullptr};
    const lost_dirs::Scan scan = lost_dirs::scan_lost_directories(disk, image);
    std::vector<uint32_t> chosen;
    for (const lost_dirs::LostDirectory& lost : scan.found) chosen.push_back(lost.cluster);
    const lost_dirs::Plan plan = lost_dirs::plan_relink(disk, image, chosen);
    if (plan.outcomes.size() != chosen.size()) std::abort();
    FatImage relinked = image;
    std::vector<PendingEntry> pending;
    lost_dirs::apply_plan(plan, relinked, pending);
    const dir_tree::Disk after{0, &params, &pending};
    (void)lost_dirs::scan_lost_directories(after, relinked);
    const fat_rebuild::Rebuild rebuild = fat_rebuild::rebuild_fat(disk, &image);
    if (rebuild.fat.entries.size() != image.entries.size()) std::abort();
    FatImage second;
    if (load_fat_copy(0, params, 1, second) != -1) (void)fat_rebuild::fat_fits_tree(disk, second);
}

void fuzz_volume(int dos_major, const uint8_t* data, std::size_t size) {
    std::FILE* file = std::fopen(image_path().c_str(), "wb");
    if (file == nullptr) std::abort();
    std::fwrite(data, 1, size, file);
    std::fclose(file);

    platform::clear_drives();
    platform::set_dos_version(dos_major);
    std::string error;
    if (!platform::add_drive("A=" + image_path() + ",ro", error)) return;
    // The extended block is built for every boot sector, FAT32's or not.
    std::array<uint8_t, platform::EXT_DPB_BYTES> block{};
    platform::synthesise_ext_dpb(data, size, 0, block.data());
    DriveParams params;
    if (read_drive_params(0, params) != 1) return;

    FatImage image;
    allocate_fat_image(params, image);
    load_fat(0, params, image);
    const uint8_t* picks = size > 0x40 ? data + 0x30 : data;
    walk_everything(params.highest_cluster, image, picks, 16);

    auto buffer = std::make_unique<DirBuffer>();
    int last = -1;
    read_directory(0, params, 0, last, image, *buffer);
    if (last >= DIR_MAX_ENTRIES || last < -1) std::abort();
    read_long_names(*buffer, last);
    // Every start cluster the root names, and one taken from the input.
    std::vector<uint32_t> starts;
    for (int i = 0; i <= last && starts.size() < 4; ++i) starts.push_back(buffer->entries[i].start_cluster(params));
    starts.push_back(static_cast<uint32_t>(picks[0] | (picks[1] << 8) | (picks[2] << 16)));
    for (uint32_t start : starts) {
        read_directory(0, params, start, last, image, *buffer);
        if (last >= DIR_MAX_ENTRIES || last < -1) std::abort();
        read_long_names(*buffer, last);
    }
    check_tree(params, image);
    salvage_everything(params, image);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    if (size < 2 || size > (1u << 20)) return 0;
    const uint8_t mode = data[0];
    if (mode % 4 == 0) {
        fuzz_fat_only(data + 1, size - 1);
    } else {
        fuzz_volume(mode % 4 == 1 ? 3 : 5, data + 1, size - 1);
    }
    return 0;
}
