// Pager: the outside pager gets a private read-only copy of the file, quoted for the command
// processor; the copy goes when the pager returns; PAGER, TB, less and more in that order.
#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <string>

#include "dir/dir_editor.h"
#include "dir_fixture.h"
#include "platform/layout/byte_order.h"
#include "platform/dosfs/host_text.h"
#include "platform/process/launcher_area.h"
#include "shell/viewers/commands.h"
#include "support/environment.h"

namespace dir_test {
namespace {

std::string read_text(const std::string& path) {
    const std::vector<uint8_t> bytes = tavi_test::read_file_bytes(path);
    return {bytes.begin(), bytes.end()};
}

class DirPager : public DirEditorTest {
protected:
    void SetUp() override {
        DirEditorTest::SetUp();
        if (IsSkipped()) return;
        unsetenv("COMSPEC");
        unsetenv("TAVI_LAUNCHER_AREA");
        copies = dir.file("copies");
        bin = dir.file("bin");
        ASSERT_EQ(::mkdir(copies.c_str(), 0700), 0);
        ASSERT_EQ(::mkdir(bin.c_str(), 0700), 0);
        setenv("XDG_RUNTIME_DIR", copies.c_str(), 1);
        // What a pager sees: its arguments, the file's bytes and the modes of file and folder.
        viewer = bin + "/viewer";
        tavi_test::write_script(viewer, "printf '%s\\n' \"$@\" > '" + dir.file("arguments") + "'\n"
                                        "/bin/cat \"$1\" > '" + dir.file("seen") + "'\n"
                                        "/usr/bin/stat -c %a \"$1\" \"${1%/*}\" > '" + dir.file("modes") + "'\n");
        make_volume();
        put("/README.TXT", "read me\nsecond line\n");
        make_dir("/SUB");
        open();
    }
    bool ran() const { return ::access(dir.file("arguments").c_str(), F_OK) == 0; }
    // Folders of copies left behind (the launcher's area file lives there too).
    int leftovers() const {
        int count = 0;
        DIR* listing = ::opendir(copies.c_str());
        while (const dirent* item = ::readdir(listing))
            if (std::strncmp(item->d_name, "tavi-view-", 10) == 0) ++count;
        ::closedir(listing);
        return count;
    }

