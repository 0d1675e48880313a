// Fuzzes the delete-tracking file reader: a FAT, the clusters of a disk and a tracking file of
// any bytes. Every ring walk and list decoding must end, read nothing outside the loaded block,
// and link only clusters of the volume that were free, into one chain that ends. Fitting that
// chain to a removed directory (its records may list clusters of other directories, of files,
// of stale entries) keeps only clusters of the chain that hold nothing but deleted entries
// (the first one opening with "." and ".."), up to the first with an end mark, and frees the rest.
//
// Input: 2 bytes highest cluster; 1 byte: bit 0 the FAT width, bits 1-4 the directory entries a
// cluster holds, less one; 2 bytes count of FAT words that follow (the rest of the FAT is free),
// the words; 2 bytes count of disk bytes that follow, the bytes (cluster 2 first; a cluster
// they cover in part reads as zeros past them, one they do not reach cannot be read); then the
// tracking file.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "disk/fat_image.h"
#include "mirror/retrieve.h"
#include "mirror/track_file.h"

namespace {

constexpr std::size_t ENTRY_BYTES = 32;

uint16_t word_at(const uint8_t* data) { return static_cast<uint16_t>(data[0] | (data[1] << 8)); }

// The clusters of the fuzzed disk.
struct Disk {
    const uint8_t* bytes = nullptr;
    std::size_t size = 0;
    std::size_t cluster_bytes = 0;

