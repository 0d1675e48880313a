// tavi-samples: the clean volumes pass the peers' checks and open as drives; the demo diskette
// holds exactly the damage it describes.
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "platform/drive/drive_services.h"
#include "support/volume.h"

namespace {

using tavi_test::VolumeTest;

class Samples : public VolumeTest {
protected:
    // GTEST_SKIP returns from this function only, so a SetUp built on this one has to ask
    // IsSkipped before it goes on.
    void SetUp() override {
        VolumeTest::SetUp();
        if (!std::filesystem::exists(tavi_test::samples_program())) GTEST_SKIP() << tavi_test::samples_program() << " is not built";
    }
    std::string make(const std::string& name) {
        const std::string path = dir.file(name + ".img");
        EXPECT_TRUE(tavi_test::make_sample(name, path));
        return path;
    }
    // One partition of a whole-disk image as an image of its own, for fsck.fat.
    std::string extract(const std::string& disk, uint64_t first_lba, uint64_t sectors, const std::string& name) {
        // Positions count in 512-byte sectors: LBA 2048 starts at byte 1048576. The end is
        // exclusive, and both ends have to lie inside the disk image, as the iterators are not
        // checked.
        const std::vector<uint8_t> bytes = tavi_test::read_file_bytes(disk);
        const std::string path = dir.file(name);
        EXPECT_TRUE(tavi_test::write_file_bytes(
            path, std::vector<uint8_t>(bytes.begin() + static_cast<long>(first_lba * 512),
                                       bytes.begin() + static_cast<long>((first_lba + sectors) * 512))));
        return path;
    }
};

TEST_F(Samples, list_names_every_sample_and_unknown_names_fail) {
    const tavi_test::ToolRun list = tavi_test::run_tool(tavi_test::samples_program(), {"--list"});
    EXPECT_EQ(list.status, 0);
    for (const char* name : {"demo", "fat16-2k", "fat16-max", "one-fat", "sector-4096", "mbr-disk", "pc98-hdi", "pc98-nhd",
                             "pc98-fdi", "vhd-fixed", "fat32", "fat32-damaged"})
        EXPECT_NE(list.output.find(name), std::string::npos) << name;
    EXPECT_NE(tavi_test::run_tool(tavi_test::samples_program(), {"nonesuch", dir.file("x.img")}).status, 0);
    EXPECT_FALSE(std::filesystem::exists(dir.file("x.img")));
    EXPECT_NE(tavi_test::run_tool(tavi_test::samples_program(), {}).status, 0);
}

TEST_F(Samples, never_replaces_what_is_not_a_regular_file) {
    const std::string folder = dir.file("folder");
    std::filesystem::create_directory(folder);
    EXPECT_NE(tavi_test::run_tool(tavi_test::samples_program(), {"demo", folder}).status, 0);
    EXPECT_TRUE(std::filesystem::is_directory(folder));
}

TEST_F(Samples, a_link_planted_under_the_work_file_name_is_not_written_through) {
    const std::string victim = dir.file("victim.txt");
    ASSERT_TRUE(tavi_test::write_file_bytes(victim, {'k', 'e', 'e', 'p'}));
    const std::string image = dir.file("out.img");
    // The link stands where the program puts its work file. Opening that name for writing would
    // follow it and overwrite victim.txt.
    std::filesystem::create_symlink(victim, image + ".partial");
    EXPECT_EQ(tavi_test::run_tool(tavi_test::samples_program(), {"fat16-2k", image}).status, 0);
    EXPECT_EQ(tavi_test::read_file_bytes(victim), (std::vector<uint8_t>{'k', 'e', 'e', 'p'}));
    // symlink_status looks at the name itself, so a link left at either path would show here
    // instead of passing for its target.
    EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(image)));
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(image + ".partial")));
    EXPECT_GT(std::filesystem::file_size(image), 1000000u);
}

struct CleanCase {
    const char* name;
    long clusters;           // as fsck.fat counts them
    uint16_t bytes_per_sector;
    uint8_t fat_count;
};

class CleanSamples : public Samples, public testing::WithParamInterface<CleanCase> {};

