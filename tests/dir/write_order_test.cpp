// The order of the directory editor's Write: the FAT links an Undel makes reach the disk before
// the entry that names them, and the chain a Delete frees only after its entry is gone. A Write
// stopped at any of its steps (a sector the disk refuses) leaves lost chains at worst, which a
// checker claims back, never an entry over clusters the FAT calls free.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dir/dir_editor.h"
#include "dir_fixture.h"
#include "disk/fat_image.h"

namespace dir_test {
namespace {

// On a 1.44 MB diskette (FAT sectors 1-9 and 10-18, the root from sector 19): GONE.TXT,
// deleted, had clusters 2 and 3 (free now), whose FAT entries lie in the first FAT sector;
// FILL.BIN fills clusters 4-348; LATE.TXT holds 349 and 350, in the second FAT sector.
class DirWriteOrder : public DirEditorTest {
protected:
    void SetUp() override {
        DirEditorTest::SetUp();
        TAVI_REQUIRE_TOOLS("mdel", "mtype", "fsck.fat");
        if (IsSkipped()) return;
        fresh_volume();
    }
    void fresh_volume() {
        make_volume();
        put("/GONE.TXT", std::string(1024, 'g'));
        put("/FILL.BIN", std::string(345 * 512, 'f'));
        put("/LATE.TXT", std::string(600, 'l'));
        ASSERT_EQ(tavi_test::run_tool("mdel", {"-i", image, "::/GONE.TXT"}).status, 0);
    }
    static constexpr uint16_t GONE = 2;
    static constexpr uint16_t LATE = 349;
    static constexpr int GONE_INDEX = 0;
    static constexpr int LATE_INDEX = 2;
    static Keys undel() { return {hl::ch('U'), hl::ch('y')}; }
    static Keys delete_late() { return join({downs(LATE_INDEX), {hl::ch('d'), hl::ch('y')}}); }
    static Keys write() { return {hl::ch('w'), hl::ch('y')}; }
    uint8_t first_byte_on_disk(int index) const { return static_cast<uint8_t>(entry_on_disk(0, index)[0]); }
    static bool linked(const FatImage& fat, uint32_t first) {
        return fat.at(first) == first + 1u && fat.is_end_value(fat.at(first + 1u));
    }
    static bool freed(const FatImage& fat, uint32_t first) { return fat.at(first) == 0 && fat.at(first + 1u) == 0; }
};

// Undel, Delete and both in one Write, each with the FAT's first sector (the Undel's links),
// its second (the Delete's frees) or the root refusing the write. Whatever stops, no entry on
// the disk names a free cluster and no freed chain is still named: fsck.fat finds lost clusters
// at worst.
TEST_F(DirWriteOrder, a_write_stopped_at_any_step_leaves_no_entry_over_free_clusters) {
    struct Case {
        const char* name;
        bool undel;
        bool remove;
        const char* faults;
        const char* notice;
        uint8_t gone_byte;   // GONE.TXT's first byte on the disk afterwards
        bool gone_linked;    // its chain on the disk
        uint8_t late_byte;
        bool late_linked;
        unsigned lost;       // clusters fsck.fat finds that no file owns
    };
    const uint8_t deleted = 0xE5;
    const Case cases[] = {
        // The links go first: refused, nothing is written; once they are on the disk, a
        // directory that fails leaves them as a lost chain.
        {"undel, FAT refused", true, false, ",badw=1", "Can not write FAT to disk.", deleted, false, 'L', true, 0},
        {"undel, root refused", true, false, ",badw=19", "Can not write directory to disk.", deleted, true, 'L', true, 2},
        // The frees go last: the entry is gone, its chain is lost.
        {"delete, FAT refused", false, true, ",badw=2", "Can not write FAT to disk.", deleted, false, deleted, true, 2},
        {"delete, root refused", false, true, ",badw=19", "Can not write directory to disk.", deleted, false, 'L', true, 0},
        {"both, links refused", true, true, ",badw=1", "Can not write FAT to disk.", deleted, false, 'L', true, 0},
        {"both, root refused", true, true, ",badw=19", "Can not write directory to disk.", deleted, true, 'L', true, 2},
        {"both, frees refused", true, true, ",badw=2", "Can not write FAT to disk.", '$', true, deleted, true, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fresh_volume();
        open(c.faults);
        ASSERT_EQ(start_of(0, "\xE5ONE    TXT"), GONE);
        ASSERT_EQ(start_of(0, "LATE    TXT"), LATE);
        run_until_keys_run_out(join({c.undel ? undel() : Keys{}, c.remove ? delete_late() : Keys{}, write()}));
        EXPECT_EQ(box_text(NOTICE_ROW), c.notice);
        EXPECT_EQ(first_byte_on_disk(GONE_INDEX), c.gone_byte);
        EXPECT_EQ(first_byte_on_disk(LATE_INDEX), c.late_byte);
        const FatImage disk = fat_on_disk();
        EXPECT_EQ(linked(disk, GONE), c.gone_linked);
        EXPECT_EQ(linked(disk, LATE), c.late_linked);
        EXPECT_EQ(freed(disk, GONE), !c.gone_linked);
        if (c.lost == 0) {
            EXPECT_TRUE(tavi_test::fsck_clean(image));
        } else {
            EXPECT_TRUE(tavi_test::fsck_finds_only_lost_clusters(image, c.lost));
        }
        // The session knows what reached the disk: what did not stays pending in its FAT.
        EXPECT_EQ(session.disk_fat.expanded(), disk.entries);
        EXPECT_EQ(linked(session.fat, GONE), c.undel);
        EXPECT_EQ(freed(session.fat, LATE), c.remove);
        EXPECT_EQ(session.fat_pending, session.fat.entries != disk.entries);
    }
}

// Refused only at its FAT's first sector, an Undel's Write leaves the disk as it was: the links
// are tried before the entry. Refused only at the root, it leaves the links: the entry comes
// after them.
TEST_F(DirWriteOrder, undel_writes_its_fat_before_its_entry) {
    const std::vector<uint8_t> before = tavi_test::read_file_bytes(image);
    open(",badw=1");
    run_until_keys_run_out(join({undel(), write()}));
    EXPECT_EQ(box_text(NOTICE_ROW), "Can not write FAT to disk.");
    EXPECT_EQ(tavi_test::read_file_bytes(image), before) << "the entry was written ahead of its links";
    open(",badw=19");
    run_until_keys_run_out(join({undel(), write()}));
    EXPECT_EQ(box_text(NOTICE_ROW), "Can not write directory to disk.");
    EXPECT_TRUE(linked(fat_on_disk(), GONE));
}

// The FAT editor's unwritten edit (cluster 1000 marked bad) goes with the Undel's Write only
// when the user says so, and then in the last step, after the entry: the first step writes the
// Undel's links alone, so a root that refuses the write leaves the edit unwritten and pending.
TEST_F(DirWriteOrder, held_changes_go_with_the_last_step) {
    struct Case {
        const char* faults;
        char answer;
        bool held_written;
    };
    for (const Case c : {Case{"", 'y', true}, Case{"", 'n', false}, Case{",badw=19", 'y', false}}) {
        SCOPED_TRACE(std::string(c.faults) + " " + c.answer);
        fresh_volume();
        open(c.faults);
        session.fat.entries[1000] = session.fat.bad_cluster_mark();
        session.fat_pending = true;
        run_until_keys_run_out(join({undel(), write(), {hl::ch(c.answer)}}));
        const FatImage disk = fat_on_disk();
        EXPECT_TRUE(linked(disk, GONE));
        EXPECT_EQ(disk.at(1000), c.held_written ? disk.bad_cluster_mark() : 0u);
        EXPECT_EQ(session.fat.at(1000), session.fat.bad_cluster_mark());
        EXPECT_EQ(session.fat_pending, !c.held_written);
        if (c.faults[0] == '\0') {
            EXPECT_EQ(first_byte_on_disk(GONE_INDEX), '$');
            EXPECT_TRUE(tavi_test::fsck_clean(image));
        } else {
            EXPECT_EQ(box_text(NOTICE_ROW), "Can not write directory to disk.");
            EXPECT_EQ(first_byte_on_disk(GONE_INDEX), 0xE5);
        }
    }
}

// The same order on FAT32, whose FAT sectors also carry the free count of the FSInfo sector:
// the root's first sector refusing the write leaves the Undel's chain linked and its entry
// deleted, and the FAT's first sector refusing it leaves the disk as it was.
TEST_F(DirWriteOrder, on_fat32_an_undels_links_go_before_its_entry) {
    const char* const names[] = {"root refused", "FAT refused"};
    for (const bool fat_refused : {false, true}) {
        SCOPED_TRACE(names[fat_refused]);
        make_volume(34816, "-F 32 -s 1");
        put("/GONE.TXT", std::string(1024, 'g'));
        ASSERT_EQ(tavi_test::run_tool("mdel", {"-i", image, "::/GONE.TXT"}).status, 0);
        open();
        ASSERT_TRUE(fat_is_32bit(session.params));
        const uint32_t gone = 3;   // behind the root's cluster 2
        ASSERT_TRUE(freed(session.fat, gone));
        const uint32_t refused = fat_refused ? session.params.reserved_sectors
                                             : first_sector_of_cluster(session.params, session.params.root_cluster);
        const std::vector<uint8_t> before = tavi_test::read_file_bytes(image);
        open(",badw=" + std::to_string(refused));
        run_until_keys_run_out(join({undel(), write()}));
        if (fat_refused) {
            EXPECT_EQ(box_text(NOTICE_ROW), "Can not write FAT to disk.");
            EXPECT_TRUE(tavi_test::read_file_bytes(image) == before) << "the entry was written ahead of its links";
        } else {
            EXPECT_EQ(box_text(NOTICE_ROW), "Can not write directory to disk.");
            EXPECT_TRUE(linked(fat_on_disk(), gone));
            EXPECT_TRUE(tavi_test::fsck_finds_only_lost_clusters(image, 2));
        }
    }
}

// The usual path: Undel and Delete in one Write leave a clean volume that the peers read.
TEST_F(DirWriteOrder, undel_and_delete_in_one_write_leave_a_clean_volume) {
    open();
    run(join({undel(), delete_late(), write(), {hl::ESC}}));
    EXPECT_EQ(hl::keys_left(), 0u);
    EXPECT_TRUE(tavi_test::fsck_clean(image));
    EXPECT_EQ(tavi_test::read_back(image, "/$ONE.TXT").output, std::string(1024, 'g'));
    EXPECT_EQ(tavi_test::list_dir(image).output.find("LATE"), std::string::npos);
    const FatImage disk = fat_on_disk();
    EXPECT_TRUE(linked(disk, GONE));
    EXPECT_TRUE(freed(disk, LATE));
    EXPECT_EQ(session.fat.entries, disk.entries);
    EXPECT_FALSE(session.fat_pending);
}

}  // namespace
}  // namespace dir_test
