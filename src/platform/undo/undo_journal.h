// Internal to the platform: the undo journal one session keeps of one volume. Before the first
// write of a block its old contents go into the journal, and the journal is on the disk before
// the write may start; every write also leaves the checksums of what it wrote.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/undo/undo_format.h"

namespace platform::undo_detail {

// Reads length bytes at a byte offset of the volume straight from its file (never from a
// read-ahead window); false when they cannot be read.
using ReadOld = std::function<bool(uint64_t offset, uint8_t* out, std::size_t length)>;

// The folder of the journals: $XDG_STATE_HOME/tavi/undo, or ~/.local/state/tavi/undo; empty
// when neither variable nor a home folder is known.
std::string default_journal_folder();

class JournalWriter {
public:
    // The journal file is made in folder at the first guarded write.
    JournalWriter(JournalVolume volume, std::string folder);
    ~JournalWriter();
    JournalWriter(const JournalWriter&) = delete;
    JournalWriter& operator=(const JournalWriter&) = delete;

    // Called before bytes are written at [offset, offset + length) of the volume (length a
    // multiple of BLOCK_BYTES): journals the old contents of the blocks no earlier write of the
    // session reached, the checksums of bytes, and makes the old contents durable. false with
    // the reason in why when the journal could not take them: the write must not be made.
    bool guard(uint64_t offset, const uint8_t* bytes, std::size_t length, const ReadOld& read_old, std::string& why);
    // Journals the old contents of the blocks of [offset, offset + length) that no write of the
    // session reached yet, ahead of a batch of writes that will reach them. They are made
    // durable together with the next guarded write's records (one sync for all that a batch
    // preserved), before that write may start.
    bool preserve(uint64_t offset, std::size_t length, const ReadOld& read_old, std::string& why);
    // Puts the records of later writes on the disk too.
    bool sync(std::string& why);
    // The end record, synced; the journal takes no more writes.
    bool close(std::string& why);

    bool created() const { return !path_.empty(); }
    const std::string& path() const { return path_; }
    const JournalVolume& volume() const { return volume_; }
    uint64_t blocks() const { return journaled_count_; }

private:
    bool create(const ReadOld& read_old, std::string& why);
    bool make_room(uint64_t needed);
    bool append(const std::vector<uint8_t>& bytes, bool durable, std::string& why);
    bool journaled(uint64_t block) const;
    void mark(uint64_t block);
    bool usable(uint64_t offset, std::size_t length, const ReadOld& read_old, std::string& why);
    // Old-contents records of the blocks in [first, first + count) not journaled yet.
    bool unjournaled_records(uint64_t first, uint64_t count, const ReadOld& read_old, std::vector<uint8_t>& out,
                             std::string& why);
    void mark_all(uint64_t first, uint64_t count);
    bool old_records(uint64_t first_block, uint64_t count, const ReadOld& read_old, std::vector<uint8_t>& out,
                     std::string& why);

    JournalVolume volume_;
    std::string folder_;
    std::string path_;
    int fd_ = -1;
    uint64_t end_ = 0;                  // bytes of complete records in the file
    uint64_t capacity_ = 0;             // bytes of the file: the records, then zeros
    bool unsynced_ = false;             // records written since the last sync
    bool old_unsynced_ = false;         // among them, old contents (preserved, or a write's first pieces)
    bool closed_ = false;
    // One bit per block the session wrote, in pages of PAGE_BLOCKS made as writes reach them: a
    // bit for every block of a 2 TB volume would take 512 MB at the first write.
    static constexpr uint64_t PAGE_BLOCKS = 32768;
    std::unordered_map<uint64_t, std::vector<uint64_t>> journaled_;
    std::vector<uint8_t> records_;      // the records of the write being guarded
    uint64_t journaled_count_ = 0;
};

}  // namespace platform::undo_detail
