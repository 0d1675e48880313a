// The directory editor's commands on entries that own long names, read back by the peers:
// Delete and Rename leave no set without its entry, Undel brings a file deleted by mdel back
// under its exact long name, cLean keeps whole sets and drops the rest, and Copy and Pager name
// host files by the long name. fsck.fat -n finds the volume clean after each.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "dir_fixture.h"
#include "platform/dosfs/host_text.h"

namespace dir_test {
namespace {

Keys write_and_quit() { return {hl::ch('w'), hl::ch('y'), hl::ESC}; }
Keys clear_input() { return Keys(12, hl::DELETE); }

constexpr char LONG_NAME[] = "My Long Document Name.txt";
constexpr char ALIAS[] = "MYLONG~1TXT";

std::string content(std::size_t bytes, char seed) {
    std::string text;
    for (std::size_t i = 0; i < bytes; ++i) text += static_cast<char>('A' + (i * 7 + static_cast<std::size_t>(seed)) % 26);
    return text;
}

uint8_t first_byte(const std::string& entry) { return static_cast<uint8_t>(entry[0]); }

std::string trimmed(std::string text) {
    text.erase(text.find_last_not_of(' ') + 1);
    return text;
}

class DirLongNameCommands : public DirEditorTest {
protected:
    void SetUp() override {
        DirEditorTest::SetUp();
        TAVI_REQUIRE_TOOLS("mdel", "mtype", "mdir", "fsck.fat");
        if (IsSkipped()) return;
        make_volume();
    }
    // mcopy, mdel, mdir and mtype with names beyond ASCII in UTF-8.
    tavi_test::ToolRun mtools(const std::string& program, const std::vector<std::string>& arguments) const {
        std::vector<std::string> words{"-i", image};
        words.insert(words.end(), arguments.begin(), arguments.end());
        return tavi_test::run_tool(program, words, "C.UTF-8");
    }
    void put_named(const std::string& host_name, const std::string& bytes) {
        tavi_test::TempDir scratch;
        const std::string file = scratch.file("content");
        ASSERT_TRUE(tavi_test::write_file_bytes(file, {bytes.begin(), bytes.end()}));
        const tavi_test::ToolRun copied = mtools("mcopy", {file, "::/" + host_name});
        ASSERT_EQ(copied.status, 0) << copied.output;
    }
    std::string listing() const { return mtools("mdir", {"-a", "::/"}).output; }
};

TEST_F(DirLongNameCommands, delete_marks_the_long_name_deleted_with_the_entry) {
    put_named(LONG_NAME, "x");
    put("/KEEP.TXT", "k");
    open();
    // The pieces' lines show them deleted at once, and the counts take them as such.
    run_until_keys_run_out(join({downs(2), {hl::ch('d'), hl::ch('y')}}));
    EXPECT_EQ(trimmed(list_row(0)), "?<LFN>   ent Name.txt");
    EXPECT_EQ(trimmed(list_row(1)), "?<LFN>   My Long Docum");
    EXPECT_EQ(hl::text_at(76, 12, 2), " 2");
    open();
    run(join({downs(2), {hl::ch('d'), hl::ch('y')}, write_and_quit()}));
    for (int index : {0, 1, 2}) EXPECT_EQ(first_byte(entry_on_disk(0, index)), 0xE5) << index;
    EXPECT_EQ(listing().find("Long"), std::string::npos) << listing();
    EXPECT_NE(listing().find("KEEP"), std::string::npos) << listing();
    EXPECT_TRUE(tavi_test::fsck_clean(image));
}

TEST_F(DirLongNameCommands, delete_leaves_pieces_that_belong_to_no_entry_alone) {
    put_named(LONG_NAME, "x");
    open();
    // Piece 1 carries another checksum: the set is damaged, and the entry owns none.
    const std::string piece = entry_on_disk(0, 1);
    patch_entry(0, 1, 13, std::string(1, static_cast<char>(piece[13] ^ 0x5A)));
    open();
    run(join({downs(2), {hl::ch('d'), hl::ch('y')}, write_and_quit()}));
    EXPECT_EQ(first_byte(entry_on_disk(0, 0)), 0x42);   // 40h | 2
    EXPECT_EQ(first_byte(entry_on_disk(0, 1)), 0x01);
    EXPECT_EQ(first_byte(entry_on_disk(0, 2)), 0xE5);
}

TEST_F(DirLongNameCommands, rename_of_an_entry_with_a_long_name_asks_and_marks_the_set_deleted) {
    put_named(LONG_NAME, "x");
    open();
    const Keys rename = join({downs(2), {hl::ch('r')}, clear_input(), hl::type("SHORT.TXT"), {hl::ENTER}});
    run_until_keys_run_out(rename);
    EXPECT_EQ(box_text(QUESTION_ROW), "The long name will be lost.   Rename ?");
    // No: nothing changes, so Quit asks nothing.
    open();
    run(join({rename, {hl::ch('n'), hl::ESC}}));
    EXPECT_EQ(hl::keys_left(), 0u);
    EXPECT_EQ(entry_on_disk(0, 2).substr(0, 11), ALIAS);
    // The same name typed again keeps the set: nothing is asked.
    open();
    run(join({downs(2), {hl::ch('r'), hl::ENTER}, write_and_quit()}));
    EXPECT_EQ(hl::keys_left(), 0u);
    EXPECT_NE(listing().find(LONG_NAME), std::string::npos) << listing();

    open();
    run(join({rename, {hl::ch('y')}, write_and_quit()}));
    EXPECT_EQ(entry_on_disk(0, 2).substr(0, 11), "SHORT   TXT");
    EXPECT_EQ(first_byte(entry_on_disk(0, 0)), 0xE5);
    EXPECT_EQ(first_byte(entry_on_disk(0, 1)), 0xE5);
    EXPECT_EQ(listing().find("Long"), std::string::npos) << listing();
    EXPECT_NE(listing().find("SHORT    TXT"), std::string::npos) << listing();
    EXPECT_TRUE(tavi_test::fsck_clean(image));
}

struct UndelCase {
    const char* what;
    std::string host_name;   // as mcopy and mdel are given it (UTF-8)
};

TEST_F(DirLongNameCommands, undel_brings_back_a_file_deleted_by_mdel_under_its_exact_long_name) {
    const UndelCase cases[] = {
        {"ASCII, two pieces", LONG_NAME},
        {"13 characters: one piece filled exactly", "Thirteen.char"},
        {"26 characters: two pieces filled exactly", "Twenty-six characters.text"},
        {"13 characters, spaces in the extension (mcopy's alias takes TX)", "abcdefg.t x t"},
        {"Japanese", "日本語のファイル名.txt"},
        {"a name whose alias begins with '_'", "+plus sign name.txt"},
    };
    const struct {
        unsigned size_kb;
        const char* options;
    } widths[] = {{1440, "-F 12"}, {20480, "-F 16 -s 1"}};
    for (const auto& width : widths)
    for (const UndelCase& c : cases) {
        SCOPED_TRACE(width.options);
        make_volume(width.size_kb, width.options);
        put("/KEEP.TXT", "k");
        const std::string bytes = content(1500, c.what[0]);
        put_named(c.host_name, bytes);
        ASSERT_EQ(mtools("mdel", {"::/" + c.host_name}).status, 0) << c.what;
        open();
        // The deleted entry follows KEEP.TXT and its pieces.
        int index = 1;
        while ((static_cast<uint8_t>(entry_on_disk(0, index)[11]) & 0x3F) == 0x0F) ++index;
        const std::string deleted = entry_on_disk(0, index);
        run_until_keys_run_out(join({downs(index), {hl::ch('U')}}));
        // The question names the file by its whole short name, first letter and all.
        const std::string prompt = box_text(QUESTION_ROW);
        EXPECT_NE(prompt[0], '?') << c.what << ": " << prompt;
        EXPECT_EQ(prompt.substr(12), "  ,undelete this file ?") << c.what;
        // The set's lines are whole pieces again, right after the yes.
        open();
        run_until_keys_run_out(join({downs(index), {hl::ch('U'), hl::ch('y')}}));
        EXPECT_EQ(list_row(index - 1).substr(0, 9), "<LFN 1>  ") << c.what;
        EXPECT_EQ(list_row(1).substr(0, 4), "<LFN") << c.what;
        open();
        run(join({downs(index), {hl::ch('U'), hl::ch('y')}, write_and_quit()}));
        EXPECT_NE(first_byte(entry_on_disk(0, index)), 0xE5) << c.what;
        EXPECT_EQ(entry_on_disk(0, index).substr(1, 10), deleted.substr(1, 10)) << c.what;
        const tavi_test::ToolRun back = mtools("mtype", {"::/" + c.host_name});
        EXPECT_EQ(back.status, 0) << c.what << ": " << back.output;
        EXPECT_EQ(back.output, bytes) << c.what;
        EXPECT_NE(listing().find(c.host_name), std::string::npos) << c.what << ": " << listing();
        EXPECT_TRUE(tavi_test::fsck_clean(image)) << c.what;
    }
}

TEST_F(DirLongNameCommands, undel_without_a_matching_set_works_as_before) {
    struct Case {
        const char* what;
        int piece;            // the piece patched (entry index)
        unsigned offset;
        std::string bytes;
        bool orphan_left = false;   // the patch itself leaves a live piece to no entry
    };
    // The file's entries: piece 2 at 0, piece 1 at 1, the short entry at 2.
    const Case cases[] = {
        {"the pieces carry two checksums", 1, 13, "\x11"},
        {"the checksum's first byte disagrees with the long name", -1, 13, ""},
        {"padding before the name's end", 0, 1 + 2 * 2, "\xFF\xFF"},
        {"a live piece between the deleted ones", 0, 0, "\x42", true},
        // The name's last piece is gone: what stays fills piece 1 and reads "My Long Docum".
        {"a newer file took the slot of the last piece", 0, 0, std::string("EMPTY   TXT\x20", 12) + std::string(20, '\0')},
    };
    for (const Case& c : cases) {
        make_volume();
        put_named(LONG_NAME, content(700, 'n'));
        ASSERT_EQ(mtools("mdel", {"::/" + std::string(LONG_NAME)}).status, 0) << c.what;
        open();
        if (c.piece >= 0) {
            patch_entry(0, c.piece, c.offset, c.bytes);
        } else {
            // Both pieces agree on a checksum whose first byte is no 'M'.
            const char other = static_cast<char>(entry_on_disk(0, 0)[13] ^ 0x01);
            patch_entry(0, 0, 13, std::string(1, other));
            patch_entry(0, 1, 13, std::string(1, other));
        }
        const std::string pieces_before = entry_on_disk(0, 0) + entry_on_disk(0, 1);
        open();
        run(join({downs(2), {hl::ch('U'), hl::ch('y')}, write_and_quit()}));
        EXPECT_EQ(entry_on_disk(0, 2).substr(0, 11), "$YLONG~1TXT") << c.what;
        EXPECT_EQ(entry_on_disk(0, 0) + entry_on_disk(0, 1), pieces_before) << c.what;
        if (!c.orphan_left) {
            EXPECT_TRUE(tavi_test::fsck_clean(image)) << c.what;
        }
    }
}

// mcopy puts a file made after the deletion into the first free slot: the set's last piece (an
// empty one, which leaves the deleted file's clusters free). The pieces left read as the name
// without its last characters, which is no name to give back.
TEST_F(DirLongNameCommands, undel_does_not_bring_back_a_long_name_a_newer_file_cut) {
    const std::string long_name = std::string(251, 'L') + ".txt";
    put_named(long_name, "255");
    ASSERT_EQ(mtools("mdel", {"::/" + long_name}).status, 0);
    put_named("NEW.TXT", "");
    open();
    ASSERT_EQ(entry_on_disk(0, 0).substr(0, 11), "NEW     TXT");
    ASSERT_EQ(entry_on_disk(0, 20).substr(1, 10), "LLLLL~1TXT");
    run(join({downs(20), {hl::ch('U'), hl::ch('y')}, write_and_quit()}));
    EXPECT_EQ(entry_on_disk(0, 20).substr(0, 11), "$LLLLL~1TXT");
    for (int piece = 1; piece < 20; ++piece) EXPECT_EQ(first_byte(entry_on_disk(0, piece)), 0xE5) << piece;
    EXPECT_EQ(mtools("mtype", {"::/$LLLLL~1.TXT"}).output, "255");
    EXPECT_EQ(listing().find("LLLLLLLLLLLLL"), std::string::npos) << listing();
    EXPECT_TRUE(tavi_test::fsck_clean(image));
}

TEST_F(DirLongNameCommands, undel_of_a_name_another_file_took_meanwhile_gives_the_dollar) {
    put_named(LONG_NAME, "first");
    put("/KEEP.TXT", "second");
    ASSERT_EQ(mtools("mdel", {"::/" + std::string(LONG_NAME)}).status, 0);
    // Another file has the alias's 8.3 name by now.
    open();
    patch_entry(0, 3, 0, "MYLONG~1TXT");
    open();
    run(join({downs(2), {hl::ch('U'), hl::ch('y')}, write_and_quit()}));
    EXPECT_EQ(entry_on_disk(0, 2).substr(0, 11), "$YLONG~1TXT");
    EXPECT_EQ(first_byte(entry_on_disk(0, 0)), 0xE5);
    EXPECT_TRUE(tavi_test::fsck_clean(image));
}

TEST_F(DirLongNameCommands, undel_of_a_long_name_another_file_took_meanwhile_gives_the_dollar) {
    put_named("Report file.txt", "first");
    put_named("Report filf.txt", "second");
    ASSERT_EQ(mtools("mdel", {"::/Report file.txt"}).status, 0);
    // The second file (REPORT~2.TXT) is named "report FILE.txt" by now: its piece 1 holds the
    // characters 0 to 12, the 11th at 18h, and the first at 01h. The name differs in case only,
    // which is the same name to the systems that find files by it.
    open();
    patch_entry(0, 4, 0x18, std::string("e\0", 2));
    patch_entry(0, 4, 0x01, std::string("r\0", 2));
    patch_entry(0, 4, 0x0E + 2 * 2, std::string("F\0I\0L\0E\0", 8));
    ASSERT_NE(listing().find("report FILE.txt"), std::string::npos) << listing();
    open();
    run(join({downs(2), {hl::ch('U'), hl::ch('y')}, write_and_quit()}));
    EXPECT_EQ(entry_on_disk(0, 2).substr(0, 11), "$EPORT~1TXT");
    EXPECT_EQ(first_byte(entry_on_disk(0, 0)), 0xE5);
    EXPECT_EQ(first_byte(entry_on_disk(0, 1)), 0xE5);
    EXPECT_EQ(listing().find("Report file.txt"), std::string::npos) << listing();
    EXPECT_TRUE(tavi_test::fsck_clean(image));
}

TEST_F(DirLongNameCommands, clean_keeps_whole_sets_and_drops_deleted_and_orphaned_pieces) {
    put_named(LONG_NAME, "gone");
    put_named("Second long name.txt", "orphaned");
    put_named("Third long name.txt", "kept");
    ASSERT_EQ(mtools("mdel", {"::/" + std::string(LONG_NAME)}).status, 0);
    open();
    // The second file's piece 1 carries another checksum: its pieces belong to no entry.
    const std::string piece = entry_on_disk(0, 4);
    patch_entry(0, 4, 13, std::string(1, static_cast<char>(piece[13] ^ 0x5A)));
    const std::string second = entry_on_disk(0, 5);
    const std::string third = entry_on_disk(0, 6) + entry_on_disk(0, 7) + entry_on_disk(0, 8);
    open();
    run(join({{hl::ch('l'), hl::ch('y')}, write_and_quit()}));
    EXPECT_EQ(entry_on_disk(0, 0), second);
    EXPECT_EQ(entry_on_disk(0, 1) + entry_on_disk(0, 2) + entry_on_disk(0, 3), third);
    EXPECT_EQ(entry_on_disk(0, 4), std::string(32, '\0'));
    EXPECT_NE(listing().find("Third long name.txt"), std::string::npos) << listing();
    EXPECT_TRUE(tavi_test::fsck_clean(image));
}

TEST_F(DirLongNameCommands, clean_of_a_directory_read_in_part_loses_no_entry_behind_the_block_it_could_not_read) {
    // SUB's first cluster holds ".", "..", twelve files and, in its last two slots, the pieces
    // of a long name whose entry opens the second cluster, which cannot be read.
    make_dir("/SUB");
    for (int i = 0; i < 12; ++i) put("/SUB/F" + std::to_string(10 + i) + ".TXT", "f");
    put_named("SUB/" + std::string(LONG_NAME), "long");
    put("/SUB/AFTER.TXT", "after");
    ASSERT_EQ(mtools("mdel", {"::/SUB/F11.TXT"}).status, 0);
    open();
    const uint16_t sub = start_of(0, "SUB        ");
    for (int index : {14, 15}) ASSERT_EQ(entry_on_disk(sub, index)[11], '\x0F') << index;
    ASSERT_NE(mtools("mdir", {"-a", "::/SUB"}).output.find(LONG_NAME), std::string::npos);
    const uint32_t unreadable = first_sector_of_cluster(session.params, session.fat.at(sub));
    open(",bad=" + std::to_string(unreadable));
    dir_cluster = sub;
    std::strcpy(path, "\\SUB\\*.*");
    run(join({{hl::ch('l'), hl::ch('y')}, write_and_quit()}));
    open();
    const std::string listed = mtools("mdir", {"-a", "::/SUB"}).output;
    EXPECT_NE(listed.find(LONG_NAME), std::string::npos) << listed;
    EXPECT_NE(listed.find("AFTER"), std::string::npos) << listed;
    EXPECT_TRUE(tavi_test::fsck_clean(image));

    // Where the disk's end mark stands before that block, nothing lies behind the entries, and
    // the directory is packed: F11.TXT's deleted entry goes.
    patch_entry(sub, 10, 0, std::string(1, '\0'));
    open(",bad=" + std::to_string(unreadable));
    run(join({{hl::ch('l'), hl::ch('y')}, write_and_quit()}));
    EXPECT_EQ(hl::keys_left(), 0u);
    EXPECT_EQ(entry_on_disk(sub, 3).substr(0, 11), "F12     TXT");
}

class DirLongNameCopy : public DirLongNameCommands {
protected:
    std::string copy_to_host(int index) {
        const std::string out = dir.file("out");
        open();
        run(join({downs(index), {hl::ch('c')}, hl::type(out), {hl::ENTER, hl::ch(' '), hl::ESC}}));
        // The names the folder holds, '|' between them.
        std::string names;
        for (const std::string& name : tavi_test::names_in(out)) {
            if (!names.empty()) names += '|';
            names += name;
        }
        return names;
    }
};

TEST_F(DirLongNameCopy, a_file_copied_to_a_host_folder_gets_its_long_name) {
    struct Case {
        const char* what;
        std::string host_name;
        std::string patch;   // written over the first characters of piece 1, when not empty
        std::string copied;
    };
    const std::string japanese = "日本語のファイル名.txt";
    const Case cases[] = {
        {"ASCII", LONG_NAME, "", LONG_NAME},
        {"Japanese, in the locale's set", japanese, "",
         platform::host_text("\x93\xfa\x96\x7b\x8c\xea\x82\xcc\x83\x74\x83\x40\x83\x43\x83\x8b\x96\xbc.txt")},
        {"a long name with a '/' falls back to the 8.3 name", LONG_NAME, std::string("/\0", 2), "MYLONG~1.TXT"},
        {"a long name \"..\" falls back too", "Ab.c", std::string(".\0.\0\0\0", 6), "AB.C"},
        // 245 ASCII characters and five of three bytes in UTF-8: 260 bytes, past a host name's 255.
        {"a long name longer than a host file name falls back", std::string(246, 'L') + ".txt",
         "\x42\x30\x42\x30\x42\x30\x42\x30\x42\x30", "LLLLLL~1.TXT"},
    };
    for (const Case& c : cases) {
        make_volume();
        put_named(c.host_name, "bytes\n");
        open();
        int index = 0;
        while ((static_cast<uint8_t>(entry_on_disk(0, index)[11]) & 0x3F) == 0x0F) ++index;
        // Piece 1 stands right before the entry.
        if (!c.patch.empty()) patch_entry(0, index - 1, 1, c.patch);
        const std::string out = dir.file("out");
        ::mkdir(out.c_str(), 0700);
        for (const std::string& name : tavi_test::names_in(out)) ::unlink((out + "/" + name).c_str());
        EXPECT_EQ(copy_to_host(index), c.copied) << c.what;
        EXPECT_EQ(tavi_test::read_file_bytes(out + "/" + c.copied), (std::vector<uint8_t>{'b', 'y', 't', 'e', 's', '\n'}))
            << c.what;
    }
}

// DEL and the C1 controls (9Bh starts a terminal's control sequence) are control characters as
// much as those below 20h: a host name holding one would reach terminals through ls and pagers.
TEST_F(DirLongNameCopy, a_long_name_holding_del_or_a_c1_control_copies_under_its_8_3_name) {
    for (const std::string& control : {std::string("\x7F\0", 2), std::string("\x9B\0", 2), std::string("\x85\0", 2)}) {
        make_volume();
        put_named(LONG_NAME, "bytes\n");
        open();
        patch_entry(0, 1, 1 + 2 * 2, control);
        const std::string out = dir.file("out");
        ::mkdir(out.c_str(), 0700);
        for (const std::string& name : tavi_test::names_in(out)) ::unlink((out + "/" + name).c_str());
        EXPECT_EQ(copy_to_host(2), "MYLONG~1.TXT") << static_cast<int>(static_cast<uint8_t>(control[0]));
    }
}

// 85 Japanese characters and ".txt" take 259 bytes in UTF-8: more than a host file's name may hold.
TEST_F(DirLongNameCopy, a_long_name_longer_than_a_host_name_can_be_copies_under_its_8_3_name) {
    std::string japanese;
    for (int i = 0; i < 85; ++i) japanese += "\xe6\x97\xa5";
    put_named(japanese + ".txt", "bytes\n");
    open();
    int index = 0;
    while ((static_cast<uint8_t>(entry_on_disk(0, index)[11]) & 0x3F) == 0x0F) ++index;
    const std::string alias = entry_on_disk(0, index);
    const std::string compact = trimmed(alias.substr(0, 8)) + "." + trimmed(alias.substr(8, 3));
    const std::string out = dir.file("out");
    ASSERT_EQ(::mkdir(out.c_str(), 0700), 0);
    EXPECT_EQ(copy_to_host(index), compact);
    EXPECT_EQ(tavi_test::read_file_bytes(out + "/" + compact), (std::vector<uint8_t>{'b', 'y', 't', 'e', 's', '\n'}));
}

TEST_F(DirLongNameCopy, a_host_directory_drive_is_a_host_folder_too) {
    put_named(LONG_NAME, "bytes\n");
    const std::string out = dir.file("drive");
    ASSERT_EQ(::mkdir(out.c_str(), 0700), 0);
    open();
    ASSERT_TRUE(tavi_test::mount('C', out));
    run(join({downs(2), {hl::ch('c')}, hl::type("C:\\"), {hl::ENTER, hl::ch(' '), hl::ESC}}));
    EXPECT_EQ(tavi_test::names_in(out), std::vector<std::string>{LONG_NAME});
}

TEST_F(DirLongNameCopy, a_copy_into_a_volume_keeps_the_long_name) {
    put_named(LONG_NAME, "bytes\n");
    const std::string second = dir.file("second.img");
    ASSERT_TRUE(tavi_test::make_fat_image(second, 1440, "-F 12"));
    open();
    ASSERT_TRUE(tavi_test::mount('B', second));
    run(join({downs(2), {hl::ch('c')}, hl::type("B:\\"), {hl::ENTER, hl::ch(' '), hl::ESC}}));
    std::string path(1, '/');   // not "/" + name: GCC 12 at -O3 warns on it (-Wrestrict, bug 105329)
    path += LONG_NAME;
    EXPECT_EQ(tavi_test::read_back(second, path).output, "bytes\n");
    EXPECT_NE(tavi_test::list_dir(second, "/").output.find(LONG_NAME), std::string::npos);
    EXPECT_TRUE(tavi_test::fsck_clean(second));
}

}  // namespace
}  // namespace dir_test
