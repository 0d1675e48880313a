// The delete-tracking file "PCTRACKR.DEL" as it lies on the disk: a header of 4 bytes (the slot
// count and the next slot), then a ring of 182-byte records. A head record describes a deleted
// file and begins its cluster list; continuation records carry the rest of the list. The
// MIRROR screen reads it by these offsets and the sample builder writes it by them.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr std::size_t TRACK_RECORD_SIZE = 182;
constexpr std::size_t TRACK_HEADER_BYTES = 4;
// The first byte of a record: a head record, and the last record of a file.
constexpr uint8_t TRACK_HEAD = 0x80;
constexpr uint8_t TRACK_LAST = 0x40;

// Offsets in a head record.
constexpr std::size_t TRACK_ATTRIBUTES = 1;
constexpr std::size_t TRACK_FILE_TIME = 2;
constexpr std::size_t TRACK_FILE_DATE = 4;
constexpr std::size_t TRACK_FILE_SIZE = 6;
constexpr std::size_t TRACK_DELETED_TIME = 10;
constexpr std::size_t TRACK_DELETED_DATE = 12;
constexpr std::size_t TRACK_PATH = 14;
constexpr std::size_t TRACK_PATH_BYTES = 128;
constexpr std::size_t TRACK_HEAD_LIST = 142;
constexpr std::size_t TRACK_HEAD_WORDS = 20;
// A continuation record's cluster list.
constexpr std::size_t TRACK_NEXT_LIST = 14;
constexpr std::size_t TRACK_NEXT_WORDS = 84;

// Words of a cluster list: its end, and the mark before the last cluster of a run.
constexpr uint16_t TRACK_LIST_END = 0xFFFF;
constexpr uint16_t TRACK_RANGE_MARK = 0;
