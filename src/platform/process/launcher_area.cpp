/*
 * Builds and checks a block of memory that a launcher shares with the program it starts, backed by
 * a file. The launcher's side creates and maps the file, then writes the signature, its process id
 * and the program path. The child's side opens the file named by the environment and keeps the
 * mapping only when file and contents pass the checks. Both close the descriptor once mapped,
 * since a mapping outlives it.
 */
#include "platform/process/launcher_area.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/layout/byte_order.h"

namespace platform {

namespace {

std::string area_directory() {
    for (const char* name : {"XDG_RUNTIME_DIR", "TMPDIR"}) {
        const char* value = std::getenv(name);
        // A relative path is passed over like an unset variable, so the file's place does not
        // depend on the current directory.
        if (value != nullptr && value[0] == '/') return value;
    }
    return "/tmp";
}

uint8_t* map_area(int fd) {
    void* mapped = mmap(nullptr, LAUNCHER_AREA_BYTES, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    return mapped == MAP_FAILED ? nullptr : static_cast<uint8_t*>(mapped);
}

void write_program_path(const std::string& program_path, uint8_t* area) {
    std::string recorded = program_path;
    // A path of 70 characters ending in "/TAVI.COM" is recorded as "TAVI.COM"; a bare name that is
    // still over 64 is cut.
    if (recorded.size() > AREA_PROGRAM_PATH_MAX) {
        const std::size_t slash = recorded.rfind('/');
        recorded = slash == std::string::npos ? recorded : recorded.substr(slash + 1);
        if (recorded.size() > AREA_PROGRAM_PATH_MAX) recorded.resize(AREA_PROGRAM_PATH_MAX);
    }
    std::memcpy(area + AREA_PROGRAM_PATH, recorded.data(), recorded.size());
    // The zero lies at 1BBh + 64 = 1FBh at the furthest, below the state buffer at 200h.
    area[AREA_PROGRAM_PATH + recorded.size()] = 0;
}

// Everything the editor checks before it trusts a file named by its environment: the name
// could have been inherited from elsewhere, or the file made by another user.
bool acceptable_area_file(int fd) {
    struct stat status {};
    if (fstat(fd, &status) != 0) return false;
    if (!S_ISREG(status.st_mode)) return false;
    if (status.st_uid != geteuid()) return false;
    if ((status.st_mode & (S_IRWXG | S_IRWXO)) != 0) return false;
    // Mapping does not lengthen a file, and touching a page wholly past its end raises SIGBUS.
    return status.st_size == static_cast<off_t>(LAUNCHER_AREA_BYTES);
}

// "Looked and found none" is an answer too, so a null kept_area alone could not tell it from "not
// looked yet".
bool kept_answer_valid = false;
uint8_t* kept_area = nullptr;

uint8_t* look_for_parent_area() {
    const char* path = std::getenv(LAUNCHER_AREA_VARIABLE);
    if (path == nullptr || path[0] == 0) return nullptr;
    const int fd = open(path, O_RDWR | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return nullptr;
    uint8_t* area = acceptable_area_file(fd) ? map_area(fd) : nullptr;
    close(fd);
    if (area == nullptr) return nullptr;
    const bool signed_area = std::memcmp(area + AREA_SIGNATURE, LAUNCHER_AREA_SIGNATURE, LAUNCHER_SIGNATURE_BYTES) == 0;
    // The owner must be the direct parent: a shell started in between makes the ids differ.
    const bool parents = load_le32(area + AREA_OWNER_PID) == static_cast<uint32_t>(getppid());
    if (!signed_area || !parents) {
        munmap(area, LAUNCHER_AREA_BYTES);
        return nullptr;
    }
    return area;
}

}  // namespace

bool create_launcher_area(const std::string& program_path, OwnedLauncherArea& area, std::string& error) {
    std::string path = area_directory() + "/tavi-launch-XXXXXX";
    // mkstemp makes the file with mode 0600 and never opens one that exists already.
    const int fd = mkstemp(path.data());
    if (fd < 0) {
        error = "cannot create the launcher area in " + area_directory() + ": " + std::strerror(errno);
        return false;
    }
    uint8_t* bytes = nullptr;
    // A new file is empty, so it gets its full size before it is mapped.
    if (fchmod(fd, S_IRUSR | S_IWUSR) == 0 && ftruncate(fd, static_cast<off_t>(LAUNCHER_AREA_BYTES)) == 0) {
        bytes = map_area(fd);
    }
    // close and unlink may change errno, so the cause is saved for the message first.
    const int saved_errno = errno;
    close(fd);
    if (bytes == nullptr) {
        unlink(path.c_str());
        error = "cannot set up the launcher area " + path + ": " + std::strerror(saved_errno);
        return false;
    }
    std::memset(bytes, 0, LAUNCHER_AREA_BYTES);
    bytes[AREA_TAIL] = '\r';
    std::memcpy(bytes + AREA_SIGNATURE, LAUNCHER_AREA_SIGNATURE, LAUNCHER_SIGNATURE_BYTES);
    store_le16(bytes + AREA_STATE_OFFSET, static_cast<uint16_t>(AREA_STATE_BUFFER));
    store_le16(bytes + AREA_STATE_SIZE, static_cast<uint16_t>(AREA_STATE_BYTES));
    bytes[AREA_FLAG] = AREA_FLAG_FRESH;
    store_le32(bytes + AREA_OWNER_PID, static_cast<uint32_t>(getpid()));
    write_program_path(program_path, bytes);
    area.path = path;
    area.bytes = bytes;
    return true;
}

// Resetting area makes a second call do nothing.
void remove_launcher_area(OwnedLauncherArea& area) {
    if (area.bytes != nullptr) munmap(area.bytes, LAUNCHER_AREA_BYTES);
    if (!area.path.empty()) unlink(area.path.c_str());
    area = OwnedLauncherArea{};
}

// Cuts at the CR before looking for the switch: "/C dir" and a CR give " dir", its leading blank
// kept.
std::string command_of_tail(const uint8_t* tail, std::size_t length, std::size_t capacity) {
    if (length > capacity) length = capacity;
    std::string text(reinterpret_cast<const char*>(tail), length);
    const std::size_t end = text.find('\r');
    if (end != std::string::npos) text.resize(end);
    if (text.size() >= 2 && text[0] == '/' && (text[1] == 'C' || text[1] == 'c')) return text.substr(2);
    return text;
}

uint8_t* parent_launcher_area() {
    if (!kept_answer_valid) {
        kept_area = look_for_parent_area();
        kept_answer_valid = true;
    }
    return kept_area;
}

// Pointers handed out by parent_launcher_area are invalid after this.
void forget_launcher_area() {
    if (kept_area != nullptr) munmap(kept_area, LAUNCHER_AREA_BYTES);
    kept_area = nullptr;
    kept_answer_valid = false;
}

}  // namespace platform
