// Deleted long-name sets read back: whole ones give the short name's first byte and their
// name, damaged ones (and ones that would come back cut) give none.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "disk/long_name_sets.h"
#include "platform/layout/directory_entry.h"

namespace {

using Entry = std::array<uint8_t, dir_entry::BYTES>;

Entry short_entry(const char* name11) {
    Entry entry{};
    std::memcpy(entry.data(), name11, 11);
    entry[dir_entry::ATTRIBUTES] = dir_entry::ATTR_ARCHIVE;
    return entry;
}

// The pieces of name for entry, farthest first, as a directory holds them (live).
std::vector<Entry> pieces_of(const std::u16string& name, const Entry& owner) {
    const std::size_t count = (name.size() + 12) / 13;
    std::vector<Entry> pieces;
    for (std::size_t n = count; n >= 1; --n) {
        Entry piece{};
        piece[0] = static_cast<uint8_t>(n | (n == count ? dir_entry::LONG_NAME_LAST_PIECE : 0));
        piece[dir_entry::ATTRIBUTES] = dir_entry::LONG_NAME_ATTRIBUTES;
        piece[dir_entry::LONG_NAME_CHECKSUM] = dir_entry::long_name_checksum(owner.data());
        std::size_t at = (n - 1) * 13;
        std::size_t position = 0;
        for (const dir_entry::LongNameRun& run : dir_entry::LONG_NAME_RUNS)
            for (std::size_t i = 0; i < run.characters; ++i, ++position, ++at) {
                const char16_t c = at < name.size() ? name[at] : at == name.size() ? 0 : 0xFFFF;
                piece[run.offset + 2 * i] = static_cast<uint8_t>(c);
                piece[run.offset + 2 * i + 1] = static_cast<uint8_t>(c >> 8);
            }
        pieces.push_back(piece);
    }
    return pieces;
}

struct Directory {
    std::vector<Entry> entries;
    std::size_t owner = 0;
    const uint8_t* bytes() const { return entries[0].data(); }
};

// Other entries first (given), then the pieces and their entry, all deleted.
Directory deleted_entries(const std::vector<Entry>& pieces, const Entry& owner, const std::vector<Entry>& before = {}) {
    Directory d;
    d.entries = before;
    for (Entry piece : pieces) {
        piece[0] = dir_entry::DELETED_MARK;
        d.entries.push_back(piece);
    }
    Entry deleted = owner;
    deleted[0] = dir_entry::DELETED_MARK;
    d.entries.push_back(deleted);
    d.owner = d.entries.size() - 1;
    return d;
}

Directory deleted_file(const std::u16string& name, const char* name11, const std::vector<Entry>& before = {}) {
    const Entry owner = short_entry(name11);
    return deleted_entries(pieces_of(name, owner), owner, before);
}

long_name_sets::SetRestore restore_of(const Directory& d) {
    return long_name_sets::restorable_set(d.bytes(), d.entries.size(), d.owner);
}

TEST(DeletedLongNames, whole_sets_give_the_first_byte_and_the_name) {
    struct Case {
        const char* what;
        std::u16string name;
        const char* alias;
        std::size_t pieces;
    };
    const Case cases[] = {
        {"two pieces", u"My Long Document Name.txt", "MYLONG~1TXT", 2},
        {"one piece filled exactly", u"Thirteen.char", "THIRTE~1CHA", 1},
        {"two pieces filled exactly", u"Twenty-six characters.text", "TWENTY~1TEX", 2},
        {"leading dots are not part of the alias", u"..hidden name", "HIDDEN~1   ", 1},
        {"beyond ASCII agrees with any byte", u"\u65e5\u672c.txt", "\x93\xfa\x96\x7b~1  TXT", 1},
        {"stored 05h for a first byte E5h", u"\u85ba name.txt", "\x05\x61NAME~1TXT", 1},
        {"an extension cut to three before its spaces go, as mtools cuts it", u"abc.d e f", "ABC~1   DE ", 1},
        {"a name that is all an extension", u".bashrc", "BASHRC~1   ", 1},
        {"dots inside the name", u"x.tar.gz", "XTAR~1  GZ ", 1},
        // Names that fill their pieces exactly agree with their alias's extension.
        {"filled exactly, no dot: no extension", u"abcdefghijklm", "ABCDEF~1   ", 1},
        {"filled exactly, '_' for '+' in the extension", u"Name with.a+b", "NAMEWI~1A_B", 1},
        {"filled exactly, spaces dropped before three are counted", u"abcdefg.t x t", "ABCDEF~1TXT", 1},
        {"filled exactly, spaces dropped after three are counted", u"abcdefg.t x t", "ABCDEF~1TX ", 1},
    };
    for (const Case& c : cases) {
        const Directory d = deleted_file(c.name, c.alias);
        const long_name_sets::SetRestore restore = restore_of(d);
        ASSERT_TRUE(restore.possible) << c.what;
        EXPECT_EQ(restore.first_byte, static_cast<uint8_t>(c.alias[0])) << c.what;
        EXPECT_EQ(restore.pieces, c.pieces) << c.what;
        EXPECT_EQ(restore.name, c.name) << c.what;
    }
    // Another deleted file right before: its short entry ends its own set.
    const Directory first = deleted_file(u"Thirteen.char", "THIRTE~1CHA");
    const Directory second = deleted_file(u"Second long one.txt", "SECOND~1TXT", first.entries);
    EXPECT_EQ(restore_of(second).pieces, 2u);
    // Renumbered, the set reads back as the entry's once its first byte is back.
    Directory d = deleted_file(u"My Long Document Name.txt", "MYLONG~1TXT");
    long_name_sets::renumber_set(d.entries[0].data(), d.owner, 2);
    d.entries[d.owner][0] = 'M';
    const dir_entry::LongName read = dir_entry::long_name_before(d.bytes(), d.entries.size(), d.owner);
    EXPECT_TRUE(read.valid);
    EXPECT_EQ(read.name, u"My Long Document Name.txt");
}

TEST(DeletedLongNames, damaged_sets_and_sets_that_would_come_back_cut_give_none) {
    struct Case {
        const char* what;
        std::size_t entry;   // index into the file's entries (piece 2, piece 1, the short entry)
        std::size_t offset;
        std::vector<uint8_t> bytes;
    };
    const Case cases[] = {
        {"piece 1 carries another checksum", 1, dir_entry::LONG_NAME_CHECKSUM, {0x11}},
        {"piece 2 carries another checksum: piece 1 alone would be a cut name", 0, dir_entry::LONG_NAME_CHECKSUM, {0x11}},
        {"a live piece before a full piece 1", 0, 0, {0x42}},
        {"padding before the name's end", 0, 1, {0xFF, 0xFF}},
        {"the last piece empty", 0, 1, {0, 0}},
        {"piece 1 is no piece", 1, dir_entry::ATTRIBUTES, {0x20}},
        {"piece 1 is not deleted", 1, 0, {0x01}},
        {"the short entry is a piece", 2, dir_entry::ATTRIBUTES, {0x0F}},
    };
    for (const Case& c : cases) {
        Directory d = deleted_file(u"My Long Document Name.txt", "MYLONG~1TXT");
        std::memcpy(d.entries[c.entry].data() + c.offset, c.bytes.data(), c.bytes.size());
        EXPECT_FALSE(restore_of(d).possible) << c.what;
    }
    // A file made after the deletion took the slot of the last piece: piece 1 alone would read
    // "My Long Docum", which has lost the extension the alias took from the name.
    Directory cut = deleted_file(u"My Long Document Name.txt", "MYLONG~1TXT");
    cut.entries[0] = short_entry("NEW     TXT");
    EXPECT_FALSE(restore_of(cut).possible);
    EXPECT_FALSE(long_name_sets::deleted_set_before(cut.bytes(), cut.entries.size(), cut.owner).found);
    EXPECT_FALSE(restore_of(deleted_file(u"Thirteen.char", "THIRTE~1TXT")).possible);
    // Both pieces agree on a checksum whose first byte is no 'M': the set is another name's.
    Directory d = deleted_file(u"My Long Document Name.txt", "MYLONG~1TXT");
    for (std::size_t k : {0u, 1u}) d.entries[k][dir_entry::LONG_NAME_CHECKSUM] ^= 0x01;
    EXPECT_FALSE(restore_of(d).possible);
    // The first entry of the directory, and an index past its end, have nothing before them.
    EXPECT_FALSE(long_name_sets::restorable_set(d.bytes(), d.entries.size(), 0).possible);
    EXPECT_FALSE(long_name_sets::restorable_set(d.bytes(), d.entries.size(), d.entries.size()).possible);
}

// The first byte that gives name11 the checksum a set carries.
uint8_t first_byte_for(uint8_t checksum, const char* name11) {
    Entry entry = short_entry(name11);
    for (int byte = 0; byte <= 0xFF; ++byte) {
        entry[0] = static_cast<uint8_t>(byte);
        if (dir_entry::long_name_checksum(entry.data()) == checksum) break;
    }
    return entry[0];
}

// A deleted set stands before the deleted entry of another file (its own short entry's slot was
// taken and freed again). Some first byte always gives the entry the set's checksum; where that
// byte is a letter the long name may begin with (any, for a long name that begins beyond
// ASCII), only the rest of the short name can tell the set is another file's.
TEST(DeletedLongNames, undel_takes_no_deleted_long_name_whose_alias_the_entry_is_not) {
    struct Case {
        const char* what;
        std::u16string name;
        const char* alias;   // the set's own short name
        std::string other;   // the entry that stands after the set; '#' is a letter to be found
        char first;          // the first byte the checksum must ask for, or 0 for any letter
    };
    const Case cases[] = {
        {"another extension", u"\u00c4rger im B\u00fcro.txt", "\x8eRGERI~1TXT", "?RGERI~1B##", 0},
        {"another name, the first letter the long name's", u"Bericht \u00fcber M\u00e4rz.txt", "BERICH~1TXT",
         "?A##    TXT", 'B'},
        {"no extension where the long name has one", u"\u65e5\u672c.txt", "\x93\xfa\x96\x7b~1  TXT",
         "?\xfa\x96\x7b~##    ", 0},
    };
    for (const Case& c : cases) {
        const Entry owner = short_entry(c.alias);
        const uint8_t checksum = dir_entry::long_name_checksum(owner.data());
        // The letters are chosen so that the byte the checksum asks for first is a letter too:
        // the first byte alone lets the set through.
        std::string other;
        const std::string letters = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
        const std::size_t first_mark = c.other.find('#');
        const std::size_t second_mark = c.other.find('#', first_mark + 1);
        for (std::size_t k = 0; k < letters.size() * letters.size() && other.empty(); ++k) {
            std::string name = c.other;
            name[first_mark] = letters[k % letters.size()];
            if (second_mark != std::string::npos) name[second_mark] = letters[k / letters.size()];
            const uint8_t first = first_byte_for(checksum, name.c_str());
            if (c.first != 0 ? first == c.first : first >= 'A' && first <= 'Z') other = name;
        }
        ASSERT_FALSE(other.empty()) << c.what;
        const Directory d = deleted_entries(pieces_of(c.name, owner), short_entry(other.c_str()));
        EXPECT_FALSE(restore_of(d).possible) << c.what << ": " << other;
    }
}

TEST(DeletedLongNames, twenty_one_deleted_pieces_are_no_set) {
    // 21 full pieces of one checksum: more than a name of 255 characters takes.
    const Entry owner = short_entry("LONGES~1TXT");
    const Directory d = deleted_entries(pieces_of(std::u16string(21 * 13, u'a'), owner), owner);
    EXPECT_FALSE(restore_of(d).possible);
}

TEST(DeletedLongNames, mark_set_deleted_marks_a_whole_set_only) {
    const Entry owner = short_entry("MYLONG~1TXT");
    Directory d;
    d.entries = pieces_of(u"My Long Document Name.txt", owner);
    d.entries.push_back(owner);
    d.owner = 2;
    Directory damaged = d;
    damaged.entries[1][dir_entry::LONG_NAME_CHECKSUM] ^= 0x01;
    EXPECT_EQ(long_name_sets::mark_set_deleted(damaged.entries[0].data(), 3, 2), 0u);
    EXPECT_EQ(damaged.entries[0][0], 0x42);
    EXPECT_EQ(long_name_sets::mark_set_deleted(d.entries[0].data(), 3, 2), 2u);
    EXPECT_EQ(d.entries[0][0], dir_entry::DELETED_MARK);
    EXPECT_EQ(d.entries[1][0], dir_entry::DELETED_MARK);
    EXPECT_EQ(d.entries[2][0], 'M');
}

}  // namespace
