// The undo journal of one session and volume: made at the first write, old contents durable
// before each first write of a block, checksums of every write.
#include "platform/undo/undo_journal.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "platform/drive/drive_io.h"
#include "platform/layout/byte_order.h"

namespace platform::undo_detail {
namespace {

constexpr mode_t FOLDER_MODE = 0700;
constexpr mode_t JOURNAL_MODE = 0600;
constexpr char JOURNAL_SUFFIX[] = ".undo";
constexpr int NAME_ATTEMPTS = 100;
// Checksums of at most this many blocks go into one record.
constexpr uint64_t MAX_WRITTEN_BLOCKS = 64 * 1024;
constexpr std::size_t LONGEST_BASE_NAME = 40;
// The journal grows by stretches of zeros this long, synced with the next record: a record
// written over bytes the file already has makes fdatasync write only the data, while one that
// grows the file commits its size too, at about twice the cost. The session's end cuts the
// journal back to its records.
constexpr uint64_t GROW_BYTES = 64 * 1024;
// The records of one write go to the file in pieces of about this many bytes, all synced at
// once after the last: a bulk write's old contents pass through one small buffer that stays in
// the cache, instead of one as large as the write.
constexpr std::size_t PIECE_BYTES = 1 << 20;

std::string errno_text(int code) { return std::strerror(code); }

// Puts the entries of a folder (a name just made in it) on the disk.
void sync_folder(const std::string& folder) {
    const int fd = ::open(folder.empty() ? "/" : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    static_cast<void>(::fsync(fd));
    ::close(fd);
}

// mkdir -p, new folders private to the user, each one's name on the disk in its parent.
bool make_folders(const std::string& folder, std::string& why) {
    for (std::size_t slash = folder.find('/', 1);; slash = folder.find('/', slash + 1)) {
        const std::string part = folder.substr(0, slash);
        if (!part.empty()) {
            if (::mkdir(part.c_str(), FOLDER_MODE) == 0) {
                sync_folder(part.substr(0, part.find_last_of('/')));
            } else if (errno != EEXIST) {
                why = "cannot make the folder " + part + " (" + errno_text(errno) + ")";
                return false;
            }
        }
        if (slash == std::string::npos) return true;
    }
}

// The image's own name, kept to letters, digits and ".-_" so the journal's name needs no quoting.
std::string base_name(const std::string& path) {
    std::string name = path.substr(path.find_last_of('/') + 1);
    for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '.' && c != '-' && c != '_') c = '_';
    if (name.size() > LONGEST_BASE_NAME) name.resize(LONGEST_BASE_NAME);
    return name.empty() ? "volume" : name;
}

std::string journal_name(const JournalHead& head, int attempt) {
    char stamp[32];
    const std::time_t when = static_cast<std::time_t>(head.created);
    std::tm local{};
    ::localtime_r(&when, &local);
    std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
    std::string name = std::string(stamp) + "-" + base_name(head.volume.path) + "-" + head.volume.letter + "-" +
                       std::to_string(head.pid);
    if (attempt > 0) {
        name += '-';
        name += std::to_string(attempt);
    }
    return name + JOURNAL_SUFFIX;
}

// Whether nobody but the user (and root) can rename or remove the journals in the folder: a
// journal swapped there after the session would have the undo write what it names, where it names.
bool folder_is_private(int folder_fd, const std::string& folder, std::string& why) {
    struct stat st {};
    if (::fstat(folder_fd, &st) != 0) {
        why = "cannot read the folder " + folder + " (" + errno_text(errno) + ")";
        return false;
    }
    if (st.st_uid != ::geteuid() && st.st_uid != 0) {
        why = "the folder " + folder + " belongs to another user, who could replace its undo journals";
        return false;
    }
    if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0 && (st.st_mode & S_ISVTX) == 0) {
        why = "others may write the folder " + folder + " and replace its undo journals";
        return false;
    }
    return true;
}

}  // namespace