    tavi_test::SavedVariable pager{"PAGER"}, path_variable{"PATH"}, runtime{"XDG_RUNTIME_DIR"},
        comspec{"COMSPEC"}, area{"TAVI_LAUNCHER_AREA"};
    std::string copies, bin, viewer;
};

TEST_F(DirPager, pager_reads_a_private_read_only_copy_that_goes_afterwards) {
    setenv("PAGER", viewer.c_str(), 1);
    run({hl::ch('p'), hl::ESC});
    ASSERT_TRUE(ran());
    EXPECT_EQ(read_text(dir.file("seen")), "read me\nsecond line\n");
    // Read-only, in a folder that only the user can enter.
    EXPECT_EQ(read_text(dir.file("modes")), "444\n700\n");
    const std::string argument = read_text(dir.file("arguments"));
    EXPECT_EQ(argument.substr(argument.size() - 12), "/README.TXT\n");
    EXPECT_EQ(argument.rfind(copies + "/tavi-view-", 0), 0u) << argument;
    EXPECT_EQ(leftovers(), 0);
    // The whole screen is drawn again, the cursor back on the file.
    EXPECT_EQ(hl::text_at(29, 0, 19), "  < < T A V I > >  ");
    EXPECT_EQ(hl::text_at(24, 3, 12), " DIRECTORY  ");
    EXPECT_EQ(list_row(0).substr(0, 12), "README  .TXT");
    EXPECT_NE(hl::stdout_bytes().find("\x1b[2J"), std::string::npos);
}

TEST_F(DirPager, names_reach_the_pager_as_one_argument) {
    // A name of the disk with a quote and a dollar: it must not change what the shell runs.
    patch_entry(0, 0, 0, "IT'S$(X)TXT");
    open();
    setenv("PAGER", viewer.c_str(), 1);
    run({hl::ch('p'), hl::ESC});
    ASSERT_TRUE(ran());
    const std::string argument = read_text(dir.file("arguments"));
    EXPECT_EQ(argument.substr(argument.rfind('/')), "/IT'S$(X).TXT\n");
    EXPECT_EQ(read_text(dir.file("seen")), "read me\nsecond line\n");
}

TEST_F(DirPager, the_copy_of_a_file_with_a_long_name_carries_the_long_name) {
    put("/My Long Document Name.txt", "long\n");
    open();
    setenv("PAGER", viewer.c_str(), 1);
    // README.TXT, SUB, the two pieces, then the file's entry.
    run(join({downs(4), {hl::ch('p'), hl::ESC}}));
    ASSERT_TRUE(ran());
    EXPECT_EQ(read_text(dir.file("seen")), "long\n");
    const std::string argument = read_text(dir.file("arguments"));
    EXPECT_EQ(argument.substr(argument.rfind('/')), "/My Long Document Name.txt\n");
    EXPECT_EQ(leftovers(), 0);
}

// 藺 (E5h 61h) is stored with 05h for its lead byte: the path the pager's copy is read from
// names the file with E5h, the form DOS finds it by.
TEST_F(DirPager, a_name_stored_with_05_for_its_lead_byte_e5_is_paged) {
    patch_entry(0, 0, 0, "\x05\x61      TXT");
    open();
    setenv("PAGER", viewer.c_str(), 1);
    run({hl::ch('p'), hl::ESC});
    ASSERT_TRUE(ran());
    EXPECT_EQ(read_text(dir.file("seen")), "read me\nsecond line\n");
}

TEST_F(DirPager, copies_stay_in_their_folder_whatever_the_name) {
    setenv("PAGER", viewer.c_str(), 1);
    // Shift-JIS names reach the pager as the host's characters; the second one's second byte is
    // 5Ch, where the file services split host paths.
    for (const char* name : {"\x93\xFA\x96\x7B", "\x95\x5C"}) {
        patch_entry(0, 0, 0, (std::string(name) + "        ").substr(0, 8));
        open();
        run({hl::ch('p'), hl::ESC});
        ASSERT_TRUE(ran()) << name;
        EXPECT_EQ(read_text(dir.file("seen")), "read me\nsecond line\n") << name;
        const std::string argument = read_text(dir.file("arguments"));
        EXPECT_EQ(argument.rfind(copies + "/tavi-view-", 0), 0u) << argument;
        EXPECT_EQ(argument.substr(argument.rfind('/')), "/" + platform::host_text(std::string(name) + ".TXT") + "\n");
        EXPECT_EQ(leftovers(), 0);
        ASSERT_EQ(::unlink(dir.file("arguments").c_str()), 0);
        ASSERT_EQ(::unlink(dir.file("seen").c_str()), 0);
    }

    // A damaged name that holds a separator names another file: nothing is copied or paged,
    // neither into the folder nor beside it.
    put("/SUB/README.TXT", "another file\n");
    const uint16_t sub = start_of(0, "SUB        ");
    for (const char* name : {"..\\READM", "../READM"}) {
        patch_entry(sub, 2, 0, std::string(name) + "E");
        open();
        dir_cluster = sub;
        std::strcpy(path, "\\SUB\\*.*");
        run({hl::DOWN, hl::DOWN, hl::ch('p'), hl::ESC});
        EXPECT_FALSE(ran()) << name;
        EXPECT_EQ(leftovers(), 0) << name;
        EXPECT_NE(::access((copies + "/README.TXT").c_str(), F_OK), 0) << name;
    }
}

TEST_F(DirPager, without_pager_tb_then_less_then_more) {
    struct Case {
        const char* what;
        std::vector<std::string> programs;
        const char* ran;
    };
    const Case cases[] = {
        {"TB first", {"TB", "less", "more"}, "TB"},
        {"less where TB is missing", {"less", "more"}, "less"},
        {"more where less is missing too", {"more"}, "more"},
    };
    setenv("PAGER", "", 1);
    for (const Case& c : cases) {
        const std::string only = dir.file(std::string("only-") + c.ran);
        ASSERT_EQ(::mkdir(only.c_str(), 0700), 0);
        for (const std::string& program : c.programs)
            tavi_test::write_script(only + "/" + program, "echo " + program + " > '" + dir.file("which") + "'\n");
        setenv("PATH", only.c_str(), 1);
        run({hl::ch('p'), hl::ESC});
        EXPECT_EQ(read_text(dir.file("which")), std::string(c.ran) + "\n") << c.what;
    }
}

// A PAGER whose program is missing or cannot run: the notice names it, and the pager falls back
// as without PAGER.
TEST_F(DirPager, a_pager_that_cannot_be_started_is_named_and_the_fallback_runs) {
    const std::string only = dir.file("only-less");
    ASSERT_EQ(::mkdir(only.c_str(), 0700), 0);
    tavi_test::write_script(only + "/less", "echo less > '" + dir.file("which") + "'\n");
    const std::string not_runnable = bin + "/plain";
    std::ofstream(not_runnable) << "#!/bin/sh\n";
    struct Case {
        std::string pager;
        std::string named;
    };
    const Case cases[] = {
        {"nosuchpager", "nosuchpager"},
        {bin + "/missing -R", bin + "/missing"},
        {"LESS=-R " + not_runnable, not_runnable},
    };
    setenv("PATH", only.c_str(), 1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pager);
        setenv("PAGER", c.pager.c_str(), 1);
        run_until_keys_run_out({hl::ch('p')});
        EXPECT_EQ(box_text(NOTICE_ROW), "Can not start " + c.named + ".");
        ::unlink(dir.file("which").c_str());
        run({hl::ch('p'), hl::ch(' '), hl::ESC});
        EXPECT_EQ(read_text(dir.file("which")), "less\n");
        EXPECT_EQ(leftovers(), 0);
    }
}

TEST_F(DirPager, deleted_entries_and_directories_are_not_paged) {
    setenv("PAGER", viewer.c_str(), 1);
    run({hl::DOWN, hl::ch('p'), hl::ESC});
    EXPECT_FALSE(ran());
    EXPECT_EQ(hl::beeps(), 1) << "a directory has no file to copy";
    EXPECT_EQ(leftovers(), 0);
    patch_entry(0, 0, 0, "\xE5");
    open();
    run_until_keys_run_out({hl::ch('p')});
    EXPECT_EQ(box_text(NOTICE_ROW), "This file is already deleted.");
    EXPECT_FALSE(ran());
}

TEST_F(DirPager, unwritten_changes_survive_a_pager_that_returns) {
    setenv("PAGER", viewer.c_str(), 1);
    run_until_keys_run_out({hl::ch('S'), hl::ch('7'), hl::ENTER, hl::ch('p'), hl::ESC});
    EXPECT_EQ(box_text(QUESTION_ROW), "Data is changed.Write to disk ?");
    EXPECT_EQ(list_row(0).substr(13, 9), "        7");
}

TEST_F(DirPager, copies_of_runs_that_were_killed_go_when_the_editor_opens) {
    // A run killed while its pager read the copy leaves folder and copy behind.
    const pid_t ended = ::fork();
    if (ended == 0) ::_exit(0);
    ASSERT_GT(ended, 0);
    ASSERT_EQ(::waitpid(ended, nullptr, 0), ended);
    const std::string uid = std::to_string(::geteuid());
    const std::string abandoned = copies + "/tavi-view-" + uid + "-" + std::to_string(ended) + "-AbCdEf";
    // Another run still going keeps its own.
    const std::string alive = copies + "/tavi-view-" + uid + "-" + std::to_string(::getppid()) + "-GhIjKl";
    for (const std::string& folder : {abandoned, alive}) {
        ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
        tavi_test::write_script(folder + "/README.TXT", "read me");
    }
    run({hl::ESC});
    EXPECT_NE(::access(abandoned.c_str(), F_OK), 0);
    EXPECT_EQ(::access((alive + "/README.TXT").c_str(), F_OK), 0);
}

TEST_F(DirPager, through_the_launcher_the_copy_waits_for_the_restart) {
    // An area as the launcher makes it, claimed for this process's parent, which plays the
    // launcher.
    platform::OwnedLauncherArea launcher;
    std::string error;
    ASSERT_TRUE(platform::create_launcher_area("/opt/tavi/TAVI.COM", launcher, error)) << error;
    store_le32(launcher.bytes + platform::AREA_OWNER_PID, static_cast<uint32_t>(getppid()));
    setenv(platform::LAUNCHER_AREA_VARIABLE, launcher.path.c_str(), 1);
    platform::forget_launcher_area();
    setenv("PAGER", "view", 1);
    std::strcpy(path, "\\*.*");
    // Size changed and not written: the launcher ends the program, so the save question comes first.
    EXPECT_EQ(run({hl::ch('S'), hl::ch('7'), hl::ENTER, hl::ch('p'), hl::ch('y')}), DIR_EDITOR_HANDED_OVER);
    EXPECT_EQ(hl::keys_left(), 0u);
    EXPECT_EQ(entry_on_disk(0, 0)[28], 7);
    EXPECT_EQ(launcher.bytes[platform::AREA_FLAG], platform::AREA_FLAG_COMMAND_PENDING);
    const std::string tail(reinterpret_cast<const char*>(launcher.bytes + platform::AREA_TAIL),
                           launcher.bytes[platform::AREA_TAIL_LENGTH]);
    EXPECT_EQ(tail.rfind("/Cview " + copies + "/tavi-view-", 0), 0u) << tail;
    ResumeState resume;
    ASSERT_TRUE(load_resume_state(resume));
    EXPECT_EQ(resume.resume_screen, 1);
    EXPECT_EQ(resume.wait_after, 1);
    EXPECT_EQ(resume.handoff_cluster, start_of(0, "README  TXT"));
    EXPECT_STREQ(resume.path, "\\*.*");
    // The copy is there for the pager the launcher runs...
    const std::string copy = tail.substr(std::strlen("/Cview "));
    EXPECT_EQ(read_text(copy), "read me");   // the size written before the hand-over
    // ...and goes when the editor starts again under the same launcher.
    EXPECT_EQ(leftovers(), 1);
    run({hl::ESC});
    EXPECT_EQ(leftovers(), 0) << copy;
    platform::forget_launcher_area();
    platform::remove_launcher_area(launcher);
}

}  // namespace
}  // namespace dir_test
