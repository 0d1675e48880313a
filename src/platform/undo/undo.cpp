// Undoing a session from its journal, listing journals, and the report at the end of a session.
#include "platform/undo/undo.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <memory>
#include <new>
#include <set>

#include "platform/drive/drive_io.h"
#include "platform/undo/undo_format.h"
#include "platform/undo/undo_journal.h"

namespace platform {
namespace {

using namespace undo_detail;

// Blocks are put back by writes of at most this many.
constexpr uint64_t RESTORE_RUN_BLOCKS = 128;
constexpr char PROGRAM[] = "tavi";
// The limit is inclusive, so a file of exactly 16 GiB (17,179,869,184 bytes) is still read.
constexpr uint64_t MAX_JOURNAL_BYTES = uint64_t{16} << 30;

std::string errno_text(int code) { return std::strerror(code); }

// realpath allocates its result when given a null buffer, so it is freed here. A path that cannot
// be resolved comes back as it was given.
std::string absolute(const std::string& path) {
    char* resolved = ::realpath(path.c_str(), nullptr);
    std::string result = resolved ? resolved : path;
    std::free(resolved);
    return result;
}

// Loads the whole file into out, because the parsed journal refers to old contents by their
// position in these bytes. On false, why holds the path and the reason, and the descriptor is
// closed.
bool read_journal_file(const std::string& path, std::vector<uint8_t>& out, std::string& why) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat st {};
    if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        why = path + ": " + (fd < 0 ? errno_text(errno) : std::string("not a regular file"));
        if (fd >= 0) ::close(fd);
        return false;
    }
    // A journal holds at most the old contents of a FAT volume (4 GiB at the most) and the
    // checksums of its writes; a larger file is none of ours, and is not read into memory.
    const uint64_t size = static_cast<uint64_t>(st.st_size);
    bool fits = size <= MAX_JOURNAL_BYTES;
    if (fits) {
        // A size under the limit can still be more than memory allows. Catching the failure here
        // turns it into the ordinary refusal below, so that list_journal_lines can go on with the
        // next journal.
        try {
            out.resize(static_cast<std::size_t>(size));
        } catch (const std::bad_alloc&) {
            fits = false;
        }
    }
    if (!fits) {
        why = path + ": too large for an undo journal (" + std::to_string(size) + " bytes)";
        ::close(fd);
        return false;
    }
    const std::size_t got = drive_detail::read_prefix(fd, 0, out.data(), out.size());
    ::close(fd);
    // A file that yields fewer bytes than fstat promised is cut to what was read and still counts
    // as success. Without the cut, the zeros from resize would reach the parser as journal data.
    out.resize(got);
    return true;
}

std::string local_time(int64_t seconds) {
    const std::time_t when = static_cast<std::time_t>(seconds);
    std::tm local{};
    ::localtime_r(&when, &local);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
    return text;
}

// Blocks are counted from the start of the volume, and so are the sectors. With 512-byte blocks
// and 2048-byte sectors, blocks 4 to 7 all give sector 1, which is why callers gather sectors in
// sets.
uint64_t sector_of(const JournalVolume& volume, uint64_t block) { return block * BLOCK_BYTES / volume.sector_bytes; }

// "5, 100-103, 2000": sorted sector numbers as runs.
std::string sector_ranges(const std::set<uint64_t>& sectors) {
    std::string text;
    // The inner loop moves the iterator past each run, so this loop has no step of its own. For
    // 100, 101, 102, 103, 2000 the first pass ends with first 100, last 103 and the iterator on
    // 2000.
    for (auto it = sectors.begin(); it != sectors.end();) {
        const uint64_t first = *it;
        uint64_t last = first;
        while (++it != sectors.end() && *it == last + 1) ++last;
        if (!text.empty()) text += ", ";
        text += std::to_string(first);
        // A lone sector prints as one number; two neighbours already print as a range, 7 and 8
        // giving "7-8".
        if (last != first) {
            text += '-';
            text += std::to_string(last);
        }
    }
    return text;
}

std::string sector_count(uint64_t n) { return std::to_string(n) + (n == 1 ? " sector" : " sectors"); }