std::string default_journal_folder() {
    if (const char* state = std::getenv("XDG_STATE_HOME"); state && state[0] == '/') return std::string(state) + "/tavi/undo";
    std::string home;
    if (const char* h = std::getenv("HOME"); h && h[0] == '/') home = h;
    if (home.empty())
        if (const passwd* user = ::getpwuid(::getuid()); user && user->pw_dir && user->pw_dir[0] == '/') home = user->pw_dir;
    return home.empty() ? std::string() : home + "/.local/state/tavi/undo";
}

JournalWriter::JournalWriter(JournalVolume volume, std::string folder)
    : volume_(std::move(volume)), folder_(std::move(folder)) {}

JournalWriter::~JournalWriter() {
    std::string ignored;
    close(ignored);
}

bool JournalWriter::journaled(uint64_t block) const {
    const auto page = journaled_.find(block / PAGE_BLOCKS);
    if (page == journaled_.end()) return false;
    const uint64_t bit = block % PAGE_BLOCKS;
    return (page->second[bit / 64] >> (bit % 64) & 1) != 0;
}

void JournalWriter::mark(uint64_t block) {
    std::vector<uint64_t>& page = journaled_[block / PAGE_BLOCKS];
    if (page.empty()) page.assign(PAGE_BLOCKS / 64, 0);
    const uint64_t bit = block % PAGE_BLOCKS;
    page[bit / 64] |= uint64_t{1} << (bit % 64);
    ++journaled_count_;
}

bool JournalWriter::create(const ReadOld& read_old, std::string& why) {
    if (folder_.empty()) {
        why = "no folder for undo journals (neither XDG_STATE_HOME nor a home folder is known; give --undo-dir)";
        return false;
    }
    if (!make_folders(folder_, why)) return false;
    const int folder_fd = ::open(folder_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder_fd < 0) {
        why = "cannot open the folder " + folder_ + " (" + errno_text(errno) + ")";
        return false;
    }
    if (!folder_is_private(folder_fd, folder_, why)) {
        ::close(folder_fd);
        return false;
    }
    JournalHead head;
    head.created = static_cast<int64_t>(std::time(nullptr));
    head.pid = static_cast<uint32_t>(::getpid());
    head.volume = volume_;
    uint8_t boot[BLOCK_BYTES];
    head.volume.boot_readable = read_old(0, boot, sizeof boot);
    head.volume.boot_crc = head.volume.boot_readable ? crc32(boot, sizeof boot) : 0;
    std::string name;
    int fd = -1;
    // One process may make many journals within a second (an undo, then an undo of it); the
    // ones it made already are not tried again.
    static int made_before = 0;
    for (int attempt = made_before; attempt < made_before + NAME_ATTEMPTS && fd < 0; ++attempt) {
        name = journal_name(head, attempt);
        fd = ::openat(folder_fd, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, JOURNAL_MODE);
        if (fd < 0 && errno != EEXIST) break;
    }
    if (fd < 0) {
        why = "cannot make an undo journal in " + folder_ + " (" + errno_text(errno) + ")";
        ::close(folder_fd);
        return false;
    }
    std::vector<uint8_t> start(JOURNAL_MAGIC, JOURNAL_MAGIC + MAGIC_BYTES);
    append_record(start, RecordType::Volume, encode_head(head));
    // The file and its name are both on the disk before any sector relies on them.
    if (!drive_detail::write_fully(fd, 0, start.data(), start.size()) || ::fsync(fd) != 0 || ::fsync(folder_fd) != 0) {
        why = "cannot write the undo journal " + folder_ + "/" + name + " (" + errno_text(errno) + ")";
        ::close(fd);
        ::unlinkat(folder_fd, name.c_str(), 0);
        ::close(folder_fd);
        return false;
    }
    ::close(folder_fd);
    ++made_before;
    fd_ = fd;
    end_ = start.size();
    capacity_ = end_;
    volume_ = head.volume;
    path_ = folder_ + "/" + name;
    journaled_.clear();
    return true;
}

