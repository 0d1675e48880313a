// Whose pending changes the directory editor writes: its own FAT changes over those the FAT
// editor left unwritten, never entries whose FAT changes were refused, never blocks it did not
// change, and no edit dropped because the disk changed elsewhere. Checked with fsck.fat and
// byte comparisons of the image.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "dir/dir_editor.h"
#include "dir_fixture.h"
#include "disk/fat_image.h"

namespace dir_test {
namespace {

constexpr char WRITE_HELD_TOO[] = "FAT has unwritten changes.Write them too ?";
constexpr char OVERLAP[] = "The disk changed your FAT     entries too: can not write.";

// Root: HELLO.TXT (2 clusters), SUB, EMPTY.TXT, X.BIN (1 cluster) on 512-byte clusters.
class DirPending : public DirEditorTest {
protected:
    void SetUp() override {
        DirEditorTest::SetUp();
        TAVI_REQUIRE_TOOLS("mdel", "fsck.fat");
        if (IsSkipped()) return;
        fresh_volume();
    }
    void fresh_volume() {
        make_volume();
        put("/HELLO.TXT", std::string(600, 'h'));
        make_dir("/SUB");
        put("/EMPTY.TXT", "");
        put("/X.BIN", std::string(512, 'x'));
    }
    // What the FAT editor leaves after an edit and No to its save question: the chain from
    // cluster freed in the session's FAT, unwritten.
    void fat_editor_freed(uint16_t cluster) {
        free_chain(cluster, session.params.highest_cluster, session.fat);
        session.fat_pending = true;
    }
};

TEST_F(DirPending, fat_changes_declined_in_the_fat_editor_are_not_written_by_the_directory_editor) {
    open();
    const uint16_t hello = start_of(0, "HELLO   TXT");
    const uint16_t x = start_of(0, "X       BIN");
    fat_editor_freed(hello);
    // Delete X.BIN and Write: the editor asks about the other changes; No writes its own only.
    run_until_keys_run_out(join({downs(3), {hl::ch('d'), hl::ch('y'), hl::ch('w'), hl::ch('y')}}));
    EXPECT_EQ(box_text(QUESTION_ROW), WRITE_HELD_TOO);
    open();
    fat_editor_freed(hello);
    run(join({downs(3), {hl::ch('d'), hl::ch('y'), hl::ch('w'), hl::ch('y'), hl::ch('n'), hl::ESC}}));
    EXPECT_EQ(hl::keys_left(), 0u);
    const FatImage disk = fat_on_disk();
    EXPECT_EQ(disk.at(x), 0) << "the Delete's own change is written";
    EXPECT_NE(disk.at(hello), 0) << "the FAT editor's declined change is not";
    EXPECT_TRUE(tavi_test::fsck_clean(image));
    // The FAT editor's changes are still there, unwritten, for its next call.
    EXPECT_EQ(session.fat.at(hello), 0);
    EXPECT_TRUE(session.fat_pending);

    // Yes writes them too, as the user asked.
    fresh_volume();
    open();
    fat_editor_freed(hello);
    run(join({downs(3), {hl::ch('d'), hl::ch('y'), hl::ch('w'), hl::ch('y'), hl::ch('y'), hl::ESC}}));
    EXPECT_EQ(fat_on_disk().at(hello), 0);
    EXPECT_FALSE(session.fat_pending);
}

TEST_F(DirPending, delete_of_a_file_whose_chain_the_fat_editor_freed_frees_it_on_the_disk) {
    open();
    const uint16_t hello = start_of(0, "HELLO   TXT");
    const uint16_t x = start_of(0, "X       BIN");
    // The FAT editor freed HELLO's chain (and X's), unwritten; the Delete of HELLO.TXT then
    // frees nothing more in the FAT, but its entry goes to the disk: its chain must go too.
    // Write, No to the FAT editor's changes.
    fat_editor_freed(hello);
    fat_editor_freed(x);
    run_until_keys_run_out({hl::ch('d'), hl::ch('y'), hl::ch('w'), hl::ch('y')});
    EXPECT_EQ(box_text(QUESTION_ROW), WRITE_HELD_TOO);
    open();
    fat_editor_freed(hello);
    fat_editor_freed(x);
    run({hl::ch('d'), hl::ch('y'), hl::ch('w'), hl::ch('y'), hl::ch('n'), hl::ESC});
    EXPECT_EQ(hl::keys_left(), 0u);
    const FatImage disk = fat_on_disk();
    EXPECT_EQ(disk.at(hello), 0);
    EXPECT_EQ(disk.at(hello + 1u), 0);
    EXPECT_NE(disk.at(x), 0) << "the FAT editor's change to X.BIN stays unwritten";
    EXPECT_TRUE(tavi_test::fsck_clean(image)) << "no lost chain behind the deleted entry";
    EXPECT_EQ(session.fat.at(x), 0);
    EXPECT_TRUE(session.fat_pending);

    // The FAT editor freed only the second cluster and ended the chain at the first: the Delete
    // changes that held end itself, so it is written only with the FAT editor's changes. No
    // writes nothing and says so; Yes writes both.
    fresh_volume();
    open();
    session.fat.entries[hello + 1u] = 0;
    session.fat.entries[hello] = session.fat.end_of_chain();
    session.fat_pending = true;
    const std::vector<uint8_t> before = tavi_test::read_file_bytes(image);
    run({hl::ch('d'), hl::ch('y'), hl::ch('w'), hl::ch('y'), hl::ch('n'), hl::ch(' '), hl::ESC, hl::ch('n')});
    EXPECT_EQ(hl::keys_left(), 0u);
    EXPECT_EQ(tavi_test::read_file_bytes(image), before);
    open();
    session.fat.entries[hello + 1u] = 0;
    session.fat.entries[hello] = session.fat.end_of_chain();
    session.fat_pending = true;
    run({hl::ch('d'), hl::ch('y'), hl::ch('w'), hl::ch('y'), hl::ch('y'), hl::ESC});
    EXPECT_EQ(hl::keys_left(), 0u);
    EXPECT_EQ(fat_on_disk().at(hello + 1u), 0);
    EXPECT_TRUE(tavi_test::fsck_clean(image));
}

TEST_F(DirPending, dropping_the_directory_editors_changes_keeps_the_fat_editors) {
    open();
    const uint16_t hello = start_of(0, "HELLO   TXT");
    const uint16_t x = start_of(0, "X       BIN");
    fat_editor_freed(x);
    session.fat.entries[hello + 1u] = 0x123;   // and an edit inside HELLO's chain
    const std::vector<uint8_t> before = tavi_test::read_file_bytes(image);
    // Delete HELLO.TXT, Quit, No: nothing written; HELLO's entries hold what they held before
    // the Delete (the FAT editor's value inside it), and X's freed cluster stays free.
    run({hl::ch('d'), hl::ch('y'), hl::ESC, hl::ch('n')});
    EXPECT_EQ(tavi_test::read_file_bytes(image), before);
    EXPECT_EQ(session.fat.at(hello), hello + 1u);
    EXPECT_EQ(session.fat.at(hello + 1u), 0x123);
    EXPECT_EQ(session.fat.at(x), 0);
    EXPECT_TRUE(session.fat_pending);
}

// A file deleted by mdel is undeleted here while mcopy writes a file of the same cluster count
// into SUB: both allocate first fit and give the same clusters the same values.
class DirBothSides : public DirPending {
protected:
    void SetUp() override {
        DirPending::SetUp();
        if (IsSkipped()) return;
        put("/GONE.TXT", std::string(1024, 'g'));
        ASSERT_EQ(tavi_test::run_tool("mdel", {"-i", image, "::/GONE.TXT"}).status, 0);
        open();
        gone = start_of(0, std::string("\xE5") + "ONE    TXT");
    }
    Outside theirs(std::size_t keys_left) {
        return {keys_left, [this] { put("/SUB/THEIRS.TXT", std::string(1000, 't')); }};
    }
    uint16_t gone = 0;
};

TEST_F(DirBothSides, identical_changes_on_both_sides_are_a_conflict) {
    const Keys undel = join({downs(4), {hl::ch('U'), hl::ch('y')}});
    // The first key after mcopy's write brings the question; keeping the changes is refused.
    run_until_keys_run_out(join({undel, {hl::ch('w'), hl::ch('n')}}), theirs(2));
    EXPECT_EQ(box_text(NOTICE_ROW), OVERLAP);
    EXPECT_EQ(fat_on_disk().at(gone), gone + 1u) << "the chain mcopy wrote";
}

TEST_F(DirBothSides, write_stores_no_directory_whose_fat_changes_are_refused) {
    const Keys undel = join({downs(4), {hl::ch('U'), hl::ch('y')}});
    // Keep (refused), then Write, Yes: refused without a second question, and said so; Quit
    // without writing.
    run(join({undel, {hl::ch('w'), hl::ch('n'), hl::ch(' '), hl::ch('y'), hl::ch(' '), hl::ESC, hl::ch('n')}}),
        theirs(7));
    EXPECT_EQ(hl::keys_left(), 0u);
    EXPECT_EQ(static_cast<uint8_t>(entry_on_disk(0, 4)[0]), 0xE5) << "the undeleted entry stays deleted on disk";
    EXPECT_TRUE(tavi_test::fsck_clean(image));
    EXPECT_EQ(tavi_test::read_back(image, "/SUB/THEIRS.TXT").output, std::string(1000, 't'));
}

TEST_F(DirBothSides, write_after_a_kept_conflict_is_refused_without_asking_again) {
    const Keys undel = join({downs(4), {hl::ch('U'), hl::ch('y')}});
    run_until_keys_run_out(join({undel, {hl::ch('w'), hl::ch('n'), hl::ch(' '), hl::ch('y')}}), theirs(4));
    EXPECT_EQ(box_text(NOTICE_ROW), "Can not write FAT to disk.");
}

TEST_F(DirPending, edits_that_changed_no_fat_survive_another_programs_write) {
    open();
    const Keys rename = join({{hl::ch('r')}, Keys(12, hl::DELETE), hl::type("RENAMED.TXT"), {hl::ENTER}});
    // Rename HELLO.TXT, delete EMPTY.TXT (start cluster 0: no FAT change); mcopy writes into
    // SUB; Up: the edits are still there, and Quit asks for them.
    run_until_keys_run_out(join({rename, downs(2), {hl::ch('d'), hl::ch('y'), hl::UP, hl::ESC}}),
                           {2, [this] { put("/SUB/NEW.TXT", "new\n"); }});
    EXPECT_EQ(box_text(QUESTION_ROW), "Data is changed.Write to disk ?");
    EXPECT_EQ(list_row(0).substr(0, 12), "RENAMED .TXT");
    EXPECT_EQ(list_row(2).substr(0, 12), "?MPTY   .TXT");

    // Yes: the directory changed on disk? Not this one (mcopy wrote SUB): written as it is.
    open();
    run(join({rename, downs(2), {hl::ch('d'), hl::ch('y'), hl::UP, hl::ESC, hl::ch('y')}}),
        {3, [this] { put("/SUB/NEW2.TXT", "new\n"); }});
    EXPECT_EQ(hl::keys_left(), 0u);
    EXPECT_EQ(entry_on_disk(0, 0).substr(0, 11), "RENAMED TXT");
    EXPECT_EQ(static_cast<uint8_t>(entry_on_disk(0, 2)[0]), 0xE5);
    EXPECT_TRUE(tavi_test::fsck_clean(image));
}

TEST_F(DirPending, write_of_an_unchanged_subdirectory_writes_nothing) {
    open();
    const uint16_t sub = start_of(0, "SUB        ");
    const uint16_t x = start_of(0, "X       BIN");
    // SUB's chain runs into X.BIN's cluster: SUB -> X -> end.
    session.fat.entries[sub] = x;
    ASSERT_EQ(store_session_fat(session), 1);
    const std::vector<uint8_t> before = tavi_test::read_file_bytes(image);
    open();
    dir_cluster = sub;
    std::strcpy(path, "\\SUB\\*.*");
    run({hl::ch('w'), hl::ch('y'), hl::ESC});
    EXPECT_EQ(hl::keys_left(), 0u);
    EXPECT_EQ(tavi_test::read_file_bytes(image), before) << "X.BIN's cluster is not zeroed, nothing is written";

    // An edit writes the block it changed, and only that one.
    open();
    dir_cluster = sub;
    std::strcpy(path, "\\SUB\\*.*");
    run({hl::ch('t'), hl::ch('9'), hl::ch('9'), hl::ENTER, hl::ch('w'), hl::ch('y'), hl::ESC});
    EXPECT_EQ(tavi_test::read_back(image, "/X.BIN").output, std::string(512, 'x'));
}

TEST_F(DirPending, a_delete_undone_by_undel_leaves_no_fat_change_pending_after_write) {
    open();
    const uint16_t x = start_of(0, "X       BIN");
    // Delete X.BIN, Undel it (its one cluster comes back as it was), Write: the FAT is as the
    // disk holds it, so nothing is left for a later question to be about.
    run(join({downs(3), {hl::ch('d'), hl::ch('y'), hl::ch('U'), hl::ch('y'), hl::ch('w'), hl::ch('y'), hl::ESC}}));
    EXPECT_EQ(hl::keys_left(), 0u);
    EXPECT_EQ(session.fat.at(x), fat_on_disk().at(x));
    EXPECT_FALSE(session.fat_pending) << "the FAT editor would ask to write changes nobody made";

    // Nor does another program's write then bring a question about FAT changes.
    open();
    run_until_keys_run_out(join({downs(3), {hl::ch('d'), hl::ch('y'), hl::ch('U'), hl::ch('y'), hl::ch('w'),
                                            hl::ch('y'), hl::ch('w')}}),
                           {1, [this] { put("/SUB/NEW.TXT", "new\n"); }});
    EXPECT_EQ(box_text(QUESTION_ROW), "Write to disk ?");
}

class DirUndelReasons : public DirPending {};

TEST_F(DirUndelReasons, undel_says_why_it_cannot_and_brings_back_an_empty_file) {
    ASSERT_EQ(tavi_test::run_tool("mdel", {"-i", image, "::/EMPTY.TXT"}).status, 0);
    ASSERT_EQ(tavi_test::run_tool("mdel", {"-i", image, "::/X.BIN"}).status, 0);
    ASSERT_TRUE(tavi_test::run_tool("mrd", {"-i", image, "::/SUB"}).status == 0);
    open();
    // A deleted directory: said, not passed over in silence.
    run_until_keys_run_out(join({downs(1), {hl::ch('U')}}));
    EXPECT_EQ(box_text(NOTICE_ROW), "A directory can not be        undeleted here.");

    // The empty file comes back as its entry alone; the counts follow at once.
    open();
    run_until_keys_run_out(join({downs(2), {hl::ch('U'), hl::ch('y')}}));
    EXPECT_EQ(list_row(2).substr(0, 12), "$MPTY   .TXT");
    const std::string deleted_count = hl::text_at(56, 10, 22);
    EXPECT_EQ(deleted_count, "DELETED FILE         1") << "X.BIN; EMPTY.TXT is back";

    // X.BIN's cluster taken since: the reason comes before the question.
    const uint16_t x = start_of(0, std::string("\xE5") + "       BIN");
    open();
    session.fat.entries[x] = session.fat.end_of_chain();
    ASSERT_EQ(store_session_fat(session), 1);
    run_until_keys_run_out(join({downs(3), {hl::ch('U')}}));
    EXPECT_EQ(box_text(NOTICE_ROW), "Undelete failed: its first    cluster is in use now.");
}

TEST_F(DirPending, undel_in_a_directory_with_an_unreadable_later_block_writes_its_entry_with_its_fat) {
    // SUB2 takes two clusters; its second cannot be read. F11.TXT, deleted, lies in the first.
    make_dir("/SUB2");
    for (int i = 0; i < 20; ++i) put("/SUB2/F" + std::to_string(10 + i) + ".TXT", std::string(10, 'a'));
    ASSERT_EQ(tavi_test::run_tool("mdel", {"-i", image, "::/SUB2/F11.TXT"}).status, 0);
    open();
    const uint16_t sub2 = start_of(0, "SUB2       ");
    const uint16_t f11 = start_of(sub2, std::string("\xE5") + "11     TXT");
    const uint32_t unreadable = first_sector_of_cluster(session.params, session.fat.at(sub2));
    open(",bad=" + std::to_string(unreadable));
    dir_cluster = sub2;
    std::strcpy(path, "\\SUB2\\*.*");
    // Undel and Write: the first block was written and the write then stopped at the unreadable
    // one, so the FAT was not stored and the entry named a cluster the disk's FAT calls free.
    run(join({downs(3), {hl::ch('U'), hl::ch('y'), hl::ch('w'), hl::ch('y'), hl::ESC}}));
    EXPECT_EQ(hl::keys_left(), 0u);
    EXPECT_EQ(static_cast<uint8_t>(entry_on_disk(sub2, 3)[0]), '$');
    EXPECT_NE(fat_on_disk().at(f11), 0);
    EXPECT_TRUE(tavi_test::fsck_clean(image));
}

// What the FAT check leaves unwritten when it copied an unreadable cluster of HELLO.TXT into
// cluster 200: the first (with the entry to name the copy) or the last.
struct CheckMove {
    bool first;
};

TEST_F(DirPending, delete_over_the_checks_unwritten_repair_writes_no_lost_or_shared_cluster) {
    for (const CheckMove move : {CheckMove{true}, CheckMove{false}}) {
        for (const char answer : {'n', 'y'}) {
            SCOPED_TRACE(std::string(move.first ? "first" : "last") + " cluster, answer " + answer);
            fresh_volume();
            open();
            const uint16_t hello = start_of(0, "HELLO   TXT");
            const uint16_t copy = 200;
            const uint16_t bad = move.first ? hello : static_cast<uint16_t>(hello + 1u);
            session.fat.entries[copy] = session.fat.at(bad);
            if (move.first) {
                add_start_change(session.start_changes, {session.params.root_dir_sector, 0, hello, copy});
            } else {
                session.fat.entries[hello] = copy;
            }
            session.fat.entries[bad] = session.fat.bad_cluster_mark();
            session.fat_pending = true;
            // Delete HELLO.TXT and Write. No to writing the check's changes: the Delete freed
            // clusters the disk reaches only through them, so nothing is written (the disk's
            // FAT kept a lost cluster before). Yes writes both; the bad mark stays (the Delete
            // freed it and lost the copy before).
            run_until_keys_run_out({hl::ch('d'), hl::ch('y'), hl::ch('w'), hl::ch('y'), hl::ch(answer)});
            if (answer == 'n') {
                EXPECT_EQ(box_text(NOTICE_ROW), "These changes need the FAT's  unwritten ones: not written.");
            }
            EXPECT_TRUE(tavi_test::fsck_clean(image));
            const FatImage disk = fat_on_disk();
            if (answer == 'y') {
                EXPECT_EQ(disk.at(bad), disk.bad_cluster_mark());
                EXPECT_EQ(disk.at(copy), 0);
                EXPECT_EQ(static_cast<uint8_t>(entry_on_disk(0, 0)[0]), 0xE5);
            } else {
                EXPECT_EQ(entry_on_disk(0, 0).substr(0, 11), "HELLO   TXT");
            }
        }
    }
}

TEST_F(DirBothSides, undel_into_a_cluster_the_fat_editor_freed_unwritten_is_not_written_alone) {
    // The FAT editor freed X.BIN's cluster and left it unwritten; GONE.TXT's entry is made to
    // start there, so Undel takes it. Written alone, X.BIN and GONE.TXT shared the cluster.
    const uint16_t x = start_of(0, "X       BIN");
    patch_entry(0, 4, 26, std::string{static_cast<char>(x & 0xFF), static_cast<char>(x >> 8)});
    patch_entry(0, 4, 28, std::string("\x00\x02\x00\x00", 4));
    open();
    fat_editor_freed(x);
    // The Undel took the FAT editor's change over, and the question is still asked.
    run_until_keys_run_out(join({downs(4), {hl::ch('U'), hl::ch('y'), hl::ch('w'), hl::ch('y')}}));
    EXPECT_EQ(box_text(QUESTION_ROW), WRITE_HELD_TOO);
    open();
    fat_editor_freed(x);
    run_until_keys_run_out(join({downs(4), {hl::ch('U'), hl::ch('y'), hl::ch('w'), hl::ch('y'), hl::ch('n')}}));
    EXPECT_EQ(box_text(NOTICE_ROW), "These changes need the FAT's  unwritten ones: not written.");
    EXPECT_EQ(static_cast<uint8_t>(entry_on_disk(0, 4)[0]), 0xE5);
    EXPECT_TRUE(tavi_test::fsck_clean(image));
}

}  // namespace
}  // namespace dir_test
