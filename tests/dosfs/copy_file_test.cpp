// copy_file between drives of every kind through the DOS file services.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "disk/directory.h"
#include "dosfs_fixture.h"
#include "platform/drives.h"

namespace {

using namespace dosfs_test;
using tavi_test::fsck_clean;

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
    EXPECT_NE(listing.find("COPY     BIN     70000 2023-11-02   8:15"), std::string::npos) << listing;
    const tavi_test::ToolRun attributes = tavi_test::run_tool("mattrib", {"-i", b, "::/DEST/COPY.BIN"});
    EXPECT_NE(attributes.output.find("A    R"), std::string::npos) << attributes.output;
    EXPECT_TRUE(fsck_clean(b));
    EXPECT_TRUE(fsck_clean(a));

    // A read-only source cannot be opened for reading and writing, so its copy fails.
    EXPECT_EQ(copy_file("B:\\DEST\\COPY.BIN", "H:\\COPY.BIN", 70000, date, time, ATTR_ARCHIVE), -1);
    ASSERT_EQ(copy_file("A:\\SOURCE.BIN", "H:\\COPY.BIN", 70000, date, time, ATTR_ARCHIVE), 0);
    const std::vector<uint8_t> on_host = tavi_test::read_file_bytes(host + "/COPY.BIN");
    EXPECT_EQ(std::string(on_host.begin(), on_host.end()), contents);
    ASSERT_EQ(copy_file("H:\\COPY.BIN", dir.file("out.bin").c_str(), 1000, date, time, ATTR_ARCHIVE), 0);
    EXPECT_EQ(tavi_test::read_file_bytes(dir.file("out.bin")).size(), 1000u);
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
    const std::pair<const char*, const char*> pairs[] = {
        {"A:\\SOURCE.BIN", "A:\\source.bin"},
        {"A:\\SOURCE.BIN", "A:\\.\\SOURCE.BIN"},
        {"A:\\SOURCE.BIN", "C:\\SOURCE.BIN"},
        {"H:\\f.txt", "H:\\F.TXT"},
    };
    for (const auto& [source, target] : pairs)
        EXPECT_EQ(copy_file(source, target, 70000, date, time, ATTR_ARCHIVE), -1) << source << " to " << target;
    const std::string host_path = host + "/f.txt";
    EXPECT_EQ(copy_file("H:\\f.txt", host_path.c_str(), 4, date, time, ATTR_ARCHIVE), -1);
    EXPECT_EQ(tavi_test::read_back(a, "/SOURCE.BIN").output, contents);
    const std::vector<uint8_t> host_bytes = tavi_test::read_file_bytes(host_path);
    EXPECT_EQ(std::string(host_bytes.begin(), host_bytes.end()), "host");
}

TEST_F(CopyBetweenDrives, a_copy_that_does_not_fit_fails) {
    TAVI_REQUIRE_TOOLS("mkfs.fat", "mcopy", "fsck.fat");
    const std::string big = dir.file("big.bin");
    std::ofstream(big, std::ios::binary) << pattern(1600 * 1024);
    EXPECT_EQ(copy_file(big.c_str(), "A:\\BIG.BIN", 1600 * 1024, date, time, ATTR_ARCHIVE), -1);
    EXPECT_TRUE(fsck_clean(a));
}

}  // namespace
