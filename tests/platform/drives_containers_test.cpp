// Disk images in containers: PC-98 emulators' .hdi, .nhd and .fdi images (a header before the
// sectors, a PC-98 partition table on the hard disks), a fixed .vhd (a footer after them) and
// an image whose volume starts at a byte the user gives with offset=. Each opens with the
// parameters of the raw volume inside, and what is written through the container reaches that
// volume and nothing else of the file.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <filesystem>

#include "platform/dosfs/dos_files.h"
#include "platform/drive/drive_services.h"
#include "platform/drive/drive_setup.h"
#include "platform/layout/byte_order.h"
#include "platform/layout/container_layout.h"
#include "platform/layout/directory_entry.h"
#include "support/volume.h"

namespace {

using tavi_test::VolumeTest;

struct ContainerCase {
    const char* sample;       // tavi-samples NAME, or nullptr: a volume behind 3 MB of other bytes
    const char* options;      // what the drive item adds
    uint64_t volume_offset;   // where the raw volume lies in the file
    uint64_t volume_bytes;
    const char* container;    // describe_drive's name of it
    int partition;
};

constexpr uint64_t OFFSET_CASE_BYTES = 3 * 1024 * 1024;

const ContainerCase CONTAINERS[] = {
    {"pc98-hdi", "", 4096 + 8 * 17 * 512, 99 * 8 * 17 * 512, "HDI", 1},
    {"pc98-nhd", "", 512 + 8 * 17 * 512, 99 * 8 * 17 * 512, "NHD", 1},
    {"pc98-fdi", "", 4096, 1232 * 1024, "FDI", 0},
    {"vhd-fixed", "", 2048 * 512, 30720 * 512, "VHD", 1},
    {nullptr, ",offset=3145728", OFFSET_CASE_BYTES, 1440 * 1024, "offset", 0},
};

class Containers : public VolumeTest, public testing::WithParamInterface<ContainerCase> {
protected:
    void SetUp() override {
        VolumeTest::SetUp();
        TAVI_REQUIRE_TOOLS("mkfs.fat", "fsck.fat", "mtype");
        if (!std::filesystem::exists(tavi_test::samples_program())) GTEST_SKIP() << "tavi-samples is not built";
        image = dir.file("container");
        const ContainerCase& c = GetParam();
        if (c.sample) {
            ASSERT_TRUE(tavi_test::make_sample(c.sample, image));
        } else {
            const std::string raw = dir.file("plain.img");
            ASSERT_TRUE(tavi_test::make_fat_image(raw, 1440, "-F 12"));
            std::vector<uint8_t> bytes(OFFSET_CASE_BYTES, 0xE5);
            const std::vector<uint8_t> volume = tavi_test::read_file_bytes(raw);
            bytes.insert(bytes.end(), volume.begin(), volume.end());
            ASSERT_TRUE(tavi_test::write_file_bytes(image, bytes));
        }
    }
    // The raw volume as a file of its own, for the peers and as a drive to compare with.
    std::string raw_volume(const std::string& name) const {
        const std::vector<uint8_t> bytes = tavi_test::read_file_bytes(image);
        const ContainerCase& c = GetParam();
        EXPECT_LE(c.volume_offset + c.volume_bytes, bytes.size());
        const std::string path = dir.file(name);
        EXPECT_TRUE(tavi_test::write_file_bytes(
            path, std::vector<uint8_t>(bytes.begin() + static_cast<long>(c.volume_offset),
                                       bytes.begin() + static_cast<long>(c.volume_offset + c.volume_bytes))));
        return path;
    }
    static std::array<uint8_t, platform::DPB_BYTES> parameters(int drive) {
        std::array<uint8_t, platform::DPB_BYTES> block{};
        EXPECT_EQ(platform::dos_get_dpb(drive, block.data()), 0) << "drive " << drive;
        block[0] = block[1] = 0;   // the drive and unit numbers
        return block;
    }
    std::string image;
};

TEST_P(Containers, open_with_the_raw_volumes_parameters_and_writes_reach_only_the_volume) {
    const ContainerCase& c = GetParam();
    const std::string raw = raw_volume("raw.img");
    ASSERT_TRUE(tavi_test::fsck_clean(raw));
    const std::vector<uint8_t> before = tavi_test::read_file_bytes(image);

    ASSERT_TRUE(tavi_test::mount('A', image, c.options));
    ASSERT_TRUE(tavi_test::mount('B', raw));
    EXPECT_EQ(parameters(0), parameters(1));
    const platform::DriveDescription description = platform::describe_drive(0);
    EXPECT_EQ(description.container, c.container);
    EXPECT_EQ(description.partition, c.partition);
    EXPECT_EQ(description.volume_offset, c.volume_offset);
    EXPECT_TRUE(description.read_only.empty()) << description.read_only;

    const std::string text = "written through the container\r\n";
    int handle = -1;
    uint32_t done = 0;
    ASSERT_EQ(platform::dos_create("A:\\NEW.TXT", dir_entry::ATTR_ARCHIVE, handle), platform::DOS_OK);
    ASSERT_EQ(platform::dos_write(handle, text.data(), static_cast<uint32_t>(text.size()), done), platform::DOS_OK);
    ASSERT_EQ(platform::dos_close(handle), platform::DOS_OK);
    platform::clear_drives();

    const std::vector<uint8_t> after = tavi_test::read_file_bytes(image);
    ASSERT_EQ(after.size(), before.size());
    const auto first = before.begin() + static_cast<long>(c.volume_offset);
    const auto last = first + static_cast<long>(c.volume_bytes);
    EXPECT_TRUE(std::equal(before.begin(), first, after.begin())) << "the header or partition table changed";
    EXPECT_TRUE(std::equal(last, before.end(), after.begin() + (last - before.begin()))) << "a footer changed";
    const std::string written = raw_volume("written.img");
    EXPECT_TRUE(tavi_test::fsck_clean(written));
    EXPECT_EQ(tavi_test::read_back(written, "/NEW.TXT").output, text);
}

INSTANTIATE_TEST_SUITE_P(Images, Containers, testing::ValuesIn(CONTAINERS),
                         [](const testing::TestParamInfo<ContainerCase>& info) {
                             return std::string(info.param.container);
                         });

// Bytes that look like a container but do not add up are a raw disk, and a VHD whose sectors
// are not in place is refused with the reason.
class ContainerRecognition : public VolumeTest {};

TEST_F(ContainerRecognition, look_alikes_are_raw_disks_and_a_dynamic_vhd_is_refused) {
    TAVI_REQUIRE_TOOLS("mkfs.fat");
    const std::string raw = dir.file("raw.img");
    ASSERT_TRUE(tavi_test::make_fat_image(raw, 1440, "-F 12"));
    const std::vector<uint8_t> volume = tavi_test::read_file_bytes(raw);

    // A PC-98 header whose disk size is not the product of its geometry.
    std::vector<uint8_t> header(4096 + volume.size(), 0);
    std::copy(volume.begin(), volume.end(), header.begin() + 4096);
    store_le32(&header[pc98_header::HEADER_BYTES], 4096);
    store_le32(&header[pc98_header::DATA_BYTES], static_cast<uint32_t>(volume.size()) + 512);
    store_le32(&header[pc98_header::SECTOR_BYTES], 512);
    store_le32(&header[pc98_header::SECTORS_PER_TRACK], 18);
    store_le32(&header[pc98_header::HEADS], 2);
    store_le32(&header[pc98_header::CYLINDERS], 80);
    const std::string odd = dir.file("odd.hdi");
    ASSERT_TRUE(tavi_test::write_file_bytes(odd, header));
    ASSERT_TRUE(tavi_test::mount('A', odd));
    EXPECT_EQ(platform::describe_drive(0).container, "");
    EXPECT_EQ(platform::describe_drive(0).volume_offset, 0u);
    // The same header whose product fits opens the volume behind it.
    store_le32(&header[pc98_header::DATA_BYTES], static_cast<uint32_t>(volume.size()));
    ASSERT_TRUE(tavi_test::write_file_bytes(odd, header));
    ASSERT_TRUE(tavi_test::mount('A', odd));
    EXPECT_EQ(platform::describe_drive(0).container, "FDI");
    std::array<uint8_t, platform::DPB_BYTES> block{};
    EXPECT_EQ(platform::dos_get_dpb(0, block.data()), 0);
    // offset=0 opens the file as it is, container or not.
    ASSERT_TRUE(tavi_test::mount('A', odd, ",offset=0"));
    EXPECT_EQ(platform::dos_get_dpb(0, block.data()), 0xFF);

    std::vector<uint8_t> dynamic = volume;
    std::vector<uint8_t> footer(vhd_footer::BYTES, 0);
    std::memcpy(footer.data(), vhd_footer::COOKIE, vhd_footer::COOKIE_BYTES);
    store_be32(&footer[vhd_footer::DISK_TYPE], vhd_footer::DISK_DYNAMIC);
    store_be32(&footer[vhd_footer::CHECKSUM], vhd_footer::checksum(footer.data()));
    dynamic.insert(dynamic.end(), footer.begin(), footer.end());
    const std::string vhd = dir.file("dynamic.vhd");
    ASSERT_TRUE(tavi_test::write_file_bytes(vhd, dynamic));
    std::string error;
    EXPECT_FALSE(platform::add_drive("A=" + vhd, error));
    EXPECT_NE(error.find("dynamic VHD"), std::string::npos) << error;
    // A footer whose checksum fails is no VHD's: the file is a raw disk.
    footer[vhd_footer::CHECKSUM] ^= 1;
    std::copy(footer.begin(), footer.end(), dynamic.end() - static_cast<long>(footer.size()));
    ASSERT_TRUE(tavi_test::write_file_bytes(vhd, dynamic));
    ASSERT_TRUE(tavi_test::mount('A', vhd));
    EXPECT_EQ(platform::describe_drive(0).container, "");

    EXPECT_FALSE(platform::add_drive("A=" + raw + ",offset=99999999", error));
    EXPECT_NE(error.find("offset=99999999"), std::string::npos) << error;
    EXPECT_FALSE(platform::add_drive("A=" + raw + ",offset=12k", error));
}

}  // namespace