// The set counts a sector once however many of its blocks were journaled, so the number reported
// is sectors and not blocks.
std::set<uint64_t> journal_sectors(const ParsedJournal& journal) {
    std::set<uint64_t> sectors;
    for (const auto& [block, history] : journal.blocks) sectors.insert(sector_of(journal.head.volume, block));
    return sectors;
}

std::string volume_text(const JournalVolume& volume) {
    std::string text = volume.path;
    if (volume.offset != 0) text += " (partition at byte " + std::to_string(volume.offset) + ")";
    return text;
}

// What the tail of a journal was, when it was not complete.
std::string tail_text(const ParsedJournal& journal) {
    // Empty means the file had no leftover bytes. This is separate from a missing end record,
    // which undo_volume_lines reports on its own through ended.
    if (journal.torn_bytes == 0) return {};
    if (journal.damaged)
        return "the journal is damaged at byte " + std::to_string(journal.complete_bytes) + "; its last " +
               std::to_string(journal.torn_bytes) + " bytes are ignored";
    return "the journal's last " + std::to_string(journal.torn_bytes) +
           " bytes are a torn record (the session was cut short while writing it); it is ignored";
}

// The volume an undo writes: the image or device, opened and locked like a drive for writing.
struct Target {
    // The descriptor is owned by this object and -1 means not open. Copying is deleted because two
    // copies would close the same descriptor; closing it also drops the lock open_target took.
    int fd = -1;
    std::string path;
    bool block_device = false;
    uint64_t bytes = 0;
    Target() = default;
    Target(const Target&) = delete;
    Target& operator=(const Target&) = delete;
    ~Target() {
        if (fd >= 0) ::close(fd);
    }
};

// Checks the kind of file before opening it, since merely opening a FIFO, for example, could
// block. On false after a successful open, the descriptor stays in target and its destructor
// closes it.
bool open_target(const std::string& path, bool for_writing, Target& target, std::string& why) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        why = path + ": " + errno_text(errno);
        return false;
    }
    if (!S_ISREG(st.st_mode) && !S_ISBLK(st.st_mode)) {
        why = path + ": neither an image file nor a block device";
        return false;
    }
    target.path = absolute(path);
    target.block_device = S_ISBLK(st.st_mode);
    int flags = O_CLOEXEC | (for_writing ? O_RDWR : O_RDONLY);
    // On Linux, O_EXCL without O_CREAT makes opening a block device fail with EBUSY while it is
    // mounted or otherwise held exclusively. A dry run leaves it out and can therefore look at a
    // device in use.
    if (for_writing && target.block_device) flags |= O_EXCL;
    target.fd = ::open(path.c_str(), flags);
    if (target.fd < 0) {
        why = path + ": " + (errno == EBUSY ? std::string("the device is in use (mounted?)") : errno_text(errno));
        return false;
    }
    if (for_writing && !target.block_device) {
        // The zeroed l_len makes the lock reach from byte 0 to the end of the file however it
        // grows, and an open file description lock needs l_pid to be zero. F_OFD_SETLK does not
        // wait: a conflicting lock fails at once.
        struct flock lock {};
        lock.l_type = F_WRLCK;
        lock.l_whence = SEEK_SET;
        if (::fcntl(target.fd, F_OFD_SETLK, &lock) != 0) {
            why = path + ": another program has the image open for writing (an editor still running on it?)";
            return false;
        }
    }
    target.bytes = drive_detail::bytes_behind(target.fd, target.block_device);
    return true;
}

// The verdict on one block, which make_plan turns into action: Session is written back, Changed
// and NowUnreadable only with force, AsBefore and NeverKnown not even then.
enum class BlockCheck {
    AsBefore,       // holds its old contents already: nothing to write
    Session,        // holds what the session wrote there
    Changed,        // holds something else
    NowUnreadable,  // cannot be read now
    NeverKnown,     // could not be read before the session: nothing to restore
};