    bool read(uint16_t cluster, uint8_t* out) const {
        if (cluster < 2) std::abort();   // the fitting reads only clusters of the chain
        const std::size_t at = (static_cast<std::size_t>(cluster) - 2) * cluster_bytes;
        if (at >= size) return false;
        const std::size_t have = std::min(cluster_bytes, size - at);
        std::memcpy(out, bytes + at, have);
        std::memset(out + have, 0, cluster_bytes - have);
        return true;
    }
};

bool free_entry(const uint8_t* entry) { return entry[0] == 0x00 || entry[0] == 0xE5; }

// The chain fitted to a directory against the chain linked: a part of it in its order, from its
// first cluster on, each cluster holding only deleted or unused entries past the first one's
// "." and "..", none but the last with an end mark; the clusters left out free again, and
// nothing else changed.
void check_directory_fit(const FatImage& linked, const FatImage& fitted, uint16_t first, uint16_t end, bool fitted_ok,
                         uint32_t left_out, const Disk& disk) {
    if (!fitted_ok) {
        if (fitted.entries != linked.entries) std::abort();
        return;
    }
    std::vector<uint16_t> chain;
    for (uint32_t c = first; c != end && c >= 2 && c < linked.entries.size() && chain.size() < linked.entries.size();
         c = linked.entries[c])
        chain.push_back(static_cast<uint16_t>(c));
    std::vector<uint16_t> kept;
    for (uint32_t c = first; c != end && c >= 2 && c < fitted.entries.size(); c = fitted.entries[c]) {
        if (kept.size() > chain.size()) std::abort();
        kept.push_back(static_cast<uint16_t>(c));
    }
    if (kept.empty() || kept.front() != first) std::abort();
    if (left_out != chain.size() - kept.size()) std::abort();
    std::size_t at = 0;
    std::vector<uint8_t> bytes(disk.cluster_bytes);
    for (std::size_t k = 0; k < kept.size(); ++k) {
        while (at < chain.size() && chain[at] != kept[k]) ++at;
        if (at == chain.size()) std::abort();   // not of the chain, or out of its order
        ++at;
        if (!disk.read(kept[k], bytes.data())) std::abort();
        const std::size_t from = k == 0 ? 2 : 0;
        if (k == 0 && (std::memcmp(bytes.data(), ".          ", 11) != 0 ||
                       std::memcmp(bytes.data() + ENTRY_BYTES, "..         ", 11) != 0))
            std::abort();
        bool end_mark = false;
        for (std::size_t e = from * ENTRY_BYTES; e + ENTRY_BYTES <= bytes.size(); e += ENTRY_BYTES) {
            if (!free_entry(bytes.data() + e)) std::abort();
            end_mark = end_mark || bytes[e] == 0x00;
        }
        if (end_mark && k + 1 < kept.size()) std::abort();
    }
    for (std::size_t c = 0; c < fitted.entries.size(); ++c) {
        if (fitted.entries[c] == linked.entries[c]) continue;
        const bool of_chain = std::find(chain.begin(), chain.end(), c) != chain.end();
        const bool is_kept = std::find(kept.begin(), kept.end(), c) != kept.end();
        if (!of_chain || (!is_kept && fitted.entries[c] != 0)) std::abort();
    }
}

void check_chain(const FatImage& before, const FatImage& after, uint16_t first, bool wide) {
    if (after.entries.size() != before.entries.size()) std::abort();
    const uint16_t end = wide ? 0xFFFF : 0x0FFF;
    const std::size_t highest = after.entries.size() - 2;
    for (std::size_t c = 0; c < after.entries.size(); ++c) {
        if (after.entries[c] == before.entries[c]) continue;
        // Only free clusters of the volume are linked.
        if (before.entries[c] != 0 || c < 2 || c > highest) std::abort();
    }
    if (first == 0) return;
    uint32_t c = first;
    for (std::size_t steps = 0;; ++steps) {
        if (steps > highest) std::abort();
        const uint16_t next = after.entries[c];
        if (next == end) break;
        if (next < 2 || next > highest) std::abort();
        c = next;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    if (size < 5) return 0;
    const uint16_t highest = static_cast<uint16_t>(2 + word_at(data) % 65523);
    const bool wide = (data[2] & 1) != 0;
    Disk disk;
    disk.cluster_bytes = ENTRY_BYTES * (1u + ((data[2] >> 1) & 0x0F));
    const std::size_t fat_words = word_at(data + 3);
    std::size_t at = 5;
    FatImage image;
    image.entries.assign(highest + 2u, 0);
    for (std::size_t i = 0; i < fat_words && at + 1 < size; ++i, at += 2)
        image.entries[i % image.entries.size()] = word_at(data + at);
    if (at + 1 < size) {
        const std::size_t disk_bytes = word_at(data + at);
        at += 2;
        disk.bytes = data + at;
        disk.size = std::min(disk_bytes, size - at);
        at += disk.size;
    }
    TrackFile file;
    if (at < size) file.bytes.assign(data + at, data + size);
    if (file.bytes.size() > TRACK_FILE_LIMIT) file.bytes.resize(TRACK_FILE_LIMIT);

    const int n = file.slots();
    const int first = first_track_slot(file);
    volatile uint32_t sink = 0;
    int slot = first;
    for (int r = 0; r < n + 2 && slot != TRACK_NO_SLOT; ++r) {
        sink = sink + count_track_clusters(slot, file) + static_cast<uint32_t>(track_status(slot, file, image));
        sink = sink + static_cast<uint32_t>(head_row(first, slot, file)) + static_cast<uint32_t>(next_head(slot, file));
        // The clusters Undel passes over: each inside the volume, no more than a real list holds.
        const uint32_t highest = image.entries.size() >= 2 ? static_cast<uint32_t>(image.entries.size() - 2) : 0;
        const std::vector<uint32_t> listed = track_clusters(slot, file, highest);
        if (listed.size() > 2 * (static_cast<std::size_t>(highest) + 2)) std::abort();
        for (const uint32_t c : listed)
            if (c < 2 || c > highest) std::abort();
        FatImage linked = image;
        uint32_t used = 0;
        const uint16_t chain = link_track_chain(slot, file, linked, wide, used);
        check_chain(image, linked, chain, wide);
        if (chain != 0) {
            FatImage fitted = linked;
            uint32_t left_out = 0;
            const uint16_t end = wide ? 0xFFFF : 0x0FFF;
            const bool fitted_ok = fit_directory_chain(
                fitted, chain, disk.cluster_bytes, end,
                [&](uint16_t cluster, uint8_t* bytes) { return disk.read(cluster, bytes); }, left_out);
            check_directory_fit(linked, fitted, chain, end, fitted_ok, left_out, disk);
            check_chain(image, fitted, chain, wide);
        }
        char path[TRACK_PATH_BYTES + 1];
        track_path(slot, file, path);
        char text[16];
        const uint8_t* record = file.record(slot);
        if (record == nullptr) std::abort();
        format_track_date(word_at(record + TRACK_FILE_DATE), text);
        format_track_time(word_at(record + TRACK_FILE_TIME), text);
        format_track_attributes(record[TRACK_ATTRIBUTES], text);
        slot = prev_head(slot, file);
    }
    (void)sink;
    return 0;
}
