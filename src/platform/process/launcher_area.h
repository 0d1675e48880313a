// The launcher area: the part of the launcher's memory that the editor reads and writes, kept in
// a private file that the launcher creates and names in the environment of the editor it starts.
//
// Layout (offsets as in the launcher's segment; words little-endian):
//   0080h  1     command tail length            (editor writes)
//   0081h  ..    command tail, ended by CR      (editor writes)
//   0160h  8     signature "TAVI.COM"
//   0180h  2     offset of the state buffer in the area
//   0182h  2     size of the state buffer
//   0184h  1     flag: 0 fresh start, 2 command pending, other values restart (editor writes 2)
//   0188h  4     process id of the launcher that owns the area
//   01BBh  ..65  the launcher's program path, zero-terminated, ending in a three-letter extension
//   0200h  512   the state buffer
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace platform {

constexpr char LAUNCHER_AREA_VARIABLE[] = "TAVI_LAUNCHER_AREA";
constexpr char LAUNCHER_AREA_SIGNATURE[] = "TAVI.COM";
constexpr std::size_t LAUNCHER_SIGNATURE_BYTES = 8;
constexpr std::size_t LAUNCHER_AREA_BYTES = 0x400;
constexpr std::size_t AREA_TAIL_LENGTH = 0x80;
constexpr std::size_t AREA_TAIL = 0x81;
constexpr std::size_t AREA_TAIL_CAPACITY = 0x7F;      // the tail and its CR, as a DOS command tail
constexpr std::size_t AREA_SIGNATURE = 0x160;
constexpr std::size_t AREA_STATE_OFFSET = 0x180;
constexpr std::size_t AREA_STATE_SIZE = 0x182;
constexpr std::size_t AREA_FLAG = 0x184;
constexpr std::size_t AREA_OWNER_PID = 0x188;
constexpr std::size_t AREA_PROGRAM_PATH = 0x1BB;
constexpr std::size_t AREA_PROGRAM_PATH_MAX = 64;
constexpr std::size_t AREA_STATE_BUFFER = 0x200;
constexpr std::size_t AREA_STATE_BYTES = 0x200;
static_assert(AREA_TAIL + AREA_TAIL_CAPACITY <= AREA_SIGNATURE);
static_assert(AREA_PROGRAM_PATH + AREA_PROGRAM_PATH_MAX + 1 <= AREA_STATE_BUFFER);
static_assert(AREA_STATE_BUFFER + AREA_STATE_BYTES == LAUNCHER_AREA_BYTES);

constexpr uint8_t AREA_FLAG_FRESH = 0;
constexpr uint8_t AREA_FLAG_COMMAND_PENDING = 2;
constexpr uint8_t AREA_FLAG_RESTART = 1;

// The launcher's side: a new area file, readable and writable by the user alone, mapped.
struct OwnedLauncherArea {
    std::string path;
    uint8_t* bytes = nullptr;
};

// Creates the area in $XDG_RUNTIME_DIR (else $TMPDIR, else /tmp) with the signature, the state
// buffer, flag 0, the calling process as its owner and program_path (at most 64 characters;
// a longer one is recorded as its bare file name). false with a message on failure.
bool create_launcher_area(const std::string& program_path, OwnedLauncherArea& area, std::string& error);
// Unmaps the area and removes its file.
void remove_launcher_area(OwnedLauncherArea& area);

// The command of a command tail: "/C cmd" gives cmd; an empty tail gives an empty command (an
// interactive shell); any other tail is run as it stands. length is the tail length byte, tail
// points at the tail bytes and capacity bounds them; the tail ends at its CR.
std::string command_of_tail(const uint8_t* tail, std::size_t length, std::size_t capacity);

// The editor's side: the area named by the environment, mapped, when it is a regular file of
// the right size owned by this user, private to the user, carrying the signature and owned by
// the parent process; nullptr otherwise. The answer is kept for the rest of the run.
uint8_t* parent_launcher_area();
// Forgets the kept answer (unmapping the area), so that the next call looks again.
void forget_launcher_area();

}  // namespace platform
