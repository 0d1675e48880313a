// Absolute sector I/O through the drive table: transfers, failures, fault injection, read-only
// drives, write locks and partition selection.
#include <gtest/gtest.h>

#include <cstdio>

#include <algorithm>
#include <array>
#include <string>
#include <vector>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/drive/drive_services.h"
#include "platform/drive/drive_setup.h"
#include "support/volume.h"

namespace {

using tavi_test::VolumeTest;

// Drives sector reads and writes through mounted image files, then compares the return codes, the
// recorded failure reason and the image's bytes on the host. A test builds an image, mounts it
// under a letter with options such as ,ro or ,part=2, and addresses it by zero-based drive number,
// A being 0. Sector numbers count from the start of the mounted volume, which for a partition is
// not the start of the file. The drive table and the read-only and force-write switches are shared
// by the whole process, so tests that set a switch turn it off again.
constexpr uint32_t DISKETTE_SECTORS = 2880;

// SetUp only writes the image; mounting is left to the tests, because they need different options
// or must alter the file first.
class DriveIo : public VolumeTest {
protected:
    void SetUp() override {
        VolumeTest::SetUp();
        image = dir.file("a.img");
        // A 1.44 MB diskette whose every sector begins with its own number.
        std::vector<uint8_t> bytes(DISKETTE_SECTORS * 512, 0);
        // The number sits at byte 16 of its sector. Sector 0 loses its stamp when the 24-byte head
        // is copied over bytes 0 to 23 below, so stamp checks have to use later sectors.
        for (uint32_t s = 0; s < DISKETTE_SECTORS; ++s) std::memcpy(&bytes[s * 512 + 16], &s, sizeof s);
        const uint8_t head[] = {0xEB, 0x3C, 0x90, 'M', 'S', 'D', 'O', 'S', '5', '.', '0',
                                0x00, 0x02, 0x01, 0x01, 0x00, 0x02, 0xE0, 0x00, 0x40, 0x0B, 0xF0, 0x09, 0x00};
        std::memcpy(bytes.data(), head, sizeof head);
        ASSERT_TRUE(tavi_test::write_file_bytes(image, bytes));
    }
    // index counts sectors within the buffer, not on the disk: after a read starting at 100, index
    // 2 yields 102. Copying with memcpy avoids an unaligned or wrongly typed access.
    static uint32_t stamp(const std::vector<uint8_t>& buffer, uint32_t index) {
        uint32_t value = 0;
        std::memcpy(&value, &buffer[index * 512 + 16], sizeof value);
        return value;
    }
    std::string image;
};

TEST_F(DriveIo, reads_and_writes_sectors_at_their_place) {
    ASSERT_TRUE(tavi_test::mount('A', image));
    std::vector<uint8_t> buffer(3 * 512);
    ASSERT_EQ(platform::dos_absolute_read(0, 100, 3, buffer.data()), 0);
    EXPECT_EQ(stamp(buffer, 0), 100u);
    EXPECT_EQ(stamp(buffer, 2), 102u);
    std::fill(buffer.begin(), buffer.end(), 0xA5);
    // 2879 is the last sector, so this write ends exactly at the end of the file, at byte 1474560.
    ASSERT_EQ(platform::dos_absolute_write(0, 2879, 1, buffer.data()), 0);
    // The reset comes before the file is read back, so the comparison is made on what has reached
    // the image.
    platform::dos_disk_reset();
    const std::vector<uint8_t> after = tavi_test::read_file_bytes(image);
    ASSERT_EQ(after.size(), DISKETTE_SECTORS * 512u);
    EXPECT_EQ(after[2879 * 512], 0xA5);
    EXPECT_EQ(after[2879 * 512 + 511], 0xA5);
    // The last byte of the sector before must still be zero, which shows the write did not begin
    // early.
    EXPECT_EQ(after[2878 * 512 + 511], 0);
}

TEST_F(DriveIo, a_write_into_an_image_replaced_under_its_name_fails) {
    ASSERT_TRUE(tavi_test::mount('A', image));
    const std::vector<uint8_t> original = tavi_test::read_file_bytes(image);
    const std::string copy = dir.file("copy.img");
    ASSERT_TRUE(tavi_test::write_file_bytes(copy, original));
    // rename puts a different file under the mounted name, while a descriptor opened earlier still
    // refers to the old one. A write through it would land in a file that no name leads to, so the
    // drive has to report failure instead of success.
    ASSERT_EQ(::rename(copy.c_str(), image.c_str()), 0);   // cp demo.orig new.img && mv new.img a.img
    std::vector<uint8_t> buffer(512, 0x5A);
    EXPECT_EQ(platform::dos_absolute_write(0, 200, 1, buffer.data()), -1);
    EXPECT_NE(std::string(platform::last_io_failure()).find("replaced"), std::string::npos) << platform::last_io_failure();
    // The file now under the name must not receive the data either.
    EXPECT_EQ(tavi_test::read_file_bytes(image), original);
    // With the name gone altogether there is nothing to compare the open file with, and the write
    // must fail just the same.
    ASSERT_EQ(::unlink(image.c_str()), 0);
    EXPECT_EQ(platform::dos_absolute_write(0, 200, 1, buffer.data()), -1);
}

TEST_F(DriveIo, transfers_that_reach_past_the_volume_fail) {
    ASSERT_TRUE(tavi_test::mount('A', image));
    std::vector<uint8_t> buffer(2 * 512);
    // The first sector is valid and the second is not; the transfer fails as a whole.
    EXPECT_EQ(platform::dos_absolute_read(0, 2879, 2, buffer.data()), -1);
    EXPECT_EQ(platform::dos_absolute_read(0, 2880, 1, buffer.data()), -1);
    // First plus count wraps to 0 in 32 bits here, so a bounds check done in that width would let
    // this through.
    EXPECT_EQ(platform::dos_absolute_read(0, 0xFFFFFFFF, 1, buffer.data()), -1);
    EXPECT_EQ(platform::dos_absolute_write(0, 2880, 1, buffer.data()), -1);
    EXPECT_EQ(tavi_test::read_file_bytes(image).size(), DISKETTE_SECTORS * 512u);
    EXPECT_EQ(platform::dos_absolute_read(1, 0, 1, buffer.data()), -1);   // no drive B:
    // A count of zero succeeds even at sector 2880, one past the end.
    EXPECT_EQ(platform::dos_absolute_read(0, 2880, 0, buffer.data()), 0);  // nothing to move
}

TEST_F(DriveIo, truncated_image_keeps_its_volume_but_missing_sectors_fail) {
    std::vector<uint8_t> bytes = tavi_test::read_file_bytes(image);
    // Leaves sectors 0 to 999 whole and 100 bytes of sector 1000.
    bytes.resize(1000 * 512 + 100);
    ASSERT_TRUE(tavi_test::write_file_bytes(image, bytes));
    ASSERT_TRUE(tavi_test::mount('A', image));
    std::array<uint8_t, platform::DPB_BYTES> block{};
    // The parameter block can still be had, since the volume is described by its boot sector and
    // not by the file's length.
    ASSERT_EQ(platform::dos_get_dpb(0, block.data()), 0);
    std::vector<uint8_t> buffer(2 * 512);
    EXPECT_EQ(platform::dos_absolute_read(0, 999, 1, buffer.data()), 0);
    EXPECT_EQ(platform::dos_absolute_read(0, 999, 2, buffer.data()), -1);   // half a sector is there
    EXPECT_EQ(platform::dos_absolute_read(0, 2000, 1, buffer.data()), -1);
    // Sector 2000 belongs to the volume but lies past the file's end. On the host such a write
    // would extend the file, so it has to be refused beforehand.
    EXPECT_EQ(platform::dos_absolute_write(0, 2000, 1, buffer.data()), -1);
    EXPECT_EQ(tavi_test::read_file_bytes(image).size(), bytes.size());   // the image does not grow
}

// A truncated image opened as if it were whole: the drive table tells how much of the volume
// the image holds, so that the screens can say so and the check can tell missing sectors from
// bad ones. A partial sector at the end is missing; a whole image lacks nothing.
TEST_F(DriveIo, a_truncated_image_tells_how_much_of_its_volume_it_lacks) {
    const struct {
        std::size_t bytes;
        uint64_t present;
    } cases[] = {
        {DISKETTE_SECTORS * 512, DISKETTE_SECTORS},
        {1000 * 512 + 100, 1000},
        {700000, 1367},
    };
    const std::vector<uint8_t> whole = tavi_test::read_file_bytes(image);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bytes);
        std::vector<uint8_t> bytes(whole.begin(), whole.begin() + static_cast<long>(c.bytes));
        ASSERT_TRUE(tavi_test::write_file_bytes(image, bytes));
        ASSERT_TRUE(tavi_test::mount('A', image));
        platform::VolumeExtent extent;
        ASSERT_TRUE(platform::drive_volume_extent(0, extent));
        EXPECT_EQ(extent.volume_sectors, DISKETTE_SECTORS);
        EXPECT_EQ(extent.present_sectors, c.present);
        EXPECT_EQ(extent.sector_bytes, 512u);
        // For the 700000-byte case this is 1513 * 512 = 774656. Added to the file size that
        // exceeds the whole volume by 96, because the partial sector is counted among the missing.
        EXPECT_EQ(extent.missing_bytes(), (DISKETTE_SECTORS - c.present) * 512);
        // The drive lets go of the image before the next case rewrites it with another length.
        platform::clear_drives();
    }
    platform::VolumeExtent none;
    EXPECT_FALSE(platform::drive_volume_extent(1, none));   // no drive B:
    ASSERT_TRUE(tavi_test::mount('C', dir.path()));
    EXPECT_FALSE(platform::drive_volume_extent(2, none));   // a host directory has no volume
}

