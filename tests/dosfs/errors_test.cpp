// DOS's answers when a call cannot be made, and what is left on the disk afterwards.
#include <gtest/gtest.h>

#include "dosfs_fixture.h"
#include "platform/drive/drive_setup.h"

namespace {

using namespace dosfs_test;
using namespace platform;
using tavi_test::fsck_clean;

// Provokes refusals and faults from the DOS file calls on a FAT12 diskette image, then checks the
// result codes and often the image as host tools see it. Before each test SetUp builds a 1440 KB
// image with a label, a directory, a plain file and a read-only one, and mounts it as drive A.
// Tests that need another layout or other mount options call clear_drives first, then rebuild or
// remount the same image path. That path is the shared state: DOS calls reach it through the drive
// letter, while fsck_clean and read_back open the file itself.
class DosErrors : public tavi_test::VolumeTest {
protected:
    void SetUp() override {
        VolumeTest::SetUp();
        image = dir.file("e.img");
        ASSERT_TRUE(tavi_test::make_fat_image(image, 1440, "-F 12 -n LABEL"));
        ASSERT_TRUE(tavi_test::make_dir(image, "/SUB"));
        ASSERT_TRUE(tavi_test::put_bytes(image, "/FILE.TXT", "contents"));
        ASSERT_TRUE(tavi_test::put_bytes(image, "/LOCKED.TXT", "locked"));
        ASSERT_TRUE(tavi_test::run_tool("mattrib", {"-i", image, "+r", "::/LOCKED.TXT"}).status == 0);
        ASSERT_TRUE(tavi_test::mount('A', image));
    }
    std::string image;
};

TEST_F(DosErrors, table_of_refusals) {
    TAVI_REQUIRE_TOOLS("mkfs.fat", "mcopy", "mattrib", "fsck.fat");
    int handle = 0;
    struct Case {
        const char* what;
        int result;
        int expected;
    };
    // The calls run while this array is being filled, first row to last, before a result is
    // compared. A row that wrongly succeeds can therefore upset later rows, so start with the
    // first mismatch. The rows should leave no handle open, so 77 can stand for one never opened.
    // Names of 256 characters are one past the limit.
    const Case cases[] = {
        {"open in a missing directory", dos_open("A:\\NODIR\\FILE.TXT", DOS_OPEN_READ, handle), DOS_PATH_NOT_FOUND},
        {"a file as a directory", dos_open("A:\\FILE.TXT\\X", DOS_OPEN_READ, handle), DOS_PATH_NOT_FOUND},
        {"create in a missing directory", dos_create("A:\\NODIR\\NEW.TXT", 0, handle), DOS_PATH_NOT_FOUND},
        {"open a missing file", dos_open("A:\\MISSING.TXT", DOS_OPEN_READ, handle), DOS_FILE_NOT_FOUND},
        {"delete a missing file", dos_delete("A:\\SUB\\MISSING.TXT"), DOS_FILE_NOT_FOUND},
        {"rename a missing file", dos_rename("A:\\MISSING.TXT", "A:\\OTHER.TXT"), DOS_FILE_NOT_FOUND},
        {"rename onto an existing file", dos_rename("A:\\FILE.TXT", "A:\\LOCKED.TXT"), DOS_ACCESS_DENIED},
        {"rename into a missing directory", dos_rename("A:\\FILE.TXT", "A:\\NODIR\\FILE.TXT"), DOS_PATH_NOT_FOUND},
        {"rename across drives", dos_rename("A:\\FILE.TXT", "B:\\FILE.TXT"), DOS_INVALID_DRIVE},
        {"move a directory", dos_rename("A:\\SUB", "A:\\SUB\\SUB"), DOS_ACCESS_DENIED},
        {"open a read-only file for writing", dos_open("A:\\LOCKED.TXT", DOS_OPEN_READ_WRITE, handle), DOS_ACCESS_DENIED},
        {"create over a read-only file", dos_create("A:\\LOCKED.TXT", 0, handle), DOS_ACCESS_DENIED},
        {"delete a read-only file", dos_delete("A:\\LOCKED.TXT"), DOS_ACCESS_DENIED},
        {"open a directory as a file", dos_open("A:\\SUB", DOS_OPEN_READ, handle), DOS_ACCESS_DENIED},
        {"create over a directory", dos_create("A:\\SUB", 0, handle), DOS_ACCESS_DENIED},
        {"delete a directory", dos_delete("A:\\SUB"), DOS_ACCESS_DENIED},
        {"create over the volume label", dos_create("A:\\LABEL", 0, handle), DOS_ACCESS_DENIED},
        {"open the volume label", dos_open("A:\\LABEL", DOS_OPEN_READ, handle), DOS_FILE_NOT_FOUND},
        {"a name with a wildcard", dos_create("A:\\BAD*.TXT", 0, handle), DOS_PATH_NOT_FOUND},
        {"a name with a control byte", dos_create("A:\\BAD\x01.TXT", 0, handle), DOS_PATH_NOT_FOUND},
        {"a name over 255 characters", dos_create("A:\\" + std::string(256, 'N'), 0, handle), DOS_PATH_NOT_FOUND},
        {"a quote", dos_create("A:\\Say \"yes\".txt", 0, handle), DOS_PATH_NOT_FOUND},
        {"a colon", dos_create("A:\\Time 10:05.txt", 0, handle), DOS_PATH_NOT_FOUND},
        {"a bar", dos_create("A:\\a|b long name", 0, handle), DOS_PATH_NOT_FOUND},
        {"angle brackets", dos_create("A:\\<long name>", 0, handle), DOS_PATH_NOT_FOUND},
        {"only dots and blanks", dos_create("A:\\. .", 0, handle), DOS_PATH_NOT_FOUND},
        {"rename to a name over 255", dos_rename("A:\\FILE.TXT", "A:\\" + std::string(256, 'n')), DOS_PATH_NOT_FOUND},
        {"rename to a wildcard", dos_rename("A:\\FILE.TXT", "A:\\long name?.txt"), DOS_PATH_NOT_FOUND},
        {".. past the root", dos_open("A:\\..\\FILE.TXT", DOS_OPEN_READ, handle), DOS_PATH_NOT_FOUND},
        {"no such drive", dos_open("Q:\\FILE.TXT", DOS_OPEN_READ, handle), DOS_INVALID_DRIVE},
        {"an unknown open mode", dos_open("A:\\FILE.TXT", 3, handle), DOS_INVALID_ACCESS},
        {"a label or directory attribute", dos_set_file_attributes("A:\\FILE.TXT", dir_entry::ATTR_VOLUME), DOS_ACCESS_DENIED},
        {"a handle never opened", dos_close(77), DOS_INVALID_HANDLE},
    };
    for (const Case& c : cases) EXPECT_EQ(c.result, c.expected) << c.what;
    std::string back;
    EXPECT_EQ(read_whole("A:\\FILE.TXT", back), DOS_OK);
    EXPECT_EQ(back, "contents");
    EXPECT_TRUE(fsck_clean(image));
}

// With both letters mounted the rename fails because the volumes differ; the same call in
// table_of_refusals expects DOS_INVALID_DRIVE, as SetUp mounts A alone. A host path as the target
// counts as another device too.
TEST_F(DosErrors, rename_across_two_drives_is_refused) {
    TAVI_REQUIRE_TOOLS("mkfs.fat", "mcopy");
    const std::string other = dir.file("b.img");
    ASSERT_TRUE(tavi_test::make_fat_image(other, 360, "-F 12"));
    ASSERT_TRUE(tavi_test::mount('B', other));
    EXPECT_EQ(dos_rename("A:\\FILE.TXT", "B:\\FILE.TXT"), DOS_NOT_SAME_DEVICE);
    EXPECT_EQ(dos_rename("A:\\FILE.TXT", dir.file("host.txt")), DOS_NOT_SAME_DEVICE);
}

// FILE.TXT is opened twice because each half needs a handle lacking one right. While the first
// handle is open, delete and rename by path are refused as well, though neither goes through that
// handle.
TEST_F(DosErrors, a_handle_refuses_what_its_mode_does_not_allow) {
    TAVI_REQUIRE_TOOLS("mkfs.fat", "mcopy");
    int handle = 0;
    ASSERT_EQ(dos_open("A:\\FILE.TXT", DOS_OPEN_READ, handle), DOS_OK);
    uint32_t done = 0;
    EXPECT_EQ(dos_write(handle, "x", 1, done), DOS_ACCESS_DENIED);
    EXPECT_EQ(dos_delete("A:\\FILE.TXT"), DOS_ACCESS_DENIED) << "an open file stays";
    EXPECT_EQ(dos_rename("A:\\FILE.TXT", "A:\\NEW.TXT"), DOS_ACCESS_DENIED);
    EXPECT_EQ(dos_close(handle), DOS_OK);
    EXPECT_EQ(dos_close(handle), DOS_INVALID_HANDLE);
    ASSERT_EQ(dos_open("A:\\FILE.TXT", DOS_OPEN_WRITE, handle), DOS_OK);
    char byte = 0;
    EXPECT_EQ(dos_read(handle, &byte, 1, done), DOS_ACCESS_DENIED);
    EXPECT_EQ(dos_close(handle), DOS_OK);
}

TEST_F(DosErrors, a_handle_follows_its_entry_and_stops_when_the_entry_is_gone) {
    TAVI_REQUIRE_TOOLS("mkfs.fat", "mcopy", "fsck.fat");
    int reader = 0, writer = 0;
    ASSERT_EQ(dos_open("A:\\FILE.TXT", DOS_OPEN_READ, reader), DOS_OK);
    ASSERT_EQ(dos_open("A:\\FILE.TXT", DOS_OPEN_READ_WRITE, writer), DOS_OK);
    uint32_t position = 0, done = 0;
    // The seek lands at 8, the length of "contents", so the 9 bytes written make the file 17 long.
    // The reader's 32-byte buffer has room to spare, so done shows the size the reader goes by.
    ASSERT_EQ(dos_seek(writer, 0, DOS_SEEK_END, position), DOS_OK);
    ASSERT_EQ(dos_write(writer, " and more", 9, done), DOS_OK);
    char bytes[32];
    ASSERT_EQ(dos_read(reader, bytes, sizeof bytes, done), DOS_OK);
    EXPECT_EQ(std::string(bytes, done), "contents and more") << "the reader sees the size the writer wrote";
    EXPECT_EQ(dos_close(reader), DOS_OK);
    // The volume is replaced under the drive letter: the handle's entry is no longer its file.
    platform::clear_drives();
    ASSERT_TRUE(tavi_test::make_fat_image(image, 1440, "-F 12"));
    ASSERT_TRUE(tavi_test::put_bytes(image, "/OTHER.TXT", "other"));
    ASSERT_TRUE(tavi_test::mount('A', image));
    // The letter is mounted again and the writer was never closed, so the refusal has to come from
    // the entry behind the handle. A write that went ahead would alter a volume the handle was not
    // opened on.
    EXPECT_EQ(dos_write(writer, "x", 1, done), DOS_INVALID_HANDLE);
    dos_close(writer);
    EXPECT_EQ(tavi_test::read_back(image, "/OTHER.TXT").output, "other");
    EXPECT_TRUE(fsck_clean(image));
}

// Closing or stamping a handle writes its time into the entry; the chain and size stay as the
// disk holds them, whoever wrote them last: another handle, or another letter of the same image.
TEST_F(DosErrors, closing_a_handle_keeps_the_chain_and_size_that_others_wrote) {
    TAVI_REQUIRE_TOOLS("mkfs.fat", "mcopy", "mtype", "fsck.fat");
    const std::string grown = pattern(30000, 6);
    for (const bool stamp : {false, true}) {
        platform::clear_drives();
        ASSERT_TRUE(tavi_test::make_fat_image(image, 1440, "-F 12"));
        ASSERT_TRUE(tavi_test::put_bytes(image, "/FILE.TXT", "contents"));
        ASSERT_TRUE(tavi_test::mount('A', image));
        ASSERT_TRUE(tavi_test::mount('B', image));
        int first = 0, second = 0;
        uint32_t done = 0;
        ASSERT_EQ(dos_open("A:\\FILE.TXT", DOS_OPEN_READ_WRITE, first), DOS_OK);
        // This write gives first a change to record at close, made before the file is replaced.
        ASSERT_EQ(dos_write(first, "C", 1, done), DOS_OK);
        ASSERT_EQ(write_whole("B:\\FILE.TXT", grown), DOS_OK) << "the other letter truncates and grows it";
        ASSERT_EQ(dos_open("A:\\FILE.TXT", DOS_OPEN_READ_WRITE, second), DOS_OK);
        // Here done receives the new position, 30000; the write below sets it again to a byte
        // count.
        ASSERT_EQ(dos_seek(second, 0, DOS_SEEK_END, done), DOS_OK);
        ASSERT_EQ(dos_write(second, "!", 1, done), DOS_OK);
        EXPECT_EQ(dos_close(second), DOS_OK);
        if (stamp) {
            EXPECT_EQ(dos_set_handle_time(first, pack_date(2001, 2, 3), pack_time(4, 5, 6)), DOS_OK);
        }
        EXPECT_EQ(dos_close(first), DOS_OK);
        platform::clear_drives();
        EXPECT_TRUE(fsck_clean(image)) << stamp;
        EXPECT_TRUE(tavi_test::read_back(image, "/FILE.TXT").output == grown + "!") << stamp;
    }
}

TEST_F(DosErrors, root_directory_full) {
    TAVI_REQUIRE_TOOLS("mkfs.fat", "fsck.fat");
    platform::clear_drives();
    ASSERT_TRUE(tavi_test::make_fat_image(image, 1440, "-F 12 -r 16"));
    ASSERT_TRUE(tavi_test::mount('A', image));
    for (int i = 0; i < 16; ++i)
        ASSERT_EQ(write_whole("A:\\F" + std::to_string(i) + ".TXT", "x"), DOS_OK) << i;
    int handle = 0;
    EXPECT_EQ(dos_create("A:\\ONEMORE.TXT", 0, handle), DOS_ACCESS_DENIED);
    EXPECT_EQ(dos_rename("A:\\F3.TXT", "A:\\RENAMED.TXT"), DOS_OK) << "a rename in place needs no slot";
    EXPECT_TRUE(fsck_clean(image));
}

// Writes 1600 KB to a diskette of 1440 KB, so some call must run out of space. That call may still
// have stored part of its 100000 bytes, which must count in the file's size and be readable.
TEST_F(DosErrors, disk_full_keeps_what_was_written_and_leaves_no_lost_clusters) {
    TAVI_REQUIRE_TOOLS("mkfs.fat", "mtype", "fsck.fat");
    std::vector<DosFindEntry> entries;
    const std::string huge = pattern(1600 * 1024, 5);
    int handle = 0;
    ASSERT_EQ(dos_create("A:\\HUGE.BIN", 0, handle), DOS_OK);
    uint32_t done = 0, total = 0;
    int result = DOS_OK;
    for (std::size_t at = 0; at < huge.size() && result == DOS_OK; at += 100000) {
        const uint32_t n = static_cast<uint32_t>(std::min<std::size_t>(100000, huge.size() - at));
        result = dos_write(handle, huge.data() + at, n, done);
        // The failing call's done is added too, before the loop condition ends the loop; without
        // it total could fall short of the size on disk.
        total += done;
    }
    EXPECT_EQ(result, DOS_DISK_FULL);
    EXPECT_GT(total, 1000000u);
    EXPECT_EQ(dos_close(handle), DOS_OK);
    EXPECT_TRUE(fsck_clean(image));
    uint32_t size = 0;
    ASSERT_EQ(dos_file_size("A:\\HUGE.BIN", size), DOS_OK);
    EXPECT_EQ(size, total);
    EXPECT_EQ(tavi_test::read_back(image, "/HUGE.BIN").output, huge.substr(0, total));
    // Nothing is left to take, and a failed create of a grown subdirectory leaves it clean.
    ASSERT_EQ(dos_create("A:\\SUB\\EMPTY.TXT", 0, handle), DOS_OK);
    // The create worked because SUB's own cluster still had a free entry. The first byte of data
    // needs a new cluster, and there is none.
    EXPECT_EQ(dos_write(handle, "x", 1, done), DOS_DISK_FULL);
    EXPECT_EQ(done, 0u);
    EXPECT_EQ(dos_close(handle), DOS_OK);
    EXPECT_TRUE(fsck_clean(image));
}

// The 40000 bytes need 79 sectors of 512, and the write meets a bad one on the way. The file must
// keep just the bytes counted in done; clusters taken for the rest have to go back, or fsck finds
// them lost or the chain longer than the size.
TEST_F(DosErrors, write_fault_releases_the_clusters_taken_for_the_write) {
    TAVI_REQUIRE_TOOLS("mkfs.fat", "mtype", "fsck.fat");
    // A 1.44 MB diskette's data area starts at sector 33; a write fault 20 sectors into it.
    platform::clear_drives();
    ASSERT_TRUE(tavi_test::mount('A', image, ",badw=60-61"));
    const std::string bytes = pattern(40000, 9);
    int handle = 0;
    ASSERT_EQ(dos_create("A:\\FAULT.BIN", 0, handle), DOS_OK);
    uint32_t done = 0;
    EXPECT_EQ(dos_write(handle, bytes.data(), static_cast<uint32_t>(bytes.size()), done), DOS_WRITE_FAULT);
    EXPECT_LT(done, bytes.size());
    EXPECT_EQ(dos_close(handle), DOS_OK);
    EXPECT_TRUE(fsck_clean(image));
    uint32_t size = 0;
    ASSERT_EQ(dos_file_size("A:\\FAULT.BIN", size), DOS_OK);
    EXPECT_EQ(size, done);
    EXPECT_EQ(tavi_test::read_back(image, "/FAULT.BIN").output, bytes.substr(0, done));
}

// On this diskette the FAT copies are 9 sectors each, from 1 and 10, and the root directory is 14
// sectors from 19. A create or delete has to change both FATs and the directory, so a fault in one
// must not leave the others changed: fsck would find FATs that differ, or a chain without an
// entry.
TEST_F(DosErrors, a_write_fault_in_the_fat_or_the_directory_leaves_the_volume_clean) {
    TAVI_REQUIRE_TOOLS("mkfs.fat", "mcopy", "fsck.fat");
    // The first sector of each FAT copy and the first root directory sector of a diskette.
    for (const char* bad : {"1", "10", "19"}) {
        platform::clear_drives();
        ASSERT_TRUE(tavi_test::make_fat_image(image, 1440, "-F 12"));
        ASSERT_TRUE(tavi_test::put_bytes(image, "/FILE.TXT", "contents"));
        ASSERT_TRUE(tavi_test::mount('A', image, std::string(",badw=") + bad));
        EXPECT_EQ(write_whole("A:\\NEW.BIN", pattern(3000)), DOS_WRITE_FAULT) << bad;
        // The delete has to fail as a whole, with the entry and its chain still usable for the
        // read-back below.
        EXPECT_EQ(dos_delete("A:\\FILE.TXT"), DOS_WRITE_FAULT) << bad;
        platform::clear_drives();
        EXPECT_TRUE(fsck_clean(image)) << bad;
        EXPECT_EQ(tavi_test::read_back(image, "/FILE.TXT").output, "contents") << bad;
    }
}

TEST_F(DosErrors, read_only_drive_writes_nothing) {
    TAVI_REQUIRE_TOOLS("mkfs.fat", "mcopy");
    platform::clear_drives();
    ASSERT_TRUE(tavi_test::mount('A', image, ",ro"));
    const std::vector<uint8_t> before = tavi_test::read_file_bytes(image);
    int handle = 0;
    EXPECT_EQ(dos_create("A:\\NEW.TXT", 0, handle), DOS_WRITE_PROTECTED);
    EXPECT_EQ(dos_create("A:\\FILE.TXT", 0, handle), DOS_WRITE_PROTECTED);
    EXPECT_EQ(dos_delete("A:\\FILE.TXT"), DOS_WRITE_PROTECTED);
    EXPECT_EQ(dos_rename("A:\\FILE.TXT", "A:\\SUB\\FILE.TXT"), DOS_WRITE_PROTECTED);
    // 0x21 is the packed date 1 January 1980: year 0, month 1 shifted to 32, plus day 1. It is a
    // valid date, so the refusal is due to the drive.
    EXPECT_EQ(dos_set_file_time("A:\\FILE.TXT", 0x21, 0), DOS_WRITE_PROTECTED);
    EXPECT_EQ(dos_set_file_attributes("A:\\FILE.TXT", dir_entry::ATTR_HIDDEN), DOS_WRITE_PROTECTED);
    // Opening for writing is allowed, as on a write-protected diskette; the write is not.
    ASSERT_EQ(dos_open("A:\\FILE.TXT", DOS_OPEN_READ_WRITE, handle), DOS_OK);
    uint32_t done = 0;
    EXPECT_EQ(dos_write(handle, "x", 1, done), DOS_WRITE_PROTECTED);
    EXPECT_EQ(dos_close(handle), DOS_OK);
    // Comparing the whole image after the close also catches a time stamp written by closing the
    // handle.
    EXPECT_EQ(tavi_test::read_file_bytes(image), before);
    std::string back;
    EXPECT_EQ(read_whole("A:\\FILE.TXT", back), DOS_OK);
    EXPECT_EQ(back, "contents");
}

TEST_F(DosErrors, a_read_fault_is_reported_with_the_bytes_before_it) {
    TAVI_REQUIRE_TOOLS("mkfs.fat", "mcopy");
    const std::string bytes = pattern(20000, 4);
    ASSERT_TRUE(tavi_test::put_bytes(image, "/BIG.BIN", bytes));
    platform::clear_drives();
    // mcopy put FILE.TXT and LOCKED.TXT in clusters 2 and 3 (sectors 33, 34); BIG.BIN follows.
    ASSERT_TRUE(tavi_test::mount('A', image, ",bad=45"));
    std::string back;
    // A piece of 32768 exceeds the file's 20000 bytes, so one read asks for it all and the fault
    // falls inside that call. read_whole appends done bytes before it looks at the result, so the
    // bytes before the fault reach back.
    EXPECT_EQ(read_whole("A:\\BIG.BIN", back, 32768), DOS_READ_FAULT);
    // The bound is 10 sectors of 512, or 5120 bytes.
    EXPECT_LE(back.size(), (45u - 35u) * 512u);
    EXPECT_EQ(back, bytes.substr(0, back.size()));
}

}  // namespace