// Compares the block's present checksum with those the journal recorded. The order of the tests
// matters: a block without known old contents is settled before any read, and one that already
// matches its old contents is AsBefore even if the session wrote it.
BlockCheck check_block(const Target& target, const JournalVolume& volume, uint64_t block, const BlockHistory& h) {
    if (h.unreadable) return BlockCheck::NeverKnown;
    uint8_t now[BLOCK_BYTES];
    if (!drive_detail::read_fully(target.fd, volume.offset + block * BLOCK_BYTES, now, sizeof now))
        return BlockCheck::NowUnreadable;
    const uint32_t crc = crc32(now, sizeof now);
    if (crc == h.old_crc) return BlockCheck::AsBefore;
    // The journal is on the disk before the write it covers, so a session cut short may have
    // recorded a last write that never landed. If it wrote A and then journaled B, the block may
    // hold B (last_crc) or still A (before_last_crc), and both are the session's. Where the
    // contents before the last write were unreadable there is no checksum to compare, so whatever
    // is there now is accepted.
    if (h.writes > 0 && (crc == h.last_crc || h.before_last_unreadable || crc == h.before_last_crc))
        return BlockCheck::Session;
    return BlockCheck::Changed;
}

// Why the target is not the journal's volume at all (no --force helps), or empty.
std::string identity_refusal(const Target& target, const ParsedJournal& journal) {
    const JournalVolume& volume = journal.head.volume;
    if (target.bytes != volume.file_bytes)
        return target.path + " is not the volume of this journal: it holds " + std::to_string(target.bytes) +
               " bytes, the journal's " + (volume.block_device ? "device" : "image") + " held " +
               std::to_string(volume.file_bytes);
    // The offset is tested first so that the subtraction cannot wrap, and subtracting avoids an
    // overflow that offset + size could have. With 1000 file bytes, offset 900 and size 200, 200
    // exceeds the remaining 100 and the journal is refused.
    if (volume.offset > volume.file_bytes || volume.size > volume.file_bytes - volume.offset)
        return target.path + " is not the volume of this journal: the journal's volume of " + std::to_string(volume.size) +
               " bytes at byte " + std::to_string(volume.offset) + " reaches past its " +
               std::to_string(volume.file_bytes) + " bytes";
    return {};
}

// Whether the boot sector is still the one the session started with, where the session left it.
bool boot_sector_matches(const Target& target, const ParsedJournal& journal) {
    const JournalVolume& volume = journal.head.volume;
    // If the session wrote block 0, its check belongs to check_block, which knows both the old and
    // the written checksums. If the boot sector was unreadable at the start, there is no checksum
    // to hold against it.
    if (journal.blocks.count(0) != 0 || !volume.boot_readable) return true;
    uint8_t boot[BLOCK_BYTES];
    // The boot sector is at the volume's offset, which for a partition is not byte 0 of the
    // device. A boot sector that cannot be read now counts as a mismatch.
    return drive_detail::read_fully(target.fd, volume.offset, boot, sizeof boot) && crc32(boot, sizeof boot) == volume.boot_crc;
}

// What an undo would do, worked out before anything is written. Writing goes by blocks and the
// messages by sectors; with force, a sector can be in both changed_sectors and write_sectors.
struct Plan {
    std::vector<uint64_t> to_write;          // blocks, ascending
    std::set<uint64_t> changed_sectors;      // changed since the session, or unreadable now
    std::set<uint64_t> unknown_sectors;      // unreadable before the session
    std::set<uint64_t> write_sectors;
};

Plan make_plan(const Target& target, const ParsedJournal& journal, bool force) {
    Plan plan;
    // Sorting by block number gives to_write the ascending order in which restore_blocks finds its
    // runs. The map holds pointers into the journal, so the histories are not copied.
    std::map<uint64_t, const BlockHistory*> ordered;
    for (const auto& [block, history] : journal.blocks) ordered.emplace(block, &history);
    const JournalVolume& volume = journal.head.volume;
    for (const auto& [block, history] : ordered) {
        const BlockCheck check = check_block(target, volume, block, *history);
        const uint64_t sector = sector_of(volume, block);
        if (check == BlockCheck::NeverKnown) plan.unknown_sectors.insert(sector);
        if (check == BlockCheck::Changed || check == BlockCheck::NowUnreadable) plan.changed_sectors.insert(sector);
        // Force widens the plan to blocks that changed or cannot be read now. NeverKnown stays out
        // in either case, as the journal has no old contents for it.
        if (check == BlockCheck::Session || (force && (check == BlockCheck::Changed || check == BlockCheck::NowUnreadable))) {
            plan.to_write.push_back(block);
            plan.write_sectors.insert(sector);
        }
    }
    return plan;
}

