// Disks that refuse writes: a small file system of its own (a tmpfs mounted for the test) that
// can be filled up, and a loop device over a file on it. A write through the loop device into a
// hole of that file lands in the page cache and is lost when it is written back, as on a disk
// that refuses it. Both need root (mount, losetup); where the machine cannot make them, ok() is
// false and why() says why, for GTEST_SKIP().
//
//   tavi_test::SmallFileSystem fs(dir.file("fs"), 512);
//   if (!fs.ok()) GTEST_SKIP() << fs.why();
//   ... make fs.file("disk.img") sparse, then ASSERT_TRUE(fs.fill());
//   tavi_test::LoopDevice loop(fs.file("disk.img"));
//   if (!loop.ok()) GTEST_SKIP() << loop.why();
//   ASSERT_TRUE(tavi_test::mount('A', loop.path()));
#pragma once

#include <gtest/gtest.h>

#include <string>

namespace tavi_test {

class SmallFileSystem {
public:
    SmallFileSystem(const std::string& folder, unsigned size_kb);   // creates folder and mounts it
    ~SmallFileSystem();                                              // unmounts it (lazily)
    SmallFileSystem(const SmallFileSystem&) = delete;
    SmallFileSystem& operator=(const SmallFileSystem&) = delete;
    bool ok() const { return mounted_; }
    const std::string& why() const { return why_; }
    std::string file(const std::string& name) const { return folder_ + "/" + name; }
    // Fills the free space with a file of its own: no further block can be allocated.
    testing::AssertionResult fill() const;

private:
    std::string folder_;
    std::string why_;
    bool mounted_ = false;
};

class LoopDevice {
public:
    explicit LoopDevice(const std::string& backing_file);   // losetup --find --show
    ~LoopDevice();                                          // losetup --detach
    LoopDevice(const LoopDevice&) = delete;
    LoopDevice& operator=(const LoopDevice&) = delete;
    bool ok() const { return !path_.empty(); }
    const std::string& why() const { return why_; }
    const std::string& path() const { return path_; }

private:
    std::string path_;
    std::string why_;
};

}  // namespace tavi_test
