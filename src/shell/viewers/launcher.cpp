#include "shell/viewers/launcher.h"

#include <cstring>

#include "platform/drive/drive_services.h"
#include "platform/layout/byte_order.h"
#include "platform/process/launcher_area.h"

static_assert(sizeof LAUNCHER_SIGNATURE == sizeof platform::kLauncherAreaSignature);
static_assert(LAUNCHER_PATH_MAX == static_cast<int>(platform::kAreaProgramPathMax));
static_assert(LAUNCHER_COMMAND_PENDING == platform::kAreaFlagCommandPending);

namespace {

// The launcher hand-off needs DOS 3: the parent's identity is not known before it.
constexpr int kLauncherMinimumDosVersion = 3;
constexpr char kTailSwitch[] = "/C";
constexpr uint8_t kCarriageReturn = 0x0D;

uint8_t* launcher_area() {
    if (platform::dos_version() < kLauncherMinimumDosVersion) return nullptr;
    uint8_t* area = platform::parent_launcher_area();
    if (area == nullptr) return nullptr;
    if (std::memcmp(area + platform::kAreaSignature, LAUNCHER_SIGNATURE, platform::kLauncherSignatureBytes) != 0) {
        return nullptr;
    }
    return area;
}

}  // namespace

bool find_launcher() { return launcher_area() != nullptr; }

bool resume_pending() {
    const uint8_t* area = launcher_area();
    return area != nullptr && area[platform::kAreaFlag] != LAUNCHER_FRESH;
}

uint8_t* launcher_buffer(std::size_t& size) {
    size = 0;
    uint8_t* area = launcher_area();
    if (area == nullptr) return nullptr;
    const std::size_t offset = load_le16(area + platform::kAreaStateOffset);
    const std::size_t length = load_le16(area + platform::kAreaStateSize);
    // A buffer reaching outside the area, or overlapping the fixed fields, is not used.
    if (offset < platform::kAreaStateBuffer || offset + length > platform::kLauncherAreaBytes) return nullptr;
    size = length;
    return area + offset;
}

bool launcher_program_path(char* out) {
    out[0] = 0;
    const uint8_t* area = launcher_area();
    if (area == nullptr) return false;
    std::size_t length = 0;
    while (length < platform::kAreaProgramPathMax && area[platform::kAreaProgramPath + length] != 0) {
        out[length] = static_cast<char>(area[platform::kAreaProgramPath + length]);
        ++length;
    }
    out[length] = 0;
    return true;
}

bool hand_command_to_launcher(const char* command_line) {
    uint8_t* area = launcher_area();
    if (area == nullptr) return false;
    const std::size_t length = std::strlen(command_line);
    const std::size_t tail_length = length == 0 ? 0 : sizeof kTailSwitch - 1 + length;
    if (tail_length + 1 > platform::kAreaTailCapacity) return false;
    uint8_t* tail = area + platform::kAreaTail;
    if (length != 0) {
        std::memcpy(tail, kTailSwitch, sizeof kTailSwitch - 1);
        std::memcpy(tail + sizeof kTailSwitch - 1, command_line, length);
    }
    tail[tail_length] = kCarriageReturn;
    area[platform::kAreaTailLength] = static_cast<uint8_t>(tail_length);
    area[platform::kAreaFlag] = LAUNCHER_COMMAND_PENDING;
    return true;
}