TEST_P(CleanSamples, pass_fsck_list_their_files_and_open_as_drives) {
    TAVI_REQUIRE_TOOLS("fsck.fat", "mdir", "mtype");
    const std::string image = make(GetParam().name);
    const tavi_test::ToolRun check = tavi_test::run_tool("fsck.fat", {"-nv", image});
    EXPECT_EQ(check.status, 0) << check.output;
    EXPECT_NE(check.output.find(std::to_string(GetParam().clusters) + " data clusters"), std::string::npos) << check.output;
    const tavi_test::ToolRun listing = tavi_test::list_dir(image, "/FILES");
    EXPECT_EQ(listing.status, 0) << listing.output;
    EXPECT_NE(listing.output.find("DATA     BIN"), std::string::npos) << listing.output;
    EXPECT_NE(listing.output.find("EMPTY    TXT"), std::string::npos) << listing.output;
    EXPECT_EQ(tavi_test::read_back(image, "/README.TXT").status, 0);

    ASSERT_TRUE(tavi_test::mount('C', image, ",ro"));
    std::array<uint8_t, platform::DPB_BYTES> block{};
    ASSERT_EQ(platform::dos_get_dpb(2, block.data()), 0);
    EXPECT_EQ(block[2] | (block[3] << 8), GetParam().bytes_per_sector);
    EXPECT_EQ(block[8], GetParam().fat_count);
    // The word at 0Dh is the highest cluster number. Clusters count from 2, so it is one more than
    // their number: 65524 clusters end at 65525.
    EXPECT_EQ((block[0x0D] | (block[0x0E] << 8)) - 1, GetParam().clusters);
}

INSTANTIATE_TEST_SUITE_P(Volumes, CleanSamples,
                         testing::Values(CleanCase{"fat16-2k", 9971, 512, 2}, CleanCase{"fat16-max", 65524, 512, 2},
                                         CleanCase{"one-fat", 8175, 512, 1}, CleanCase{"sector-4096", 16363, 4096, 2}),
                         [](const testing::TestParamInfo<CleanCase>& info) {
                             // GoogleTest test names take letters, digits and underscores, so
                             // fat16-2k becomes fat16_2k.
                             std::string name = info.param.name;
                             for (char& c : name)
                                 if (c == '-') c = '_';
                             return name;
                         });

TEST_F(Samples, fat16_max_has_a_file_in_its_last_cluster) {
    TAVI_REQUIRE_TOOLS("mtype");
    const std::string image = make("fat16-max");
    const tavi_test::ToolRun last = tavi_test::read_back(image, "/LAST.BIN");
    EXPECT_EQ(last.status, 0);
    EXPECT_EQ(last.output.size(), 512u);
    const std::vector<uint8_t> bytes = tavi_test::read_file_bytes(image);
    const std::size_t fat = 512;   // one reserved sector
    // The volume has 65524 clusters, so the last is 65525. Its two-byte entry lies at 512 + 131050
    // = 131562, and FFFFh there ends a file's chain.
    EXPECT_EQ(bytes[fat + 65525 * 2] | (bytes[fat + 65525 * 2 + 1] << 8), 0xFFFF);
}

