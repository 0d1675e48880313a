// The FAT image: 12-bit and 16-bit conversions against volumes made by mkfs.fat and mtools,
// the free-space queries, and building and freeing chains.
#include "disk/fat_image.h"

#include <gtest/gtest.h>

#include "disk/chain.h"
#include "disk/drive_params.h"
#include "disk_test_util.h"

namespace {

using namespace disk_test;

// ----------------------------------------------------------------------------- in memory

TEST(FatImage, EndOfChainFromEntryOne) {
    struct Case {
        const char* name;
        uint16_t highest;
        uint16_t entry_one;
        uint16_t end;
    };
    // The width follows from the highest cluster: 2848 is a 12-bit volume, 5000 a 16-bit one.
    // Entry 1 is believed only when it holds an end mark that can be right there. On 5000 clusters
    // 0x7FFF, 0x0123 and 0x0FFF all fall back to 0xFFFF, while on 40 clusters 0xFFFF is taken as
    // it stands, so a small image can be worked on with 16-bit marks.
    const Case cases[] = {
        {"sound 12-bit", 2848, 0x0FFF, 0x0FFF},
        {"sound 16-bit", 5000, 0xFFFF, 0xFFFF},
        {"12-bit image given the 16-bit value", 40, 0xFFFF, 0xFFFF},
        {"16-bit with the clean-shutdown bit cleared", 5000, 0x7FFF, 0xFFFF},
        {"16-bit with a cluster number in entry 1", 5000, 0x0123, 0xFFFF},
        {"16-bit holding the 12-bit value", 5000, 0x0FFF, 0xFFFF},
        {"12-bit damaged", 2848, 0x0ABC, 0x0FFF},
        {"12-bit zero", 2848, 0x0000, 0x0FFF},
    };
    for (const auto& c : cases) {
        const FatImage image = image_with(c.highest, c.entry_one, {});
        EXPECT_EQ(image.end_of_chain(), c.end) << c.name;
        // The bad-cluster mark is tied to the end mark, eight below it: 0x0FFF gives 0x0FF7 and
        // 0xFFFF gives 0xFFF7. Both change together when entry 1 changes the answer.
        EXPECT_EQ(image.bad_cluster_mark(), c.end - 8) << c.name;
        EXPECT_EQ(image.entries[1], c.entry_one) << c.name << ": the entry itself stays";
    }
}

// Both searches leave out the cluster they start from and answer with the end-of-chain value, not
// 0, when nothing is found. next_free(5) therefore skips the free cluster 5 and gives 9, and
// next_free(9) gives 0x0FFF because 10 is marked bad and 11 lies above the highest cluster.
TEST(FatImage, FreeClusterQueries) {
    // Clusters 2..10 of a 12-bit image; 3, 5 and 9 free.
    FatImage image = image_with(10, 0x0FFF, {{2, 0xFFF}, {4, 0xFFF}, {6, 7}, {7, 8}, {8, 0xFFF}, {10, 0xFF7}});
    image.entries[11] = 0;  // the unpaired last entry is no cluster
    EXPECT_EQ(count_free(10, image), 3u);
    EXPECT_EQ(next_free(2, 10, image), 3);
    EXPECT_EQ(next_free(5, 10, image), 9);
    EXPECT_EQ(next_free(9, 10, image), 0x0FFF);
    EXPECT_EQ(next_free(10, 10, image), 0x0FFF);
    EXPECT_EQ(prev_free(9, image), 5);
    EXPECT_EQ(prev_free(5, image), 3);
    EXPECT_EQ(prev_free(3, image), 0x0FFF);
    // With cluster 2 free the downward search has to reach the lowest cluster and stop there: from
    // 3 it finds 2, but from 2 it must not go on to entries 1 and 0, and a start at 0 must not
    // wrap round.
    image.entries[2] = 0;
    EXPECT_EQ(prev_free(3, image), 2);
    EXPECT_EQ(prev_free(2, image), 0x0FFF);
    EXPECT_EQ(prev_free(0, image), 0x0FFF);
    EXPECT_EQ(count_free(10, image), 4u);
}

TEST(FatImage, FreeChainEndsOnLoopsAndBadLinks) {
    // Four shapes of chain: 5 and 6 point at each other, 7 leads to 8 and then to 45, which is
    // above the highest cluster 40, 20 to 22 is a sound chain, and 23 joins that chain at its last
    // cluster.
    FatImage image = image_with(40, 0xFFFF, {{5, 6}, {6, 5}, {7, 8}, {8, 45}, {20, 21}, {21, 22}, {22, 0xFFFF}, {23, 22}});
    // The loop ends because entries are cleared on the way: 5 and 6 become 0, and the link back to
    // 5 then meets a free entry.
    free_chain(5, 40, image);
    EXPECT_EQ(image.entries[5], 0);
    EXPECT_EQ(image.entries[6], 0);
    // Cluster 8 is still freed although its link is bad; only the step to 45, outside the volume,
    // is not taken.
    free_chain(7, 40, image);
    EXPECT_EQ(image.entries[7], 0);
    EXPECT_EQ(image.entries[8], 0);
    free_chain(20, 40, image);
    EXPECT_EQ(image.entries[20], 0);
    EXPECT_EQ(image.entries[22], 0);
    EXPECT_EQ(image.entries[23], 22) << "a cross-linked chain keeps its own entries";
    // Starts outside 2..40 must change nothing, so the whole image is compared and not just the
    // entries near the start.
    const FatImage before = image;
    free_chain(1, 40, image);
    free_chain(41, 40, image);
    EXPECT_EQ(image.entries, before.entries);
}

TEST(FatImage, AllocateChainTakesTheNextFreeClusters) {
    DriveParams params;
    params.bytes_per_sector = 512;
    // A mask of 0 means one sector per cluster, so a cluster is 512 bytes and the sizes below turn
    // into cluster counts by rounding up: 1025 bytes need three, 1024 two, 1 byte one.
    params.cluster_mask = 0;
    params.highest_cluster = 40;
    struct Case {
        const char* name;
        uint32_t size;
        int result;
        // Cluster and value pairs to look up afterwards. A 0 behind the end of a chain, such as 13
        // in the 1024-byte case, shows that no cluster too many was taken.
        std::vector<std::pair<uint16_t, uint16_t>> expected;
    };
    const Case cases[] = {
        {"1025 bytes", 1025, 1, {{10, 12}, {12, 13}, {13, 0xFFFF}}},
        {"1024 bytes", 1024, 1, {{10, 12}, {12, 0xFFFF}, {13, 0}}},
        {"1 byte", 1, 1, {{10, 0xFFFF}, {12, 0}}},
        {"512 bytes", 512, 1, {{10, 0xFFFF}, {12, 0}}},
        {"0 bytes", 0, 0, {{10, 0}, {12, 0}}},
        {"more than the free clusters above", 40 * 512, 0, {{10, 0}, {12, 0}, {13, 0}}},
    };
    for (const auto& c : cases) {
        // Cluster 11 is in use, so a chain from 10 must step over it to 12. Entry 1 holds 0xFFFF,
        // which is why chains here end in 0xFFFF although 40 clusters would make a 12-bit volume.
        FatImage image = image_with(40, 0xFFFF, {{11, 0xFFFF}});
        // Marking 14 to 40 bad leaves 10, 12 and 13 as the only free clusters from the start
        // upwards, so the 40-cluster request runs out.
        for (uint32_t k = 14; k <= 40; ++k) image.entries[k] = 0xFFF7;
        const FatImage before = image;
        EXPECT_EQ(allocate_chain(10, c.size, params, image), c.result) << c.name;
        for (const auto& [cluster, value] : c.expected) EXPECT_EQ(image.entries[cluster], value) << c.name << " " << cluster;
        // Allocation is all or nothing: a request that runs out of clusters, or asks for 0 bytes,
        // leaves no half-built chain behind.
        if (c.result == 0) {
            EXPECT_EQ(image.entries, before.entries) << c.name;
        }
    }
    // Refused starts: 10 is already in use, and 0 and 41 are outside the clusters 2..40.
    FatImage image = image_with(40, 0xFFFF, {{10, 0xFFFF}});
    const FatImage before = image;
    EXPECT_EQ(allocate_chain(10, 100, params, image), 0);
    EXPECT_EQ(allocate_chain(0, 100, params, image), 0);
    EXPECT_EQ(allocate_chain(41, 100, params, image), 0);
    EXPECT_EQ(image.entries, before.entries);
}

// ----------------------------------------------------------------------------- on disk

class FatOnDisk : public DriveTest {
protected:
    DriveParams params;
    FatImage image;

