// The file services inside FAT volumes against the peers: what the service writes, mtools reads
// back and fsck.fat finds clean; what mcopy wrote, the service reads byte for byte.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "dosfs_fixture.h"
#include "platform/layout/boot_sector.h"
#include "platform/layout/byte_order.h"
#include "support/environment.h"
#include "platform/drive/drive_setup.h"

namespace {

using namespace dosfs_test;
using tavi_test::fsck_clean;

constexpr uint8_t READ_ONLY_ARCHIVE = 0x21;

struct Geometry {
    const char* name;
    const char* sample;        // a tavi-samples volume, or nullptr for mkfs.fat
    unsigned size_kb;
    const char* options;
    const char* drive_options;
    uint64_t offset;           // of the partition, for mtools
};

class VolumeRoundTrip : public tavi_test::VolumeTest, public testing::WithParamInterface<Geometry> {
protected:
    void SetUp() override {
        VolumeTest::SetUp();
        const Geometry& g = GetParam();
        image = dir.file("v.img");
        if (g.sample)
            ASSERT_TRUE(tavi_test::make_sample(g.sample, image));
        else
            ASSERT_TRUE(tavi_test::make_fat_image(image, g.size_kb, g.options));
        ASSERT_TRUE(tavi_test::make_dir(image, "/SUB", g.offset));
        ASSERT_TRUE(tavi_test::mount('A', image, g.drive_options));
    }
    std::string typed(const std::string& path) { return tavi_test::read_back(image, path, GetParam().offset).output; }
    std::string listing(const std::string& path) { return tavi_test::list_dir(image, path, GetParam().offset).output; }
    // fsck.fat checks a volume file: a partition is cut out first.
    testing::AssertionResult clean() {
        if (GetParam().offset == 0) return fsck_clean(image);
        const std::string part = dir.file("part.img");
        std::ifstream in(image, std::ios::binary);
        in.seekg(static_cast<std::streamoff>(GetParam().offset));
        std::ofstream out(part, std::ios::binary | std::ios::trunc);
        out << in.rdbuf();
        out.close();
        return fsck_clean(part);
    }
    std::string image;
};

TEST_P(VolumeRoundTrip, create_write_rename_stamp_delete_read_back_by_the_peers) {
    TAVI_REQUIRE_TOOLS("mkfs.fat", "mcopy", "mtype", "mdir", "mattrib", "fsck.fat");
    const std::string big = pattern(150000, 3);
    ASSERT_EQ(write_whole("A:\\new.bin", big, 7000), platform::DOS_OK);
    EXPECT_EQ(typed("/NEW.BIN"), big);
    // A name typed in small letters keeps them in the entry's case bits, as mcopy stores it.
    EXPECT_NE(listing("/").find("new      bin    150000"), std::string::npos) << listing("/");
    EXPECT_TRUE(clean());

    const std::string small = "a small file\r\n";
    ASSERT_EQ(write_whole("A:/SUB/Inner.Dat", small), platform::DOS_OK);
    EXPECT_EQ(typed("/SUB/INNER.DAT"), small);
    EXPECT_TRUE(clean());

    ASSERT_EQ(platform::dos_rename("A:\\NEW.BIN", "A:\\SUB\\MOVED.BIN"), platform::DOS_OK);
    EXPECT_EQ(typed("/SUB/MOVED.BIN"), big);
    EXPECT_EQ(listing("/").find("new      bin"), std::string::npos);
    ASSERT_EQ(platform::dos_rename("A:\\SUB\\INNER.DAT", "A:\\SUB\\RENAMED.TXT"), platform::DOS_OK);
    EXPECT_EQ(typed("/SUB/RENAMED.TXT"), small);
    EXPECT_TRUE(clean());

    ASSERT_EQ(platform::dos_set_file_time("A:\\SUB\\MOVED.BIN", pack_date(1999, 12, 31), pack_time(23, 58, 0)),
              platform::DOS_OK);
    ASSERT_EQ(platform::dos_set_file_attributes("A:\\SUB\\MOVED.BIN", READ_ONLY_ARCHIVE), platform::DOS_OK);
    const std::string sub = listing("/SUB");
    EXPECT_NE(sub.find("MOVED    BIN    150000 1999-12-31  23:58"), std::string::npos) << sub;
    const tavi_test::ToolRun attributes =
        tavi_test::run_tool("mattrib", {"-i", tavi_test::mtools_image(image, GetParam().offset), "::/SUB/MOVED.BIN"});
    EXPECT_NE(attributes.output.find("A    R"), std::string::npos) << attributes.output;
    EXPECT_TRUE(clean());

    ASSERT_EQ(platform::dos_delete("A:\\SUB\\RENAMED.TXT"), platform::DOS_OK);
    EXPECT_EQ(listing("/SUB").find("RENAMED"), std::string::npos);
    EXPECT_TRUE(clean());
}

TEST_P(VolumeRoundTrip, files_mcopy_wrote_read_back_byte_for_byte) {
    TAVI_REQUIRE_TOOLS("mkfs.fat", "mcopy");
    const std::string bytes = pattern(200001, 7);
    ASSERT_TRUE(tavi_test::put_bytes(image, "/SUB/PEER.BIN", bytes, GetParam().offset));
    std::string back;
    ASSERT_EQ(read_whole("A:\\sub\\peer.bin", back, 4099), platform::DOS_OK);
    EXPECT_EQ(back, bytes);
    uint32_t size = 0;
    ASSERT_EQ(platform::dos_file_size("A:\\SUB\\PEER.BIN", size), platform::DOS_OK);
    EXPECT_EQ(size, bytes.size());
    // Seeking and reading across a cluster end.
    int handle = 0;
    ASSERT_EQ(platform::dos_open("A:\\SUB\\PEER.BIN", platform::DOS_OPEN_READ, handle), platform::DOS_OK);
    uint32_t position = 0;
    ASSERT_EQ(platform::dos_seek(handle, -1000, platform::DOS_SEEK_END, position), platform::DOS_OK);
    EXPECT_EQ(position, bytes.size() - 1000);
    char tail[2000];
    uint32_t done = 0;
    ASSERT_EQ(platform::dos_read(handle, tail, sizeof tail, done), platform::DOS_OK);
    EXPECT_EQ(std::string(tail, done), bytes.substr(bytes.size() - 1000));
    // Offsets far out of reach are refused whole, never summed past what 64 bits hold.
    EXPECT_EQ(platform::dos_seek(handle, INT64_MAX, platform::DOS_SEEK_END, position), platform::DOS_INVALID_FUNCTION);
    EXPECT_EQ(platform::dos_seek(handle, INT64_MIN, platform::DOS_SEEK_END, position), platform::DOS_INVALID_FUNCTION);
    EXPECT_EQ(platform::dos_close(handle), platform::DOS_OK);
}

// FAT32: a file whose clusters lie above 65535 is read and grown through the high word of its
// start cluster, and a root full of entries grows by a cluster; the peers agree.
TEST(Fat32Files, high_clusters_and_a_growing_root) {
    TAVI_REQUIRE_TOOLS("mtype", "mdir", "fsck.fat");
    tavi_test::TempDir dir;
    const std::string image = dir.file("f32.img");
    ASSERT_TRUE(tavi_test::make_sample("fat32", image));
    platform::clear_drives();
    ASSERT_TRUE(tavi_test::mount('A', image));
    std::string high;
    ASSERT_EQ(read_whole("A:\\HIGH.BIN", high), platform::DOS_OK);
    EXPECT_EQ(high, tavi_test::read_back(image, "/HIGH.BIN").output);
    ASSERT_EQ(high.size(), 1000u);

    int handle = 0;
    ASSERT_EQ(platform::dos_open("A:\\HIGH.BIN", platform::DOS_OPEN_READ_WRITE, handle), platform::DOS_OK);
    uint32_t position = 0;
    ASSERT_EQ(platform::dos_seek(handle, 0, platform::DOS_SEEK_END, position), platform::DOS_OK);
    const std::string more = pattern(5000, 9);
    uint32_t done = 0;
    ASSERT_EQ(platform::dos_write(handle, more.data(), static_cast<uint32_t>(more.size()), done), platform::DOS_OK);
    ASSERT_EQ(platform::dos_close(handle), platform::DOS_OK);
    EXPECT_EQ(tavi_test::read_back(image, "/HIGH.BIN").output, high + more);
    EXPECT_TRUE(fsck_clean(image));

    // The root's cluster holds 16 entries; 20 more files make it grow.
    for (int k = 0; k < 20; ++k)
        ASSERT_EQ(write_whole("A:\\ROOT" + std::to_string(k) + ".TXT", "file " + std::to_string(k)), platform::DOS_OK) << k;
    EXPECT_EQ(tavi_test::read_back(image, "/ROOT19.TXT").output, "file 19");
    EXPECT_NE(tavi_test::list_dir(image).output.find("ROOT0    TXT"), std::string::npos);
    EXPECT_TRUE(fsck_clean(image));
    platform::clear_drives();
}

// DOS's driver reads a FAT32 volume without writing it: an FSInfo count that is off is set
// right by the next FAT store, not by a call that only reads (nor is such a read refused on a
// drive that takes no writes).
TEST(Fat32Files, reading_leaves_a_wrong_fsinfo_count_alone) {
    tavi_test::TempDir dir;
    const std::string image = dir.file("f32.img");
    ASSERT_TRUE(tavi_test::make_sample("fat32", image));
    patch_image(image, 512 + 0x1E8, {0x01, 0x00, 0x00, 0x00});
    const std::vector<uint8_t> before = tavi_test::read_file_bytes(image);
    for (const char* options : {",ro", ""}) {
        platform::clear_drives();
        ASSERT_TRUE(tavi_test::mount('A', image, options));
        std::string bytes;
        EXPECT_EQ(read_whole("A:\\README.TXT", bytes), platform::DOS_OK) << options;
        uint32_t size = 0;
        EXPECT_EQ(platform::dos_file_size("A:\\HIGH.BIN", size), platform::DOS_OK) << options;
        EXPECT_EQ(tavi_test::read_file_bytes(image), before) << options << ": a read wrote";
    }
    platform::clear_drives();
}

// A boot sector whose FAT (1 GB for 268,435,445 clusters) lies far past the end of a 20 MB
// image: every call fails on the FAT it cannot read, without first taking the 1 GB to read it
// into. Where the image (sparse) holds that FAT and memory is short, the calls say so.
TEST(Fat32Files, a_fat_past_the_images_end_takes_no_memory_for_the_driver) {
    TAVI_REQUIRE_TOOLS("mkfs.fat");
    constexpr uint32_t fat_sectors = 2097152;
    struct Case {
        const char* what;
        bool image_holds_the_fat;
        int result;
    };
    for (const Case& c : {Case{"the image ends inside the FAT", false, platform::DOS_READ_FAULT},
                          Case{"the image holds the FAT, memory is short", true, platform::DOS_INSUFFICIENT_MEMORY}}) {
        tavi_test::TempDir dir;
        const std::string image = dir.file("f32.img");
        ASSERT_TRUE(tavi_test::make_fat_image(image, 20000, "-F 32 -s 1"));
        const uint32_t reserved = load_le16(tavi_test::read_file_bytes(image).data() + boot_sector::RESERVED_SECTORS);
        std::vector<uint8_t> field(4);
        store_le32(field.data(), fat_sectors);
        patch_image(image, boot_sector::SECTORS_PER_FAT32, field);
        store_le32(field.data(), reserved + 2 * fat_sectors + 268435445u);
        patch_image(image, boot_sector::TOTAL_SECTORS32, field);
        patch_image(image, boot_sector::TOTAL_SECTORS16, {0, 0});
        if (c.image_holds_the_fat) std::filesystem::resize_file(image, (reserved + fat_sectors) * 512ull);
        ASSERT_TRUE(tavi_test::mount('A', image));
        // The boot sector, FSInfo and the first megabytes of the FAT, where a write would land.
        const auto head = [&image]() {
            std::vector<char> bytes(20000 * 1024);
            std::ifstream(image, std::ios::binary).read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
            return bytes;
        };
        const std::vector<char> before = head();
        {
            tavi_test::AddressSpaceLimit limit(256u << 20);
            if (!limit.active()) GTEST_SKIP() << "no address space limit under AddressSanitizer";
            uint32_t size = 0;
            EXPECT_EQ(platform::dos_file_size("A:\\README.TXT", size), c.result) << c.what;
            EXPECT_EQ(write_whole("A:\\NEW.TXT", "new"), c.result) << c.what;
        }
        EXPECT_TRUE(head() == before) << c.what << ": a call wrote";
        platform::clear_drives();
    }
}

INSTANTIATE_TEST_SUITE_P(
    Volumes, VolumeRoundTrip,
    testing::Values(Geometry{"fat12", nullptr, 1440, "-F 12", "", 0},
                    Geometry{"fat16", nullptr, 16384, "-F 16 -s 4", "", 0},
                    Geometry{"fat16_2k_clusters", "fat16-2k", 0, "", "", 0},
                    Geometry{"fat12_64k_clusters", nullptr, 65536, "-F 12 -s 128", "", 0},
                    Geometry{"sectors_4096", "sector-4096", 0, "", "", 0},
                    Geometry{"mbr_partition", "mbr-disk", 0, "", ",part=1", 2048 * 512},
                    Geometry{"fat32", nullptr, 40000, "-F 32 -s 1", "", 0},
                    Geometry{"fat32_sample", "fat32", 0, "", "", 0}),
    [](const testing::TestParamInfo<Geometry>& info) { return std::string(info.param.name); });

}  // namespace