// The FAT32 samples: the clean one passes fsck.fat, minfo reads its FAT32 fields as the drive's
// extended block gives them, and a file above cluster 65535 reads back; the damaged one holds
// the damage it names and nothing else.
TEST_F(Samples, fat32_samples_are_what_they_say) {
    TAVI_REQUIRE_TOOLS("fsck.fat", "mdir", "mtype", "minfo");
    const std::string clean = make("fat32");
    EXPECT_TRUE(tavi_test::fsck_clean(clean));
    EXPECT_EQ(tavi_test::read_back(clean, "/HIGH.BIN").output.size(), 1000u);
    EXPECT_NE(tavi_test::list_dir(clean, "/FILES").output.find("DATA     BIN"), std::string::npos);
    const tavi_test::ToolRun info = tavi_test::run_tool("minfo", {"-i", clean, "::"});
    ASSERT_TRUE(tavi_test::mount('C', clean, ",ro"));
    std::array<uint8_t, platform::EXT_DPB_BYTES> block{};
    ASSERT_EQ(platform::dos_get_ext_dpb(2, block.data()), 0);
    // Gives a little-endian field as decimal text to look for in minfo's output. Three bytes are
    // read, which covers values up to 16777215.
    const auto field = [&](std::size_t at) { return std::to_string(block[at] | (block[at + 1] << 8) | (block[at + 2] << 16)); };
    EXPECT_NE(info.output.find("Big fatlen=" + field(0x31)), std::string::npos) << info.output;
    EXPECT_NE(info.output.find("rootCluster=" + field(0x35)), std::string::npos) << info.output;
    EXPECT_NE(info.output.find("infoSector location=" + std::to_string(block[0x25])), std::string::npos) << info.output;
    EXPECT_NE(info.output.find("backup boot sector=" + std::to_string(block[0x27])), std::string::npos) << info.output;

    const std::string damaged = make("fat32-damaged");
    const tavi_test::ToolRun check = tavi_test::fsck(damaged);
    EXPECT_NE(check.output.find("share clusters"), std::string::npos) << check.output;
    EXPECT_NE(check.output.find("Reclaimed 4 unused clusters"), std::string::npos) << check.output;
    EXPECT_NE(tavi_test::list_dir(damaged).output.find("CROSS2   TXT"), std::string::npos);
    const std::vector<uint8_t> bytes = tavi_test::read_file_bytes(damaged);
    bool deleted = false;
    // 32 reserved sectors and two FATs of 523 put cluster 2 at sector 1078, byte 551936. The loop
    // below looks at that one sector, 16 entries of 32 bytes.
    const std::size_t root = (32 + 2 * 523) * 512;   // cluster 2
    for (std::size_t e = root; e < root + 512; e += 32)
        deleted = deleted || std::memcmp(&bytes[e], "\xE5" "ELETED TXT", 11) == 0;
    EXPECT_TRUE(deleted) << "DELETED.TXT is in the root, deleted";
}

TEST_F(Samples, mbr_disk_holds_two_clean_fat_partitions) {
    TAVI_REQUIRE_TOOLS("fsck.fat", "mdir");
    const std::string disk = make("mbr-disk");
    EXPECT_TRUE(tavi_test::fsck_clean(extract(disk, 2048, 32768, "p1.img")));
    EXPECT_TRUE(tavi_test::fsck_clean(extract(disk, 34816, 4096, "p2.img")));
    EXPECT_NE(tavi_test::list_dir(disk, "/", 2048 * 512).output.find("PART ONE"), std::string::npos);
    EXPECT_NE(tavi_test::list_dir(disk, "/", 34816 * 512).output.find("PART TWO"), std::string::npos);

    std::array<uint8_t, platform::DPB_BYTES> block{};
    ASSERT_TRUE(tavi_test::mount('C', disk, ",ro"));
    ASSERT_EQ(platform::dos_get_dpb(2, block.data()), 0);
    // Without part= the mount takes the first partition. The highest cluster number tells the two
    // apart: at least 4087 here, below 4087 for part=2.
    EXPECT_GE(block[0x0D] | (block[0x0E] << 8), 0xFF7);   // the FAT16 partition first
    ASSERT_TRUE(tavi_test::mount('D', disk, ",ro,part=2"));
    ASSERT_EQ(platform::dos_get_dpb(3, block.data()), 0);
    EXPECT_LT(block[0x0D] | (block[0x0E] << 8), 0xFF7);   // then the FAT12 one
}

// ---------------------------------------------------------------------------------------------
// The demo diskette, read here with code of the test's own.

class Demo : public Samples {
protected:
    // Offsets of a 1.44 MB diskette: one boot sector and two FATs of 9 sectors put the root at
    // sector 19; its 224 entries of 32 bytes fill 14 sectors, so the data starts at sector 33.
    static constexpr std::size_t FAT = 512;
    static constexpr std::size_t ROOT = 19 * 512;
    static constexpr std::size_t DATA = 33 * 512;

