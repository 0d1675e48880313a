// DOS paths to the three kinds of file they reach, and DOS's handle table over them.
#include "platform/dosfs/dos_files.h"

#include <sys/stat.h>

#include <array>
#include <cctype>
#include <utility>

#include "platform/dosfs/files.h"
#include "platform/dosfs/host_files.h"
#include "platform/dosfs/host_text.h"
#include "platform/dosfs/names.h"
#include "platform/drive/drive_services.h"

namespace platform {
namespace {

constexpr int FIRST_HANDLE = 5;     // 0-4 are DOS's standard devices
constexpr int MOST_OPEN_FILES = 32;
constexpr uint32_t NO_ENTRY = 0xFFFFFFFF;

enum class PathKind { Volume, HostDrive, Host };

struct DosPath {
    PathKind kind = PathKind::Host;
    int drive = -1;
    std::vector<std::string> components;   // below the drive's root, "." and ".." resolved
    std::string host_path;
};

std::array<std::vector<std::string>, MAX_DRIVES>& current_directories() {
    static std::array<std::vector<std::string>, MAX_DRIVES> directories;
    return directories;
}

// "X:\A\B" and "X:A" (from the drive's current directory) reach inside drive X; anything else
// is a host path.
int parse_path(const std::string& path, DosPath& out) {
    out = DosPath{};
    if (path.size() < 2 || path[1] != ':' || !std::isalpha(static_cast<unsigned char>(path[0]))) {
        if (path.empty()) return DOS_PATH_NOT_FOUND;
        out.host_path = path;
        return DOS_OK;
    }
    out.drive = std::toupper(static_cast<unsigned char>(path[0])) - 'A';
    if (!drive_exists(out.drive)) return DOS_INVALID_DRIVE;
    out.kind = drive_has_volume(out.drive) ? PathKind::Volume : PathKind::HostDrive;
    const std::string rest = path.substr(2);
    if (rest.empty() || (rest[0] != '\\' && rest[0] != '/')) out.components = current_directories()[out.drive];
    for (const std::string& piece : dosfs::split_path(rest)) {
        if (piece == ".") continue;
        if (piece == "..") {
            if (out.components.empty()) return DOS_PATH_NOT_FOUND;
            out.components.pop_back();
            continue;
        }
        out.components.push_back(piece);
    }
    return DOS_OK;
}

dosfs::VolumePath volume_path(const DosPath& path) { return {path.drive, path.components}; }

// A host-directory drive given ro, or every drive under --read-only: nothing below it changes.
bool host_drive_protected(const DosPath& path) {
    return path.kind == PathKind::HostDrive && drive_files_read_only(path.drive);
}

// The host file of a path that is no volume path. The path's names are DOS text (typed, or a
// name from a volume, Shift-JIS where not ASCII): the host gets them in its own character set,
// as it gets command lines, so a copy of 日本語.TXT is named 日本語.TXT there and not by the
// volume's bytes. The folder of a host directory drive is the host's name already.
int host_target(const DosPath& path, bool follow_last, dosfs::HostTarget& target) {
    if (path.kind == PathKind::Host) return dosfs::host_path_target(host_text(path.host_path), target);
    std::vector<std::string> names;
    for (const std::string& component : path.components) names.push_back(host_text(component));
    return dosfs::drive_target(drive_host_path(path.drive), names, follow_last, target);
}

// ---------------------------------------------------------------------------------------------
// Handles

enum class HandleKind { Free, Volume, Host };

struct Handle {
    HandleKind kind = HandleKind::Free;
    dosfs::OpenFile volume_file;
    dosfs::HostFile host_file;
    dosfs::VolumePath volume_path;   // of a volume file, where it was opened or created
    bool created = false;            // made by dos_create
};

std::array<Handle, MOST_OPEN_FILES>& handles() {
    static std::array<Handle, MOST_OPEN_FILES> table;
    return table;
}

Handle* find_handle(int handle) {
    const int slot = handle - FIRST_HANDLE;
    if (slot < 0 || slot >= MOST_OPEN_FILES) return nullptr;
    Handle& h = handles()[static_cast<std::size_t>(slot)];
    return h.kind == HandleKind::Free ? nullptr : &h;
}

int free_slot() {
    for (int i = 0; i < MOST_OPEN_FILES; ++i)
        if (handles()[static_cast<std::size_t>(i)].kind == HandleKind::Free) return i;
    return -1;
}

bool entry_in_use(int drive, const dosfs::EntryPlace& place) {
    for (const Handle& h : handles())
        if (h.kind == HandleKind::Volume && h.volume_file.drive == drive && h.volume_file.place.sector == place.sector &&
            h.volume_file.place.offset == place.offset)
            return true;
    return false;
}

// Opens or creates through open_volume or open_host and enters the result in a free slot.
// A create replaces what has the name, a link too, rather than following it.
template <typename OpenVolume, typename OpenHost>
int open_handle(const std::string& path, bool follow_last, int& handle, OpenVolume open_volume, OpenHost open_host) {
    DosPath parsed;
    int result = parse_path(path, parsed);
    if (result != DOS_OK) return result;
    const int slot = free_slot();
    if (slot < 0) return DOS_TOO_MANY_OPEN_FILES;
    Handle& h = handles()[static_cast<std::size_t>(slot)];
    if (parsed.kind == PathKind::Volume) {
        result = open_volume(volume_path(parsed), h.volume_file);
        if (result == DOS_OK) {
            h.kind = HandleKind::Volume;
            h.volume_path = volume_path(parsed);
        }
    } else {
        dosfs::HostTarget target;
        result = host_target(parsed, follow_last, target);
        if (result == DOS_OK) result = open_host(target, host_drive_protected(parsed), h.host_file);
        if (result == DOS_OK) h.kind = HandleKind::Host;
    }
    if (result == DOS_OK) handle = FIRST_HANDLE + slot;
    return result;
}

}  // namespace

int dos_open(const std::string& path, int mode, int& handle) {
    return open_handle(
        path, true, handle, [mode](const dosfs::VolumePath& p, dosfs::OpenFile& f) { return dosfs::open_file(p, mode, f); },
        [mode](const dosfs::HostTarget& t, bool write_protected, dosfs::HostFile& f) {
            // As on a write-protected diskette, the file opens and its writes fail.
            const int result = dosfs::host_open(t, write_protected ? DOS_OPEN_READ : mode, f);
            if (result == DOS_OK && write_protected) {
                f.mode = mode & 0x07;
                f.write_protected = true;
            }
            return result;
        });
}

int dos_create(const std::string& path, uint8_t attributes, int& handle) {
    // A file written over a drive's image would change the volume behind the drive's back (and
    // a replacement would take the image's name from the file the drive reads).
    if (dos_is_drive_file(path)) return DOS_ACCESS_DENIED;
    const int result = open_handle(
        path, false, handle,
        [attributes](const dosfs::VolumePath& p, dosfs::OpenFile& f) {
            return dosfs::create_file(p, attributes, entry_in_use, f);
        },
        [attributes](const dosfs::HostTarget& t, bool write_protected, dosfs::HostFile& f) {
            return write_protected ? DOS_WRITE_PROTECTED : dosfs::host_create(t, attributes, f);
        });
    if (result == DOS_OK) find_handle(handle)->created = true;
    return result;
}

int dos_read(int handle, void* buffer, uint32_t count, uint32_t& done) {
    done = 0;
    Handle* h = find_handle(handle);
    if (!h) return DOS_INVALID_HANDLE;
    if (buffer == nullptr && count != 0) return DOS_INVALID_ACCESS;
    auto* bytes = static_cast<uint8_t*>(buffer);
    if (h->kind == HandleKind::Volume) return dosfs::read_file(h->volume_file, bytes, count, done);
    return dosfs::host_read(h->host_file, bytes, count, done);
}

int dos_write(int handle, const void* buffer, uint32_t count, uint32_t& done) {
    done = 0;
    Handle* h = find_handle(handle);
    if (!h) return DOS_INVALID_HANDLE;
    if (buffer == nullptr && count != 0) return DOS_INVALID_ACCESS;
    const auto* bytes = static_cast<const uint8_t*>(buffer);
    if (h->kind == HandleKind::Volume) return dosfs::write_file(h->volume_file, bytes, count, done);
    return dosfs::host_write(h->host_file, bytes, count, done);
}

int dos_seek(int handle, int64_t offset, int origin, uint32_t& position) {
    Handle* h = find_handle(handle);
    if (!h) return DOS_INVALID_HANDLE;
    if (h->kind == HandleKind::Host) return dosfs::host_seek(h->host_file, offset, origin, position);
    dosfs::OpenFile& f = h->volume_file;
    int64_t base = 0;
    if (origin == DOS_SEEK_CURRENT)
        base = f.position;
    else if (origin == DOS_SEEK_END)
        base = f.size;
    else if (origin != DOS_SEEK_SET)
        return DOS_INVALID_FUNCTION;
    int64_t target = 0;
    if (__builtin_add_overflow(base, offset, &target) || target < 0 || target > static_cast<int64_t>(UINT32_MAX)) return DOS_INVALID_FUNCTION;
    f.position = static_cast<uint32_t>(target);
    position = f.position;
    return DOS_OK;
}

int dos_close(int handle) {
    Handle* h = find_handle(handle);
    if (!h) return DOS_INVALID_HANDLE;
    if (h->kind == HandleKind::Host) {
        const int result = dosfs::host_close(h->host_file);
        *h = Handle{};
        return result;
    }
    const int result = dosfs::close_file(h->volume_file);
    const Handle closed = std::move(*h);
    *h = Handle{};
    // A created file whose entry could not be completed is no file to rely on.
    if (result != DOS_OK && closed.created) dosfs::delete_file(closed.volume_path, entry_in_use);
    return result;
}

int dos_discard(int handle) {
    Handle* h = find_handle(handle);
    if (!h) return DOS_INVALID_HANDLE;
    if (h->kind == HandleKind::Host) {
        const int result = h->created ? dosfs::host_discard(h->host_file) : dosfs::host_close(h->host_file);
        *h = Handle{};
        return result;
    }
    const int closed_result = dosfs::close_file(h->volume_file);
    const Handle closed = std::move(*h);
    *h = Handle{};
    if (!closed.created) return closed_result;
    // Freed first: a file open through a handle cannot be deleted.
    return dosfs::delete_file(closed.volume_path, entry_in_use);
}

int dos_get_handle_time(int handle, uint16_t& date, uint16_t& time) {
    Handle* h = find_handle(handle);
    if (!h) return DOS_INVALID_HANDLE;
    if (h->kind == HandleKind::Host) return dosfs::host_get_handle_time(h->host_file, date, time);
    date = h->volume_file.date;
    time = h->volume_file.time;
    return DOS_OK;
}

int dos_set_handle_time(int handle, uint16_t date, uint16_t time) {
    Handle* h = find_handle(handle);
    if (!h) return DOS_INVALID_HANDLE;
    if (h->kind == HandleKind::Host) return dosfs::host_set_handle_time(h->host_file, date, time);
    return dosfs::set_handle_time(h->volume_file, date, time);
}

int dos_delete(const std::string& path) {
    DosPath parsed;
    int result = parse_path(path, parsed);
    if (result != DOS_OK) return result;
    if (parsed.kind == PathKind::Volume) return dosfs::delete_file(volume_path(parsed), entry_in_use);
    if (host_drive_protected(parsed)) return DOS_WRITE_PROTECTED;
    dosfs::HostTarget target;
    result = host_target(parsed, false, target);
    return result != DOS_OK ? result : dosfs::host_delete(target);
}

int dos_rename(const std::string& from, const std::string& to) {
    DosPath source, target;
    int result = parse_path(from, source);
    if (result != DOS_OK) return result;
    result = parse_path(to, target);
    if (result != DOS_OK) return result;
    if (source.drive != target.drive) return DOS_NOT_SAME_DEVICE;
    if (source.kind == PathKind::Volume) return dosfs::rename_file(volume_path(source), volume_path(target), entry_in_use);
    if (host_drive_protected(source)) return DOS_WRITE_PROTECTED;
    dosfs::HostTarget old_name, new_name;
    result = host_target(source, false, old_name);
    if (result != DOS_OK) return result;
    result = host_target(target, false, new_name);
    if (result == DOS_FILE_NOT_FOUND) result = DOS_PATH_NOT_FOUND;
    return result != DOS_OK ? result : dosfs::host_rename(old_name, new_name);
}

namespace {

enum class Access { Look, Change };

// Runs on_volume on the entry of a volume path, or on_host on the host file of any other.
template <typename OnVolume, typename OnHost>
int by_path(const std::string& path, Access access, OnVolume on_volume, OnHost on_host) {
    DosPath parsed;
    int result = parse_path(path, parsed);
    if (result != DOS_OK) return result;
    if (parsed.kind == PathKind::Volume) return on_volume(volume_path(parsed));
    if (access == Access::Change && host_drive_protected(parsed)) return DOS_WRITE_PROTECTED;
    dosfs::HostTarget target;
    result = host_target(parsed, true, target);
    return result != DOS_OK ? result : on_host(target);
}

}  // namespace

int dos_get_file_time(const std::string& path, uint16_t& date, uint16_t& time) {
    return by_path(
        path, Access::Look,
        [&](const dosfs::VolumePath& p) {
            dosfs::EntryInfo info;
            const int result = dosfs::stat_path(p, info);
            if (result != DOS_OK) return result;
            if (info.root) return DOS_ACCESS_DENIED;
            date = dir_entry::date(info.entry.data());
            time = dir_entry::time(info.entry.data());
            return DOS_OK;
        },
        [&](const dosfs::HostTarget& t) { return dosfs::host_get_time(t, date, time); });
}

int dos_set_file_time(const std::string& path, uint16_t date, uint16_t time) {
    return by_path(
        path, Access::Change, [&](const dosfs::VolumePath& p) { return dosfs::set_file_time(p, date, time); },
        [&](const dosfs::HostTarget& t) { return dosfs::host_set_time(t, date, time); });
}

int dos_get_file_attributes(const std::string& path, uint8_t& attributes) {
    return by_path(
        path, Access::Look,
        [&](const dosfs::VolumePath& p) {
            dosfs::EntryInfo info;
            const int result = dosfs::stat_path(p, info);
            if (result == DOS_OK) attributes = dir_entry::attributes(info.entry.data());
            return result;
        },
        [&](const dosfs::HostTarget& t) { return dosfs::host_get_attributes(t, attributes); });
}

int dos_set_file_attributes(const std::string& path, uint8_t attributes) {
    return by_path(
        path, Access::Change, [&](const dosfs::VolumePath& p) { return dosfs::set_file_attributes(p, attributes); },
        [&](const dosfs::HostTarget& t) { return dosfs::host_set_attributes(t, attributes); });
}

int dos_file_size(const std::string& path, uint32_t& size) {
    return by_path(
        path, Access::Look,
        [&](const dosfs::VolumePath& p) {
            dosfs::EntryInfo info;
            const int result = dosfs::stat_path(p, info);
            if (result != DOS_OK) return result;
            if (dir_entry::attributes(info.entry.data()) & dir_entry::ATTR_DIRECTORY) return DOS_ACCESS_DENIED;
            size = dosfs::entry_size(info.entry);
            return DOS_OK;
        },
        [&](const dosfs::HostTarget& t) { return dosfs::host_size(t, size); });
}

bool dos_file_exists(const std::string& path) {
    uint8_t attributes = 0;
    return dos_get_file_attributes(path, attributes) == DOS_OK;
}

int dos_set_current_directory(const std::string& path) {
    DosPath parsed;
    int result = parse_path(path, parsed);
    if (result != DOS_OK) return result;
    if (parsed.kind == PathKind::Host) return DOS_PATH_NOT_FOUND;
    if (parsed.kind == PathKind::Volume) {
        result = dosfs::check_directory(volume_path(parsed));
        // Kept as DOS keeps it: in the names' stored form.
        for (std::string& component : parsed.components) {
            dosfs::ShortName name;
            if (dosfs::make_short_name(component, name)) component = dosfs::display_name(name.data());
        }
    } else {
        dosfs::HostTarget target;
        result = host_target(parsed, true, target);
        if (result == DOS_OK && !dosfs::host_is_directory(target)) result = DOS_PATH_NOT_FOUND;
    }
    if (result == DOS_FILE_NOT_FOUND) result = DOS_PATH_NOT_FOUND;
    if (result == DOS_OK) current_directories()[parsed.drive] = parsed.components;
    return result;
}

int dos_get_current_directory(int drive, std::string& path) {
    if (!drive_exists(drive)) return DOS_INVALID_DRIVE;
    path.clear();
    for (const std::string& component : current_directories()[drive]) {
        if (!path.empty()) path += '\\';
        path += component;
    }
    return DOS_OK;
}

int dos_list_directory(const std::string& path, std::vector<DosFindEntry>& entries) {
    entries.clear();
    const int result = by_path(
        path, Access::Look, [&](const dosfs::VolumePath& p) { return dosfs::list_directory(p, entries); },
        [&](const dosfs::HostTarget& t) { return dosfs::host_list(t, entries); });
    return result == DOS_FILE_NOT_FOUND ? DOS_PATH_NOT_FOUND : result;
}

int dos_file_identity(const std::string& path, DosFileIdentity& identity) {
    identity = DosFileIdentity{};
    DosPath parsed;
    int result = parse_path(path, parsed);
    if (result != DOS_OK) return result;
    if (parsed.kind == PathKind::Volume) {
        dosfs::EntryInfo info;
        result = dosfs::stat_path(volume_path(parsed), info);
        if (result != DOS_OK) return result;
        identity.drive = parsed.drive;
        identity.dir_cluster = info.root ? 0 : info.directory;
        identity.entry_index = info.root ? NO_ENTRY : info.index;
        struct stat st {};
        if (::stat(drive_host_path(parsed.drive).c_str(), &st) == 0) {
            identity.host_device = S_ISBLK(st.st_mode) ? st.st_rdev : st.st_dev;
            identity.host_inode = S_ISBLK(st.st_mode) ? 0 : st.st_ino;
        }
        return DOS_OK;
    }
    dosfs::HostTarget target;
    result = host_target(parsed, true, target);
    if (result != DOS_OK) return result;
    return dosfs::host_identity(target, identity.host_device, identity.host_inode);
}

bool dos_is_drive_file(const std::string& path) {
    DosPath parsed;
    if (parse_path(path, parsed) != DOS_OK || parsed.kind == PathKind::Volume) return false;
    dosfs::HostTarget target;
    if (host_target(parsed, true, target) != DOS_OK) return false;
    struct stat st {};
    return dosfs::host_status_followed(target, st) == DOS_OK && file_behind_a_drive(st);
}

bool dos_same_file(const DosFileIdentity& a, const DosFileIdentity& b) {
    if (a.drive < 0 || b.drive < 0)
        return a.drive < 0 && b.drive < 0 && a.host_device == b.host_device && a.host_inode == b.host_inode;
    const bool same_volume =
        a.drive == b.drive || (a.host_device == b.host_device && a.host_inode == b.host_inode && a.host_device != 0);
    return same_volume && a.dir_cluster == b.dir_cluster && a.entry_index == b.entry_index;
}

}  // namespace platform