// Zeros up to at least needed bytes; on failure (a full disk) the file keeps its old length.
bool JournalWriter::make_room(uint64_t needed) {
    if (needed <= capacity_) return true;
    const uint64_t grown = (needed + GROW_BYTES - 1) / GROW_BYTES * GROW_BYTES;
    static const std::vector<uint8_t> zeros(GROW_BYTES, 0);
    for (uint64_t at = capacity_; at < grown;) {
        const std::size_t piece = static_cast<std::size_t>(std::min<uint64_t>(grown - at, GROW_BYTES));
        if (!drive_detail::write_fully(fd_, at, zeros.data(), piece)) {
            const int code = errno;
            if (::ftruncate(fd_, static_cast<off_t>(capacity_)) != 0) unsynced_ = true;
            errno = code;
            return false;
        }
        at += piece;
    }
    capacity_ = grown;
    return true;
}

bool JournalWriter::append(const std::vector<uint8_t>& bytes, bool durable, std::string& why) {
    errno = 0;
    const uint64_t needed = end_ + bytes.size();
    // A record longer than a stretch of zeros grows the file by itself: zeros written first
    // would cost a second write of as many bytes, to spare one commit of the file's size.
    const bool grows_file = needed > capacity_ && needed - capacity_ > GROW_BYTES;
    if (!grows_file && !make_room(needed)) {
        why = "cannot write the undo journal " + path_ + " (" + errno_text(errno != 0 ? errno : EIO) + ")";
        return false;
    }
    // With nothing unsynced before it, the record alone is made durable as it is written (one
    // call, and the disk syncs only its range); otherwise the whole file is synced after it.
    const bool written = durable && !unsynced_
                             ? drive_detail::write_durably(fd_, end_, bytes.data(), bytes.size())
                             : drive_detail::write_fully(fd_, end_, bytes.data(), bytes.size()) &&
                                   (!durable || ::fdatasync(fd_) == 0);
    if (written) {
        end_ = needed;
        capacity_ = std::max(capacity_, needed);
        unsynced_ = !durable;
        return true;
    }
    const int code = errno != 0 ? errno : EIO;
    // A part of a record left behind would read as a torn end and hide the records after it:
    // the stretch is zeros again, and what went past the file's old end is cut off. Should that
    // fail too, the next append covers it.
    const uint64_t inside = std::min(needed, capacity_) - end_;
    const std::vector<uint8_t> zeros(static_cast<std::size_t>(inside), 0);
    if (!drive_detail::write_fully(fd_, end_, zeros.data(), zeros.size())) unsynced_ = true;
    if (needed > capacity_ && ::ftruncate(fd_, static_cast<off_t>(capacity_)) != 0) unsynced_ = true;
    why = "cannot write the undo journal " + path_ + " (" + errno_text(code) + ")";
    return false;
}

// Old-contents records of count blocks from first_block, read straight into their place in out;
// a stretch that cannot be read is journaled block by block, and a block that cannot be read
// at all as unreadable. out goes to the file unsynced whenever a piece's worth is in it.
bool JournalWriter::old_records(uint64_t first_block, uint64_t count, const ReadOld& read_old,
                                std::vector<uint8_t>& out, std::string& why) {
    constexpr std::size_t OFFSET_BYTES = 8;
    while (count > 0) {
        const uint64_t piece = std::min<uint64_t>(count, MAX_OLD_BYTES / BLOCK_BYTES);
        const std::size_t length = static_cast<std::size_t>(piece * BLOCK_BYTES);
        const uint64_t offset = first_block * BLOCK_BYTES;
        const std::size_t start = start_record(out, RecordType::Old, OFFSET_BYTES + length);
        uint8_t* payload = out.data() + start + RECORD_HEAD_BYTES;
        store_le64(payload, offset);
        if (read_old(offset, payload + OFFSET_BYTES, length)) {
            finish_record(out, start);
        } else {
            out.resize(start);
            if (piece == 1) {
                append_record(out, RecordType::Unreadable, encode_unreadable(offset, BLOCK_BYTES));
            } else {
                for (uint64_t k = 0; k < piece; ++k)
                    if (!old_records(first_block + k, 1, read_old, out, why)) return false;
            }
        }
        if (out.size() >= PIECE_BYTES) {
            if (!append(out, false, why)) return false;
            out.clear();
            old_unsynced_ = true;
        }
        first_block += piece;
        count -= piece;
    }
    return true;
}