    void SetUp() override {
        Samples::SetUp();
        // The skip in Samples::SetUp ended that call alone; without this check the test would go
        // on to run a program that is not there.
        if (IsSkipped()) return;
        image = make("demo");
        bytes = tavi_test::read_file_bytes(image);
        // 2880 sectors of 512 bytes. The helpers below index bytes without checks and rely on this
        // size; a failed ASSERT here keeps the test body from running.
        ASSERT_EQ(bytes.size(), 1474560u);
    }
    uint16_t fat(std::size_t n) const {
        // Two 12-bit entries share three bytes. Entry 1000 starts at FAT + 1500 and is the low 12
        // bits of the pair; entry 1001 starts at FAT + 1501 and is the high 12 bits.
        const std::size_t at = FAT + n * 3 / 2;
        const uint16_t pair = static_cast<uint16_t>(bytes[at] | (bytes[at + 1] << 8));
        return n % 2 == 0 ? pair & 0x0FFF : pair >> 4;
    }
    bool fat_copies_equal() const {
        return std::memcmp(&bytes[FAT], &bytes[FAT + 9 * 512], 9 * 512) == 0;
    }
    std::string cluster_text(uint16_t cluster, std::size_t length) const {
        // A cluster is one sector and numbering starts at 2, so cluster 1000 is at DATA + 998 *
        // 512. The bytes are read straight on without following the FAT, so length should stay
        // within the cluster.
        return std::string(reinterpret_cast<const char*>(&bytes[DATA + (cluster - 2u) * 512]), length);
    }
    // The root entry whose 11 name bytes are given, or nullptr.
    const uint8_t* root_entry(const std::string& name11) const {
        for (std::size_t i = 0; i < 224; ++i) {
            const uint8_t* e = &bytes[ROOT + i * 32];
            // A zero first byte ends the directory. Deleted entries start with E5h and are still
            // compared, which is how the tests find them. The result points into bytes and lasts
            // as long as that vector is unchanged.
            if (e[0] == 0) break;
            if (std::memcmp(e, name11.data(), 11) == 0) return e;
        }
        return nullptr;
    }
    static uint16_t start_of(const uint8_t* e) { return static_cast<uint16_t>(e[26] | (e[27] << 8)); }
    std::string image;
    std::vector<uint8_t> bytes;
};

TEST_F(Demo, fsck_finds_the_loop_the_cross_link_and_the_lost_chain) {
    TAVI_REQUIRE_TOOLS("fsck.fat");
    const tavi_test::ToolRun check = tavi_test::fsck(image);
    EXPECT_NE(check.status, 0);
    EXPECT_NE(check.output.find("/LOOP.DAT\n  Circular cluster chain"), std::string::npos) << check.output;
    EXPECT_NE(check.output.find("/CROSS1.TXT  and\n/CROSS2.TXT\n  share clusters"), std::string::npos) << check.output;
    EXPECT_NE(check.output.find("Reclaimed 4 unused clusters"), std::string::npos) << check.output;
    // bytes was read in SetUp, before fsck.fat ran, so this speaks of the image as made: the
    // damage is not a difference between the two FATs.
    EXPECT_TRUE(fat_copies_equal());
}

TEST_F(Demo, clean_part_reads_back_with_mtools) {
    TAVI_REQUIRE_TOOLS("mdir", "mtype");
    const tavi_test::ToolRun root = tavi_test::list_dir(image, "/");
    EXPECT_NE(root.output.find("TAVI DEMO"), std::string::npos) << root.output;
    for (const char* name : {"README   TXT", "HELLO    TXT", "DOCS         <DIR>", "NUMBERS  BIN", "PCTRACKR DEL"})
        EXPECT_NE(root.output.find(name), std::string::npos) << name;
    EXPECT_EQ(tavi_test::read_back(image, "/DOCS/NESTED/DEEP/FILE.TXT").output, "Three directories down.\r\n");
    EXPECT_NE(tavi_test::read_back(image, "/README.TXT").output.find("LETTER.TXT"), std::string::npos);
}

TEST_F(Demo, shift_jis_name_and_text) {
    // Three two-byte characters take six of the eight name bytes; two spaces and TXT make up the
    // 11.
    const uint8_t* e = root_entry("\x93\xFA\x96\x7B\x8C\xEA  TXT");
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(cluster_text(start_of(e), 4), "\x82\xB1\x82\xEA");   // これ
}

