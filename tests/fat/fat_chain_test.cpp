// Chain trace and chain building: 5 -> 6 -> 7 -> E, clusters 10 to 16 free except 13, and a
// loop 20 -> 21 -> 20, on a 1.44 MB diskette (E = FFF).
#include <gtest/gtest.h>

#include "fat_fixture.h"

namespace fat_test {
namespace {

// Cells follow one another in cluster order across row ends, so the presses add up to a cluster
// offset: right(3) from cluster 12 lands on 15.
Keys right(int times) { return Keys(static_cast<std::size_t>(times), hl::RIGHT); }

// The panel pads its fields with blanks, which are trimmed here. Cluster numbers come back in
// lower-case hex, so cluster 11 reads "b".
std::string panel_value(int row) { return trimmed(hl::text_at(72, row, 6)); }

// Each case plays a key script over the small FAT set by reset() and then checks the screen, the
// session's FAT or the image file. run_until_keys_run_out expects the script to be exhausted
// inside the editor, which leaves the last screen in place to inspect; run is for scripts whose
// keys quit the editor.
class FatChain : public FatEditorTest {
protected:
    void SetUp() override {
        FatEditorTest::SetUp();
        TAVI_REQUIRE_TOOLS("mkfs.fat");
        make_volume(1440, "-F 12");
        load();
        reset();
    }
    // The FAT of the cases, with nothing pending; runs of one test share the session.
    void reset() {
        // Only the listed clusters are restored. 10 is listed as free because cases link it and
        // then reset within one test; a case that links others, such as 12 or 14, must not count
        // on reset() to free them.
        set_entries({{5, 6}, {6, 7}, {7, 0xFFF}, {10, 0}, {13, 0xFFF}, {20, 21}, {21, 20}});
        session.fat_pending = false;
    }
    // Gives 0 when the cluster's row is not on the page, so compare only clusters near the cursor.
    static uint8_t colour_of(uint16_t cluster) { return cell_attribute(cluster); }
};

TEST_F(FatChain, trace_highlights_the_chain_and_shows_its_ends) {
    run_until_keys_run_out(6, {hl::fn(2)});
    // 0x1C marks a traced cell, 0xC1 the cursor on one and 0x1F a plain cell; 8 lies just behind
    // the chain and must stay plain.
    EXPECT_EQ(colour_of(5), 0x1C);
    EXPECT_EQ(colour_of(6), 0xC1);   // the cursor
    EXPECT_EQ(colour_of(7), 0x1C);
    EXPECT_EQ(colour_of(8), 0x1F);
    EXPECT_EQ(hl::text_at(58, 15, 14), "Trace info.   ");
    EXPECT_EQ(hl::text_at(56, 16, 14), "Cur.  cluster ");
    EXPECT_EQ(hl::attr_at(56, 16), 0x1C);
    EXPECT_EQ(panel_value(16), "6");
    EXPECT_EQ(panel_value(17), "5");
    EXPECT_EQ(panel_value(18), "7");
    EXPECT_EQ(panel_value(19), "3");
}

TEST_F(FatChain, trace_on_a_free_cluster_and_on_a_loop) {
    run_until_keys_run_out(11, {hl::fn(2)});
    // These are the two rows around the cursor. 11 is left out because the cursor colours it; the
    // chains at 13 and 20 must stay plain too.
    for (uint16_t c = 8; c < 24; ++c) {
        if (c != 11) {
            EXPECT_EQ(colour_of(c), 0x1F) << c;
        }
    }
    EXPECT_EQ(panel_value(16), "b");
    EXPECT_EQ(panel_value(17), "b");
    EXPECT_EQ(panel_value(18), "b");
    // A free cluster is its own start and end, but counts as no chain: 0, where the lone end
    // cluster 13 counts 1.
    EXPECT_EQ(panel_value(19), "0");

    run_until_keys_run_out(20, {hl::fn(2)});
    EXPECT_EQ(hl::text_at(72, 19, 6), "LOOP  ");
    EXPECT_EQ(colour_of(21), 0x1C);
}

TEST_F(FatChain, trace_follows_the_cursor_and_f2_ends_it) {
    // From 7 two clusters left into ... the same chain; then to 13, a chain of its own.
    run_until_keys_run_out(7, join({{hl::fn(2)}, right(6)}));
    // The highlight of the chain left behind must go once the cursor reaches 13.
    EXPECT_EQ(colour_of(5), 0x1F);
    EXPECT_EQ(panel_value(17), "d");
    EXPECT_EQ(panel_value(19), "1");

    run_until_keys_run_out(6, {hl::fn(2), hl::fn(2)});
    EXPECT_EQ(colour_of(5), 0x1F);
    EXPECT_EQ(colour_of(6), 0xE1);
    EXPECT_EQ(hl::text_at(56, 16, 22), std::string(22, ' '));
}

TEST_F(FatChain, trace_from_view_enters_edit_at_the_top_row) {
    run_until_keys_run_out(0, {hl::ch('t')});
    EXPECT_EQ(hl::text_at(48, 4, 4), "EDIT");
    // 0xC1 appears only on a traced cursor cell, so this checks the row and the running trace
    // together.
    EXPECT_EQ(cursor_on_screen(0xC1), 0);
}

TEST_F(FatChain, building_from_a_free_cluster) {
    // Enter on 12, Shift+Enter on 15 (13 is skipped), Backspace on 15, F3 on 16.
    const Keys keys = join({{hl::fn(3)}, right(2), {hl::ENTER}, right(3), {hl::SHIFT_ENTER, hl::BACKSPACE},
                            right(1), {hl::fn(3)}});
    // The list grows 10, 12, then 14 and 15 from the run, loses 15 to Backspace, and takes 16 from
    // the closing F3, which adds its cluster and writes the end value.
    run_until_keys_run_out(10, keys);
    EXPECT_EQ(entry(10), 12);
    EXPECT_EQ(entry(12), 14);
    EXPECT_EQ(entry(14), 16);
    EXPECT_EQ(entry(16), 0xFFF);
    EXPECT_EQ(entry(13), 0xFFF);
    EXPECT_EQ(entry(15), 0);
    EXPECT_EQ(entry(11), 0);
    EXPECT_TRUE(session.fat_pending);
    // The new chain is traced.
    EXPECT_EQ(hl::text_at(58, 15, 14), "Trace info.   ");
    EXPECT_EQ(panel_value(17), "a");
    EXPECT_EQ(panel_value(19), "4");
    EXPECT_EQ(colour_of(12), 0x1C);
}

TEST_F(FatChain, chain_panel_while_building) {
    run_until_keys_run_out(10, join({{hl::fn(3)}, right(2), {hl::ENTER}}));
    EXPECT_EQ(hl::text_at(58, 15, 14), "Chain info.   ");
    EXPECT_EQ(hl::text_at(56, 19, 17), "<RET><S+RET>CHAIN");
    EXPECT_EQ(hl::text_at(56, 20, 17), "<BS>UNDO  <F3>END");
    EXPECT_EQ(hl::text_at(56, 21, 11), "<ESC>CANCEL");
    EXPECT_EQ(hl::attr_at(56, 21), 0x12);
    EXPECT_EQ(panel_value(16), "a");
    EXPECT_EQ(panel_value(17), "c");
    EXPECT_EQ(panel_value(18), "2");
    EXPECT_EQ(colour_of(10), 0x12);
    EXPECT_EQ(colour_of(12), 0x21);   // the cursor
    EXPECT_EQ(entry(10), 12);
    EXPECT_EQ(entry(12), 0);          // the last listed cluster keeps its entry
    EXPECT_TRUE(session.fat_pending); // links are in the image while building
}

TEST_F(FatChain, building_from_an_end_cluster_and_cancel) {
    // Starting on an end cluster takes the whole existing chain into the list, so the start is 5
    // and the count 3 before anything is added.
    run_until_keys_run_out(7, {hl::fn(3)});
    EXPECT_EQ(colour_of(5), 0x12);
    EXPECT_EQ(colour_of(6), 0x12);
    EXPECT_EQ(panel_value(16), "5");
    EXPECT_EQ(panel_value(18), "3");

    reset();
    run_until_keys_run_out(7, join({{hl::fn(3)}, right(3), {hl::ENTER}}));
    EXPECT_EQ(entry(7), 10);
    EXPECT_EQ(entry(10), 0);

    reset();
    // The first Esc cancels the chain and puts the end value back in 7; the second quits.
    run(7, join({{hl::fn(3)}, right(3), {hl::ENTER, hl::ESC, hl::ESC}}));
    EXPECT_EQ(hl::keys_left(), 0u);   // Esc after the cancel quits without a question
    EXPECT_EQ(entry(5), 6);
    EXPECT_EQ(entry(6), 7);
    EXPECT_EQ(entry(7), 0xFFF);
    EXPECT_EQ(entry(10), 0);
    EXPECT_FALSE(session.fat_pending);
}

TEST_F(FatChain, refused_cells) {
    struct Case {
        const char* name;
        uint16_t start;
        Keys keys;
        const char* notice;
    };
    const Case cases[] = {
        {"cHain on a cluster in the middle of a chain", 6, {hl::fn(3)},
         "Use this command at free cluster or end cluster of chain."},
        {"cHain on cluster 1", 2, {hl::LEFT, hl::fn(3)}, "Use this command at free cluster or end cluster of chain."},
        {"adding a cluster in use", 10, join({{hl::fn(3)}, right(3), {hl::ENTER}}), "set free cluster."},
        {"adding the last listed cluster", 10, {hl::fn(3), hl::ENTER}, "This cluster is already chained."},
        {"a run up to the last listed cluster", 10, {hl::fn(3), hl::SHIFT_ENTER}, "This cluster is already chained."},
        {"ending on a cluster in use", 10, join({{hl::fn(3)}, right(3), {hl::fn(3)}}), "set free cluster."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        reset();
        run_until_keys_run_out(c.start, c.keys);
        EXPECT_EQ(box_text(NOTICE_ROW), c.notice);
        // Holds for every case: a refused key must neither link 10 to anything, itself included,
        // nor close it with an end value.
        EXPECT_EQ(entry(10), 0);
    }
}

TEST_F(FatChain, run_below_the_last_cluster_adds_nothing) {
    // The run goes upward from the last listed cluster, 12, to the cursor. With the cursor on 10
    // it is empty, so the count stays 1.
    run_until_keys_run_out(12, join({{hl::fn(3)}, {hl::LEFT, hl::LEFT, hl::SHIFT_ENTER}}));
    EXPECT_EQ(entry(12), 0);
    EXPECT_EQ(entry(10), 0);
    EXPECT_EQ(panel_value(18), "1");
}

TEST_F(FatChain, commands_that_rest_while_building) {
    // Write, Trace, Check and Ctrl+F10 do nothing while a chain is built.
    run_until_keys_run_out(10, join({{hl::fn(3)}, right(2), {hl::ENTER, hl::fn(7), hl::fn(2), hl::fn(9),
                                                             hl::fn(10, hl::CTRL)}}));
    EXPECT_EQ(hl::text_at(58, 15, 14), "Chain info.   ");
    // The link 10 -> 12 is in the session but not in the image file, which shows that F7 wrote
    // nothing.
    EXPECT_EQ(disk_entry(10), 0u);
    EXPECT_EQ(entry(10), 12);
}

TEST_F(FatChain, quit_while_building_cancels_the_chain_first) {
    run(10, join({{hl::fn(3)}, right(2), {hl::ENTER, hl::fn(10)}}));
    EXPECT_EQ(hl::keys_left(), 0u);
    EXPECT_EQ(entry(10), 0);
    EXPECT_FALSE(session.fat_pending);
}

TEST_F(FatChain, taking_back_into_the_old_chain_marks_the_image_changed) {
    // From end cluster 7, Backspace on 7 frees the link 6 -> 7; a cancel cannot give it back.
    run(7, {hl::fn(3), hl::BACKSPACE, hl::ESC, hl::ESC, hl::ch('n')});
    // The final 'n' is used up only if quitting asks about unsaved changes, so an empty script
    // proves the question came.
    EXPECT_EQ(hl::keys_left(), 0u);
    EXPECT_EQ(entry(6), 0);
    EXPECT_TRUE(session.fat_pending);
}

}  // namespace
}  // namespace fat_test
