// Directory entries whose start cluster waits for the FAT: how they follow later moves of the
// same check. How they reach the disk with the FAT is the volume session's test.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <vector>

#include "disk/start_changes.h"
#include "platform/drive/drive_setup.h"
#include "support/small_disk.h"
#include "support/volume.h"

namespace disk_test {
namespace {

bool same(const StartChange& a, const StartChange& b) {
    return a.sector == b.sector && a.offset == b.offset && a.from == b.from && a.to == b.to;
}

// A later cluster of the same check moves too: an entry that lies in it follows it into its
// copy (or goes with it when it is cut out), and a start that was the moved cluster becomes
// the copy (or the cluster that follows it).
TEST(StartChanges, a_change_follows_a_later_move_of_its_entry_or_its_start) {
    const struct {
        const char* name;
        uint16_t cluster, copy, next;
        std::vector<StartChange> before, after;
    } cases[] = {
        {"entry in the moved cluster", 40, 90, 41, {{33 + 38, 64, 10, 20}}, {{33 + 88, 64, 10, 20}}},
        {"entry in a cut cluster", 40, 0, 41, {{33 + 38, 64, 10, 20}}, {}},
        {"start is the moved cluster", 20, 91, 21, {{19, 32, 10, 20}}, {{19, 32, 10, 91}}},
        {"start is a cut cluster", 20, 0, 21, {{19, 32, 10, 20}}, {{19, 32, 10, 21}}},
        {"unrelated", 50, 92, 51, {{19, 32, 10, 20}}, {{19, 32, 10, 20}}},
    };
    DriveParams params;   // one sector per cluster, cluster 2 at sector 33
    params.first_data_sector = 33;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<StartChange> changes = c.before;
        follow_moved_cluster(changes, params, c.cluster, c.copy, c.next);
        ASSERT_EQ(changes.size(), c.after.size());
        for (std::size_t i = 0; i < changes.size(); ++i) EXPECT_TRUE(same(changes[i], c.after[i])) << i;
    }
}

TEST(StartChanges, an_entry_changed_twice_keeps_one_change_from_its_disk_value) {
    std::vector<StartChange> changes;
    add_start_change(changes, {19, 32, 10, 20});
    add_start_change(changes, {19, 32, 20, 30});
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_TRUE(same(changes[0], {19, 32, 10, 30}));
    EXPECT_EQ(start_after_changes(10, changes), 30);
    EXPECT_EQ(start_after_changes(11, changes), 11);
}

// The entries are written only once the disk holds them: a disk reset that fails (a write-back
// the device refused, on a full file system under a loop device) fails the write of the entries
// instead of being taken for done.
TEST(StartChangesOnDisk, a_disk_reset_that_fails_fails_the_write) {
    tavi_test::TempDir dir;
    tavi_test::SmallFileSystem fs(dir.file("fs"), 256);
    if (!fs.ok()) GTEST_SKIP() << fs.why();
    const std::string backing = fs.file("disk.img");
    const int fd = ::open(backing.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, 1440 * 1024), 0);
    ::close(fd);
    ASSERT_TRUE(fs.fill());
    tavi_test::LoopDevice loop(backing);
    if (!loop.ok()) GTEST_SKIP() << loop.why();
    platform::clear_drives();
    ASSERT_TRUE(tavi_test::mount('A', loop.path()));
    DriveParams params{};
    params.bytes_per_sector = 512;
    // Another program's write into the device's cache, which the device cannot write back.
    const int other = ::open(loop.path().c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(other, 0);
    const std::vector<uint8_t> mark(512, 0xCD);
    ASSERT_EQ(::pwrite(other, mark.data(), mark.size(), 100 * 512), 512);
    ::close(other);
    EXPECT_EQ(write_start_changes(0, params, {}), -1);
    platform::clear_drives();
}

}  // namespace
}  // namespace disk_test
