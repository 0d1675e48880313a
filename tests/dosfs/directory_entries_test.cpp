// Names, long-name entries, directory growth and damaged volumes inside the file services.
#include <gtest/gtest.h>

#include <cstring>

#include "dosfs_fixture.h"
#include "platform/dosfs/names.h"
#include "platform/drive/drive_services.h"
#include "platform/layout/byte_order.h"

namespace {

using namespace dosfs_test;
using namespace platform;
using tavi_test::fsck_clean;

// A 1.44 MB diskette: FAT at sectors 1 and 10, the root directory at sector 19 (224 entries),
// data from sector 33 in clusters of one sector.
constexpr uint32_t ROOT_SECTOR = 19;
constexpr uint32_t FAT_SECTOR = 1;
constexpr uint32_t SECTOR_BYTES = 512;

// Exercises directory handling on a blank FAT12 diskette image. SetUp only formats the image; each
// test first adds files with the mtools or patches raw bytes, and mounts it as drive A afterwards,
// so the services start from the prepared disk. Results are then compared from several sides: raw
// root and FAT sectors, the services' own listings and reads, and fsck or mdir as independent
// readers.
class DirectoryEntries : public tavi_test::VolumeTest {
protected:
    void SetUp() override {
        VolumeTest::SetUp();
        image = dir.file("d.img");
        ASSERT_TRUE(tavi_test::make_fat_image(image, 1440, "-F 12"));
    }
    // Reads from the mounted drive, so a test must mount A before calling it.
    std::vector<uint8_t> sector(uint32_t number) { return drive_a_sector(number); }
    std::string image;
};

// Works on names alone, without a disk. The stored form is 11 bytes: eight for the name and three
// for the extension, each padded with blanks and without the dot.
TEST(ShortNames, stored_forms) {
    struct Case {
        const char* component;
        bool valid;
        const char* stored;
    };
    // A name that does not fit is refused, not shortened: nine characters before the dot or four
    // after it are invalid, as is an empty base name. For the invalid cases the stored text is not
    // compared.
    const Case cases[] = {
        {"readme.txt", true, "README  TXT"},
        {"A", true, "A          "},
        {"NAME.", true, "NAME       "},
        {"12345678.123", true, "12345678123"},
        {"\xE5X.DAT", true, "\x05X      DAT"},
        {"\x95\x5C.TXT", true, "\x95\x5C      TXT"},   // a trail byte 5Ch is no separator
        {"\x83\x61.txt", true, "\x83\x61      TXT"},   // nor is a trail byte 'a' upper-cased
        {"123456789.TXT", false, ""},
        {"NAME.TEXT", false, ""},
        {".TXT", false, ""},
        {"A B.TXT", false, ""},
        {"A+B", false, ""},
        {"A?", false, ""},
        {".", false, ""},
        {"..", false, ""},
    };
    for (const Case& c : cases) {
        dosfs::ShortName name;
        ASSERT_EQ(dosfs::make_short_name(c.component, name), c.valid) << c.component;
        if (c.valid) {
            EXPECT_EQ(std::string(name.begin(), name.end()), c.stored) << c.component;
        }
    }
    // The leading backslash yields no empty component, and the 5Ch after the lead byte 95h stays
    // part of the name.
    EXPECT_EQ(dosfs::split_path("\\DIR\\\x95\x5C.TXT"), (std::vector<std::string>{"DIR", "\x95\x5C.TXT"}));
    // A lead byte before a separator or a dot has no trail byte: it swallows neither.
    EXPECT_EQ(dosfs::split_path("A\x81/B"), (std::vector<std::string>{"A\x81", "B"}));
    dosfs::ShortName lone;
    // The dot after 81h still splits name and extension, so the lone lead byte is kept as the
    // third character and five blanks follow it.
    ASSERT_TRUE(dosfs::make_short_name("AB\x81.TXT", lone));
    EXPECT_EQ(std::string(lone.begin(), lone.end()), "AB\x81     TXT");
    // The way back: 05h becomes E5h again, the padding goes and the dot returns.
    EXPECT_EQ(dosfs::display_name(reinterpret_cast<const uint8_t*>("\x05X      DAT")), "\xE5X.DAT");
}

TEST_F(DirectoryEntries, a_first_byte_e5_is_stored_as_05_and_found_again) {
    TAVI_REQUIRE_TOOLS("mkfs.fat", "fsck.fat");
    ASSERT_TRUE(tavi_test::mount('A', image));
    ASSERT_EQ(write_whole("A:\\\xE5\x40.TXT", "kanji"), DOS_OK);
    const std::vector<uint8_t> root = sector(ROOT_SECTOR);
    // E5h in the first byte of an entry marks it deleted, so a name that starts with this byte
    // must be stored with 05h instead.
    EXPECT_EQ(root[0], 0x05);
    std::vector<DosFindEntry> entries;
    ASSERT_EQ(dos_list_directory("A:\\", entries), DOS_OK);
    EXPECT_TRUE(listed(entries, "\xE5\x40.TXT"));
    std::string back;
    // The extension is given in lower case here, so the lookup has to fold case and translate the
    // first byte together.
    EXPECT_EQ(read_whole("A:\\\xE5\x40.txt", back), DOS_OK);
    EXPECT_EQ(back, "kanji");
    EXPECT_TRUE(fsck_clean(image));
}

// 藺 (E5h 61h): the stored 05h stands for the lead byte, so its trail byte 'a' is no letter to
// upper-case. A second create of the name replaces the file instead of adding an entry beside it.
TEST_F(DirectoryEntries, a_stored_05_with_a_lower_case_trail_byte_is_found_by_open_create_rename_and_delete) {
    TAVI_REQUIRE_TOOLS("mkfs.fat", "fsck.fat");
    ASSERT_TRUE(tavi_test::mount('A', image));
    const std::string name = "A:\\\xE5\x61.TXT";
    ASSERT_EQ(write_whole(name, "first"), DOS_OK);
    ASSERT_EQ(write_whole(name, "second"), DOS_OK);
    const std::vector<uint8_t> root = sector(ROOT_SECTOR);
    EXPECT_EQ(std::string(root.begin(), root.begin() + 11), "\x05\x61      TXT");
    // Byte 32 starts the second entry. Zero there is the end mark, so the second write reused the
    // first entry.
    EXPECT_EQ(root[32], 0) << "one entry for the name";
    std::string back;
    EXPECT_EQ(read_whole(name, back), DOS_OK);
    EXPECT_EQ(back, "second");
    EXPECT_TRUE(fsck_clean(image));
    // Renaming away and back uses the name first as the source to be found and then as the new
    // name to be stored.
    ASSERT_EQ(dos_rename(name, "A:\\PLAIN.TXT"), DOS_OK);
    ASSERT_EQ(dos_rename("A:\\PLAIN.TXT", name), DOS_OK);
    EXPECT_EQ(dos_delete(name), DOS_OK);
    std::vector<DosFindEntry> entries;
    ASSERT_EQ(dos_list_directory("A:\\", entries), DOS_OK);
    EXPECT_TRUE(entries.empty());
    EXPECT_TRUE(fsck_clean(image));
}

TEST_F(DirectoryEntries, delete_and_rename_mark_the_long_name_entries_deleted) {
    TAVI_REQUIRE_TOOLS("mkfs.fat", "mcopy", "fsck.fat");
    // mcopy stores a name like this as long-name entries followed by a short entry, here
    // ALONGF~1.TXT, which is the name the services use.
    ASSERT_TRUE(tavi_test::put_bytes(image, "/A Long File Name.txt", "one"));
    ASSERT_TRUE(tavi_test::put_bytes(image, "/Another long name.txt", "two"));
    ASSERT_TRUE(tavi_test::mount('A', image));
    ASSERT_EQ(dos_delete("A:\\ALONGF~1.TXT"), DOS_OK);
    ASSERT_EQ(dos_rename("A:\\ANOTHE~1.TXT", "A:\\SHORT.TXT"), DOS_OK);
    const std::vector<uint8_t> root = sector(ROOT_SECTOR);
    // Entries are 32 bytes, and a zero first byte ends the directory. Attribute 0Fh in the low six
    // bits of byte 11 identifies a long-name entry; such an entry left alive would belong to no
    // short name any more.
    for (uint32_t at = 0; at < SECTOR_BYTES && root[at] != 0; at += 32)
        if ((root[at + 11] & 0x3F) == 0x0F) {
            EXPECT_EQ(root[at], 0xE5) << "long-name entry at " << at;
        }
    EXPECT_TRUE(fsck_clean(image));
    const std::string listing = tavi_test::list_dir(image, "/").output;
    EXPECT_NE(listing.find("SHORT    TXT"), std::string::npos) << listing;
    // mdir prints a long name beside the short one, so the old name would show up here if its
    // entries were still attached.
    EXPECT_EQ(listing.find("long"), std::string::npos) << listing;
}

TEST_F(DirectoryEntries, clusters_are_taken_first_fit_and_both_fats_agree) {
    TAVI_REQUIRE_TOOLS("mkfs.fat", "mcopy", "fsck.fat");
    ASSERT_TRUE(tavi_test::put_bytes(image, "/A.TXT", "a"));            // cluster 2
    ASSERT_TRUE(tavi_test::put_bytes(image, "/B.TXT", pattern(1500)));  // clusters 3-5
    ASSERT_TRUE(tavi_test::mount('A', image));
    ASSERT_EQ(dos_delete("A:\\A.TXT"), DOS_OK);
    ASSERT_EQ(write_whole("A:\\C.TXT", pattern(1100, 2)), DOS_OK);       // clusters 2, 6, 7
    const std::vector<uint8_t> root = sector(ROOT_SECTOR);
    uint16_t first = 0;
    // Bytes 26 and 27 of an entry hold the first cluster. If C.TXT is not found, first stays 0 and
    // the check below fails.
    for (uint32_t at = 0; at < SECTOR_BYTES; at += 32)
        if (std::memcmp(&root[at], "C       TXT", 11) == 0) first = load_le16(&root[at + 26]);
    EXPECT_EQ(first, 2);
    // Each FAT is nine sectors long. The first sector of each is enough here, as the clusters used
    // are all numbered below 8.
    const std::vector<uint8_t> fat1 = sector(FAT_SECTOR), fat2 = sector(FAT_SECTOR + 9);
    EXPECT_EQ(fat1, fat2);
    // FAT12: entry 2 holds 6, entry 6 holds 7, entry 7 ends the chain.
    EXPECT_EQ(load_le16(&fat1[3]) & 0x0FFF, 6);
    // Entry n starts at byte n * 3 / 2. Entry 6 starts at byte 9 and fills the low 12 bits of the
    // word; entry 7 starts in the middle of byte 10 and fills the high 12 bits, hence the shift in
    // the next check.
    EXPECT_EQ(load_le16(&fat1[9]) & 0x0FFF, 7);
    EXPECT_EQ(load_le16(&fat1[10]) >> 4, 0xFFF);
    EXPECT_TRUE(fsck_clean(image));
}

TEST_F(DirectoryEntries, a_full_subdirectory_grows_by_a_zero_filled_cluster) {
    TAVI_REQUIRE_TOOLS("mkfs.fat", "mmd", "mdir", "fsck.fat");
    ASSERT_TRUE(tavi_test::make_dir(image, "/SUB"));
    ASSERT_TRUE(tavi_test::mount('A', image));
    // 16 entries a cluster: "." and ".." and 30 files take two clusters, 40 files three.
    for (int i = 0; i < 40; ++i) ASSERT_EQ(write_whole("A:\\SUB\\FILE" + std::to_string(i) + ".TXT", "x"), DOS_OK) << i;
    EXPECT_TRUE(fsck_clean(image));
    std::vector<DosFindEntry> entries;
    ASSERT_EQ(dos_list_directory("A:\\SUB", entries), DOS_OK);
    // The 40 files plus "." and "..", which the listing reports too.
    EXPECT_EQ(entries.size(), 42u);
    const std::string listing = tavi_test::list_dir(image, "/SUB").output;
    // FILE39 lies in the third cluster, so mdir finds it only if the directory's chain was
    // extended properly.
    EXPECT_NE(listing.find("FILE39   TXT"), std::string::npos) << listing;
}

TEST_F(DirectoryEntries, taking_the_end_mark_slot_clears_the_slot_after_it) {
    TAVI_REQUIRE_TOOLS("mkfs.fat", "mcopy", "fsck.fat");
    ASSERT_TRUE(tavi_test::put_bytes(image, "/FIRST.TXT", "1"));
    // Bytes behind the end mark, as another system may leave them.
    patch_image(image, ROOT_SECTOR * SECTOR_BYTES + 64, {'G', 'H', 'O', 'S', 'T', ' ', ' ', ' ', 'T', 'X', 'T', 0x20});
    ASSERT_TRUE(tavi_test::mount('A', image));
    // FIRST.TXT has slot 0 and the end mark is slot 1, which SECOND.TXT now takes. Slot 2 holds
    // the ghost bytes and must become the new end mark, otherwise GHOST.TXT would appear as a
    // file.
    ASSERT_EQ(write_whole("A:\\SECOND.TXT", "2"), DOS_OK);
    std::vector<DosFindEntry> entries;
    ASSERT_EQ(dos_list_directory("A:\\", entries), DOS_OK);
    EXPECT_TRUE(listed(entries, "SECOND.TXT"));
    EXPECT_FALSE(listed(entries, "GHOST.TXT"));
    EXPECT_TRUE(fsck_clean(image));
}

TEST_F(DirectoryEntries, current_directory_is_where_drive_relative_paths_start) {
    TAVI_REQUIRE_TOOLS("mkfs.fat", "mmd", "mcopy");
    ASSERT_TRUE(tavi_test::make_dir(image, "/SUB"));
    ASSERT_TRUE(tavi_test::make_dir(image, "/SUB/DEEP"));
    ASSERT_TRUE(tavi_test::put_bytes(image, "/SUB/DEEP/F.TXT", "deep"));
    ASSERT_TRUE(tavi_test::mount('A', image));
    EXPECT_EQ(dos_set_current_directory("A:\\SUB\\NONE"), DOS_PATH_NOT_FOUND);
    // The path is given in lower case, but the directory is reported in its stored form, without
    // drive letter or leading backslash.
    ASSERT_EQ(dos_set_current_directory("A:\\sub"), DOS_OK);
    std::string where;
    ASSERT_EQ(dos_get_current_directory(0, where), DOS_OK);
    EXPECT_EQ(where, "SUB");
    std::string back;
    // No backslash follows the colon, so the path continues from SUB and leads to SUB\DEEP\F.TXT.
    EXPECT_EQ(read_whole("A:DEEP\\F.TXT", back), DOS_OK);
    EXPECT_EQ(back, "deep");
    EXPECT_EQ(read_whole("A:.\\DEEP\\..\\DEEP\\F.TXT", back), DOS_OK);
    // Goes up to the root and down again, and shows that a directory counts as existing. The next
    // line is the counterpart: F.TXT is in DEEP, not in SUB itself.
    EXPECT_TRUE(dos_file_exists("A:..\\SUB"));
    EXPECT_FALSE(dos_file_exists("A:F.TXT"));
    ASSERT_EQ(dos_set_current_directory("A:\\"), DOS_OK);
    ASSERT_EQ(dos_get_current_directory(0, where), DOS_OK);
    // The root is reported as an empty string.
    EXPECT_EQ(where, "");
}

TEST_F(DirectoryEntries, damaged_volumes_answer_errors_and_stay_inside) {
    TAVI_REQUIRE_TOOLS("mkfs.fat", "mmd", "mcopy");
    ASSERT_TRUE(tavi_test::make_dir(image, "/LOOP"));
    ASSERT_TRUE(tavi_test::put_bytes(image, "/OUTSIDE.BIN", pattern(3000)));
    ASSERT_TRUE(tavi_test::put_bytes(image, "/SHORT.BIN", pattern(3000)));
    // LOOP's cluster leads to itself; OUTSIDE.BIN starts beyond the volume; SHORT.BIN's chain
    // ends after its first cluster.
    std::vector<uint8_t> bytes = tavi_test::read_file_bytes(image);
    // Writes one 12-bit entry of the first FAT. Two entries share a byte, so the neighbour's four
    // bits are kept: for cluster 3 the word at byte 4 keeps its low four bits and takes the value
    // above them; for cluster 2 the word at byte 3 keeps its high four.
    const auto set12 = [&](uint32_t cluster, uint32_t value) {
        uint8_t* p = &bytes[FAT_SECTOR * SECTOR_BYTES + cluster * 3 / 2];
        const uint16_t pair = load_le16(p);
        store_le16(p, (cluster & 1) ? static_cast<uint16_t>((pair & 0x000F) | (value << 4))
                                    : static_cast<uint16_t>((pair & 0xF000) | value));
    };
    for (uint32_t at = ROOT_SECTOR * SECTOR_BYTES; bytes[at] != 0; at += 32) {
        uint8_t* entry = &bytes[at];
        const uint16_t first = load_le16(entry + 26);
        if (std::memcmp(entry, "LOOP       ", 11) == 0) set12(first, first);
        // FF0h is 4080, while a diskette of 2880 sectors with data from sector 33 has clusters 2
        // to 2848 only.
        if (std::memcmp(entry, "OUTSIDE BIN", 11) == 0) store_le16(entry + 26, 0xFF0);
        if (std::memcmp(entry, "SHORT   BIN", 11) == 0) set12(first, 0xFFF);
    }
    ASSERT_TRUE(tavi_test::write_file_bytes(image, bytes));
    ASSERT_TRUE(tavi_test::mount('A', image));

    std::vector<DosFindEntry> entries;
    // Following the chain without a limit would never end here; the listing has to stop by itself
    // and still succeed.
    EXPECT_EQ(dos_list_directory("A:\\LOOP", entries), DOS_OK);
    EXPECT_FALSE(dos_file_exists("A:\\LOOP\\NONE.TXT"));
    // The loop's one cluster still has free slots; once they are taken it cannot grow.
    int handle = 0;
    // "." and ".." leave 14 of the 16 slots free. The next create finds no slot and no end of
    // chain to extend, so it is refused.
    for (int i = 0; i < 14; ++i) ASSERT_EQ(write_whole("A:\\LOOP\\F" + std::to_string(i), "x"), DOS_OK) << i;
    EXPECT_EQ(dos_create("A:\\LOOP\\FULL", 0, handle), DOS_ACCESS_DENIED);

    std::string back;
    EXPECT_EQ(read_whole("A:\\OUTSIDE.BIN", back), DOS_GENERAL_FAILURE);
    EXPECT_TRUE(back.empty());
    // The entry claims 3000 bytes but the chain has one cluster. The 512 bytes that exist are
    // delivered along with the error.
    EXPECT_EQ(read_whole("A:\\SHORT.BIN", back, 4096), DOS_GENERAL_FAILURE);
    EXPECT_EQ(back, pattern(3000).substr(0, SECTOR_BYTES)) << "only the bytes of the chain";
    // Opening only needs the directory entry and succeeds; the bad start cluster shows up when
    // data are to be written.
    ASSERT_EQ(dos_open("A:\\OUTSIDE.BIN", DOS_OPEN_READ_WRITE, handle), DOS_OK);
    uint32_t done = 0;
    EXPECT_EQ(dos_write(handle, "x", 1, done), DOS_GENERAL_FAILURE) << "no write into a broken chain";
    EXPECT_EQ(dos_close(handle), DOS_OK);
}

}  // namespace