TEST_F(DriveIo, injected_bad_sectors_fail_only_their_direction) {
    // Both + and : separate items, ranges include both ends, and hexadecimal is accepted: 0x30 is
    // the sector 48 tested below. bad affects reads only, badw writes only.
    ASSERT_TRUE(tavi_test::mount('A', image, ",bad=10+20-22:0x30,badw=40-41"));
    std::vector<uint8_t> buffer(4 * 512);
    struct Case {
        uint32_t first, count;
        int read, write;
    };
    // One bad sector fails the whole transfer. Reading 8 to 10 meets sector 10 and fails, while 38
    // to 39 stops just short of 40 and succeeds in both directions; 39 to 40 then fails for
    // writing.
    const Case cases[] = {{10, 1, -1, 0}, {9, 1, 0, 0},   {8, 3, -1, 0}, {21, 1, -1, 0}, {23, 1, 0, 0},
                          {48, 1, -1, 0}, {38, 2, 0, 0},  {39, 2, 0, -1}, {41, 1, 0, -1}, {42, 4, 0, 0}};
    for (const Case& c : cases) {
        EXPECT_EQ(platform::dos_absolute_read(0, c.first, c.count, buffer.data()), c.read) << c.first;
        EXPECT_EQ(platform::dos_absolute_write(0, c.first, c.count, buffer.data()), c.write) << c.first;
    }
    // The last case succeeds both ways, yet the reason from the earlier failed write at 41 is
    // still there: success does not clear it.
    EXPECT_STREQ(platform::last_io_failure(), "bad sector (injected)");
}

