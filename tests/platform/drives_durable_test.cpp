// A confirmed write counts as done only once the disk has it. A loop device over a sparse file on
// a full file system takes a write into its page cache and loses it when the page is written
// back; a sparse image on the full file system refuses the write at once. Both must show as a
// failed write, never as a written sector.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/drive/drive_services.h"
#include "platform/drive/drive_setup.h"
#include "support/small_disk.h"
#include "support/volume.h"

namespace {

constexpr off_t DISK_BYTES = 1440 * 1024;
constexpr uint32_t HOLE_SECTOR = 100;   // inside the hole of the sparse file

class RefusingDisk : public tavi_test::VolumeTest {
protected:
    void SetUp() override {
        VolumeTest::SetUp();
        fs = std::make_unique<tavi_test::SmallFileSystem>(dir.file("fs"), 256);
        if (!fs->ok()) GTEST_SKIP() << fs->why();
        backing = fs->file("disk.img");
        const int fd = ::open(backing.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        ASSERT_GE(fd, 0);
        const std::vector<uint8_t> first(4096, 0);
        ASSERT_EQ(::pwrite(fd, first.data(), first.size(), 0), static_cast<ssize_t>(first.size()));
        ASSERT_EQ(::ftruncate(fd, DISK_BYTES), 0);
        ::close(fd);
        ASSERT_TRUE(fs->fill());
        loop = std::make_unique<tavi_test::LoopDevice>(backing);
        if (!loop->ok()) GTEST_SKIP() << loop->why();
    }
    void TearDown() override {
        platform::clear_drives();   // before the loop device goes
        loop.reset();
        fs.reset();
        VolumeTest::TearDown();
    }
    std::unique_ptr<tavi_test::SmallFileSystem> fs;
    std::unique_ptr<tavi_test::LoopDevice> loop;
    std::string backing;
};

TEST_F(RefusingDisk, a_write_the_disk_refused_is_reported_as_failed) {
    const std::vector<uint8_t> mark(512, 0xAB);
    for (const std::string& disk : {loop->path(), backing}) {
        platform::clear_drives();
        ASSERT_TRUE(tavi_test::mount('A', disk));
        ASSERT_FALSE(platform::drive_read_only(0));
        const uint64_t before = platform::drive_change_count(0);
        EXPECT_EQ(platform::dos_absolute_write(0, HOLE_SECTOR, 1, mark.data()), -1) << disk;
        EXPECT_NE(std::string(platform::last_io_failure()).find("write error"), std::string::npos)
            << platform::last_io_failure();
        EXPECT_NE(platform::drive_change_count(0), before);   // nobody knows what the sector holds now
        // A sector the disk did take is still written and reported as such.
        EXPECT_EQ(platform::dos_absolute_write(0, 1, 1, mark.data()), 0) << disk << ": " << platform::last_io_failure();
    }
}

TEST_F(RefusingDisk, disk_reset_reports_a_write_back_that_failed) {
    ASSERT_TRUE(tavi_test::mount('A', loop->path()));
    EXPECT_EQ(platform::dos_disk_reset(), 0);
    // Another program's write into the device's cache, not yet written back.
    const int other = ::open(loop->path().c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(other, 0);
    const std::vector<uint8_t> mark(512, 0xCD);
    ASSERT_EQ(::pwrite(other, mark.data(), mark.size(), HOLE_SECTOR * 512), 512);
    ::close(other);
    EXPECT_EQ(platform::dos_disk_reset(), -1);
    EXPECT_NE(std::string(platform::last_io_failure()).find("write error"), std::string::npos)
        << platform::last_io_failure();
}

// Inside a batch the writes are not synced one by one: the disk reset that ends the batch makes
// them durable, and a write-back the disk refuses there fails the whole batch.
TEST_F(RefusingDisk, a_batch_whose_final_sync_fails_is_a_failed_write) {
    ASSERT_TRUE(tavi_test::mount('A', loop->path()));
    const std::vector<uint8_t> mark(512, 0xAB);
    ASSERT_EQ(platform::dos_begin_write_batch(0, HOLE_SECTOR, 2), 0) << platform::last_io_failure();
    EXPECT_EQ(platform::dos_absolute_write(0, HOLE_SECTOR, 1, mark.data()), 0) << platform::last_io_failure();
    EXPECT_EQ(platform::dos_absolute_write(0, HOLE_SECTOR + 1, 1, mark.data()), 0) << platform::last_io_failure();
    EXPECT_EQ(platform::dos_disk_reset(), -1);
    EXPECT_NE(std::string(platform::last_io_failure()).find("write error"), std::string::npos)
        << platform::last_io_failure();
    // The reset ended the batch: the next write is synced by itself and fails at once.
    EXPECT_EQ(platform::dos_absolute_write(0, HOLE_SECTOR + 2, 1, mark.data()), -1);
}

}  // namespace
