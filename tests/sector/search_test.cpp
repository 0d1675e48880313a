// The text search over the data area and the byte search within a sector.
#include <gtest/gtest.h>

#include <cstring>

#include "sector/search.h"
#include "sector_fixture.h"

namespace sector_test {
namespace {

constexpr uint32_t kData = 33;     // 1.44 MB diskette: first data sector
constexpr uint32_t kLast = 2879;   // and last sector
constexpr std::size_t kWholeDataArea = kLast - kData + 2;
// The search reads runs of 256 KB: on this volume 512 sectors from the first data sector.
constexpr uint32_t kSecondRun = kData + 512;

Keys search_for(const std::string& text, hl::ScriptKey key = hl::fn(5)) {
    return join({{key}, hl::type(text), {hl::kEnter, hl::ch('y')}});
}
Keys mark_cursor() { return {hl::kEnter, hl::ch('A'), hl::ch('A'), hl::kEnter}; }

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
        ASSERT_EQ(params.first_data_sector, kData);
    }
    void put(uint32_t sector, unsigned offset, const std::string& bytes, const std::string& mount = "") {
        patch_sector(sector, offset, bytes);
        load(mount);
    }
};

TEST_F(TextSearch, finds_the_first_match_and_repeat_goes_on_in_the_next_sector) {
    put(40, 0, "xxAByyAB");
    put(45, 0, std::string(0x123, 'x') + "AB");
    uint32_t left = run(40, join({search_for("AB"), {hl::kEsc}}));
    EXPECT_EQ(left, 40u);
    EXPECT_EQ(search_sector, 40u);
    EXPECT_STREQ(search_text, "AB");
    EXPECT_EQ(hl::text_at(48, 4, 4), "EDIT");
    // The second AB of sector 40 is never found: F6 starts in sector 41.
    search_sector = 0;
    left = run(40, join({search_for("AB"), {hl::fn(6)}, idle(4), {hl::kEsc}}));
    EXPECT_EQ(left, 45u);
    EXPECT_EQ(hl::text_at(1, 7, 4), "0120");
    EXPECT_EQ(hl::text_at(17, 4, 2), "45");
    EXPECT_EQ(hl::keys_left(), 0u);
}

TEST_F(TextSearch, text_and_sector_outlive_the_editor_call) {
    put(40, 0, "AB");
    put(42, 0, "AB");
    run(40, join({search_for("AB"), {hl::kEsc}}));
    EXPECT_EQ(run(40, join({{hl::fn(6)}, idle(1), {hl::kEsc}})), 42u);
}

TEST_F(TextSearch, match_lands_the_cursor_on_its_first_byte) {
    put(40, 0, std::string(0x123, 'x') + "AB");
    run(40, join({search_for("AB"), mark_cursor(), {hl::kEsc, hl::ch('n')}}));
    EXPECT_EQ(buffer()[0x123], 0xAA);
    EXPECT_EQ(buffer()[0x124], 'B');
}

TEST_F(TextSearch, a_text_after_a_zero_byte_is_not_found_in_that_sector) {
    put(40, 0, std::string("x\0AB", 4));
    put(42, 0, "1234567AB");
    EXPECT_EQ(run(40, join({search_for("AB"), idle(2), {hl::kEsc}})), 42u);
}

TEST_F(TextSearch, starts_at_the_first_data_sector_from_the_fat_area) {
    put(kData + 2, 0, "needle");
    EXPECT_EQ(run(5, join({search_for("needle"), idle(2), {hl::kEsc}})), kData + 2);
}

TEST_F(TextSearch, a_key_stops_the_search_where_it_is) {
    run_until_keys_run_out(5, join({search_for("ZZ"), {hl::ch('x')}}));
    EXPECT_EQ(box_text(kQuestionRow), "Search aboat.");
    EXPECT_EQ(run(5, join({search_for("ZZ"), idle(10), {hl::ch('x'), hl::kEnter, hl::kEsc}})), kData + 10);
    EXPECT_EQ(search_sector, kData + 10);
    EXPECT_EQ(hl::text_at(48, 4, 4), "VIEW");
    EXPECT_EQ(hl::keys_left(), 0u);
}

TEST_F(TextSearch, nothing_found_keeps_the_current_sector) {
    put(40, 0, "ABC");
    run_until_keys_run_out(40, join({search_for("abc"), idle(kWholeDataArea)}));
    EXPECT_EQ(box_text(kQuestionRow), "Not found.");
    EXPECT_EQ(run(40, join({search_for("abc"), idle(kWholeDataArea), {hl::kEnter, hl::kEsc}})), 40u);
    EXPECT_EQ(hl::text_at(17, 4, 2), "40");
    EXPECT_EQ(search_sector, 0u);
}