// The read a scan's threads share answers as the absolute read does for every transfer: the
// same bytes, and a failure for an injected bad sector, a transfer past the volume and one
// past a truncated image's end.
TEST_F(DriveIo, the_shared_read_answers_as_the_absolute_read_does) {
    // Sectors 2000 to 2879 now belong to the volume but not to the file, which gives a third way
    // to fail beside the injected sector and the volume's end.
    ASSERT_EQ(::truncate(image.c_str(), 2000 * 512), 0);
    ASSERT_TRUE(tavi_test::mount('A', image, ",bad=40"));
    struct Case {
        uint32_t first;
        uint32_t count;
    };
    // The cases lie on both sides of each limit: 38+2 ends before bad sector 40 and 39+2 includes
    // it; 1990+10 ends with the last present sector and 1995+10 runs past it; 2879+2 leaves the
    // volume itself.
    const Case cases[] = {{0, 1}, {100, 3}, {38, 2}, {39, 2}, {40, 1}, {1990, 10}, {1995, 10}, {2879, 1}, {2879, 2}, {0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.first) + "+" + std::to_string(c.count));
        // At least one sector is allocated so that the zero-count case still passes a real
        // pointer. Both buffers start with the same filler, so a byte that only one of the reads
        // sets shows up as a difference.
        std::vector<uint8_t> plain(std::max(c.count, 1u) * 512, 0xEE), shared(plain);
        const int expected = platform::dos_absolute_read(0, c.first, c.count, plain.data());
        EXPECT_EQ(platform::dos_absolute_read_shared(0, c.first, c.count, shared.data()), expected);
        // Contents are compared only after success; what a failed read leaves in the buffer is not
        // part of the agreement.
        EXPECT_TRUE(expected != 0 || shared == plain);
    }
}

