// The disk information screen: its rows for each DOS version, number forms, and Home.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

#include "console/video.h"
#include "info/disk_info.h"
#include "platform/drive/drive_setup.h"
#include "platform/terminal/headless.h"
#include "support/volume.h"

namespace hl = platform::headless;

namespace {

// The parameter block DOS builds for a 1.44 MB diskette.
DriveParams diskette_1440() {
    // The numbers hang together and have to be changed together: one reserved sector and two FATs
    // of 9 put the root directory at sector 19, its 224 entries of 32 bytes fill 14 sectors, so
    // data starts at 33, and the remaining 2847 of 2880 sectors are clusters 2 to 2848.
    DriveParams params;
    params.drive = 0;
    params.unit = 0;
    params.bytes_per_sector = 512;
    params.cluster_mask = 0;
    params.cluster_shift = 0;
    params.reserved_sectors = 1;
    params.fat_count = 2;
    params.root_entries = 224;
    params.first_data_sector = 33;
    params.highest_cluster = 2848;
    params.sectors_per_fat = 9;
    params.root_dir_sector = 19;
    params.media = 0xF0;
    params.access_flag = 0xFF;
    params.free_search_cluster = 0x0123;
    return params;
}

// The decimal value of a row: it ends in column 41.
std::string value_on(int row) {
    std::string text = hl::text_at(34, row, 8);
    // For a blank field find_first_not_of gives npos, and substr would throw with that as its
    // start; passing the text's size gives an empty string instead.
    return text.substr(text.find_first_not_of(' ') == std::string::npos ? text.size() : text.find_first_not_of(' '));
}

class DiskInfoTest : public ::testing::Test {
protected:
    void SetUp() override {
        hl::start();
        select_display_page(0);
        platform::set_dos_version(5);
    }
    // This resets the DOS version alone. A test that mounts drives has to clear them itself, or
    // they stay for later tests in the same process.
    void TearDown() override { platform::set_dos_version(5); }

