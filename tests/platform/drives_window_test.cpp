// Sequential reads are served from a read-ahead window; it must never show the disk other than
// it is: writes reach it, failing sectors still fail, missing sectors are still missing.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstring>

#include "platform/drive/drive_services.h"
#include "platform/drive/drive_setup.h"
#include "platform/process/process.h"
#include "support/small_disk.h"
#include "support/volume.h"

namespace {

// Reads an image one sector at a time to start read-ahead, changes the data behind the window, and
// checks that the next read shows the new bytes. Changes come through the same drive, another
// letter, a child program or a plain descriptor, and also concern sectors that must fail. The
// order matters throughout: mount, scan a few sectors so that a window exists, change something
// ahead, then read on. The change count is checked too, since it tells screens to redraw.
constexpr uint32_t SECTORS = 4096;   // 2 MB: several windows long

class ReadWindow : public tavi_test::VolumeTest {
protected:
    void SetUp() override {
        VolumeTest::SetUp();
        image = dir.file("w.img");
        std::vector<uint8_t> bytes(SECTORS * 512ull, 0);
        // The stamp lies at byte 100, clear of the 24-byte head copied in below, and leaves byte 0
        // free for the marks the tests write.
        for (uint32_t s = 0; s < SECTORS; ++s) std::memcpy(&bytes[s * 512ull + 100], &s, sizeof s);
        const uint8_t head[] = {0xEB, 0x3C, 0x90, 'M', 'S', 'D', 'O', 'S', '5', '.', '0', 0x00, 0x02, 0x04,
                                0x01, 0x00, 0x02, 0x00, 0x02, 0x00, 0x10, 0xF8, 0x03, 0x00};
        std::memcpy(bytes.data(), head, sizeof head);
        ASSERT_TRUE(tavi_test::write_file_bytes(image, bytes));
    }
    // Reads sectors first..last one at a time, as a search does; the sectors whose reads failed.
    std::vector<uint32_t> scan(int drive, uint32_t first, uint32_t last) {
        std::vector<uint32_t> failed;
        std::vector<uint8_t> sector(512);
        for (uint32_t s = first; s <= last; ++s) {
            if (platform::dos_absolute_read(drive, s, 1, sector.data()) != 0) {
                failed.push_back(s);
                continue;
            }
            last_sector = sector;
            uint32_t stamp = 0;
            std::memcpy(&stamp, &sector[100], sizeof stamp);
            // A sector starting with 0xAB was marked by a test and need not carry its number. The
            // scan thus accepts a marked sector in its old state as well as its new one, which is
            // why tests follow it with first_byte.
            if (s != 0 && stamp != s && sector[0] != 0xAB) failed.push_back(s);   // wrong bytes
        }
        return failed;
    }
    // A failed read is recorded as a test failure and then returns 0 from the zeroed buffer, so an
    // expected 0x00 cannot hide it.
    uint8_t first_byte(int drive, uint32_t s) {
        std::vector<uint8_t> sector(512);
        EXPECT_EQ(platform::dos_absolute_read(drive, s, 1, sector.data()), 0);
        return sector[0];
    }
    std::string image;
    std::vector<uint8_t> last_sector;
};

TEST_F(ReadWindow, sequential_reads_give_every_sector_its_own_bytes) {
    ASSERT_TRUE(tavi_test::mount('A', image, ",ro"));
    EXPECT_TRUE(scan(0, 1, SECTORS - 1).empty());
    std::vector<uint8_t> two(1024);
    // After the scan has reached the end, the read goes back and takes two sectors at once. The
    // second one's number shows that the offset within the transfer is right.
    ASSERT_EQ(platform::dos_absolute_read(0, 3000, 2, two.data()), 0);   // a jump back
    uint32_t stamp = 0;
    std::memcpy(&stamp, &two[512 + 100], sizeof stamp);
    EXPECT_EQ(stamp, 3001u);
}

TEST_F(ReadWindow, a_write_inside_the_window_is_read_back) {
    ASSERT_TRUE(tavi_test::mount('A', image));
    ASSERT_TRUE(scan(0, 1, 10).empty());   // the window now reaches far past sector 10
    std::vector<uint8_t> mark(2 * 512, 0xAB);
    // Written ahead of the scan, where the bytes may already have been read in. Stale ones would
    // still pass the scan below, so the first bytes are checked separately; 202 shows the change
    // stops where it should.
    ASSERT_EQ(platform::dos_absolute_write(0, 200, 2, mark.data()), 0);
    EXPECT_TRUE(scan(0, 11, 300).empty());
    EXPECT_EQ(first_byte(0, 200), 0xAB);
    EXPECT_EQ(first_byte(0, 201), 0xAB);
    EXPECT_EQ(first_byte(0, 202), 0x00);
}

TEST_F(ReadWindow, another_drive_on_the_same_image_sees_the_write) {
    ASSERT_TRUE(tavi_test::mount('A', image));
    ASSERT_TRUE(tavi_test::mount('B', image, ",ro"));
    // The window belongs to B while the write goes through A, so updating only the writing drive's
    // window would leave B with old bytes.
    ASSERT_TRUE(scan(1, 1, 10).empty());
    std::vector<uint8_t> mark(512, 0xAB);
    ASSERT_EQ(platform::dos_absolute_write(0, 100, 1, mark.data()), 0);
    EXPECT_TRUE(scan(1, 11, 120).empty());
    EXPECT_EQ(first_byte(1, 100), 0xAB);
}

TEST_F(ReadWindow, a_failed_write_leaves_the_old_bytes_visible) {
    ASSERT_TRUE(tavi_test::mount('A', image, ",badw=50"));
    ASSERT_TRUE(scan(0, 1, 10).empty());
    std::vector<uint8_t> mark(2 * 512, 0xAB);
    // The transfer covers 49 and 50 and fails because of 50. Placing the new data in the window
    // before knowing the result would show bytes the disk does not hold.
    EXPECT_EQ(platform::dos_absolute_write(0, 49, 2, mark.data()), -1);
    EXPECT_TRUE(scan(0, 11, 60).empty());
    EXPECT_EQ(first_byte(0, 50), 0x00);
}

TEST_F(ReadWindow, bad_sectors_inside_the_window_still_fail) {
    ASSERT_TRUE(tavi_test::mount('A', image, ",ro,bad=300+302-303+2000"));
    // Read-ahead fetches good and bad sectors together, yet exactly the listed ones may fail: 301,
    // between two bad ones, must still be readable.
    EXPECT_EQ(scan(0, 1, SECTORS - 1), (std::vector<uint32_t>{300, 302, 303, 2000}));
}

TEST_F(ReadWindow, sectors_past_the_end_of_a_truncated_image_still_fail) {
    std::vector<uint8_t> bytes = tavi_test::read_file_bytes(image);
    // Sectors 0 to 1499 are whole and 1500 has just 200 bytes.
    bytes.resize(1500 * 512 + 200);
    ASSERT_TRUE(tavi_test::write_file_bytes(image, bytes));
    ASSERT_TRUE(tavi_test::mount('A', image, ",ro"));
    const std::vector<uint32_t> failed = scan(0, 1, 1600);
    ASSERT_FALSE(failed.empty());
    EXPECT_EQ(failed.front(), 1500u);
    // 1500 to 1600 inclusive makes 101 failures, so no sector past the end was answered from
    // leftover window contents.
    EXPECT_EQ(failed.size(), 101u);
}

TEST_F(ReadWindow, disk_reset_shows_what_another_program_wrote) {
    ASSERT_TRUE(tavi_test::mount('A', image, ",ro"));
    ASSERT_TRUE(scan(0, 1, 10).empty());
    const int fd = ::open(image.c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    const uint8_t mark = 0xAB;
    ASSERT_EQ(::pwrite(fd, &mark, 1, 20 * 512), 1);
    ::close(fd);
    // The reset must discard what was read ahead, so that the next read goes to the file.
    platform::dos_disk_reset();
    EXPECT_EQ(first_byte(0, 20), 0xAB);
}

TEST_F(ReadWindow, reads_after_a_child_program_show_what_it_wrote) {
    ASSERT_TRUE(tavi_test::mount('A', image, ",ro"));
    ASSERT_TRUE(scan(0, 1, 10).empty());
    // The shell's printf turns octal 253 into the byte 0xAB. conv=notrunc matters: without it dd
    // would cut the image off after the written byte.
    const std::string command = "printf '\\253' | dd of='" + image + "' bs=1 seek=" +
                                std::to_string(20 * 512) + " conv=notrunc status=none";
    ASSERT_EQ(platform::run_program({"/bin/sh", "-c", command}, platform::TerminalHandOver::KEEP), 0);
    EXPECT_EQ(first_byte(0, 20), 0xAB);
}

// Another program (here plain file I/O on a descriptor of its own, as mtools or a tool run beside
// the editor would write) changes sectors the window holds, with no disk reset in between.
void write_outside(const std::string& path, uint32_t sector, uint8_t byte) {
    // Opened without truncation, so only one byte changes. A failed assertion here ends this
    // helper but not the test that called it.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0) << path;
    ASSERT_EQ(::pwrite(fd, &byte, 1, sector * 512ll), 1);
    ::close(fd);
}

TEST_F(ReadWindow, bytes_another_program_changed_are_never_served) {
    // Runs once read-only and once writable, since both kinds of drive may keep a window.
    for (const char* options : {",ro", ""}) {
        ASSERT_TRUE(tavi_test::mount('A', image, options));
        ASSERT_TRUE(scan(0, 1, 10).empty());   // the window reaches far past sector 20
        uint64_t seen = platform::drive_change_count(0);
        write_outside(image, 20, 0xAB);
        write_outside(image, 5, 0xAB);          // behind the scan, inside the window
        EXPECT_EQ(first_byte(0, 5), 0xAB) << options;
        EXPECT_TRUE(scan(0, 11, 30).empty());
        EXPECT_EQ(first_byte(0, 20), 0xAB) << options;
        EXPECT_NE(platform::drive_change_count(0), seen) << "screens must notice the outside write";
        // The count moves without any read in between, too.
        seen = platform::drive_change_count(0);
        write_outside(image, 40, 0xAB);
        // Asking for the count is enough to notice the outside write; a screen that only polls the
        // count would otherwise never redraw.
        EXPECT_NE(platform::drive_change_count(0), seen);
        EXPECT_EQ(first_byte(0, 40), 0xAB);
        seen = platform::drive_change_count(0);
        EXPECT_EQ(platform::drive_change_count(0), seen) << "no change, no count";
        platform::clear_drives();
        // Puts the zeros back after the drives are gone, or the second pass would find 0xAB there
        // before writing it.
        write_outside(image, 5, 0x00);
        write_outside(image, 20, 0x00);
        write_outside(image, 40, 0x00);
    }
}

TEST_F(ReadWindow, a_device_window_lasts_one_sequential_scan) {
    tavi_test::LoopDevice loop(image);
    if (!loop.ok()) GTEST_SKIP() << loop.why();
    ASSERT_TRUE(tavi_test::mount('A', loop.path(), ",ro"));
    ASSERT_TRUE(scan(0, 1, 10).empty());
    // Sector 5 was already passed by the scan. Reading it again breaks the sequence, and the
    // answer has to come from the device rather than from bytes kept earlier.
    write_outside(loop.path(), 5, 0xAB);
    EXPECT_EQ(first_byte(0, 5), 0xAB);      // no longer the scan: read from the device
    EXPECT_TRUE(scan(0, 6, SECTORS - 1).empty());   // a new scan, windows and all
    // loop is destroyed at the end of this body, before the fixture's TearDown, so the drive has
    // to release the device here.
    platform::clear_drives();
}

TEST_F(ReadWindow, a_device_under_two_writable_letters_is_opened_once) {
    tavi_test::LoopDevice loop(image);
    if (!loop.ok()) GTEST_SKIP() << loop.why();
    ASSERT_TRUE(tavi_test::mount('A', loop.path()));
    ASSERT_TRUE(tavi_test::mount('B', loop.path())) << "an exclusive open of our own is no other user";
    ASSERT_TRUE(scan(1, 1, 10).empty());
    const uint64_t seen = platform::drive_change_count(1);
    std::vector<uint8_t> mark(512, 0xAB);
    ASSERT_EQ(platform::dos_absolute_write(0, 11, 1, mark.data()), 0);
    // The write went through A, but B shows the same device and its count must move as well.
    EXPECT_NE(platform::drive_change_count(1), seen);
    EXPECT_TRUE(scan(1, 11, 20).empty());
    EXPECT_EQ(first_byte(1, 11), 0xAB);
    platform::clear_drives();
}

}  // namespace