namespace {

// A directory cluster the FAT marks free is handed out by the next allocation: an entry placed
// there would be overwritten by a file's data, and the directory's other entries with it.
TEST_F(DirectoryEntries, no_entry_goes_into_a_directory_cluster_that_the_fat_marks_free) {
    TAVI_REQUIRE_TOOLS("mkfs.fat", "mmd", "mcopy", "mtype");
    ASSERT_TRUE(tavi_test::make_dir(image, "/SUB"));
    ASSERT_TRUE(tavi_test::put_bytes(image, "/SUB/INNER.TXT", "inner"));
    ASSERT_TRUE(tavi_test::put_bytes(image, "/ROOT.TXT", "root"));
    std::vector<uint8_t> bytes = tavi_test::read_file_bytes(image);
    uint16_t sub = 0;
    for (uint32_t at = ROOT_SECTOR * SECTOR_BYTES; bytes[at] != 0; at += 32)
        if (std::memcmp(&bytes[at], "SUB        ", 11) == 0) sub = load_le16(&bytes[at + 26]);
    // Cluster numbers start at 2, so this also fails when SUB was not found and sub is still 0.
    ASSERT_GE(sub, 2);
    // Both copies are changed alike, so the cluster is free whichever FAT is consulted.
    for (const uint32_t fat : {FAT_SECTOR, FAT_SECTOR + 9}) {
        uint8_t* p = &bytes[fat * SECTOR_BYTES + sub * 3 / 2];
        // Clears the 12 bits of this entry only; the other four bits of the word belong to the
        // neighbouring cluster's entry.
        store_le16(p, (sub & 1) ? static_cast<uint16_t>(load_le16(p) & 0x000F) : static_cast<uint16_t>(load_le16(p) & 0xF000));
    }
    ASSERT_TRUE(tavi_test::write_file_bytes(image, bytes));
    ASSERT_TRUE(tavi_test::mount('A', image));

    std::string back;
    EXPECT_EQ(read_whole("A:\\SUB\\INNER.TXT", back), DOS_OK) << "its entries are still read";
    EXPECT_EQ(back, "inner");
    // SUB holds just three entries, so there are free slots: the refusal comes from the state of
    // the cluster, not from a lack of room.
    EXPECT_EQ(write_whole("A:\\SUB\\NEW.BIN", pattern(3000)), DOS_ACCESS_DENIED);
    EXPECT_EQ(dos_rename("A:\\SUB\\INNER.TXT", "A:\\SUB\\OTHER.TXT"), DOS_OK) << "an entry in place may change";
    EXPECT_EQ(dos_rename("A:\\SUB\\OTHER.TXT", "A:\\SUB\\INNER.TXT"), DOS_OK);
    // Moving a file in needs a new entry in SUB, unlike the two renames above, which stay within
    // the directory.
    EXPECT_EQ(dos_rename("A:\\ROOT.TXT", "A:\\SUB\\ROOT.TXT"), DOS_ACCESS_DENIED);
    // Nor does a file of that directory take clusters: the first free one is the directory's.
    int handle = 0;
    uint32_t done = 0;
    ASSERT_EQ(dos_open("A:\\SUB\\INNER.TXT", DOS_OPEN_READ_WRITE, handle), DOS_OK);
    ASSERT_EQ(dos_seek(handle, 0, DOS_SEEK_END, done), DOS_OK);
    const std::string more = pattern(3000);
    // The file has 5 bytes in one cluster, and 3005 bytes need six. Nothing is written, not even
    // the 507 bytes that would still fit into the cluster it has.
    EXPECT_EQ(dos_write(handle, more.data(), static_cast<uint32_t>(more.size()), done), DOS_ACCESS_DENIED);
    EXPECT_EQ(done, 0u);
    EXPECT_EQ(dos_close(handle), DOS_OK);
    EXPECT_EQ(read_whole("A:\\SUB\\INNER.TXT", back), DOS_OK);
    EXPECT_EQ(back, "inner");
    // The refused move must leave the old entry in the root, so the file is still found under its
    // first name.
    EXPECT_EQ(read_whole("A:\\ROOT.TXT", back), DOS_OK);
    EXPECT_EQ(back, "root");
}

}  // namespace
