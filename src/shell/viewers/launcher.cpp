/*
 * Reads and writes the memory area that a launcher process keeps for the program it started. Each
 * function fetches the area afresh through launcher_area, so nothing is cached, and a missing
 * launcher shows as false or a null pointer. Callers get a copy of the program path but a pointer
 * straight into the state buffer. A command goes the other way, as a tail, its length and a flag.
 */
#include "shell/viewers/launcher.h"

#include <cstring>

#include "platform/drive/drive_services.h"
#include "platform/layout/byte_order.h"
#include "platform/process/launcher_area.h"

// Both sizes count the ending zero; this compares lengths, not the text.
static_assert(sizeof LAUNCHER_SIGNATURE == sizeof platform::LAUNCHER_AREA_SIGNATURE);
static_assert(LAUNCHER_PATH_MAX == static_cast<int>(platform::AREA_PROGRAM_PATH_MAX));
static_assert(LAUNCHER_COMMAND_PENDING == platform::AREA_FLAG_COMMAND_PENDING);

namespace {

// The launcher hand-off needs DOS 3: the parent's identity is not known before it.
constexpr int LAUNCHER_MINIMUM_DOS_VERSION = 3;
constexpr char TAIL_SWITCH[] = "/C";
constexpr uint8_t CARRIAGE_RETURN = 0x0D;

uint8_t* launcher_area() {
    if (platform::dos_version() < LAUNCHER_MINIMUM_DOS_VERSION) return nullptr;
    uint8_t* area = platform::parent_launcher_area();
    if (area == nullptr) return nullptr;
    if (std::memcmp(area + platform::AREA_SIGNATURE, LAUNCHER_SIGNATURE, platform::LAUNCHER_SIGNATURE_BYTES) != 0) {
        return nullptr;
    }
    return area;
}

}  // namespace

bool find_launcher() { return launcher_area() != nullptr; }

bool resume_pending() {
    const uint8_t* area = launcher_area();
    return area != nullptr && area[platform::AREA_FLAG] != LAUNCHER_FRESH;
}

uint8_t* launcher_buffer(std::size_t& size) {
    size = 0;
    uint8_t* area = launcher_area();
    if (area == nullptr) return nullptr;
    const std::size_t offset = load_le16(area + platform::AREA_STATE_OFFSET);
    const std::size_t length = load_le16(area + platform::AREA_STATE_SIZE);
    // A buffer reaching outside the area, or overlapping the fixed fields, is not used.
    if (offset < platform::AREA_STATE_BUFFER || offset + length > platform::LAUNCHER_AREA_BYTES) return nullptr;
    size = length;
    return area + offset;
}

// out must hold LAUNCHER_PATH_MAX + 1 bytes, as a path that fills its field has no zero there.
bool launcher_program_path(char* out) {
    out[0] = 0;
    const uint8_t* area = launcher_area();
    if (area == nullptr) return false;
    std::size_t length = 0;
    while (length < platform::AREA_PROGRAM_PATH_MAX && area[platform::AREA_PROGRAM_PATH + length] != 0) {
        out[length] = static_cast<char>(area[platform::AREA_PROGRAM_PATH + length]);
        ++length;
    }
    out[length] = 0;
    return true;
}

bool hand_command_to_launcher(const char* command_line) {
    uint8_t* area = launcher_area();
    if (area == nullptr) return false;
    const std::size_t length = std::strlen(command_line);
    // "DIR" gives "/CDIR", 2 + 3 = 5 bytes; an empty command gets no switch and length 0.
    const std::size_t tail_length = length == 0 ? 0 : sizeof TAIL_SWITCH - 1 + length;
    if (tail_length + 1 > platform::AREA_TAIL_CAPACITY) return false;
    uint8_t* tail = area + platform::AREA_TAIL;
    if (length != 0) {
        std::memcpy(tail, TAIL_SWITCH, sizeof TAIL_SWITCH - 1);
        std::memcpy(tail + sizeof TAIL_SWITCH - 1, command_line, length);
    }
    tail[tail_length] = CARRIAGE_RETURN;
    // The length leaves out the carriage return, though the capacity check above counts it.
    area[platform::AREA_TAIL_LENGTH] = static_cast<uint8_t>(tail_length);
    area[platform::AREA_FLAG] = LAUNCHER_COMMAND_PENDING;
    return true;
}
