// The drive table: letters mapped to FAT volumes in image files, block devices or partitions of
// them, or to host directories, and the DOS disk services over it. The boot-sector rules, the
// partition tables, the drive items, the transfers and the read-ahead window have files of
// their own (drive_*.h).
#include "platform/drive/drive_services.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/drive/drive_bpb.h"
#include "platform/drive/drive_containers.h"
#include "platform/drive/drive_io.h"
#include "platform/drive/drive_items.h"
#include "platform/drive/drive_partitions.h"
#include "platform/drive/drive_setup.h"
#include "platform/drive/drive_window.h"
#include "platform/undo/undo.h"
#include "platform/undo/undo_journal.h"

namespace platform {
namespace {

using namespace drive_detail;
using undo_detail::JournalWriter;

constexpr uint32_t DEFAULT_SECTOR_BYTES = 512;

enum class DriveKind { Image, BlockDevice, Directory };

// Why a drive takes no writes, beyond --read-only, which applies to all of them.
enum class ReadOnlyCause { None, Item, NoWritePermission, ReadOnlyFileSystem };

struct Drive {
    DriveKind kind = DriveKind::Image;
    std::string path;
    std::shared_ptr<OpenFile> file; // shared by the writable letters on one image or device
    int fd = -1;                    // file's descriptor
    dev_t file_device = 0;          // what the descriptor reaches, to find other drives on it
    ino_t file_inode = 0;
    FileStamp seen;                 // the image as the table last saw it (images only)
    ReadWindow window;
    bool opened_read_only = false;
    ReadOnlyCause read_only_cause = ReadOnlyCause::None;
    ContainerKind container = ContainerKind::None;
    VolumeArea area;                // where the volume lies in the image or device
    uint32_t sector_bytes = DEFAULT_SECTOR_BYTES;
    uint64_t volume_sectors = 0;    // the volume's sectors as its boot sector gives them
    uint64_t boot_sectors = 0;      // the same before a partition's end limits them
    bool fat32 = false;             // the boot sector is FAT32's: DOS 7.1 reaches every sector of it
    std::vector<SectorRange> bad_reads;
    std::vector<SectorRange> bad_writes;
    uint64_t change_count = 0;      // see drive_change_count
    std::shared_ptr<JournalWriter> journal;   // shared by the letters on one volume
    bool in_batch = false;          // writes wait for the next disk reset to be made durable
};

// The undo journal's settings, the journals of drives closed during the session, and why writes
// were refused for want of a journal.
struct UndoState {
    bool on = false;
    std::string folder;
    std::vector<UndoJournalNote> closed;
    std::vector<std::string> failures;
};

struct DriveTable {
    std::array<std::unique_ptr<Drive>, MAX_DRIVES> drives;
    int current = 0;
    bool current_set = false;
    bool all_read_only = false;
    bool force_write = false;
    int dos_major = 5;
    UndoState undo;
};

DriveTable& table() {
    static DriveTable instance;
    return instance;
}

Drive* find_drive(int drive) {
    if (drive < 0 || drive >= MAX_DRIVES) return nullptr;
    return table().drives[drive].get();
}

std::string letter_name(const Drive& drive);

UndoJournalNote journal_note(const JournalWriter& journal) {
    UndoJournalNote note;
    note.drive = std::string(1, journal.volume().letter) + ":";
    note.volume = journal.volume().path;
    note.journal = journal.path();
    const uint64_t blocks_per_sector = std::max<uint64_t>(1, journal.volume().sector_bytes / undo_detail::BLOCK_BYTES);
    note.sectors = (journal.blocks() + blocks_per_sector - 1) / blocks_per_sector;
    return note;
}

// The drive's journal gets its end record once no letter holds it any more.
void end_journal(std::shared_ptr<JournalWriter>& journal) {
    if (!journal) return;
    if (journal.use_count() == 1) {
        std::string why;
        if (!journal->close(why)) table().undo.failures.push_back(why);
        if (journal->created()) table().undo.closed.push_back(journal_note(*journal));
    }
    journal.reset();
}

void close_drive(std::unique_ptr<Drive>& drive) {
    if (drive) end_journal(drive->journal);
    drive.reset();
}

bool same_file(const Drive& a, const Drive& b) {
    return a.file_device == b.file_device && a.file_inode == b.file_inode;
}

// Whether the drive's path still leads to the file its descriptor holds.
bool path_still_names_file(const Drive& drive) {
    struct stat st {};
    return ::stat(drive.path.c_str(), &st) == 0 && st.st_dev == drive.file_device && st.st_ino == drive.file_inode;
}

// Whether the drive reads the image or device that st describes: a device by its number, an
// image by its file, whatever name either is reached by.
bool drive_reaches(const Drive& drive, const struct stat& st) {
    if (S_ISBLK(st.st_mode)) return drive.kind == DriveKind::BlockDevice && drive.file_device == st.st_rdev;
    return drive.kind == DriveKind::Image && drive.file_device == st.st_dev && drive.file_inode == st.st_ino;
}

// A letter already open for writing on the image or device that st describes.
const Drive* writable_letter_on(const struct stat& st) {
    for (const auto& other : table().drives) {
        if (!other || other->opened_read_only || other->kind == DriveKind::Directory) continue;
        if (drive_reaches(*other, st)) return other.get();
    }
    return nullptr;
}

std::string letter_name(const Drive& drive) {
    for (int i = 0; i < MAX_DRIVES; ++i)
        if (table().drives[i].get() == &drive) return std::string(1, static_cast<char>('A' + i)) + ":";
    return "?:";
}

// Works out the sector size and the number of sectors of the volume from its boot sector; when
// the boot sector is no usable BPB, the whole area counts in 512-byte sectors, so that its
// sectors can still be read.
void refresh_geometry(Drive& drive, const Geometry* g) {
    if (g) {
        drive.sector_bytes = g->bytes_per_sector;
        drive.volume_sectors = g->total_sectors;
        drive.boot_sectors = g->total_sectors;
        drive.fat32 = g->fat32;
        if (drive.area.bounded)
            drive.volume_sectors = std::min<uint64_t>(drive.volume_sectors, drive.area.available_bytes / g->bytes_per_sector);
    } else {
        drive.sector_bytes = DEFAULT_SECTOR_BYTES;
        drive.volume_sectors = drive.area.available_bytes / DEFAULT_SECTOR_BYTES;
        drive.boot_sectors = drive.volume_sectors;
        drive.fat32 = false;
    }
}

std::string describe_errno(int code) { return std::strerror(code); }

// A file whose mode grants nobody a write is kept read only even for a user who may write any
// file, unless writing it was asked for (,rw or --force-write).
bool mode_grants_writes(const struct stat& st) { return (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) != 0; }

ReadOnlyCause cause_of(int code) { return code == EROFS ? ReadOnlyCause::ReadOnlyFileSystem : ReadOnlyCause::NoWritePermission; }

std::string no_write_refusal(const Drive& drive, int code) {
    return drive.path + ": cannot be opened for writing (" + describe_errno(code) + "); leave out ,rw or --force-write to open it read only";
}

bool open_volume(Drive& drive, bool read_only, bool write_asked, std::string& error) {
    struct stat st {};
    if (::stat(drive.path.c_str(), &st) != 0) {
        error = drive.path + ": " + describe_errno(errno);
        return false;
    }
    if (S_ISDIR(st.st_mode)) {
        drive.kind = DriveKind::Directory;
        drive.opened_read_only = read_only;   // for the file services below the directory
        return true;
    }
    if (S_ISBLK(st.st_mode)) {
        drive.kind = DriveKind::BlockDevice;
    } else if (S_ISREG(st.st_mode)) {
        drive.kind = DriveKind::Image;
    } else {
        error = drive.path + ": neither an image file, a block device nor a directory";
        return false;
    }
    if (!read_only && ::access(drive.path.c_str(), W_OK) != 0) {
        if (write_asked) {
            error = no_write_refusal(drive, errno);
            return false;
        }
        drive.read_only_cause = cause_of(errno);
        read_only = true;
    }
    if (!read_only && !write_asked && !mode_grants_writes(st)) {
        drive.read_only_cause = ReadOnlyCause::NoWritePermission;
        read_only = true;
    }
    // A second writable letter on the same image or device shares the first one's descriptor
    // (its lock, or its exclusive open), so that both see, count and window every write.
    if (!read_only) {
        if (const Drive* owner = writable_letter_on(st)) {
            drive.file = owner->file;
            drive.fd = owner->fd;
            drive.file_device = owner->file_device;
            drive.file_inode = owner->file_inode;
            drive.seen = owner->seen;
            drive.opened_read_only = false;
            return true;
        }
    }
    int flags = O_CLOEXEC | (read_only ? O_RDONLY : O_RDWR);
    // A block device opened exclusively cannot be one that is mounted.
    if (!read_only && drive.kind == DriveKind::BlockDevice) flags |= O_EXCL;
    drive.fd = ::open(drive.path.c_str(), flags);
    if (drive.fd < 0 && !read_only && (errno == EROFS || errno == EACCES)) {
        if (write_asked) {
            error = no_write_refusal(drive, errno);
            return false;
        }
        drive.read_only_cause = cause_of(errno);
        read_only = true;
        drive.fd = ::open(drive.path.c_str(), O_CLOEXEC | O_RDONLY);
    }
    if (drive.fd < 0) {
        if (errno == EBUSY) {
            const Drive* holder = nullptr;
            for (const auto& other : table().drives)
                if (other && other->kind == DriveKind::BlockDevice && !other->opened_read_only) holder = other.get();
            if (holder)
                error = drive.path + ": the device is in use: drive " + letter_name(*holder) + " holds " + holder->path +
                        " open for writing (a disk and its partitions cannot both be), or it is mounted; add ,ro to open it read only";
            else
                error = drive.path + ": the device is in use (mounted?); unmount it, or add ,ro to open it read only";
        } else {
            error = drive.path + ": " + describe_errno(errno);
        }
        return false;
    }
    drive.file = std::make_shared<OpenFile>(drive.fd);
    drive.opened_read_only = read_only;
    struct stat opened {};
    if (::fstat(drive.fd, &opened) == 0) {
        drive.file_device = drive.kind == DriveKind::BlockDevice ? opened.st_rdev : opened.st_dev;
        drive.file_inode = drive.kind == DriveKind::BlockDevice ? 0 : opened.st_ino;
    }
    if (!read_only && drive.kind == DriveKind::Image) {
        struct flock lock {};
        lock.l_type = F_WRLCK;
        lock.l_whence = SEEK_SET;
        if (::fcntl(drive.fd, F_OFD_SETLK, &lock) != 0) {
            error = drive.path + ": another program has the image open for writing; add ,ro to open it read only";
            return false;
        }
    }
    if (drive.kind == DriveKind::Image) read_stamp(drive.fd, drive.seen);
    return true;
}

std::string& last_failure_text() {
    static std::string text;
    return text;
}

// -1 with the reason for last_io_failure; code, when not 0, is the errno that gives it.
int failure(const std::string& why, int code = 0) {
    last_failure_text() = why;
    if (code != 0) last_failure_text() += std::string(" (") + describe_errno(code) + ")";
    return -1;
}

// Why a transfer of count sectors from first cannot be made on drive, or nullptr.
const char* transfer_refusal(const Drive* drive, uint64_t first, uint64_t count, const void* buffer) {
    if (!drive) return "no such drive";
    if (drive->kind == DriveKind::Directory) return "the drive is a host directory";
    if (buffer == nullptr && count != 0) return "no buffer";
    if (first + count > drive->volume_sectors) return "beyond the end of the volume";
    return nullptr;
}

// A write reaches every letter on the same file, and block devices may share sectors under
// other names (a partition and its whole disk), so they all count it.
void count_change(const Drive& writer) {
    for (auto& other : table().drives) {
        if (!other) continue;
        if (same_file(writer, *other) ||
            (writer.kind == DriveKind::BlockDevice && other->kind == DriveKind::BlockDevice))
            ++other->change_count;
    }
}

// Every window on the file just written is dropped, as are windows on other block devices (a
// partition's device node and the whole disk's share sectors under other names). A window is
// not patched with our bytes: another program may have written the file while ours was under
// way, and the stamp taken after our write covers its change too, so only a fresh read can
// tell what the file holds.
void after_write(const Drive& writer) {
    for (auto& other : table().drives) {
        if (!other) continue;
        if (same_file(writer, *other) ||
            (writer.kind == DriveKind::BlockDevice && other->kind == DriveKind::BlockDevice))
            other->window.drop();
    }
}

// Whether another program wrote the drive's image since the table last looked (its size or its
// times moved): then no window on the image may be trusted, and every letter on it counts a
// change so that screens read afresh. A block device keeps no such stamp; its windows last only
// for one sequential scan instead.
void notice_outside_writes(Drive& drive) {
    if (drive.kind != DriveKind::Image) return;
    FileStamp now;
    if (!read_stamp(drive.fd, now) || now == drive.seen) return;
    for (auto& other : table().drives) {
        if (!other || !same_file(drive, *other)) continue;
        other->window.drop();
        ++other->change_count;
        other->seen = now;
    }
}

// After a write of our own, the image's new stamp is what every letter on it has seen.
void adopt_own_write(const Drive& writer) {
    if (writer.kind != DriveKind::Image) return;
    FileStamp now;
    if (!read_stamp(writer.fd, now)) return;
    for (auto& other : table().drives)
        if (other && same_file(writer, *other)) other->seen = now;
}

// Where the volume behind the drive lies, for a new journal.
undo_detail::JournalVolume journal_volume(const Drive& drive) {
    undo_detail::JournalVolume volume;
    char* resolved = ::realpath(drive.path.c_str(), nullptr);
    volume.path = resolved ? resolved : drive.path;
    std::free(resolved);
    const std::string name = letter_name(drive);
    volume.letter = name[0];
    volume.block_device = drive.kind == DriveKind::BlockDevice;
    volume.offset = drive.area.offset;
    volume.size = drive.area.available_bytes;
    volume.file_bytes = bytes_behind(drive.fd, volume.block_device);
    volume.sector_bytes = drive.sector_bytes;
    return volume;
}

// The session's journal of the drive's volume; letters on the same volume of one file share it.
JournalWriter& journal_of(Drive& drive) {
    if (!drive.journal) {
        for (auto& other : table().drives)
            if (other && other->journal && same_file(drive, *other) && other->area.offset == drive.area.offset)
                drive.journal = other->journal;
    }
    if (!drive.journal) {
        drive.journal = std::make_shared<JournalWriter>(journal_volume(drive), undo_journal_folder());
    }
    return *drive.journal;
}

// The old contents of the volume's bytes for the journal, read from the file itself, since a
// read-ahead window may be older than the disk; sectors whose reads are made to fail cannot be
// read for the journal either.
undo_detail::ReadOld old_contents_reader(const Drive& drive) {
    return [&drive](uint64_t offset, uint8_t* out, std::size_t count) {
        const uint64_t first = offset / drive.sector_bytes;
        const uint64_t last = (offset + count - 1) / drive.sector_bytes;
        if (in_ranges(drive.bad_reads, first, last - first + 1)) return false;
        return read_fully(drive.fd, drive.area.offset + offset, out, count);
    };
}

// A reason the journal refused a write, kept once for the session's end.
void note_journal_failure(const std::string& why) {
    std::vector<std::string>& failures = table().undo.failures;
    if (std::find(failures.begin(), failures.end(), why) == failures.end()) failures.push_back(why);
}

// Before a write of length bytes at volume byte start: its old contents go into the journal.
bool journal_before_write(Drive& drive, uint64_t start, const uint8_t* bytes, std::size_t length, std::string& why) {
    if (journal_of(drive).guard(start, bytes, length, old_contents_reader(drive), why)) return true;
    note_journal_failure(why);
    return false;
}

// Why writes to the drive fail as on a write-protected disk.
std::string read_only_reason(const Drive& drive) {
    if (drive.read_only_cause == ReadOnlyCause::Item) return "the drive was given with ,ro";
    if (table().all_read_only) return "--read-only";
    if (drive.read_only_cause == ReadOnlyCause::ReadOnlyFileSystem) return "its file system is mounted read only";
    if (drive.read_only_cause == ReadOnlyCause::NoWritePermission)
        return std::string("the ") + (drive.kind == DriveKind::BlockDevice ? "device" : "file") +
               " grants no writes (,rw or --force-write)";
    return "opened read only";
}

// The first sector of the drive's volume as a program would read it now: false when the volume
// is shorter than a sector, or its boot sector is made to fail or cannot be read.
bool read_boot_sector(const Drive& drive, std::vector<uint8_t>& boot) {
    boot.assign(FIRST_SECTOR_BYTES, 0);
    return drive.area.available_bytes >= boot.size() && !in_ranges(drive.bad_reads, 0, 1) &&
           read_fully(drive.fd, drive.area.offset, boot.data(), boot.size());
}

uint64_t volume_end(const Drive& drive) {
    return drive.area.offset + std::min<uint64_t>(drive.area.available_bytes, drive.volume_sectors * drive.sector_bytes);
}

// Finds the raw disk in the file (at the user's offset, or inside a container it comes in) and
// the volume on that disk.
bool place_drive_volume(Drive& drive, const DriveItem& item, std::string& error) {
    const bool device = drive.kind == DriveKind::BlockDevice;
    const uint64_t bytes = bytes_behind(drive.fd, device);
    Container container;
    const bool found = item.offset_given ? offset_container(item.offset, bytes, container, error)
                                         : find_container(drive.fd, bytes, container, error);
    if (!found) return false;
    drive.container = container.kind;
    return place_volume(drive.fd, device, container, item.partition, drive.area, error);
}

}  // namespace

bool add_drive(const std::string& item, std::string& error) {
    DriveItem parsed;
    if (!parse_item(item, parsed, error)) return false;
    DriveTable& t = table();
    close_drive(t.drives[parsed.letter]);
    auto drive = std::make_unique<Drive>();
    drive->path = parsed.path;
    drive->bad_reads = std::move(parsed.bad_reads);
    drive->bad_writes = std::move(parsed.bad_writes);
    if (parsed.read_only) drive->read_only_cause = ReadOnlyCause::Item;
    const std::string prefix = std::string(1, static_cast<char>('A' + parsed.letter)) + ": ";
    const bool write_asked = parsed.read_write || t.force_write;
    if (!open_volume(*drive, parsed.read_only || t.all_read_only, write_asked, error) ||
        (drive->kind != DriveKind::Directory && !place_drive_volume(*drive, parsed, error))) {
        error = prefix + error;
        close_drive(drive);
        return false;
    }
    if (drive->kind == DriveKind::Directory &&
        (parsed.partition != 0 || parsed.offset_given || !drive->bad_reads.empty() || !drive->bad_writes.empty())) {
        error = prefix + drive->path + " is a directory: part=, offset= and bad sectors apply to volumes only";
        return false;
    }
    if (drive->kind != DriveKind::Directory) {
        std::vector<uint8_t> boot(FIRST_SECTOR_BYTES);
        Geometry g;
        const bool readable = drive->area.available_bytes >= boot.size() &&
                              read_fully(drive->fd, drive->area.offset, boot.data(), boot.size());
        refresh_geometry(*drive, readable && !bpb_refusal(boot.data(), boot.size(), 5, &g) ? &g : nullptr);
    }
    if (!t.current_set) {
        t.current = parsed.letter;
        t.current_set = true;
    }
    t.drives[parsed.letter] = std::move(drive);
    return true;
}

void clear_drives() {
    DriveTable& t = table();
    for (auto& drive : t.drives) close_drive(drive);
    t.current = 0;
    t.current_set = false;
}

void set_all_read_only(bool on) { table().all_read_only = on; }
void set_force_write(bool on) { table().force_write = on; }
void set_dos_version(int major) { table().dos_major = major; }
int dos_version() { return table().dos_major; }
int dos_current_drive() { return table().current; }

void set_current_drive(int drive) {
    if (drive < 0 || drive >= MAX_DRIVES) return;
    table().current = drive;
    table().current_set = true;
}

bool drive_exists(int drive) { return find_drive(drive) != nullptr; }

bool drive_has_volume(int drive) {
    const Drive* d = find_drive(drive);
    return d && d->kind != DriveKind::Directory;
}

bool drive_read_only(int drive) {
    const Drive* d = find_drive(drive);
    return d && (d->opened_read_only || table().all_read_only || d->kind == DriveKind::Directory);
}

bool drive_files_read_only(int drive) {
    const Drive* d = find_drive(drive);
    return d && (d->opened_read_only || table().all_read_only);
}

std::string drive_host_path(int drive) {
    const Drive* d = find_drive(drive);
    return d ? d->path : std::string();
}

bool file_behind_a_drive(const struct stat& st) {
    for (const auto& drive : table().drives)
        if (drive && drive->kind != DriveKind::Directory && drive_reaches(*drive, st)) return true;
    return false;
}

bool drive_volume_extent(int drive, VolumeExtent& out) {
    const Drive* d = find_drive(drive);
    if (!d || d->kind == DriveKind::Directory || d->sector_bytes == 0) return false;
    out.sector_bytes = d->sector_bytes;
    out.volume_sectors = d->boot_sectors;
    out.present_sectors = std::min<uint64_t>(d->boot_sectors, d->area.available_bytes / d->sector_bytes);
    return true;
}

DriveDescription describe_drive(int drive) {
    DriveDescription description;
    const Drive* d = find_drive(drive);
    if (!d) return description;
    description.exists = true;
    description.path = d->path;
    description.kind = d->kind == DriveKind::Image         ? DriveDescription::Kind::Image
                       : d->kind == DriveKind::BlockDevice ? DriveDescription::Kind::BlockDevice
                                                           : DriveDescription::Kind::Directory;
    description.container = container_name(d->container);
    description.partition = d->area.partition;
    description.volume_offset = d->area.offset;
    if (d->opened_read_only || table().all_read_only) description.read_only = read_only_reason(*d);
    return description;
}

std::string drive_refusal(int drive, const std::string& failed_read) {
    const std::string letter(1, static_cast<char>('A' + drive));
    const Drive* d = find_drive(drive);
    if (!d) return letter + ": no such drive (give it with --drive " + letter + "=PATH, or name an image)";
    const std::string name = letter + ": " + d->path;
    if (d->kind == DriveKind::Directory) return name + " is a host directory, which holds no volume to edit";
    std::vector<uint8_t> boot;
    if (!read_boot_sector(*d, boot))
        return name + ": the boot sector cannot be read (the volume has " + std::to_string(d->area.available_bytes) +
               " bytes)";
    if (const char* refusal = bpb_refusal(boot.data(), boot.size(), table().dos_major, nullptr))
        return name + ": no " + refused_kind(boot.data(), boot.size()) + " boot sector: " + refusal;
    std::string line = name + ": " + (failed_read.empty() ? "cannot be read" : failed_read);
    const uint64_t volume_bytes = d->volume_sectors * d->sector_bytes;
    if (volume_bytes > d->area.available_bytes)
        line += " (the boot sector gives " + std::to_string(volume_bytes) + " bytes, the " +
                (d->area.bounded ? "partition holds " : "image holds ") + std::to_string(d->area.available_bytes) + ")";
    return line;
}

int synthesise_dpb(const uint8_t* boot_sector, std::size_t length, int drive, int dos_major, uint8_t* block,
                   std::string* reason) {
    Geometry g;
    const char* refusal = bpb_refusal(boot_sector, length, dos_major, &g);
    if (refusal) {
        if (reason) *reason = refusal;
        return 0xFF;
    }
    if (g.fat32) {
        if (reason) *reason = FAT32_HAS_NO_OLD_BLOCK;
        return 0xFF;
    }
    fill_dpb(g, drive, dos_major, block);
    return 0;
}

int synthesise_ext_dpb(const uint8_t* boot_sector, std::size_t length, int drive, uint8_t* block, std::string* reason) {
    Geometry g;
    const char* refusal = bpb_refusal(boot_sector, length, table().dos_major, &g);
    if (refusal) {
        if (reason) *reason = refusal;
        return 0xFF;
    }
    fill_ext_dpb(g, drive, block);
    return 0;
}

namespace {

// Like DOS after a media check, a block is built again from the boot sector as it is now; the
// drive's geometry follows it. false when the drive has no volume or its boot sector no BPB.
bool geometry_now(int drive, Geometry& g) {
    Drive* d = find_drive(drive);
    std::vector<uint8_t> boot;
    if (!d || d->kind == DriveKind::Directory || !read_boot_sector(*d, boot)) return false;
    if (bpb_refusal(boot.data(), boot.size(), table().dos_major, &g)) return false;
    const uint32_t old_sector_bytes = d->sector_bytes;
    const uint64_t old_volume_sectors = d->volume_sectors;
    refresh_geometry(*d, &g);
    // Transfers now go by the new sector size: whoever holds buffers sized by the old one must
    // learn of it, even when nothing else counted the change (a block device, a reader alone).
    if (d->sector_bytes != old_sector_bytes || d->volume_sectors != old_volume_sectors) count_change(*d);
    return true;
}

}  // namespace

int dos_get_dpb(int drive, uint8_t* block) {
    Geometry g;
    if (!geometry_now(drive, g) || g.fat32) return 0xFF;
    fill_dpb(g, drive, table().dos_major, block);
    return 0;
}

int dos_get_ext_dpb(int drive, uint8_t* block) {
    Geometry g;
    if (!geometry_now(drive, g)) return 0xFF;
    fill_ext_dpb(g, drive, block);
    return 0;
}

bool dos_drive_is_fat32(int drive) {
    const Drive* d = find_drive(drive);
    return d && d->kind != DriveKind::Directory && d->fat32;
}

int dos_absolute_read(int drive, uint32_t first_sector, uint32_t count, void* buffer) {
    Drive* d = find_drive(drive);
    if (const char* refusal = transfer_refusal(d, first_sector, count, buffer)) return failure(refusal);
    if (count == 0) return 0;
    if (in_ranges(d->bad_reads, first_sector, count)) return failure("bad sector (injected)");
    const uint64_t length = static_cast<uint64_t>(count) * d->sector_bytes;
    const uint64_t start = static_cast<uint64_t>(first_sector) * d->sector_bytes;
    if (start + length > d->area.available_bytes) return failure("beyond the end of the image");
    // A scan that reads on at once trusts its window; any other read looks at the image first.
    if (!continues_scan(d->window, d->area.offset + start)) notice_outside_writes(*d);
    const WindowUse use = d->kind == DriveKind::BlockDevice ? WindowUse::OneScan : WindowUse::WhileUnchanged;
    if (!read_through_window(d->window, use, d->fd, volume_end(*d), d->area.offset + start, static_cast<uint8_t*>(buffer),
                             length))
        return failure("read error");
    return 0;
}

int dos_absolute_read_shared(int drive, uint32_t first_sector, uint32_t count, void* buffer) {
    const Drive* d = find_drive(drive);
    if (transfer_refusal(d, first_sector, count, buffer) || in_ranges(d->bad_reads, first_sector, count)) return -1;
    const uint64_t length = static_cast<uint64_t>(count) * d->sector_bytes;
    const uint64_t start = static_cast<uint64_t>(first_sector) * d->sector_bytes;
    if (start + length > d->area.available_bytes) return -1;
    return read_fully(d->fd, d->area.offset + start, static_cast<uint8_t*>(buffer), length) ? 0 : -1;
}

namespace {

int absolute_write(int drive, uint32_t first_sector, uint32_t count, const void* buffer) {
    Drive* d = find_drive(drive);
    if (const char* refusal = transfer_refusal(d, first_sector, count, buffer)) return failure(refusal);
    if (d->opened_read_only || table().all_read_only) return failure("write protected: " + read_only_reason(*d));
    if (count == 0) return 0;
    if (in_ranges(d->bad_writes, first_sector, count)) return failure("bad sector (injected)");
    const uint64_t length = static_cast<uint64_t>(count) * d->sector_bytes;
    const uint64_t start = static_cast<uint64_t>(first_sector) * d->sector_bytes;
    // A truncated image does not grow: the sectors it lacks are not there to be written.
    if (start + length > d->area.available_bytes) return failure("beyond the end of the image");
    notice_outside_writes(*d);
    // An image replaced under its name (a copy moved over it, the file deleted) is no longer the
    // volume the user names: a write into the old file would be reported done and then be lost
    // with it.
    if (d->kind == DriveKind::Image && !path_still_names_file(*d))
        return failure("write error: the image file was replaced or removed");
    if (table().undo.on) {
        std::string why;
        if (!journal_before_write(*d, start, static_cast<const uint8_t*>(buffer), length, why))
            return failure("write error: " + why);
    }
    errno = 0;
    // The write counts as done only once the disk has it: a page cache that takes the bytes
    // but cannot write them back would otherwise report a lost sector as written. Inside a
    // batch the disk reset that ends it makes every write of the batch durable at once.
    const auto* bytes = static_cast<const uint8_t*>(buffer);
    const bool written = d->in_batch ? write_fully(d->fd, d->area.offset + start, bytes, length)
                                     : write_durably(d->fd, d->area.offset + start, bytes, length);
    const int code = errno;
    count_change(*d);
    after_write(*d);
    adopt_own_write(*d);
    return written ? 0 : failure("write error", code);
}

// Why the last write failed, kept for the notice that reports it until a key is read.
std::string& refused_write_text() {
    static std::string text;
    return text;
}

}  // namespace

int dos_absolute_write(int drive, uint32_t first_sector, uint32_t count, const void* buffer) {
    const int result = absolute_write(drive, first_sector, count, buffer);
    if (result != 0) refused_write_text() = last_failure_text();
    return result;
}

std::string refused_write_reason() { return refused_write_text(); }
void forget_refused_write() { refused_write_text().clear(); }

int dos_begin_write_batch(int drive, uint32_t first_sector, uint32_t count) {
    Drive* d = find_drive(drive);
    const uint8_t no_buffer = 0;
    if (const char* refusal = transfer_refusal(d, first_sector, count, &no_buffer)) return failure(refusal);
    if (d->opened_read_only || table().all_read_only) {
        refused_write_text() = "write protected: " + read_only_reason(*d);
        return failure(refused_write_text());
    }
    const uint64_t start = static_cast<uint64_t>(first_sector) * d->sector_bytes;
    const uint64_t length = static_cast<uint64_t>(count) * d->sector_bytes;
    if (start + length > d->area.available_bytes) return failure("beyond the end of the image");
    if (table().undo.on && count != 0) {
        std::string why;
        if (!journal_of(*d).preserve(start, static_cast<std::size_t>(length), old_contents_reader(*d), why)) {
            note_journal_failure(why);
            return failure("write error: " + why);
        }
    }
    // Letters on the same file write through one descriptor; the batch is theirs too.
    for (auto& other : table().drives)
        if (other && same_file(*d, *other)) other->in_batch = true;
    return 0;
}

// Like DOS writing back and dropping its buffers: what other programs wrote to the images is
// read afresh, and a write the disk could not keep is reported. It ends every batch.
int dos_disk_reset() {
    int result = 0;
    for (auto& drive : table().drives) {
        if (!drive) continue;
        drive->in_batch = false;
        drive->window.drop();
        if (drive->fd >= 0 && !drive->opened_read_only && ::fsync(drive->fd) != 0) result = failure("write error", errno);
        std::string why;
        if (drive->journal && !drive->journal->sync(why)) result = failure(why);
    }
    return result;
}

const char* last_io_failure() { return last_failure_text().c_str(); }

uint64_t drive_change_count(int drive) {
    Drive* d = find_drive(drive);
    if (!d) return 0;
    notice_outside_writes(*d);
    return d->change_count;
}

bool drive_shows_outside_writes(int drive) {
    const Drive* d = find_drive(drive);
    return !d || d->kind != DriveKind::BlockDevice;
}

void note_outside_changes() {
    for (auto& drive : table().drives) {
        if (!drive) continue;
        drive->window.drop();
        ++drive->change_count;
    }
}

void set_undo_journal(UndoJournal mode, const std::string& folder) {
    table().undo.on = mode == UndoJournal::On;
    table().undo.folder = folder;
}

std::string undo_journal_folder() {
    return table().undo.folder.empty() ? undo_detail::default_journal_folder() : table().undo.folder;
}

UndoSessionEnd end_undo_session() {
    for (auto& drive : table().drives)
        if (drive) end_journal(drive->journal);
    UndoSessionEnd end;
    end.journals = std::move(table().undo.closed);
    end.failures = std::move(table().undo.failures);
    table().undo.closed.clear();
    table().undo.failures.clear();
    return end;
}

}  // namespace platform
