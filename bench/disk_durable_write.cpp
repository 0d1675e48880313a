// What a durable sector write costs: the same writes of one sector, 4 KB and 64 KB into an image
// file in $TMPDIR (or /tmp), left in the page cache (pwrite alone, what counted as written
// before), made durable with pwrite + fdatasync, or with one pwritev2 call and RWF_DSYNC; and the
// drive table's own absolute write, which uses the cheaper correct one. The numbers depend on
// the file system and the disk under $TMPDIR: tmpfs makes every form cost the same.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "disk/drive_params.h"
#include "platform/drive/drive_setup.h"

namespace {

constexpr uint32_t IMAGE_SECTORS = 8192;   // 4 MB, written in place so no write allocates
constexpr uint32_t SPREAD_SECTORS = 4096;  // writes move over the first 2 MB

struct Image {
    std::string path;
    int fd = -1;
    bool mounted = false;
    Image() {
        const char* tmp = std::getenv("TMPDIR");
        path = std::string(tmp && *tmp ? tmp : "/tmp") + "/tavi-bench-durable-" + std::to_string(getpid()) + ".img";
        fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        std::vector<uint8_t> zeros(IMAGE_SECTORS * 512u, 0);
        if (fd < 0 || ::pwrite(fd, zeros.data(), zeros.size(), 0) != static_cast<ssize_t>(zeros.size()) ||
            ::fsync(fd) != 0)
            return;
        std::string error;
        mounted = platform::add_drive("A=" + path, error);
    }
    ~Image() {
        platform::clear_drives();
        if (fd >= 0) ::close(fd);
        std::filesystem::remove(path);
    }
};

Image& image() {
    static Image i;
    return i;
}

enum Form { CACHED, FDATASYNC, DSYNC_FLAG, ABSOLUTE_WRITE };

void BM_sector_write(benchmark::State& state, Form form) {
    Image& img = image();
    if (!img.mounted) {
        state.SkipWithError("image not usable");
        return;
    }
    const auto count = static_cast<uint32_t>(state.range(0));
    std::vector<uint8_t> buffer(count * 512u, 0x5A);
    uint32_t sector = 0;
    for (auto _ : state) {
        sector = (sector + count) % SPREAD_SECTORS;
        const off_t at = static_cast<off_t>(sector) * 512;
        bool ok = true;
        switch (form) {
        case CACHED:
            ok = ::pwrite(img.fd, buffer.data(), buffer.size(), at) == static_cast<ssize_t>(buffer.size());
            break;
        case FDATASYNC:
            ok = ::pwrite(img.fd, buffer.data(), buffer.size(), at) == static_cast<ssize_t>(buffer.size()) &&
                 ::fdatasync(img.fd) == 0;
            break;
        case DSYNC_FLAG: {
            iovec piece{buffer.data(), buffer.size()};
            ok = ::pwritev2(img.fd, &piece, 1, at, RWF_DSYNC) == static_cast<ssize_t>(buffer.size());
            break;
        }
        case ABSOLUTE_WRITE:
            ok = absolute_io(ABS_WRITE, 0, sector, static_cast<uint16_t>(count), buffer.data()) == 0;
            break;
        }
        if (!ok) {
            state.SkipWithError("write failed");
            return;
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * count * 512);
}

BENCHMARK_CAPTURE(BM_sector_write, cached, CACHED)->Arg(1)->Arg(8)->Arg(128)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_sector_write, fdatasync, FDATASYNC)->Arg(1)->Arg(8)->Arg(128)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_sector_write, rwf_dsync, DSYNC_FLAG)->Arg(1)->Arg(8)->Arg(128)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_sector_write, absolute_io, ABSOLUTE_WRITE)->Arg(1)->Arg(8)->Arg(128)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