// Puts the planned blocks back, in runs of neighbours, each guarded by the undo's own journal.
bool restore_blocks(const Target& target, const ParsedJournal& journal, const std::vector<uint8_t>& bytes,
                    const Plan& plan, JournalWriter& undo_journal, std::string& why) {
    const JournalVolume& volume = journal.head.volume;
    // Offsets passed to the undo's journal count from the start of the volume; the partition's
    // place in the image or device is added only here and at the write below.
    const ReadOld read_old = [&target, &volume](uint64_t offset, uint8_t* out, std::size_t length) {
        return drive_detail::read_fully(target.fd, volume.offset + offset, out, length);
    };
    std::vector<uint8_t> run;
    // Each pass takes one run and advances k by its length. Blocks 10, 11, 12, 40 make a run of
    // three and a run of one; 300 neighbours make runs of 128, 128 and 44.
    for (std::size_t k = 0; k < plan.to_write.size();) {
        const uint64_t first = plan.to_write[k];
        std::size_t n = 1;
        while (k + n < plan.to_write.size() && n < RESTORE_RUN_BLOCKS && plan.to_write[k + n] == first + n) ++n;
        run.clear();
        for (std::size_t j = 0; j < n; ++j) {
            // old_at is a byte position in the journal file, so bytes must be the same buffer
            // parse_journal was given, unchanged.
            const std::size_t at = journal.blocks.at(first + j).old_at;
            run.insert(run.end(), bytes.begin() + static_cast<std::ptrdiff_t>(at),
                       bytes.begin() + static_cast<std::ptrdiff_t>(at + BLOCK_BYTES));
        }
        const uint64_t offset = first * BLOCK_BYTES;
        // The present contents must be journaled before they are overwritten, or this undo could
        // not itself be undone. A failure leaves this run untouched, but runs written earlier stay
        // restored.
        if (!undo_journal.guard(offset, run.data(), run.size(), read_old, why)) return false;
        // Cleared so that a failed write that sets no errno is reported as EIO and not with the
        // code of some earlier call.
        errno = 0;
        if (!drive_detail::write_durably(target.fd, volume.offset + offset, run.data(), run.size())) {
            why = "write error at sector " + std::to_string(sector_of(volume, first)) + " (" +
                  errno_text(errno != 0 ? errno : EIO) + ")";
            return false;
        }
        k += n;
    }
    return true;
}

std::string undo_command(const std::string& journal) { return std::string(PROGRAM) + " --undo " + shell_quoted(journal); }

}  // namespace

// Text made up of harmless characters is returned bare to keep printed commands readable. Empty
// text is not plain: it becomes '' and so remains a word of its own.
std::string shell_quoted(const std::string& text) {
    // The cast matters because isalnum is undefined for negative values, which bytes from 0x80 up
    // have where char is signed.
    const bool plain = !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || std::strchr("_./:=@%+,-", c) != nullptr;
    });
    if (plain) return text;
    std::string quoted = "'";
    // Nothing can be escaped inside single quotes, so a quote in the text closes the quoting, adds
    // an escaped quote and opens it again: it's becomes 'it'\''s'.
    for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

std::string undo_session_report(const UndoSessionEnd& end) {
    std::string text;
    for (const UndoJournalNote& note : end.journals) {
        text += std::string(PROGRAM) + ": the writes to " + note.drive + " (" + note.volume + ", " +
                sector_count(note.sectors) + ") are journaled in " + note.journal + "\n";
        text += std::string(PROGRAM) + ":   undo them with: " + undo_command(note.journal) + "\n";
    }
    for (const std::string& failure : end.failures)
        text += std::string(PROGRAM) + ": a write was refused: " + failure +
                " (--no-undo writes without a journal)\n";
    return text;
}

