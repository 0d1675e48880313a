/*
 * Keeps short-lived folders whose names carry the user's id and an owner's process id, so that a
 * later process can tell from the name alone whose they are and whether that owner still runs.
 * Making a folder and both clean-ups share one base directory and one name prefix, so a folder is
 * found again only while the environment gives the same base. The clean-ups collect the matching
 * paths, close the listing, and pass the paths through an ownership check to the single removal
 * routine. The rest looks programs up on the PATH.
 */
#include "platform/process/private_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace platform {

namespace {

constexpr char FOLDER_PREFIX[] = "tavi-view-";
constexpr mode_t PRIVATE_MODE = S_IRWXU;

// The first variable that holds an absolute path wins; an unset, empty or relative value falls
// through to the next one and at last to /tmp.
std::string base_directory() {
    for (const char* name : {"XDG_RUNTIME_DIR", "TMPDIR"}) {
        const char* value = std::getenv(name);
        if (value != nullptr && value[0] == '/') return value;
    }
    return "/tmp";
}

// User 1000 and owner 4321 give "tavi-view-1000-4321-". The closing dash matters: without it, a
// search for owner 432 would also match the folders of 4321.
std::string owner_prefix(pid_t owner) {
    return std::string(FOLDER_PREFIX) + std::to_string(geteuid()) + "-" + std::to_string(owner) + "-";
}

pid_t owner_pid(FolderOwner owner) { return owner == FolderOwner::LAUNCHER ? getppid() : getpid(); }

// The found folders that really are this user's folders (no link) go.
void remove_own_folders(const std::vector<std::string>& found) {
    for (const std::string& folder : found) {
        struct stat status {};
        if (lstat(folder.c_str(), &status) == 0 && S_ISDIR(status.st_mode) && status.st_uid == geteuid())
            remove_private_folder(folder);
    }
}

}  // namespace

bool make_private_folder(FolderOwner owner, std::string& folder) {
    std::string pattern = base_directory() + "/" + owner_prefix(owner_pid(owner)) + "XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    // mkdtemp writes the chosen name over the six X's, so it gets a writable, terminated copy.
    name.push_back('\0');
    if (mkdtemp(name.data()) == nullptr) return false;
    // mkdtemp makes the folder 0700 already; a umask cannot widen it, but make sure.
    if (chmod(name.data(), PRIVATE_MODE) != 0) {
        rmdir(name.data());
        return false;
    }
    folder = name.data();
    return true;
}

void remove_private_folder(const std::string& folder) {
    // The owner check and the unlinks below go through this descriptor, so they concern one and
    // the same folder even if the path is renamed meanwhile.
    const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return;
    struct stat status {};
    if (fstat(fd, &status) != 0 || status.st_uid != geteuid()) {
        close(fd);
        return;
    }
    // From here on the listing owns fd: closedir closes it too, so there is no separate close
    // below.
    DIR* listing = fdopendir(fd);
    if (listing == nullptr) {
        close(fd);
        return;
    }
    // The names are gathered first, so that no entry is deleted while readdir still walks the
    // folder.
    std::vector<std::string> names;
    while (const dirent* item = readdir(listing)) {
        if (std::strcmp(item->d_name, ".") != 0 && std::strcmp(item->d_name, "..") != 0) names.emplace_back(item->d_name);
    }
    // unlinkat removes a link itself, never what it names; a folder inside is left (and with
    // it this one), as nothing of ours makes one.
    for (const std::string& name : names) unlinkat(dirfd(listing), name.c_str(), 0);
    closedir(listing);
    rmdir(folder.c_str());
}

void remove_launcher_private_folders() {
    const std::string base = base_directory();
    const std::string prefix = owner_prefix(getppid());
    DIR* listing = opendir(base.c_str());
    if (listing == nullptr) return;
    std::vector<std::string> found;
    while (const dirent* item = readdir(listing)) {
        if (std::strncmp(item->d_name, prefix.c_str(), prefix.size()) == 0) found.emplace_back(base + "/" + item->d_name);
    }
    closedir(listing);
    remove_own_folders(found);
}

void remove_abandoned_private_folders() {
    const std::string base = base_directory();
    const std::string prefix = std::string(FOLDER_PREFIX) + std::to_string(geteuid()) + "-";
    DIR* listing = opendir(base.c_str());
    if (listing == nullptr) return;
    std::vector<std::string> found;
    while (const dirent* item = readdir(listing)) {
        if (std::strncmp(item->d_name, prefix.c_str(), prefix.size()) != 0) continue;
        // "<pid>-XXXXXX" follows the prefix.
        const char* digits = item->d_name + prefix.size();
        char* end = nullptr;
        // "4321-Ab3dE9" gives owner 4321 with end at the dash. Zero and negative numbers are
        // refused because kill would take them for process groups.
        const long owner = std::strtol(digits, &end, 10);
        if (end == digits || *end != '-' || owner <= 0) continue;
        // Signal 0 only probes. Success, or an error such as EPERM, means that the process exists;
        // only ESRCH lets the folder go.
        if (kill(static_cast<pid_t>(owner), 0) == 0 || errno != ESRCH) continue;
        found.emplace_back(base + "/" + item->d_name);
    }
    closedir(listing);
    remove_own_folders(found);
}

namespace {

bool executable_file(const std::string& path) {
    struct stat status {};
    // stat follows links, so a link to a program counts; the regular-file test keeps out folders,
    // which can pass X_OK as well.
    return stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode) && access(path.c_str(), X_OK) == 0;
}

}  // namespace

bool program_on_path(const std::string& name) {
    if (name.empty() || name.find('/') != std::string::npos) return false;
    const char* path = std::getenv("PATH");
    if (path == nullptr) return false;
    std::string folders = path;
    std::size_t start = 0;
    // The <= admits an empty last entry: for "/bin:" start reaches 5, the size, and the entry
    // stands for the current folder.
    while (start <= folders.size()) {
        std::size_t end = folders.find(':', start);
        if (end == std::string::npos) end = folders.size();
        const std::string folder = end > start ? folders.substr(start, end - start) : ".";
        if (executable_file(folder + "/" + name)) return true;
        start = end + 1;
    }
    return false;
}

bool program_found(const std::string& name) {
    return name.find('/') != std::string::npos ? executable_file(name) : program_on_path(name);
}

}  // namespace platform
