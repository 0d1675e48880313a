// Long names read from the pieces before a short entry: whole sets give their UTF-16 name, a
// damaged set (a piece missing, out of order, deleted, or of another entry) gives none. UTF-16
// to Shift-JIS and to the host's set through iconv.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "platform/dosfs/host_text.h"
#include "platform/layout/directory_entry.h"

namespace {

using Entries = std::vector<uint8_t>;
namespace de = dir_entry;

constexpr char SHORT_NAME[] = "MYLONG~1TXT";

void put_short(Entries& entries, const char* name11) {
    const std::size_t at = entries.size();
    entries.resize(at + de::BYTES, 0);
    std::memcpy(entries.data() + at, name11, de::STORED_NAME_BYTES);
    entries[at + de::ATTRIBUTES] = de::ATTR_ARCHIVE;
}

uint8_t checksum_of(const char* name11) {
    Entries one;
    put_short(one, name11);
    return de::long_name_checksum(one.data());
}

// The pieces of name as a writer lays them down, the last (highest) piece first, followed by
// the short entry: 0000h after the name and FFFFh up to the piece's end, none when it fits.
Entries set_of(const std::u16string& name, const char* name11 = SHORT_NAME) {
    const std::size_t pieces = (name.size() + de::LONG_NAME_PIECE_CHARACTERS - 1) / de::LONG_NAME_PIECE_CHARACTERS;
    Entries entries;
    for (std::size_t k = pieces; k >= 1; --k) {
        const std::size_t at = entries.size();
        entries.resize(at + de::BYTES, 0);
        uint8_t* piece = entries.data() + at;
        piece[de::LONG_NAME_SEQUENCE] = static_cast<uint8_t>(k | (k == pieces ? de::LONG_NAME_LAST_PIECE : 0));
        piece[de::ATTRIBUTES] = de::LONG_NAME_ATTRIBUTES;
        piece[de::LONG_NAME_CHECKSUM] = checksum_of(name11);
        std::size_t position = (k - 1) * de::LONG_NAME_PIECE_CHARACTERS;
        std::size_t i = 0;
        for (const de::LongNameRun& run : de::LONG_NAME_RUNS) {
            for (std::size_t c = 0; c < run.characters; ++c, ++i, ++position) {
                const char16_t value = position < name.size() ? name[position] : position == name.size() ? 0 : 0xFFFF;
                store_le16(piece + run.offset + 2 * c, value);
            }
        }
    }
    put_short(entries, name11);
    return entries;
}

std::u16string ascii(const std::string& text) { return {text.begin(), text.end()}; }

std::u16string letters(std::size_t count) {
    std::u16string name;
    for (std::size_t i = 0; i < count; ++i) name.push_back(static_cast<char16_t>('a' + i % 26));
    return name;
}

std::size_t count_of(const Entries& entries) { return entries.size() / de::BYTES; }
uint8_t* entry_at(Entries& entries, std::size_t index) { return entries.data() + index * de::BYTES; }

struct ReaderCase {
    const char* what;
    std::u16string name;
    std::function<void(Entries&)> damage;   // applied to the laid-down set
    bool valid;
};

TEST(LongNameReader, sets_whole_and_damaged) {
    const std::u16string document = ascii("My Long Document Name.txt");
    const ReaderCase cases[] = {
        {"one piece", ascii("short.txt"), {}, true},
        {"two pieces", document, {}, true},
        {"twenty pieces", letters(255), {}, true},
        {"13 characters, no terminator", letters(13), {}, true},
        {"26 characters, no terminator", letters(26), {}, true},
        {"a surrogate pair", u"\U0001F600.txt", {}, true},
        {"wrong checksum", document, [](Entries& e) { entry_at(e, 1)[de::LONG_NAME_CHECKSUM] ^= 1; }, false},
        {"short entry renamed under the set", document, [](Entries& e) { entry_at(e, 2)[0] = 'X'; }, false},
        {"missing piece (the last one lost)", document, [](Entries& e) { e.erase(e.begin(), e.begin() + 32); }, false},
        {"missing piece (the first one lost)", letters(30),
         [](Entries& e) { e.erase(e.begin() + 64, e.begin() + 96); }, false},
        {"out of order", document,
         [](Entries& e) {
             std::swap(entry_at(e, 0)[0], entry_at(e, 1)[0]);
         },
         false},
        {"no piece marked last", document, [](Entries& e) { entry_at(e, 0)[0] &= ~de::LONG_NAME_LAST_PIECE; }, false},
        {"deleted last piece", document, [](Entries& e) { entry_at(e, 0)[0] = de::DELETED_MARK; }, false},
        {"deleted first piece", document, [](Entries& e) { entry_at(e, 1)[0] = de::DELETED_MARK; }, false},
        {"deleted short entry", document, [](Entries& e) { entry_at(e, 2)[0] = de::DELETED_MARK; }, false},
        {"padding not FFFFh", ascii("ab"), [](Entries& e) { store_le16(entry_at(e, 0) + 0x0E, 0x0041); }, false},
        {"a terminator in a piece before the last", letters(20),
         [](Entries& e) { store_le16(entry_at(e, 1) + 0x1E, 0); }, false},
    };
    for (const ReaderCase& c : cases) {
        Entries entries = set_of(c.name);
        if (c.damage) c.damage(entries);
        const std::size_t owner = count_of(entries) - 1;
        const de::LongName read = de::long_name_before(entries.data(), count_of(entries), owner);
        EXPECT_EQ(read.valid, c.valid) << c.what;
        if (c.valid) {
            EXPECT_EQ(read.name, c.name) << c.what;
            EXPECT_EQ(read.pieces, owner) << c.what;
        }
        // No piece of a damaged set counts as part of a whole one.
        for (std::size_t i = 0; i < owner; ++i)
            EXPECT_EQ(de::piece_in_valid_set(entries.data(), count_of(entries), i), c.valid) << c.what << " piece " << i;
    }
}

TEST(LongNameReader, a_set_is_never_joined_to_an_entry_it_does_not_precede) {
    Entries entries = set_of(ascii("My Long Document Name.txt"));
    // A piece with no entry after it: the directory's bytes end after the pieces.
    EXPECT_FALSE(de::piece_in_valid_set(entries.data(), 2, 0));
    EXPECT_FALSE(de::piece_in_valid_set(entries.data(), 2, 1));
    EXPECT_FALSE(de::long_name_before(entries.data(), 2, 1).valid);
    // A piece is no owner, and an index past the entries reads nothing.
    EXPECT_FALSE(de::long_name_before(entries.data(), count_of(entries), 1).valid);
    EXPECT_FALSE(de::long_name_before(entries.data(), count_of(entries), 3).valid);
    EXPECT_FALSE(de::long_name_before(entries.data(), count_of(entries), 0).valid);
    // Another short entry between the pieces and their own: neither gets the name.
    Entries split(entries.begin(), entries.begin() + 64);
    put_short(split, "OTHER   TXT");
    split.insert(split.end(), entries.begin() + 64, entries.end());
    EXPECT_FALSE(de::long_name_before(split.data(), count_of(split), 2).valid);
    EXPECT_FALSE(de::long_name_before(split.data(), count_of(split), 3).valid);
    // A plain entry after a whole set's owner has no name of its own.
    put_short(entries, "PLAIN   TXT");
    EXPECT_TRUE(de::long_name_before(entries.data(), count_of(entries), 2).valid);
    EXPECT_FALSE(de::long_name_before(entries.data(), count_of(entries), 3).valid);
}

TEST(LongNameReader, only_the_pieces_next_to_the_entry_count_in_a_run_of_them) {
    // A stale piece of the same entry before a whole set: the set is read, the stale one stays out.
    Entries stale = set_of(ascii("old.txt"));
    stale.resize(de::BYTES);
    entry_at(stale, 0)[0] = 0x42;
    Entries entries = set_of(ascii("new.txt"));
    entries.insert(entries.begin(), stale.begin(), stale.end());
    const de::LongName read = de::long_name_before(entries.data(), count_of(entries), 2);
    ASSERT_TRUE(read.valid);
    EXPECT_EQ(read.name, ascii("new.txt"));
    EXPECT_FALSE(de::piece_in_valid_set(entries.data(), count_of(entries), 0));
    EXPECT_TRUE(de::piece_in_valid_set(entries.data(), count_of(entries), 1));
}

TEST(LongNameText, utf16_to_shift_jis_with_a_question_mark_for_what_it_lacks) {
    struct Case {
        const char* what;
        std::u16string utf16;
        std::string shift_jis;
    };
    const Case cases[] = {
        {"ASCII", u"My Long Document Name.txt", "My Long Document Name.txt"},
        {"Japanese", u"日本語のファイル名.txt",
         "\x93\xfa\x96\x7b\x8c\xea\x82\xcc\x83\x74\x83\x40\x83\x43\x83\x8b\x96\xbc.txt"},
        {"half-width katakana", u"ｱｲ", "\xb1\xb2"},
        {"no Shift-JIS form", u"a\u00e9b", "a?b"},
        {"a surrogate pair, no Shift-JIS form", u"\U0001F600.txt", "?.txt"},
        {"a lone surrogate", std::u16string(u"x") + char16_t{0xD800} + u"y", "x?y"},
    };
    for (const Case& c : cases) EXPECT_EQ(platform::dos_text_of_utf16(c.utf16), c.shift_jis) << c.what;
}

TEST(LongNameText, utf16_to_the_hosts_set) {
    if (platform::host_charset() != "UTF-8") GTEST_SKIP() << "the locale's character set is " << platform::host_charset();
    EXPECT_EQ(platform::host_text_of_utf16(u"日本.txt"), "\xE6\x97\xA5\xE6\x9C\xAC.txt");
    EXPECT_EQ(platform::host_text_of_utf16(u"\U0001F600"), "\xF0\x9F\x98\x80");
    EXPECT_EQ(platform::host_text_of_utf16(std::u16string(1, char16_t{0xDC00})), "?");
}

}  // namespace