TEST_F(DriveIo, read_only_drives_refuse_every_write_and_leave_the_image_alone) {
    const std::vector<uint8_t> before = tavi_test::read_file_bytes(image);
    std::vector<uint8_t> buffer(512, 0x77);
    ASSERT_TRUE(tavi_test::mount('A', image, ",ro"));
    EXPECT_TRUE(platform::drive_read_only(0));
    EXPECT_EQ(platform::dos_absolute_read(0, 5, 1, buffer.data()), 0);
    EXPECT_EQ(platform::dos_absolute_write(0, 5, 1, buffer.data()), -1);
    EXPECT_STREQ(platform::last_io_failure(), "write protected: the drive was given with ,ro");

    ASSERT_TRUE(tavi_test::mount('B', image));
    // The switch takes effect on B although B was mounted earlier and without ,ro. Its failure
    // text differs from the one for ,ro, so a user can tell which setting to change.
    platform::set_all_read_only(true);
    EXPECT_EQ(platform::dos_absolute_write(1, 5, 1, buffer.data()), -1);
    EXPECT_STREQ(platform::last_io_failure(), "write protected: --read-only");
    // Turned off again because it applies to the whole process and would otherwise outlast this
    // test.
    platform::set_all_read_only(false);
    EXPECT_EQ(tavi_test::read_file_bytes(image), before);
}

// A chmod 444 image was written without comment when the editor ran as root, who may write any
// file: its mode is honoured for everyone, and only ,rw or --force-write write it (where this
// user may write it at all).
TEST_F(DriveIo, an_image_without_write_permission_opens_read_only_even_for_root) {
    ASSERT_EQ(::chmod(image.c_str(), 0444), 0);
    // Root passes the host's permission check whatever the mode, so the outcome of the forced
    // opens below depends on who runs the test.
    const bool may_write_anything = ::geteuid() == 0;
    std::vector<uint8_t> buffer(512);
    ASSERT_TRUE(tavi_test::mount('A', image));
    EXPECT_TRUE(platform::drive_read_only(0));
    EXPECT_EQ(platform::dos_absolute_read(0, 0, 1, buffer.data()), 0);
    EXPECT_EQ(platform::dos_absolute_write(0, 0, 1, buffer.data()), -1);
    EXPECT_NE(std::string(platform::last_io_failure()).find("grants no writes"), std::string::npos)
        << platform::last_io_failure();
    // The same reason is available from the drive's description, without a write having to fail
    // first.
    EXPECT_NE(platform::describe_drive(0).read_only.find("grants no writes"), std::string::npos);

    // The first pass asks for writing with the ,rw option, the second with the process-wide switch
    // and no option.
    for (const bool force : {false, true}) {
        SCOPED_TRACE(force ? "--force-write" : ",rw");
        platform::clear_drives();
        platform::set_force_write(force);
        std::string error;
        const bool added = platform::add_drive("A=" + image + (force ? "" : ",rw"), error);
        // Reset before any check can leave the loop body, so the switch never stays on for later
        // code.
        platform::set_force_write(false);
        if (!may_write_anything) {
            // An ordinary user gets an error rather than a drive quietly opened read-only, because
            // writing was asked for expressly.
            EXPECT_FALSE(added);
            EXPECT_NE(error.find("cannot be opened for writing"), std::string::npos) << error;
            continue;
        }
        ASSERT_TRUE(added) << error;
        EXPECT_FALSE(platform::drive_read_only(0));
        EXPECT_EQ(platform::dos_absolute_write(0, 0, 1, buffer.data()), 0) << platform::last_io_failure();
    }
    std::string error;
    // Contradictory options are refused; neither one wins over the other.
    EXPECT_FALSE(platform::add_drive("A=" + image + ",ro,rw", error));
    EXPECT_NE(error.find("ro and rw"), std::string::npos) << error;
}

