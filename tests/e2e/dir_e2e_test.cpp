// The real editor in tmux at 80 x 25: main menu entry 3 opens the directory editor, a
// subdirectory is entered, a file renamed and written, and mdir lists the new name; a file
// with a long name that mdel deleted while the editor ran comes back with Undel under it.
#include <gtest/gtest.h>

#include <unistd.h>

#include <string>
#include <vector>

#include "support/tmux_session.h"
#include "support/volume.h"

namespace {

// The environment variable wins over the macro of the same name. The path is not checked here, so
// each test calls access() on it before starting the editor.
std::string program(const char* name) {
    const char* folder = std::getenv("TAVI_BIN_DIR");
    return std::string(folder != nullptr ? folder : TAVI_BIN_DIR) + "/" + name;
}

// Write, Yes, then Esc out of the directory editor and the main menu until tavi has ended.
testing::AssertionResult write_and_leave(const tavi_test::TmuxSession& pane) {
    pane.keys({"w"});
    // A failed wait is returned at once, so the caller's ASSERT_TRUE reports the step that stuck
    // and no further keys are sent.
    if (testing::AssertionResult shown = pane.wait_for("Write to disk ?"); !shown) return shown;
    pane.keys({"y"});
    // Escape must not arrive while the question is still up, so its disappearance is awaited
    // first.
    if (testing::AssertionResult gone = pane.wait_until_gone("Write to disk ?"); !gone) return gone;
    pane.keys({"Escape"});
    if (testing::AssertionResult menu = pane.wait_for("  M A I N "); !menu) return menu;
    pane.keys({"Escape"});
    // The callers read the image with other tools next, so the editor must have ended by then.
    return pane.wait_until_ended();
}

TEST(DirectoryE2e, rename_in_a_subdirectory_and_write) {
    TAVI_REQUIRE_TOOLS("tmux", "mkfs.fat", "mmd", "mcopy", "mdir", "fsck.fat");
    if (::access(program("tavi").c_str(), X_OK) != 0) GTEST_SKIP() << "tavi is not built";
    tavi_test::TempDir dir;
    const std::string image = dir.file("a.img");
    ASSERT_TRUE(tavi_test::make_fat_image(image, 1440, "-F 12"));
    ASSERT_TRUE(tavi_test::make_dir(image, "/WORK"));
    ASSERT_TRUE(tavi_test::put_bytes(image, "/WORK/OLDNAME.TXT", "some text\n"));

    // The process id keeps test runs going on at the same time from sharing a session name.
    tavi_test::TmuxSession pane("tavi-dir-e2e-" + std::to_string(getpid()));
    ASSERT_TRUE(pane.start(program("tavi") + " --drive A=" + image));
    ASSERT_TRUE(pane.wait_for("DIRECTORY"));
    pane.keys({"3"});
    ASSERT_TRUE(pane.wait_for("Filename Ext      Size", 4));
    ASSERT_TRUE(pane.wait_for("WORK             <DIR>", 5));
    pane.keys({"Enter"});
    ASSERT_TRUE(pane.wait_for("\\WORK\\*.*", 2));
    ASSERT_TRUE(pane.wait_for("OLDNAME .TXT", 7));

    // A FAT subdirectory begins with the entries "." and "..", here on rows 5 and 6, so two steps
    // down reach OLDNAME on row 7.
    pane.keys({"Down", "Down", "r"});
    ASSERT_TRUE(pane.wait_for("Rename file."));
    // DC is tmux's name for the Delete key. Twelve presses cover a full 8.3 name with its dot, 8 +
    // 1 + 3, so nothing of the old name is left in front of the new one.
    std::vector<std::string> clear(12, "DC");
    pane.keys(clear);
    pane.keys({"N", "E", "W", "N", "A", "M", "E", ".", "T", "X", "T", "Enter"});
    ASSERT_TRUE(pane.wait_for("NEWNAME .TXT", 7));
    ASSERT_TRUE(write_and_leave(pane));

    const tavi_test::ToolRun listing = tavi_test::list_dir(image, "/WORK");
    // The 10 is the length of "some text\n": the rename must leave the file size alone.
    EXPECT_NE(listing.output.find("NEWNAME  TXT        10"), std::string::npos) << listing.output;
    EXPECT_EQ(listing.output.find("OLDNAME"), std::string::npos) << listing.output;
    EXPECT_TRUE(tavi_test::fsck_clean(image));
}


TEST(DirectoryE2e, a_long_name_mdel_deleted_while_the_editor_ran_comes_back_with_undel) {
    TAVI_REQUIRE_TOOLS("tmux", "mkfs.fat", "mcopy", "mdel", "mdir", "mtype", "fsck.fat");
    if (::access(program("tavi").c_str(), X_OK) != 0) GTEST_SKIP() << "tavi is not built";
    tavi_test::TempDir dir;
    const std::string image = dir.file("a.img");
    ASSERT_TRUE(tavi_test::make_fat_image(image, 1440, "-F 12"));
    ASSERT_TRUE(tavi_test::put_bytes(image, "/My Long Document Name.txt", "long named\n"));
    ASSERT_TRUE(tavi_test::put_bytes(image, "/KEEP.TXT", "kept\n"));

    tavi_test::TmuxSession pane("tavi-dir-lfn-e2e-" + std::to_string(getpid()));
    ASSERT_TRUE(pane.start(program("tavi") + " --no-undo --drive A=" + image));
    ASSERT_TRUE(pane.wait_for("DIRECTORY"));
    pane.keys({"3"});
    // A long-name entry holds 13 characters and the last piece is stored first. The 25 characters
    // here make "My Long Docum" and "ent Name.txt", with the short entry after them on row 7.
    ASSERT_TRUE(pane.wait_for("<LFN 2>  ent Name.txt", 5));
    ASSERT_TRUE(pane.wait_for("<LFN 1>  My Long Docum", 6));
    pane.keys({"Down", "Down"});
    ASSERT_TRUE(pane.wait_for("My Long Document Name.txt", 14));

    ASSERT_EQ(tavi_test::run_tool("mdel", {"-i", image, "::/My Long Document Name.txt"}).status, 0);
    // The next key finds the disk changed: the list and the pane show the deleted file.
    pane.keys({"Up", "Down"});
    ASSERT_TRUE(pane.wait_for("?<LFN>   ent Name.txt", 5));
    // Deleting overwrites the first byte of each entry. That costs the short name its M and the
    // long-name entries their sequence number, hence "?<LFN>" without the 2.
    ASSERT_TRUE(pane.wait_for("?YLONG~1.TXT", 7));
    ASSERT_TRUE(pane.wait_for("My Long Document Name.txt", 14));
    pane.keys({"U"});
    // The question already shows the lost first letter again, though the test never typed it.
    ASSERT_TRUE(pane.wait_for("MYLONG~1.TXT  ,undelete this f"));
    pane.keys({"y"});
    ASSERT_TRUE(pane.wait_for("<LFN 2>  ent Name.txt", 5));
    ASSERT_TRUE(write_and_leave(pane));

    const tavi_test::ToolRun listing = tavi_test::list_dir(image, "/");
    EXPECT_NE(listing.output.find("My Long Document Name.txt"), std::string::npos) << listing.output;
    // Deletion also freed the file's clusters in the FAT, so reading the text back tests the
    // restored chain as well as the name.
    EXPECT_EQ(tavi_test::read_back(image, "/My Long Document Name.txt").output, "long named\n");
    EXPECT_TRUE(tavi_test::fsck_clean(image));
}

}  // namespace