// Whether writes at [offset, offset + length) can be journaled: the journal is open (made now
// at the first write) and the range is whole blocks.
bool JournalWriter::usable(uint64_t offset, std::size_t length, const ReadOld& read_old, std::string& why) {
    if (closed_) {
        why = "the undo journal " + path_ + " is closed";
        return false;
    }
    if (offset % BLOCK_BYTES != 0 || length % BLOCK_BYTES != 0) {
        why = "a write that is not whole 512-byte blocks cannot be journaled";
        return false;
    }
    return fd_ >= 0 || create(read_old, why);
}

bool JournalWriter::unjournaled_records(uint64_t first, uint64_t count, const ReadOld& read_old,
                                        std::vector<uint8_t>& out, std::string& why) {
    for (uint64_t k = 0; k < count;) {
        if (journaled(first + k)) {
            ++k;
            continue;
        }
        uint64_t run = 1;
        while (k + run < count && !journaled(first + k + run)) ++run;
        if (!old_records(first + k, run, read_old, out, why)) return false;
        k += run;
    }
    return true;
}

void JournalWriter::mark_all(uint64_t first, uint64_t count) {
    for (uint64_t k = 0; k < count; ++k)
        if (!journaled(first + k)) mark(first + k);
}

bool JournalWriter::guard(uint64_t offset, const uint8_t* bytes, std::size_t length, const ReadOld& read_old,
                          std::string& why) {
    if (!usable(offset, length, read_old, why)) return false;
    const uint64_t first = offset / BLOCK_BYTES;
    const uint64_t count = length / BLOCK_BYTES;
    // One buffer for the session's records, kept from write to write: a bulk write's old
    // contents are read into it once, a piece at a time.
    std::vector<uint8_t>& records = records_;
    records.clear();
    if (!unjournaled_records(first, count, read_old, records, why)) return false;
    const bool durable = !records.empty() || old_unsynced_;
    for (uint64_t k = 0; k < count; k += MAX_WRITTEN_BLOCKS) {
        const uint64_t blocks = std::min(count - k, MAX_WRITTEN_BLOCKS);
        append_record(records, RecordType::Written,
                      encode_written((first + k) * BLOCK_BYTES, bytes + k * BLOCK_BYTES, blocks * BLOCK_BYTES));
    }
    // The checksums of a rewrite need not wait for the disk: they only let the undo tell the
    // session's own writes from later changes, and the next old contents or the session's end
    // take them along.
    if (!append(records, durable, why)) return false;
    if (durable) old_unsynced_ = false;
    mark_all(first, count);
    return true;
}

bool JournalWriter::preserve(uint64_t offset, std::size_t length, const ReadOld& read_old, std::string& why) {
    if (!usable(offset, length, read_old, why)) return false;
    const uint64_t first = offset / BLOCK_BYTES;
    const uint64_t count = length / BLOCK_BYTES;
    records_.clear();
    if (!unjournaled_records(first, count, read_old, records_, why)) return false;
    if (!records_.empty() && !append(records_, false, why)) return false;
    old_unsynced_ = old_unsynced_ || !records_.empty();
    mark_all(first, count);
    return true;
}

bool JournalWriter::sync(std::string& why) {
    if (fd_ < 0 || !unsynced_) return true;
    if (::fdatasync(fd_) != 0) {
        why = "cannot write the undo journal " + path_ + " (" + errno_text(errno) + ")";
        return false;
    }
    unsynced_ = false;
    old_unsynced_ = false;
    return true;
}

bool JournalWriter::close(std::string& why) {
    if (closed_) return true;
    closed_ = true;
    if (fd_ < 0) return true;
    std::vector<uint8_t> end;
    append_record(end, RecordType::End, encode_end(static_cast<int64_t>(std::time(nullptr))));
    const bool ok = append(end, true, why);
    // Cut back to the records; should that not reach the disk, the zeros after them read as the
    // unused end they are.
    if (ok && ::ftruncate(fd_, static_cast<off_t>(end_)) == 0) static_cast<void>(::fdatasync(fd_));
    ::close(fd_);
    fd_ = -1;
    return ok;
}

}  // namespace platform::undo_detail