TEST_F(DriveIo, another_program_writing_the_image_is_named_as_the_cause) {
    // An open file description of its own, as another program would hold.
    const int other = ::open(image.c_str(), O_RDWR);
    ASSERT_GE(other, 0);
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    // An open-file-description lock conflicts with other descriptions even inside one process, so
    // the test can play the other program itself. An ordinary process-owned lock would not
    // conflict with another one taken by the same process. The zeroed start and length cover the
    // whole file.
    ASSERT_EQ(::fcntl(other, F_OFD_SETLK, &lock), 0);
    std::string error;
    EXPECT_FALSE(platform::add_drive("B=" + image, error));
    EXPECT_NE(error.find("another program has the image open for writing"), std::string::npos) << error;
    // A refused item must leave no half-made drive under its letter.
    EXPECT_FALSE(platform::drive_exists(1));
    // Reading only needs no write lock, so ,ro gets in while the other lock is held.
    EXPECT_TRUE(tavi_test::mount('B', image, ",ro"));
    ::close(other);
    // The read-only drive is dropped first; with the other descriptor closed, a writable mount
    // must now succeed.
    platform::clear_drives();
    EXPECT_TRUE(tavi_test::mount('B', image));
}

TEST_F(DriveIo, one_image_under_two_writable_letters_shares_one_open_file) {
    ASSERT_TRUE(tavi_test::mount('A', image));
    ASSERT_TRUE(tavi_test::mount('B', image)) << "the second letter is this program, not another writer";
    EXPECT_FALSE(platform::drive_read_only(1));
    // Still one writer: another program's lock is refused while either letter holds the image.
    auto locked_by_us = [&] {
        // The probe opens the file anew, so its lock competes with the drive's as a stranger's
        // would. If it is granted, closing the probe gives it up again.
        const int probe = ::open(image.c_str(), O_RDWR);
        struct flock lock {};
        lock.l_type = F_WRLCK;
        lock.l_whence = SEEK_SET;
        const bool refused = ::fcntl(probe, F_OFD_SETLK, &lock) != 0;
        ::close(probe);
        return refused;
    };
    EXPECT_TRUE(locked_by_us());

    std::vector<uint8_t> sector(512);
    // Twenty sequential reads let B read ahead, probably past sector 30, before A writes there.
    for (uint32_t s = 1; s <= 20; ++s) ASSERT_EQ(platform::dos_absolute_read(1, s, 1, sector.data()), 0);  // B: windows
    const uint64_t a_before = platform::drive_change_count(0), b_before = platform::drive_change_count(1);
    std::vector<uint8_t> mark(512, 0x5C);
    ASSERT_EQ(platform::dos_absolute_write(0, 30, 1, mark.data()), 0);
    // A write through one letter must move the change count of both, as each may have the same
    // sectors on display.
    EXPECT_NE(platform::drive_change_count(0), a_before);
    EXPECT_NE(platform::drive_change_count(1), b_before);
    // B carries on its scan over the written sector. The buffer keeps the last sector read, 30,
    // which is what the comparison below looks at.
    for (uint32_t s = 21; s <= 30; ++s) ASSERT_EQ(platform::dos_absolute_read(1, s, 1, sector.data()), 0);
    EXPECT_EQ(sector, mark);

    // The image stays open and locked until its last letter goes.
    ASSERT_TRUE(tavi_test::mount('A', dir.path()));
    EXPECT_TRUE(locked_by_us());
    ASSERT_EQ(platform::dos_absolute_write(1, 31, 1, mark.data()), 0);
    ASSERT_TRUE(tavi_test::mount('B', dir.path()));
    EXPECT_FALSE(locked_by_us());
    EXPECT_EQ(tavi_test::read_file_bytes(image)[31 * 512], 0x5C);
}

