// The parameter block synthesised from boot sectors: geometry as fsck.fat reads it, both block
// layouts, and the boot sectors that are no FAT12/FAT16 volume.
#include <gtest/gtest.h>

#include <array>
#include <cctype>
#include <cstring>
#include <functional>

#include "platform/drive/drive_services.h"
#include "support/volume.h"

namespace {

using tavi_test::VolumeTest;

// Checks the drive parameter block from two sides. Images made by mkfs.fat are mounted and their
// block is compared with the numbers parsed from fsck.fat's text, so the expected values come from
// an independent reader. Boot sectors built in memory go straight to synthesise_dpb, which shows
// the layout for each DOS major version and which damaged sectors are refused. The last tests go
// through mounted drives again, to see when the boot sector is read and what drives without a
// volume answer. Block and boot sector words are read and written low byte first.
uint16_t word_at(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

// The numbers fsck.fat -v prints for a volume.
struct PeerGeometry {
    // -1 marks a number that was not found in the output. A block word or byte is never negative,
    // so a missing number cannot pass for a match when it is compared directly.
    long bytes_per_sector = -1, bytes_per_cluster = -1, reserved = -1, fats = -1, sectors_per_fat = -1;
    long root_sector = -1, root_entries = -1, data_sector = -1, clusters = -1, media = -1;
};

// The number written just before phrase ("512 bytes per logical sector"), or -1.
long number_before(const std::string& text, const std::string& phrase) {
    // The first occurrence decides, so a phrase has to be specific enough not to turn up earlier
    // in the output.
    const std::size_t at = text.find(phrase);
    if (at == std::string::npos) return -1;
    std::size_t begin = at;
    while (begin > 0 && text[begin - 1] == ' ') --begin;
    // end is fixed after the blanks are skipped and before the digits are walked. For "512 bytes
    // per logical sector" with the phrase "bytes per logical sector", at is 4, end becomes 3 and
    // begin 0, which gives "512". If no digit precedes the phrase, begin stays at end and the
    // result is -1.
    std::size_t end = begin;
    while (begin > 0 && std::isdigit(static_cast<unsigned char>(text[begin - 1]))) --begin;
    return begin == end ? -1 : std::stol(text.substr(begin, end - begin));
}

// The number written just after phrase ("Media byte 0xf0"), or -1; from is where to look.
long number_after(const std::string& text, const std::string& phrase, std::size_t from = 0) {
    // A from of npos is allowed: find then finds nothing and the result is -1. peer_geometry
    // relies on this when a heading is absent.
    const std::size_t at = text.find(phrase, from);
    if (at == std::string::npos) return -1;
    std::size_t used = 0;
    // Sixteen characters are enough for the number; stol stops at the first character that does
    // not belong to it.
    const std::string rest = text.substr(at + phrase.size(), 16);
    try {
        // Base 0 takes the base from the prefix, so "0xf0" gives 240 and "19" gives 19. Text
        // without a number makes stol throw, which the handler turns into -1.
        const long value = std::stol(rest, &used, 0);
        return used == 0 ? -1 : value;
    } catch (...) {
        return -1;
    }
}

PeerGeometry peer_geometry(const std::string& image) {
    // -n keeps fsck.fat from changing the image that is mounted afterwards, and -v makes it print
    // the geometry.
    const std::string out = tavi_test::run_tool("fsck.fat", {"-nv", image}).output;
    PeerGeometry g;
    g.media = number_after(out, "Media byte ");
    g.bytes_per_sector = number_before(out, "bytes per logical sector");
    g.bytes_per_cluster = number_before(out, "bytes per cluster");
    g.reserved = number_before(out, "reserved sector");
    g.fats = number_before(out, "FATs");
    g.sectors_per_fat = number_after(out, "bytes per FAT (= ");
    // The root directory and the data area are both reported with "(sector ", so each search
    // starts at its own heading; otherwise both would return the first number.
    g.root_sector = number_after(out, "(sector ", out.find("Root directory starts"));
    g.root_entries = number_before(out, "root directory entries");
    g.data_sector = number_after(out, "(sector ", out.find("Data area starts"));
    g.clusters = number_before(out, "data clusters");
    return g;
}

// size_kb and options go to make_fat_image; name becomes part of the test's name, so it must be
// unique and hold just letters, digits and underscores.
struct GeometryCase {
    const char* name;
    unsigned size_kb;
    const char* options;
};

// VolumeTest already brings the gtest base class, so the parameter comes in through
// WithParamInterface; TestWithParam would add a second testing::Test.
class DpbGeometry : public VolumeTest, public testing::WithParamInterface<GeometryCase> {};

TEST_P(DpbGeometry, block_fields_match_what_fsck_reads) {
    TAVI_REQUIRE_TOOLS("mkfs.fat", "fsck.fat");
    const std::string image = dir.file("v.img");
    ASSERT_TRUE(tavi_test::make_fat_image(image, GetParam().size_kb, GetParam().options));
    const PeerGeometry peer = peer_geometry(image);
    // Stops here if the output could not be parsed: a cluster count of -1 would make the expected
    // clusters + 1 below 0, which a zeroed field would match.
    ASSERT_GT(peer.clusters, 0);
    ASSERT_TRUE(tavi_test::mount('C', image));
    std::array<uint8_t, platform::DPB_BYTES> block{};
    ASSERT_EQ(platform::dos_get_dpb(2, block.data()), 0);
    const long sectors_per_cluster = peer.bytes_per_cluster / peer.bytes_per_sector;
    EXPECT_EQ(block[0x00], 2);
    EXPECT_EQ(word_at(&block[0x02]), peer.bytes_per_sector);
    // The cluster size is held twice, as a mask and as a shift: 4 sectors per cluster give 3 here
    // and 2 in the next byte.
    EXPECT_EQ(block[0x04], sectors_per_cluster - 1);
    EXPECT_EQ(1L << block[0x05], sectors_per_cluster);
    EXPECT_EQ(word_at(&block[0x06]), peer.reserved);
    EXPECT_EQ(block[0x08], peer.fats);
    EXPECT_EQ(word_at(&block[0x09]), peer.root_entries);
    EXPECT_EQ(word_at(&block[0x0B]), peer.data_sector);
    // Cluster numbers start at 2, so the highest one is the count plus 1: 2847 clusters end at
    // number 2848.
    EXPECT_EQ(word_at(&block[0x0D]), peer.clusters + 1);
    EXPECT_EQ(word_at(&block[0x0F]), peer.sectors_per_fat);
    EXPECT_EQ(word_at(&block[0x11]), peer.root_sector);
    EXPECT_EQ(block[0x17], peer.media);
    EXPECT_EQ(block[0x18], 0);   // accessed
}

// The options push single fields past their usual values. For example, 65536 KB is 131072 sectors
// of 512 bytes, too many for the 16-bit sector count, so the 32-bit one has to be used.
INSTANTIATE_TEST_SUITE_P(
    Volumes, DpbGeometry,
    testing::Values(GeometryCase{"diskette_1440k", 1440, "-F 12"},
                    GeometryCase{"diskette_360k", 360, "-F 12 -r 112"},
                    GeometryCase{"fat12_4096_byte_sectors", 8192, "-F 12 -S 4096"},
                    GeometryCase{"fat16_2k_clusters", 20000, "-F 16 -s 4"},
                    GeometryCase{"fat16_one_fat", 16000, "-F 16 -f 1"},
                    GeometryCase{"fat16_more_than_65535_sectors", 65536, "-F 16 -s 2"},
                    GeometryCase{"fat16_4096_byte_sectors", 131072, "-F 16 -S 4096 -s 1"},
                    GeometryCase{"fat16_many_reserved_sectors", 8000, "-F 16 -s 1 -R 32 -r 1024"}),
    [](const testing::TestParamInfo<GeometryCase>& info) { return std::string(info.param.name); });

// A plain 1.44 MB diskette boot sector, built by hand so that single fields can be broken.
std::vector<uint8_t> diskette_boot_sector() {
    std::vector<uint8_t> s(512, 0);
    // An entry's index here is its offset in the sector, 0 to 0x17. Everything behind it stays
    // zero up to the signature, including the 32-bit sector count at 0x20, so clearing the 16-bit
    // count at 0x13 leaves no count at all.
    const uint8_t head[] = {0xEB, 0x3C, 0x90, 'M', 'S', 'D', 'O', 'S', '5', '.', '0',
                            0x00, 0x02, 0x01, 0x01, 0x00, 0x02, 0xE0, 0x00, 0x40, 0x0B, 0xF0, 0x09, 0x00};
    std::memcpy(s.data(), head, sizeof head);
    s[0x1FE] = 0x55;
    s[0x1FF] = 0xAA;
    return s;
}

// Writes at and at + 1 without a bounds check, so both must lie inside the vector.
void put_word(std::vector<uint8_t>& s, std::size_t at, uint16_t v) {
    s[at] = static_cast<uint8_t>(v);
    s[at + 1] = static_cast<uint8_t>(v >> 8);
}
void put_dword(std::vector<uint8_t>& s, std::size_t at, uint32_t v) {
    put_word(s, at, static_cast<uint16_t>(v));
    put_word(s, at + 2, static_cast<uint16_t>(v >> 16));
}

// Sectors per FAT is a word at 0x0F for version 5 and a single byte for version 3. The root
// directory sector therefore moves from 0x11 to 0x10 and the media byte from 0x17 to 0x16, while
// the first 0x0F bytes are the same in both.
TEST(DpbLayout, dos3_layout_moves_every_field_after_sectors_per_fat_one_byte_back) {
    const std::vector<uint8_t> boot = diskette_boot_sector();
    std::array<uint8_t, platform::DPB_BYTES> dos5{}, dos3{};
    ASSERT_EQ(platform::synthesise_dpb(boot.data(), boot.size(), 0, 5, dos5.data()), 0);
    ASSERT_EQ(platform::synthesise_dpb(boot.data(), boot.size(), 0, 3, dos3.data()), 0);
    EXPECT_EQ(word_at(&dos5[0x0F]), 9);
    EXPECT_EQ(word_at(&dos5[0x11]), 19);
    EXPECT_EQ(dos5[0x17], 0xF0);
    EXPECT_EQ(word_at(&dos5[0x0B]), 33);
    // 2880 sectors less the 33 before the data area leave 2847 clusters of one sector, the last of
    // them numbered 2848.
    EXPECT_EQ(word_at(&dos5[0x0D]), 2848);
    EXPECT_EQ(dos3[0x0F], 9);
    EXPECT_EQ(word_at(&dos3[0x10]), 19);
    EXPECT_EQ(dos3[0x16], 0xF0);
    EXPECT_EQ(dos3[0x17], 0);                         // access flag
    EXPECT_EQ(word_at(&dos3[0x1C]), 0);               // free search cluster
    EXPECT_EQ(std::memcmp(dos3.data(), dos5.data(), 0x0F), 0);
}

// damage edits the case's own copy of the good sector in place, so no case sees another's changes.
// dos_major is part of the case because the same sector can be accepted for one version and
// refused for another.
struct BrokenBootSector {
    const char* name;
    std::function<void(std::vector<uint8_t>&)> damage;
    int dos_major;
    bool accepted;
};

class DpbRefusal : public testing::TestWithParam<BrokenBootSector> {};

TEST_P(DpbRefusal, only_sane_fat12_fat16_boot_sectors_give_a_block) {
    std::vector<uint8_t> boot = diskette_boot_sector();
    GetParam().damage(boot);
    std::array<uint8_t, platform::DPB_BYTES> block{};
    std::string reason;
    const int result = platform::synthesise_dpb(boot.data(), boot.size(), 0, GetParam().dos_major, block.data(), &reason);
    EXPECT_EQ(result, GetParam().accepted ? 0 : 0xFF) << reason;
    // A refusal must also say why, not just return 0xFF.
    if (!GetParam().accepted) {
        EXPECT_FALSE(reason.empty());
    }
}

// A FAT16 BPB with the given clusters of one sector each and a FAT just large enough.
void fat16_with_clusters(std::vector<uint8_t>& s, uint32_t clusters) {
    // Two bytes per entry, two more entries than clusters, rounded up to whole sectors: 65400
    // clusters need 130804 bytes, which is 256 sectors.
    const uint32_t fat_sectors = ((clusters + 2) * 2 + 511) / 512;
    s[0x0D] = 1;
    put_word(s, 0x0E, 1);
    s[0x10] = 2;
    put_word(s, 0x11, 512);
    s[0x15] = 0xF8;
    put_word(s, 0x16, static_cast<uint16_t>(fat_sectors));
    // One reserved sector, two FATs, 32 sectors for 512 root entries of 32 bytes, then the data.
    // 65524 clusters give 1 + 512 + 32 + 65524 = 66069.
    const uint32_t total = 1 + 2 * fat_sectors + 32 + clusters;
    // Exactly one of the two counts is non-zero: a total above 65535 goes to the 32-bit field and
    // leaves this one 0.
    put_word(s, 0x13, total <= 0xFFFF ? static_cast<uint16_t>(total) : 0);
    put_dword(s, 0x20, total <= 0xFFFF ? 0 : total);
}

// Several cases sit right at a limit. A volume of 30 sectors ends between the root directory at 19
// and the data area at 33. 65524 clusters are the most FAT16 can have, and one more is refused. A
// FAT of 256 sectors fits the version 5 word but not the version 3 byte, which ends at 255.
INSTANTIATE_TEST_SUITE_P(
    BootSectors, DpbRefusal,
    testing::Values(
        BrokenBootSector{"plain_diskette", [](auto&) {}, 5, true},
        BrokenBootSector{"all_zeros", [](auto& s) { std::fill(s.begin(), s.end(), 0); }, 5, false},
        BrokenBootSector{"sector_size_zero", [](auto& s) { put_word(s, 0x0B, 0); }, 5, false},
        BrokenBootSector{"sector_size_not_power_of_two", [](auto& s) { put_word(s, 0x0B, 1000); }, 5, false},
        BrokenBootSector{"sector_size_8192", [](auto& s) { put_word(s, 0x0B, 8192); }, 5, false},
        BrokenBootSector{"cluster_size_three_sectors", [](auto& s) { s[0x0D] = 3; }, 5, false},
        BrokenBootSector{"cluster_size_zero", [](auto& s) { s[0x0D] = 0; }, 5, false},
        BrokenBootSector{"no_reserved_sector", [](auto& s) { put_word(s, 0x0E, 0); }, 5, false},
        BrokenBootSector{"no_fat_copies", [](auto& s) { s[0x10] = 0; }, 5, false},
        BrokenBootSector{"no_root_directory", [](auto& s) { put_word(s, 0x11, 0); }, 5, false},
        BrokenBootSector{"no_sectors", [](auto& s) { put_word(s, 0x13, 0); }, 5, false},
        BrokenBootSector{"media_byte_zero", [](auto& s) { s[0x15] = 0; }, 5, false},
        BrokenBootSector{"fat_too_short", [](auto& s) { put_word(s, 0x16, 2); }, 5, false},
        BrokenBootSector{"volume_ends_in_root_directory", [](auto& s) { put_word(s, 0x13, 30); }, 5, false},
        BrokenBootSector{"fat32",
                         [](auto& s) {
                             // FAT32 leaves these 16-bit fields zero and keeps its sector count
                             // and FAT size in the 32-bit fields set below.
                             put_word(s, 0x11, 0);
                             put_word(s, 0x13, 0);
                             put_word(s, 0x16, 0);
                             put_dword(s, 0x20, 2097152);
                             put_dword(s, 0x24, 2048);
                             std::memcpy(&s[0x52], "FAT32   ", 8);
                         },
                         5, false},
        BrokenBootSector{"exfat",
                         [](auto& s) {
                             // The fill comes before the name because the name lies inside the
                             // cleared range.
                             std::fill(s.begin() + 3, s.begin() + 0x40, 0);
                             std::memcpy(&s[3], "EXFAT   ", 8);
                         },
                         5, false},
        BrokenBootSector{"ntfs",
                         [](auto& s) {
                             std::memcpy(&s[3], "NTFS    ", 8);
                             // Eight is a valid cluster size, so the refusal has to come from the
                             // name or from the fields zeroed below.
                             s[0x0D] = 8;
                             put_word(s, 0x0E, 0);
                             s[0x10] = 0;
                             put_word(s, 0x11, 0);
                             put_word(s, 0x13, 0);
                             s[0x15] = 0xF8;
                             put_word(s, 0x16, 0);
                         },
                         5, false},
        BrokenBootSector{"fat16_with_65524_clusters", [](auto& s) { fat16_with_clusters(s, 65524); }, 5, true},
        BrokenBootSector{"fat16_with_65525_clusters", [](auto& s) { fat16_with_clusters(s, 65525); }, 5, false},
        BrokenBootSector{"sectors_per_fat_256_under_dos5", [](auto& s) { fat16_with_clusters(s, 65400); }, 5, true},
        BrokenBootSector{"sectors_per_fat_256_under_dos3", [](auto& s) { fat16_with_clusters(s, 65400); }, 3, false}),
    [](const testing::TestParamInfo<BrokenBootSector>& info) { return std::string(info.param.name); });

// A plain TEST runs once and needs no parameter; gtest lists it apart from the
// BootSectors/DpbRefusal cases.
TEST(DpbRefusal, short_buffer_is_refused) {
    const std::vector<uint8_t> boot = diskette_boot_sector();
    std::array<uint8_t, platform::DPB_BYTES> block{};
    // The buffer really holds 512 bytes, but the stated length of 20 ends before the media byte at
    // 0x15 and the sectors per FAT at 0x16.
    EXPECT_EQ(platform::synthesise_dpb(boot.data(), 20, 0, 5, block.data()), 0xFF);
}

TEST_F(VolumeTest, boot_sector_is_read_again_on_every_block_request) {
    const std::string image = dir.file("d.img");
    // 2880 sectors of 512 bytes. Apart from the boot sector everything stays zero, so the block
    // has to come from the boot sector alone.
    std::vector<uint8_t> bytes(1474560, 0);
    const std::vector<uint8_t> boot = diskette_boot_sector();
    std::copy(boot.begin(), boot.end(), bytes.begin());
    ASSERT_TRUE(tavi_test::write_file_bytes(image, bytes));
    ASSERT_TRUE(tavi_test::mount('A', image));
    std::array<uint8_t, platform::DPB_BYTES> block{};
    ASSERT_EQ(platform::dos_get_dpb(0, block.data()), 0);
    std::vector<uint8_t> zeros(512, 0);
    ASSERT_EQ(platform::dos_absolute_write(0, 0, 1, zeros.data()), 0);
    // The drive has not been mounted again since the write, so a block remembered from the first
    // request would wrongly give 0 here.
    EXPECT_EQ(platform::dos_get_dpb(0, block.data()), 0xFF);
    // The sectors stay reachable so that the boot sector can be mended.
    ASSERT_EQ(platform::dos_absolute_write(0, 0, 1, boot.data()), 0);
    EXPECT_EQ(platform::dos_get_dpb(0, block.data()), 0);
}

TEST_F(VolumeTest, unknown_drives_and_directories_have_no_block) {
    std::array<uint8_t, platform::DPB_BYTES> block{};
    // No drive is mounted yet, so 0 is a valid number without a drive, while -1 and 26 lie just
    // outside the range 0 to 25.
    EXPECT_EQ(platform::dos_get_dpb(0, block.data()), 0xFF);
    EXPECT_EQ(platform::dos_get_dpb(-1, block.data()), 0xFF);
    EXPECT_EQ(platform::dos_get_dpb(26, block.data()), 0xFF);
    ASSERT_TRUE(tavi_test::mount('H', dir.path()));
    // H is drive 7. A mounted directory exists as a drive but has no sectors, so the block request
    // and the absolute read both fail, each with its own value: 0xFF and -1.
    EXPECT_TRUE(platform::drive_exists(7));
    EXPECT_FALSE(platform::drive_has_volume(7));
    EXPECT_EQ(platform::dos_get_dpb(7, block.data()), 0xFF);
    std::vector<uint8_t> sector(512);
    EXPECT_EQ(platform::dos_absolute_read(7, 0, 1, sector.data()), -1);
}

}  // namespace