TEST_F(Demo, deleted_files_and_what_became_of_their_clusters) {
    // The literal is split because E is a hex digit and would otherwise be read as part of the
    // escape.
    const uint8_t* letter = root_entry("\xE5" "ETTER  TXT");
    ASSERT_NE(letter, nullptr);
    EXPECT_EQ(start_of(letter), 1000);
    // Zero entries mean free clusters. The chain is gone from the FAT, but the text is still in
    // the data area.
    for (uint16_t c = 1000; c <= 1002; ++c) EXPECT_EQ(fat(c), 0) << c;
    EXPECT_EQ(cluster_text(1000, 13), "Letter line 1");

    const uint8_t* report = root_entry("\xE5" "EPORT  TXT");
    ASSERT_NE(report, nullptr);
    for (uint16_t c = 1010; c <= 1012; ++c) EXPECT_EQ(fat(c), 0) << c;
    const uint8_t* newdata = root_entry("NEWDATA BIN");
    ASSERT_NE(newdata, nullptr);
    EXPECT_EQ(start_of(newdata), 1013);
    // Four links and an end mark make NEWDATA.BIN's chain 1013 to 1017. It begins right after the
    // three clusters checked free above, the first of which still holds REPORT.TXT's text.
    for (uint16_t c = 1013; c < 1017; ++c) EXPECT_EQ(fat(c), c + 1) << c;
    EXPECT_EQ(fat(1017), 0xFFF);
    EXPECT_EQ(cluster_text(1010, 13), "Report line 1");
}

TEST_F(Demo, lost_chain_loop_cross_link_and_bad_cluster_in_the_fat) {
    EXPECT_EQ(fat(1100), 1101);
    EXPECT_EQ(fat(1103), 0xFFF);
    // Going back to 1201 keeps the chain that starts at 1200 from ever reaching an end mark.
    EXPECT_EQ(fat(1203), 1201);
    const uint8_t* loop = root_entry("LOOP    DAT");
    ASSERT_NE(loop, nullptr);
    EXPECT_EQ(start_of(loop), 1200);
    const uint8_t* cross2 = root_entry("CROSS2  TXT");
    ASSERT_NE(cross2, nullptr);
    EXPECT_EQ(start_of(cross2), 1310);
    // 1311 and 1300 both lead to 1301, so two chains share everything from there to the end at
    // 1302.
    EXPECT_EQ(fat(1311), 1301);
    EXPECT_EQ(fat(1300), 1301);
    EXPECT_EQ(fat(1302), 0xFFF);
    EXPECT_EQ(fat(1400), 0xFF7);
}