// While its notice waits, the header shows the sector the search came to last, not one painted
// earlier on its way.
TEST_F(TextSearch, header_shows_where_the_search_ended_while_its_notice_waits) {
    run_until_keys_run_out(40, join({search_for("abc"), idle(kWholeDataArea)}));
    ASSERT_EQ(box_text(kQuestionRow), "Not found.");
    EXPECT_EQ(hl::text_at(17, 4, 15), "2879     (0B3F)");
    run_until_keys_run_out(40, join({search_for("abc", hl::fn(5, hl::kShift)), idle(kWholeDataArea)}));
    ASSERT_EQ(box_text(kQuestionRow), "Not found.");
    EXPECT_EQ(hl::text_at(17, 4, 15), "33       (0021)");
    run_until_keys_run_out(40, join({search_for("ZZ"), idle(100), {hl::ch('x')}}));
    ASSERT_EQ(box_text(kQuestionRow), "Search aboat.");
    EXPECT_EQ(hl::text_at(17, 4, 15), "140      (008C)");
}

TEST_F(TextSearch, repeat_after_a_match_in_the_last_sector_finds_nothing) {
    put(kLast, 0, "AB");
    run_until_keys_run_out(kLast, join({search_for("AB"), {hl::fn(6)}}));
    EXPECT_EQ(box_text(kQuestionRow), "Not found.");
    search_sector = 0;
    EXPECT_EQ(run(kLast, join({search_for("AB"), {hl::fn(6), hl::kEnter, hl::kEsc}})), kLast);
}

TEST_F(TextSearch, repeat_without_a_search_does_nothing) {
    EXPECT_EQ(run(40, {hl::fn(6), hl::fn(6, hl::kShift), hl::kEsc}), 40u);
    EXPECT_EQ(hl::keys_left(), 0u);
    EXPECT_EQ(hl::beeps(), 0);
}

TEST_F(TextSearch, a_new_search_from_the_last_hit_starts_in_the_next_sector) {
    put(40, 0, "AB");
    put(44, 0, "AB");
    EXPECT_EQ(run(40, join({search_for("AB"), search_for("AB"), idle(3), {hl::kEsc}})), 44u);
}

TEST_F(TextSearch, backwards) {
    put(45, 0, "AB");
    EXPECT_EQ(run(50, join({search_for("AB", hl::fn(5, hl::kShift)), idle(5), {hl::kEsc}})), 45u);
    // Shift+F6 from the hit goes on below it; from the first data sector it starts there again.
    put(kData, 0, "AB");
    search_sector = 0;
    EXPECT_EQ(run(45, join({search_for("AB"), {hl::fn(6, hl::kShift)}, idle(12), {hl::kEsc}})), kData);
    search_sector = 0;
    EXPECT_EQ(run(kData, join({search_for("AB"), {hl::fn(6, hl::kShift), hl::kEsc}})), kData);
    EXPECT_EQ(hl::text_at(48, 4, 4), "EDIT");
}

TEST_F(TextSearch, no_to_all_right_keeps_the_new_text_but_searches_nothing) {
    put(40, 0, "AB");
    EXPECT_EQ(run(40, join({{hl::fn(5)}, hl::type("AB"), {hl::kEnter, hl::ch('n'), hl::kEsc}})), 40u);
    EXPECT_STREQ(search_text, "AB");
    EXPECT_EQ(search_sector, 0u);
    EXPECT_EQ(hl::text_at(48, 4, 4), "VIEW");
}

TEST_F(TextSearch, empty_text_cancels) {
    EXPECT_EQ(run(40, {hl::fn(5), hl::kEnter, hl::kEsc}), 40u);
    EXPECT_EQ(hl::keys_left(), 0u);
}

TEST_F(TextSearch, beeps_in_copy) {
    run(40, {hl::fn(1), hl::fn(8, hl::kShift), hl::fn(5), hl::fn(6), hl::fn(10)});
    EXPECT_EQ(hl::beeps(), 2);
}

TEST_F(TextSearch, unwritten_changes_are_offered_before_the_buffer_is_reused) {
    put(44, 0, "AB");
    run_until_keys_run_out(40, join({{hl::fn(1)}, mark_cursor(), search_for("AB")}));
    EXPECT_EQ(box_text(kQuestionRow), "Data is changed.Write to disk ?");
    EXPECT_EQ(run(40, join({{hl::fn(1)}, mark_cursor(), search_for("AB"), {hl::ch('y')}, idle(4), {hl::kEsc}})),
              44u);
    EXPECT_EQ(sector_on_disk(40)[0], 0xAA);
    EXPECT_EQ(hl::keys_left(), 0u);   // nothing left unwritten after the search
}

TEST_F(TextSearch, unreadable_sectors_are_skipped) {
    put(41, 0, "AB");
    put(43, 0, "AB", ",bad=41");
    EXPECT_EQ(run(40, join({search_for("AB"), idle(3), {hl::kEsc}})), 43u);
}

TEST_F(TextSearch, a_buffer_left_by_a_failed_read_is_never_written) {
    // The key stops the search on sector 33, which cannot be read: the buffer holds nothing of
    // it, and F7 refuses to put that on the disk.
    put(40, 0, "keep", ",bad=33");
    run_until_keys_run_out(5, join({search_for("ZZ"), {hl::ch('x'), hl::kEnter, hl::fn(7), hl::ch('y')}}));
    EXPECT_EQ(box_text(kNoticeRow), "Sector was not read. Not written.");
    EXPECT_EQ(run(5, join({search_for("ZZ"), {hl::ch('x'), hl::kEnter, hl::fn(7), hl::ch('y'), hl::kEnter,
                                              hl::kEsc}})),
              kData);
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
        for (int i = 0; i < offset; ++i) keys.push_back(hl::kRight);
        return keys;
    }
};

