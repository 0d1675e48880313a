// The delete-tracking file "PCTRACKR.DEL": a ring of 182-byte records describing recently
// deleted files, read whole into memory. Nothing in it is trusted: every walk stays inside the
// loaded block and ends after one pass round the ring.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "disk/fat_image.h"
#include "platform/layout/track_layout.h"

constexpr uint32_t TRACK_FILE_LIMIT = 65535;   // the largest file loaded
constexpr int TRACK_NO_SLOT = -1;

enum RetrieveStatus : int { RETRIEVE_ABLE = 0, RETRIEVE_PARTIAL = 1, RETRIEVE_UNABLE = 2, RETRIEVE_NONE = 3 };

// The loaded file. slots() is the number of slots the ring really has: the header's count, but
// never more than the block holds.
struct TrackFile {
    std::vector<uint8_t> bytes;

    uint16_t slot_count() const;       // the header's n ("max")
    uint16_t next_slot() const;        // the header's next slot
    int slots() const;                 // min(n, whole records in the block)
    // Slot k's record (k < slots()), or nullptr.
    const uint8_t* record(int k) const;
    bool is_head(int k) const;
};

// Results of loading.
constexpr int TRACK_LOADED = 0;
constexpr int TRACK_NOT_FOUND = 1;
constexpr int TRACK_TOO_LARGE = 2;
constexpr int TRACK_NO_MEMORY = 3;
constexpr int TRACK_READ_ERROR = 4;
constexpr int TRACK_UNUSABLE = 5;      // no slot, or no head record: nothing to walk

// Reads "X:\PCTRACKR.DEL" of the drive whole through the DOS file services. On failure the
// message has been shown as a notice at column 23, row 12 and file is empty.
int load_track_file(int drive, TrackFile& file);
// The same, without messages: for callers that show their own.
int read_track_file(int drive, TrackFile& file);

// The nearest head slot before (after) a, going backwards (forwards) round the ring; slot a
// itself is not looked at. TRACK_NO_SLOT when no other slot is a head.
int prev_head(int a, const TrackFile& file);
int next_head(int a, const TrackFile& file);
// How many heads lie from top back to c (c's row in a list that starts at top).
int head_row(int top, int c, const TrackFile& file);
// The slot a list of the ring starts at: the head before the header's next slot (the newest
// deletion), or TRACK_NO_SLOT.
int first_track_slot(const TrackFile& file);

// The number of clusters the file whose head is in slot h lists.
uint32_t count_track_clusters(int h, const TrackFile& file);
RetrieveStatus track_status(int h, const TrackFile& file, const FatImage& image);
// Chains the listed clusters that are free in image, in list order, and ends the chain with
// the width's end mark (fat_layout::end_mark, not entry 1 of the image). used counts the listed
// clusters found in use (a cluster outside 2..highest counts as in use and is never linked).
// The first cluster of the chain, or 0 when none was free.
uint32_t link_track_chain(int h, const TrackFile& file, FatImage& image, bool fat_16bit, uint32_t& used);
// The clusters inside 2..highest that the file whose head is in slot h lists, in list order
// (no more than a real list can hold: a hostile list naming clusters over and over is cut).
std::vector<uint32_t> track_clusters(int h, const TrackFile& file, uint32_t highest);

// "93-05-07", "09:05:30", "R H S A" / " <dir> ": texts of at least 9, 9 and 8 bytes.
void format_track_date(uint16_t date, char* text);
void format_track_time(uint16_t time, char* text);
void format_track_attributes(uint8_t attributes, char* text);

// The path recorded in a head record, up to its zero or the field's end, zero-terminated in
// path (at least TRACK_PATH_BYTES + 1 bytes).
void record_path(const uint8_t* record, char* path);
// The recorded path of the head in slot h (empty for a slot that holds none), as record_path.
void track_path(int h, const TrackFile& file, char* path);