TEST_F(Demo, tracking_file_records_the_deleted_files) {
    const uint8_t* e = root_entry("PCTRACKRDEL");
    ASSERT_NE(e, nullptr);
    const uint32_t size = e[28] | (e[29] << 8) | (e[30] << 16) | (static_cast<uint32_t>(e[31]) << 24);
    // A 4-byte header and 16 records of 182 bytes make 2916 bytes, which take six clusters.
    ASSERT_EQ(size, 4u + 16 * 182);
    std::vector<uint8_t> track;
    // Stops at an end mark, at a number below 2, or once enough bytes are read, so even a circular
    // chain could not keep it running.
    for (uint16_t c = start_of(e); c >= 2 && c < 0xFF8 && track.size() < size; c = fat(c)) {
        const uint8_t* at = &bytes[DATA + (c - 2u) * 512];
        track.insert(track.end(), at, at + 512);
    }
    ASSERT_GE(track.size(), size);
    auto word = [&](std::size_t at) { return static_cast<uint16_t>(track[at] | (track[at + 1] << 8)); };
    const uint16_t slots = word(0);
    ASSERT_EQ(slots, 16);
    EXPECT_EQ(word(2), 9);
    auto slot = [&](std::size_t k) { return &track[4 + 182 * k]; };

    // Walks a file's list the way the reader does: across records, ranges included.
    struct Listed {
        std::string path;
        std::vector<uint16_t> clusters;
    };
    auto listed = [&](std::size_t head) {
        Listed out{std::string(reinterpret_cast<const char*>(slot(head) + 14)), {}};
        // Both outlive a single record, because a range can begin in one record and end in the
        // next.
        uint16_t previous = 0;
        bool range = false;
        // Records of one file follow each other and wrap from the last slot to the first; the
        // count of records stops a list that has no end mark.
        for (std::size_t k = head, records = 0; records < slots; k = (k + 1) % slots, ++records) {
            const uint8_t* r = slot(k);
            // Both lists run to the end of the record: 142 + 20 * 2 and 14 + 84 * 2 are each 182.
            // The head has room for fewer words because other fields come first, the path at byte
            // 14 among them.
            const std::size_t first = k == head ? 142 : 14, count = k == head ? 20 : 84;
            bool ended = false;
            for (std::size_t i = 0; i < count && !ended; ++i) {
                // FFFFh ends the list, and 0 says that the next word is the last cluster of a
                // range from the previous one. The words 1030, 0, 1033, 1040, FFFFh would give
                // 1030 to 1033 and 1040.
                const uint16_t w = static_cast<uint16_t>(r[first + 2 * i] | (r[first + 2 * i + 1] << 8));
                if (w == 0xFFFF) ended = true;
                else if (w == 0) range = true;
                else if (range) {
                    for (uint32_t c = previous + 1u; c <= w; ++c) out.clusters.push_back(static_cast<uint16_t>(c));
                    range = false;
                } else {
                    out.clusters.push_back(w);
                    previous = w;
                }
            }
            // Bit 40h marks a file's last record, so the walk does not run into the next file's.
            if (ended || (r[0] & 0x40)) break;
        }
        return out;
    };
    const std::size_t heads[] = {0, 1, 2, 3, 6, 7, 8};
    for (std::size_t k = 0; k < 16; ++k) {
        const bool is_head = std::find(std::begin(heads), std::end(heads), k) != std::end(heads);
        EXPECT_EQ((slot(k)[0] & 0x80) != 0, is_head) << k;
    }
    EXPECT_EQ(slot(5)[0] & 0xC0, 0x40);   // the last of BIGFRAG.DAT's three records
    EXPECT_EQ(word(4 + 182 * 3 + 142 + 19 * 2), 0);   // a range that begins in the head...
    EXPECT_NE(word(4 + 182 * 4 + 14), 0);              // ...and ends in the continuation

    // Counts the clusters that no file has taken since: a listed cluster whose FAT entry is 0 is
    // still free.
    auto free_count = [&](const std::vector<uint16_t>& clusters) {
        return std::count_if(clusters.begin(), clusters.end(), [&](uint16_t c) { return fat(c) == 0; });
    };
    const Listed draft = listed(0), report = listed(1), old = listed(2), frag = listed(3), letter = listed(6);
    EXPECT_EQ(draft.path, "A:\\DRAFT.TXT");
    EXPECT_EQ(free_count(draft.clusters), 0);    // unable
    EXPECT_EQ(report.path, "A:\\REPORT.TXT");
    EXPECT_EQ(report.clusters.size(), 6u);
    EXPECT_EQ(free_count(report.clusters), 3);   // partial
    EXPECT_EQ(old.path, "A:\\DOCS\\OLD.TXT");
    EXPECT_EQ(old.clusters, (std::vector<uint16_t>{1030, 1031, 1032, 1033, 1040}));
    EXPECT_EQ(free_count(old.clusters), 5);
    EXPECT_EQ(frag.path, "A:\\BIGFRAG.DAT");
    EXPECT_EQ(frag.clusters.size(), 120u);
    EXPECT_EQ(free_count(frag.clusters), 120);
    EXPECT_EQ(letter.path, "A:\\LETTER.TXT");
    EXPECT_EQ(letter.clusters, (std::vector<uint16_t>{1000, 1001, 1002}));
    const Listed olddir = listed(7), plan = listed(8);
    EXPECT_EQ(olddir.path, "A:\\OLDDIR");
    EXPECT_EQ(slot(7)[1], 0x10);
    ASSERT_EQ(olddir.clusters.size(), 1u);
    EXPECT_EQ(fat(olddir.clusters[0]), 0);
    EXPECT_EQ(plan.path, "A:\\GONE\\PLAN.TXT");
    EXPECT_EQ(plan.clusters.size(), 2u);
    EXPECT_EQ(free_count(plan.clusters), 2);
    // PLAN.TXT's parent folder has no live entry in the root, so its path is known here from the
    // tracking file.
    EXPECT_EQ(root_entry("GONE       "), nullptr);
}

TEST_F(Demo, opens_as_a_drive_with_the_diskette_geometry) {
    ASSERT_TRUE(tavi_test::mount('A', image));
    std::array<uint8_t, platform::DPB_BYTES> block{};
    ASSERT_EQ(platform::dos_get_dpb(0, block.data()), 0);
    // 2880 sectors less the 33 before the data leave 2847 clusters, numbered 2 to 2848.
    EXPECT_EQ(block[0x0D] | (block[0x0E] << 8), 2848);
    EXPECT_EQ(block[0x17], 0xF0);
}

}  // namespace