    void show(const DriveParams& params, std::vector<hl::ScriptKey> keys = {hl::ESC}) {
        // The keys go in first because the screen waits for one before it returns. The count
        // afterwards shows that it took them all: a screen that ends too early leaves keys over
        // and fails the test.
        hl::push_keys(keys);
        show_disk_info(params);
        EXPECT_EQ(hl::keys_left(), 0u);
    }
};

TEST_F(DiskInfoTest, DisketteRowsInDecimalWithHexForms) {
    show(diskette_1440());
    EXPECT_EQ(hl::text_at(3, 4, 34), "             Disk Information     ");
    EXPECT_EQ(hl::attr_at(16, 4), 0x12);
    EXPECT_EQ(hl::text_at(24, 3, 10), "DISK INFO ");
    const struct {
        int row;
        const char* label;
        const char* value;
    } rows[] = {
        {6, "Drive number                 =", "0"},
        {7, "Unit number                 =", "0"},
        {8, "Bytes / sector              =", "512"},
        {9, "Sectors / cluster          =", "1"},
        {10, "Shift count                 =", "0"},
        {11, "Reserved sectors            =", "1"},
        {12, "Number of FAT               =", "2"},
        {13, "Number of directory entry   =", "224"},
        {14, "Start sector of data       =", "33"},
        {15, "Max cluster number          =", "2848"},
        {16, "Sectors / FAT               =", "9"},
        {17, "Start sector of root_dir    =", "19"},
        {18, "Media Discriptor            =", "240"},
        {19, "Change Disk                 =", "255"},
        {20, "Cluster of last access      =", "291"},
    };
    // Label and value are read from separate columns. The cell after column 41 must be blank,
    // since value_on stops at that column and would miss digits that ran past it.
    for (const auto& r : rows) {
        EXPECT_EQ(hl::text_at(4, r.row, static_cast<int>(std::string(r.label).size())), r.label) << r.row;
        EXPECT_EQ(value_on(r.row), r.value) << r.row;
        EXPECT_EQ(hl::attr_at(41, r.row), 0x1F) << r.row;
        EXPECT_EQ(hl::char_at(42, r.row), ' ') << "the value ends in column 41, row " << r.row;
    }
    EXPECT_EQ(hl::text_at(44, 15, 6), "(0B20)");
    EXPECT_EQ(hl::text_at(44, 18, 4), "(F0)");
    EXPECT_EQ(hl::text_at(44, 20, 6), "(0123)");
    EXPECT_EQ(hl::text_at(44, 16, 6), "      ") << "only three fields have a hex form";
    EXPECT_EQ(hl::text_at(4, 22, 12), "Hit any key ");
    EXPECT_EQ(hl::attr_at(4, 22), 0x13);
}

TEST_F(DiskInfoTest, FreeSearchRowFollowsTheDosVersion) {
    const struct {
        int version;
        const char* label;   // nullptr: neither label nor decimal value
    } cases[] = {
        {2, "Cluster of Current DIR      ="},
        {3, "Cluster of last access      ="},
        {4, "Cluster of last access      ="},
        {5, "Cluster of last access      ="},
        {6, nullptr},
        {7, nullptr},
    };
    for (const auto& c : cases) {
        hl::start();
        platform::set_dos_version(c.version);
        show(diskette_1440());
        if (c.label != nullptr) {
            EXPECT_EQ(hl::text_at(4, 20, 29), c.label) << c.version;
            EXPECT_EQ(value_on(20), "291") << c.version;
        } else {
            // Columns 1 to 43 take in both the label and the decimal field; the hex form begins at
            // column 44 and is checked apart from them.
            EXPECT_EQ(hl::text_at(1, 20, 43), std::string(43, ' ')) << c.version;
        }
        EXPECT_EQ(hl::text_at(44, 20, 6), "(0123)") << "the hex form stands in every version";
    }
}

TEST_F(DiskInfoTest, SixteenBitFieldsAreSignedExceptTheHighestCluster) {
    DriveParams params = diskette_1440();
    // 0xFFFF has to show as -1 and 0x8000 as -32768, while 0xFFF6 shows as 65526, because cluster
    // numbers above 32767 are valid on a 16-bit FAT. The mask 0x7F is one less than the sectors in
    // a cluster, hence 128.
    params.free_search_cluster = 0xFFFF;
    params.highest_cluster = 0xFFF6;
    params.bytes_per_sector = 0x8000;
    params.cluster_mask = 0x7F;
    params.media = 0xF8;
    show(params);
    EXPECT_EQ(value_on(20), "-1");
    EXPECT_EQ(hl::text_at(44, 20, 6), "(FFFF)");
    EXPECT_EQ(value_on(15), "65526");
    EXPECT_EQ(hl::text_at(44, 15, 6), "(FFF6)");
    EXPECT_EQ(value_on(8), "-32768");
    EXPECT_EQ(value_on(9), "128");
    EXPECT_EQ(hl::text_at(44, 18, 4), "(F8)");
}

TEST_F(DiskInfoTest, LeavesTheRightPaneAndBlanksTheKeyBar) {
    // The planted letters would vanish if the screen cleared more than its left side; the text in
    // row 24 stands in the key bar, which the screen must blank.
    for (int row = 4; row <= 22; ++row) put_cell(60, row, 'R', 0x4E);
    put_text(4, 24, "XXXXXX", 0x07);
    show(diskette_1440());
    for (int row = 4; row <= 22; ++row) EXPECT_EQ(hl::char_at(60, row), 'R') << row;
    EXPECT_EQ(hl::text_at(4, 24, 6), "      ");
    EXPECT_EQ(hl::attr_at(4, 24), 0x71);
}

// The screen names the disk its numbers are of: the image, the container and the partition the
// volume lies in, and whether its writes are refused and why (a read-only image used to give
// its first sign at the first failed write).
TEST_F(DiskInfoTest, RightPaneNamesTheImageItsContainerAndWhyWritesAreRefused) {
    TAVI_REQUIRE_TOOLS("mkfs.fat");
    tavi_test::TempDir dir;
    const std::string plain = dir.file("plain.img");
    ASSERT_TRUE(tavi_test::make_fat_image(plain, 1440, "-F 12"));
    const std::string fdi = dir.file("disk.fdi");
    ASSERT_TRUE(tavi_test::make_sample("pc98-fdi", fdi));
    struct Case {
        std::string item;
        std::vector<std::string> rows;   // the pane from row 6 down, trailing blanks dropped
    };
    // The pane is 23 columns wide, so a path takes one row for its first 23 characters and a
    // second for the rest. In the FDI file the volume lies behind a 4096-byte header, so the
    // container and the start of the volume get rows as well.
    const Case cases[] = {
        {"A=" + plain + ",ro", {"Image", plain.substr(0, 23), plain.substr(23)}},
        {"A=" + fdi, {"Image", fdi.substr(0, 23), fdi.substr(23), "Container", "FDI", "Volume at byte", "4096", "Writes",
                      "allowed"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.item);
        // The 2 is for "A=" and the 46 for two rows of 23 characters. A longer temporary path
        // would need a third row and shift the expected rows below it. In the read-only case the
        // ",ro" counts too, so the limit is three characters stricter there.
        ASSERT_LE(c.item.size(), 2u + 46u) << "the path fits two rows";
        platform::clear_drives();
        std::string error;
        ASSERT_TRUE(platform::add_drive(c.item, error)) << error;
        hl::start();
        show(diskette_1440());
        for (std::size_t i = 0; i < c.rows.size(); ++i) {
            std::string shown = hl::text_at(55, 6 + static_cast<int>(i), 23);
            while (!shown.empty() && shown.back() == ' ') shown.pop_back();
            EXPECT_EQ(shown, c.rows[i]) << "row " << 6 + i;
        }
    }
    platform::clear_drives();
    std::string error;
    ASSERT_TRUE(platform::add_drive("A=" + plain + ",ro", error)) << error;
    hl::start();
    show(diskette_1440());
    // Image is on row 6 and the path on rows 7 and 8, so Writes lands on row 9, with no container
    // rows between for a plain image. The 23 columns compared next end in the middle of the
    // reason's sentence.
    EXPECT_EQ(hl::text_at(55, 9, 6), "Writes");
    EXPECT_EQ(hl::text_at(55, 10, 23), "refused: the drive was ");
    EXPECT_EQ(hl::attr_at(55, 10), 0x1C);
    platform::clear_drives();
}

TEST_F(DiskInfoTest, AnyKeyEnds) {
    // Home is not in this list, since it opens the pager and the screen then waits again. Each key
    // gets a run of its own, and show fails if the key is not taken.
    for (const hl::ScriptKey key : {hl::ESC, hl::ENTER, hl::ch('x'), hl::fn(3), hl::END}) {
        hl::start();
        show(diskette_1440(), {key});
    }
}

TEST_F(DiskInfoTest, HomeRunsThePagerAndTheScreenWaitsAgain) {
    // mkdtemp writes the chosen name over the six X characters, so this has to be a writable array
    // and not a pointer to a literal.
    char directory_template[] = "/tmp/tiXXXXXX";
    ASSERT_NE(mkdtemp(directory_template), nullptr);
    const std::string directory = directory_template;
    const std::string file = directory + "/t.txt";
    std::FILE* out = std::fopen(file.c_str(), "wb");
    ASSERT_NE(out, nullptr);
    std::fputs("pager text\r\n", out);
    std::fclose(out);

    // Home, the file name, Q in the pager; then a key for this screen.
    std::vector<hl::ScriptKey> keys = {hl::HOME};
    // The file name prompt, the pager and the screen read one queue in turn, so the order matters:
    // Q must reach the pager and x the screen. If the screen ended on return from the pager, x
    // would be left over and show would fail.
    for (const hl::ScriptKey key : hl::type(file)) keys.push_back(key);
    keys.push_back(hl::ENTER);
    keys.push_back(hl::ch('q'));
    keys.push_back(hl::ch('x'));
    show(diskette_1440(), keys);
    EXPECT_EQ(hl::text_at(0, 1, 10, 1), "pager text") << "the pager drew on page 1";
    EXPECT_EQ(hl::shown_page(), 0);
    EXPECT_EQ(hl::text_at(4, 22, 12), "Hit any key ");
    EXPECT_EQ(value_on(15), "2848") << "the screen is not drawn over by the pager";
    std::filesystem::remove_all(directory);
}

// A truncated image opened as if it were whole: the parameters are the boot sector's, so the
// screen says below them how much of the volume the image lacks. A whole image shows nothing
// there.
TEST_F(DiskInfoTest, a_truncated_image_is_reported_on_the_disk_information_screen) {
    TAVI_REQUIRE_TOOLS("mkfs.fat");
    tavi_test::TempDir dir;
    const std::string image = dir.file("a.img");
    ASSERT_TRUE(tavi_test::make_fat_image(image, 1440, "-F 12"));
    platform::clear_drives();
    ASSERT_TRUE(tavi_test::mount('A', image));
    DriveParams params;
    ASSERT_EQ(read_drive_params(0, params), 1);
    show(params);
    EXPECT_EQ(hl::text_at(1, 21, 52), std::string(52, ' '));

    std::vector<uint8_t> bytes = tavi_test::read_file_bytes(image);
    // Boot sector, FATs and root directory fill the first 33 sectors, 16,896 bytes, so a cut at
    // 700,000 leaves them whole and shortens the data area alone.
    bytes.resize(700000);
    ASSERT_TRUE(tavi_test::write_file_bytes(image, bytes));
    ASSERT_TRUE(tavi_test::mount('A', image));
    ASSERT_EQ(read_drive_params(0, params), 1);
    hl::start();
    show(params);
    // 1,474,560 bytes of volume, 700,000 of them in the image.
    EXPECT_EQ(hl::text_at(4, 21, 41), "The image ends 775K short of its volume. ");
    EXPECT_EQ(hl::attr_at(4, 21), 0x1C);
    EXPECT_EQ(value_on(15), "2848") << "the parameters stay the boot sector's";
    platform::clear_drives();
}

// The block DOS 7.1 builds for a FAT32 volume of 68,522 clusters of 512 bytes.
DriveParams fat32_block() {
    // This starts from the diskette's block and keeps its 512-byte sectors, one-sector clusters
    // and two FATs. Data begins at 32 + 2 * 536 = 1104, and the highest cluster is 68,522 + 1
    // because clusters are numbered from 2.
    DriveParams params = diskette_1440();
    params.media = 0xF8;
    params.reserved_sectors = 32;
    params.root_entries = 0;
    params.highest_cluster = 0x10BAB;
    params.sectors_per_fat = 536;
    params.first_data_sector = 1104;
    params.root_dir_sector = 1104;
    params.free_search_cluster = 0xFFFFFFFF;
    // Bit 7 turns FAT mirroring off and the low four bits give the FAT in use, so 0x81 must show
    // as not mirrored with FAT 1 active.
    params.ext_flags = 0x0081;
    params.fsinfo_sector = 1;
    params.backup_boot_sector = 6;
    params.root_cluster = 2;
    return params;
}

std::string right_pane_value(int row) {
    std::string text = hl::text_at(68, row, 10);
    return text.substr(text.find_first_not_of(' ') == std::string::npos ? text.size() : text.find_first_not_of(' '));
}

// The 32-bit fields of the extended block used to be cut to 16 bits and shown as signed numbers,
// and its FAT32 fields were not shown at all.
TEST_F(DiskInfoTest, fat32_block_shows_its_32_bit_fields_and_names_its_own) {
    // No drive may be mounted here: the block is made up, so there must be no volume to read a
    // backup sector from, and the expected answer is "unreadable".
    platform::clear_drives();
    show(fat32_block());
    const struct {
        int row;
        const char* value;
    } rows[] = {{14, "1104"}, {15, "68523"}, {16, "536"}, {17, "1104"}, {20, "-1"}};
    for (const auto& r : rows) EXPECT_EQ(value_on(r.row), r.value) << r.row;
    // Eight digits with their brackets take ten columns and start at 43, one column left of the
    // four-digit form; the media byte keeps its two digits at 44.
    EXPECT_EQ(hl::text_at(43, 15, 10), "(00010BAB)");
    EXPECT_EQ(hl::text_at(43, 20, 10), "(FFFFFFFF)");
    EXPECT_EQ(hl::text_at(44, 18, 4), "(F8)");
    EXPECT_EQ(hl::text_at(55, 5, 21), "FAT32 (DOS 7.1 block)");
    const struct {
        int row;
        const char* label;
        const char* value;
    } fields[] = {
        {6, "Ext. flags", "0081h"}, {7, "Active FAT", "1"},  {8, "FATs mirrored", "no"},
        {9, "Version", "?"},        {10, "Root cluster", "2"}, {11, "FSInfo sector", "1"},
        {12, "Backup boot", "6"},   {13, "Backup copy", "unreadable"},
    };
    for (const auto& f : fields) {
        EXPECT_EQ(hl::text_at(55, f.row, static_cast<int>(std::string(f.label).size())), f.label) << f.row;
        EXPECT_EQ(right_pane_value(f.row), f.value) << f.row;
    }
    EXPECT_EQ(hl::attr_at(77, 13), 0x1C) << "a backup that cannot be compared is a warning";

    DriveParams outside = fat32_block();
    outside.backup_boot_sector = 40;   // past the 32 reserved sectors: in the FAT
    hl::start();
    show(outside);
    EXPECT_EQ(right_pane_value(12), "40");
    EXPECT_EQ(right_pane_value(13), "none");
}

// On the volume mkfs.fat made: the fields as minfo reads them, the backup boot sector agreeing
// with sector 0, and differing once one byte of it is changed.
TEST_F(DiskInfoTest, fat32_backup_boot_sector_agrees_with_sector_0_or_differs) {
    TAVI_REQUIRE_TOOLS("mkfs.fat", "minfo");
    tavi_test::TempDir dir;
    const std::string image = dir.file("f32.img");
    // 34,816 KB are 69,632 sectors; with one sector per cluster that leaves more than the 65,525
    // clusters a FAT32 volume needs, in a fairly small image.
    ASSERT_TRUE(tavi_test::make_fat_image(image, 34816, "-F 32 -s 1"));
    platform::clear_drives();
    DriveParams params;
    if (!tavi_test::mount('A', image) || read_drive_params(0, params) != 1)
        GTEST_SKIP() << "the drive table does not open FAT32 volumes yet";
    show(params);
    const tavi_test::ToolRun info = tavi_test::run_tool("minfo", {"-i", image, "::"});
    ASSERT_EQ(info.status, 0) << info.output;
    EXPECT_NE(info.output.find("rootCluster=" + right_pane_value(10)), std::string::npos);
    EXPECT_NE(info.output.find("infoSector location=" + right_pane_value(11)), std::string::npos);
    EXPECT_NE(info.output.find("backup boot sector=" + right_pane_value(12)), std::string::npos);
    EXPECT_NE(info.output.find("Big fatlen=" + value_on(16)), std::string::npos);
    EXPECT_EQ(right_pane_value(6), "0000h");
    EXPECT_EQ(right_pane_value(8), "yes");
    EXPECT_EQ(right_pane_value(9), "0.0");
    EXPECT_EQ(right_pane_value(13), "agrees");
    EXPECT_EQ(hl::text_at(55, 14, 5), "Image") << "the source follows the FAT32 fields";

    std::vector<uint8_t> bytes = tavi_test::read_file_bytes(image);
    // The backup is sector 6, so this is byte 3075. XOR with 0x20 switches a letter's case, and
    // sector 0 stays as it was, so the two copies differ while the volume can still be mounted.
    bytes[6 * 512 + 3] ^= 0x20;   // a letter of the backup's OEM name
    ASSERT_TRUE(tavi_test::write_file_bytes(image, bytes));
    ASSERT_TRUE(tavi_test::mount('A', image));
    hl::start();
    show(params);
    EXPECT_EQ(right_pane_value(13), "differs");
    EXPECT_EQ(hl::attr_at(77, 13), 0x1C);
    platform::clear_drives();
}

// A FAT32 volume in the first partition of a whole card's image, opened read only: the FAT32
// fields take the pane's top, and the image, the partition, the volume's byte and why writes
// are refused must still fit below them (Writes and its reason were cut off at row 21).
TEST_F(DiskInfoTest, a_fat32_card_images_partition_and_refused_writes_fit_the_pane) {
    TAVI_REQUIRE_TOOLS("mkfs.fat");
    tavi_test::TempDir dir;
    const std::string volume = dir.file("v.img");
    ASSERT_TRUE(tavi_test::make_fat_image(volume, 34816, "-F 32 -s 1"));
    constexpr uint32_t START = 2048;
    const std::vector<uint8_t> part = tavi_test::read_file_bytes(volume);
    std::vector<uint8_t> disk(START * 512 + part.size(), 0);
    std::copy(part.begin(), part.end(), disk.begin() + START * 512);
    const uint32_t count = static_cast<uint32_t>(part.size() / 512);
    // The partition table starts at byte 446 with entries of 16 bytes. This fills the first, and
    // the zeroed vector leaves the other three empty. The type is at 4, the first sector at 8 and
    // the sector count at 12, both lowest byte first: 2048 gives 00 08 00 00.
    uint8_t* entry = disk.data() + 446;
    entry[4] = 0x0C;   // FAT32 with LBA
    for (int i = 0; i < 4; ++i) {
        entry[8 + i] = static_cast<uint8_t>(START >> (8 * i));
        entry[12 + i] = static_cast<uint8_t>(count >> (8 * i));
    }
    // These two bytes mark sector 0 as a boot record; without them the table before them would not
    // count as a partition table.
    disk[510] = 0x55;
    disk[511] = 0xAA;
    const std::string card = dir.file("card.img");
    ASSERT_TRUE(tavi_test::write_file_bytes(card, disk));
    platform::clear_drives();
    std::string error;
    ASSERT_TRUE(platform::add_drive("A=" + card + ",ro", error)) << error;
    DriveParams params;
    ASSERT_EQ(read_drive_params(0, params), 1);
    show(params);
    // The row depends on how many rows the image's path takes, so it is searched for, and 0 stands
    // for not found. A row below 22 leaves room for the reason in the next one, at row 22 at the
    // latest.
    int writes = 0;
    for (int row = 14; row <= 22; ++row)
        if (hl::text_at(55, row, 6) == "Writes") writes = row;
    ASSERT_NE(writes, 0) << "no Writes row";
    EXPECT_LT(writes, 22);
    EXPECT_EQ(hl::text_at(55, writes + 1, 9), "refused: ");
    EXPECT_EQ(hl::attr_at(55, writes + 1), 0x1C);
    platform::clear_drives();
}

}  // namespace
