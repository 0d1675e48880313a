// Copying a 32 MB file from one FAT16 image to another through copy_file and the DOS file
// services, side by side with mtools doing the same through a pipe:
//   mcopy -i A.img ::BIG.BIN - | mcopy -i B.img - ::BIG.BIN
// Both report bytes per second. The copy through the file services makes every write durable
// before it returns (a disk reset at the end of every call); mtools leaves its writes in the
// page cache, so a third line shows the pipe followed by a sync of the target image. A fourth
// line is the FAT editor's Temp of BIG.BIN's chain into B:, through the same file services.
//
// The images are made once per run in $TMPDIR (or /tmp) with mkfs.fat and mcopy.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "console/frame.h"
#include "disk/directory.h"
#include "disk/volume_session.h"
#include "fat/fat_editor.h"
#include "platform/dos_files.h"
#include "platform/drives.h"
#include "platform/headless.h"

namespace {

constexpr uint32_t kFileBytes = 32u << 20;
constexpr unsigned kImageKb = 96 * 1024;   // FAT16 with 2 KB clusters

struct Images {
    std::string folder;
    std::string a, b;
    bool ready = false;
    Images() {
        const char* tmp = std::getenv("TMPDIR");
        folder = std::string(tmp && *tmp ? tmp : "/tmp") + "/tavi-bench-copy-" + std::to_string(getpid());
        std::filesystem::create_directories(folder);
        a = folder + "/A.img";
        b = folder + "/B.img";
        const std::string big = folder + "/big.bin";
        std::vector<char> bytes(kFileBytes);
        for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 13 + (i >> 11));
        std::ofstream(big, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        ::setenv("MTOOLS_SKIP_CHECK", "1", 1);
        const std::string make = "mkfs.fat -C -F 16 -s 4 '" + a + "' " + std::to_string(kImageKb) + " >/dev/null && " +
                                 "mkfs.fat -C -F 16 -s 4 '" + b + "' " + std::to_string(kImageKb) + " >/dev/null && " +
                                 "mcopy -i '" + a + "' '" + big + "' ::BIG.BIN";
        std::string error;
        ready = std::system(make.c_str()) == 0 && platform::add_drive("A=" + a, error) &&
                platform::add_drive("B=" + b, error);
        std::filesystem::remove(big);
    }
    ~Images() {
        platform::clear_drives();
        std::filesystem::remove_all(folder);
    }
};

Images& images() {
    static Images instance;
    return instance;
}

void BM_copy_file_between_images(benchmark::State& state) {
    Images& i = images();
    if (!i.ready) {
        state.SkipWithError("images not made (mkfs.fat, mcopy)");
        return;
    }
    for (auto _ : state) {
        if (copy_file("A:\\BIG.BIN", "B:\\BIG.BIN", kFileBytes, 0x5A21, 0x6000, ATTR_ARCHIVE) != 0) {
            state.SkipWithError("copy_file failed");
            return;
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kFileBytes);
}
BENCHMARK(BM_copy_file_between_images)->Unit(benchmark::kMillisecond)->UseRealTime();

void run_pipe(benchmark::State& state, bool then_sync) {
    Images& i = images();
    if (!i.ready) {
        state.SkipWithError("images not made (mkfs.fat, mcopy)");
        return;
    }
    std::string command = "mcopy -i '" + i.a + "' ::BIG.BIN - | mcopy -o -i '" + i.b + "' - ::BIG.BIN";
    if (then_sync) command += " && sync '" + i.b + "'";
    for (auto _ : state) {
        if (std::system(command.c_str()) != 0) {
            state.SkipWithError("mcopy failed");
            return;
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kFileBytes);
}

void BM_mcopy_pipe(benchmark::State& state) { run_pipe(state, false); }
BENCHMARK(BM_mcopy_pipe)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_mcopy_pipe_then_sync(benchmark::State& state) { run_pipe(state, true); }
BENCHMARK(BM_mcopy_pipe_then_sync)->Unit(benchmark::kMillisecond)->UseRealTime();

// BIG.BIN is the first file of A:, from cluster 2: Shift+F2 there, the name, then Quit.
void BM_fat_editor_temp_into_an_image(benchmark::State& state) {
    namespace hl = platform::headless;
    VolumeSession session;
    if (!images().ready || open_session(session, 0) != SESSION_OK) {
        state.SkipWithError("images not made (mkfs.fat, mcopy)");
        return;
    }
    std::vector<hl::ScriptKey> keys{hl::fn(2, hl::kShift)};
    for (const hl::ScriptKey key : hl::type("B:\\T.BIN")) keys.push_back(key);
    keys.push_back(hl::kEnter);
    keys.push_back(hl::kEsc);
    for (auto _ : state) {
        hl::start(keys);
        draw_frame();
        uint16_t start = 2;
        fat_editor(session, start);
        uint32_t size = 0;
        if (hl::keys_left() != 0 || platform::dos_file_size("B:\\T.BIN", size) != platform::DOS_OK ||
            size != kFileBytes) {
            state.SkipWithError("Temp did not copy the whole chain");
            return;
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kFileBytes);
}
BENCHMARK(BM_fat_editor_temp_into_an_image)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
