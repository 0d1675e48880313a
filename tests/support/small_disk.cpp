/*
 * Sets up a tmpfs mount and a loop device through mount and losetup. Each constructor stops at the
 * first step that fails and stores the reason instead of throwing, and each destructor undoes only
 * a mount or an attachment that was completed.
 */
#include "support/small_disk.h"

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "support/volume.h"

namespace tavi_test {

SmallFileSystem::SmallFileSystem(const std::string& folder, unsigned size_kb) : folder_(folder) {
    if (::geteuid() != 0) {
        why_ = "mounting a small file system needs root";
        return;
    }
    // A folder that is already there serves as the mount point.
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
        why_ = folder + ": " + std::strerror(errno);
        return;
    }
    const std::string options = "size=" + std::to_string(size_kb) + "k,mode=0700";
    if (::mount("tavi-test", folder.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) != 0) {
        why_ = std::string("this machine cannot mount a tmpfs: ") + std::strerror(errno);
        return;
    }
    mounted_ = true;
}

SmallFileSystem::~SmallFileSystem() {
    // MNT_DETACH works even while a file on the mount is open, such as one behind a loop device;
    // the kernel lets go of it after the last use.
    if (mounted_) ::umount2(folder_.c_str(), MNT_DETACH);
}

testing::AssertionResult SmallFileSystem::fill() const {
    const std::string path = file("filler");
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return testing::AssertionFailure() << path << ": " << std::strerror(errno);
    const std::vector<char> chunk(4096, 'F');
    for (;;) {
        const ssize_t put = ::write(fd, chunk.data(), chunk.size());
        // A short write counts as progress, so the loop ends only once a write puts nothing.
        if (put > 0) continue;
        // Saved first, since close may change errno.
        const int code = errno;
        ::close(fd);
        if (put < 0 && code == ENOSPC) return testing::AssertionSuccess();
        return testing::AssertionFailure() << path << ": " << (put < 0 ? std::strerror(code) : "no progress");
    }
}

LoopDevice::LoopDevice(const std::string& backing_file) {
    if (::geteuid() != 0) {
        why_ = "setting up a loop device needs root";
        return;
    }
    if (!have_tool("losetup")) {
        why_ = "losetup is not installed";
        return;
    }
    ToolRun run = run_tool("losetup", {"--find", "--show", backing_file});
    while (!run.output.empty() && (run.output.back() == '\n' || run.output.back() == ' ')) run.output.pop_back();
    // Error messages share this output, so a warning printed ahead of the device path fails the
    // test for "/dev/" and ends up in why().
    if (run.status != 0 || run.output.rfind("/dev/", 0) != 0) {
        why_ = "this machine cannot set up a loop device: " + run.output;
        return;
    }
    path_ = run.output;
}

LoopDevice::~LoopDevice() {
    if (!path_.empty()) run_tool("losetup", {"--detach", path_});
}

}  // namespace tavi_test
