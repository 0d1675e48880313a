// The sector editor's commands on sector_buffer and copy_buffer: byte entry, typed text,
// insert, delete, clear, copy and paste of the whole sector and of a range.
#include <gtest/gtest.h>

#include <numeric>

#include "sector/hex.h"
#include "sector_fixture.h"

namespace sector_test {
namespace {

constexpr uint32_t SECTOR = 40;   // a data sector of the 1.44 MB diskette

// Sector 40 holds 1, 2, 3, ... (mod 256; never a zero byte inside a line), sector 41 zeros.
std::vector<uint8_t> pattern() {
    std::vector<uint8_t> bytes(512);
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i % 255 + 1);
    return bytes;
}

Keys to_offset(int offset) {
    Keys keys;
    for (int i = 0; i < offset / 16; ++i) keys.push_back(hl::DOWN);
    for (int i = 0; i < offset % 16; ++i) keys.push_back(hl::RIGHT);
    return keys;
}
Keys leave_discarding() { return {hl::ESC, hl::ch('n')}; }
Keys edit_at(int offset) { return join({{hl::fn(1)}, to_offset(offset)}); }

class EditCommands : public SectorEditorTest {
protected:
    void SetUp() override {
        SectorEditorTest::SetUp();
        TAVI_REQUIRE_TOOLS("mkfs.fat");
        make_volume(1440, "-F 12");
        const std::vector<uint8_t> bytes = pattern();
        patch_sector(SECTOR, 0, std::string(bytes.begin(), bytes.end()));
        load();
    }
    // Runs the keys in EDIT from the offset and leaves without writing; the buffer as left.
    // Leaving asks its question only when the keys changed the buffer.
    enum class Change { MADE, NONE };
    std::vector<uint8_t> edited(int offset, const Keys& keys, Change change = Change::MADE) {
        run(SECTOR, join({edit_at(offset), keys, change == Change::MADE ? leave_discarding() : Keys{hl::ESC}}));
        EXPECT_EQ(hl::keys_left(), 0u);
        return std::vector<uint8_t>(buffer().begin(), buffer().begin() + 512);
    }
};

TEST_F(EditCommands, insert_shifts_towards_the_end) {
    std::vector<uint8_t> expected = pattern();
    expected.insert(expected.begin(), 0);
    expected.pop_back();
    EXPECT_EQ(edited(0, {hl::INSERT}), expected);

    expected = pattern();
    expected[511] = 0;
    EXPECT_EQ(edited(511, {hl::INSERT}), expected);
}

TEST_F(EditCommands, delete_shifts_towards_the_start) {
    std::vector<uint8_t> expected = pattern();
    expected.erase(expected.begin() + 3);
    expected.push_back(0);
    EXPECT_EQ(edited(3, {hl::DELETE}), expected);

    expected = pattern();
    expected[511] = 0;
    EXPECT_EQ(edited(511, {hl::DELETE}), expected);
}

TEST_F(EditCommands, enter_byte_in_hex) {
    struct Case {
        const char* name;
        Keys keys;
        uint8_t expected;
    };
    // The field starts with the byte's digits (here 02 at offset 1) and the cursor on the first.
    const Case cases[] = {
        {"two digits", {hl::ch('f'), hl::ch('e')}, 0xFE},
        {"one digit counts as the high digit", {hl::DELETE, hl::DELETE, hl::ch('7')}, 0x70},
        {"a non-digit counts 0", {hl::ch('z'), hl::ch('9')}, 0x09},
        {"unchanged digits", {}, 0x02},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(edited(1, join({{hl::ENTER}, c.keys, {hl::ENTER}}))[1], c.expected);
    }
    EXPECT_EQ(edited(1, {hl::ENTER, hl::ch('f'), hl::ESC}, Change::NONE), pattern());
}

TEST_F(EditCommands, enter_edits_a_byte_shown_as_41_down_to_7) {
    patch_sector(SECTOR, 0, "A");
    load();
    EXPECT_EQ(edited(0, {hl::ENTER, hl::DELETE, hl::ch('7'), hl::ENTER})[0], 0x70);
}

TEST_F(EditCommands, typed_text_fills_the_reversed_span) {
    const std::string sixteen = "abcdefghijklmnop";
    struct Case {
        const char* name;
        Keys position;
        int offset;
        std::size_t stored;
    };
    const Case cases[] = {
        {"column 0: the row only", {}, 0, 16},
        {"column 5: on into the next row", to_offset(5), 5, 16},
        {"column 5 on the page's last row", to_offset(15 * 16 + 5), 15 * 16 + 5, 11},
        {"column 5 on the sector's last line", join({{hl::PAGE_DOWN}, to_offset(15 * 16 + 5)}), 31 * 16 + 5, 11},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        run(SECTOR, join({{hl::fn(1)}, c.position, {hl::SHIFT_ENTER}, hl::type(sixteen), {hl::ENTER},
                           leave_discarding()}));
        EXPECT_EQ(hl::keys_left(), 0u);
        std::vector<uint8_t> expected = pattern();
        std::copy(sixteen.begin(), sixteen.begin() + static_cast<long>(c.stored), expected.begin() + c.offset);
        EXPECT_EQ(std::vector<uint8_t>(buffer().begin(), buffer().begin() + 512), expected);
        EXPECT_EQ(hl::attr_at(59 + 5, 7), 0x1F);   // the highlight is gone
    }
}

TEST_F(EditCommands, typed_shift_jis_is_stored_as_its_two_bytes) {
    const std::vector<uint8_t> bytes = edited(2, {hl::SHIFT_ENTER, hl::text_key(0x82), hl::text_key(0xA0),
                                                  hl::ch('x'), hl::ENTER});
    EXPECT_EQ(bytes[2], 0x82);
    EXPECT_EQ(bytes[3], 0xA0);
    EXPECT_EQ(bytes[4], 'x');
    EXPECT_EQ(bytes[5], pattern()[5]);
}

TEST_F(EditCommands, empty_typed_text_changes_nothing) {
    EXPECT_EQ(edited(0, {hl::SHIFT_ENTER, hl::ENTER}, Change::NONE), pattern());
}

TEST_F(EditCommands, clear_asks_first) {
    EXPECT_EQ(edited(0, {hl::fn(10, hl::CTRL), hl::ch('y')}), std::vector<uint8_t>(512, 0));
    run(SECTOR, {hl::fn(10, hl::CTRL), hl::ch('n'), hl::ESC});
    EXPECT_EQ(hl::keys_left(), 0u);
    EXPECT_EQ(std::vector<uint8_t>(buffer().begin(), buffer().begin() + 512), pattern());
}

TEST_F(EditCommands, whole_sector_copy_and_paste) {
    // F8 on 40, F2 to 41 (zeros), F9 pastes 40's bytes; then written and read back from the disk.
    run(SECTOR, {hl::fn(8), hl::fn(2), hl::fn(9), hl::fn(7), hl::ch('y'), hl::ESC});
    EXPECT_EQ(hl::keys_left(), 0u);
    EXPECT_EQ(sector_on_disk(SECTOR + 1), pattern());
}

TEST_F(EditCommands, paste_without_a_whole_sector_says_so) {
    run_until_keys_run_out(SECTOR, {hl::fn(9)});
    EXPECT_EQ(box_text(NOTICE_ROW), "Buffer is empty.");
    // After a range copy F9 still finds no whole sector.
    run_until_keys_run_out(SECTOR, join({{hl::fn(1), hl::fn(8, hl::SHIFT), hl::ENTER, hl::fn(9)}}));
    EXPECT_EQ(box_text(NOTICE_ROW), "Buffer is empty.");
}

TEST_F(EditCommands, copies_do_not_survive_leaving_the_editor) {
    run(SECTOR, {hl::fn(8), hl::ESC});
    run_until_keys_run_out(SECTOR + 1, {hl::fn(9)});
    EXPECT_EQ(box_text(NOTICE_ROW), "Buffer is empty.");
}

TEST_F(EditCommands, range_copy_and_paste) {
    // Mark at 2, cursor to 5, Enter takes 4 bytes; pasted at 100.
    std::vector<uint8_t> expected = pattern();
    std::copy(expected.begin() + 2, expected.begin() + 6, expected.begin() + 100);
    EXPECT_EQ(edited(2, join({{hl::fn(8, hl::SHIFT), hl::RIGHT, hl::RIGHT, hl::RIGHT, hl::ENTER},
                              to_offset(100 - 5), {hl::fn(9, hl::SHIFT)}})),
              expected);
}

TEST_F(EditCommands, range_of_the_mark_alone_is_one_byte) {
    std::vector<uint8_t> expected = pattern();
    expected[20] = expected[7];
    EXPECT_EQ(edited(7, join({{hl::fn(8, hl::SHIFT), hl::ENTER}, to_offset(13), {hl::fn(9, hl::SHIFT)}})),
              expected);
}

TEST_F(EditCommands, range_before_the_mark_takes_nothing_and_stays_in_copy) {
    // Enter with the cursor before the mark does nothing; Shift+F9 then beeps (still COPY).
    run(SECTOR, join({edit_at(7), {hl::fn(8, hl::SHIFT), hl::LEFT, hl::ENTER, hl::fn(9, hl::SHIFT), hl::fn(10)}}));
    EXPECT_EQ(hl::beeps(), 1);
    EXPECT_EQ(hl::text_at(48, 4, 4), "COPY");
}

TEST_F(EditCommands, range_paste_is_cut_at_the_end_of_the_sector) {
    std::vector<uint8_t> expected = pattern();
    std::copy(expected.begin(), expected.begin() + 12, expected.begin() + 500);
    EXPECT_EQ(edited(0, join({{hl::fn(8, hl::SHIFT)}, to_offset(19), {hl::ENTER}, {hl::PAGE_DOWN},
                              to_offset(500 - 256 - 19), {hl::fn(9, hl::SHIFT)}})),
              expected);
}

TEST_F(EditCommands, whole_copy_ends_a_range_and_a_range_ends_a_whole_copy) {
    // After F8, Shift+F9 finds no range and does nothing.
    EXPECT_EQ(edited(0, {hl::fn(8), hl::RIGHT, hl::fn(9, hl::SHIFT)}, Change::NONE), pattern());
}

TEST_F(EditCommands, whole_copy_in_copy_mode_stays_in_copy) {
    // F8 in COPY: the mode stays COPY, so Enter still takes the range.
    std::vector<uint8_t> expected = pattern();
    expected[10] = expected[0];
    expected[11] = expected[1];
    EXPECT_EQ(edited(0, join({{hl::fn(8, hl::SHIFT), hl::RIGHT, hl::fn(8), hl::ENTER}, to_offset(9),
                              {hl::fn(9, hl::SHIFT)}})),
              expected);
}

TEST_F(EditCommands, copy_mode_colours_mark_and_cursor) {
    run_until_keys_run_out(SECTOR, join({edit_at(1), {hl::fn(8, hl::SHIFT), hl::RIGHT, hl::RIGHT}}));
    EXPECT_EQ(hl::attr_at(6 + 3, 7), 0xB1);    // mark at offset 1
    EXPECT_EQ(hl::attr_at(59 + 1, 7), 0xB1);
    EXPECT_EQ(hl::attr_at(6 + 9, 7), 0xE1);    // cursor at offset 3
    EXPECT_EQ(hl::attr_at(59 + 3, 7), 0xE1);
    EXPECT_EQ(hl::attr_at(6 + 6, 7), 0x1F);
}

TEST_F(EditCommands, string_style_shows_a_two_byte_character_across_lines) {
    patch_sector(SECTOR, 14, std::string("A\x82\xA0" "B", 4));   // lead byte at 15, trail at 16
    load();
    run(SECTOR, {hl::fn(1, hl::SHIFT), hl::ESC});
    EXPECT_EQ(hl::text_at(62, 3, 10), "  STRING  ");
    EXPECT_EQ(hl::char_at(73, 7), 'A');
    EXPECT_EQ(hl::char_at(74, 7), 0x82);
    EXPECT_EQ(hl::char_at(75, 7), 0xA0);
    EXPECT_EQ(hl::char_at(59, 8), ' ');
    EXPECT_EQ(hl::char_at(60, 8), 'B');
    // The style outlives the call; switching again gives ASCII.
    run(SECTOR, {hl::fn(1, hl::SHIFT), hl::ESC});
    EXPECT_EQ(hl::text_at(62, 3, 10), "   ASCII  ");
    EXPECT_EQ(hl::char_at(74, 7), '.');
}

}  // namespace
}  // namespace sector_test
