// Fuzzes the delete-tracking file reader: a FAT and a tracking file of any bytes. Every ring
// walk and list decoding must end, read nothing outside the loaded block, and link only
// clusters of the volume that were free, into one chain that ends.
//
// Input: 2 bytes highest cluster, 1 byte FAT width, 2 bytes count of FAT words that follow
// (the rest of the FAT is free), the words, then the tracking file.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "disk/fat_image.h"
#include "mirror/track_file.h"

namespace {

uint16_t word_at(const uint8_t* data) { return static_cast<uint16_t>(data[0] | (data[1] << 8)); }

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
    const std::size_t fat_words = word_at(data + 3);
    std::size_t at = 5;
    FatImage image;
    image.entries.assign(highest + 2u, 0);
    for (std::size_t i = 0; i < fat_words && at + 1 < size; ++i, at += 2)
        image.entries[i % image.entries.size()] = word_at(data + at);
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
        FatImage linked = image;
        uint32_t used = 0;
        const uint16_t chain = link_track_chain(slot, file, linked, wide, used);
        check_chain(image, linked, chain, wide);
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
