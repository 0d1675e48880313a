/*
 * Writes the drive table as an mtools configuration and names that file in an environment
 * variable, which programs started later inherit. The file is either one that the parent launcher
 * created beforehand, whose contents are replaced, or a new one in a private folder of this
 * process. Only the second kind is remembered here and removed by remove_mtools_configuration; the
 * launcher's file has its own pair of functions to create and remove it. The launcher has to
 * create its file before it starts the process that is to find it, since the environment is handed
 * over at that moment.
 */
#include "platform/process/tool_config.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/drive/drive_io.h"
#include "platform/drive/drive_services.h"
#include "platform/process/launcher_area.h"
#include "platform/process/private_files.h"

namespace platform {
namespace {

constexpr char CONFIGURATION_NAME[] = "mtoolsrc";

// The private folder this process made, empty when there is none. It stays empty when the
// launcher's file is used, so the clean-up leaves that file alone.
std::string& own_folder() {
    static std::string folder;
    return folder;
}

// A relative path would name another file for a tool running in a different folder. When realpath
// fails, the path stays as given; freeing the null result is allowed.
std::string absolute(const std::string& path) {
    char* resolved = ::realpath(path.c_str(), nullptr);
    const std::string result = resolved ? resolved : path;
    std::free(resolved);
    return result;
}

// The whole text from the start of the file (new, or just cut to nothing).
bool write_all(int fd, const std::string& text) {
    return drive_detail::write_fully(fd, 0, reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

// The launcher's file for this editor, when the launcher that is the parent made one and named
// it: its area's path and the suffix, in MTOOLSRC too.
std::string launcher_file() {
    if (parent_launcher_area() == nullptr) return {};
    const char* area = std::getenv(LAUNCHER_AREA_VARIABLE);
    const char* named = std::getenv(MTOOLS_VARIABLE);
    if (area == nullptr || named == nullptr) return {};
    // Both variables have to agree exactly. An MTOOLSRC that names some other file gives an empty
    // result, and the caller then makes a file of its own instead of overwriting that one.
    const std::string expected = std::string(area) + LAUNCHER_MTOOLS_SUFFIX;
    return expected == named ? expected : std::string();
}

// Replaces the contents of a file that must be this user's own private regular file; a link
// in its place is not followed.
bool rewrite_private_file(const std::string& path, const std::string& text, std::string& error) {
    // Without O_CREAT the file has to exist already, and without O_TRUNC its contents stay
    // untouched until the checks on the opened file have passed; only then is it cut.
    const int fd = ::open(path.c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC);
    struct stat st {};
    if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid() ||
        (st.st_mode & (S_IRWXG | S_IRWXO)) != 0) {
        error = "cannot use " + path + (fd < 0 ? std::string(" (") + std::strerror(errno) + ")" : " (not a private file of this user)");
        if (fd >= 0) ::close(fd);
        return false;
    }
    const bool written = ::ftruncate(fd, 0) == 0 && write_all(fd, text);
    // Kept at once, because close may change errno before the message is built.
    const int code = errno;
    ::close(fd);
    if (!written) error = "cannot write " + path + " (" + std::strerror(code) + ")";
    return written;
}

}  // namespace

std::string mtools_configuration() {
    std::string text = "# The drives of tavi (process " + std::to_string(::getpid()) +
                       "), for the mtools it starts: each volume in its image or device.\n";
    for (int drive = 0; drive < MAX_DRIVES; ++drive) {
        const DriveDescription d = describe_drive(drive);
        // A drive that is a host directory has no image or device to name, so it gets no line.
        if (!d.exists || d.kind == DriveDescription::Kind::Directory) continue;
        const std::string letter(1, static_cast<char>('a' + drive));
        const std::string file = absolute(d.path);
        // mtools reads a file name between double quotes and knows no way to write one inside.
        if (file.find('"') != std::string::npos || file.find('\n') != std::string::npos) {
            text += "# " + letter + ": left out: its path holds a character mtools cannot read\n";
            continue;
        }
        text += "drive " + letter + ": file=\"" + file + "\"";
        // Drive 2 with the image /disks/hd.img and a volume at byte 32256 gives: drive c:
        // file="/disks/hd.img" offset=32256. A volume at the very start of its file gets no
        // offset.
        if (d.volume_offset != 0) text += " offset=" + std::to_string(d.volume_offset);
        text += "\n";
    }
    return text;
}

bool provide_mtools_configuration(std::string& error) {
    const std::string text = mtools_configuration();
    if (const std::string launcher = launcher_file(); !launcher.empty()) return rewrite_private_file(launcher, text, error);
    std::string folder;
    if (!make_private_folder(FolderOwner::THIS_PROCESS, folder)) {
        error = std::string("cannot make a private folder for the mtools configuration (") + std::strerror(errno) + ")";
        return false;
    }
    // Recorded before the file is made, so that the failure path below can remove the folder
    // through remove_mtools_configuration.
    own_folder() = folder;
    const std::string path = folder + "/" + CONFIGURATION_NAME;
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, S_IRUSR | S_IWUSR);
    const bool written = fd >= 0 && write_all(fd, text);
    const int code = errno;
    if (fd >= 0) ::close(fd);
    if (!written) {
        error = "cannot write " + path + " (" + std::strerror(code) + ")";
        remove_mtools_configuration();
        return false;
    }
    ::setenv(MTOOLS_VARIABLE, path.c_str(), 1);
    return true;
}

void remove_mtools_configuration() {
    // Clearing the name afterwards makes a second call do nothing.
    if (own_folder().empty()) return;
    remove_private_folder(own_folder());
    own_folder().clear();
}

bool create_launcher_mtools_file(const std::string& area_path, std::string& error) {
    const std::string path = area_path + LAUNCHER_MTOOLS_SUFFIX;
    // O_EXCL turns an existing file or link into an error. The file stays empty for now, and its
    // mode without group or other bits is what rewrite_private_file demands later.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, S_IRUSR | S_IWUSR);
    if (fd < 0) {
        error = "cannot create " + path + " (" + std::strerror(errno) + ")";
        return false;
    }
    ::close(fd);
    ::setenv(MTOOLS_VARIABLE, path.c_str(), 1);
    return true;
}

// Builds the name just as create_launcher_mtools_file does, so it needs the same area path; a file
// that is already gone is ignored.
void remove_launcher_mtools_file(const std::string& area_path) {
    ::unlink((area_path + LAUNCHER_MTOOLS_SUFFIX).c_str());
}

}  // namespace platform
