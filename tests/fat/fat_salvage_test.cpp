// The check for unreadable clusters with sectors made unreadable by bad=, maKfil, Owner and
// clearing the FAT, on a 16-bit FAT with 2 KB clusters and the chain 5 -> 6 -> 7 -> E.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "disk/directory.h"
#include "fat_fixture.h"
#include "platform/dosfs/dos_files.h"

namespace fat_test {
namespace {

constexpr uint16_t END = 0xFFFF;
constexpr uint16_t BAD = 0xFFF7;

std::string log_text(int row) { return trimmed(hl::text_at(55, row, 24)); }

// F9 with the range typed in; the check then runs until its notice waits.
Keys check(const char* from, const char* to) {
    return join({{hl::fn(9)}, hl::type(from), {hl::ENTER}, hl::type(to), {hl::ENTER}});
}

// What a check of 5 to 7 leaves of the chain 5 -> 6 -> 7 -> E when one cluster cannot be read.
struct RepairCase {
    uint16_t bad;
    std::vector<std::pair<uint16_t, uint16_t>> entries;
    std::vector<std::string> log;   // the log's rows from row 4 on
};

class FatSalvage : public FatEditorTest {
protected:
    void SetUp() override {
        FatEditorTest::SetUp();
        TAVI_REQUIRE_TOOLS("mkfs.fat");
        make_volume(16384, "-F 16 -s 4");
    }
    // Mounts with one sector of a cluster unreadable (none for cluster 0) and sets up the
    // chain in the image.
    void load_with_bad(uint16_t cluster, uint32_t index = 0) {
        load();
        if (cluster != 0) load(",bad=" + sector_of(cluster, index));
        set_entries({{5, 6}, {6, 7}, {7, END}});
    }
    // Every free cluster of the image taken, so that none can hold a copy.
    void take_every_free_cluster() {
        for (uint32_t c = 2; c <= session.params.highest_cluster; ++c)
            if (session.fat.entries[c] == 0) session.fat.entries[c] = BAD;
    }
    void expect_repair(const RepairCase& c) {
        for (const auto& [cluster, value] : c.entries) EXPECT_EQ(entry(cluster), value) << "entry " << cluster;
        for (std::size_t i = 0; i < c.log.size(); ++i) EXPECT_EQ(log_text(4 + static_cast<int>(i)), c.log[i]) << i;
        EXPECT_EQ(log_text(4 + static_cast<int>(c.log.size())), "");
    }
};

// An unreadable cluster used to be cut out of its chain: the file lost its first cluster's
// link to the rest ("Top of FAT chain", the entry still naming the bad cluster) or had every
// later byte moved one cluster forward. A free cluster takes its place now, holding what could
// be read of it (the unreadable sector as zeros); the disk's FAT waits for Write.
TEST_F(FatSalvage, check_copies_an_unreadable_cluster_into_a_free_one_in_its_place) {
    const RepairCase cases[] = {
        {6, {{5, 8}, {8, 7}, {7, END}, {6, BAD}}, {"0006 Used", "Regist & repair", "Copied to 0008"}},
        {7, {{5, 6}, {6, 8}, {8, END}, {7, BAD}}, {"0007 Used", "Regist & repair", "Copied to 0008"}},
        {5, {{8, 6}, {6, 7}, {7, END}, {5, BAD}},
         {"0005 Used", "Regist & repair", "Top of FAT chain", "Copied to 0008"}},
    };
    for (const RepairCase& c : cases) {
        SCOPED_TRACE(c.bad);
        // Each sector of the cluster holds its own letter.
        make_volume(16384, "-F 16 -s 4");
        load();
        std::vector<uint8_t> bytes = tavi_test::read_file_bytes(image);
        const uint64_t at = uint64_t{first_sector_of(c.bad)} * 512;
        for (uint64_t i = 0; i < 2048; ++i) bytes[at + i] = static_cast<uint8_t>('p' + i / 512);
        ASSERT_TRUE(tavi_test::write_file_bytes(image, bytes));
        load_with_bad(c.bad, 2);
        run_until_keys_run_out(2, check("5", "7"));
        EXPECT_EQ(box_text_at(18, NOTICE_ROW), "Check is over.");
        expect_repair(c);
        EXPECT_TRUE(session.fat_pending);
        EXPECT_EQ(disk_entry(8), 0) << "the FAT reaches the disk only with Write";
        EXPECT_EQ(disk_entry(c.bad), 0);
        const uint64_t copy = uint64_t{first_sector_of(8)} * 512;
        // The copy waits with the FAT: the free cluster keeps what it held (a deleted file's
        // data, perhaps) until the user writes.
        EXPECT_EQ(tavi_test::read_file_bytes(image), bytes);
        run(5, {hl::fn(7), hl::ch('y'), hl::ESC});
        const std::vector<uint8_t> after = tavi_test::read_file_bytes(image);
        for (uint64_t i = 0; i < 2048; ++i) {
            ASSERT_EQ(after[copy + i], i / 512 == 2 ? 0 : 'p' + i / 512) << "byte " << i << " of the copy";
        }
        EXPECT_EQ(disk_entry(8), entry(8)) << "and the FAT that links it";
        EXPECT_FALSE(session.fat_pending);
    }
}

// The copy that cannot be written fails the store before the FAT that would link it.
TEST_F(FatSalvage, a_copy_that_cannot_be_written_fails_the_write_and_no_fat_links_it) {
    load();
    load(",bad=" + sector_of(6, 0) + ",badw=" + sector_of(8, 1));
    set_entries({{5, 6}, {6, 7}, {7, END}});
    run_until_keys_run_out(2, check("5", "7"));
    ASSERT_EQ(entry(5), 8);
    run_until_keys_run_out(5, {hl::fn(7), hl::ch('y')});
    EXPECT_EQ(box_text(NOTICE_ROW), "Can not write to disk.");
    EXPECT_EQ(disk_entry(5), 0) << "the disk's FAT does not link the copy";
    EXPECT_TRUE(session.fat_pending);
}

// Where no free cluster is left, the cluster is still cut out of its chain; the check says why.
TEST_F(FatSalvage, check_cuts_an_unreadable_cluster_out_only_when_no_free_cluster_is_left) {
    const RepairCase cases[] = {
        {6, {{5, 7}, {6, BAD}, {7, END}}, {"0006 Used", "Regist & repair", "No free cluster"}},
        {7, {{5, 6}, {6, END}, {7, BAD}}, {"0007 Used", "Regist & repair", "No free cluster"}},
        {5, {{5, BAD}, {6, 7}, {7, END}}, {"0005 Used", "Regist & repair", "No free cluster", "Top of FAT chain"}},
    };
    for (const RepairCase& c : cases) {
        SCOPED_TRACE(c.bad);
        load_with_bad(c.bad, 3);
        take_every_free_cluster();
        run_until_keys_run_out(2, check("5", "7"));
        EXPECT_EQ(box_text_at(18, NOTICE_ROW), "Check is over.");
        EXPECT_EQ(hl::attr_at(60, 4), 0x14);
        expect_repair(c);
    }
}

// The clusters whose links change stand anywhere on the page: the grid shows their new links
// while the notice of the check's end waits, not the link to the cluster now marked bad.
TEST_F(FatSalvage, grid_shows_the_relinked_cluster_when_the_check_is_over) {
    for (const uint16_t bad : {uint16_t{6}, uint16_t{7}}) {
        SCOPED_TRACE(bad);
        load_with_bad(bad, 1);
        run_until_keys_run_out(2, check("5", "7"));
        EXPECT_EQ(box_text_at(18, NOTICE_ROW), "Check is over.");
        EXPECT_EQ(cell_text(5), bad == 6 ? "0008" : "0006");
        EXPECT_EQ(cell_text(6), bad == 6 ? "FFF7" : "0008");
        EXPECT_EQ(cell_text(8), bad == 6 ? "0007" : "FFFF");
    }
}

TEST_F(FatSalvage, free_unreadable_cluster_is_registered_once) {
    load_with_bad(10, 1);
    run_until_keys_run_out(2, check("8", "c"));
    EXPECT_EQ(log_text(4), "000A Free");
    EXPECT_EQ(hl::attr_at(60, 4), 0x1F);
    EXPECT_EQ(log_text(5), "Regist to FAT");
    EXPECT_EQ(entry(10), BAD);

    run_until_keys_run_out(2, check("8", "c"));
    EXPECT_EQ(log_text(4), "000A Registed");
    EXPECT_EQ(hl::attr_at(60, 4), 0x12);
    EXPECT_EQ(log_text(5), "");
    EXPECT_EQ(entry(10), BAD);
}

TEST_F(FatSalvage, check_with_a_range_that_does_not_apply_does_nothing) {
    load_with_bad(6, 0);
    run(2, join({{hl::fn(9)}, hl::type("1"), {hl::ENTER, hl::ESC}}));
    run(2, join({check("7", "5"), {hl::ESC}}));
    run(2, join({{hl::fn(9), hl::ENTER, hl::ESC}}));
    EXPECT_EQ(hl::keys_left(), 0u);
    EXPECT_EQ(entry(6), 7);
    EXPECT_FALSE(session.fat_pending);
}

TEST_F(FatSalvage, a_key_stops_the_check_one_cluster_further_on) {
    load_with_bad(0x30, 0);
    run_until_keys_run_out(2, join({check("5", "40"), idle(3), {hl::ch('x'), hl::ENTER}}));
    // The check read 5 to 8 (three polls without a key, then the key), stopped, and the cursor
    // stands on 9 in FM_NORMAL.
    EXPECT_EQ(cursor_on_screen(), 9);
    EXPECT_EQ(entry(0x30), 0);
    run_until_keys_run_out(2, join({check("5", "40"), {hl::ch('x')}}));
    EXPECT_EQ(box_text_at(18, NOTICE_ROW), "Check aboat.");
}

TEST_F(FatSalvage, check_from_view_switches_to_edit) {
    load_with_bad(0);
    // One poll without a key for each of the 15 clusters, then the key for the notice.
    run_until_keys_run_out(0, join({check("2", "10"), idle(15), {hl::ENTER}}));
    EXPECT_EQ(hl::text_at(48, 4, 4), "EDIT");
    EXPECT_EQ(cursor_on_screen(), 0x10);
}

class FatMakeFile : public FatEditorTest {
protected:
    void SetUp() override {
        FatEditorTest::SetUp();
        TAVI_REQUIRE_TOOLS("mkfs.fat", "mcopy");
        make_volume(16384, "-F 16 -s 4");
        // 6 KB: clusters 2, 3 and 4, named by OWNED.TXT.
        ASSERT_TRUE(tavi_test::put_bytes(image, "/OWNED.TXT", std::string(6144, 'o')));
        load();
        ASSERT_EQ(entry(2), 3);
    }
    // The root entry with that name, read back from the disk.
    bool root_entry(const char* name11, DirEntry& found) {
        const auto held = std::make_unique<DirBuffer>();   // 2 MB: on the heap
        DirBuffer& buffer = *held;
        int last = -1;
        read_directory(0, session.params, 0, last, session.fat, buffer);
        for (int i = 0; i <= last; ++i) {
            if (std::string(reinterpret_cast<const char*>(buffer.entries[i].raw.data()), 11) == name11) {
                found = buffer.entries[i];
                return true;
            }
        }
        return false;
    }
};

Keys make_file(const char* name, char file_answer) {
    return join({{hl::fn(5)}, hl::type(name), {hl::ENTER, hl::ch(file_answer)}});
}

TEST_F(FatMakeFile, an_owned_chain_is_not_registered_again) {
    run_until_keys_run_out(3, {hl::fn(5)});
    EXPECT_EQ(box_text_at(24, NOTICE_ROW), "This FAT chain already has owner: OWNED   .TXT (file)");
}

// A chain whose first cluster nobody names may still run into clusters of a file: FAT[0x20] = 3,
// where 3 belongs to OWNED.TXT. Registered, the new file and OWNED.TXT would share clusters.
// Every cluster of the chain is looked at, in files of subdirectories too, and the notice names
// the owner.
TEST_F(FatMakeFile, make_file_refuses_a_chain_that_runs_into_clusters_another_file_owns) {
    ASSERT_TRUE(tavi_test::make_dir(image, "/SUB"));
    ASSERT_TRUE(tavi_test::put_bytes(image, "/SUB/IN.TXT", "inner"));
    load();
    DirEntry sub;
    ASSERT_TRUE(root_entry("SUB        ", sub));
    const auto held = std::make_unique<DirBuffer>();   // 2 MB: on the heap
    DirBuffer& buffer = *held;
    int last = -1;
    read_directory(0, session.params, sub.start_cluster(), last, session.fat, buffer);
    ASSERT_EQ(last, 2);
    const uint16_t inner = buffer.entries[2].start_cluster();
    struct Case {
        const char* what;
        std::vector<std::pair<uint16_t, uint16_t>> links;
        const char* owner;
    };
    const Case cases[] = {
        {"into the second cluster of a file", {{0x20, 3}}, "OWNED   .TXT (file)"},
        {"into the last cluster, two links on", {{0x20, 0x21}, {0x21, 4}}, "OWNED   .TXT (file)"},
        {"into a subdirectory", {{0x20, sub.start_cluster()}}, "SUB          <dir>"},
        {"into a file of a subdirectory", {{0x20, 0x21}, {0x21, inner}}, "IN      .TXT (file)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        load();
        for (const auto& [cluster, value] : c.links) session.fat.entries.at(cluster) = value;
        ASSERT_EQ(store_session_fat(session), 1);
        run_until_keys_run_out(0x20, {hl::fn(5)});
        EXPECT_EQ(box_text_at(24, NOTICE_ROW), std::string("This FAT chain already has owner: ") + c.owner);
    }
}

// The FAT changes held in memory are offered for writing first; when they are not written (the
// answer No, or a write that fails), an entry would name clusters that the disk's FAT calls
// free, and the next file written takes them. Nothing is registered then, and the user is told.
TEST_F(FatMakeFile, make_file_registers_nothing_while_the_fat_is_not_written) {
    TAVI_REQUIRE_TOOLS("fsck.fat");
    struct Case {
        const char* what;
        std::string mount;
        Keys keys;
    };
    const std::string fat_sector = std::to_string(session.params.reserved_sectors);
    const Case cases[] = {
        {"answered No", "", {hl::fn(5), hl::ch('n')}},
        {"the write fails", ",badw=" + fat_sector, {hl::fn(5), hl::ch('y'), hl::ENTER}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        load(c.mount);
        set_entries({{20, 21}, {21, END}});
        session.fat_pending = true;
        const std::vector<uint8_t> before = tavi_test::read_file_bytes(image);
        run_until_keys_run_out(21, c.keys);
        EXPECT_EQ(box_text_at(24, NOTICE_ROW), "FAT is not written. Not registed to directory.");
        EXPECT_TRUE(tavi_test::read_file_bytes(image) == before);
        EXPECT_TRUE(tavi_test::fsck_clean(image));
    }
}

// The existence test looks at the name as it will be stored: LONGFILENAME is cut to LONGFILE,
// ABC.TXTX to ABC.TXT and "A " to A, and each of them is in the root already.
TEST_F(FatMakeFile, make_file_refuses_a_name_whose_stored_form_the_root_holds) {
    TAVI_REQUIRE_TOOLS("fsck.fat");
    for (const char* existing : {"/LONGFILE", "/ABC.TXT", "/A", "/My Long Document Name.txt"})
        ASSERT_TRUE(tavi_test::put_bytes(image, existing, "x"));
    load();
    set_entries({{20, 21}, {21, END}}, true);
    // The lost chain alone is what fsck finds before and after.
    const std::string lost_only = tavi_test::fsck(image).output;
    // A long name is taken when an entry bears it as its long name or as its 8.3 name.
    for (const char* typed : {"longfile", "abc.txt", "a ", "my long document NAME.TXT", "MyLong~1.txt", "Abc.Txt"}) {
        SCOPED_TRACE(typed);
        const std::vector<uint8_t> before = tavi_test::read_file_bytes(image);
        run_until_keys_run_out(21, make_file(typed, 'y'));
        EXPECT_EQ(box_text_at(24, NOTICE_ROW), "Can not regist file to directory.");
        EXPECT_TRUE(tavi_test::read_file_bytes(image) == before);
    }
    EXPECT_EQ(tavi_test::fsck(image).output, lost_only);
}

// 藺 (E5h 61h) typed as the name: a first byte E5h would mark the entry deleted, so it is stored
// as 05h; DOS finds the file under its name, and the name cannot be registered a second time.
TEST_F(FatMakeFile, make_file_stores_a_first_byte_e5_as_05) {
    TAVI_REQUIRE_TOOLS("fsck.fat");
    set_entries({{20, 21}, {21, END}, {30, END}}, true);
    const Keys name{hl::text_key(0xE5), hl::text_key(0x61), hl::ch('.'), hl::ch('t'), hl::ch('x'), hl::ch('t')};
    run_until_keys_run_out(21, join({{hl::fn(5)}, name, {hl::ENTER, hl::ch('y')}}));
    EXPECT_EQ(box_text_at(24, NOTICE_ROW), "Registed to directory.");
    DirEntry entry;
    ASSERT_TRUE(root_entry("\x05\x61      TXT", entry));
    EXPECT_EQ(entry.start_cluster(), 20);
    EXPECT_TRUE(platform::dos_file_exists("A:\\\xE5\x61.TXT"));
    // The owner is named with the character too.
    run_until_keys_run_out(21, {hl::fn(5)});
    EXPECT_EQ(box_text_at(24, NOTICE_ROW), "This FAT chain already has owner: \xE5\x61      .TXT (file)");
    run_until_keys_run_out(30, join({{hl::fn(5)}, name, {hl::ENTER, hl::ch('y')}}));
    EXPECT_EQ(box_text_at(24, NOTICE_ROW), "Can not regist file to directory.");
    set_entries({{30, 0}}, true);
    EXPECT_TRUE(tavi_test::fsck_clean(image));
}

// A deleted entry whose file can still be brought back (its first cluster free) keeps its slot
// while a never-used one is left: LOOPY.DAT went over ?ETTER.TXT. When the root has no other
// slot, the user is told which deleted entry was overwritten.
TEST_F(FatMakeFile, make_file_keeps_a_deleted_entry_that_can_still_be_recovered) {
    TAVI_REQUIRE_TOOLS("mdel", "fsck.fat");
    ASSERT_TRUE(tavi_test::put_bytes(image, "/LETTER.TXT", "dear"));
    ASSERT_EQ(tavi_test::run_tool("mdel", {"-i", image, "::/LETTER.TXT"}).status, 0);
    load();
    set_entries({{20, 21}, {21, END}}, true);
    run_until_keys_run_out(21, make_file("loopy.dat", 'y'));
    EXPECT_EQ(box_text_at(24, NOTICE_ROW), "Registed to directory.");
    DirEntry kept, added;
    EXPECT_TRUE(root_entry("\xE5" "ETTER  TXT", kept));
    EXPECT_TRUE(root_entry("LOOPY   DAT", added));
    EXPECT_TRUE(tavi_test::fsck_clean(image));

    // One sector of 16 entries: 15 files and the deleted LETTER.TXT.
    make_volume(1440, "-F 12 -r 16");
    for (int i = 0; i < 14; ++i) ASSERT_TRUE(tavi_test::put_bytes(image, "/F" + std::to_string(i), "f"));
    ASSERT_TRUE(tavi_test::put_bytes(image, "/LETTER.TXT", "dear"));
    ASSERT_TRUE(tavi_test::put_bytes(image, "/LAST", "l"));
    ASSERT_EQ(tavi_test::run_tool("mdel", {"-i", image, "::/LETTER.TXT"}).status, 0);
    load();
    ASSERT_EQ(session.params.root_entries, 16);
    set_entries({{40, END}}, true);
    run_until_keys_run_out(40, make_file("loopy.dat", 'y'));
    EXPECT_EQ(box_text(NOTICE_ROW), "Deleted entry ?ETTER.TXT was overwritten.");
    EXPECT_TRUE(root_entry("LOOPY   DAT", added));
    EXPECT_FALSE(root_entry("\xE5" "ETTER  TXT", kept));
    EXPECT_TRUE(tavi_test::fsck_clean(image));
}

TEST_F(FatMakeFile, free_cluster_is_no_chain) {
    run_until_keys_run_out(0x40, {hl::fn(5)});
    EXPECT_EQ(box_text(NOTICE_ROW), "Use this command on FAT chain.");
}

TEST_F(FatMakeFile, a_cluster_that_carries_no_link_is_no_chain) {
    // The bad-cluster mark and a value past the volume: a file named on them would start on a
    // cluster that holds nothing, with size 0.
    for (const uint16_t value : {BAD, uint16_t{0xFFF0}}) {
        SCOPED_TRACE(value);
        set_entries({{20, value}}, true);
        run_until_keys_run_out(20, {hl::fn(5)});
        EXPECT_EQ(box_text(NOTICE_ROW), "Use this command on FAT chain.");
    }
}

TEST_F(FatMakeFile, a_lost_chain_becomes_a_root_file) {
    set_entries({{20, 21}, {21, END}}, true);
    run_until_keys_run_out(21, make_file("lost.dat", 'y'));
    EXPECT_EQ(box_text_at(24, NOTICE_ROW), "Registed to directory.");
    DirEntry entry;
    ASSERT_TRUE(root_entry("LOST    DAT", entry));
    EXPECT_EQ(entry.start_cluster(), 20);
    EXPECT_EQ(entry.size(), 4096u);
    EXPECT_EQ(entry.attributes(), 0);
    EXPECT_EQ(entry.date(), 0);
    EXPECT_EQ(entry.time(), 0);
}

// maKfil took 12 characters and cut a longer name to 8.3 (RECOVERED REPORT.DOC became
// RECOVERE): a long name is registered with its set and an alias, as DOS's file services make them.
TEST_F(FatMakeFile, make_file_registers_a_long_name) {
    TAVI_REQUIRE_TOOLS("fsck.fat", "mdir", "mtype");
    set_entries({{20, 21}, {21, END}}, true);
    run_until_keys_run_out(21, make_file("Recovered report.doc", 'y'));
    EXPECT_EQ(box_text_at(24, NOTICE_ROW), "Registed to directory.");
    DirEntry entry;
    ASSERT_TRUE(root_entry("RECOVE~1DOC", entry));
    EXPECT_EQ(entry.start_cluster(), 20);
    EXPECT_EQ(entry.size(), 4096u);
    const std::string listing = tavi_test::run_tool("mdir", {"-i", image, "::/"}, "C.UTF-8").output;
    EXPECT_NE(listing.find(" Recovered report.doc\n"), std::string::npos) << listing;
    EXPECT_EQ(tavi_test::run_tool("mtype", {"-i", image, "::/Recovered report.doc"}).output.size(), 4096u);
    EXPECT_TRUE(platform::dos_file_exists("A:\\RECOVERED REPORT.DOC"));
    EXPECT_TRUE(tavi_test::fsck_clean(image));
    // Blanks at the end are no long name: the 8.3 name is stored as before.
    set_entries({{30, END}}, true);
    run_until_keys_run_out(30, make_file("short.doc ", 'y'));
    EXPECT_EQ(box_text_at(24, NOTICE_ROW), "Registed to directory.");
    ASSERT_TRUE(root_entry("SHORT   DOC", entry));
    EXPECT_EQ(entry.start_cluster(), 30);
}

TEST_F(FatMakeFile, a_name_the_root_holds_already_is_refused) {
    TAVI_REQUIRE_TOOLS("fsck.fat");
    set_entries({{20, 21}, {21, END}}, true);
    run_until_keys_run_out(21, make_file("owned.txt", 'y'));
    EXPECT_EQ(box_text_at(24, NOTICE_ROW), "Can not regist file to directory.");
    EXPECT_EQ(tavi_test::fsck(image).output.find("OWNED.TXT"), std::string::npos) << tavi_test::fsck(image).output;
}

TEST_F(FatMakeFile, a_directory_has_size_zero) {
    set_entries({{20, END}}, true);
    run_until_keys_run_out(20, make_file("sub", 'n'));
    DirEntry entry;
    ASSERT_TRUE(root_entry("SUB        ", entry));
    EXPECT_EQ(entry.attributes(), ATTR_DIRECTORY);
    EXPECT_EQ(entry.size(), 0u);
}

TEST_F(FatMakeFile, esc_at_the_file_or_directory_question_registers_nothing) {
    set_entries({{20, END}}, true);
    const std::vector<uint8_t> before = tavi_test::read_file_bytes(image);
    run(20, join({{hl::fn(5)}, hl::type("sub"), {hl::ENTER, hl::ESC, hl::ESC}}));
    EXPECT_EQ(hl::keys_left(), 0u);
    DirEntry entry;
    EXPECT_FALSE(root_entry("SUB        ", entry));
    EXPECT_TRUE(tavi_test::read_file_bytes(image) == before);
}

TEST_F(FatMakeFile, a_looping_chain_gets_the_size_up_to_the_loop) {
    set_entries({{30, 31}, {31, 32}, {32, 31}}, true);
    run_until_keys_run_out(30, make_file("loop.dat", 'y'));
    DirEntry entry;
    ASSERT_TRUE(root_entry("LOOP    DAT", entry));
    EXPECT_EQ(entry.size(), 3u * 2048u);
}

TEST_F(FatMakeFile, pending_changes_are_offered_for_writing_first) {
    set_entries({{20, END}});
    session.fat_pending = true;
    run_until_keys_run_out(20, {hl::fn(5)});
    EXPECT_EQ(box_text(QUESTION_ROW), "Data is changed. Write to disk ?");
    run_until_keys_run_out(20, join({{hl::fn(5), hl::ch('y')}, hl::type("new.dat"), {hl::ENTER, hl::ch('y')}}));
    EXPECT_EQ(disk_entry(20), END);
    EXPECT_FALSE(session.fat_pending);
    DirEntry entry;
    EXPECT_TRUE(root_entry("NEW     DAT", entry));
}

TEST_F(FatMakeFile, a_chain_dropped_at_the_write_offer_is_not_registered) {
    // The chain exists only in memory; while maKfil offers to write it, another program writes
    // the disk's FAT, and the user lets the chain go for the disk's FAT. The command then judges
    // the disk's FAT, on which the cursor cluster is free: no entry is made over free clusters.
    set_entries({{20, 21}, {21, END}});
    session.fat_pending = true;
    const Keys keys{hl::fn(5), hl::ch('y'), hl::ch('y')};
    outside_keys_left = keys.size() - 1;
    outside_write = [] {
        VolumeSession other;
        ASSERT_EQ(open_session(other, 0), SESSION_OK);
        other.fat.entries[0x40] = END;
        ASSERT_EQ(store_session_fat(other), 1);
    };
    run_until_keys_run_out(21, keys);
    EXPECT_EQ(entry(21), 0);
    EXPECT_EQ(entry(0x40), END);
    EXPECT_EQ(box_text(NOTICE_ROW), "Use this command on FAT chain.");
}

TEST_F(FatMakeFile, owner_names_the_file_of_the_chain) {
    run_until_keys_run_out(4, {hl::fn(10, hl::SHIFT)});
    EXPECT_EQ(box_text(NOTICE_ROW).rfind("The setcor is in OWNED   .TXT", 0), 0u) << box_text(NOTICE_ROW);
    run_until_keys_run_out(0x40, {hl::fn(10, hl::SHIFT)});
    EXPECT_EQ(box_text(NOTICE_ROW), "This cluster is free.");
}

// Owner on a cluster in use that no file owns said "This cluster is free.": a lost chain is
// told as lost, a bad cluster nobody owns as bad.
TEST_F(FatMakeFile, owner_of_a_lost_chain_says_it_is_lost) {
    set_entries({{20, 21}, {21, END}, {30, BAD}}, true);
    const struct {
        uint16_t cluster;
        const char* notice;
    } cases[] = {
        {20, "This cluster is lost."},
        {21, "This cluster is lost."},
        {30, "This cluster is bad."},
        {0x40, "This cluster is free."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.cluster);
        run_until_keys_run_out(c.cluster, {hl::fn(10, hl::SHIFT)});
        EXPECT_EQ(box_text(NOTICE_ROW), c.notice);
    }
}

// Until Write the disk's entry still names the first cluster the check moved; Owner and maKfil
// take the entry as it will be, so the moved chain is neither called lost nor registered twice.
TEST_F(FatMakeFile, a_chain_whose_first_cluster_the_check_moved_keeps_its_owner) {
    load(",bad=" + sector_of(2, 0));
    run_until_keys_run_out(2, join({{hl::fn(9)}, hl::type("2"), {hl::ENTER}, hl::type("4"), {hl::ENTER}}));
    ASSERT_EQ(box_text_at(18, NOTICE_ROW), "Check is over.");
    ASSERT_EQ(entry(2), BAD);
    ASSERT_EQ(entry(5), 3) << "the copy of cluster 2";
    run_until_keys_run_out(4, {hl::fn(10, hl::SHIFT)});
    EXPECT_EQ(box_text(NOTICE_ROW).rfind("The setcor is in OWNED   .TXT", 0), 0u) << box_text(NOTICE_ROW);
    run_until_keys_run_out(5, {hl::fn(5)});
    EXPECT_EQ(box_text_at(24, NOTICE_ROW), "This FAT chain already has owner: OWNED   .TXT (file)");
}

TEST_F(FatMakeFile, clearing_the_fat_asks_first) {
    run(0, {hl::fn(10, hl::CTRL), hl::ch('n'), hl::ESC});
    EXPECT_EQ(hl::keys_left(), 0u);
    EXPECT_EQ(entry(2), 3);
    EXPECT_FALSE(session.fat_pending);

    run(0, {hl::fn(10, hl::CTRL), hl::ch('y'), hl::ESC, hl::ch('n')});
    EXPECT_EQ(hl::keys_left(), 0u);
    for (uint32_t c = 2; c <= session.params.highest_cluster; ++c) ASSERT_EQ(entry(static_cast<uint16_t>(c)), 0) << c;
    EXPECT_EQ(entry(1), END);
    EXPECT_EQ(cell_text(2), "0000");
    EXPECT_TRUE(session.fat_pending);
}

}  // namespace
}  // namespace fat_test
