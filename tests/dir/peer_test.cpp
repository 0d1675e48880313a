// The directory editor's writes read back by real peers: mtype, mdir and mattrib see what it
// wrote, fsck.fat -n finds the volume clean, and Copy gives identical bytes and stamps.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <unistd.h>

#include <cstring>
#include <fstream>
#include <string>

#include "dir/dir_editor.h"
#include "dir_fixture.h"
#include "platform/dosfs/dos_files.h"
#include "support/environment.h"

namespace dir_test {
namespace {

Keys write_and_quit() { return {hl::ch('w'), hl::ch('y'), hl::ESC}; }
Keys clear_input() { return Keys(12, hl::DELETE); }

std::vector<uint8_t> bytes_of(const std::string& text) { return {text.begin(), text.end()}; }

std::string content(std::size_t bytes) {
    std::string text;
    for (std::size_t i = 0; i < bytes; ++i) text += static_cast<char>('A' + i * 7 % 26);
    return text;
}

class DirPeers : public DirEditorTest {
protected:
    void SetUp() override {
        DirEditorTest::SetUp();
        TAVI_REQUIRE_TOOLS("mdel", "mtype", "mdir", "mattrib", "fsck.fat");
        if (IsSkipped()) return;
        make_volume();
        put("/KEEP.TXT", "kept\n");
        put("/NOTES.TXT", content(5000));
        make_dir("/SUB");
        put("/SUB/INNER.TXT", content(700));
    }
    std::string listing(const std::string& where = "/") const { return tavi_test::list_dir(image, where).output; }
};

TEST_F(DirPeers, file_deleted_by_mdel_comes_back_with_undel_and_rename) {
    const std::string before = tavi_test::read_back(image, "/NOTES.TXT").output;
    ASSERT_EQ(tavi_test::run_tool("mdel", {"-i", image, "::/NOTES.TXT"}).status, 0);
    open();
    // Undel gives the entry '$' as its first letter; Rename gives the real one back.
    run(join({{hl::DOWN, hl::ch('U'), hl::ch('y'), hl::ch('r')}, clear_input(), hl::type("NOTES.TXT"), {hl::ENTER},
              write_and_quit()}));
    const tavi_test::ToolRun back = tavi_test::read_back(image, "/NOTES.TXT");
    EXPECT_EQ(back.status, 0) << back.output;
    EXPECT_EQ(back.output, before);
    EXPECT_TRUE(tavi_test::fsck_clean(image));
}

TEST_F(DirPeers, undel_after_another_program_took_the_clusters_fails) {
    // mcopy puts a file into SUB while the editor shows the root: it takes the clusters that
    // the deleted NOTES.TXT left free. Undel then works on the FAT the disk holds.
    ASSERT_EQ(tavi_test::run_tool("mdel", {"-i", image, "::/NOTES.TXT"}).status, 0);
    open();
    const std::string theirs = content(5000);
    // Should the Undel succeed, the keys after it answer the save questions as a hasty user
    // does: yes to writing, Esc to the question about the other program's FAT.
    run({hl::DOWN, hl::ch('U'), hl::ch('y'), hl::ENTER, hl::ESC, hl::ch('y'), hl::ESC, hl::ESC},
        {7, [this, &theirs] { put("/SUB/THIEF.TXT", theirs); }});
    EXPECT_EQ(static_cast<uint8_t>(entry_on_disk(0, 1)[0]), 0xE5);
    const tavi_test::ToolRun back = tavi_test::read_back(image, "/SUB/THIEF.TXT");
    EXPECT_EQ(back.output, theirs);
    EXPECT_TRUE(tavi_test::fsck_clean(image));
}

TEST_F(DirPeers, rename_restamp_and_attributes_show_in_mdir_and_mattrib) {
    open();
    const Keys stamp = join({{hl::ch('t')}, hl::type("99"), {hl::RIGHT}, hl::type("12"), {hl::RIGHT}, hl::type("31"),
                             {hl::RIGHT}, hl::type("23"), {hl::RIGHT}, hl::type("58"), {hl::ENTER}});
    // Read-only and hidden on, archive off.
    const Keys attributes = {hl::ch('a'), hl::ch(' '), hl::RIGHT, hl::ch(' '), hl::RIGHT, hl::RIGHT, hl::ch(' '),
                             hl::ENTER};
    run(join({{hl::ch('r')}, clear_input(), hl::type("renamed.doc"), {hl::ENTER}, stamp, attributes, write_and_quit()}));
    const std::string shown = listing();
    EXPECT_NE(shown.find("RENAMED  DOC         5 1999-12-31  23:58"), std::string::npos) << shown;
    EXPECT_EQ(shown.find("KEEP"), std::string::npos) << shown;
    const tavi_test::ToolRun attrib = tavi_test::run_tool("mattrib", {"-i", image, "::/RENAMED.DOC"});
    // The flag columns before the name: hidden and read-only, no archive.
    EXPECT_EQ(attrib.output.substr(0, attrib.output.find("::")), "      HR     ") << attrib.output;
    EXPECT_TRUE(tavi_test::fsck_clean(image));
}

TEST_F(DirPeers, rename_inside_a_subdirectory) {
    open();
    run(join({{hl::DOWN, hl::DOWN, hl::ENTER, hl::DOWN, hl::DOWN, hl::ch('r')}, clear_input(), hl::type("OUTER.TXT"),
              {hl::ENTER}, write_and_quit()}));
    EXPECT_NE(listing("/SUB").find("OUTER    TXT       700"), std::string::npos) << listing("/SUB");
    EXPECT_TRUE(tavi_test::fsck_clean(image));
}

TEST_F(DirPeers, delete_then_write_leaves_a_clean_volume_without_the_file) {
    open();
    const uint32_t free_before = session.free_bytes;
    run(join({{hl::DOWN, hl::ch('d'), hl::ch('y')}, write_and_quit()}));
    EXPECT_EQ(listing().find("NOTES"), std::string::npos) << listing();
    EXPECT_NE(listing().find("KEEP"), std::string::npos);
    EXPECT_TRUE(tavi_test::fsck_clean(image));
    EXPECT_EQ(session.free_bytes, free_before + 10u * 512u);   // NOTES.TXT held ten clusters
}

TEST_F(DirPeers, clean_then_write_lists_the_same_without_deleted_entries) {
    ASSERT_EQ(tavi_test::run_tool("mdel", {"-i", image, "::/KEEP.TXT"}).status, 0);
    const std::string before = listing();
    open();
    run(join({{hl::ch('l'), hl::ch('y')}, write_and_quit()}));
    EXPECT_EQ(listing(), before);
    EXPECT_EQ(entry_on_disk(0, 0).substr(0, 11), "NOTES   TXT");
    EXPECT_EQ(entry_on_disk(0, 2), std::string(32, '\0'));
    EXPECT_TRUE(tavi_test::fsck_clean(image));
}

class DirCopy : public DirPeers {
protected:
    // The copy's stamp as DOS sees it, to compare with the source's entry.
    static void expect_same_stamp(const std::string& source, const std::string& target) {
        uint16_t source_date = 0, source_time = 0, target_date = 0, target_time = 0;
        ASSERT_EQ(platform::dos_get_file_time(source, source_date, source_time), platform::DOS_OK);
        ASSERT_EQ(platform::dos_get_file_time(target, target_date, target_time), platform::DOS_OK);
        EXPECT_EQ(target_date, source_date);
        EXPECT_EQ(target_time, source_time);
    }
};

TEST_F(DirCopy, to_a_second_image) {
    const std::string second = dir.file("second.img");
    ASSERT_TRUE(tavi_test::make_fat_image(second, 1440, "-F 12"));
    ASSERT_TRUE(tavi_test::mount('B', second));
    // A stamp of its own, so that a copy stamped with "now" would show.
    open();
    patch_entry(0, 1, 22, std::string("\x2B\x5A\xA7\x1A", 4));
    run_until_keys_run_out({hl::DOWN, hl::ch('c')});
    EXPECT_EQ(box_text(QUESTION_ROW), "NOTES   .TXT  is copying.     Input target directory.");
    open();
    ASSERT_TRUE(tavi_test::mount('B', second));
    run_until_keys_run_out(join({{hl::DOWN, hl::ch('c')}, hl::type("B:"), {hl::ENTER}}));
    EXPECT_EQ(box_text(NOTICE_ROW), "COPY done.");
    EXPECT_EQ(tavi_test::read_back(second, "/NOTES.TXT").output, tavi_test::read_back(image, "/NOTES.TXT").output);
    expect_same_stamp("A:\\NOTES.TXT", "B:\\NOTES.TXT");
    EXPECT_TRUE(tavi_test::fsck_clean(second));
    EXPECT_TRUE(tavi_test::fsck_clean(image));
}

// 藺 (E5h 61h) is stored with 05h for its lead byte. The list and the question show the
// character, and the source path names it with E5h, the form DOS finds it by; the copy on the
// second image is stored with 05h again.
TEST_F(DirCopy, a_name_stored_with_05_for_its_lead_byte_e5_is_shown_and_copied) {
    const std::string second = dir.file("second.img");
    ASSERT_TRUE(tavi_test::make_fat_image(second, 1440, "-F 12"));
    open();
    patch_entry(0, 1, 0, "\x05\x61      TXT");
    open();
    ASSERT_TRUE(tavi_test::mount('B', second));
    run_until_keys_run_out({hl::DOWN, hl::ch('c')});
    EXPECT_EQ(list_row(1).substr(0, 12), "\xE5\x61      .TXT");
    EXPECT_EQ(box_text(QUESTION_ROW), "\xE5\x61      .TXT  is copying.     Input target directory.");
    open();
    ASSERT_TRUE(tavi_test::mount('B', second));
    run_until_keys_run_out(join({{hl::DOWN, hl::ch('c')}, hl::type("B:"), {hl::ENTER}}));
    EXPECT_EQ(box_text(NOTICE_ROW), "COPY done.");
    int handle = 0;
    ASSERT_EQ(platform::dos_open("B:\\\xE5\x61.TXT", platform::DOS_OPEN_READ, handle), platform::DOS_OK);
    std::vector<char> bytes(6000);
    uint32_t got = 0;
    EXPECT_EQ(platform::dos_read(handle, bytes.data(), 6000, got), platform::DOS_OK);
    platform::dos_close(handle);
    EXPECT_EQ(std::string(bytes.data(), got), content(5000));
    EXPECT_TRUE(tavi_test::fsck_clean(second));
}

TEST_F(DirCopy, to_an_image_without_room_leaves_no_cut_file_there) {
    // A 160 KB volume with 4 KB free: NOTES.TXT (5000 bytes) does not fit.
    const std::string small = dir.file("small.img");
    ASSERT_TRUE(tavi_test::make_fat_image(small, 160, "-F 12"));
    ASSERT_TRUE(tavi_test::put_bytes(small, "/FILL.BIN", std::string(140000, 'f')));
    const std::string before = tavi_test::list_dir(small).output;
    open();
    ASSERT_TRUE(tavi_test::mount('B', small));
    run_until_keys_run_out(join({{hl::DOWN, hl::ch('c')}, hl::type("B:"), {hl::ENTER}}));
    EXPECT_EQ(box_text(NOTICE_ROW), "COPY failed.");
    // What could be written of it is no copy: the target's directory lists as before.
    EXPECT_EQ(tavi_test::list_dir(small).output, before);
    EXPECT_TRUE(tavi_test::fsck_clean(small));
}

TEST_F(DirCopy, to_a_host_folder_and_a_host_directory_drive) {
    const std::string out = dir.file("out");
    ASSERT_EQ(::mkdir(out.c_str(), 0700), 0);
    ASSERT_TRUE(tavi_test::mount('C', out));
    open();
    ASSERT_TRUE(tavi_test::mount('C', out));
    run(join({{hl::DOWN, hl::ch('c')}, hl::type("C:\\"), {hl::ENTER, hl::ch(' '), hl::ESC}}));
    EXPECT_EQ(tavi_test::read_file_bytes(out + "/NOTES.TXT"), bytes_of(content(5000)));
    expect_same_stamp("A:\\NOTES.TXT", out + "/NOTES.TXT");

    // A host path typed as it stands.
    const std::string host = dir.path();
    open();
    run(join({{hl::DOWN, hl::DOWN, hl::ENTER, hl::DOWN, hl::DOWN, hl::ch('c')}, hl::type(host), {hl::ENTER, hl::ch(' '), hl::ESC}}));
    EXPECT_EQ(tavi_test::read_file_bytes(host + "/INNER.TXT"), bytes_of(content(700)));
    expect_same_stamp("A:\\SUB\\INNER.TXT", host + "/INNER.TXT");
}

TEST_F(DirCopy, into_its_own_directory_is_refused_and_the_source_kept) {
    open();
    const std::vector<uint8_t> before = tavi_test::read_file_bytes(image);
    for (const char* target : {"A:\\", "a:", "A:\\SUB\\..", "A:\\."}) {
        run_until_keys_run_out(join({{hl::DOWN, hl::ch('c')}, hl::type(target), {hl::ENTER}}));
        EXPECT_EQ(box_text(NOTICE_ROW), "COPY failed.") << target;
        EXPECT_EQ(tavi_test::read_file_bytes(image), before) << target;
    }
    EXPECT_EQ(tavi_test::read_back(image, "/NOTES.TXT").output, content(5000));
}

TEST_F(DirCopy, failed_copy_leaves_the_list_and_edits_as_they_were) {
    open();
    // An unwritten rename stays through a copy that fails and through one that writes elsewhere.
    const std::string out = dir.file("out");
    ASSERT_EQ(::mkdir(out.c_str(), 0700), 0);
    ASSERT_TRUE(tavi_test::mount('C', out));
    run(join({{hl::ch('r')}, clear_input(), hl::type("EDITED.TXT"), {hl::ENTER},
              {hl::DOWN, hl::ch('c')}, hl::type("Q:\\NOWHERE"), {hl::ENTER, hl::ch(' ')},
              {hl::ch('c')}, hl::type("C:"), {hl::ENTER, hl::ch(' ')}, {hl::ESC, hl::ch('n')}}));
    EXPECT_EQ(hl::keys_left(), 0u);
    EXPECT_EQ(list_row(0).substr(0, 12), "EDITED  .TXT");
    EXPECT_EQ(tavi_test::read_file_bytes(out + "/NOTES.TXT").size(), 5000u);
}

TEST_F(DirCopy, into_another_directory_of_the_same_drive_reads_the_disk_again) {
    open();
    const uint32_t free_before = session.free_bytes;
    run(join({{hl::DOWN, hl::ch('c')}, hl::type("A:\\SUB"), {hl::ENTER, hl::ch(' '), hl::ESC}}));
    // Nothing was pending, so leaving asks nothing; the session saw the copy's clusters.
    EXPECT_EQ(hl::keys_left(), 0u);
    EXPECT_EQ(tavi_test::read_back(image, "/SUB/NOTES.TXT").output, content(5000));
    EXPECT_FALSE(session_outdated(session));
    EXPECT_EQ(session.free_bytes, free_before - 10u * 512u);
    EXPECT_TRUE(tavi_test::fsck_clean(image));
}

// A damaged entry whose name holds a backslash or a slash: as a path element of the source and
// of the target it would name other places (here the root's NOTES.TXT, copied beside DEST
// instead of into it). Such a name is no file name: Copy and Pager refuse it.
TEST_F(DirCopy, a_name_with_a_path_separator_is_refused) {
    const std::string second = dir.file("second.img");
    ASSERT_TRUE(tavi_test::make_fat_image(second, 1440, "-F 12"));
    ASSERT_TRUE(tavi_test::make_dir(second, "/DEST"));
    open();
    const uint16_t sub = start_of(0, "SUB        ");
    const std::vector<uint8_t> before = tavi_test::read_file_bytes(second);
    for (const char* name : {"..\\NOTES", "../NOTES"}) {
        patch_entry(sub, 2, 0, name);
        open();
        ASSERT_TRUE(tavi_test::mount('B', second));
        dir_cluster = sub;
        std::strcpy(path, "\\SUB\\*.*");
        run_until_keys_run_out(join({downs(2), {hl::ch('c')}, hl::type("B:\\DEST"), {hl::ENTER}}));
        EXPECT_EQ(box_text(NOTICE_ROW), "COPY failed.") << name;
        EXPECT_EQ(tavi_test::read_file_bytes(second), before) << name;
        // Pager has nothing to show either: it rings the bell and stays.
        run(join({downs(2), {hl::ch('p'), hl::ESC}}));
        EXPECT_EQ(hl::keys_left(), 0u);
    }
}

// A ".." that points to the root from two levels down: the list shows the root while the path
// names SUB. The path's NOTES.TXT is another file than the entry under the cursor, so Copy and
// Pager refuse it instead of acting on SUB's.
TEST_F(DirCopy, an_entry_the_path_does_not_reach_is_refused) {
    make_dir("/SUB/DEEP");
    put("/SUB/NOTES.TXT", "not this one\n");
    const std::string second = dir.file("second.img");
    ASSERT_TRUE(tavi_test::make_fat_image(second, 1440, "-F 12"));
    open();
    const uint16_t deep = start_of(start_of(0, "SUB        "), "DEEP       ");
    patch_entry(deep, 1, 26, std::string(2, '\0'));
    open();
    ASSERT_TRUE(tavi_test::mount('B', second));
    dir_cluster = deep;
    std::strcpy(path, "\\SUB\\DEEP\\*.*");
    run_until_keys_run_out(join({{hl::DOWN, hl::ENTER, hl::DOWN, hl::ch('c')}, hl::type("B:"), {hl::ENTER}}));
    EXPECT_EQ(list_row(1).substr(0, 12), "NOTES   .TXT");
    EXPECT_STREQ(path, "\\SUB\\*.*");
    EXPECT_EQ(box_text(NOTICE_ROW), "COPY failed.");
    EXPECT_FALSE(tavi_test::read_back(second, "/NOTES.TXT").status == 0);
    // Pager rings the bell and stays.
    open();
    dir_cluster = deep;
    std::strcpy(path, "\\SUB\\DEEP\\*.*");
    run({hl::DOWN, hl::ENTER, hl::DOWN, hl::ch('p'), hl::ESC});
    EXPECT_EQ(hl::keys_left(), 0u);
    EXPECT_EQ(hl::beeps(), 1);
}

// A size of FFFFFFFFh on the disk: DOS reads the chain to its end and then fails. The copy
// fails, holds what was read (not a piece of zeros standing for what could not be), and the
// notice says so. Over an existing file it changes nothing.
TEST_F(DirCopy, a_copy_cut_short_by_a_read_error_says_what_it_holds) {
    const std::string out = dir.file("out");
    ASSERT_EQ(::mkdir(out.c_str(), 0700), 0);
    open();
    patch_entry(0, 1, 28, std::string("\xFF\xFF\xFF\xFF", 4));
    open();
    ASSERT_TRUE(tavi_test::mount('C', out));
    run_until_keys_run_out(join({{hl::DOWN, hl::ch('c')}, hl::type("C:"), {hl::ENTER}}));
    EXPECT_EQ(box_text(NOTICE_ROW), "COPY failed.                  Copy holds what could be read.");
    const std::vector<uint8_t> copied = tavi_test::read_file_bytes(out + "/NOTES.TXT");
    // The chain's ten sectors.
    ASSERT_EQ(copied.size(), 10u * 512u);
    EXPECT_TRUE(std::equal(copied.begin(), copied.begin() + 5000, content(5000).begin()));

    std::ofstream(out + "/NOTES.TXT") << "old contents";
    run_until_keys_run_out(join({{hl::DOWN, hl::ch('c')}, hl::type("C:"), {hl::ENTER, hl::ch('y')}}));
    EXPECT_EQ(box_text(NOTICE_ROW), "COPY failed.");
    EXPECT_EQ(tavi_test::read_file_bytes(out + "/NOTES.TXT"), bytes_of("old contents"));
}

// The drive's own image reached from the image's folder: as ".", through a host-directory
// drive over that folder (its name matched without regard to case, through a hard link), and
// through a symbolic link. Writing the copy there would replace the whole volume.
TEST_F(DirCopy, copy_onto_the_drives_own_image_is_refused) {
    const std::string folder = dir.file("cp");
    ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
    ASSERT_EQ(::mkdir((folder + "/SUB").c_str(), 0700), 0);
    ASSERT_EQ(::mkdir((folder + "/lnk").c_str(), 0700), 0);
    image = folder + "/D.IMG";
    ASSERT_TRUE(tavi_test::make_fat_image(image, 1440, "-F 12"));
    put("/D.IMG", "a file named as its image\n");
    ASSERT_EQ(::link(image.c_str(), (folder + "/SUB/d.img").c_str()), 0);
    ASSERT_EQ(::symlink("../D.IMG", (folder + "/lnk/D.IMG").c_str()), 0);
    const std::vector<uint8_t> before = tavi_test::read_file_bytes(image);
    tavi_test::InFolder in_folder(folder);
    for (const char* target : {".", "B:\\", "b:SUB", "lnk"}) {
        open();
        ASSERT_TRUE(tavi_test::mount('B', folder));
        run_until_keys_run_out(join({{hl::ch('c')}, hl::type(target), {hl::ENTER}}));
        EXPECT_EQ(box_text(NOTICE_ROW), "COPY failed.") << target;
        EXPECT_EQ(tavi_test::read_file_bytes(image), before) << target;
    }
}

// An existing file of the name, on the host or inside a volume, is written over only after a yes.
TEST_F(DirCopy, an_existing_file_is_written_over_only_after_a_yes) {
    const std::string out = dir.file("out");
    ASSERT_EQ(::mkdir(out.c_str(), 0700), 0);
    std::ofstream(out + "/NOTES.TXT") << "old contents";
    const std::string second = dir.file("second.img");
    ASSERT_TRUE(tavi_test::make_fat_image(second, 1440, "-F 12"));
    ASSERT_TRUE(tavi_test::put_bytes(second, "/NOTES.TXT", "old contents"));
    const auto contents = [&](const std::string& target) {
        if (target == "B:") return tavi_test::read_back(second, "/NOTES.TXT").output;
        const std::vector<uint8_t> bytes = tavi_test::read_file_bytes(out + "/NOTES.TXT");
        return std::string(bytes.begin(), bytes.end());
    };
    for (const char* target : {"C:", "B:"}) {
        SCOPED_TRACE(target);
        const auto start = [&] {
            open();
            ASSERT_TRUE(tavi_test::mount('B', second));
            ASSERT_TRUE(tavi_test::mount('C', out));
        };
        start();
        run_until_keys_run_out(join({{hl::DOWN, hl::ch('c')}, hl::type(target), {hl::ENTER}}));
        EXPECT_EQ(box_text(QUESTION_ROW), "File exists.Write over it ?");
        start();
        run(join({{hl::DOWN, hl::ch('c')}, hl::type(target), {hl::ENTER, hl::ch('n'), hl::ESC}}));
        EXPECT_EQ(hl::keys_left(), 0u);
        EXPECT_EQ(contents(target), "old contents");
        start();
        run_until_keys_run_out(join({{hl::DOWN, hl::ch('c')}, hl::type(target), {hl::ENTER, hl::ch('y')}}));
        EXPECT_EQ(box_text(NOTICE_ROW), "COPY done.");
        EXPECT_EQ(contents(target), content(5000));
    }
}

// A copy only reads its source: a read-only file is copied off the disk like any other.
TEST_F(DirCopy, a_read_only_file_is_copied) {
    const std::string out = dir.file("out");
    ASSERT_EQ(::mkdir(out.c_str(), 0700), 0);
    open();
    patch_entry(0, 1, 11, "\x21");
    open();
    ASSERT_TRUE(tavi_test::mount('C', out));
    run_until_keys_run_out(join({{hl::DOWN, hl::ch('c')}, hl::type("C:"), {hl::ENTER}}));
    EXPECT_EQ(box_text(NOTICE_ROW), "COPY done.");
    EXPECT_EQ(tavi_test::read_file_bytes(out + "/NOTES.TXT"), bytes_of(content(5000)));
}

// The target field shows 24 characters; a longer path scrolls in it and is taken whole.
TEST_F(DirCopy, a_typed_path_longer_than_the_field_is_kept_whole) {
    const std::string folder = dir.file("a-folder-whose-name-alone-is-longer-than-the-field");
    ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
    open();
    run_until_keys_run_out(join({{hl::DOWN, hl::ch('c')}, hl::type(folder), {hl::ENTER}}));
    EXPECT_EQ(box_text(NOTICE_ROW), "COPY done.");
    EXPECT_EQ(tavi_test::read_file_bytes(folder + "/NOTES.TXT"), bytes_of(content(5000)));
}

// A folder named by one Shift-JIS character whose second byte is 5Ch: that byte is part of the
// name and no separator, so the copy goes into the folder, not beside it.
TEST_F(DirCopy, a_target_ending_in_a_shift_jis_character_with_a_5c_byte_is_that_folder) {
    const std::string out = dir.file("out");
    // ソ (83h 5Ch in Shift-JIS) as the host names it, in the locale's characters.
    const std::string folder = out + "/\xE3\x82\xBD";
    ASSERT_EQ(::mkdir(out.c_str(), 0700), 0);
    ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
    open();
    ASSERT_TRUE(tavi_test::mount('B', out));
    run_until_keys_run_out(join({{hl::DOWN, hl::ch('c')}, hl::type("B:\\"), {hl::text_key(0x83), hl::text_key(0x5C)},
                                 {hl::ENTER}}));
    EXPECT_EQ(box_text(NOTICE_ROW), "COPY done.");
    EXPECT_EQ(tavi_test::read_file_bytes(folder + "/NOTES.TXT"), bytes_of(content(5000)));
    EXPECT_NE(::access((out + "/\x83\x5CNOTES.TXT").c_str(), F_OK), 0);
    EXPECT_NE(::access((out + "/\xE3\x82\xBDNOTES.TXT").c_str(), F_OK), 0);
}

}  // namespace
}  // namespace dir_test
