#include "platform/dosfs/dos_stream.h"

#include <cstdint>
#include <limits>

#include "platform/dosfs/dos_files.h"

namespace platform {
namespace {

struct StreamHandle {
    int handle = -1;
};

ssize_t read_cookie(void* cookie, char* buffer, std::size_t size) {
    auto* stream = static_cast<StreamHandle*>(cookie);
    const uint32_t wanted = static_cast<uint32_t>(std::min<std::size_t>(size, std::numeric_limits<uint32_t>::max()));
    uint32_t done = 0;
    if (dos_read(stream->handle, buffer, wanted, done) != DOS_OK) return -1;
    return static_cast<ssize_t>(done);
}

int seek_cookie(void* cookie, off64_t* offset, int whence) {
    auto* stream = static_cast<StreamHandle*>(cookie);
    const int origin = whence == SEEK_SET ? DOS_SEEK_SET : whence == SEEK_CUR ? DOS_SEEK_CURRENT : DOS_SEEK_END;
    uint32_t position = 0;
    if (dos_seek(stream->handle, *offset, origin, position) != DOS_OK) return -1;
    *offset = position;
    return 0;
}

int close_cookie(void* cookie) {
    auto* stream = static_cast<StreamHandle*>(cookie);
    const int result = dos_close(stream->handle) == DOS_OK ? 0 : -1;
    delete stream;
    return result;
}

}  // namespace

std::FILE* dos_open_read_stream(const std::string& path) {
    int handle = -1;
    if (dos_open(path, DOS_OPEN_READ, handle) != DOS_OK) return nullptr;
    auto* stream = new StreamHandle{handle};
    cookie_io_functions_t functions{};
    functions.read = read_cookie;
    functions.seek = seek_cookie;
    functions.close = close_cookie;
    std::FILE* file = fopencookie(stream, "rb", functions);
    if (file == nullptr) {
        dos_close(handle);
        delete stream;
    }
    return file;
}

}  // namespace platform
