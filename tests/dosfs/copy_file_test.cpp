// copy_file between drives of every kind through the DOS file services.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "disk/directory.h"
#include "dosfs_fixture.h"
#include "support/environment.h"

namespace {

using namespace dosfs_test;
using tavi_test::fsck_clean;

// Copies a 70,000-byte file between a FAT12 diskette image (A), a FAT16 image with one-sector
// clusters (B) and a host directory (H). SetUp puts SOURCE.BIN and DEST onto the images before
// mounting them, and the tests then call copy_file with drive paths or plain host paths. Results
// are checked on the images and in the host directory, so a return code is backed by the bytes
// that were really written. Failure cases also check that the source, an older target and the
// volume structure survive.
class CopyBetweenDrives : public tavi_test::VolumeTest {
protected:
    void SetUp() override {
        VolumeTest::SetUp();
        a = dir.file("a.img");
        b = dir.file("b.img");
        ASSERT_TRUE(tavi_test::make_fat_image(a, 1440, "-F 12"));
        ASSERT_TRUE(tavi_test::make_fat_image(b, 8192, "-F 16 -s 1"));
        ASSERT_TRUE(tavi_test::make_dir(b, "/DEST"));
        ASSERT_TRUE(tavi_test::put_bytes(a, "/SOURCE.BIN", contents));
        host = dir.file("host");
        std::filesystem::create_directories(host);
        ASSERT_TRUE(tavi_test::mount('A', a));
        ASSERT_TRUE(tavi_test::mount('B', b));
        ASSERT_TRUE(tavi_test::mount('H', host));
    }
    // 70,000 bytes are 136 full sectors and 368 bytes more, so a copy also has to handle a last
    // cluster that is only partly used.
    const std::string contents = pattern(70000, 11);
    const uint16_t date = pack_date(2023, 11, 2);
    const uint16_t time = pack_time(8, 15, 30);
    std::string a, b, host;
};

TEST_F(CopyBetweenDrives, image_to_image_to_host_directory_to_host_path) {
    TAVI_REQUIRE_TOOLS("mkfs.fat", "mcopy", "mtype", "mdir", "mattrib", "fsck.fat");
    ASSERT_EQ(copy_file("A:\\SOURCE.BIN", "B:\\DEST\\COPY.BIN", 70000, date, time, ATTR_ARCHIVE | ATTR_READ_ONLY), 0);
    EXPECT_EQ(tavi_test::read_back(b, "/DEST/COPY.BIN").output, contents);
    const std::string listing = tavi_test::list_dir(b, "/DEST").output;
    // Size, date and time must be the values handed to copy_file; the source's own directory entry
    // carries the stamp it got when SetUp stored it.
    EXPECT_NE(listing.find("COPY     BIN     70000 2023-11-02   8:15"), std::string::npos) << listing;
    const tavi_test::ToolRun attributes = tavi_test::run_tool("mattrib", {"-i", b, "::/DEST/COPY.BIN"});
    EXPECT_NE(attributes.output.find("A    R"), std::string::npos) << attributes.output;
    EXPECT_TRUE(fsck_clean(b));
    EXPECT_TRUE(fsck_clean(a));

    ASSERT_EQ(copy_file("A:\\SOURCE.BIN", "H:\\COPY.BIN", 70000, date, time, ATTR_ARCHIVE), 0);
    const std::vector<uint8_t> on_host = tavi_test::read_file_bytes(host + "/COPY.BIN");
    EXPECT_EQ(std::string(on_host.begin(), on_host.end()), contents);
    // The size argument limits the copy: 1000 of the 70,000 bytes are taken. The target has no
    // drive letter, so it is a plain host path.
    ASSERT_EQ(copy_file("H:\\COPY.BIN", dir.file("out.bin").c_str(), 1000, date, time, ATTR_ARCHIVE), 0);
    EXPECT_EQ(tavi_test::read_file_bytes(dir.file("out.bin")).size(), 1000u);
    // The other way round, 1200 bytes are asked of a 1000-byte source. The target still gets the
    // full 1200, the last 200 of them zeros.
    ASSERT_EQ(copy_file(dir.file("out.bin").c_str(), "A:\\BACK.BIN", 1200, date, time, ATTR_ARCHIVE), 0);
    std::string back;
    ASSERT_EQ(read_whole("A:\\BACK.BIN", back), platform::DOS_OK);
    EXPECT_EQ(back.substr(0, 1000), contents.substr(0, 1000));
    EXPECT_EQ(back.substr(1000), std::string(200, '\0')) << "a short source is followed by zeros";
    EXPECT_TRUE(fsck_clean(a));
}

TEST_F(CopyBetweenDrives, a_target_that_is_its_own_source_is_refused_under_every_name) {
    TAVI_REQUIRE_TOOLS("mkfs.fat", "mcopy", "mtype");
    ASSERT_TRUE(tavi_test::mount('C', a));   // a second letter on the same image
    std::ofstream(host + "/f.txt") << "host";
    // Each pair names one file in two ways: by letter case, by a "." component, by a second drive
    // letter, and by case on a host directory. Comparing the path strings would miss all of them.
    const std::pair<const char*, const char*> pairs[] = {
        {"A:\\SOURCE.BIN", "A:\\source.bin"},
        {"A:\\SOURCE.BIN", "A:\\.\\SOURCE.BIN"},
        {"A:\\SOURCE.BIN", "C:\\SOURCE.BIN"},
        {"H:\\f.txt", "H:\\F.TXT"},
    };
    for (const auto& [source, target] : pairs)
        EXPECT_EQ(copy_file(source, target, 70000, date, time, ATTR_ARCHIVE), -1) << source << " to " << target;
    // The same host file is reached once through drive H and once by its bare host path, so the
    // check must also see through the drive mapping.
    const std::string host_path = host + "/f.txt";
    EXPECT_EQ(copy_file("H:\\f.txt", host_path.c_str(), 4, date, time, ATTR_ARCHIVE), -1);
    // The refusal must come before the target is opened for writing: truncating the target would
    // empty the source, as both are one file.
    EXPECT_EQ(tavi_test::read_back(a, "/SOURCE.BIN").output, contents);
    const std::vector<uint8_t> host_bytes = tavi_test::read_file_bytes(host_path);
    EXPECT_EQ(std::string(host_bytes.begin(), host_bytes.end()), "host");
}

TEST_F(CopyBetweenDrives, a_copy_that_does_not_fit_fails) {
    TAVI_REQUIRE_TOOLS("mkfs.fat", "mcopy", "fsck.fat");
    const std::string big = dir.file("big.bin");
    std::ofstream(big, std::ios::binary) << pattern(1600 * 1024);
    // 1600 KB exceeds the whole 1440 KB diskette, so the copy must fail however the free space is
    // counted.
    EXPECT_EQ(copy_file(big.c_str(), "A:\\BIG.BIN", 1600 * 1024, date, time, ATTR_ARCHIVE), -1);
    // Clusters taken before the disk ran full must be given back, or fsck would report a chain
    // without a directory entry.
    EXPECT_TRUE(fsck_clean(a));
}

// A copy reads its source only: a read-only file (on a write-protected disk too) is copied.
TEST_F(CopyBetweenDrives, a_read_only_source_is_copied) {
    TAVI_REQUIRE_TOOLS("mkfs.fat", "mcopy", "mattrib");
    ASSERT_EQ(tavi_test::run_tool("mattrib", {"-i", a, "+r", "::/SOURCE.BIN"}).status, 0);
    // The first round has only the read-only attribute in the way; the second mounts the disk
    // write-protected as well.
    for (const char* options : {"", ",ro"}) {
        ASSERT_TRUE(tavi_test::mount('A', a, options));
        ASSERT_EQ(copy_file("A:\\SOURCE.BIN", "H:\\COPY.BIN", 70000, date, time, ATTR_ARCHIVE), 0) << options;
        const std::vector<uint8_t> copied = tavi_test::read_file_bytes(host + "/COPY.BIN");
        EXPECT_EQ(std::string(copied.begin(), copied.end()), contents) << options;
        // Without this the second round could pass on the copy left by the first.
        std::filesystem::remove(host + "/COPY.BIN");
    }
}

// The host disk fills up after 1 MB (a file size limit) while a copy of 2,000,000 bytes is
// written: the file it was to replace keeps its old contents, a new one is not left cut short,
// and no work file stays behind.
TEST_F(CopyBetweenDrives, a_failed_copy_onto_an_existing_host_file_keeps_the_old_file) {
    const std::string source = dir.file("big.src");
    std::ofstream(source, std::ios::binary) << pattern(2000000, 4);
    // The targets are an existing file by host path, the same file through drive H in lower case,
    // and a name that does not exist yet.
    for (const std::string& target : {host + "/BIG.BIN", std::string("H:\\big.bin"), host + "/NEW.BIN"}) {
        std::ofstream(host + "/BIG.BIN") << "old contents";
        {
            // The inner block ends the limit before the files are read back and before the next
            // round rewrites BIG.BIN.
            tavi_test::FileSizeLimit full(1 << 20);
            EXPECT_EQ(copy_file(source.c_str(), target.c_str(), 2000000, date, time, ATTR_ARCHIVE), -1) << target;
        }
        const std::vector<uint8_t> kept = tavi_test::read_file_bytes(host + "/BIG.BIN");
        EXPECT_EQ(std::string(kept.begin(), kept.end()), "old contents") << target;
        // BIG.BIN alone may be in the directory: this catches a leftover work file as well as a
        // partial NEW.BIN.
        EXPECT_EQ(tavi_test::names_in(host), std::vector<std::string>{"BIG.BIN"}) << target;
    }
}

// A source that cannot be read whole (a bad sector in the middle of SOURCE.BIN): over an
// existing file the copy changes nothing; a new copy holds what could be read, and says so.
TEST_F(CopyBetweenDrives, a_copy_cut_short_by_a_read_error_says_what_it_holds) {
    TAVI_REQUIRE_TOOLS("mkfs.fat", "mcopy");
    // SOURCE.BIN is the diskette's first file: its data start at sector 33.
    ASSERT_TRUE(tavi_test::mount('A', a, ",bad=100"));
    std::ofstream(host + "/OLD.BIN") << "old contents";
    // Over an existing file a partial result counts as plain failure, since the old contents are
    // worth more than a cut copy.
    EXPECT_EQ(copy_file("A:\\SOURCE.BIN", "H:\\OLD.BIN", 70000, date, time, ATTR_ARCHIVE), -1);
    const std::vector<uint8_t> kept = tavi_test::read_file_bytes(host + "/OLD.BIN");
    EXPECT_EQ(std::string(kept.begin(), kept.end()), "old contents");
    EXPECT_EQ(tavi_test::names_in(host), std::vector<std::string>{"OLD.BIN"});

    EXPECT_EQ(copy_file("A:\\SOURCE.BIN", "H:\\NEW.BIN", 70000, date, time, ATTR_ARCHIVE), COPY_PARTIAL);
    const std::vector<uint8_t> part = tavi_test::read_file_bytes(host + "/NEW.BIN");
    // Sectors 33 to 99 come before the bad one: 67 sectors of 512 bytes, or 34,304 bytes.
    EXPECT_EQ(part.size(), (100u - 33u) * 512u);
    EXPECT_EQ(std::string(part.begin(), part.end()), contents.substr(0, part.size()));
}

}  // namespace
