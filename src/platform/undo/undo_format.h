// The undo journal's file format: what one editing session wrote to one volume, as the old
// contents of every sector it wrote, so that the volume can be put back as it was.
//
// A journal is the magic "TAVIUNDO" and then records, each one
//
//     offset 0   u32  payload length L
//     offset 4   u16  record type
//     offset 6   u16  0
//     offset 8   L bytes of payload
//     offset 8+L u32  CRC-32 of bytes [0, 8 + L)
//
// so a journal cut at any byte (the program killed, the disk full) reads as its complete records
// and a torn last one, which is ignored. The file grows by stretches of zeros that the records
// then fill; zeros after the last record are no record. The records come in the order they were written: the
// volume's identity first, then for every write the old contents of the blocks it was the first
// to write, and the checksums of what it wrote. Blocks are 512 bytes, the smallest sector of a
// FAT volume; every sector size is a multiple of it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

namespace platform::undo_detail {

constexpr char JOURNAL_MAGIC[] = "TAVIUNDO";
constexpr std::size_t MAGIC_BYTES = 8;
constexpr uint32_t FORMAT_VERSION = 1;
constexpr uint32_t BLOCK_BYTES = 512;
constexpr std::size_t RECORD_HEAD_BYTES = 8;
constexpr std::size_t RECORD_TAIL_BYTES = 4;
// No record the writer makes is larger; a length above it is damage, not a record.
constexpr uint32_t MAX_PAYLOAD_BYTES = 1u << 20;
// Old contents are split into records of at most this many bytes.
constexpr uint32_t MAX_OLD_BYTES = 64 * 1024;

enum class RecordType : uint16_t {
    Volume = 1,      // the identity of the volume, first in every journal
    Old = 2,         // u64 volume byte offset, then the blocks' old contents
    Unreadable = 3,  // u64 offset, u32 length: blocks that could not be read before their write
    Written = 4,     // u64 offset, u32 blocks, then one CRC-32 per block of what was written
    End = 5,         // u64 time: the session ended and closed its journal
};

uint32_t crc32(const uint8_t* bytes, std::size_t length, uint32_t crc = 0);

// The volume a journal belongs to, as it was when the session first wrote it.
struct JournalVolume {
    std::string path;             // absolute
    char letter = 'A';
    bool block_device = false;
    uint64_t offset = 0;          // byte offset of the volume in its image or device
    uint64_t size = 0;            // bytes of the image or partition from offset on
    uint64_t file_bytes = 0;      // bytes of the whole image or device
    uint32_t sector_bytes = 512;  // the volume's sector size, for sector numbers in messages
    bool boot_readable = true;
    uint32_t boot_crc = 0;        // CRC-32 of the first block before the session's first write
    std::string origin;           // empty for an editing session; for an undo, the journal it undid
};

struct JournalHead {
    uint32_t version = FORMAT_VERSION;
    int64_t created = 0;          // seconds since the epoch
    uint32_t pid = 0;
    JournalVolume volume;
};

// One complete record appended to out.
void append_record(std::vector<uint8_t>& out, RecordType type, const std::vector<uint8_t>& payload);
// A record built in place: start_record appends the head of one with a payload of
// payload_bytes and makes room for the payload, which the caller fills from the offset
// returned plus RECORD_HEAD_BYTES; finish_record then appends its CRC-32.
std::size_t start_record(std::vector<uint8_t>& out, RecordType type, std::size_t payload_bytes);
void finish_record(std::vector<uint8_t>& out, std::size_t start);
std::vector<uint8_t> encode_head(const JournalHead& head);
std::vector<uint8_t> encode_old(uint64_t offset, const uint8_t* bytes, std::size_t length);
std::vector<uint8_t> encode_unreadable(uint64_t offset, uint64_t length);
// One CRC-32 per block of bytes (length a multiple of BLOCK_BYTES).
std::vector<uint8_t> encode_written(uint64_t offset, const uint8_t* bytes, std::size_t length);
std::vector<uint8_t> encode_end(int64_t time);

// What a journal says of one block: what it held before the session (old_at indexes the
// journal's bytes, or the block was unreadable), and the checksums of the session's last two
// writes of it. A session killed during a write leaves the block with either, so both count as
// the session's.
struct BlockHistory {
    bool unreadable = false;
    std::size_t old_at = 0;        // offset of the old contents in the journal's bytes
    uint32_t old_crc = 0;
    uint32_t writes = 0;           // how many writes the journal records
    uint32_t last_crc = 0;
    uint32_t before_last_crc = 0;  // the write before the last one, or the old contents
    bool before_last_unreadable = false;
};

struct ParsedJournal {
    bool is_journal = false;       // the magic and a complete volume record are there
    std::string problem;           // why it is no journal
    JournalHead head;
    std::unordered_map<uint64_t, BlockHistory> blocks;   // by block number
    uint64_t records = 0;
    bool ended = false;            // the session closed the journal
    int64_t ended_at = 0;
    uint64_t complete_bytes = 0;   // the magic and every complete record
    uint64_t torn_bytes = 0;       // what follows them, up to the zeros of the unused end
    bool damaged = false;          // those bytes are no torn last record (a bad CRC mid-file)
};

// Reads a journal's bytes (kept by the caller: old contents are found through old_at).
ParsedJournal parse_journal(const std::vector<uint8_t>& bytes);

}  // namespace platform::undo_detail
