// Long names inside the file services: found in any case, listed, created with a set and an
// alias as Windows makes them, renamed and deleted with their sets, read back by mtools.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>

#include "disk/directory.h"
#include "dosfs_fixture.h"
#include "platform/dosfs/host_text.h"
#include "platform/dosfs/names.h"
#include "platform/drive/drive_services.h"

namespace {

using namespace dosfs_test;
using namespace platform;
using tavi_test::fsck_clean;

// On a 1.44 MB diskette the boot sector and two FATs of 9 sectors each come first, so the root
// directory starts at 1 + 2 * 9 = 19. Tests that look at raw entries rely on this layout and on
// the image being made with 1440 KB.
constexpr uint32_t ROOT_SECTOR = 19;   // of a 1.44 MB diskette
constexpr uint32_t SECTOR_BYTES = 512;
// 日本語のファイル名.txt in Shift-JIS, as typed, and in UTF-8, as mdir shows it.
constexpr char JAPANESE[] = "\x93\xfa\x96\x7b\x8c\xea\x82\xcc\x83\x74\x83\x40\x83\x43\x83\x8b\x96\xbc.txt";
// Compared byte for byte with mdir's output and also used as a host file name, so this source has
// to stay saved in UTF-8.
constexpr char JAPANESE_UTF8[] = "日本語のファイル名.txt";

// Capitals and small letters alternate, "AbCdEf...", starting over after 26, so a name stored in
// one case or with its pieces out of order does not compare equal. No blank or dot occurs, which
// leaves the caller to add the extension.
std::string letters(std::size_t count) {
    std::string name;
    for (std::size_t i = 0; i < count; ++i) name += static_cast<char>((i % 2 ? 'a' : 'A') + i % 26);
    return name;
}

// Keeps the padding blanks and adds no dot, so expected values are written with all 11 characters,
// as in "PAGE~1  HTM".
std::string stored(const dosfs::ShortName& name) { return std::string(name.begin(), name.end()); }

// The argument must hold at least 11 characters, blanks included, because the copy takes the
// array's full size and does not stop at a terminator.
dosfs::ShortName stored_name(const char* eleven) {
    dosfs::ShortName name;
    std::memcpy(name.data(), eleven, name.size());
    return name;
}

// The image is made here but not mounted: each test mounts it after mtools has put in the files it
// needs. While it is mounted, mdir and mtype read the same image file, so they see what the file
// services have really written to it.
class LongNames : public tavi_test::VolumeTest {
protected:
    void SetUp() override {
        VolumeTest::SetUp();
        image = dir.file("l.img");
        ASSERT_TRUE(tavi_test::make_fat_image(image, 1440, "-F 12"));
    }
    // mdir's listing in UTF-8: long names at the ends of the lines.
    std::string listing(const std::string& path = "/") {
        return tavi_test::run_tool("mdir", {"-a", "-i", image, "::" + path}, "C.UTF-8").output;
    }
    std::string read_back(const std::string& path) {
        return tavi_test::run_tool("mtype", {"-i", image, "::" + path}, "C.UTF-8").output;
    }
    // Holds the first 512 / 32 = 16 entries of the root, so a test that checks slots through it
    // must keep them within that range. Drive A has to be mounted first.
    std::vector<uint8_t> root_sector() { return drive_a_sector(ROOT_SECTOR); }
    std::string image;
};

// Checks the two steps of naming a new file: make_new_name decides whether the name fits 8.3 or
// needs a long-name set, and make_alias then finds the 8.3 name for those that need one.
TEST(LongNameRules, new_names_and_their_aliases) {
    struct Case {
        const char* component;
        bool long_form;
        const char* alias;   // the stored 8.3 name
        uint8_t case_bits;
    };
    // Case bits cover a base or an extension that is wholly in small letters; mixed case within
    // one part, as in ReadMe2, needs a set. The alias drops blanks and inner dots, turns "+" into
    // "_" and cuts the extension to three characters: archive.tar.gz becomes ARCHIV~1 with GZ. The
    // Japanese base keeps six bytes, which are three whole two-byte characters.
    const Case cases[] = {
        {"README.TXT", false, "README  TXT", 0},
        {"readme.txt", false, "README  TXT", dir_entry::CASE_LOWER_BASE | dir_entry::CASE_LOWER_EXT},
        {"README.txt", false, "README  TXT", dir_entry::CASE_LOWER_EXT},
        {"ReadMe2.txt", true, "README2 TXT", 0},   // an 8.3 name but for its case keeps it
        {"My Long Document Name.txt", true, "MYLONG~1TXT", 0},
        {"a+b.txt", true, "A_B~1   TXT", 0},
        {"archive.tar.gz", true, "ARCHIV~1GZ ", 0},
        {".profile", true, "PROFIL~1   ", 0},
        {"page.html", true, "PAGE~1  HTM", 0},
        {"a b", true, "AB~1       ", 0},
        {"trailing dots...", true, "TRAILI~1   ", 0},
        {"NAME. ", false, "NAME       ", 0},   // blanks and dots at the end go first
        {JAPANESE, true, "\x93\xfa\x96\x7b\x8c\xea~1TXT", 0},
        {"caf\xe9.txt", false, "CAF\xe9    TXT", dir_entry::CASE_LOWER_BASE | dir_entry::CASE_LOWER_EXT},
    };
    for (const Case& c : cases) {
        dosfs::NewName name;
        ASSERT_EQ(dosfs::make_new_name(c.component, name), DOS_OK) << c.component;
        EXPECT_EQ(name.long_form, c.long_form) << c.component;
        // For a name without a set, the short name from make_new_name is already the stored one.
        // Only a long form goes through make_alias, here with a test that calls no name taken, so
        // the first choice comes back.
        dosfs::ShortName alias = name.short_name;
        if (name.long_form) {
            ASSERT_TRUE(dosfs::make_alias(name.long_name, [](const dosfs::ShortName&) { return false; }, alias)) << c.component;
        }
        EXPECT_EQ(stored(alias), c.alias) << c.component;
        EXPECT_EQ(name.case_bits, c.case_bits) << c.component;
    }
}

// Runs through eleven aliases to cross from one digit to two. The base gives up a character for
// the extra digit, MYLONG~9 and then MYLON~10, so that the whole stays within eight characters.
TEST(LongNameRules, numbered_aliases_count_on_with_fewer_characters) {
    std::set<dosfs::ShortName> taken;
    // Captures the set by reference: each alias inserted below is seen by the next call, and so is
    // the new content assigned to the set later in the test.
    const auto is_taken = [&](const dosfs::ShortName& name) { return taken.count(name) != 0; };
    const std::u16string long_name = u"My Long Document Name.txt";
    std::vector<std::string> made;
    for (int i = 0; i < 11; ++i) {
        dosfs::ShortName alias;
        ASSERT_TRUE(dosfs::make_alias(long_name, is_taken, alias));
        taken.insert(alias);
        made.push_back(stored(alias));
    }
    EXPECT_EQ(made[0], "MYLONG~1TXT");
    EXPECT_EQ(made[8], "MYLONG~9TXT");
    EXPECT_EQ(made[9], "MYLON~10TXT");
    EXPECT_EQ(made[10], "MYLON~11TXT");
    // An 8.3 name but for its case takes "~1" once its own name is taken.
    taken = {stored_name("README2 TXT")};
    dosfs::ShortName alias;
    ASSERT_TRUE(dosfs::make_alias(u"ReadMe2.txt", is_taken, alias));
    EXPECT_EQ(stored(alias), "README~1TXT");
}

// Case folding has to reach beyond ASCII, to accented Latin and Cyrillic letters. Names of
// different length do not match, even where one is the beginning of the other, and differing
// punctuation such as "~" and "-" stays different.
TEST(LongNameRules, names_match_in_any_case_as_windows_matches) {
    EXPECT_TRUE(dosfs::same_long_name(u"My Long Document Name.txt", u"MY LONG DOCUMENT NAME.TXT"));
    EXPECT_TRUE(dosfs::same_long_name(u"caf\u00e9 \u00fcber", u"CAF\u00c9 \u00dcBER"));
    EXPECT_TRUE(dosfs::same_long_name(u"\u0434\u043e\u043a", u"\u0414\u041e\u041a"));
    EXPECT_FALSE(dosfs::same_long_name(u"My Long Document Name.txt", u"My Long Document Name.tx"));
    EXPECT_FALSE(dosfs::same_long_name(u"a~1", u"a-1"));
}

// A piece is a 32-byte directory entry with room for 13 characters. Pieces are stored last first,
// and each carries a checksum of the alias, which ties the set to the 8.3 entry behind it.
TEST(LongNameRules, pieces_carry_the_alias_checksum_and_end_with_padding) {
    const dosfs::ShortName alias = stored_name("MYLONG~1TXT");
    const std::u16string name = u"My Long Document Name.txt";   // 25 characters: two pieces
    const std::vector<dosfs::RawEntry> pieces = dosfs::long_name_pieces(name, alias);
    ASSERT_EQ(pieces.size(), 2u);
    // Lays out the set as a directory would, two pieces and then the alias entry, and has the
    // reader put the name together again. The alias has to follow directly, since the reader
    // checks the pieces against it.
    std::vector<uint8_t> run;
    for (const auto& piece : pieces) run.insert(run.end(), piece.begin(), piece.end());
    run.insert(run.end(), alias.begin(), alias.end());
    // Only the 11 name bytes of the alias were appended, so zeros fill its entry up to the full 32
    // bytes.
    run.resize(3 * dir_entry::BYTES, 0);
    const dir_entry::LongName read = dir_entry::long_name_before(run.data(), 3, 2);
    ASSERT_TRUE(read.valid);
    EXPECT_EQ(read.name, name);
    // The first stored piece is number 2 with the last-piece flag 40h, giving 42h; piece number 1
    // follows without the flag.
    EXPECT_EQ(pieces[0][0], 0x42);
    EXPECT_EQ(pieces[1][0], 0x01);
    // 26 characters fill two pieces exactly: no terminator, no padding.
    const std::u16string whole = u"Twenty-six characters.text";
    const std::vector<dosfs::RawEntry> exact = dosfs::long_name_pieces(whole, alias);
    ASSERT_EQ(exact.size(), 2u);
    // The first stored piece holds characters 14 to 26, so its place 12 is the 26th character, the
    // final "t". A terminator there would mean the name had lost its end.
    EXPECT_EQ(dir_entry::long_name_character(exact[0].data(), 12), u't');
}

TEST_F(LongNames, created_names_are_listed_by_mdir_and_read_by_mtype) {
    TAVI_REQUIRE_TOOLS("mkfs.fat", "mdir", "mtype", "fsck.fat");
    ASSERT_TRUE(tavi_test::mount('A', image));
    struct Case {
        std::string path;      // as typed
        std::string shown;     // in mdir's UTF-8
    };
    // 251 letters and ".txt" make 255 characters, the longest name a set can hold.
    const std::string long255 = letters(251) + ".txt";
    // The lengths are chosen at the piece borders: 13 characters fill one piece, 26 fill two, and
    // 255 take 20 pieces with the last one partly used.
    const Case cases[] = {
        {"My Long Document Name.txt", "My Long Document Name.txt"},
        {"Thirteen.char", "Thirteen.char"},
        {"Twenty-six characters.text", "Twenty-six characters.text"},
        {long255, long255},
        {JAPANESE, JAPANESE_UTF8},
        {"ReadMe2.txt", "ReadMe2.txt"},
    };
    // The number in the contents differs for each file, so reading one file under another's name
    // shows up below.
    for (std::size_t i = 0; i < std::size(cases); ++i)
        ASSERT_EQ(write_whole("A:\\" + cases[i].path, "contents " + std::to_string(i)), DOS_OK) << cases[i].path;
    const std::string shown = listing();
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        // The blank in front and the line end behind make the whole name match; a cut name or one
        // with extra characters at its end would not be found.
        EXPECT_NE(shown.find(" " + cases[i].shown + "\n"), std::string::npos) << cases[i].shown << "\n" << shown;
        EXPECT_EQ(read_back("/" + cases[i].shown), "contents " + std::to_string(i)) << cases[i].shown;
    }
    // mdir pads the base to eight characters and puts a blank where the dot would be, hence one
    // blank after MYLONG~1 and two after README2.
    EXPECT_NE(shown.find("MYLONG~1 TXT"), std::string::npos) << shown;
    EXPECT_NE(shown.find("README2  TXT"), std::string::npos) << shown;
    EXPECT_TRUE(fsck_clean(image));
    // The file services list the long names beside the 8.3 ones.
    std::vector<DosFindEntry> entries;
    ASSERT_EQ(dos_list_directory("A:\\", entries), DOS_OK);
    // An equal count shows that the pieces are not listed as files of their own. The loop below
    // also relies on the entries coming in the order in which the files were created.
    ASSERT_EQ(entries.size(), std::size(cases));
    // Compared with the name as typed, so the Japanese one must come back in Shift-JIS and not in
    // mdir's UTF-8.
    for (std::size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(entries[i].long_name, cases[i].path);
    EXPECT_EQ(entries[0].name, "MYLONG~1.TXT");
}

// mcopy and mmd-style folders made before the mount supply sets that the services did not write
// themselves. Lookup has to work for files, for folders within a path and for the current
// directory.
TEST_F(LongNames, a_long_name_is_found_in_any_case_and_by_its_alias) {
    TAVI_REQUIRE_TOOLS("mkfs.fat", "mcopy");
    ASSERT_TRUE(tavi_test::put_bytes(image, "/My Long Document Name.txt", "by mcopy"));
    ASSERT_TRUE(tavi_test::make_dir(image, "/Long Folder Name"));
    ASSERT_TRUE(tavi_test::put_bytes(image, "/Long Folder Name/Inner file name.txt", "inner"));
    ASSERT_TRUE(tavi_test::mount('A', image));
    // Besides case and alias, the last path tries a small drive letter, a forward slash and a
    // blank at the end, which is no part of the name.
    for (const char* path : {"A:\\My Long Document Name.txt", "A:\\my long document name.TXT", "A:\\MY LONG DOCUMENT NAME.TXT",
                             "A:\\MYLONG~1.TXT", "a:/my long document name.txt "}) {
        std::string back;
        EXPECT_EQ(read_whole(path, back), DOS_OK) << path;
        EXPECT_EQ(back, "by mcopy") << path;
    }
    std::string back;
    EXPECT_EQ(read_whole("A:\\long folder name\\INNER FILE NAME.txt", back), DOS_OK);
    EXPECT_EQ(back, "inner");
    ASSERT_EQ(dos_set_current_directory("A:\\Long Folder Name"), DOS_OK);
    // Without a backslash after the colon the path starts at drive A's current directory, which
    // was just set through a long name.
    EXPECT_EQ(read_whole("A:Inner file name.txt", back), DOS_OK);
    EXPECT_EQ(back, "inner");
    // One character short of the stored name: a comparison that stopped at the shorter name's end
    // would wrongly find the file.
    EXPECT_EQ(read_whole("A:\\My Long Document Name.tx", back), DOS_FILE_NOT_FOUND);
}

TEST_F(LongNames, creating_a_name_again_replaces_the_file_and_a_second_one_takes_the_next_alias) {
    TAVI_REQUIRE_TOOLS("mkfs.fat", "mdir", "mtype", "fsck.fat");
    ASSERT_TRUE(tavi_test::mount('A', image));
    ASSERT_EQ(write_whole("A:\\My Long Document Name.txt", "first"), DOS_OK);
    // The same name in other letters must reach the first file and replace its contents, not make
    // a second entry. The next name differs, but its alias would also begin with MYLONG~1, so it
    // has to move on to ~2.
    ASSERT_EQ(write_whole("A:\\MY LONG DOCUMENT NAME.TXT", "second"), DOS_OK);
    ASSERT_EQ(write_whole("A:\\My Long Document Name 2.txt", "other"), DOS_OK);
    // Blanks and dots at the end are no part of a name: the 8.3 file is created over too.
    ASSERT_EQ(write_whole("A:\\PLAIN.TXT", "plain"), DOS_OK);
    ASSERT_EQ(write_whole("A:\\plain.txt. ", "plain again"), DOS_OK);
    EXPECT_EQ(read_back("/PLAIN.TXT"), "plain again");
    const std::string shown = listing();
    // The sizes tell the files apart: 6 bytes of "second" under the first alias and 5 of "other"
    // under the next. Three files in all means neither overwritten name left a second entry.
    EXPECT_NE(shown.find("MYLONG~1 TXT         6"), std::string::npos) << shown;
    EXPECT_NE(shown.find("MYLONG~2 TXT         5"), std::string::npos) << shown;
    EXPECT_NE(shown.find("3 files"), std::string::npos) << shown;
    EXPECT_EQ(read_back("/My Long Document Name.txt"), "second");
    EXPECT_EQ(read_back("/My Long Document Name 2.txt"), "other");
    EXPECT_TRUE(fsck_clean(image));
}

TEST_F(LongNames, rename_and_delete_keep_the_sets_consistent) {
    TAVI_REQUIRE_TOOLS("mkfs.fat", "mcopy", "mdir", "mtype", "fsck.fat");
    ASSERT_TRUE(tavi_test::put_bytes(image, "/A Long File Name.txt", "one"));
    ASSERT_TRUE(tavi_test::put_bytes(image, "/SHORT.TXT", "two"));
    ASSERT_TRUE(tavi_test::put_bytes(image, "/Going away soon.txt", "three"));
    ASSERT_TRUE(tavi_test::make_dir(image, "/SUB"));
    ASSERT_TRUE(tavi_test::mount('A', image));
    struct Step {
        const char* from;
        const char* to;
        const char* shown;   // mdir's line end afterwards
    };
    // Each step starts from names the earlier ones left behind, so their order matters. They cover
    // long to long, a change of case only, 8.3 to long, a move to another directory, and long to
    // 8.3, which has to drop the set.
    const Step steps[] = {
        {"A:\\a long file name.txt", "A:\\Another long name.txt", " Another long name.txt\n"},
        {"A:\\Another long name.txt", "A:\\ANOTHER long NAME.txt", " ANOTHER long NAME.txt\n"},   // case only
        {"A:\\SHORT.TXT", "A:\\Now a long name.txt", " Now a long name.txt\n"},
        {"A:\\Now a long name.txt", "A:\\SUB\\Moved with its name.txt", " Moved with its name.txt\n"},
        {"A:\\ANOTHER LONG NAME.TXT", "A:\\PLAIN.TXT", "PLAIN    TXT"},
    };
    for (const Step& step : steps) {
        ASSERT_EQ(dos_rename(step.from, step.to), DOS_OK) << step.to;
        EXPECT_TRUE(fsck_clean(image)) << step.to;
        // Both directories are searched together because one of the steps moves its file into SUB.
        const std::string shown = listing("/") + listing("/SUB");
        EXPECT_NE(shown.find(step.shown), std::string::npos) << step.to << "\n" << shown;
    }
    EXPECT_EQ(read_back("/SUB/Moved with its name.txt"), "two");
    EXPECT_EQ(read_back("/PLAIN.TXT"), "one");
    ASSERT_EQ(dos_delete("A:\\going away SOON.txt"), DOS_OK);
    EXPECT_TRUE(fsck_clean(image));
    const std::string shown = listing("/");
    EXPECT_EQ(shown.find("Going"), std::string::npos) << shown;
    // By now one file has moved to SUB, one has an 8.3 name and one is deleted, so no long name
    // may still show in the root.
    EXPECT_EQ(shown.find("long"), std::string::npos) << shown;
    // Every piece left in the root is a deleted one.
    const std::vector<uint8_t> root = root_sector();
    // Goes entry by entry until a first byte of 0, the end mark, or the end of the sector. Byte 11
    // holds the attributes, and 0Fh in its low six bits marks a long-name piece; E5h in byte 0
    // marks it deleted. A piece left live here would belong to no file.
    for (uint32_t at = 0; at < SECTOR_BYTES && root[at] != 0; at += 32)
        if ((root[at + 11] & 0x3F) == 0x0F) {
            EXPECT_EQ(root[at], 0xE5) << "piece at " << at;
        }
}

TEST_F(LongNames, a_small_letter_8_3_name_is_stored_with_case_bits_as_mcopy_stores_it) {
    TAVI_REQUIRE_TOOLS("mkfs.fat", "mcopy", "mdir", "fsck.fat");
    const std::string peer = dir.file("peer.img");
    ASSERT_TRUE(tavi_test::make_fat_image(peer, 1440, "-F 12"));
    ASSERT_TRUE(tavi_test::put_bytes(peer, "/readme.txt", "x"));
    std::vector<uint8_t> theirs = tavi_test::read_file_bytes(peer);
    ASSERT_TRUE(tavi_test::mount('A', image));
    ASSERT_EQ(write_whole("A:\\readme.txt", "x"), DOS_OK);
    const std::vector<uint8_t> root = root_sector();
    const std::size_t at = ROOT_SECTOR * SECTOR_BYTES;
    // The 13 bytes are the 8.3 name, the attributes and the case bits. The comparison stops there
    // because the creation time comes next and would differ between the two images.
    EXPECT_EQ(std::string(root.begin(), root.begin() + 13), std::string(theirs.begin() + at, theirs.begin() + at + 13));
    // The second slot is still the end mark, so the file took a single entry.
    EXPECT_EQ(root[32], 0) << "no long-name set";
    EXPECT_NE(listing().find("readme   txt"), std::string::npos) << listing();
    EXPECT_TRUE(fsck_clean(image));
}

// The five files fill slots 0 to 4, and deleting two of them leaves slots 1 and 3 free but not
// next to each other. A set must lie in one unbroken run, so it goes to the end of the directory
// instead.
TEST_F(LongNames, a_set_takes_deleted_slots_in_a_row_and_the_end_mark_moves_behind_it) {
    TAVI_REQUIRE_TOOLS("mkfs.fat", "mcopy", "mdir", "fsck.fat");
    for (const char* name : {"/ONE.TXT", "/TWO.TXT", "/THREE.TXT", "/FOUR.TXT", "/FIVE.TXT"})
        ASSERT_TRUE(tavi_test::put_bytes(image, name, "x"));
    ASSERT_TRUE(tavi_test::mount('A', image));
    ASSERT_EQ(dos_delete("A:\\TWO.TXT"), DOS_OK);     // one slot: too few for a set of two
    ASSERT_EQ(dos_delete("A:\\FOUR.TXT"), DOS_OK);
    // Old bytes behind the end mark, as a disk that was used before may hold them.
    dosfs_test::patch_image(image, ROOT_SECTOR * SECTOR_BYTES + 8 * 32, std::vector<uint8_t>(32, 'G'));
    ASSERT_EQ(write_whole("A:\\My Long Document Name.txt", "long"), DOS_OK);   // three slots: 5, 6, 7
    const std::vector<uint8_t> root = root_sector();
    EXPECT_EQ(root[1 * 32], 0xE5);
    EXPECT_EQ(root[3 * 32], 0xE5);
    // Slot 5 holds the second and last piece, 42h, slot 6 the first piece and slot 7 the alias.
    EXPECT_EQ(root[5 * 32], 0x42);
    EXPECT_EQ(std::string(root.begin() + 7 * 32, root.begin() + 7 * 32 + 11), "MYLONG~1TXT");
    // Without a new end mark, the old bytes in slot 8 would be read as a directory entry.
    EXPECT_EQ(root[8 * 32], 0) << "the end mark behind the set, over the old bytes";
    // 13 characters need one piece and the alias, two slots together, so neither single free slot
    // will do.
    ASSERT_EQ(write_whole("A:\\Two slots.txt", "two"), DOS_OK);
    EXPECT_EQ(root_sector()[1 * 32], 0xE5) << "a run of one is too short";
    EXPECT_TRUE(fsck_clean(image));
    EXPECT_NE(listing().find(" Two slots.txt\n"), std::string::npos) << listing();
}

TEST_F(LongNames, a_full_subdirectory_grows_by_as_many_clusters_as_a_set_needs) {
    TAVI_REQUIRE_TOOLS("mkfs.fat", "mcopy", "mmd", "mdir", "mtype", "fsck.fat");
    ASSERT_TRUE(tavi_test::make_dir(image, "/SUB"));   // one cluster of 16 slots, "." and ".." in it
    ASSERT_TRUE(tavi_test::mount('A', image));
    // These are plain 8.3 names of one slot each: with "." and ".." they take 15 of the 16 slots.
    for (int i = 0; i < 13; ++i) ASSERT_EQ(write_whole("A:\\SUB\\F" + std::to_string(i) + ".TXT", "f"), DOS_OK);
    // 255 characters take 20 pieces and the alias: the last free slot and two new clusters.
    const std::string long255 = letters(251) + ".txt";
    // The set needs 21 slots and one is free. The other 20 are more than one cluster's 16, so
    // growing by a single cluster would leave the set four slots short.
    ASSERT_EQ(write_whole("A:\\SUB\\" + long255, "long"), DOS_OK);
    EXPECT_TRUE(fsck_clean(image));
    EXPECT_NE(listing("/SUB").find(" " + long255 + "\n"), std::string::npos) << listing("/SUB");
    EXPECT_EQ(read_back("/SUB/" + long255), "long");
    std::string back;
    EXPECT_EQ(read_whole("A:\\SUB\\" + long255, back), DOS_OK);
    EXPECT_EQ(back, "long");
}

// Each kind of damage must cost the file only its long name: the alias still opens it, and the
// listing shows it with an empty long name.
TEST_F(LongNames, a_damaged_set_names_no_entry) {
    TAVI_REQUIRE_TOOLS("mkfs.fat", "mcopy");
    ASSERT_TRUE(tavi_test::put_bytes(image, "/My Long Document Name.txt", "x"));
    ASSERT_TRUE(tavi_test::mount('A', image));
    const uint64_t root = ROOT_SECTOR * SECTOR_BYTES;
    struct Damage {
        const char* what;
        uint64_t offset;
        uint8_t byte;
    };
    // The set lies in slot 0 (piece 2, 42h), slot 1 (piece 1) and slot 2 (the alias). Byte 13 of a
    // piece is its checksum and byte 0 its sequence number, so the second case has 3 where 1 must
    // follow 2, and the third loses the piece that begins the set.
    const Damage damages[] = {
        {"a wrong checksum", root + 32 + 13, 0x00},
        {"a sequence gap", root + 32, 0x03},
        {"a deleted piece", root, 0xE5},
    };
    for (const Damage& damage : damages) {
        // Kept so that the image can be put back at the end of the round, and each damage is tried
        // alone.
        const std::vector<uint8_t> before = tavi_test::read_file_bytes(image);
        dosfs_test::patch_image(image, damage.offset, {damage.byte});
        std::string back;
        EXPECT_EQ(read_whole("A:\\My Long Document Name.txt", back), DOS_FILE_NOT_FOUND) << damage.what;
        EXPECT_EQ(read_whole("A:\\MYLONG~1.TXT", back), DOS_OK) << damage.what;
        std::vector<DosFindEntry> entries;
        ASSERT_EQ(dos_list_directory("A:\\", entries), DOS_OK);
        // One entry only: the pieces that no longer belong to a valid set are not listed as files.
        ASSERT_EQ(entries.size(), 1u);
        EXPECT_EQ(entries[0].long_name, "") << damage.what;
        ASSERT_TRUE(tavi_test::write_file_bytes(image, before));
    }
}

TEST_F(LongNames, a_copy_into_an_image_keeps_the_host_files_name) {
    TAVI_REQUIRE_TOOLS("mkfs.fat", "mdir", "mtype", "fsck.fat");
    ASSERT_TRUE(tavi_test::mount('A', image));
    const std::string host = dir.file("My Long Document Name.txt");
    // The stream is a temporary that closes at the end of this statement, so the 13 bytes are in
    // the file before copy_file reads it. The size passed below has to match them.
    std::ofstream(host) << "from the host";
    ASSERT_EQ(copy_file(host.c_str(), "A:\\My Long Document Name.txt", 13, pack_date(2024, 5, 6), pack_time(7, 8, 10),
                        ATTR_ARCHIVE),
              0);
    EXPECT_NE(listing().find(" My Long Document Name.txt\n"), std::string::npos) << listing();
    EXPECT_EQ(read_back("/My Long Document Name.txt"), "from the host");
    EXPECT_TRUE(fsck_clean(image));
}

// A host folder's listing names its files in DOS text, so that a name taken from it names the
// copy inside a volume as the host names the file, Japanese too, as mcopy of the file would.
TEST_F(LongNames, a_host_folders_listing_names_the_copies_as_the_host_names_the_files) {
    TAVI_REQUIRE_TOOLS("mkfs.fat", "mdir", "mtype", "fsck.fat");
    // The file is created below under UTF-8 bytes, which name it correctly only where the host's
    // character set is UTF-8.
    if (host_charset() != "UTF-8") GTEST_SKIP() << "the locale's set is " << host_charset();
    const std::string host = dir.file("host");
    std::filesystem::create_directories(host);
    std::ofstream(host + "/" + JAPANESE_UTF8) << "japanese";
    std::ofstream(host + "/My Long Document Name.txt") << "ascii";
    ASSERT_TRUE(tavi_test::mount('A', image));
    ASSERT_TRUE(tavi_test::mount('H', host));
    std::vector<DosFindEntry> entries;
    ASSERT_EQ(dos_list_directory("H:\\", entries), DOS_OK);
    EXPECT_TRUE(listed(entries, JAPANESE));
    // The listed name serves as both source and target, so it has to lead back to the host file on
    // H and also give the right long name on A. The Japanese name goes from UTF-8 to Shift-JIS in
    // the listing and must come out of mdir as the same UTF-8.
    for (const DosFindEntry& entry : entries)
        ASSERT_EQ(copy_file(("H:\\" + entry.name).c_str(), ("A:\\" + entry.name).c_str(), entry.size, entry.date,
                            entry.time, ATTR_ARCHIVE),
                  0)
            << entry.name;
    const std::string shown = listing();
    EXPECT_NE(shown.find(std::string(" ") + JAPANESE_UTF8 + "\n"), std::string::npos) << shown;
    EXPECT_NE(shown.find(" My Long Document Name.txt\n"), std::string::npos) << shown;
    EXPECT_EQ(read_back(std::string("/") + JAPANESE_UTF8), "japanese");
    EXPECT_TRUE(fsck_clean(image));
}

}  // namespace
