#include "mirror/track_file.h"

#include <algorithm>
#include <cstdio>

#include "platform/layout/byte_order.h"

namespace {

constexpr uint16_t FIRST_CLUSTER = 2;

// Walks the cluster list of the file whose head is in slot h: the head's words, then those of
// the slots that follow it round the ring, up to the first record marked last. Each single
// cluster and each range is handed to visit as [first, last]; visit returns false to stop. A
// record that is itself a head ends the list: another file begins there, so the list was cut.
// The walk reads each slot at most once.
template <typename Visit>
void walk_track_list(int h, const TrackFile& file, Visit visit) {
    const int n = file.slots();
    if (h < 0 || h >= n || !file.is_head(h)) return;
    bool have_single = false;
    uint16_t single = 0;          // P: the last single cluster read
    bool range_pending = false;   // a 0 was read; the next non-zero word ends a range
    int slot = h;
    for (int records = 0; records < n; ++records, slot = (slot + 1) % n) {
        const uint8_t* r = file.record(slot);
        const bool head = records == 0;
        if (!head && (r[0] & TRACK_HEAD)) return;
        const uint8_t* list = r + (head ? TRACK_HEAD_LIST : TRACK_NEXT_LIST);
        const std::size_t words = head ? TRACK_HEAD_WORDS : TRACK_NEXT_WORDS;
        for (std::size_t k = 0; k < words; ++k) {
            const uint16_t word = load_le16(list + 2 * k);
            if (word == TRACK_LIST_END) break;
            if (word == TRACK_RANGE_MARK) {
                range_pending = true;
                continue;
            }
            if (range_pending) {
                range_pending = false;
                // A range with no single cluster before it, or one that ends before it starts,
                // names nothing.
                if (have_single && word > single && !visit(static_cast<uint32_t>(single) + 1, word)) return;
                continue;
            }
            single = word;
            have_single = true;
            if (!visit(word, word)) return;
        }
        if (r[0] & TRACK_LAST) return;
    }
}

uint32_t highest_of(const FatImage& image) {
    return image.entries.size() >= 2 ? static_cast<uint32_t>(image.entries.size() - 2) : 0;
}

// The part of [first, last] that lies inside 2..highest, as [from, to]; false when none does.
bool inside_volume(uint32_t first, uint32_t last, uint32_t highest, uint32_t& from, uint32_t& to) {
    from = std::max<uint32_t>(first, FIRST_CLUSTER);
    to = std::min(last, highest);
    return from <= to;
}

// A hostile list may name the same clusters over and over; clusters beyond this many visits
// are taken as in use, which a real list (each cluster once) never reaches.
uint32_t visit_budget(const FatImage& image) { return 2 * (highest_of(image) + 2); }

}  // namespace

uint16_t TrackFile::slot_count() const { return bytes.size() >= 2 ? load_le16(bytes.data()) : 0; }
uint16_t TrackFile::next_slot() const { return bytes.size() >= 4 ? load_le16(bytes.data() + 2) : 0; }

int TrackFile::slots() const {
    if (bytes.size() < TRACK_HEADER_BYTES) return 0;
    const std::size_t whole = (bytes.size() - TRACK_HEADER_BYTES) / TRACK_RECORD_SIZE;
    return static_cast<int>(std::min<std::size_t>(slot_count(), whole));
}

const uint8_t* TrackFile::record(int k) const {
    if (k < 0 || k >= slots()) return nullptr;
    return bytes.data() + TRACK_HEADER_BYTES + TRACK_RECORD_SIZE * static_cast<std::size_t>(k);
}

bool TrackFile::is_head(int k) const {
    const uint8_t* r = record(k);
    return r != nullptr && (r[0] & TRACK_HEAD) != 0;
}

int prev_head(int a, const TrackFile& file) {
    const int n = file.slots();
    if (n == 0) return TRACK_NO_SLOT;
    // A start outside the ring (a damaged next slot) looks at every slot, from the last down.
    const bool inside = a >= 0 && a < n;
    const int start = inside ? a : n;
    for (int i = 1; i <= n; ++i) {
        const int k = ((start - i) % n + n) % n;
        if (inside && k == a) break;
        if (file.is_head(k)) return k;
    }
    return TRACK_NO_SLOT;
}

int next_head(int a, const TrackFile& file) {
    const int n = file.slots();
    if (n == 0) return TRACK_NO_SLOT;
    const bool inside = a >= 0 && a < n;
    const int start = inside ? a : -1;
    for (int i = 1; i <= n; ++i) {
        const int k = (start + i) % n;
        if (inside && k == a) break;
        if (file.is_head(k)) return k;
    }
    return TRACK_NO_SLOT;
}

int head_row(int top, int c, const TrackFile& file) {
    int slot = top;
    for (int row = 0; row <= file.slots(); ++row) {
        if (slot == c) return row;
        slot = prev_head(slot, file);
        if (slot == TRACK_NO_SLOT) break;
    }
    return 0;
}

