// Host-directory drives and host paths through the DOS file services: a drive never reaches
// outside its directory, and a created file replaces the old one whole.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "dosfs_fixture.h"
#include "platform/drive/drive_setup.h"
#include "support/environment.h"

namespace {

using namespace dosfs_test;
using namespace platform;

// Exercises the DOS calls on a host directory mounted as drive H and on plain host paths, and
// compares what they report with what the host file system holds. Changes go in through DOS paths,
// while contents_of and std::filesystem look at the result directly, so a mistake in the service
// cannot hide itself. The fixture keeps a file outside the mounted directory, and the tests use it
// and various links to show where the drive ends. Others follow a created file from its handle to
// the moment it takes its final name.
std::string contents_of(const std::string& path) {
    const std::vector<uint8_t> bytes = tavi_test::read_file_bytes(path);
    return std::string(bytes.begin(), bytes.end());
}

// The mounted directory top lies one level below the test's own directory, which holds secret.txt.
// One ".." too many is thus enough to name a real file outside the drive.
class HostDrive : public tavi_test::VolumeTest {
protected:
    void SetUp() override {
        VolumeTest::SetUp();
        top = dir.file("top");
        std::filesystem::create_directories(top + "/sub");
        std::ofstream(top + "/sub/Inner.txt") << "inner";
        std::ofstream(dir.file("secret.txt")) << "secret";
        ASSERT_TRUE(tavi_test::mount('H', top));
    }
    std::string top;
};

// The links point at things that exist, so a refusal cannot be put down to a missing target. From
// top/sub, "../.." is the directory holding secret.txt, while ".." is just top and stays inside;
// sub\parent\relative therefore goes astray at its last step.
TEST_F(HostDrive, escapes_are_refused) {
    ASSERT_EQ(::symlink(dir.file("secret.txt").c_str(), (top + "/absolute").c_str()), 0);
    ASSERT_EQ(::symlink("../secret.txt", (top + "/relative").c_str()), 0);
    ASSERT_EQ(::symlink("../..", (top + "/sub/up").c_str()), 0);
    ASSERT_EQ(::symlink("..", (top + "/sub/parent").c_str()), 0);
    ASSERT_EQ(::symlink("sub/Inner.txt", (top + "/inside").c_str()), 0);
    int handle = 0;
    struct Case {
        const char* path;
        int expected;
    };
    // In the second row the first ".." returns to the top and the second would leave it. An
    // absolute link is expected to give DOS_ACCESS_DENIED, a relative one that climbs out
    // DOS_PATH_NOT_FOUND.
    const Case cases[] = {
        {"H:\\..\\secret.txt", DOS_PATH_NOT_FOUND},
        {"H:\\sub\\..\\..\\secret.txt", DOS_PATH_NOT_FOUND},
        {"H:\\absolute", DOS_ACCESS_DENIED},
        {"H:\\relative", DOS_PATH_NOT_FOUND},
        {"H:\\sub\\up\\secret.txt", DOS_PATH_NOT_FOUND},
        {"H:\\sub\\parent\\relative", DOS_PATH_NOT_FOUND},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(dos_open(c.path, DOS_OPEN_READ, handle), c.expected) << c.path;
        EXPECT_FALSE(dos_file_exists(c.path)) << c.path;
        uint32_t size = 0;
        EXPECT_NE(dos_file_size(c.path, size), DOS_OK) << c.path;
        EXPECT_NE(dos_set_file_attributes(c.path, dir_entry::ATTR_READ_ONLY), DOS_OK) << c.path;
    }
    // Creating or deleting through ".." past the top or a link that leads out reaches nothing
    // outside; a link's own name inside the drive is replaced or removed, not followed.
    for (const char* path : {"H:\\..\\secret.txt", "H:\\sub\\up\\secret.txt"}) {
        EXPECT_EQ(dos_create(path, 0, handle), DOS_PATH_NOT_FOUND) << path;
        EXPECT_EQ(dos_delete(path), DOS_PATH_NOT_FOUND) << path;
    }
    // Creating over the link puts a regular file in its place, and the delete below removes the
    // other link itself. Following either one would have overwritten or deleted secret.txt.
    ASSERT_EQ(write_whole("H:\\absolute", "link replaced"), DOS_OK);
    ASSERT_EQ(dos_delete("H:\\relative"), DOS_OK);
    EXPECT_TRUE(std::filesystem::exists(dir.file("secret.txt")));
    EXPECT_EQ(dos_rename("H:\\sub\\Inner.txt", "H:\\..\\moved.txt"), DOS_PATH_NOT_FOUND);
    EXPECT_EQ(contents_of(dir.file("secret.txt")), "secret");
    // Links that stay inside lead where they point.
    std::string back;
    EXPECT_EQ(read_whole("H:\\inside", back), DOS_OK);
    EXPECT_EQ(back, "inner");
    EXPECT_EQ(read_whole("H:\\sub\\parent\\sub\\Inner.txt", back), DOS_OK);
}

TEST_F(HostDrive, files_are_written_renamed_and_stamped_below_the_directory) {
    ASSERT_EQ(write_whole("H:\\sub\\NEW.BIN", "new contents"), DOS_OK);
    EXPECT_EQ(contents_of(top + "/sub/NEW.BIN"), "new contents");
    std::string back;
    EXPECT_EQ(read_whole("H:\\SUB\\INNER.TXT", back), DOS_OK) << "names match without regard to case";
    EXPECT_EQ(back, "inner");
    ASSERT_EQ(dos_rename("H:\\sub\\NEW.BIN", "H:\\MOVED.BIN"), DOS_OK);
    EXPECT_TRUE(std::filesystem::exists(top + "/MOVED.BIN"));
    EXPECT_EQ(dos_rename("H:\\MOVED.BIN", "H:\\sub\\Inner.txt"), DOS_ACCESS_DENIED);
    // DOS time counts in steps of two seconds, so 6 is stored as 3 and comes back exactly; an odd
    // second would be rounded down.
    ASSERT_EQ(dos_set_file_time("H:\\MOVED.BIN", pack_date(2001, 2, 3), pack_time(4, 5, 6)), DOS_OK);
    uint16_t date = 0, time = 0;
    ASSERT_EQ(dos_get_file_time("H:\\MOVED.BIN", date, time), DOS_OK);
    EXPECT_EQ(date, pack_date(2001, 2, 3));
    EXPECT_EQ(time, pack_time(4, 5, 6));
    std::vector<DosFindEntry> entries;
    ASSERT_EQ(dos_list_directory("H:\\", entries), DOS_OK);
    EXPECT_TRUE(listed(entries, "MOVED.BIN"));
    // The comparison in listed is exact, so the listing has to give the host's own lower-case
    // spelling.
    EXPECT_TRUE(listed(entries, "sub"));
    ASSERT_EQ(dos_delete("H:\\MOVED.BIN"), DOS_OK);
    EXPECT_FALSE(std::filesystem::exists(top + "/MOVED.BIN"));
}

// New contents are kept apart from the old file until the close, so a reader sees either the old
// file or the new one, not a mixture.
TEST_F(HostDrive, create_replaces_the_file_whole_and_never_writes_through_a_link) {
    const std::string victim = dir.file("victim.txt");
    std::ofstream(victim) << "untouched";
    ASSERT_EQ(::symlink(victim.c_str(), dir.file("link.txt").c_str()), 0);
    std::ofstream(dir.file("old.txt")) << "old";
    int handle = 0;
    ASSERT_EQ(dos_create(dir.file("old.txt"), 0, handle), DOS_OK);
    EXPECT_EQ(contents_of(dir.file("old.txt")), "old") << "the old file stays until the new one is complete";
    uint32_t done = 0;
    ASSERT_EQ(dos_write(handle, "new", 3, done), DOS_OK);
    ASSERT_EQ(dos_close(handle), DOS_OK);
    EXPECT_EQ(contents_of(dir.file("old.txt")), "new");
    ASSERT_EQ(write_whole(dir.file("link.txt"), "replaced"), DOS_OK);
    EXPECT_EQ(contents_of(victim), "untouched");
    EXPECT_EQ(contents_of(dir.file("link.txt")), "replaced");
    struct stat st {};
    // lstat describes the name itself; stat would follow a link and report a regular file even if
    // the link were still there.
    ASSERT_EQ(::lstat(dir.file("link.txt").c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    std::size_t files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) files += entry.is_regular_file();
    // The four are secret.txt, victim.txt, old.txt and link.txt; top is a directory and is not
    // counted.
    EXPECT_EQ(files, 4u) << "no work file left behind";
}

// The disk fills up in the middle of the new contents (a file size limit of 1000 bytes): the
// replacement must not take the old file's place, whether it is closed or given up, and no
// work file stays behind. A new file that is given up goes.
TEST_F(HostDrive, a_failed_replacement_leaves_the_old_file_as_it_was) {
    const std::string big = pattern(4000, 3);
    for (const bool discard : {false, true}) {
        SCOPED_TRACE(discard ? "given up" : "closed");
        for (const std::string& path : {top + "/KEEP.BIN", std::string("H:\\keep.bin")}) {
            // Each pass starts from the old contents again, as a wrong replacement in one pass
            // would otherwise spoil the next.
            std::ofstream(top + "/KEEP.BIN") << "old contents";
            int handle = 0;
            uint32_t done = 0;
            ASSERT_EQ(dos_create(path, 0, handle), DOS_OK) << path;
            {
                // The limit covers just this write of 4000 bytes. The close comes after the block
                // and must still return DOS_WRITE_FAULT, so the handle has to remember the
                // failure.
                tavi_test::FileSizeLimit full(1000);
                EXPECT_EQ(dos_write(handle, big.data(), static_cast<uint32_t>(big.size()), done), DOS_WRITE_FAULT);
            }
            if (discard)
                EXPECT_EQ(dos_discard(handle), DOS_OK);
            else
                EXPECT_EQ(dos_close(handle), DOS_WRITE_FAULT);
            EXPECT_EQ(contents_of(top + "/KEEP.BIN"), "old contents") << path;
            EXPECT_EQ(tavi_test::names_in(top), (std::vector<std::string>{"KEEP.BIN", "sub"})) << path;
        }
    }
    int handle = 0;
    ASSERT_EQ(dos_create("H:\\NEW.BIN", 0, handle), DOS_OK);
    uint32_t done = 0;
    ASSERT_EQ(dos_write(handle, "new", 3, done), DOS_OK);
    EXPECT_EQ(dos_discard(handle), DOS_OK);
    EXPECT_FALSE(std::filesystem::exists(top + "/NEW.BIN"));
}

// A drive's image under its own name, another case on a host-directory drive, a hard link and
// a symbolic link: none of them takes a new file.
TEST_F(HostDrive, a_drives_own_image_is_never_created_over) {
    const std::string image = top + "/D.IMG";
    ASSERT_TRUE(tavi_test::make_fat_image(image, 1440, "-F 12"));
    ASSERT_TRUE(tavi_test::mount('A', image));
    const std::vector<uint8_t> before = tavi_test::read_file_bytes(image);
    ASSERT_EQ(::link(image.c_str(), (top + "/sub/hard.img").c_str()), 0);
    ASSERT_EQ(::symlink("../D.IMG", (top + "/sub/soft.img").c_str()), 0);
    for (const std::string& path : {image, std::string("H:\\d.img"), top + "/sub/hard.img", std::string("H:\\sub\\soft.img")}) {
        EXPECT_TRUE(dos_is_drive_file(path)) << path;
        int handle = 0;
        EXPECT_EQ(dos_create(path, 0, handle), DOS_ACCESS_DENIED) << path;
    }
    EXPECT_FALSE(dos_is_drive_file(top + "/sub/Inner.txt"));
    // This path names a file inside the volume, not the image on the host.
    EXPECT_FALSE(dos_is_drive_file("A:\\D.IMG"));
    EXPECT_EQ(tavi_test::read_file_bytes(image), before);
}

TEST_F(HostDrive, a_read_only_host_directory_drive_changes_nothing) {
    platform::clear_drives();
    ASSERT_TRUE(tavi_test::mount('H', top, ",ro"));
    int handle = 0;
    EXPECT_EQ(dos_create("H:\\NEW.TXT", 0, handle), DOS_WRITE_PROTECTED);
    EXPECT_EQ(dos_delete("H:\\sub\\Inner.txt"), DOS_WRITE_PROTECTED);
    EXPECT_EQ(dos_rename("H:\\sub\\Inner.txt", "H:\\Moved.txt"), DOS_WRITE_PROTECTED);
    EXPECT_EQ(dos_set_file_attributes("H:\\sub\\Inner.txt", dir_entry::ATTR_READ_ONLY), DOS_WRITE_PROTECTED);
    EXPECT_EQ(dos_set_file_time("H:\\sub\\Inner.txt", 0x21, 0), DOS_WRITE_PROTECTED);
    ASSERT_EQ(dos_open("H:\\sub\\Inner.txt", DOS_OPEN_READ_WRITE, handle), DOS_OK);
    uint32_t done = 0;
    EXPECT_EQ(dos_write(handle, "x", 1, done), DOS_WRITE_PROTECTED);
    char bytes[8];
    // The refused write must not move the position either: had it advanced by one, this read would
    // give "nner".
    EXPECT_EQ(dos_read(handle, bytes, sizeof bytes, done), DOS_OK);
    EXPECT_EQ(std::string(bytes, done), "inner");
    EXPECT_EQ(dos_close(handle), DOS_OK);
    EXPECT_EQ(contents_of(top + "/sub/Inner.txt"), "inner");
    EXPECT_FALSE(std::filesystem::exists(top + "/NEW.TXT"));
}

// On the host a backslash is an ordinary character in a name, so the path has to be converted
// before it is opened. The missing file lies in a directory that exists, hence DOS_FILE_NOT_FOUND
// and not DOS_PATH_NOT_FOUND.
TEST_F(HostDrive, host_paths_read_backslashes_as_separators) {
    std::string back;
    EXPECT_EQ(read_whole(top + "\\sub\\Inner.txt", back), DOS_OK);
    EXPECT_EQ(back, "inner");
    EXPECT_EQ(read_whole(top + "/sub/missing.txt", back), DOS_FILE_NOT_FOUND);
}

}  // namespace