namespace {

// Runs every check before the first write: journal readable and parsed, target opened, identity,
// boot sector, then each block. The text it gathers may hold raw bytes from the journal, so
// undo_volume filters it before handing it on.
int undo_volume_lines(const UndoRequest& request, std::string& out, std::string& err) {
    const std::string prefix = std::string(PROGRAM) + ": ";
    std::vector<uint8_t> bytes;
    std::string why;
    if (!read_journal_file(request.journal, bytes, why)) {
        err += prefix + why + "\n";
        return 1;
    }
    const ParsedJournal journal = parse_journal(bytes);
    if (!journal.is_journal) {
        err += prefix + request.journal + ": " + journal.problem + "\n";
        return 1;
    }
    const JournalVolume& volume = journal.head.volume;
    const std::string journal_path = absolute(request.journal);
    out += "journal " + journal_path + ": drive " + std::string(1, volume.letter) + ": " + volume_text(volume) +
           ", written " + local_time(journal.head.created) + ", " + sector_count(journal_sectors(journal).size()) + "\n";
    if (const std::string tail = tail_text(journal); !tail.empty()) out += tail + "\n";
    if (!journal.ended) out += "the session did not end normally; every complete record is used\n";

    Target target;
    // A dry run opens the volume read-only and takes no lock, so it also works on an image that an
    // editor holds open.
    if (!open_target(request.volume.empty() ? volume.path : request.volume, !request.dry_run, target, why)) {
        err += prefix + why + "\n";
        return 1;
    }
    // This refusal comes before force is looked at: on a volume of another size, the journal's
    // offsets could not be relied on.
    if (const std::string refusal = identity_refusal(target, journal); !refusal.empty()) {
        err += prefix + refusal + "\n";
        return 1;
    }
    const bool boot_matches = boot_sector_matches(target, journal);
    const Plan plan = make_plan(target, journal, request.force);
    if (!boot_matches)
        err += prefix + "the boot sector of " + target.path +
               " is not the one the session started with: it is another volume, or it was changed since\n";
    if (!plan.changed_sectors.empty())
        err += prefix + "these sectors of " + target.path + " no longer hold what the session wrote: " +
               sector_ranges(plan.changed_sectors) + "\n";
    // Both complaints are written before this point, so the user sees all the reasons at once.
    // With force they remain as warnings and the restore goes on.
    if ((!boot_matches || !plan.changed_sectors.empty()) && !request.force) {
        err += prefix + "nothing was restored; --force restores the journal all the same\n";
        return 1;
    }
    if (!plan.unknown_sectors.empty())
        out += "could not be read before the session, left as they are: " + sector_ranges(plan.unknown_sectors) + "\n";
    // Placed after the refusals, so a dry run returns 1 wherever those checks would stop a real
    // undo.
    if (request.dry_run) {
        out += plan.to_write.empty() ? "nothing to restore: the volume holds what it held before the session\n"
                                     : "would restore " + sector_count(plan.write_sectors.size()) + ": " +
                                           sector_ranges(plan.write_sectors) + "\n";
        return 0;
    }
    if (plan.to_write.empty()) {
        out += "nothing to restore: the volume holds what it held before the session\n";
        return 0;
    }
    // The undo's journal describes the same volume but names the target actually opened, which may
    // have been given by the request. A later undo of this undo then finds it without being told,
    // and origin lets the listing show which journal was undone.
    JournalVolume undo_volume_identity = volume;
    undo_volume_identity.path = target.path;
    undo_volume_identity.block_device = target.block_device;
    undo_volume_identity.file_bytes = target.bytes;
    undo_volume_identity.origin = journal_path;
    JournalWriter undo_journal(undo_volume_identity, undo_journal_folder());
    const bool restored = restore_blocks(target, journal, bytes, plan, undo_journal, why);
    // The journal is closed whether or not the restore succeeded, so a partial restore also has
    // its journal closed before the command to undo it is printed.
    std::string closing;
    if (!undo_journal.close(closing) && restored) why = closing;
    if (!restored) {
        err += prefix + "the restore stopped: " + why + "\n";
        // If the restore stopped before the undo's journal was made, there is nothing to undo and
        // no command is offered.
        if (undo_journal.created())
            err += prefix + "what it restored can be undone with: " + undo_command(undo_journal.path()) + "\n";
        return 1;
    }
    out += "restored " + sector_count(plan.write_sectors.size()) + ": " + sector_ranges(plan.write_sectors) + "\n";
    out += "this undo is journaled too; undo it with: " + undo_command(undo_journal.path()) + "\n";
    return 0;
}

// Returns 1 only when the folder is unknown or cannot be opened. A file that cannot be read or is
// no journal gets a line with its reason and does not change the status.
int list_journal_lines(const std::string& folder, std::string& out, std::string& err) {
    if (folder.empty()) {
        err += std::string(PROGRAM) + ": no folder for undo journals is known (give --undo-dir)\n";
        return 1;
    }
    std::unique_ptr<DIR, int (*)(DIR*)> listing(::opendir(folder.c_str()), ::closedir);
    if (!listing) {
        // A folder that does not exist is treated like an empty one, not as an error.
        if (errno == ENOENT) {
            out += "no undo journals in " + folder + "\n";
            return 0;
        }
        err += std::string(PROGRAM) + ": " + folder + ": " + errno_text(errno) + "\n";
        return 1;
    }
    std::vector<std::string> names;
    while (const dirent* entry = ::readdir(listing.get())) {
        const std::string name = entry->d_name;
        struct stat st {};
        // The size test keeps the suffix position from wrapping on short names and leaves out a
        // file called just ".undo". Looking the name up through the open directory without
        // following links means a symbolic link is not listed, even one to a regular file.
        if (name.size() > 5 && name.compare(name.size() - 5, 5, ".undo") == 0 &&
            ::fstatat(::dirfd(listing.get()), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode))
            names.push_back(name);
    }
    // readdir gives names in no particular order; sorting makes the listing repeatable.
    std::sort(names.begin(), names.end());
    if (names.empty()) {
        out += "no undo journals in " + folder + "\n";
        return 0;
    }
    out += "undo journals in " + folder + ":\n";
    for (const std::string& name : names) {
        // Declared inside the loop so that one journal's bytes are freed before the next is
        // loaded, as each can be large.
        std::vector<uint8_t> bytes;
        std::string why;
        const std::string path = folder + "/" + name;
        if (!read_journal_file(path, bytes, why)) {
            out += name + "  (" + why + ")\n";
            continue;
        }
        const ParsedJournal journal = parse_journal(bytes);
        if (!journal.is_journal) {
            out += name + "  (" + journal.problem + ")\n";
            continue;
        }
        const JournalVolume& volume = journal.head.volume;
        std::string line = name + "  " + local_time(journal.head.created) + "  " + std::string(1, volume.letter) + ":  " +
                           sector_count(journal_sectors(journal).size()) + "  " + volume_text(volume);
        if (!volume.origin.empty()) line += "  (an undo of " + volume.origin + ")";
        if (!journal.ended) line += "  (cut short)";
        out += line + "\n";
    }
    return 0;
}

}  // namespace