TEST_F(VolumeTest, malformed_drive_items_are_refused_with_a_reason) {
    const std::string path = dir.path();
    const char* const items[] = {"",        "A",          "A:",          "1=x",         "A=",        "AB=x",
                                 "A=/no/such/image", "A=@,part=0", "A=@,bad=5-3", "A=@,bad=abc", "A=@,bad=",
                                 "A=@,badw=1++2", "A=@,bad=-4", "A=@,part=x"};
    // Each item is copied because @ is replaced by a directory that exists; that way the items
    // using it are not refused merely for a bad path.
    for (std::string item : items) {
        if (const auto at = item.find('@'); at != std::string::npos) item.replace(at, 1, path);
        std::string error;
        EXPECT_FALSE(platform::add_drive(item, error)) << item;
        EXPECT_FALSE(error.empty()) << item;
    }
    std::string error;
    // The option is well formed this time, and the refusal comes from what the path is.
    EXPECT_FALSE(platform::add_drive("A=" + path + ",bad=1", error));   // a directory has no sectors
    // None of the refused items for A may have left a drive behind.
    EXPECT_FALSE(platform::drive_exists(0));
}

TEST_F(VolumeTest, the_first_drive_added_is_the_current_one_and_letters_are_replaced) {
    // A lower-case letter names the same drive: c is number 2. It stays current when A is added,
    // although A comes first in the alphabet.
    ASSERT_TRUE(tavi_test::mount('c', dir.path()));
    ASSERT_TRUE(tavi_test::mount('A', dir.path()));
    EXPECT_EQ(platform::dos_current_drive(), 2);
    EXPECT_EQ(platform::drive_host_path(2), dir.path());
    // Mounting a letter again replaces its path without an error.
    ASSERT_TRUE(tavi_test::mount('C', "/"));
    EXPECT_EQ(platform::drive_host_path(2), "/");
    platform::clear_drives();
    // With no drives left the current drive falls back to 0.
    EXPECT_EQ(platform::dos_current_drive(), 0);
    EXPECT_FALSE(platform::drive_exists(2));
}

TEST_F(VolumeTest, a_path_with_a_comma_keeps_it) {
    const std::string folder = dir.file("a,b");
    ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
    // The text to split is the path a,b followed by ,ro. Only the trailing part is an option; the
    // comma before b belongs to the folder's name.
    ASSERT_TRUE(tavi_test::mount('D', folder, ",ro"));
    EXPECT_EQ(platform::drive_host_path(3), folder);
}

// ---------------------------------------------------------------------------------------------
// Whole-disk images with a partition table

void put_le32(std::vector<uint8_t>& b, std::size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + static_cast<std::size_t>(i)] = static_cast<uint8_t>(v >> (8 * i));
}

// table_at is the byte offset of the sector holding the table, and index runs from 0 to 3 while
// ,part= counts from 1. Entry 1 of the first table starts at 0x1BE + 16 = 0x1CE. Only type, start
// and length are filled in, followed by the signature that marks the sector as a table.
void set_entry(std::vector<uint8_t>& disk, std::size_t table_at, int index, uint8_t type, uint32_t first, uint32_t count) {
    const std::size_t e = table_at + 0x1BE + static_cast<std::size_t>(index) * 16;
    disk[e + 4] = type;
    put_le32(disk, e + 8, first);
    put_le32(disk, e + 12, count);
    disk[table_at + 0x1FE] = 0x55;
    disk[table_at + 0x1FF] = 0xAA;
}

