// Internal to the drive table: the read-ahead window of one drive.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace platform::drive_detail {

// Sequential reads (a search over the data area asks for one sector at a time) are served from
// one large read of what follows. The window holds only bytes that a read really returned, and
// every write to the same file updates it, so it never shows the disk other than it is.
constexpr std::size_t WINDOW_BYTES = 512 * 1024;
constexpr uint64_t NO_SEQUENCE = ~uint64_t{0};
// A scan reads on at once; a pause as long as this (a user looking at a sector) ends it.
constexpr int64_t SCAN_PAUSE_NANOSECONDS = 20'000'000;

struct ReadWindow {
    std::vector<uint8_t> bytes;
    uint64_t start = 0;              // file offset of bytes[0]
    std::size_t length = 0;          // 0: empty
    uint64_t expected = NO_SEQUENCE; // file offset where the previous read ended
    int64_t last_read = 0;           // when, on the coarse monotonic clock (nanoseconds)

    void drop() {
        length = 0;
        expected = NO_SEQUENCE;
    }
};

// Whether a read at at goes on with a sequential scan: it follows on from the previous read
// without a pause.
bool continues_scan(const ReadWindow& w, uint64_t at);

// How long a window may be trusted. WhileUnchanged: until it is dropped (the caller drops it
// when the file changed). OneScan: only for one sequential scan, reads that follow on from the
// previous one without a pause; any other read drops it first.
enum class WindowUse { WhileUnchanged, OneScan };

// The bytes [at, at + length) of the file fd: from the window when it holds them; a read that
// follows on from the previous one refills the window from there, up to volume_end. A window
// read that fails or comes back short still holds the bytes that did arrive, and anything it
// lacks is read directly, so a failing sector fails as it would without the window.
bool read_through_window(ReadWindow& w, WindowUse use, int fd, uint64_t volume_end, uint64_t at, uint8_t* out,
                         std::size_t length);


}  // namespace platform::drive_detail
