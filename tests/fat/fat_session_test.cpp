// The FAT editor keeps its image level with the disk: another path that wrote the FAT (another
// session, the sector editor) is taken over silently when nothing is pending, and asked about
// before changes are dropped or the disk's FAT is written over.
#include <gtest/gtest.h>

#include "fat_fixture.h"

namespace fat_test {
namespace {

constexpr char DROP_QUESTION[] = "The FAT on disk has changed.  Drop your FAT changes ?";

class FatSession : public FatEditorTest {
protected:
    void SetUp() override {
        FatEditorTest::SetUp();
        TAVI_REQUIRE_TOOLS("mkfs.fat");
        make_volume(1440, "-F 12");
        load();
    }
    // Another screen's session writes entry 3 of the FAT.
    void write_elsewhere(uint16_t value) {
        VolumeSession other;
        ASSERT_EQ(open_session(other, 0), SESSION_OK);
        other.fat.entries[3] = value;
        ASSERT_EQ(store_session_fat(other), 1);
    }
    void change_in_memory() {
        session.fat.entries[4] = 0x123;
        session.fat_pending = true;
    }
};

TEST_F(FatSession, reloads_silently_when_nothing_is_pending) {
    write_elsewhere(0x456);
    run(0, {hl::ESC});
    EXPECT_EQ(hl::keys_left(), 0u);
    EXPECT_EQ(entry(3), 0x456);
    EXPECT_EQ(cell_text(3), "456");
    EXPECT_FALSE(session_outdated(session));
}

TEST_F(FatSession, asks_before_dropping_pending_changes) {
    change_in_memory();
    write_elsewhere(0x456);
    run_until_keys_run_out(0, {});
    EXPECT_EQ(box_text(QUESTION_ROW), DROP_QUESTION);

    run(0, {hl::ch('y'), hl::ESC});
    EXPECT_EQ(hl::keys_left(), 0u);
    EXPECT_EQ(entry(3), 0x456);
    EXPECT_EQ(entry(4), 0);
    EXPECT_FALSE(session.fat_pending);
}

TEST_F(FatSession, kept_changes_are_written_over_the_disk_only_after_the_question) {
    change_in_memory();
    write_elsewhere(0x456);
    // Keeping the changes and leaving without writing leaves the other FAT on the disk; the
    // image takes the other path's entry, which it had not changed itself.
    run(0, {hl::ch('n'), hl::ESC, hl::ch('n')});
    EXPECT_EQ(hl::keys_left(), 0u);
    EXPECT_EQ(entry(4), 0x123);
    EXPECT_EQ(entry(3), 0x456);
    EXPECT_EQ(cell_text(3), "456");
    EXPECT_EQ(disk_entry(3), 0x456u);
    EXPECT_EQ(disk_entry(4), 0u);
    EXPECT_TRUE(session.fat_pending);

    // Once kept, Write puts the change over it and leaves the other path's entry as it was.
    run(0, {hl::fn(7), hl::ch('y'), hl::ESC});
    EXPECT_EQ(hl::keys_left(), 0u);
    EXPECT_EQ(disk_entry(3), 0x456u);
    EXPECT_EQ(disk_entry(4), 0x123u);
    EXPECT_FALSE(session.fat_pending);
}

TEST_F(FatSession, write_asks_when_the_disk_changed_behind_pending_changes) {
    change_in_memory();
    run_until_keys_run_out(0, {});   // entered and level with the disk
    write_elsewhere(0x456);
    // The next call finds the conflict at once; dropping the changes writes nothing.
    run(0, {hl::ch('y'), hl::fn(7), hl::ch('y'), hl::ESC});
    EXPECT_EQ(hl::keys_left(), 0u);
    EXPECT_EQ(disk_entry(3), 0x456u);
    EXPECT_EQ(entry(4), 0);
}

TEST_F(FatSession, a_write_that_failed_part_way_is_not_taken_for_another_programs) {
    // The second sector of the first FAT takes no writes: the first sector of both copies is
    // written, then the store fails. Writing again tries again; nobody else wrote the FAT.
    // Entries 3 and 190h lie in the first and the second FAT sector, so both are written.
    load(",badw=2");
    const Keys change = join({{hl::ENTER}, hl::type("123"), {hl::ENTER}});
    const Keys to_second_sector = join({{hl::fn(4)}, hl::type("190"), {hl::ENTER}});
    run_until_keys_run_out(3, join({change, to_second_sector, change,
                                    {hl::fn(7), hl::ch('y'), hl::ENTER, hl::fn(7), hl::ch('y')}}));
    EXPECT_EQ(box_text(NOTICE_ROW), "Can not write to disk.");
    EXPECT_NE(box_text(QUESTION_ROW), DROP_QUESTION);
    EXPECT_EQ(entry(3), 0x123);
    EXPECT_TRUE(session.fat_pending);
}

TEST_F(FatSession, a_session_left_without_its_fat_says_the_disk_cannot_be_read) {
    // A new geometry whose FAT cannot be read leaves the session without FAT and buffers.
    session.fat.entries.clear();
    run_until_keys_run_out(0, {});
    EXPECT_EQ(box_text(NOTICE_ROW), "Can not read disk.");
}

// The sector editor on cluster 3, a jump to sector 1 (the first FAT sector), its first byte
// set to AA and written.
Keys sector_write_of_fat() {
    return join({{hl::fn(6), hl::fn(4), hl::ch('1'), hl::ENTER, hl::fn(1), hl::ENTER},
                 hl::type("AA"),
                 {hl::ENTER, hl::ESC, hl::ch('y')}});
}

TEST_F(FatSession, sector_editor_opens_on_the_cluster_and_brings_the_cursor_back) {
    run_until_keys_run_out(0x20, {hl::fn(6)});
    EXPECT_EQ(hl::text_at(24, 3, 10), " SEC VI/ED");
    EXPECT_EQ(trimmed(hl::text_at(13, 4, 8)), "63");   // 33 + 0x20 - 2

    // Leaving on a sector of the FAT puts the cursor on cluster 0.
    run_until_keys_run_out(0x20, {hl::fn(6), hl::fn(4), hl::ch('1'), hl::ENTER, hl::ESC});
    EXPECT_EQ(hl::text_at(24, 3, 11), " FAT VI/ED ");
    EXPECT_EQ(cursor_on_screen(), 0);
    // Leaving on a data sector puts it on that sector's cluster.
    run_until_keys_run_out(0x20, {hl::fn(6), hl::fn(2), hl::fn(2), hl::ESC});
    EXPECT_EQ(cursor_on_screen(), 0x22);
}

TEST_F(FatSession, sector_write_into_the_fat_is_taken_over) {
    run_until_keys_run_out(3, sector_write_of_fat());
    EXPECT_EQ(entry(0), 0xFAA);
    EXPECT_EQ(cell_text(0), "FAA");
    EXPECT_FALSE(session.fat_pending);
}

TEST_F(FatSession, sector_write_into_the_fat_asks_while_changes_are_pending) {
    const Keys change = join({{hl::ENTER}, hl::type("123"), {hl::ENTER}});
    run_until_keys_run_out(3, join({change, sector_write_of_fat()}));
    EXPECT_EQ(box_text(QUESTION_ROW), DROP_QUESTION);
    EXPECT_EQ(entry(3), 0x123);
}

TEST_F(FatSession, changes_dropped_at_a_sector_write_are_gone_from_the_editor) {
    // The editor shows the disk's FAT and has nothing left to ask on leaving.
    const Keys change = join({{hl::ENTER}, hl::type("123"), {hl::ENTER}});
    run(3, join({change, sector_write_of_fat(), {hl::ch('y'), hl::ESC}}));
    EXPECT_EQ(hl::keys_left(), 0u);
    EXPECT_EQ(entry(3), 0);
    EXPECT_EQ(entry(0), 0xFAA);
    EXPECT_FALSE(session.fat_pending);
}

TEST_F(FatSession, chain_building_survives_a_kept_sector_write) {
    // A chain from free cluster 10 is built while the sector editor writes a FAT sector; kept,
    // the chain can still be ended and is written with the rest.
    run(10, join({{hl::fn(3), hl::RIGHT, hl::RIGHT, hl::ENTER}, sector_write_of_fat(),
                  {hl::ch('n'), hl::fn(4), hl::ch('c'), hl::ENTER, hl::fn(3), hl::fn(7), hl::ch('y'), hl::ESC}}));
    EXPECT_EQ(hl::keys_left(), 0u);
    EXPECT_EQ(disk_entry(10), 12u);
    EXPECT_EQ(disk_entry(12), 0xFFFu);
}

}  // namespace
}  // namespace fat_test