TEST_F(ByteSearch, forwards_puts_the_line_of_the_match_on_top) {
    run(40, join({cursor_to(10), {alt_arrow(kAltRight), hl::ch('0'), hl::ch('A'), hl::kEnter}, mark_cursor(),
                  {hl::kEsc, hl::ch('n')}}));
    EXPECT_EQ(buffer()[300], 0xAA);
    EXPECT_EQ(hl::text_at(1, 7, 4), "0120");
    run_until_keys_run_out(40, join({cursor_to(10), {alt_arrow(kAltRight), hl::ch('0'), hl::ch('a'), hl::kEnter,
                                                     alt_arrow(kAltDown)}}));
    EXPECT_EQ(box_text(kQuestionRow), "Not found.");
}

TEST_F(ByteSearch, backwards_and_repeat) {
    run(40, join({{hl::kPageDown}, cursor_to(0), {hl::kDown, hl::kDown, hl::kDown},   // offset 304
                  {alt_arrow(kAltLeft), hl::ch('0'), hl::ch('a'), hl::kEnter, alt_arrow(kAltUp)}, mark_cursor(),
                  {hl::kEsc, hl::ch('n')}}));
    EXPECT_EQ(buffer()[5], 0xAA);
    EXPECT_EQ(buffer()[300], 0x0A);
    EXPECT_EQ(hl::text_at(1, 7, 4), "0000");
}

TEST_F(ByteSearch, from_offset_zero_backwards_finds_nothing) {
    run_until_keys_run_out(40, join({cursor_to(0), {alt_arrow(kAltLeft), hl::ch('0'), hl::ch('a'), hl::kEnter}}));
    EXPECT_EQ(box_text(kQuestionRow), "Not found.");
}

TEST_F(ByteSearch, repeat_without_a_byte_and_outside_edit) {
    EXPECT_EQ(run(40, join({cursor_to(0), {alt_arrow(kAltDown), alt_arrow(kAltUp), hl::kEsc}})), 40u);
    EXPECT_EQ(hl::keys_left(), 0u);
    EXPECT_EQ(hl::beeps(), 0);
    run(40, {alt_arrow(kAltRight), alt_arrow(kAltDown), hl::kEsc});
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
    patch_sector(kSecondRun - 1, 512 - 1, "A");
    patch_sector(kSecondRun, 0, "Bxx");
    put(kSecondRun + 5, 0, "xAB");
    search_sector = 0;
    EXPECT_EQ(run(kData, join({search_for("AB"), idle(kSecondRun + 5 - kData), {hl::kEsc}})), kSecondRun + 5);
    EXPECT_EQ(hl::keys_left(), 0u);
    put(kSecondRun, 0, "AB");
    search_sector = 0;
    EXPECT_EQ(run(kData, join({search_for("AB"), idle(kSecondRun - kData), {hl::kEsc}})), kSecondRun);
    EXPECT_EQ(hl::keys_left(), 0u);
    // Backwards from the last sector the first run is [kLast - 511, kLast]; the next one starts
    // with kLast - 512, and a text cut between the two is not found either.
    constexpr uint32_t kTopOfSecond = kLast - 512;
    patch_sector(kTopOfSecond, 512 - 1, "A");
    patch_sector(kTopOfSecond + 1, 0, "B");
    put(kTopOfSecond, 0, "AB");
    search_sector = 0;
    EXPECT_EQ(run(kLast, join({search_for("AB", hl::fn(5, hl::kShift)), idle(512), {hl::kEsc}})), kTopOfSecond);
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
    EXPECT_EQ(run(kData + 1, join({search_for("AB"), idle(41 - (kData + 1)), {hl::kEsc}})), 41u);
    EXPECT_EQ(hl::keys_left(), 0u);
    // From 42 on: 42 and 43 cannot be read, 44 holds nothing, and the key comes after 45.
    EXPECT_EQ(run(41, join({{hl::fn(6)}, idle(3), {hl::ch('x'), hl::kEnter, hl::kEsc}})), 45u);
    EXPECT_EQ(search_sector, 45u);
}

// A key pressed in the middle of a run stops the search there, forwards and backwards, without
// the rest of the run being searched.
TEST_F(TextSearch, a_key_pressed_mid_run_stops_at_that_sector) {
    put(kData + 300, 0, "AB");
    EXPECT_EQ(run(kData, join({search_for("AB"), idle(200), {hl::ch('x'), hl::kEnter, hl::kEsc}})), kData + 200);
    EXPECT_EQ(search_sector, kData + 200);
    put(kSecondRun + 10, 0, "AB");
    search_sector = 0;
    EXPECT_EQ(run(kSecondRun + 400, join({search_for("AB", hl::fn(5, hl::kShift)), idle(100),
                                          {hl::ch('x'), hl::kEnter, hl::kEsc}})),
              kSecondRun + 300);
}

}  // namespace
}  // namespace sector_test
