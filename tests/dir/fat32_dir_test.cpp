// The directory editor on a FAT32 volume made by mkfs.fat: the list line holds the whole start
// cluster (its high word at offset 20 too), the header over it, and the Fat hand-off and the way
// back with a cluster number past 65,535.
#include <gtest/gtest.h>

#include "dir/dir_editor.h"
#include "dir_fixture.h"
#include "disk/chain.h"
#include "disk/drive_params.h"
#include "platform/drive/drive_setup.h"

namespace dir_test {
namespace {

constexpr uint32_t ROOT_CLUSTER = 2;   // where mkfs.fat puts a FAT32 root

// The last piece of a long name whose ninth character, U+0001, reads as cluster 10000h's high
// word: on a volume of millions of clusters a letter there does the same.
std::string piece_naming_10000h() {
    std::string piece(32, '\0');
    piece[0] = 0x41;
    piece[1] = 'A';
    piece[11] = 0x0F;
    piece[20] = 0x01;
    return piece;
}

class Fat32Directory : public DirEditorTest {
protected:
    void SetUp() override {
        DirEditorTest::SetUp();
        make_volume(34816, "-F 32 -s 1");
        put("/HELLO.TXT", "hello, world\n");
        reopen();
        if (IsSkipped()) return;
        // HELLO.TXT's entry names cluster 10ABCh: 0001h at offset 20, 0ABCh at offset 26.
        patch_entry(ROOT_CLUSTER, 0, 20, std::string("\x01\x00", 2));
        patch_entry(ROOT_CLUSTER, 0, 26, std::string("\xBC\x0A", 2));
        reopen();
    }
    void reopen() {
        platform::clear_drives();
        if (!tavi_test::mount('A', image, "") || open_session(session, 0) != SESSION_OK)
            GTEST_SKIP() << "the drive table does not open FAT32 volumes yet";
        ASSERT_TRUE(fat_is_32bit(session.params));
    }
};

TEST_F(Fat32Directory, the_list_line_shows_the_whole_start_cluster_under_its_header) {
    run_until_keys_run_out({});
    EXPECT_EQ(hl::text_at(3, 4, 50), "Filename Ext      Size   Date    Time RHSA Cluster");
    EXPECT_EQ(list_row(0).substr(0, 22), "HELLO   .TXT        13");
    EXPECT_EQ(list_row(0).substr(37), " ---A   10abc");
    // Nothing of the line reaches the pane divider.
    EXPECT_EQ(hl::text_at(53, 5, 1), "\xBA");
}

// A damaged entry's start cluster of eight digits is shown whole, one column into the blank
// before the field.
TEST_F(Fat32Directory, an_eight_digit_start_cluster_is_shown_whole) {
    patch_entry(ROOT_CLUSTER, 0, 20, std::string("\xFF\xFF", 2));
    reopen();
    run_until_keys_run_out({});
    EXPECT_EQ(list_row(0).substr(37), " ---Affff0abc");
}

TEST_F(Fat32Directory, fat_hands_a_cluster_past_65535_over_and_comes_back_to_it) {
    EXPECT_EQ(run({hl::fn(6)}), DIR_EDITOR_LEFT);
    EXPECT_EQ(handoff, 0x10ABCu);
    run_until_keys_run_out({});
    EXPECT_EQ(handoff, 0u);
    EXPECT_EQ(list_row(0).substr(0, 5), "HELLO");
    EXPECT_EQ(hl::attr_at(3, 5), 0xF1);
}

// The report hands an entry over by its index: of two entries that both start at 10ABCh, the
// cursor went to the first, since the entry at the index was read by its low word alone.
TEST_F(Fat32Directory, an_entry_handed_over_by_index_past_cluster_65535_gets_the_cursor) {
    put("/WORLD.TXT", "world\n");
    patch_entry(ROOT_CLUSTER, 1, 20, std::string("\x01\x00", 2));
    patch_entry(ROOT_CLUSTER, 1, 26, std::string("\xBC\x0A", 2));
    reopen();
    handoff = 0x10ABC;
    handoff_index = 1;
    run_until_keys_run_out({});
    EXPECT_EQ(handoff, 0u);
    EXPECT_EQ(list_row(0).substr(0, 5), "WORLD");
    EXPECT_EQ(hl::attr_at(3, 5), 0xF1);
}

// A long name's piece holds its ninth character where FAT32 keeps a start's high word (U+0001
// names 10000h here). Taken for an entry that still names HELLO.TXT's start, it kept the Write
// of the Delete from freeing the chain the FAT editor had freed unwritten: a lost chain.
TEST_F(Fat32Directory, a_long_name_piece_keeps_no_deleted_files_chain_on_the_disk) {
    constexpr uint32_t START = 0x10000;
    patch_entry(ROOT_CLUSTER, 0, 26, std::string("\x00\x00", 2));
    patch_entry(ROOT_CLUSTER, 1, 0, piece_naming_10000h());
    reopen();
    // The disk's FAT chains HELLO.TXT from 10000h.
    session.fat.entries[START] = session.fat.end_of_chain();
    ASSERT_EQ(store_session_fat(session), 1);
    ASSERT_NE(fat_on_disk().at(START), 0u);
    // The FAT editor freed it, unwritten; Delete HELLO.TXT, Write, No to the FAT editor's changes.
    free_chain(START, session.params.highest_cluster, session.fat);
    session.fat_pending = true;
    run({hl::ch('d'), hl::ch('y'), hl::ch('w'), hl::ch('y'), hl::ch('n'), hl::ESC});
    EXPECT_EQ(hl::keys_left(), 0u);
    EXPECT_EQ(fat_on_disk().at(START), 0u) << "no lost chain behind the deleted entry";
}

// Fat on a long name's piece handed its ninth character over as a start's high word (U+0001:
// 10000h), where FAT12 and FAT16 find the piece's zero start and refuse it.
TEST_F(Fat32Directory, fat_hands_no_long_name_pieces_characters_over_as_a_cluster) {
    patch_entry(ROOT_CLUSTER, 1, 0, piece_naming_10000h());
    reopen();
    run_until_keys_run_out({hl::DOWN, hl::fn(6)});
    EXPECT_EQ(box_text(NOTICE_ROW), "Irregal cluster number.");
    EXPECT_EQ(handoff, 0u);
}

// Size -1 walked the chain of the low word's cluster: 0ABCh, free, gave a size of 0.
TEST_F(Fat32Directory, size_takes_the_chain_of_the_whole_start_cluster) {
    session.fat.entries[0x10ABC] = 0x10ABD;
    session.fat.entries[0x10ABD] = session.fat.end_of_chain();
    run(join({{hl::ch('S')}, hl::type("-1"), {hl::ENTER}, {hl::ESC, hl::ch('n')}}));
    EXPECT_EQ(list_row(0).substr(13, 9), "     1024");
}

// The root of a FAT32 volume is a chain: its second cluster's entries are listed with the first's.
TEST_F(Fat32Directory, the_root_lists_every_cluster_of_its_chain) {
    for (int i = 0; i < 20; ++i) put("/F" + std::to_string(i) + ".TXT", "x");
    reopen();
    ASSERT_NE(session.fat.at(ROOT_CLUSTER), session.fat.end_of_chain()) << "the root takes more than a cluster";
    run_until_keys_run_out({hl::PAGE_DOWN});
    bool last_file_listed = false;
    for (int k = 0; k < 18; ++k) last_file_listed = last_file_listed || list_row(k).substr(0, 12) == "F19     .TXT";
    EXPECT_TRUE(last_file_listed);
    EXPECT_EQ(hl::text_at(56, 8, 22), "USER'S FILE         21");
}

}  // namespace
}  // namespace dir_test
