// The read-ahead window of a drive.
#include "platform/drive/drive_window.h"

#include <time.h>

#include <algorithm>
#include <cstring>

#include "platform/drive/drive_io.h"

namespace platform::drive_detail {

namespace {

// The coarse clock costs a few nanoseconds, and its ticks (a few milliseconds) are far finer
// than a pause.
int64_t coarse_now() {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
    return static_cast<int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

}  // namespace

bool continues_scan(const ReadWindow& w, uint64_t at) {
    // After a drop, expected is NO_SEQUENCE, which no real file offset equals, so the next read
    // counts as a new start.
    return at == w.expected && coarse_now() - w.last_read < SCAN_PAUSE_NANOSECONDS;
}

bool read_through_window(ReadWindow& w, WindowUse use, int fd, uint64_t volume_end, uint64_t at, uint8_t* out,
                         std::size_t length) {
    // Must run before last_read and expected are overwritten below. A drop also makes follows_on
    // false, so that read goes straight to the file.
    if (use == WindowUse::OneScan && !continues_scan(w, at)) w.drop();
    const bool follows_on = at == w.expected;
    w.last_read = coarse_now();
    w.expected = at + length;
    if (w.length != 0 && at >= w.start && at + length <= w.start + w.length) {
        std::memcpy(out, &w.bytes[at - w.start], length);
        return true;
    }
    // With 512-byte reads from offset 0, the first is read directly, the second refills the window
    // from 512, and the next 1023 are copied from memory. Reads above 128 KiB never refill it.
    if (follows_on && length <= WINDOW_BYTES / 4) {
        const std::size_t wanted = static_cast<std::size_t>(std::min<uint64_t>(WINDOW_BYTES, volume_end - at));
        w.bytes.resize(WINDOW_BYTES);
        w.start = at;
        // A short count becomes the window's length, so stale bytes beyond it are never served.
        w.length = read_prefix(fd, at, w.bytes.data(), wanted);
        if (w.length >= length) {
            std::memcpy(out, w.bytes.data(), length);
            return true;
        }
    }
    return read_fully(fd, at, out, length);
}


}  // namespace platform::drive_detail