class Partitions : public VolumeTest {
protected:
    // Partition 1: 1 MB of an unknown file system at LBA 2048; partition 2: a FAT16 volume at
    // LBA 4096; partition 3: an extended partition holding one logical FAT12 volume (number 5).
    void SetUp() override {
        VolumeTest::SetUp();
        // Skipping in SetUp keeps the test body from running, so no test meets a half-built disk.
        if (!tavi_test::have_tool("mkfs.fat")) GTEST_SKIP() << "mkfs.fat is not installed";
        // The size is in kilobytes: 8192 gives the 16384 sectors entered in the table below, and
        // 1440 gives 2880.
        ASSERT_TRUE(tavi_test::make_fat_image(dir.file("p2.img"), 8192, "-F 16 -s 1 -n SECOND"));
        ASSERT_TRUE(tavi_test::make_fat_image(dir.file("p5.img"), 1440, "-F 12 -n LOGICAL"));
        const std::vector<uint8_t> second = tavi_test::read_file_bytes(dir.file("p2.img"));
        const std::vector<uint8_t> logical = tavi_test::read_file_bytes(dir.file("p5.img"));
        disk.assign((4096 + 16384 + 2 + 2880) * 512ull, 0);
        set_entry(disk, 0, 0, 0x83, 2048, 2048);
        // A recognisable first sector lets a test prove it reads partition 1 although no file
        // system is there.
        std::memset(&disk[2048 * 512], 0xEE, 512);
        set_entry(disk, 0, 1, 0x06, 4096, 16384);
        std::copy(second.begin(), second.end(), disk.begin() + 4096 * 512);
        const uint32_t extended = 4096 + 16384;
        // The extended partition starts at sector 20480 and holds its own table sector, one unused
        // sector and the 2880 of the logical volume.
        set_entry(disk, 0, 2, 0x05, extended, 2 + 2880);
        // A logical volume's start is counted from the sector holding its table: 2 here means
        // sector 20482 of the disk.
        set_entry(disk, extended * 512ull, 0, 0x01, 2, 2880);
        std::copy(logical.begin(), logical.end(), disk.begin() + (extended + 2) * 512ll);
        image = dir.file("disk.img");
        ASSERT_TRUE(tavi_test::write_file_bytes(image, disk));
    }
    // Identifies the mounted volume by the label field in its boot sector, eleven bytes padded
    // with spaces and without a terminator. A failed read yields a text no label can match, so the
    // comparison shows the cause.
    std::string volume_label(int drive) {
        std::vector<uint8_t> boot(512);
        if (platform::dos_absolute_read(drive, 0, 1, boot.data()) != 0) return "<unreadable>";
        return std::string(reinterpret_cast<const char*>(&boot[0x2B]), 11);
    }
    std::vector<uint8_t> disk;
    std::string image;
};

TEST_F(Partitions, without_part_the_first_fat_partition_is_taken) {
    ASSERT_TRUE(tavi_test::mount('C', image));
    EXPECT_EQ(volume_label(2), "SECOND     ");
    std::array<uint8_t, platform::DPB_BYTES> block{};
    ASSERT_EQ(platform::dos_get_dpb(2, block.data()), 0);
    // Checks the separate file partition 2 was copied from, so a broken source image is not
    // mistaken for a mounting error.
    EXPECT_TRUE(tavi_test::fsck_clean(dir.file("p2.img")));
}

TEST_F(Partitions, part_selects_primary_and_logical_partitions) {
    ASSERT_TRUE(tavi_test::mount('C', image, ",part=2"));
    EXPECT_EQ(volume_label(2), "SECOND     ");
    ASSERT_TRUE(tavi_test::mount('D', image, ",ro,part=5"));
    EXPECT_EQ(volume_label(3), "LOGICAL    ");
    ASSERT_TRUE(tavi_test::mount('E', image, ",ro,part=1"));
    std::array<uint8_t, platform::DPB_BYTES> block{};
    EXPECT_EQ(platform::dos_get_dpb(4, block.data()), 0xFF);   // not FAT, but its sectors are there
    std::vector<uint8_t> sector(512);
    ASSERT_EQ(platform::dos_absolute_read(4, 0, 1, sector.data()), 0);
    EXPECT_EQ(sector[0], 0xEE);
    // Sector 2048 of this partition would be sector 4096 of the disk, the start of partition 2.
    // The image does contain it, so only the partition's own limit can make the read fail.
    EXPECT_EQ(platform::dos_absolute_read(4, 2048, 1, sector.data()), -1);   // the partition's end
}

TEST_F(Partitions, writes_stay_inside_the_partition) {
    ASSERT_TRUE(tavi_test::mount('C', image, ",part=5"));
    std::vector<uint8_t> sector(512, 0x5A);
    ASSERT_EQ(platform::dos_absolute_write(2, 10, 1, sector.data()), 0);
    EXPECT_EQ(platform::dos_absolute_write(2, 2880, 1, sector.data()), -1);
    platform::clear_drives();
    const std::vector<uint8_t> after = tavi_test::read_file_bytes(image);
    // Sector 10 of the logical volume is 20480 + 2 + 10 = 20492 on the disk.
    const std::size_t at = (4096 + 16384 + 2 + 10) * 512ull;
    EXPECT_EQ(after[at], 0x5A);
    std::vector<uint8_t> expected = disk;
    std::fill(expected.begin() + static_cast<long>(at), expected.begin() + static_cast<long>(at + 512), 0x5A);
    // Comparing the entire image catches a stray write in any other partition or table.
    // EXPECT_TRUE avoids printing some 12 million bytes on failure.
    EXPECT_TRUE(after == expected);
}

