// Drive parameters as the parameter block gives them, under both block layouts, and the
// absolute sector routine in both calling forms.
#include "disk/drive_params.h"

#include <gtest/gtest.h>

#include <memory>

#include "disk/directory.h"
#include "disk/fat_image.h"
#include "disk_test_util.h"

namespace {

using namespace disk_test;

// Checks the drive-parameter reader and the absolute sector routine against FAT images whose true
// values are known by other means. A test builds or patches an image file, mounts it as A: with
// attach, which empties the drive table first, then calls the code under test as drive 0. The
// expected numbers come from the image's own boot sector, from the layout arithmetic, or from
// marker bytes placed in sectors and buffers. The DOS version is shared state that picks the block
// layout and the calling form, so tests that depend on it set it just before the call.
struct Expected {
    uint16_t bytes_per_sector;
    uint32_t sectors_per_cluster;
    uint16_t reserved_sectors;
    uint8_t fat_count;
    uint16_t root_entries;
    uint16_t sectors_per_fat;
    uint8_t media;
    uint32_t total_sectors;
};

// Reads the BPB of an image directly, for the values the parameters must agree with.
Expected from_boot_sector(const std::vector<uint8_t>& image) {
    // BPB words are little-endian and may sit at odd offsets such as 0x0B, so they are put
    // together from single bytes.
    auto word = [&](std::size_t at) { return static_cast<uint16_t>(image[at] | (image[at + 1] << 8)); };
    Expected e{};
    e.bytes_per_sector = word(0x0B);
    e.sectors_per_cluster = image[0x0D];
    e.reserved_sectors = word(0x0E);
    e.fat_count = image[0x10];
    e.root_entries = word(0x11);
    e.media = image[0x15];
    e.sectors_per_fat = word(0x16);
    // The 16-bit total is zero when the count does not fit it, and the 32-bit field at 0x20 then
    // holds it. A 1440 KB floppy has 2880 in the short field; 131072 sectors are stored as low
    // word 0 and high word 2, giving 2 << 16.
    e.total_sectors = word(0x13) ? word(0x13) : (word(0x20) | (static_cast<uint32_t>(word(0x22)) << 16));
    return e;
}

// One mkfs.fat call. The name becomes the suffix of the test's name, so it must keep to letters,
// digits and underscores and be unique in the list.
struct Geometry {
    const char* name;
    uint32_t kilobytes;
    const char* options;
};

// WithParamInterface adds the parameter alone; TestWithParam would bring in a second testing::Test
// base beside the one DriveTest already has.
class PeerParameters : public DriveTest, public ::testing::WithParamInterface<Geometry> {};

TEST_P(PeerParameters, MatchTheBootSector) {
    const std::string path = dir.file("v.img");
    make_volume(path, GetParam().kilobytes, GetParam().options);
    const Expected e = from_boot_sector(read_head(path, 512));
    attach(path);
    // Both layouts are read from the same mounted image, so they must agree with the same expected
    // values.
    for (int version : {3, 5}) {
        platform::set_dos_version(version);
        DriveParams p;
        ASSERT_EQ(read_drive_params(0, p), 1) << "DOS " << version;
        SCOPED_TRACE("DOS " + std::to_string(version));
        EXPECT_EQ(p.drive, 0);
        EXPECT_EQ(p.bytes_per_sector, e.bytes_per_sector);
        EXPECT_EQ(sectors_per_cluster(p), e.sectors_per_cluster);
        // The shift is the base-2 logarithm of the cluster size: 16 sectors per cluster need a
        // shift of 4.
        EXPECT_EQ(1u << p.cluster_shift, e.sectors_per_cluster);
        EXPECT_EQ(p.reserved_sectors, e.reserved_sectors);
        EXPECT_EQ(p.fat_count, e.fat_count);
        EXPECT_EQ(p.root_entries, e.root_entries);
        EXPECT_EQ(p.sectors_per_fat, e.sectors_per_fat);
        EXPECT_EQ(p.media, e.media);
        // On the 1440 KB floppy the root starts at 1 + 2 * 9 = 19. Its 224 entries of 32 bytes
        // fill 14 sectors, rounded up to whole sectors, so data starts at 33.
        const uint32_t root_dir = e.reserved_sectors + e.fat_count * e.sectors_per_fat;
        const uint32_t first_data = root_dir + (e.root_entries * 32u + e.bytes_per_sector - 1) / e.bytes_per_sector;
        EXPECT_EQ(p.root_dir_sector, root_dir);
        EXPECT_EQ(p.first_data_sector, first_data);
        // Clusters are numbered from 2, so n clusters end at n + 1: (2880 - 33) / 1 + 1 = 2848.
        // The division drops a tail too short for a whole cluster.
        EXPECT_EQ(p.highest_cluster, (e.total_sectors - first_data) / e.sectors_per_cluster + 1);
        // FAT copies count from 0, so 1 names the second. With a single FAT the same sum gives the
        // root's first sector.
        EXPECT_EQ(first_fat_sector(p, 1), e.reserved_sectors + e.sectors_per_fat);
        EXPECT_EQ(first_sector_of_cluster(p, 2), first_data);
        EXPECT_EQ(cluster_of_sector(p, first_data + e.sectors_per_cluster), 3u);
        // Sectors left over behind the last whole cluster belong to no cluster, so the total may
        // fall below the BPB's but must not exceed it.
        EXPECT_LE(total_sectors(p), e.total_sectors);
        // Highest cluster minus 1 is the cluster count, as numbers 0 and 1 hold no data: 2847 *
        // 512 = 1457664 bytes on the 1440 KB floppy.
        EXPECT_EQ(data_capacity(p), (p.highest_cluster - 1u) * e.sectors_per_cluster * e.bytes_per_sector);
    }
}

// The -s option counts sectors, so 16 of them make 8 KB clusters. The largest volume has 2097152
// sectors and thus needs the 32-bit total, while the 4096-byte sectors show that nothing relies on
// 512.
INSTANTIATE_TEST_SUITE_P(Geometries, PeerParameters,
                         ::testing::Values(Geometry{"floppy_1440k", 1440, ""}, Geometry{"floppy_720k", 720, ""},
                                           Geometry{"fat12_8k_clusters", 16384, "-F 12 -s 16"},
                                           Geometry{"fat16_2k_clusters", 65536, "-F 16 -s 4"},
                                           Geometry{"fat16_one_fat", 32768, "-F 16 -f 1 -r 512"},
                                           Geometry{"fat16_4k_sectors", 131072, "-F 16 -S 4096 -s 2"},
                                           Geometry{"fat16_32k_clusters", 1048576, "-F 16 -s 64"}),
                         [](const auto& info) { return std::string(info.param.name); });

// Under DOS 2 and 3 the block's sectors-per-FAT field is one byte and the fields behind it one
// byte earlier; a value that only fits the word shows which layout was read.
TEST_F(DriveTest, BlockLayoutFollowsTheDosVersion) {
    const std::string path = dir.file("v.img");
    make_volume(path, 1440, "");
    attach(path);
    DriveParams dos3, dos5;
    platform::set_dos_version(3);
    ASSERT_EQ(read_drive_params(0, dos3), 1);
    platform::set_dos_version(5);
    ASSERT_EQ(read_drive_params(0, dos5), 1);
    EXPECT_EQ(dos3.sectors_per_fat, 9);
    // The root's first sector and the media byte lie behind the sectors-per-FAT field, so reading
    // them with the other layout's offsets would give shifted values.
    EXPECT_EQ(dos3.root_dir_sector, 19);
    EXPECT_EQ(dos3.media, 0xF0);
    EXPECT_EQ(dos5.root_dir_sector, 19);
    EXPECT_EQ(dos5.media, 0xF0);
    EXPECT_EQ(dos3.access_flag, dos5.access_flag);
    EXPECT_EQ(dos3.free_search_cluster, dos5.free_search_cluster);
    EXPECT_EQ(dos3.next_block, dos5.next_block);
    EXPECT_EQ(major_dos_version(), 5);
}

TEST_F(DriveTest, RejectedDrivesLeaveTheRecord) {
    struct Case {
        const char* name;
        Bpb bpb;
        bool truncate_to_one_sector;
    };
    // Starts from the default Bpb, a consistent 1440 KB floppy, and changes one field, so a
    // rejection can only come from that field.
    auto with = [](auto change) {
        Bpb b;
        change(b);
        return b;
    };
    // Some cases fail on arithmetic, not on a zero. With 20 sectors the volume ends inside the
    // root, which covers 19 to 32; one FAT sector holds 341 entries of 12 bits, far fewer than the
    // 2800-odd clusters need.
    const Case cases[] = {
        {"zero sector size", with([](Bpb& b) { b.bytes_per_sector = 0; }), false},
        {"sector size 3000", with([](Bpb& b) { b.bytes_per_sector = 3000; }), false},
        {"zero sectors per cluster", with([](Bpb& b) { b.sectors_per_cluster = 0; }), false},
        {"3 sectors per cluster", with([](Bpb& b) { b.sectors_per_cluster = 3; }), false},
        {"no FAT copies", with([](Bpb& b) { b.fat_count = 0; }), false},
        {"no root directory (FAT32)", with([](Bpb& b) { b.root_entries = 0; }), false},
        {"no sectors per FAT", with([](Bpb& b) { b.sectors_per_fat = 0; }), false},
        {"no reserved sectors", with([](Bpb& b) { b.reserved_sectors = 0; }), false},
        {"volume ends inside the root", with([](Bpb& b) { b.total_sectors = 20; }), false},
        {"FAT too short", with([](Bpb& b) { b.sectors_per_fat = 1; }), false},
        {"bad media byte", with([](Bpb& b) { b.media = 0x12; }), false},
    };
    for (const auto& c : cases) {
        const std::string path = dir.file("broken.img");
        make_crafted_volume(path, c.bpb);
        attach(path);
        DriveParams p;
        // Marker values that must survive the failed call, so a caller's record is never left half
        // filled.
        p.highest_cluster = 1234;
        p.media = 0x77;
        EXPECT_EQ(read_drive_params(0, p), 0) << c.name;
        EXPECT_EQ(p.highest_cluster, 1234) << c.name;
        EXPECT_EQ(p.media, 0x77) << c.name;
    }
    // An all-zero image and a drive that does not exist.
    const std::string zeros = dir.file("zeros.img");
    write_bytes(zeros, std::vector<uint8_t>(512 * 100, 0));
    attach(zeros);
    DriveParams p;
    EXPECT_EQ(read_drive_params(0, p), 0);
    // Drive 5 is not in the table, since attach mounts A: alone.
    EXPECT_EQ(read_drive_params(5, p), 0);
}

// A dump cut short still gives its parameters; the sectors it lacks fail to read.
TEST_F(DriveTest, TruncatedImage) {
    const std::string path = dir.file("cut.img");
    make_volume(path, 1440, "");
    std::vector<uint8_t> bytes = read_bytes(path);
    // Keeps sectors 0 to 39, so 40 is the first one missing.
    bytes.resize(512 * 40);
    write_bytes(path, bytes);
    attach(path);
    DriveParams p;
    ASSERT_EQ(read_drive_params(0, p), 1);
    // The cluster count follows from the BPB in sector 0, not from the length of the file.
    EXPECT_EQ(p.highest_cluster, 2848);
    std::vector<uint8_t> sector(512);
    EXPECT_EQ(absolute_io(ABS_READ, 0, 39, 1, sector.data()), 0);
    EXPECT_EQ(absolute_io(ABS_READ, 0, 40, 1, sector.data()), -1);
    EXPECT_EQ(absolute_io(ABS_READ, 0, 39, 2, sector.data()), -1);
}

// Cut inside the FAT, then inside the root directory: the FAT does not load, the root reads
// as far as the image goes, and nothing is written over what is missing.
TEST_F(DriveTest, VolumeCutShort) {
    const std::string path = dir.file("cut.img");
    // 5 sectors end inside the first FAT copy, which covers 1 to 9. 21 sectors hold both copies
    // and the start of the root at 19.
    for (uint32_t sectors : {5u, 21u}) {
        make_volume(path, 1440, "");
        std::vector<uint8_t> bytes = read_bytes(path);
        bytes.resize(512 * sectors);
        write_bytes(path, bytes);
        attach(path);
        DriveParams p;
        ASSERT_EQ(read_drive_params(0, p), 1);
        FatImage image;
        allocate_fat_image(p, image);
        EXPECT_EQ(load_fat(0, p, image), sectors < 10 ? -1 : 0) << sectors;
        auto buffer = std::make_unique<DirBuffer>();
        // A value read_directory must replace, so the -1 below cannot be a leftover.
        int last = 99;
        EXPECT_EQ(read_directory(0, p, 0, last, image, *buffer), 1);
        EXPECT_EQ(last, -1);
        // Cut inside the FAT, the root was not read at all; cut behind the root's first sector,
        // that sector goes back and the missing ones, never read, are not written.
        EXPECT_EQ(write_directory(0, p, 0, last, image, *buffer), sectors < 10 ? -1 : 1) << sectors;
        EXPECT_EQ(read_bytes(path).size(), 512u * sectors) << "the image does not grow";
    }
}

TEST_F(DriveTest, UnknownOperationTouchesNothing) {
    const std::string path = dir.file("v.img");
    make_volume(path, 1440, "");
    const std::vector<uint8_t> before = read_bytes(path);
    attach(path);
    // The fill pattern reveals a stray read into the buffer; the copy of the image reveals a stray
    // write to sector 0.
    std::vector<uint8_t> buffer(512, 0xAA);
    for (int op : {0x27, 0x24, 0, -1}) EXPECT_EQ(absolute_io(op, 0, 0, 1, buffer.data()), -1) << op;
    EXPECT_EQ(buffer, std::vector<uint8_t>(512, 0xAA));
    EXPECT_TRUE(read_bytes(path) == before);
}

// The classic form names sectors 0 to 65535 only; the packet form passes 32 bits unchanged.
TEST_F(DriveTest, SectorsAbove65535NeedThePacketForm) {
    const std::string path = dir.file("big.img");
    make_volume(path, 40960, "-F 16 -s 4");  // 81920 sectors
    std::vector<uint8_t> bytes = read_bytes(path);
    const std::size_t far_sector = 70000;
    std::fill(bytes.begin() + far_sector * 512, bytes.begin() + far_sector * 512 + 512, uint8_t{0x5A});
    write_bytes(path, bytes);
    attach(path);
    std::vector<uint8_t> buffer(512, 0);
    std::vector<uint8_t> marked(512, 0xC3);

    platform::set_dos_version(3);
    EXPECT_EQ(absolute_io(ABS_READ, 0, far_sector, 1, buffer.data()), -1);
    EXPECT_EQ(buffer, std::vector<uint8_t>(512, 0)) << "the classic form must not read";
    // Cut to 16 bits, 65536 would become sector 0, so the call has to be refused, not wrapped.
    // 65535 is the last sector this form reaches.
    EXPECT_EQ(absolute_io(ABS_WRITE, 0, 65536, 1, marked.data()), -1);
    EXPECT_EQ(absolute_io(ABS_READ, 0, 65535, 1, buffer.data()), 0);

    platform::set_dos_version(5);
    EXPECT_EQ(absolute_io(ABS_READ, 0, 65536, 1, buffer.data()), 0);
    EXPECT_EQ(buffer, std::vector<uint8_t>(512, 0)) << "the classic write must not have reached sector 65536";
    EXPECT_EQ(absolute_io(ABS_READ, 0, far_sector, 1, buffer.data()), 0);
    EXPECT_EQ(buffer, std::vector<uint8_t>(512, 0x5A));
    EXPECT_EQ(absolute_io(ABS_WRITE, 0, far_sector + 1, 1, marked.data()), 0);
    // Flushes pending writes, so that reading the image file directly sees the sector just
    // written.
    disk_reset();
    const std::vector<uint8_t> after = read_bytes(path);
    EXPECT_TRUE(std::equal(marked.begin(), marked.end(), after.begin() + (far_sector + 1) * 512));
}

TEST_F(DriveTest, FailedTransfers) {
    const std::string path = dir.file("v.img");
    make_volume(path, 1440, "");
    std::vector<uint8_t> buffer(512 * 4, 0);
    attach(path, "bad=7,badw=8");
    EXPECT_EQ(absolute_io(ABS_READ, 0, 6, 1, buffer.data()), 0);
    EXPECT_EQ(absolute_io(ABS_READ, 0, 7, 1, buffer.data()), -1);
    // Sectors 5 to 7 include the unreadable 7, and one bad sector fails the whole call.
    EXPECT_EQ(absolute_io(ABS_READ, 0, 5, 3, buffer.data()), -1);
    EXPECT_EQ(absolute_io(ABS_WRITE, 0, 8, 1, buffer.data()), -1);
    EXPECT_EQ(absolute_io(ABS_WRITE, 0, 9, 1, buffer.data()), 0);
    // The floppy's sectors run from 0 to 2879, so 2880 is the first past the end.
    EXPECT_EQ(absolute_io(ABS_READ, 0, 2880, 1, buffer.data()), -1);
    // Mounting again drops the bad-sector options. Sector 9 took a write a moment ago, so its
    // refusal now comes from the read-only option.
    attach(path, "ro");
    EXPECT_EQ(absolute_io(ABS_WRITE, 0, 9, 1, buffer.data()), -1);
    EXPECT_EQ(absolute_io(ABS_READ, 3, 0, 1, buffer.data()), -1) << "no such drive";
}

}  // namespace
