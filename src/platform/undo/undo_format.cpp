// Records of the undo journal: writing them, and reading a journal back however it was cut.
#include "platform/undo/undo_format.h"

#include <libdeflate.h>

#include <cstring>

#include "platform/layout/byte_order.h"

namespace platform::undo_detail {
namespace {

void put_le64(std::vector<uint8_t>& out, uint64_t value) {
    for (int k = 0; k < 8; ++k) out.push_back(static_cast<uint8_t>(value >> (8 * k)));
}
void put_le32(std::vector<uint8_t>& out, uint32_t value) {
    for (int k = 0; k < 4; ++k) out.push_back(static_cast<uint8_t>(value >> (8 * k)));
}
void put_le16(std::vector<uint8_t>& out, uint16_t value) {
    out.push_back(static_cast<uint8_t>(value));
    out.push_back(static_cast<uint8_t>(value >> 8));
}
void put_text(std::vector<uint8_t>& out, const std::string& text) {
    const std::size_t length = std::min<std::size_t>(text.size(), 0xFFFF);
    put_le16(out, static_cast<uint16_t>(length));
    out.insert(out.end(), text.begin(), text.begin() + static_cast<std::ptrdiff_t>(length));
}

// Reads fields from a payload; every read past its end marks it short instead.
class PayloadReader {
public:
    PayloadReader(const uint8_t* bytes, std::size_t length) : bytes_(bytes), length_(length) {}
    bool ok() const { return ok_; }
    std::size_t used() const { return at_; }
    std::size_t left() const { return length_ - at_; }
    const uint8_t* here() const { return bytes_ + at_; }
    uint64_t u64() { return take(8) ? load_le64(bytes_ + at_ - 8) : 0; }
    uint32_t u32() { return take(4) ? load_le32(bytes_ + at_ - 4) : 0; }
    uint16_t u16() { return take(2) ? load_le16(bytes_ + at_ - 2) : 0; }
    uint8_t u8() { return take(1) ? bytes_[at_ - 1] : 0; }
    std::string text() {
        const std::size_t length = u16();
        if (!take(length)) return {};
        return std::string(reinterpret_cast<const char*>(bytes_ + at_ - length), length);
    }

private:
    bool take(std::size_t n) {
        if (!ok_ || n > length_ - at_) {
            ok_ = false;
            return false;
        }
        at_ += n;
        return true;
    }
    const uint8_t* bytes_;
    std::size_t length_;
    std::size_t at_ = 0;
    bool ok_ = true;
};

constexpr uint8_t FLAG_BLOCK_DEVICE = 1;
constexpr uint8_t FLAG_BOOT_UNREADABLE = 2;

bool decode_head(const uint8_t* bytes, std::size_t length, JournalHead& head) {
    PayloadReader in(bytes, length);
    head.version = in.u32();
    head.created = static_cast<int64_t>(in.u64());
    head.pid = in.u32();
    head.volume.letter = static_cast<char>(in.u8());
    const uint8_t flags = in.u8();
    in.u16();
    head.volume.sector_bytes = in.u32();
    head.volume.offset = in.u64();
    head.volume.size = in.u64();
    head.volume.file_bytes = in.u64();
    head.volume.boot_crc = in.u32();
    head.volume.path = in.text();
    head.volume.origin = in.text();
    head.volume.block_device = (flags & FLAG_BLOCK_DEVICE) != 0;
    head.volume.boot_readable = (flags & FLAG_BOOT_UNREADABLE) == 0;
    return in.ok() && head.version == FORMAT_VERSION && head.volume.sector_bytes >= BLOCK_BYTES &&
           head.volume.sector_bytes % BLOCK_BYTES == 0 && !head.volume.path.empty();
}

// Takes in one record's payload; false when it is malformed (the journal ends before it).
bool take_record(ParsedJournal& journal, RecordType type, const uint8_t* payload, std::size_t length,
                 std::size_t payload_at) {
    PayloadReader in(payload, length);
    switch (type) {
    case RecordType::Old:
    case RecordType::Unreadable: {
        const uint64_t offset = in.u64();
        const uint64_t bytes = type == RecordType::Old ? in.left() : in.u32();
        if (!in.ok() || offset % BLOCK_BYTES != 0 || bytes % BLOCK_BYTES != 0) return false;
        // The writer journals only blocks of its volume, old contents in records of at most
        // MAX_OLD_BYTES and unreadable blocks one by one: blocks outside the volume (an offset
        // that would wrap round included) or a longer run are damage, never a place to write.
        const uint64_t volume_bytes = journal.head.volume.size;
        if (bytes > MAX_OLD_BYTES || offset > volume_bytes || bytes > volume_bytes - offset) return false;
        for (uint64_t k = 0; k < bytes / BLOCK_BYTES; ++k) {
            const uint64_t block = offset / BLOCK_BYTES + k;
            // A block's first old contents are the ones before the session; the writer never
            // journals a block twice, but a second record would hold session data.
            if (journal.blocks.count(block) != 0) continue;
            BlockHistory& h = journal.blocks[block];
            h.unreadable = type == RecordType::Unreadable;
            if (!h.unreadable) {
                h.old_at = payload_at + in.used() + k * BLOCK_BYTES;
                h.old_crc = crc32(payload + in.used() + k * BLOCK_BYTES, BLOCK_BYTES);
            }
            h.last_crc = h.old_crc;
        }
        return true;
    }
    case RecordType::Written: {
        const uint64_t offset = in.u64();
        const uint32_t count = in.u32();
        if (!in.ok() || offset % BLOCK_BYTES != 0 || in.left() != static_cast<uint64_t>(count) * 4) return false;
        for (uint32_t k = 0; k < count; ++k) {
            auto found = journal.blocks.find(offset / BLOCK_BYTES + k);
            const uint32_t crc = in.u32();
            // Every write journals its blocks' old contents in the same append as its checksums;
            // a block without them is none of the journal's.
            if (found == journal.blocks.end()) continue;
            BlockHistory& h = found->second;
            h.before_last_unreadable = h.writes == 0 && h.unreadable;
            h.before_last_crc = h.last_crc;
            h.last_crc = crc;
            ++h.writes;
        }
        return true;
    }
    case RecordType::End:
        journal.ended = true;
        journal.ended_at = static_cast<int64_t>(in.u64());
        return in.ok();
    case RecordType::Volume:
        return false;   // only first
    }
    return false;
}

}  // namespace

// The CRC-32 of zip and Ethernet (reflected polynomial 0xEDB88320). libdeflate's folds with the
// processor's carry-less multiply where it has one: the checksums of a bulk write cost a fraction
// of a table walk's time.
uint32_t crc32(const uint8_t* bytes, std::size_t length, uint32_t crc) {
    return libdeflate_crc32(crc, bytes, length);
}

std::size_t start_record(std::vector<uint8_t>& out, RecordType type, std::size_t payload_bytes) {
    const std::size_t start = out.size();
    put_le32(out, static_cast<uint32_t>(payload_bytes));
    put_le16(out, static_cast<uint16_t>(type));
    put_le16(out, 0);
    out.resize(out.size() + payload_bytes);
    return start;
}

void finish_record(std::vector<uint8_t>& out, std::size_t start) {
    put_le32(out, crc32(out.data() + start, out.size() - start));
}

void append_record(std::vector<uint8_t>& out, RecordType type, const std::vector<uint8_t>& payload) {
    const std::size_t start = start_record(out, type, payload.size());
    if (!payload.empty()) std::memcpy(out.data() + start + RECORD_HEAD_BYTES, payload.data(), payload.size());
    finish_record(out, start);
}

std::vector<uint8_t> encode_head(const JournalHead& head) {
    std::vector<uint8_t> out;
    put_le32(out, head.version);
    put_le64(out, static_cast<uint64_t>(head.created));
    put_le32(out, head.pid);
    out.push_back(static_cast<uint8_t>(head.volume.letter));
    out.push_back(static_cast<uint8_t>((head.volume.block_device ? FLAG_BLOCK_DEVICE : 0) |
                                       (head.volume.boot_readable ? 0 : FLAG_BOOT_UNREADABLE)));
    put_le16(out, 0);
    put_le32(out, head.volume.sector_bytes);
    put_le64(out, head.volume.offset);
    put_le64(out, head.volume.size);
    put_le64(out, head.volume.file_bytes);
    put_le32(out, head.volume.boot_crc);
    put_text(out, head.volume.path);
    put_text(out, head.volume.origin);
    return out;
}

std::vector<uint8_t> encode_old(uint64_t offset, const uint8_t* bytes, std::size_t length) {
    std::vector<uint8_t> out;
    out.reserve(8 + length);
    put_le64(out, offset);
    out.insert(out.end(), bytes, bytes + length);
    return out;
}

std::vector<uint8_t> encode_unreadable(uint64_t offset, uint64_t length) {
    std::vector<uint8_t> out;
    put_le64(out, offset);
    put_le32(out, static_cast<uint32_t>(length));
    return out;
}

std::vector<uint8_t> encode_written(uint64_t offset, const uint8_t* bytes, std::size_t length) {
    std::vector<uint8_t> out;
    const std::size_t blocks = length / BLOCK_BYTES;
    out.reserve(12 + 4 * blocks);
    put_le64(out, offset);
    put_le32(out, static_cast<uint32_t>(blocks));
    for (std::size_t k = 0; k < blocks; ++k) put_le32(out, crc32(bytes + k * BLOCK_BYTES, BLOCK_BYTES));
    return out;
}

std::vector<uint8_t> encode_end(int64_t time) {
    std::vector<uint8_t> out;
    put_le64(out, static_cast<uint64_t>(time));
    return out;
}

ParsedJournal parse_journal(const std::vector<uint8_t>& bytes) {
    ParsedJournal journal;
    if (bytes.size() < MAGIC_BYTES || std::memcmp(bytes.data(), JOURNAL_MAGIC, MAGIC_BYTES) != 0) {
        journal.problem = "no undo journal (its first bytes are not \"TAVIUNDO\")";
        return journal;
    }
    std::size_t at = MAGIC_BYTES;
    // Where the bytes after the records may end and still be one torn record.
    std::size_t torn_end = bytes.size();
    while (at < bytes.size()) {
        const std::size_t left = bytes.size() - at;
        if (left < RECORD_HEAD_BYTES + RECORD_TAIL_BYTES) break;
        const uint32_t length = load_le32(&bytes[at]);
        const auto type = static_cast<RecordType>(load_le16(&bytes[at + 4]));
        if (length > MAX_PAYLOAD_BYTES) {
            torn_end = at;
            break;
        }
        const std::size_t whole = RECORD_HEAD_BYTES + length + RECORD_TAIL_BYTES;
        if (whole > left) break;
        if (crc32(&bytes[at], RECORD_HEAD_BYTES + length) != load_le32(&bytes[at + RECORD_HEAD_BYTES + length])) {
            torn_end = at + whole;
            break;
        }
        const uint8_t* payload = &bytes[at + RECORD_HEAD_BYTES];
        if (journal.records == 0) {
            if (type != RecordType::Volume || !decode_head(payload, length, journal.head)) {
                journal.problem = "the journal's volume record is not one this program can read";
                return journal;
            }
            journal.is_journal = true;
        } else if (!take_record(journal, type, payload, length, at + RECORD_HEAD_BYTES)) {
            torn_end = at;
            break;
        }
        ++journal.records;
        at += whole;
    }
    journal.complete_bytes = at;
    // The journal grows by stretches of zeros, so zeros after the records are its unused end;
    // other bytes there are a torn record, or damage when they reach past the record they start.
    std::size_t used = bytes.size();
    while (used > at && bytes[used - 1] == 0) --used;
    journal.torn_bytes = used - at;
    journal.damaged = used > torn_end;
    if (!journal.is_journal && journal.problem.empty())
        journal.problem = "the journal was cut short before its volume record was complete";
    return journal;
}

}  // namespace platform::undo_detail
