// Loading the delete-tracking file through the DOS file services.
#include <algorithm>
#include <new>

#include "console/dialog.h"
#include "mirror/track_file.h"
#include "platform/dosfs/dos_files.h"

namespace {

constexpr int LOAD_MESSAGE_COLUMN = 23;
constexpr int LOAD_MESSAGE_ROW = 12;

// Indexed by the TRACK_ result codes, so the order must follow their values. Entry 0 stands for
// TRACK_LOADED and is null, which is why load_track_file tests for success before it shows a
// message.
const char* const LOAD_MESSAGES[] = {
    nullptr,
    "'PCTRACKR.DEL'is not found.",
    "'PCTRACKR.DEL' is too large.",
    "Out of memory.",
    "Disk I/O error.",
    "'PCTRACKR.DEL' is damaged.",
};

}  // namespace

// The drive counts from zero, so 2 opens "C:\PCTRACKR.DEL". A failed open of whatever kind comes
// back as TRACK_NOT_FOUND.
int read_track_file(int drive, TrackFile& file) {
    file.bytes.clear();
    char path[] = "d:\\PCTRACKR.DEL";
    path[0] = static_cast<char>('A' + drive);
    int handle = -1;
    if (platform::dos_open(path, platform::DOS_OPEN_READ_WRITE, handle) != platform::DOS_OK) return TRACK_NOT_FOUND;
    uint32_t size = 0;
    uint32_t position = 0;
    int result = TRACK_LOADED;
    // The seek to the end yields the size; the second puts the position back to 0, or the read
    // would start behind the last byte.
    if (platform::dos_seek(handle, 0, platform::DOS_SEEK_END, size) != platform::DOS_OK ||
        platform::dos_seek(handle, 0, platform::DOS_SEEK_SET, position) != platform::DOS_OK) {
        result = TRACK_READ_ERROR;
    } else if (size > TRACK_FILE_LIMIT) {
        result = TRACK_TOO_LARGE;
    } else {
        // Caught here rather than passed on, so that the handle is still closed below.
        try {
            file.bytes.assign(size, 0);
        } catch (const std::bad_alloc&) {
            result = TRACK_NO_MEMORY;
        }
    }
    uint32_t done = 0;
    if (result == TRACK_LOADED && size > 0 &&
        platform::dos_read(handle, file.bytes.data(), size, done) != platform::DOS_OK)
        result = TRACK_READ_ERROR;
    // Only read: the file is closed at once, so nothing it holds can be written back.
    platform::dos_close(handle);
    if (result != TRACK_LOADED) {
        file.bytes.clear();
        return result;
    }
    // A short read cuts the block to what arrived; otherwise slots() would count the zero filler
    // as records.
    file.bytes.resize(std::min(done, size));
    if (file.slots() == 0 || first_track_slot(file) == TRACK_NO_SLOT) {
        file.bytes.clear();
        return TRACK_UNUSABLE;
    }
    return TRACK_LOADED;
}

int load_track_file(int drive, TrackFile& file) {
    const int result = read_track_file(drive, file);
    if (result != TRACK_LOADED) message_box(LOAD_MESSAGE_COLUMN, LOAD_MESSAGE_ROW, LOAD_MESSAGES[result], MB_NOTICE);
    return result;
}