int first_track_slot(const TrackFile& file) { return prev_head(file.next_slot(), file); }

uint32_t count_track_clusters(int h, const TrackFile& file) {
    uint32_t count = 0;
    walk_track_list(h, file, [&](uint32_t first, uint32_t last) {
        count += last - first + 1;
        return true;
    });
    return count;
}

RetrieveStatus track_status(int h, const TrackFile& file, const FatImage& image) {
    RetrieveStatus status = RETRIEVE_NONE;
    const uint32_t highest = highest_of(image);
    uint32_t budget = visit_budget(image);
    auto note = [&](bool free) {
        if (free) status = status == RETRIEVE_NONE ? RETRIEVE_ABLE : status == RETRIEVE_UNABLE ? RETRIEVE_PARTIAL : status;
        else status = status == RETRIEVE_NONE ? RETRIEVE_UNABLE : status == RETRIEVE_ABLE ? RETRIEVE_PARTIAL : status;
        return status != RETRIEVE_PARTIAL;
    };
    walk_track_list(h, file, [&](uint32_t first, uint32_t last) {
        uint32_t from = 0;
        uint32_t to = 0;
        const bool some_inside = inside_volume(first, last, highest, from, to);
        if (first < from || !some_inside) {
            if (!note(false)) return false;
        }
        if (some_inside) {
            for (uint32_t c = from; c <= to; ++c) {
                if (budget == 0) return note(false);
                --budget;
                if (!note(image.at(c) == 0)) return false;
            }
            if (last > to && !note(false)) return false;
        }
        return true;
    });
    return status;
}

uint32_t link_track_chain(int h, const TrackFile& file, FatImage& image, bool fat_16bit, uint32_t& used) {
    used = 0;
    uint32_t first_cluster = 0;
    uint32_t last_cluster = 0;
    const uint32_t highest = highest_of(image);
    uint32_t budget = visit_budget(image);
    walk_track_list(h, file, [&](uint32_t first, uint32_t last) {
        uint32_t from = 0;
        uint32_t to = 0;
        if (!inside_volume(first, last, highest, from, to)) {
            used += last - first + 1;
            return true;
        }
        used += (from - first) + (last - to);
        for (uint32_t c = from; c <= to; ++c) {
            if (budget == 0) {
                used += to - c + 1;
                break;
            }
            --budget;
            // The chain's own last cluster is still 0 until its link is set; naming it again
            // must not link it to itself.
            if (image.entries[c] != 0 || c == last_cluster) {
                ++used;
                continue;
            }
            if (last_cluster == 0) first_cluster = c;
            else image.entries[last_cluster] = static_cast<uint32_t>(c);
            last_cluster = c;
        }
        return true;
    });
    if (last_cluster != 0) {
        const fat_layout::FatWidth width = fat_16bit ? fat_layout::FatWidth::FAT16 : fat_layout::FatWidth::FAT12;
        image.entries[last_cluster] = fat_layout::end_mark(width);
    }
    return static_cast<uint32_t>(first_cluster);
}

std::vector<uint32_t> track_clusters(int h, const TrackFile& file, uint32_t highest) {
    std::vector<uint32_t> clusters;
    const std::size_t budget = 2 * (static_cast<std::size_t>(highest) + 2);
    walk_track_list(h, file, [&](uint32_t first, uint32_t last) {
        uint32_t from = 0;
        uint32_t to = 0;
        if (!inside_volume(first, last, highest, from, to)) return true;
        for (uint32_t c = from; c <= to; ++c) {
            if (clusters.size() >= budget) return false;
            clusters.push_back(c);
        }
        return true;
    });
    return clusters;
}

void format_track_date(uint16_t date, char* text) {
    std::snprintf(text, 9, "%02u-%02u-%02u", (((date >> 9) & 0x7Fu) + 80u) % 100u, (date >> 5) & 0x0Fu, date & 0x1Fu);
}

void format_track_time(uint16_t time, char* text) {
    std::snprintf(text, 9, "%02u:%02u:%02u", static_cast<unsigned>(time >> 11), (time >> 5) & 0x3Fu, (time & 0x1Fu) * 2u);
}

void format_track_attributes(uint8_t attributes, char* text) {
    if (attributes & 0x10) {
        std::snprintf(text, 8, " <dir> ");
        return;
    }
    std::snprintf(text, 8, "- - - -");
    if (attributes & 0x01) text[0] = 'R';
    if (attributes & 0x02) text[2] = 'H';
    if (attributes & 0x04) text[4] = 'S';
    if (attributes & 0x20) text[6] = 'A';
}

void record_path(const uint8_t* record, char* path) {
    std::size_t i = 0;
    for (; i < TRACK_PATH_BYTES && record[TRACK_PATH + i] != 0; ++i) path[i] = static_cast<char>(record[TRACK_PATH + i]);
    path[i] = 0;
}

void track_path(int h, const TrackFile& file, char* path) {
    path[0] = 0;
    const uint8_t* r = file.record(h);
    if (r != nullptr) record_path(r, path);
}
