// The entry commands in the editor's memory copy: what each stores, its questions and notices,
// the entries it refuses, and the change flags it leaves (seen through Write and Quit).
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "dir/dir_editor.h"
#include "dir_fixture.h"

namespace dir_test {
namespace {

// Clears the line input's preset text (12 characters) before typing.
Keys clear_input() { return Keys(12, hl::DELETE); }
// W and its yes store the changes. The Esc after them needs no answer, since Quit asks only while
// changes are unsaved.
Keys write_and_quit() { return {hl::ch('w'), hl::ch('y'), hl::ESC}; }

// A root directory whose entries the tests address by position: 0 is HELLO.TXT, 1 is SUB, 2 is
// EMPTY.TXT without any cluster, and 3 is BIG.DAT with 1500 bytes in three clusters. Adding or
// reordering files here shifts every downs() count and index below.
class DirCommands : public DirEditorTest {
protected:
    void SetUp() override {
        DirEditorTest::SetUp();
        // A skip in the base SetUp returns only from that function, so it has to be asked for
        // again before the volume is made.
        if (IsSkipped()) return;
        make_volume();
        put("/HELLO.TXT", "hello, world\n");
        make_dir("/SUB");
        put("/EMPTY.TXT", "");
        put("/BIG.DAT", std::string(1500, 'b'));
    }
    // Runs keys on entry `index` of the root, then Write and Quit; the entry's bytes on disk.
    std::string after(int index, const Keys& keys) {
        // Loads the volume afresh but does not rebuild it, so a second call in the same test
        // starts from what the first one wrote.
        open();
        run(join({downs(index), keys, write_and_quit()}));
        return entry_on_disk(0, index);
    }
};

TEST_F(DirCommands, rename_stores_upper_case_in_the_name_fields) {
    // The stored field is the 11 raw bytes of the entry: eight for the name and three for the
    // extension, filled with blanks and without the dot.
    struct Case {
        const char* what;
        Keys typed;
        const char* stored;
    };
    // In the second Shift-JIS case the trail bytes 65h, 58h and 67h are also the letters e, X and
    // g. Dropping only the lead bytes would leave them in the name.
    const Case cases[] = {
        {"name and extension", hl::type("readme.txt"), "README  TXT"},
        {"the dot past the eighth character ends the name", hl::type("ABCDEFGHIJ.T"), "ABCDEFGH   "},
        {"Shift-JIS bytes are dropped", join({hl::type("A"), {hl::text_key(0x82), hl::text_key(0xA0)}, hl::type("B.C")}),
         "AB      C  "},
        {"a Shift-JIS character goes whole, trail byte 40h-7Eh too",
         join({hl::type("A"), {hl::text_key(0x83), hl::text_key(0x65), hl::text_key(0x83), hl::text_key(0x58)},
               hl::type("B.T"), {hl::text_key(0x83), hl::text_key(0x67)}}),
         "AB      T  "},
        {"spaces inside the name stay, a dot in the extension too", hl::type("A B.C.D"), "A B     C.D"},
        {"no dot: blank extension", hl::type("NOEXT"), "NOEXT      "},
    };
    for (const Case& c : cases) {
        // Every case renames the same entry, which still has the name from the case before. That
        // is why the preset text is deleted first.
        EXPECT_EQ(after(0, join({{hl::ch('r')}, clear_input(), c.typed, {hl::ENTER}})).substr(0, 11), c.stored) << c.what;
        // A key left over would mean that a dialog closed early or never opened.
        EXPECT_EQ(hl::keys_left(), 0u) << c.what;
    }
}

TEST_F(DirCommands, rename_offers_the_short_name_and_esc_keeps_it) {
    open();
    // The script ends while the input is still open, which leaves it on the screen to be read.
    run_until_keys_run_out({hl::ch('r')});
    // The line input shows the 12-character field centred on its prompt row.
    EXPECT_EQ(hl::text_at(24, 11, 12), "Rename file.");
    EXPECT_EQ(hl::text_at(33, 12, 12), "HELLO.TXT   ");
    // Esc: nothing changed, so Quit asks nothing.
    open();
    // The first Esc closes the input and the second quits. A change flag set by mistake would
    // bring up a question that the script has no key for.
    run({hl::ch('r'), hl::ESC, hl::ESC});
    EXPECT_EQ(hl::keys_left(), 0u);
    EXPECT_EQ(entry_on_disk(0, 0).substr(0, 11), "HELLO   TXT");
}

TEST_F(DirCommands, delete_marks_the_entry_and_frees_its_chain) {
    open();
    // Taken before the delete, so the freed clusters can be looked up afterwards.
    const uint16_t start = start_of(0, "BIG     DAT");
    run_until_keys_run_out(join({downs(3), {hl::ch('d')}}));
    EXPECT_EQ(box_text(QUESTION_ROW), "BIG     .DAT  \x82\xf0\x8d\xed\x8f\x9c\x82\xb5\x82\xc4\x82\xa2\x82\xa2\x82\xc5\x82\xb7\x82\xa9");
    open();
    run_until_keys_run_out(join({downs(3), {hl::ch('d'), hl::ch('y')}}));
    // The delete overwrites the first byte of the name, and the list shows a question mark in its
    // place.
    EXPECT_EQ(list_row(3).substr(0, 12), "?IG     .DAT");
    EXPECT_EQ(hl::text_at(56, 10, 22), "DELETED FILE         1");
    EXPECT_EQ(session.fat.at(start), 0);
    EXPECT_EQ(session.fat.at(start + 1u), 0);
    EXPECT_TRUE(session.fat_pending);
}

TEST_F(DirCommands, delete_refuses_what_it_must_not_touch) {
    open();
    // A directory: nothing asked.
    run({hl::DOWN, hl::ch('d'), hl::ESC});
    EXPECT_EQ(hl::keys_left(), 0u);
    // A deleted entry: its notice.
    patch_entry(0, 0, 0, "\xE5");
    // The patch goes to the volume, while the editor works on its copy in memory, so it has to be
    // loaded again.
    open();
    run_until_keys_run_out({hl::ch('d')});
    EXPECT_EQ(box_text(NOTICE_ROW), "This file is already deleted.");
}

TEST_F(DirCommands, delete_of_an_empty_file_leaves_the_fat_but_sets_both_flags) {
    open();
    // A copy to compare with: an empty file owns no clusters, so nothing in the table may change.
    // Quit still has to ask, because the entry itself did.
    const FatImage before = session.fat;
    run_until_keys_run_out(join({downs(2), {hl::ch('d'), hl::ch('y'), hl::ESC}}));
    EXPECT_EQ(box_text(QUESTION_ROW), "Data is changed.Write to disk ?");
    EXPECT_EQ(session.fat.entries, before.entries);
}

// A deleted file whose old clusters are partly taken. At 1024 bytes per cluster its 1500 bytes
// need two, starting at 0x30.
class DirUndelete : public DirEditorTest {
protected:
    void SetUp() override {
        DirEditorTest::SetUp();
        if (IsSkipped()) return;
        // 1024-byte clusters.
        make_volume(1440, "-F 12 -s 2");
        put("/GONE.TXT", std::string(1500, 'g'));
        open();
        // The entry as deleted, at cluster 0x30 with 0x31 taken by another file.
        patch_entry(0, 0, 0, "\xE5");
        // Bytes 26 and 27 of an entry hold its start cluster, low byte first. The length 2 is
        // needed because the string would otherwise end at the zero byte.
        patch_entry(0, 0, 26, std::string("\x30\x00", 2));
        open();
        // Done after the last open(), because these entries are changed in the loaded table only.
        // All low clusters become free, then 0x31 is marked as used.
        for (uint16_t c = 2; c < 0x40; ++c) session.fat.entries[c] = 0;
        session.fat.entries[0x31] = session.fat.end_of_chain();
    }
};

TEST_F(DirUndelete, chain_skips_clusters_in_use_and_marks_the_entry) {
    run_until_keys_run_out({hl::ch('U')});
    EXPECT_EQ(box_text(QUESTION_ROW), "?ONE    .TXT  ,undelete this file ?");
    // Runs again without open(), which would replace the prepared table.
    run_until_keys_run_out({hl::ch('U'), hl::ch('y')});
    // The chain needs two clusters and has to step over 0x31, so 0x30 points to 0x32 and 0x32 ends
    // it.
    EXPECT_EQ(session.fat.at(0x30), 0x32);
    EXPECT_EQ(session.fat.at(0x32), session.fat.end_of_chain());
    EXPECT_EQ(list_row(0).substr(0, 12), "$ONE    .TXT");
    EXPECT_TRUE(session.fat_pending);
}

TEST_F(DirUndelete, start_cluster_in_use_fails_and_changes_nothing) {
    // Any value but 0 marks a cluster as used, so the file's first cluster is no longer free.
    session.fat.entries[0x30] = 0x31;
    const FatImage before = session.fat;
    // The reason comes at once, before the question.
    run_until_keys_run_out({hl::fn(1, hl::SHIFT)});
    EXPECT_EQ(box_text(NOTICE_ROW), "Undelete failed: its first    cluster is in use now.");
    EXPECT_EQ(session.fat.entries, before.entries);
    EXPECT_EQ(list_row(0).substr(0, 4), "?ONE");
}

TEST_F(DirCommands, undelete_wants_a_deleted_file) {
    open();
    run_until_keys_run_out({hl::ch('U')});
    EXPECT_EQ(box_text(NOTICE_ROW), "Use this command to deleted file.");
    // Directories are skipped without a word.
    open();
    // If a question or notice came up, it would take the Esc and the editor would still be waiting
    // for a key.
    run({hl::DOWN, hl::ch('U'), hl::ESC});
    EXPECT_EQ(hl::keys_left(), 0u);
}

TEST_F(DirCommands, switch_between_file_and_directory) {
    open();
    run_until_keys_run_out({hl::ch('A')});
    EXPECT_EQ(box_text(QUESTION_ROW), "HELLO   .TXT,change file to directory ?");
    EXPECT_EQ(static_cast<uint8_t>(after(0, {hl::ch('A'), hl::ch('y')})[11]), 0x30);
    // The same keys a second time: the first call wrote 0x30 to the volume, and this one takes the
    // directory bit 0x10 out again.
    EXPECT_EQ(static_cast<uint8_t>(after(0, {hl::ch('A'), hl::ch('y')})[11]), 0x20);
    open();
    run_until_keys_run_out({hl::DOWN, hl::fn(4, hl::SHIFT)});
    EXPECT_EQ(box_text(QUESTION_ROW), "SUB     .   ,change direstory to file ?");
    // A volume label gets the directory bit like any entry.
    patch_entry(0, 0, 11, "\x08");
    EXPECT_EQ(static_cast<uint8_t>(after(0, {hl::ch('A'), hl::ch('y')})[11]), 0x18);
}

TEST_F(DirCommands, size_reads_a_signed_number) {
    struct Case {
        const char* typed;
        uint32_t size;
    };
    // Leading blanks and a sign are accepted, and reading stops at the first character that is no
    // digit, so " +42x" gives 42 and "abc" gives 0. -2 is stored as its 32-bit pattern; -1 has a
    // meaning of its own, tested below.
    const Case cases[] = {{"123", 123}, {" +42x", 42}, {"abc", 0}, {"-2", 0xFFFFFFFE}, {"999999999", 999999999}};
    for (const Case& c : cases) {
        const std::string entry = after(0, join({{hl::ch('S')}, hl::type(c.typed), {hl::ENTER}}));
        // Bytes 28 to 31, low byte first. The top byte is widened to unsigned before the shift,
        // since a value such as FFh would not fit a signed int at that place.
        const uint32_t size = static_cast<uint8_t>(entry[28]) | static_cast<uint8_t>(entry[29]) << 8 |
                              static_cast<uint8_t>(entry[30]) << 16 | static_cast<uint32_t>(static_cast<uint8_t>(entry[31])) << 24;
        EXPECT_EQ(size, c.size) << c.typed;
    }
}

TEST_F(DirCommands, size_minus_one_takes_the_space_of_the_chain) {
    open();
    // BIG.DAT: 1500 bytes in three 512-byte clusters.
    run(join({downs(3), {hl::ch('S')}, hl::type("-1"), {hl::ENTER}, {hl::ESC, hl::ch('n')}}));
    EXPECT_EQ(list_row(3).substr(13, 9), "     1536");
    // A chain that loops back to its start counts its clusters up to the loop.
    const uint16_t start = start_of(0, "BIG     DAT");
    // The third cluster now points back to the first. Following the links without a check would
    // never end.
    session.fat.entries[start + 2u] = start;
    run(join({downs(3), {hl::ch('S')}, hl::type("-1"), {hl::ENTER}, {hl::ESC, hl::ch('n')}}));
    EXPECT_EQ(list_row(3).substr(13, 9), "     1536");
    // An empty answer changes nothing; directories are skipped.
    open();
    // Down on the last entry stays there, so two Ups lead from 3 to 1, the directory. Esc then
    // quits without a question.
    run(join({downs(3), {hl::ch('S'), hl::ENTER, hl::DOWN}, {hl::UP, hl::UP, hl::ch('S')}, {hl::ESC}}));
    EXPECT_EQ(hl::keys_left(), 0u);
    EXPECT_EQ(list_row(3).substr(13, 9), "     1500");
}

TEST_F(DirCommands, clean_packs_the_live_entries) {
    open();
    patch_entry(0, 0, 0, "\xE5");
    patch_entry(0, 2, 0, "\xE5");
    open();
    run_until_keys_run_out({hl::ch('l')});
    EXPECT_EQ(box_text(QUESTION_ROW), "May I clean directory ?");
    // Live entries move up in their old order: SUB from 1 to 0 and BIG.DAT from 3 to 1. The two
    // slots set free at the end are filled with zeros.
    run(join({{hl::DOWN, hl::DOWN, hl::ch('l'), hl::ch('y')}, write_and_quit()}));
    EXPECT_EQ(entry_on_disk(0, 0).substr(0, 11), "SUB        ");
    EXPECT_EQ(entry_on_disk(0, 1).substr(0, 11), "BIG     DAT");
    EXPECT_EQ(entry_on_disk(0, 2), std::string(32, '\0'));
    EXPECT_EQ(entry_on_disk(0, 3), std::string(32, '\0'));
}

TEST_F(DirCommands, clean_of_only_deleted_entries_leaves_no_file) {
    open();
    // Marks all four entries, so the clean-up leaves an empty list and the six counters beside it
    // have to show 0.
    for (int i = 0; i < 4; ++i) patch_entry(0, i, 0, "\xE5");
    open();
    run_until_keys_run_out({hl::DOWN, hl::ch('l'), hl::ch('y')});
    EXPECT_EQ(hl::text_at(3, 5, 11), "< NO FILE >");
    EXPECT_EQ(hl::attr_at(3, 5), 0xF1);
    for (int row = 5; row <= 10; ++row) EXPECT_EQ(hl::text_at(77, row, 1), "0");
}

TEST_F(DirCommands, attr_and_time_store_what_the_boxes_give) {
    const std::string attr = after(0, {hl::ch('a'), hl::ch(' '), hl::RIGHT, hl::ch(' '), hl::ENTER});
    // Space switches the box under the cursor: read-only 0x01 and hidden 0x02 join the archive bit
    // 0x20 that the file already had.
    EXPECT_EQ(static_cast<uint8_t>(attr[11]), 0x23);
    // 2005-06-07 08:09:10 typed field by field.
    const Keys stamp = join({{hl::ch('t')}, hl::type("05"), {hl::RIGHT}, hl::type("6"), {hl::RIGHT}, hl::type("7"),
                             {hl::RIGHT}, hl::type("8"), {hl::RIGHT}, hl::type("9"), {hl::RIGHT}, hl::type("10"),
                             {hl::ENTER}});
    const std::string stamped = after(0, stamp);
    // The string holds plain chars, which may be signed. Without the casts a byte from 80h up
    // would spread ones into the high half.
    const auto word = [&](int at) {
        return static_cast<uint16_t>(static_cast<uint8_t>(stamped[at]) | static_cast<uint8_t>(stamped[at + 1]) << 8);
    };
    // The date counts years from 1980, so 2005 is 25. The time below counts seconds in steps of
    // two, so 10 is stored as 5.
    EXPECT_EQ(word(24), (25 << 9) | (6 << 5) | 7);
    EXPECT_EQ(word(22), (8 << 11) | (9 << 5) | 5);
    // Deleted entries are refused; Esc in a box changes nothing and sets no flag.
    open();
    // The box is changed and then left with Esc, the time box is left at once, and the last Esc
    // quits with nothing to ask.
    run({hl::ch('a'), hl::ch(' '), hl::ESC, hl::ch('t'), hl::ESC, hl::ESC});
    EXPECT_EQ(hl::keys_left(), 0u);
    patch_entry(0, 0, 0, "\xE5");
    open();
    run_until_keys_run_out({hl::ch('t')});
    EXPECT_EQ(box_text(NOTICE_ROW), "This file is already deleted.");
}

}  // namespace
}  // namespace dir_test
