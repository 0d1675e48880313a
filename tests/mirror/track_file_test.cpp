// The delete-tracking file reader: ring walks, cluster lists with ranges across records, the
// retrieval rating, chain linking, the texts, and files that break every rule of the layout.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "mirror/track_file.h"
#include "platform/layout/byte_order.h"
#include "samples/catalog.h"

namespace {

// A ring of n empty slots with next slot `next`.
TrackFile ring(uint16_t n, uint16_t next) {
    // The header is two little-endian words, the slot count and then the next slot. The records
    // behind it start zeroed, so they carry no TRACK_HEAD flag and the walks pass over them.
    TrackFile file;
    file.bytes.assign(TRACK_HEADER_BYTES + TRACK_RECORD_SIZE * n, 0);
    store_le16(file.bytes.data(), n);
    store_le16(file.bytes.data() + 2, next);
    return file;
}

// k is not checked and must lie inside the ring. The pointer goes into file.bytes, so take a fresh
// one after anything that grows the vector.
uint8_t* slot_bytes(TrackFile& file, int k) { return file.bytes.data() + TRACK_HEADER_BYTES + TRACK_RECORD_SIZE * k; }

// A head in slot k with the list words (at most 20), flagged last unless more records follow.
void put_head(TrackFile& file, int k, const std::vector<uint16_t>& words, bool last = true) {
    uint8_t* r = slot_bytes(file, k);
    r[0] = static_cast<uint8_t>(TRACK_HEAD | (last ? TRACK_LAST : 0));
    // Unused words must hold TRACK_LIST_END, because a zero word is the range mark and would be
    // read as part of the list. Words beyond TRACK_HEAD_WORDS are dropped silently.
    for (std::size_t i = 0; i < TRACK_HEAD_WORDS; ++i)
        store_le16(r + TRACK_HEAD_LIST + 2 * i, i < words.size() ? words[i] : TRACK_LIST_END);
}

// Without TRACK_HEAD in the flag byte the slot belongs to the head before it. Its list has its own
// offset and length, different constants from the head's.
void put_continuation(TrackFile& file, int k, const std::vector<uint16_t>& words, bool last) {
    uint8_t* r = slot_bytes(file, k);
    r[0] = last ? TRACK_LAST : 0;
    for (std::size_t i = 0; i < TRACK_NEXT_WORDS; ++i)
        store_le16(r + TRACK_NEXT_LIST + 2 * i, i < words.size() ? words[i] : TRACK_LIST_END);
}

FatImage fat_of(uint16_t highest, const std::vector<uint16_t>& in_use = {}) {
    FatImage image;
    // Zero means a free cluster. Entries 0 and 1 are reserved, and the table runs one entry past
    // the highest cluster: fat_of(100) has 102 entries, indexes 0 to 101. The 2u keeps the sum
    // from being cut to 16 bits.
    image.entries.assign(highest + 2u, 0);
    image.entries[0] = 0xFF0;
    image.entries[1] = 0xFFF;
    for (uint16_t c : in_use) image.entries[c] = 0xFFF;
    return image;
}

TEST(TrackRing, heads_in_slots_2_5_9_walk_both_ways) {
    // Next slot 10 makes slot 9 the newest, so the backward walk starts there.
    TrackFile file = ring(12, 10);
    for (int k : {2, 5, 9}) put_head(file, k, {100});
    EXPECT_EQ(first_track_slot(file), 9);
    EXPECT_EQ(prev_head(9, file), 5);
    EXPECT_EQ(prev_head(5, file), 2);
    // Going back from 2 passes 1 and 0, wraps to 11 and 10, and reaches 9.
    EXPECT_EQ(prev_head(2, file), 9);
    EXPECT_EQ(next_head(9, file), 2);
    EXPECT_EQ(next_head(2, file), 5);
    // The row is the number of backward head steps from the first argument to the second. From 5
    // the walk meets 2 and then 9, so slot 9 is in row 2.
    EXPECT_EQ(head_row(9, 9, file), 0);
    EXPECT_EQ(head_row(9, 5, file), 1);
    EXPECT_EQ(head_row(9, 2, file), 2);
    EXPECT_EQ(head_row(5, 9, file), 2);
}

TEST(TrackRing, one_file_has_no_other_head) {
    TrackFile file = ring(4, 1);
    put_head(file, 0, {10});
    EXPECT_EQ(first_track_slot(file), 0);
    EXPECT_EQ(prev_head(0, file), TRACK_NO_SLOT);
    EXPECT_EQ(next_head(0, file), TRACK_NO_SLOT);
    EXPECT_EQ(head_row(0, 0, file), 0);
}

TEST(TrackList, example_list_is_partly_retrievable) {
    TrackFile file = ring(4, 1);
    // 5, 0, 8 reads as cluster 5 and then a range up to 8: 5, 6, 7, 8.
    put_head(file, 0, {5, 0, 8});
    FatImage image = fat_of(100, {6, 8});
    EXPECT_EQ(count_track_clusters(0, file), 4u);
    EXPECT_EQ(track_status(0, file, image), RETRIEVE_PARTIAL);
    // Starts at a wrong value to show that the call sets the count and does not add to it.
    uint32_t used = 99;
    // Clusters 6 and 8 are in use, so the chain skips them and runs 5, 7, end. The false argument
    // gives the 12-bit end mark 0x0FFF; true gives 0xFFFF.
    EXPECT_EQ(link_track_chain(0, file, image, false, used), 5);
    EXPECT_EQ(image.entries[5], 7);
    EXPECT_EQ(image.entries[7], 0x0FFF);
    EXPECT_EQ(used, 2u);
}

TEST(TrackList, status_follows_the_free_clusters) {
    TrackFile file = ring(2, 1);
    put_head(file, 0, {5, 0, 8});
    FatImage all_used = fat_of(100, {5, 6, 7, 8});
    EXPECT_EQ(track_status(0, file, all_used), RETRIEVE_UNABLE);
    FatImage all_free = fat_of(5000);
    EXPECT_EQ(track_status(0, file, all_free), RETRIEVE_ABLE);
    uint32_t used = 0;
    EXPECT_EQ(link_track_chain(0, file, all_free, true, used), 5);
    EXPECT_EQ(all_free.entries[5], 6);
    EXPECT_EQ(all_free.entries[6], 7);
    EXPECT_EQ(all_free.entries[7], 8);
    EXPECT_EQ(all_free.entries[8], 0xFFFF);
    EXPECT_EQ(used, 0u);

    // An empty list has a status of its own, and linking it returns 0, which is not a usable
    // cluster number.
    TrackFile none = ring(2, 1);
    put_head(none, 0, {});
    EXPECT_EQ(track_status(0, none, all_free), RETRIEVE_NONE);
    EXPECT_EQ(count_track_clusters(0, none), 0u);
    EXPECT_EQ(link_track_chain(0, none, all_free, true, used), 0);
}

TEST(TrackList, list_over_three_records_with_a_range_across_the_boundary) {
    // The head's last word is the range mark; the first word of the continuation ends it.
    std::vector<uint16_t> head;
    // 19 clusters plus the range mark fill the head's 20 words. The steps of 2 keep the neighbours
    // from being consecutive.
    for (uint16_t c = 0; c < 19; ++c) head.push_back(static_cast<uint16_t>(200 + 2 * c));   // 200, 202, ... 236
    head.push_back(0);
    TrackFile file = ring(6, 3);
    put_head(file, 0, head, false);
    put_continuation(file, 1, {240, 300, TRACK_LIST_END, 999}, false);   // 237..240, 300; the rest of it unread
    put_continuation(file, 2, {310, 0, 312}, true);
    // 19 from the head, 237 to 240, then 300, then 310, then 311 and 312 make 27. TRACK_LIST_END
    // closes the list within one record, and the walk still goes on to slot 2 because slot 1 lacks
    // TRACK_LAST.
    EXPECT_EQ(count_track_clusters(0, file), 19u + 4u + 1u + 1u + 2u);
    FatImage image = fat_of(1000);
    uint32_t used = 0;
    const uint16_t first = link_track_chain(0, file, image, true, used);
    EXPECT_EQ(first, 200);
    EXPECT_EQ(image.entries[236], 237);
    EXPECT_EQ(image.entries[240], 300);
    EXPECT_EQ(image.entries[300], 310);
    EXPECT_EQ(image.entries[310], 311);
    EXPECT_EQ(image.entries[312], 0xFFFF);
    EXPECT_EQ(image.entries[999], 0);
}

TEST(TrackList, ring_built_by_the_sample_builder_wraps_round_the_end) {
    std::vector<uint32_t> clusters;
    for (uint16_t k = 0; k < 60; ++k) clusters.push_back(static_cast<uint16_t>(100 + 3 * k));   // no runs: 60 words
    samples::TrackedFile big{"A:\\BIG.DAT", 0x20, 0, 0, 60 * 512u, 0, 0, clusters};
    samples::TrackedFile small{"A:\\SMALL.TXT", 0x20, 0, 0, 10, 0, 0, {50}};
    TrackFile file;
    file.bytes = samples::build_track_file(4, {big, small}, 3);   // BIG in slots 3, 0; SMALL in 1
    EXPECT_EQ(first_track_slot(file), 1);
    // Slot 0 is BIG's continuation, so the walk back from 1 skips it and wraps to the head in slot
    // 3.
    EXPECT_EQ(prev_head(1, file), 3);
    EXPECT_EQ(count_track_clusters(3, file), 60u);
    FatImage image = fat_of(400);
    uint32_t used = 0;
    EXPECT_EQ(link_track_chain(3, file, image, false, used), 100);
    EXPECT_EQ(image.entries[100 + 3 * 59], 0x0FFF);
    EXPECT_EQ(image.entries[100 + 3 * 19], 100 + 3 * 20);   // the link from the head's list into slot 0's
}

TEST(TrackTexts, dates_times_attributes) {
    char text[16];
    // The year field counts from 1980: 13 gives 93, and 21 gives 2001, printed as 01.
    format_track_date(static_cast<uint16_t>((13 << 9) | (5 << 5) | 7), text);
    EXPECT_STREQ(text, "93-05-07");
    format_track_date(static_cast<uint16_t>((21 << 9) | (12 << 5) | 31), text);
    EXPECT_STREQ(text, "01-12-31");
    // Fields are printed as stored, without a range check: month 15 here, and 63 minutes below.
    format_track_date(0xFFFF, text);
    EXPECT_STREQ(text, "07-15-31");
    // Seconds are stored in units of two, so 15 prints as 30 and the largest field, 31, as 62.
    format_track_time(static_cast<uint16_t>((9 << 11) | (5 << 5) | 15), text);
    EXPECT_STREQ(text, "09:05:30");
    format_track_time(0xFFFF, text);
    EXPECT_STREQ(text, "31:63:62");
    // The directory bit 0x10 overrides the letters, even when all the other bits are set.
    const struct {
        uint8_t attributes;
        const char* text;
    } cases[] = {{0x00, "- - - -"}, {0x01, "R - - -"}, {0x02, "- H - -"}, {0x04, "- - S -"},
                 {0x20, "- - - A"}, {0x27, "R H S A"}, {0x10, " <dir> "}, {0xFF, " <dir> "}};
    for (const auto& c : cases) {
        format_track_attributes(c.attributes, text);
        // The cast prints the attribute as a number; a uint8_t would be streamed as a character.
        EXPECT_STREQ(text, c.text) << int(c.attributes);
    }
}

TEST(TrackDamage, header_and_slots_that_break_the_layout) {
    TrackFile empty;
    EXPECT_EQ(empty.slots(), 0);
    EXPECT_EQ(first_track_slot(empty), TRACK_NO_SLOT);
    EXPECT_EQ(prev_head(0, empty), TRACK_NO_SLOT);

    TrackFile zero = ring(0, 0);
    EXPECT_EQ(zero.slots(), 0);

    // A count of 100 slots in a block that holds three: only the three are walked.
    TrackFile short_file = ring(3, 1);
    put_head(short_file, 2, {7});
    store_le16(short_file.bytes.data(), 100);
    short_file.bytes.push_back(TRACK_HEAD);   // part of a fourth record: not a slot
    EXPECT_EQ(short_file.slots(), 3);
    // The walk starts at slot 0, one before the next slot, and wraps to 2. The wrap must use the
    // three real slots, not the stored 100.
    EXPECT_EQ(first_track_slot(short_file), 2);
    EXPECT_EQ(short_file.record(3), nullptr);

    // A next slot past the end: the walk starts from the last slot.
    TrackFile far_next = ring(5, 4000);
    put_head(far_next, 1, {7});
    put_head(far_next, 3, {8});
    EXPECT_EQ(first_track_slot(far_next), 3);

    // No head at all.
    TrackFile headless = ring(5, 2);
    put_continuation(headless, 1, {9}, true);
    EXPECT_EQ(first_track_slot(headless), TRACK_NO_SLOT);
}

TEST(TrackDamage, clusters_outside_the_volume_count_as_in_use_and_are_never_linked) {
    TrackFile file = ring(2, 1);
    put_head(file, 0, {1, 5, 0, 60000, 3});   // 1, then 5 and 6..60000 (only 6..100 exist), 3
    FatImage image = fat_of(100);
    EXPECT_EQ(count_track_clusters(0, file), 1u + 1u + 59995u + 1u);
    EXPECT_EQ(track_status(0, file, image), RETRIEVE_PARTIAL);
    uint32_t used = 0;
    EXPECT_EQ(link_track_chain(0, file, image, false, used), 5);
    // Cluster 1 is one, and 101 to 60000 are 59900 more.
    EXPECT_EQ(used, 1u + (60000u - 100u));
    // The chain keeps the list's order, so 100 links back to the lower cluster 3.
    EXPECT_EQ(image.entries[100], 3);
    EXPECT_EQ(image.entries[3], 0x0FFF);
    // Numbers past the end must not make the table grow.
    EXPECT_EQ(image.entries.size(), 102u);
}

TEST(TrackDamage, repeated_and_endless_lists_end) {
    // Every slot a continuation without its last flag, every word a range over the whole volume:
    // the walk reads each slot once and links each cluster once.
    const uint16_t n = 300;
    TrackFile file = ring(n, 1);
    std::vector<uint16_t> ranges;
    ranges.push_back(2);
    for (int i = 0; i < 9; ++i) {
        ranges.push_back(0);
        ranges.push_back(65000);
    }
    put_head(file, 0, ranges, false);
    std::vector<uint16_t> more;
    for (int i = 0; i < 42; ++i) {
        more.push_back(0);
        more.push_back(65000);
    }
    for (int k = 1; k < n; ++k) put_continuation(file, k, more, false);
    FatImage image = fat_of(65000);
    uint32_t used = 0;
    const uint16_t first = link_track_chain(0, file, image, true, used);
    EXPECT_EQ(first, 2);
    uint32_t linked = 0;
    // The bounds on c keep the index inside the 65002 entries and stop at the end mark 0xFFFF. The
    // step limit ends the loop if the chain runs in a circle, and the count below then fails.
    for (uint32_t c = 2, steps = 0; c >= 2 && c <= 65001 && steps < 70000; c = image.entries[c], ++steps) ++linked;
    EXPECT_EQ(linked, 64999u);   // 2..65000, ended
    EXPECT_EQ(image.entries[65000], 0xFFFF);
}

TEST(TrackDamage, a_list_stops_at_the_next_files_head_and_the_path_stays_in_its_field) {
    TrackFile file = ring(3, 2);
    put_head(file, 0, {10}, false);          // claims more records follow
    put_head(file, 1, {20});                 // but slot 1 is another file
    EXPECT_EQ(count_track_clusters(0, file), 1u);
    uint8_t* r = slot_bytes(file, 0);
    std::memset(r + TRACK_PATH, 'X', TRACK_PATH_BYTES);   // no terminating zero
    // One byte more than the field, for the terminator that track_path has to add itself.
    char path[TRACK_PATH_BYTES + 1];
    track_path(0, file, path);
    EXPECT_EQ(std::string(path), std::string(TRACK_PATH_BYTES, 'X'));
}

}  // namespace