    // Mounts the volume and sizes the image for it, but does not load the FAT; each test does that
    // itself when it needs to. The parameters must be read first, because the image's size comes
    // from them. It returns void because ASSERT_EQ can only be used in such a function.
    void open(const std::string& path, const std::string& options = "") {
        attach(path, options);
        ASSERT_EQ(read_drive_params(0, params), 1);
        allocate_fat_image(params, image);
    }
    // Reads the volume's file by path, not through load_fat, so it can check what a store really
    // wrote. It needs the parameters that open() fills in; copies count from 0.
    std::vector<uint8_t> fat_bytes(const std::string& path, int copy) {
        const std::size_t start = static_cast<std::size_t>(first_fat_sector(params, copy)) * params.bytes_per_sector;
        const std::size_t length = static_cast<std::size_t>(params.sectors_per_fat) * params.bytes_per_sector;
        return read_region(path, start, length);
    }
    // Bytes of the FAT up to the last one that holds an entry.
    std::size_t used_fat_bytes() const {
        // Entries 0 and 1 count as well, hence one more than the highest cluster number. In 12
        // bits two entries take three bytes, rounded up: 2849 entries take (8547 + 1) / 2 = 4274
        // of the 4608 bytes in nine sectors.
        const std::size_t entries = params.highest_cluster + 1u;
        return fat_is_16bit(params) ? entries * 2 : (entries * 3 + 1) / 2;
    }
};

TEST_F(FatOnDisk, Fat12BytesUnpackInPairs) {
    const std::string path = dir.file("fd.img");
    make_volume(path, 1440, "");
    std::vector<uint8_t> bytes = read_bytes(path);
    // Each three bytes make two entries, the middle byte split between them. F0 FF FF gives 0xFF0
    // and 0xFFF; 03 40 00 gives 0x003 and, from the high half of 0x40, 0x004.
    const uint8_t pattern[] = {0xF0, 0xFF, 0xFF, 0x03, 0x40, 0x00};
    std::copy(std::begin(pattern), std::end(pattern), bytes.begin() + 512);
    write_bytes(path, bytes);
    open(path);
    ASSERT_EQ(params.highest_cluster, 2848);
    ASSERT_EQ(params.sectors_per_fat, 9);
    // A filler no 12-bit entry can equal, so an entry that the load leaves out would show.
    image.entries.assign(image.entries.size(), 0x5555);
    EXPECT_EQ(load_fat(0, params, image), 0);
    EXPECT_EQ(image.entries.size(), 2850u);
    EXPECT_EQ(image.entries[0], 0x0FF0);
    EXPECT_EQ(image.entries[1], 0x0FFF);
    EXPECT_EQ(image.entries[2], 0x0003);
    EXPECT_EQ(image.entries[3], 0x0004);
    EXPECT_EQ(image.entries[2848], 0);
    EXPECT_EQ(image.entries[2849], 0) << "the even highest cluster fills its pair's last entry too";
}

// 512 bytes hold 170 pairs and two bytes: the pair of entries 340/341 straddles the first two
// FAT sectors after its second byte, the pair 682/683 the next two after its first.
TEST_F(FatOnDisk, Fat12EntriesAtSectorBordersAndTheEnd) {
    const std::string path = dir.file("fd.img");
    make_volume(path, 1440, "");
    open(path);
    ASSERT_EQ(load_fat(0, params, image), 0);
    struct Case {
        const char* name;
        uint16_t cluster;
        uint16_t value;
    };
    // Worked at the first border: 340 = 0xDEF and 341 = 0x456 become the bytes EF 6D 45 at offsets
    // 510 to 512, so 341 has its low digit in the first sector and the rest in the second.
    const Case cases[] = {
        {"even entry", 2, 0x0ABC},       {"odd entry", 3, 0x0123},
        {"even entry before the border", 340, 0x0DEF}, {"odd entry across the border", 341, 0x0456},
        {"even entry across the border", 682, 0x0789}, {"odd entry after the border", 683, 0x0BCD},
        {"last entry", 2848, 0x0E01},
    };
    for (const auto& c : cases) image.entries[c.cluster] = c.value;
    ASSERT_EQ(store_fat(0, params, image), 1);

    const std::vector<uint8_t> fat = fat_bytes(path, 0);
    // A separate decoder for the raw bytes: with load_fat alone, a mistake made the same way in
    // packing and unpacking would cancel out. Entry 341 starts at byte 341 * 3 / 2 = 511 and,
    // being odd, takes the upper 12 bits of the word there.
    auto entry_in_bytes = [&](uint32_t cluster) {
        const std::size_t at = cluster * 3 / 2;
        const uint16_t word = static_cast<uint16_t>(fat[at] | (fat[at + 1] << 8));
        return static_cast<uint16_t>(cluster % 2 ? word >> 4 : word & 0x0FFF);
    };
    for (const auto& c : cases) EXPECT_EQ(entry_in_bytes(c.cluster), c.value) << c.name;
    EXPECT_EQ(fat_bytes(path, 1), fat) << "the second copy equals the first";

    FatImage again;
    allocate_fat_image(params, again);
    ASSERT_EQ(load_fat(0, params, again), 0);
    for (const auto& c : cases) EXPECT_EQ(again.entries[c.cluster], c.value) << c.name;
    EXPECT_EQ(again.entries, image.entries);
}

struct PeerGeometry {
    const char* name;
    uint32_t kilobytes;
    const char* options;
    // What load_fat must return for the volume: 0 for a 12-bit FAT, 1 for a 16-bit one.
    int width_result;
};

class FatRoundTrip : public FatOnDisk, public ::testing::WithParamInterface<PeerGeometry> {};

// What mkfs.fat and mcopy wrote comes back byte for byte, and fsck.fat finds nothing wrong.
TEST_P(FatRoundTrip, StoreAfterLoadKeepsTheFat) {
    const PeerGeometry& g = GetParam();
    const std::string path = dir.file("v.img");
    make_volume(path, g.kilobytes, g.options);
    const std::string data = dir.file("data.bin");
    write_text(data, std::string(70000, 'x'));
    ASSERT_EQ(mtools("mmd", path, {"::/SUB"}).status, 0);
    ASSERT_EQ(mtools("mcopy", path, {data, "::/BIG.BIN"}).status, 0);
    ASSERT_EQ(mtools("mcopy", path, {data, "::/SUB/B2.BIN"}).status, 0);
    // The delete frees a chain and the next copy needs as many clusters again, so the FAT has seen
    // freeing and reuse, not only files added to an empty volume.
    ASSERT_EQ(mtools("mdel", path, {"::/BIG.BIN"}).status, 0);
    ASSERT_EQ(mtools("mcopy", path, {data, "::/B3.BIN"}).status, 0);
    open(path);
    const std::vector<uint8_t> before = read_bytes(path);
    const std::vector<uint8_t> fat_before = fat_bytes(path, 0);

    ASSERT_EQ(load_fat(0, params, image), g.width_result);
    EXPECT_EQ(count_free(params.highest_cluster, image) > 0, true);
    ASSERT_EQ(store_fat(0, params, image), 1);

    const std::vector<uint8_t> fat_after = fat_bytes(path, 0);
    // Only bytes that hold entries are compared here, so a failure points at the conversion; the
    // comparison of the whole volume after it also takes in the second copy and the data.
    const std::size_t used = used_fat_bytes();
    ASSERT_LE(used, fat_after.size());
    EXPECT_TRUE(std::equal(fat_before.begin(), fat_before.begin() + static_cast<std::ptrdiff_t>(used), fat_after.begin()));
    EXPECT_TRUE(read_bytes(path) == before) << "nothing else of the volume changed";
    const CommandResult fsck = fsck_check(path);
    EXPECT_EQ(fsck.status, 0) << fsck.output;
}

// The names become part of the test names, where GoogleTest accepts only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(
    Geometries, FatRoundTrip,
    ::testing::Values(PeerGeometry{"floppy_1440k", 1440, "", 0},
                      PeerGeometry{"floppy_360k", 360, "", 0},
                      PeerGeometry{"fat12_4k_sectors", 8192, "-F 12 -S 4096 -s 1", 0},
                      PeerGeometry{"fat12_one_fat", 4096, "-F 12 -f 1", 0},
                      PeerGeometry{"fat16_2k_clusters", 32768, "-F 16 -s 4", 1},
                      PeerGeometry{"fat16_one_fat", 16384, "-F 16 -f 1", 1},
                      PeerGeometry{"fat16_4k_sectors", 65536, "-F 16 -S 4096 -s 1", 1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(FatOnDisk, OneFatCopyOnlyTheFirstIsWritten) {
    const std::string path = dir.file("one.img");
    make_volume(path, 4096, "-F 12 -f 1");
    open(path);
    ASSERT_EQ(params.fat_count, 1);
    ASSERT_EQ(load_fat(0, params, image), 0);
    const std::vector<uint8_t> after_fat = fat_bytes(path, 1);  // the root directory's sectors
    // A real change is needed: a store skips sectors the disk already holds, and without it
    // nothing would be written and the test would prove nothing.
    image.entries[2] = 0x0FFF;
    ASSERT_EQ(store_fat(0, params, image), 1);
    EXPECT_EQ(fat_bytes(path, 1), after_fat);
}

// The FAT width follows the highest cluster number: 4086 is 12-bit, 4087 16-bit.
TEST_F(FatOnDisk, WidthChangesAtHighestCluster4087) {
    for (uint16_t highest : {uint16_t{4086}, uint16_t{4087}}) {
        Bpb bpb;
        bpb.media = 0xF8;
        bpb.root_entries = 16;
        bpb.sectors_per_fat = 16;
        // One boot sector, two FATs of 16 sectors, one root directory sector (16 entries of 32
        // bytes) and highest - 1 clusters, as numbering starts at 2. For 4086 that is 34 + 4085 =
        // 4119 sectors. Sixteen FAT sectors are enough for either width: 4088 entries of two bytes
        // take 8176 of 8192 bytes.
        bpb.total_sectors = 1 + 2 * 16 + 1 + (highest - 1u);
        const std::string path = dir.file(std::string("w") + std::to_string(highest) + ".img");
        make_crafted_volume(path, bpb);
        open(path);
        ASSERT_EQ(params.highest_cluster, highest);
        image.entries[1] = highest == 4086 ? 0x0FFF : 0xFFFF;
        image.entries[2] = 3;
        image.entries[3] = 0x0ABC;
        ASSERT_EQ(store_fat(0, params, image), 1);
        const std::vector<uint8_t> fat = fat_bytes(path, 0);
        // The same two entries, 3 and 0x0ABC, lie differently by width: packed from byte 3 as 03
        // C0 AB, or as little-endian words from byte 4 as 03 00 BC 0A.
        if (highest == 4086) {
            EXPECT_EQ(fat[3], 0x03);
            EXPECT_EQ(fat[4], 0xC0);
            EXPECT_EQ(fat[5], 0xAB);
        } else {
            EXPECT_EQ(fat[4], 0x03);
            EXPECT_EQ(fat[5], 0x00);
            EXPECT_EQ(fat[6], 0xBC);
            EXPECT_EQ(fat[7], 0x0A);
        }
        FatImage again;
        allocate_fat_image(params, again);
        EXPECT_EQ(load_fat(0, params, again), highest == 4086 ? 0 : 1);
        EXPECT_EQ(again.entries[3], 0x0ABC);
    }
}

TEST_F(FatOnDisk, LargestFat16) {
    const std::string path = dir.file("big.img");
    make_volume(path, 262144, "-F 16 -s 8");
    open(path);
    ASSERT_TRUE(fat_is_16bit(params));
    ASSERT_EQ(load_fat(0, params, image), 1);
    // The volume is empty, so every cluster from 2 to the highest is free, which makes highest - 1
    // of them.
    EXPECT_EQ(count_free(params.highest_cluster, image), params.highest_cluster - 1u);
    EXPECT_EQ(image.end_of_chain(), 0xFFFF);
}

TEST_F(FatOnDisk, UnreadableFatSectorFailsAndKeepsLaterEntries) {
    const std::string path = dir.file("fd.img");
    make_volume(path, 1440, "");
    open(path, "bad=3");  // the third sector of the first FAT
    // Entries 0 and 2 lie in the first FAT sector, read before the failure; 2848 starts at byte
    // 4272, in the ninth. The filler tells entries that were loaded from those the load never
    // reached.
    image.entries.assign(image.entries.size(), 0x0777);
    EXPECT_EQ(load_fat(0, params, image), -1);
    EXPECT_EQ(image.entries[0], 0x0FF0);
    EXPECT_EQ(image.entries[2], 0);
    EXPECT_EQ(image.entries[2848], 0x0777) << "entries behind the failed sector keep their values";
}

TEST_F(FatOnDisk, WriteFailures) {
    const std::string path = dir.file("fd.img");
    make_volume(path, 1440, "");
    struct Case {
        const char* name;
        const char* options;
        bool first_copy_complete;
    };
    // FAT 1 is sectors 1-9, FAT 2 sectors 10-18.
    const Case cases[] = {
        {"first copy", "badw=2", false},
        {"second copy", "badw=11", true},
        {"read only", "ro", false},
    };
    for (const auto& c : cases) {
        make_volume(path, 1440, "");
        open(path, c.options);
        ASSERT_EQ(load_fat(0, params, image), 0);
        // Changes entries in all nine FAT sectors, so the store cannot skip the sector that
        // refuses the write as unchanged.
        for (uint32_t k = 2; k <= params.highest_cluster; ++k) image.entries[k] = 0x0FF7;
        EXPECT_EQ(store_fat(0, params, image), -1) << c.name;
        // Mounts the volume again without the fault, so that the check reads what the failed store
        // left on the disk.
        platform::clear_drives();
        open(path);
        FatImage on_disk;
        allocate_fat_image(params, on_disk);
        ASSERT_EQ(load_fat(0, params, on_disk), 0);
        // load_fat reads the first copy, and entry 2848 lies in that copy's last sector, so it
        // shows whether the copy was written to its end. A failure at sector 2 stops before it;
        // one at sector 11 comes only after the first copy is complete.
        EXPECT_EQ(on_disk.entries[2848] == 0x0FF7, c.first_copy_complete) << c.name;
    }
}

}  // namespace