TEST_F(Partitions, missing_or_unusable_partitions_are_refused) {
    std::string error;
    // Entry 4 is empty, 3 is only a container for logical volumes, and 6 would need a second
    // logical volume.
    EXPECT_FALSE(platform::add_drive("C=" + image + ",part=4", error));
    EXPECT_NE(error.find("no partition 4"), std::string::npos) << error;
    EXPECT_FALSE(platform::add_drive("C=" + image + ",part=3", error));
    EXPECT_NE(error.find("extended"), std::string::npos) << error;
    EXPECT_FALSE(platform::add_drive("C=" + image + ",part=6", error));
    // A bare volume has no table to choose from, so even part=1 is refused.
    EXPECT_FALSE(platform::add_drive("C=" + dir.file("p2.img") + ",part=1", error));
    EXPECT_NE(error.find("no partition table"), std::string::npos) << error;
}

TEST_F(Partitions, a_table_without_fat_partitions_needs_part) {
    std::vector<uint8_t> only_linux(4096 * 512, 0);
    // The single entry is not a FAT type, so there is nothing to choose by default, and the
    // message has to name the option that makes the choice.
    set_entry(only_linux, 0, 0, 0x83, 2048, 2048);
    ASSERT_TRUE(tavi_test::write_file_bytes(image, only_linux));
    std::string error;
    EXPECT_FALSE(platform::add_drive("C=" + image, error));
    EXPECT_NE(error.find("part=N"), std::string::npos) << error;
}

TEST_F(VolumeTest, a_boot_sector_that_also_carries_a_partition_table_is_a_boot_sector) {
    TAVI_REQUIRE_TOOLS("mkfs.fat");
    const std::string image = dir.file("stick.img");
    // With --mbr=y the first sector is a boot sector and also contains a partition entry. Taking
    // it for a table would send the mount to a partition instead of the volume starting at sector
    // 0.
    ASSERT_TRUE(tavi_test::make_fat_image(image, 16384, "-F 16 --mbr=y -n STICK"));
    ASSERT_TRUE(tavi_test::mount('A', image));
    std::vector<uint8_t> boot(512);
    ASSERT_EQ(platform::dos_absolute_read(0, 0, 1, boot.data()), 0);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&boot[0x2B]), 5), "STICK");
    std::array<uint8_t, platform::DPB_BYTES> block{};
    EXPECT_EQ(platform::dos_get_dpb(0, block.data()), 0);
}

TEST_F(VolumeTest, large_sectors_move_whole_4096_byte_sectors) {
    TAVI_REQUIRE_TOOLS("mkfs.fat");
    const std::string image = dir.file("big.img");
    // 8192 KB in 4096-byte sectors makes 2048 of them, numbered 0 to 2047.
    ASSERT_TRUE(tavi_test::make_fat_image(image, 8192, "-F 12 -S 4096"));
    ASSERT_TRUE(tavi_test::mount('A', image));
    std::vector<uint8_t> sectors(2 * 4096, 0x3C);
    // Sector numbers and counts are in the volume's own sector size: this covers bytes 1228800 to
    // 1236991. With 512-byte units the data would land at byte 153600.
    ASSERT_EQ(platform::dos_absolute_write(0, 300, 2, sectors.data()), 0);
    EXPECT_EQ(platform::dos_absolute_read(0, 2047, 1, sectors.data()), 0);
    EXPECT_EQ(platform::dos_absolute_read(0, 2048, 1, sectors.data()), -1);
    platform::clear_drives();
    const std::vector<uint8_t> after = tavi_test::read_file_bytes(image);
    EXPECT_EQ(after[300 * 4096], 0x3C);
    EXPECT_EQ(after[302 * 4096 - 1], 0x3C);
    EXPECT_EQ(after[302 * 4096], 0);
}

}  // namespace
