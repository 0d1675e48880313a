// The text search over the data area and the byte search within a sector.
#include <gtest/gtest.h>

#include <cstring>

#include "sector/search.h"
#include "sector_fixture.h"

namespace sector_test {
namespace {

constexpr uint32_t DATA = 33;     // 1.44 MB diskette: first data sector
constexpr uint32_t LAST = 2879;   // and last sector
constexpr std::size_t WHOLE_DATA_AREA = LAST - DATA + 2;
// The search reads runs of 256 KB: on this volume 512 sectors from the first data sector.
constexpr uint32_t SECOND_RUN = DATA + 512;

Keys search_for(const std::string& text, hl::ScriptKey key = hl::fn(5)) {
    return join({{key}, hl::type(text), {hl::ENTER, hl::ch('y')}});
}
Keys mark_cursor() { return {hl::ENTER, hl::ch('A'), hl::ch('A'), hl::ENTER}; }

TEST(FindInSector, takes_the_sector_as_a_zero_terminated_text) {
    struct Case {
        const char* name;
        std::string sector;
        const char* text;
        int expected;
    };
    std::string full(512, 'x');
    full.replace(510, 2, "AB");
    std::string crossing(512, 'x');
    crossing[511] = 'A';
    const Case cases[] = {
        {"first of two", std::string("xxAByyAB\0", 9), "AB", 2},
        {"only after a zero byte", std::string("xx\0AB", 5), "AB", -1},
        {"no zero byte: anywhere to the end", full, "AB", 510},
        {"never beyond the sector", crossing, "AB", -1},
        {"case matters", std::string("ABC\0", 4), "abc", -1},
        {"a zero byte at once", std::string("\0AB", 3), "AB", -1},
        {"partial candidates first", std::string("AAAB\0", 5), "AAB", 1},
        {"one byte", std::string("xyz\0", 4), "z", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> sector(512, 0);
        std::memcpy(sector.data(), c.sector.data(), c.sector.size());
        EXPECT_EQ(find_in_sector(sector.data(), sector.size(), reinterpret_cast<const uint8_t*>(c.text),
                                 std::strlen(c.text)),
                  c.expected);
    }
}

class TextSearch : public SectorEditorTest {
protected:
    void SetUp() override {
        SectorEditorTest::SetUp();
        TAVI_REQUIRE_TOOLS("mkfs.fat");
        make_volume(1440, "-F 12");
        load();
        ASSERT_EQ(params.first_data_sector, DATA);
    }
    void put(uint32_t sector, unsigned offset, const std::string& bytes, const std::string& mount = "") {
        patch_sector(sector, offset, bytes);
        load(mount);
    }
};

TEST_F(TextSearch, finds_the_first_match_and_repeat_goes_on_in_the_next_sector) {
    put(40, 0, "xxAByyAB");
    put(45, 0, std::string(0x123, 'x') + "AB");
    uint32_t left = run(40, join({search_for("AB"), {hl::ESC}}));
    EXPECT_EQ(left, 40u);
    EXPECT_EQ(search_sector, 40u);
    EXPECT_STREQ(search_text, "AB");
    EXPECT_EQ(hl::text_at(48, 4, 4), "EDIT");
    // The second AB of sector 40 is never found: F6 starts in sector 41.
    search_sector = 0;
    left = run(40, join({search_for("AB"), {hl::fn(6)}, idle(4), {hl::ESC}}));
    EXPECT_EQ(left, 45u);
    EXPECT_EQ(hl::text_at(1, 7, 4), "0120");
    EXPECT_EQ(hl::text_at(17, 4, 2), "45");
    EXPECT_EQ(hl::keys_left(), 0u);
}

TEST_F(TextSearch, text_and_sector_outlive_the_editor_call) {
    put(40, 0, "AB");
    put(42, 0, "AB");
    run(40, join({search_for("AB"), {hl::ESC}}));
    EXPECT_EQ(run(40, join({{hl::fn(6)}, idle(1), {hl::ESC}})), 42u);
}

TEST_F(TextSearch, match_lands_the_cursor_on_its_first_byte) {
    put(40, 0, std::string(0x123, 'x') + "AB");
    run(40, join({search_for("AB"), mark_cursor(), {hl::ESC, hl::ch('n')}}));
    EXPECT_EQ(buffer()[0x123], 0xAA);
    EXPECT_EQ(buffer()[0x124], 'B');
}

TEST_F(TextSearch, a_text_after_a_zero_byte_is_not_found_in_that_sector) {
    put(40, 0, std::string("x\0AB", 4));
    put(42, 0, "1234567AB");
    EXPECT_EQ(run(40, join({search_for("AB"), idle(2), {hl::ESC}})), 42u);
}

TEST_F(TextSearch, starts_at_the_first_data_sector_from_the_fat_area) {
    put(DATA + 2, 0, "needle");
    EXPECT_EQ(run(5, join({search_for("needle"), idle(2), {hl::ESC}})), DATA + 2);
}

TEST_F(TextSearch, a_key_stops_the_search_where_it_is) {
    run_until_keys_run_out(5, join({search_for("ZZ"), {hl::ch('x')}}));
    EXPECT_EQ(box_text(QUESTION_ROW), "Search aboat.");
    EXPECT_EQ(run(5, join({search_for("ZZ"), idle(10), {hl::ch('x'), hl::ENTER, hl::ESC}})), DATA + 10);
    EXPECT_EQ(search_sector, DATA + 10);
    EXPECT_EQ(hl::text_at(48, 4, 4), "VIEW");
    EXPECT_EQ(hl::keys_left(), 0u);
}

TEST_F(TextSearch, nothing_found_keeps_the_current_sector) {
    put(40, 0, "ABC");
    run_until_keys_run_out(40, join({search_for("abc"), idle(WHOLE_DATA_AREA)}));
    EXPECT_EQ(box_text(QUESTION_ROW), "Not found.");
    EXPECT_EQ(run(40, join({search_for("abc"), idle(WHOLE_DATA_AREA), {hl::ENTER, hl::ESC}})), 40u);
    EXPECT_EQ(hl::text_at(17, 4, 2), "40");
    EXPECT_EQ(search_sector, 0u);
}

// While its notice waits, the header shows the sector the search came to last, not one painted
// earlier on its way.
TEST_F(TextSearch, header_shows_where_the_search_ended_while_its_notice_waits) {
    run_until_keys_run_out(40, join({search_for("abc"), idle(WHOLE_DATA_AREA)}));
    ASSERT_EQ(box_text(QUESTION_ROW), "Not found.");
    EXPECT_EQ(hl::text_at(17, 4, 15), "2879     (0B3F)");
    run_until_keys_run_out(40, join({search_for("abc", hl::fn(5, hl::SHIFT)), idle(WHOLE_DATA_AREA)}));
    ASSERT_EQ(box_text(QUESTION_ROW), "Not found.");
    EXPECT_EQ(hl::text_at(17, 4, 15), "33       (0021)");
    run_until_keys_run_out(40, join({search_for("ZZ"), idle(100), {hl::ch('x')}}));
    ASSERT_EQ(box_text(QUESTION_ROW), "Search aboat.");
    EXPECT_EQ(hl::text_at(17, 4, 15), "140      (008C)");
}

TEST_F(TextSearch, repeat_after_a_match_in_the_last_sector_finds_nothing) {
    put(LAST, 0, "AB");
    run_until_keys_run_out(LAST, join({search_for("AB"), {hl::fn(6)}}));
    EXPECT_EQ(box_text(QUESTION_ROW), "Not found.");
    search_sector = 0;
    EXPECT_EQ(run(LAST, join({search_for("AB"), {hl::fn(6), hl::ENTER, hl::ESC}})), LAST);
}

TEST_F(TextSearch, repeat_without_a_search_does_nothing) {
    EXPECT_EQ(run(40, {hl::fn(6), hl::fn(6, hl::SHIFT), hl::ESC}), 40u);
    EXPECT_EQ(hl::keys_left(), 0u);
    EXPECT_EQ(hl::beeps(), 0);
}

TEST_F(TextSearch, a_new_search_from_the_last_hit_starts_in_the_next_sector) {
    put(40, 0, "AB");
    put(44, 0, "AB");
    EXPECT_EQ(run(40, join({search_for("AB"), search_for("AB"), idle(3), {hl::ESC}})), 44u);
}

TEST_F(TextSearch, backwards) {
    put(45, 0, "AB");
    EXPECT_EQ(run(50, join({search_for("AB", hl::fn(5, hl::SHIFT)), idle(5), {hl::ESC}})), 45u);
    // Shift+F6 from the hit goes on below it; from the first data sector it starts there again.
    put(DATA, 0, "AB");
    search_sector = 0;
    EXPECT_EQ(run(45, join({search_for("AB"), {hl::fn(6, hl::SHIFT)}, idle(12), {hl::ESC}})), DATA);
    search_sector = 0;
    EXPECT_EQ(run(DATA, join({search_for("AB"), {hl::fn(6, hl::SHIFT), hl::ESC}})), DATA);
    EXPECT_EQ(hl::text_at(48, 4, 4), "EDIT");
}

TEST_F(TextSearch, no_to_all_right_keeps_the_new_text_but_searches_nothing) {
    put(40, 0, "AB");
    EXPECT_EQ(run(40, join({{hl::fn(5)}, hl::type("AB"), {hl::ENTER, hl::ch('n'), hl::ESC}})), 40u);
    EXPECT_STREQ(search_text, "AB");
    EXPECT_EQ(search_sector, 0u);
    EXPECT_EQ(hl::text_at(48, 4, 4), "VIEW");
}

TEST_F(TextSearch, empty_text_cancels) {
    EXPECT_EQ(run(40, {hl::fn(5), hl::ENTER, hl::ESC}), 40u);
    EXPECT_EQ(hl::keys_left(), 0u);
}

TEST_F(TextSearch, beeps_in_copy) {
    run(40, {hl::fn(1), hl::fn(8, hl::SHIFT), hl::fn(5), hl::fn(6), hl::fn(10)});
    EXPECT_EQ(hl::beeps(), 2);
}

TEST_F(TextSearch, unwritten_changes_are_offered_before_the_buffer_is_reused) {
    put(44, 0, "AB");
    run_until_keys_run_out(40, join({{hl::fn(1)}, mark_cursor(), search_for("AB")}));
    EXPECT_EQ(box_text(QUESTION_ROW), "Data is changed.Write to disk ?");
    EXPECT_EQ(run(40, join({{hl::fn(1)}, mark_cursor(), search_for("AB"), {hl::ch('y')}, idle(4), {hl::ESC}})),
              44u);
    EXPECT_EQ(sector_on_disk(40)[0], 0xAA);
    EXPECT_EQ(hl::keys_left(), 0u);   // nothing left unwritten after the search
}

TEST_F(TextSearch, unreadable_sectors_are_skipped) {
    put(41, 0, "AB");
    put(43, 0, "AB", ",bad=41");
    EXPECT_EQ(run(40, join({search_for("AB"), idle(3), {hl::ESC}})), 43u);
}

TEST_F(TextSearch, a_buffer_left_by_a_failed_read_is_never_written) {
    // The key stops the search on sector 33, which cannot be read: the buffer holds nothing of
    // it, and F7 refuses to put that on the disk.
    put(40, 0, "keep", ",bad=33");
    run_until_keys_run_out(5, join({search_for("ZZ"), {hl::ch('x'), hl::ENTER, hl::fn(7), hl::ch('y')}}));
    EXPECT_EQ(box_text(NOTICE_ROW), "Sector was not read. Not written.");
    EXPECT_EQ(run(5, join({search_for("ZZ"), {hl::ch('x'), hl::ENTER, hl::fn(7), hl::ch('y'), hl::ENTER,
                                              hl::ESC}})),
              DATA);
    EXPECT_EQ(hl::text_at(6, 7, 2), "00");
}

class ByteSearch : public SectorEditorTest {
protected:
    void SetUp() override {
        SectorEditorTest::SetUp();
        TAVI_REQUIRE_TOOLS("mkfs.fat");
        make_volume(1440, "-F 12");
        patch_sector(40, 300, "\x0A");
        patch_sector(40, 5, "\x0A");
        load();
    }
    static Keys cursor_to(int offset) {
        Keys keys{hl::fn(1)};
        for (int i = 0; i < offset; ++i) keys.push_back(hl::RIGHT);
        return keys;
    }
};

TEST_F(ByteSearch, forwards_puts_the_line_of_the_match_on_top) {
    run(40, join({cursor_to(10), {alt_arrow(ALT_RIGHT), hl::ch('0'), hl::ch('A'), hl::ENTER}, mark_cursor(),
                  {hl::ESC, hl::ch('n')}}));
    EXPECT_EQ(buffer()[300], 0xAA);
    EXPECT_EQ(hl::text_at(1, 7, 4), "0120");
    run_until_keys_run_out(40, join({cursor_to(10), {alt_arrow(ALT_RIGHT), hl::ch('0'), hl::ch('a'), hl::ENTER,
                                                     alt_arrow(ALT_DOWN)}}));
    EXPECT_EQ(box_text(QUESTION_ROW), "Not found.");
}

TEST_F(ByteSearch, backwards_and_repeat) {
    run(40, join({{hl::PAGE_DOWN}, cursor_to(0), {hl::DOWN, hl::DOWN, hl::DOWN},   // offset 304
                  {alt_arrow(ALT_LEFT), hl::ch('0'), hl::ch('a'), hl::ENTER, alt_arrow(ALT_UP)}, mark_cursor(),
                  {hl::ESC, hl::ch('n')}}));
    EXPECT_EQ(buffer()[5], 0xAA);
    EXPECT_EQ(buffer()[300], 0x0A);
    EXPECT_EQ(hl::text_at(1, 7, 4), "0000");
}

TEST_F(ByteSearch, from_offset_zero_backwards_finds_nothing) {
    run_until_keys_run_out(40, join({cursor_to(0), {alt_arrow(ALT_LEFT), hl::ch('0'), hl::ch('a'), hl::ENTER}}));
    EXPECT_EQ(box_text(QUESTION_ROW), "Not found.");
}

TEST_F(ByteSearch, repeat_without_a_byte_and_outside_edit) {
    EXPECT_EQ(run(40, join({cursor_to(0), {alt_arrow(ALT_DOWN), alt_arrow(ALT_UP), hl::ESC}})), 40u);
    EXPECT_EQ(hl::keys_left(), 0u);
    EXPECT_EQ(hl::beeps(), 0);
    run(40, {alt_arrow(ALT_RIGHT), alt_arrow(ALT_DOWN), hl::ESC});
    EXPECT_EQ(hl::beeps(), 2);
}

}  // namespace
}  // namespace sector_test

namespace sector_test {
namespace {

// Sectors are read in runs, but each is still searched by itself: a text cut by a sector's end
// is not found, neither inside a run nor where two runs meet, and the first sector of a run is
// searched like any other, forwards and backwards.
TEST_F(TextSearch, runs_of_sectors_keep_every_sector_a_text_of_its_own) {
    patch_sector(40, 512 - 1, "A");
    patch_sector(41, 0, "B");
    patch_sector(SECOND_RUN - 1, 512 - 1, "A");
    patch_sector(SECOND_RUN, 0, "Bxx");
    put(SECOND_RUN + 5, 0, "xAB");
    search_sector = 0;
    EXPECT_EQ(run(DATA, join({search_for("AB"), idle(SECOND_RUN + 5 - DATA), {hl::ESC}})), SECOND_RUN + 5);
    EXPECT_EQ(hl::keys_left(), 0u);
    put(SECOND_RUN, 0, "AB");
    search_sector = 0;
    EXPECT_EQ(run(DATA, join({search_for("AB"), idle(SECOND_RUN - DATA), {hl::ESC}})), SECOND_RUN);
    EXPECT_EQ(hl::keys_left(), 0u);
    // Backwards from the last sector the first run is [LAST - 511, LAST]; the next one starts
    // with LAST - 512, and a text cut between the two is not found either.
    constexpr uint32_t TOP_OF_SECOND = LAST - 512;
    patch_sector(TOP_OF_SECOND, 512 - 1, "A");
    patch_sector(TOP_OF_SECOND + 1, 0, "B");
    put(TOP_OF_SECOND, 0, "AB");
    search_sector = 0;
    EXPECT_EQ(run(LAST, join({search_for("AB", hl::fn(5, hl::SHIFT)), idle(512), {hl::ESC}})), TOP_OF_SECOND);
    EXPECT_EQ(hl::text_at(1, 7, 4), "0000");
    EXPECT_EQ(hl::keys_left(), 0u);
}

// A run with an unreadable sector in it is read again sector by sector: the sectors around the
// bad ones are searched, the bad ones are skipped, and the keyboard is still looked at after them.
TEST_F(TextSearch, an_unreadable_sector_inside_a_run_is_skipped_and_its_neighbours_searched) {
    patch_sector(40, 0, "AB");
    patch_sector(41, 0, "AB");
    patch_sector(43, 0, "AB");
    load(",bad=40+42+43");
    search_sector = 0;
    // 34 to 39 and 40 (unreadable) poll without a match; 41 matches.
    EXPECT_EQ(run(DATA + 1, join({search_for("AB"), idle(41 - (DATA + 1)), {hl::ESC}})), 41u);
    EXPECT_EQ(hl::keys_left(), 0u);
    // From 42 on: 42 and 43 cannot be read, 44 holds nothing, and the key comes after 45.
    EXPECT_EQ(run(41, join({{hl::fn(6)}, idle(3), {hl::ch('x'), hl::ENTER, hl::ESC}})), 45u);
    EXPECT_EQ(search_sector, 45u);
}

// A key pressed in the middle of a run stops the search there, forwards and backwards, without
// the rest of the run being searched.
TEST_F(TextSearch, a_key_pressed_mid_run_stops_at_that_sector) {
    put(DATA + 300, 0, "AB");
    EXPECT_EQ(run(DATA, join({search_for("AB"), idle(200), {hl::ch('x'), hl::ENTER, hl::ESC}})), DATA + 200);
    EXPECT_EQ(search_sector, DATA + 200);
    put(SECOND_RUN + 10, 0, "AB");
    search_sector = 0;
    EXPECT_EQ(run(SECOND_RUN + 400, join({search_for("AB", hl::fn(5, hl::SHIFT)), idle(100),
                                          {hl::ch('x'), hl::ENTER, hl::ESC}})),
              SECOND_RUN + 300);
}

}  // namespace
}  // namespace sector_test
