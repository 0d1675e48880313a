// tavi-samples: writes the named sample volumes. tavi-samples NAME FILE, or --list.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "samples/catalog.h"

namespace {

void print_usage(std::FILE* out) {
    std::fprintf(out,
                 "usage: tavi-samples NAME FILE   write the sample volume NAME into the image FILE\n"
                 "       tavi-samples --list\n"
                 "      --list          list the sample volumes\n"
                 "  -h, --help          show this text\n");
}

void print_list() {
    for (const samples::Sample& s : samples::catalog()) std::printf("%-12s %s\n", s.name, s.description);
}

// The image goes into a new file beside the target and is renamed over it when complete, so
// a failed run leaves no half-written image. Only regular files are replaced: a sample is
// never written over a device or a directory by mistake.
int write_image(const std::string& path, const std::vector<uint8_t>& bytes) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
        std::fprintf(stderr, "tavi-samples: %s exists and is not a regular file; not replaced\n", path.c_str());
        return 1;
    }
    // A stale work file, or a link planted under its name, is removed, never written through.
    const std::string partial = path + ".partial";
    if (::unlink(partial.c_str()) != 0 && errno != ENOENT) {
        std::fprintf(stderr, "tavi-samples: cannot remove %s: %s\n", partial.c_str(), std::strerror(errno));
        return 1;
    }
    const int fd = ::open(partial.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    std::FILE* out = fd >= 0 ? ::fdopen(fd, "wb") : nullptr;
    if (!out) {
        std::fprintf(stderr, "tavi-samples: cannot create %s: %s\n", partial.c_str(), std::strerror(errno));
        if (fd >= 0) ::close(fd);
        return 1;
    }
    bool written = std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
    written = std::fflush(out) == 0 && written && ::fsync(fd) == 0;
    const bool closed = std::fclose(out) == 0;
    if (!written || !closed || std::rename(partial.c_str(), path.c_str()) != 0) {
        std::fprintf(stderr, "tavi-samples: cannot write %s: %s\n", path.c_str(), std::strerror(errno));
        std::remove(partial.c_str());
        return 1;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 2 && (std::strcmp(argv[1], "--list") == 0)) {
        print_list();
        return 0;
    }
    if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        print_usage(stdout);
        return 0;
    }
    if (argc != 3) {
        print_usage(stderr);
        return 2;
    }
    const samples::Sample* sample = samples::find_sample(argv[1]);
    if (!sample) {
        std::fprintf(stderr, "tavi-samples: no sample volume named '%s'; these are known:\n", argv[1]);
        for (const samples::Sample& s : samples::catalog()) std::fprintf(stderr, "  %s\n", s.name);
        return 2;
    }
    return write_image(argv[2], sample->make());
}