// What a journal names (its volume's path, the journal it undid) and the names in its folder may
// hold any bytes: control characters among them would act on the terminal they are printed
// on, so they are shown as '?'.
namespace {

// Newlines are kept because they separate the report's own lines, which also means one inside a
// name passes through; tabs and escape characters become '?'. Bytes from 0x80 up are left alone,
// so UTF-8 names stay readable, and the cast keeps them from comparing as negative and being
// replaced.
std::string terminal_safe(const std::string& lines) {
    std::string safe = lines;
    for (char& c : safe)
        if ((static_cast<unsigned char>(c) < 0x20 && c != '\n') || c == 0x7F) c = '?';
    return safe;
}

}  // namespace

// Gathers the text in local strings so that only what this call produced is filtered; what the
// caller already had in out and err is kept and added to.
int undo_volume(const UndoRequest& request, std::string& out, std::string& err) {
    std::string lines, problems;
    const int status = undo_volume_lines(request, lines, problems);
    out += terminal_safe(lines);
    err += terminal_safe(problems);
    return status;
}

int list_undo_journals(const std::string& folder, std::string& out, std::string& err) {
    std::string lines, problems;
    const int status = list_journal_lines(folder, lines, problems);
    out += terminal_safe(lines);
    err += terminal_safe(problems);
    return status;
}

}  // namespace platform
