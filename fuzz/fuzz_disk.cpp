// Fuzzes the disk layer with volumes of any bytes: the parameter block synthesised from the
// boot sector, loading the FAT, every chain walk and reading directories. Nothing may crash,
// read outside a buffer or fail to end.
//
// Input: byte 0 picks the mode and the DOS version; the rest is either a volume image (from its
// boot sector on) or, in FAT mode, a FAT image of 16-bit entries for the walks alone.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "disk/chain.h"
#include "disk/directory.h"
#include "disk/drive_params.h"
#include "disk/fat_image.h"
#include "disk/fat_rebuild.h"
#include "disk/lost_directories.h"
#include "platform/dosfs/host_text.h"
#include "platform/drive/drive_setup.h"
#include "platform/layout/directory_entry.h"
#include "temp_image.h"

namespace {

constexpr std::size_t MAX_LIST = 70000;

const std::string& image_path() { return temp_image_path(); }

void walk_everything(uint16_t highest, const FatImage& image, const uint8_t* picks, std::size_t pick_count) {
    static std::vector<uint16_t> slots(MAX_LIST);
    volatile uint32_t sink = count_free(highest, image);
    for (std::size_t k = 0; k + 1 < pick_count && k < 16; k += 2) {
        const auto c = static_cast<uint16_t>(picks[k] | (picks[k + 1] << 8));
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
    const std::size_t entries = (size - 4) / 2;
    image.entries.resize(entries);
    for (std::size_t i = 0; i < entries; ++i) image.entries[i] = static_cast<uint16_t>(data[4 + 2 * i] | (data[5 + 2 * i] << 8));
    // The walks are also given a highest cluster that does not match the image.
    const auto highest = static_cast<uint16_t>(data[0] & 1 ? entries - 2 : (data[2] | (data[3] << 8)));
    walk_everything(highest, image, data, size);
    FatImage copy = image;
    DriveParams params;
    params.bytes_per_sector = 512;
    params.highest_cluster = highest;
    const auto first = static_cast<uint16_t>(data[2] | (data[3] << 8));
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
    }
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
    const fat_rebuild::Rebuild rebuild = fat_rebuild::rebuild_fat(disk);
    if (rebuild.fat.entries.size() != image.entries.size()) std::abort();
    FatImage second;
    if (fat_rebuild::read_fat_copy(disk, 1, second) == 0) (void)fat_rebuild::fat_fits_tree(disk, second);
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
    std::vector<uint16_t> starts;
    for (int i = 0; i <= last && starts.size() < 4; ++i) starts.push_back(buffer->entries[i].start_cluster());
    starts.push_back(static_cast<uint16_t>(picks[0] | (picks[1] << 8)));
    for (uint16_t start : starts) {
        read_directory(0, params, start, last, image, *buffer);
        if (last >= DIR_MAX_ENTRIES || last < -1) std::abort();
        read_long_names(*buffer, last);
    }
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
