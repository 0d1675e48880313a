// The installer over files: the marker search, the replacement of the program file and
// every way it can fail without losing the program.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "menuinst/menu_installer.h"

namespace {

using Bytes = std::string;

// Tests the menu installer on real files in a temporary folder that is also the current directory.
// program_with_block() builds a program with its menu block at a known offset, and patched() gives
// the bytes expected after the run. Installer::install() runs the installer in this process and
// catches its messages in output_; InstallerFailure adds a ready program and menu file. Single
// system calls are made to fail through the function pointers of FileOperations. The kill test and
// the last test start the built tavimset instead.
Bytes read_file(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

// Truncates in place and follows links: a name that shares its file with another changes both.
void write_file(const std::string& path, const Bytes& bytes) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file << bytes;
}

// lstat looks at the name itself, so a symbolic link that leads nowhere still counts as existing.
bool exists(const std::string& path) {
    struct stat info;
    return lstat(path.c_str(), &info) == 0;
}

// A program file of size bytes of filler with a default-looking menu block at marker_at
// (none when marker_at is npos).
Bytes program_with_block(std::size_t size, std::size_t marker_at) {
    Bytes program(size, '\0');
    // The filler repeats every 23 bytes, which does not divide the 2048 step: byte 0 is 'a' but
    // byte 2048 is 'b' (2048 % 23 is 1). A piece copied twice or left out therefore shows in the
    // comparison.
    for (std::size_t i = 0; i < size; ++i) program[i] = static_cast<char>('a' + i % 23);
    if (marker_at != std::string::npos) {
        Bytes block(MENU_BLOCK_BYTES, ' ');
        std::memcpy(block.data(), MENU_MARKER, MARKER_BYTES);
        // Both lengths are cut to what is left after marker_at, so the program keeps its size.
        // With size 10000 and marker_at 9500 only the first 500 bytes of the block go in.
        program.replace(marker_at, std::min(block.size(), size - marker_at), block.substr(0, size - marker_at));
    }
    return program;
}

// What the block at marker_at must hold after installing data.
Bytes patched(Bytes program, std::size_t marker_at, const MenuData& data) {
    // program is a copy, so the caller's bytes stay as they were. The whole block must fit after
    // marker_at.
    patch_menu_block(reinterpret_cast<uint8_t*>(program.data() + marker_at), data);
    return program;
}

MenuData sample_data() {
    MenuData data = default_menu_data();
    parse_menu_data("#tavi\n\"Directory (mdir)\n\"Check\"\n\"$\n" + std::string(8, '\n') +
                        "\"\n\"\n\"\n\"\n\"\n\"\n\"\n\"\n\"\n\"\n\"\n\"!mdir %d\n\"^fsck.fat -n\n",
                    data);
    return data;
}

// Runs in a folder of its own; the installer works in the current directory.
class Installer : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the final name over the X characters, so this must be an array and not a
        // pointer to a literal.
        char name[] = "/tmp/tavimset-XXXXXX";
        ASSERT_NE(mkdtemp(name), nullptr);
        directory_ = name;
        // Saved before chdir, since TearDown needs the way back.
        ASSERT_NE(getcwd(previous_, sizeof previous_), nullptr);
        ASSERT_EQ(chdir(directory_.c_str()), 0);
    }
    void TearDown() override {
        // Leave the folder before removing it, or the next test would start in a current directory
        // that no longer exists.
        ASSERT_EQ(chdir(previous_), 0);
        std::system(("rm -rf '" + directory_ + "'").c_str());
    }

    // Runs the installer with its output caught; returns the exit status.
    int install(const FileOperations& operations = standard_file_operations()) {
        std::FILE* out = std::tmpfile();
        const int status = run_menu_installer(out, operations);
        // A stream that was written must be repositioned before it is read; this also flushes what
        // is still buffered.
        std::rewind(out);
        // Tests call install() more than once, and each expects only the messages of the last run.
        output_.clear();
        char buffer[512];
        std::size_t count;
        while ((count = std::fread(buffer, 1, sizeof buffer, out)) > 0) output_.append(buffer, count);
        std::fclose(out);
        return status;
    }

    void write_menu(const std::string& text) { write_file(MENU_DATA_FILE, text); }

    // An absolute path, so it stays valid after the chdir into it.
    std::string directory_;
    char previous_[4096];
    std::string output_;
};

TEST_F(Installer, MarkerFoundWhereverItLies) {
    const MenuData data = sample_data();
    struct Case { std::size_t size, marker_at; };
    // Offset 2047 puts only the marker's first byte before the 2048 step, and 4090 puts six bytes
    // before 4096. The last case leaves just 997 bytes from the marker to the end of the file,
    // which must still be enough for a block.
    const Case cases[] = {
        {3000, 0},        {5000, 2047},   // straddles the 2048 step
        {9000, 2048},     {9000, 4090},   // straddles the first window's end
        {9000, 4096},     {20000, 12345}, {1000, 3}, {4096 + 997, 4096},
    };
    for (const Case& c : cases) {
        const Bytes program = program_with_block(c.size, c.marker_at);
        write_file("program", program);
        std::FILE* in = std::fopen("program", "rb");
        std::FILE* out = std::fopen("copy", "wb");
        ASSERT_TRUE(in && out);
        EXPECT_EQ(copy_with_menu(in, out, data), CopyResult::patched) << c.marker_at;
        std::fclose(in);
        // Closing comes before reading the copy back, because the last bytes may still be in the
        // stream's buffer.
        std::fclose(out);
        EXPECT_EQ(read_file("copy"), patched(program, c.marker_at, data)) << c.marker_at;
    }
}

TEST_F(Installer, NoMarkerGivesAnEqualCopy) {
    const MenuData data = sample_data();
    // The sizes cover an empty file, one below the first step, exact multiples of 2048 and one
    // byte over 4096.
    for (std::size_t size : {0, 100, 2048, 4096, 4097, 10000}) {
        // The last case holds a marker too near the end for a whole block.
        const Bytes program = size == 10000 ? program_with_block(size, size - 500) : program_with_block(size, std::string::npos);
        write_file("program", program);
        std::FILE* in = std::fopen("program", "rb");
        std::FILE* out = std::fopen("copy", "wb");
        ASSERT_TRUE(in && out);
        // A cut-off block counts as no marker and its bytes are copied unchanged; patching it
        // would write past the end of the file.
        EXPECT_EQ(copy_with_menu(in, out, data), CopyResult::no_marker) << size;
        std::fclose(in);
        std::fclose(out);
        EXPECT_EQ(read_file("copy"), program) << size;
    }
}

TEST_F(Installer, InstallsAndKeepsTheOldProgram) {
    const Bytes original = program_with_block(10000, 5000);
    write_file("tavi", original);
    // An unusual mode, so a new file made with default permissions cannot match it by chance.
    ASSERT_EQ(chmod("tavi", 0751), 0);
    write_menu("#tavi\n\"Directory (mdir)\n");
    ASSERT_EQ(install(), 0) << output_;
    EXPECT_EQ(output_, "set 'TAVIMENU.DAT' to 'tavi'.");
    // The menu file names one label only; every other field of the block is expected to hold its
    // default.
    MenuData data = default_menu_data();
    data.labels[0] = "Directory (mdir)";
    EXPECT_EQ(read_file("tavi"), patched(original, 5000, data));
    EXPECT_EQ(read_file(BACKUP_FILE), original);
    EXPECT_FALSE(exists(WORK_FILE));
    struct stat info;
    ASSERT_EQ(stat("tavi", &info), 0);
    // The mask takes off the file type bits and leaves permissions, set-id and sticky bits.
    EXPECT_EQ(info.st_mode & 07777, 0751u);
}

TEST_F(Installer, SecondRunGivesTheSameFile) {
    write_file("tavi", program_with_block(6000, 100));
    write_menu("#tavi\n\"One\n\"Two\n");
    ASSERT_EQ(install(), 0) << output_;
    const Bytes first = read_file("tavi");
    ASSERT_EQ(install(), 0) << output_;
    EXPECT_EQ(read_file("tavi"), first);
    // Each run backs up the program it replaces, so after the second run the backup is the patched
    // file of the first and the unpatched bytes are gone.
    EXPECT_EQ(read_file(BACKUP_FILE), first);
}

// A missing marker is no failure: the run returns 0, the program is replaced by an equal copy and
// the backup is made all the same.
TEST_F(Installer, ProgramWithoutMarkerIsStillReplaced) {
    const Bytes original = program_with_block(5000, std::string::npos);
    write_file("tavi", original);
    write_menu("#tavi\n\"One\n");
    ASSERT_EQ(install(), 0);
    EXPECT_EQ(read_file("tavi"), original);
    EXPECT_EQ(read_file(BACKUP_FILE), original);
}

TEST_F(Installer, ProgramInAnotherFolder) {
    ASSERT_EQ(mkdir("bin", 0755), 0);
    const Bytes original = program_with_block(5000, 10);
    write_file("bin/tavi", original);
    write_menu("#bin/tavi\n\"One\n");
    ASSERT_EQ(install(), 0) << output_;
    EXPECT_EQ(output_, "set 'TAVIMENU.DAT' to 'bin/tavi'.");
    // The backup goes to the current directory, not to bin/ beside the program.
    EXPECT_EQ(read_file(BACKUP_FILE), original);
    EXPECT_NE(read_file("bin/tavi"), original);
}

TEST_F(Installer, MissingFilesAreReported) {
    EXPECT_EQ(install(), 1);
    EXPECT_EQ(output_, "Can't open 'TAVIMENU.DAT'.\n");

    // Without a # line the program name stays empty, which is why the message shows two quotes
    // with nothing between them. The run must stop before a work file is made.
    write_menu("\"No program line\n");
    EXPECT_EQ(install(), 1);
    EXPECT_EQ(output_, "Can't open ''.");
    EXPECT_FALSE(exists(WORK_FILE));

    write_menu("#absent\n");
    EXPECT_EQ(install(), 1);
    EXPECT_EQ(output_, "Can't open 'absent'.");
    EXPECT_FALSE(exists(WORK_FILE));
}

// Each failure leaves the program file as it was, no work file behind, and status 1.
class InstallerFailure : public Installer {
protected:
    void SetUp() override {
        // The base SetUp comes first: it changes into the temporary folder, and the relative names
        // below would otherwise land in the directory the tests were started from.
        Installer::SetUp();
        // The marker offset 3000 is repeated wherever a test calls patched(original_, 3000, data);
        // change them together.
        original_ = program_with_block(7000, 3000);
        write_file("tavi", original_);
        ASSERT_EQ(chmod("tavi", 0755), 0);
        write_menu("#tavi\n\"One\n");
    }
    // Judges the output of the last install(), so call it after the run. It does not look at the
    // work files, which some tests leave in place on purpose.
    void expect_intact(const char* expected_message) {
        EXPECT_EQ(read_file("tavi"), original_);
        struct stat info;
        ASSERT_EQ(stat("tavi", &info), 0);
        EXPECT_EQ(info.st_mode & 07777, 0755u);
        EXPECT_NE(output_.find(expected_message), std::string::npos) << output_;
        EXPECT_NE(output_.find("is left as it was"), std::string::npos) << output_;
    }
    Bytes original_;
};

TEST_F(InstallerFailure, WorkFileCannotBeMade) {
    ASSERT_EQ(mkdir(WORK_FILE, 0755), 0);
    // The file inside keeps the folder from being removed as an empty one, so the name stays
    // blocked.
    write_file(std::string(WORK_FILE) + "/keep", "x");
    EXPECT_EQ(install(), 1);
    expect_intact("Can't make 'TAVI.)$('");
}

TEST_F(InstallerFailure, OldBackupIsAFolder) {
    ASSERT_EQ(mkdir(BACKUP_FILE, 0755), 0);
    write_file(std::string(BACKUP_FILE) + "/keep", "x");
    EXPECT_EQ(install(), 1);
    expect_intact("Can't make the backup 'TAVI.OLD'");
    EXPECT_FALSE(exists(WORK_FILE));
    EXPECT_FALSE(exists(BACKUP_WORK_FILE));
    // A folder standing at the backup's name is not cleared away to make room; what it holds must
    // survive.
    EXPECT_EQ(read_file(std::string(BACKUP_FILE) + "/keep"), "x");
}

TEST_F(InstallerFailure, ProgramIsAFolder) {
    ASSERT_EQ(mkdir("folder", 0755), 0);
    write_menu("#folder\n\"One\n");
    EXPECT_EQ(install(), 1);
    // On Linux a folder can be opened for reading and only the read fails, so this is a different
    // message from that of an absent program.
    EXPECT_NE(output_.find("Can't read 'folder'"), std::string::npos) << output_;
    EXPECT_FALSE(exists(WORK_FILE));
}

TEST_F(InstallerFailure, ProgramNamedLikeTheBackupOrWorkFile) {
    // If the program had one of the installer's own names, a step of the run would overwrite or
    // remove it, so all three are refused up front.
    for (const char* name : {BACKUP_FILE, WORK_FILE, BACKUP_WORK_FILE}) {
        write_file(name, original_);
        write_menu(std::string("#") + name + "\n\"One\n");
        EXPECT_EQ(install(), 1) << name;
        EXPECT_EQ(read_file(name), original_) << name;
        EXPECT_NE(output_.find("Can't change"), std::string::npos) << output_;
        // Removed so that the next round meets only the name it tests.
        std::remove(name);
    }
    // The same file through another name is refused too.
    ASSERT_EQ(link("tavi", BACKUP_FILE), 0);
    write_menu("#tavi\n");
    EXPECT_EQ(install(), 1);
    EXPECT_EQ(read_file("tavi"), original_);
}

// A program name that is a symbolic link would be replaced by a file while what it leads to
// stays old: it is refused, and both stay as they were.
TEST_F(InstallerFailure, ProgramNameThatIsASymbolicLinkIsRefused) {
    ASSERT_EQ(rename("tavi", "tavi-real"), 0);
    ASSERT_EQ(symlink("tavi-real", "tavi"), 0);
    EXPECT_EQ(install(), 1);
    EXPECT_NE(output_.find("Can't change 'tavi': it is a symbolic link"), std::string::npos) << output_;
    EXPECT_EQ(read_file("tavi-real"), original_);
    char target[64] = {};
    // readlink adds no terminating zero; the zeroed array and the size less one supply it.
    EXPECT_GT(readlink("tavi", target, sizeof target - 1), 0);
    EXPECT_STREQ(target, "tavi-real");
    EXPECT_FALSE(exists(WORK_FILE));
    EXPECT_FALSE(exists(BACKUP_FILE));
}

// Differs from both the original and the patched program, so a test can tell which of the three a
// backup name holds.
const std::string PREVIOUS_BACKUP = "the program as the run before this one left it";

// EXDEV is what linkat gives when the two names lie on different file systems.
int fail_linking(int, const char*, int, const char*, int) {
    errno = EXDEV;
    return -1;
}

// Fails for this one name and passes the rest on to the real call. The comparison is with the bare
// name, so it matches only when the name is given relative to the folder descriptor.
int fail_unlinking_the_backup_work_file(int folder, const char* name, int flags) {
    if (std::strcmp(name, BACKUP_WORK_FILE) == 0) {
        errno = EACCES;
        return -1;
    }
    return ::unlinkat(folder, name, flags);
}

// Stops the run at the step that gives the new program its name, while the old one still holds it.
int fail_rename_of_work_file(int from_folder, const char* from, int to_folder, const char* to) {
    if (std::strcmp(from, WORK_FILE) == 0) {
        errno = EACCES;
        return -1;
    }
    return ::renameat(from_folder, from, to_folder, to);
}

// Stops the run one step later: the new program is in place, but its backup cannot go from
// TAVI.$OL to TAVI.OLD.
int fail_rename_of_backup(int from_folder, const char* from, int to_folder, const char* to) {
    if (std::strcmp(from, BACKUP_WORK_FILE) == 0) {
        errno = EIO;
        return -1;
    }
    return ::renameat(from_folder, from, to_folder, to);
}

// Another program puts a new file under the program's name while the installer reads.
int replace_program_then_link(int from_folder, const char* from, int to_folder, const char* to, int flags) {
    // Written under another name and then renamed, so "tavi" becomes a different file. Writing
    // into "tavi" itself would change the file the installer already has open.
    write_file("newer", "a program another tool installed meanwhile");
    if (std::rename("newer", "tavi") != 0) return -1;
    return ::linkat(from_folder, from, to_folder, to, flags);
}

// Replaces the link call alone; the other operations stay real.
FileOperations with_link(int (*link_at)(int, const char*, int, const char*, int)) {
    FileOperations operations = standard_file_operations();
    operations.link_at = link_at;
    return operations;
}

TEST_F(InstallerFailure, LinkRefusedMakesTheBackupACopy) {
    // A refused link is no failure: the run falls back to a copy and still returns 0.
    EXPECT_EQ(install(with_link(&fail_linking)), 0) << output_;
    EXPECT_EQ(read_file(BACKUP_FILE), original_);
    struct stat backup, program;
    ASSERT_EQ(stat(BACKUP_FILE, &backup), 0);
    ASSERT_EQ(stat("tavi", &program), 0);
    // A link would share the mode with the old program, but a copy gets it only if the installer
    // sets it.
    EXPECT_EQ(backup.st_mode & 07777, 0755u);
    EXPECT_NE(backup.st_ino, program.st_ino);
    EXPECT_NE(read_file("tavi"), original_);
}

// A run that fails before the new program is in place leaves the previous backup too: it
// goes only once the new program has the program's name.
TEST_F(InstallerFailure, FailureBeforeTheRenameKeepsThePreviousBackup) {
    // Two calls must fail here. The refused link alone would only lead to a copy; the refused
    // unlink of TAVI.$OL stops that copy as well.
    FileOperations backup_refused = with_link(&fail_linking);
    backup_refused.unlink_at = &fail_unlinking_the_backup_work_file;
    FileOperations rename_refused = standard_file_operations();
    rename_refused.rename_at = &fail_rename_of_work_file;
    struct Case {
        FileOperations operations;
        const char* message;
    };
    for (const Case& c : {Case{backup_refused, "Can't make the backup 'TAVI.OLD'"},
                          Case{rename_refused, "Can't rename 'TAVI.)$(' to 'tavi'"}}) {
        SCOPED_TRACE(c.message);
        // Written anew for each round, so a round cannot pass on what the one before left.
        write_file(BACKUP_FILE, PREVIOUS_BACKUP);
        EXPECT_EQ(install(c.operations), 1);
        expect_intact(c.message);
        EXPECT_EQ(read_file(BACKUP_FILE), PREVIOUS_BACKUP);
        EXPECT_FALSE(exists(WORK_FILE));
        EXPECT_FALSE(exists(BACKUP_WORK_FILE));
    }
}

TEST_F(InstallerFailure, BackupThatCannotTakeItsNameIsKept) {
    write_file(BACKUP_FILE, PREVIOUS_BACKUP);
    FileOperations operations = standard_file_operations();
    operations.rename_at = &fail_rename_of_backup;
    EXPECT_EQ(install(operations), 1);
    // The new program already has its name when the second rename fails, so the status is 1
    // although the program was changed, and expect_intact() does not fit here. The original must
    // remain under TAVI.$OL.
    EXPECT_NE(read_file("tavi"), original_);
    EXPECT_EQ(read_file(BACKUP_WORK_FILE), original_);
    EXPECT_EQ(read_file(BACKUP_FILE), PREVIOUS_BACKUP);
    EXPECT_NE(output_.find("the old one is kept as 'TAVI.$OL'"), std::string::npos) << output_;
}

TEST_F(InstallerFailure, ProgramReplacedWhileReadIsLeftAlone) {
    EXPECT_EQ(install(with_link(&replace_program_then_link)), 1);
    // The newer file wins: the installer must neither overwrite it nor keep a backup of it.
    EXPECT_EQ(read_file("tavi"), "a program another tool installed meanwhile");
    EXPECT_NE(output_.find("was replaced by another program"), std::string::npos) << output_;
    EXPECT_FALSE(exists(WORK_FILE));
    EXPECT_FALSE(exists(BACKUP_WORK_FILE));
    EXPECT_FALSE(exists(BACKUP_FILE));
}

// The work file is made beside the program, so the one rename stays on the program's file
// system; the backup in the current directory is a copy.
TEST_F(InstallerFailure, ProgramOnAnotherFileSystem) {
    struct stat here, shm;
    // st_dev differs between file systems; with equal values the link would succeed and the test
    // would not reach the copy.
    if (stat(".", &here) != 0 || stat("/dev/shm", &shm) != 0 || here.st_dev == shm.st_dev) {
        GTEST_SKIP() << "no second file system at /dev/shm";
    }
    char name[] = "/dev/shm/tavimset-XXXXXX";
    ASSERT_NE(mkdtemp(name), nullptr);
    const std::string folder = name;
    const std::string program = folder + "/tavi";
    write_file(program, original_);
    ASSERT_EQ(chmod(program.c_str(), 0755), 0);
    write_menu("#" + program + "\n\"One\n");
    EXPECT_EQ(install(), 0) << output_;
    MenuData data = default_menu_data();
    data.labels[0] = "One";
    EXPECT_EQ(read_file(program), patched(original_, 3000, data));
    EXPECT_EQ(read_file(BACKUP_FILE), original_);
    struct stat info;
    ASSERT_EQ(stat(program.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0755u);
    EXPECT_FALSE(exists(WORK_FILE));
    // The work file belongs in the program's folder here, so both folders are searched for
    // leftovers.
    EXPECT_FALSE(exists(folder + "/" + WORK_FILE));
    EXPECT_FALSE(exists(BACKUP_WORK_FILE));
    std::system(("rm -rf '" + folder + "'").c_str());
}

// Names planted where the installer makes its work file and its backup: a symbolic link
// and a hard link to a victim file. Only the names are replaced; the victim keeps its bytes
// and mode, and the program name holds a plain file.
TEST_F(InstallerFailure, PlantedWorkFileLinkIsNotFollowed) {
    struct Case {
        const char* planted;
        bool hard_link;
    };
    const Case cases[] = {{WORK_FILE, false}, {WORK_FILE, true},       {BACKUP_WORK_FILE, false},
                          {BACKUP_WORK_FILE, true}, {BACKUP_FILE, false}, {BACKUP_FILE, true}};
    MenuData data = default_menu_data();
    data.labels[0] = "One";
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.planted) + (c.hard_link ? " hard link" : " symbolic link"));
        // The round before left a patched program, so the original is put back.
        write_file("tavi", original_);
        ASSERT_EQ(chmod("tavi", 0755), 0);
        write_file("victim.txt", "the user's own file");
        // A mode unlike the program's 0755, so a chmod that went through the planted link would
        // show.
        ASSERT_EQ(chmod("victim.txt", 0640), 0);
        // The round before left a backup under this name, and link and symlink fail on a name that
        // exists.
        std::remove(BACKUP_FILE);
        ASSERT_EQ(c.hard_link ? link("victim.txt", c.planted) : symlink("victim.txt", c.planted), 0);
        EXPECT_EQ(install(), 0) << output_;
        EXPECT_EQ(read_file("victim.txt"), "the user's own file");
        struct stat info;
        ASSERT_EQ(lstat("victim.txt", &info), 0);
        EXPECT_EQ(info.st_mode & 07777, 0640u);
        ASSERT_EQ(lstat("tavi", &info), 0);
        EXPECT_TRUE(S_ISREG(info.st_mode));
        EXPECT_EQ(info.st_mode & 07777, 0755u);
        EXPECT_EQ(read_file("tavi"), patched(original_, 3000, data));
        ASSERT_EQ(lstat(BACKUP_FILE, &info), 0);
        // lstat does not follow links, so a planted symbolic link that was still there would fail
        // this check even if the bytes behind it were right.
        EXPECT_TRUE(S_ISREG(info.st_mode));
        EXPECT_EQ(read_file(BACKUP_FILE), original_);
        EXPECT_FALSE(exists(WORK_FILE));
        EXPECT_FALSE(exists(BACKUP_WORK_FILE));
    }
}

std::string tavimset_path() {
    const char* bin = std::getenv("TAVI_BIN_DIR");
    return std::string(bin != nullptr ? bin : TAVI_BIN_DIR) + "/tavimset";
}

// The installer killed at each of its steps (at the first, second... call of every system
// call that opens, writes, links, renames, syncs or removes), under strace: at every moment
// the program's name holds a whole program with its mode, old or new, the old one is kept
// under some name, the files planted as its work names keep their bytes, and the next run
// completes.
TEST_F(InstallerFailure, KillBetweenStepsKeepsTheProgram) {
    // Tries a real trace, since strace may be installed and still be denied tracing, as in some
    // containers.
    if (std::system("strace -o /dev/null true >/dev/null 2>&1") != 0) GTEST_SKIP() << "strace cannot trace here";
    MenuData data = default_menu_data();
    data.labels[0] = "One";
    const Bytes patched_program = patched(original_, 3000, data);
    const Bytes victim = "the user's own file";
    // Builds the whole starting state anew, because every round changes the program and the
    // backup. One work name is a symbolic link and the other a hard link, so both ways of reaching
    // a victim are covered.
    auto reset = [&] {
        std::system("rm -rf ./* ./TAVI.*");
        write_file("tavi", original_);
        chmod("tavi", 0755);
        write_menu("#tavi\n\"One\n");
        write_file(BACKUP_FILE, PREVIOUS_BACKUP);
        write_file("victim.txt", victim);
        write_file("victim2.txt", victim);
        symlink("victim.txt", WORK_FILE);
        link("victim2.txt", BACKUP_WORK_FILE);
    };
    // run_again is true after the second, undisturbed run. If the kill came after the program was
    // renamed, that run backs up the patched program, so only then may the backup hold the patched
    // bytes.
    auto check = [&](const std::string& where, bool run_again) {
        SCOPED_TRACE(where);
        struct stat info;
        ASSERT_EQ(lstat("tavi", &info), 0);
        EXPECT_TRUE(S_ISREG(info.st_mode));
        EXPECT_EQ(info.st_mode & 07777, 0755u);
        const Bytes program = read_file("tavi");
        EXPECT_TRUE(program == original_ || program == patched_program);
        const Bytes backup = read_file(BACKUP_FILE);
        EXPECT_TRUE(backup == PREVIOUS_BACKUP || backup == original_ || (run_again && backup == patched_program));
        // A kill between the two renames leaves the new program in place and the old one still
        // under TAVI.$OL, so either backup name will do.
        if (program == patched_program && !run_again) {
            EXPECT_TRUE(backup == original_ || read_file(BACKUP_WORK_FILE) == original_) << "the old program is kept";
        }
        EXPECT_TRUE(read_file("victim.txt") == victim) << "victim.txt was written through its link";
        EXPECT_TRUE(read_file("victim2.txt") == victim) << "victim2.txt was written through its link";
    };
    const std::string run = "'" + tavimset_path() + "' >out.txt 2>&1";
    int kills = 0;
    for (const char* call : {"openat", "unlinkat", "linkat", "renameat", "renameat2", "fsync", "fchmod", "write",
                             "close"}) {
        // Each round kills at the next call of this kind. Once nth exceeds the number of such
        // calls, the run completes and the loop ends; a call the installer does not make ends it
        // at nth 1. The limit of 100 only bounds the loop.
        for (int nth = 1; nth < 100; ++nth) {
            reset();
            const std::string where = std::string(call) + " #" + std::to_string(nth);
            const int status = std::system(("strace -o /dev/null -e inject=" + std::string(call) +
                                            ":signal=KILL:when=" + std::to_string(nth) + " " + run)
                                               .c_str());
            // Both the exit status and the full message are needed: a run killed in its last steps
            // may already have printed something.
            const bool completed = WIFEXITED(status) && WEXITSTATUS(status) == 0 &&
                                   read_file("out.txt") == "set 'TAVIMENU.DAT' to 'tavi'.";
            check(where, false);
            if (completed) break;
            ++kills;
            // No reset before this run: it has to cope with whatever the killed one left behind.
            ASSERT_EQ(std::system(run.c_str()), 0) << where << ": " << read_file("out.txt");
            check(where + ", run again", true);
            EXPECT_TRUE(read_file("tavi") == patched_program) << where;
            EXPECT_FALSE(exists(WORK_FILE)) << where;
            EXPECT_FALSE(exists(BACKUP_WORK_FILE)) << where;
            // An ASSERT inside check() leaves only the lambda, so the test has to stop here
            // itself; the next reset would also wipe the files that show what went wrong.
            if (HasFailure()) return;
        }
    }
    // If strace injected no signal, each first run would complete and the loops would pass without
    // testing a kill.
    EXPECT_GT(kills, 20) << "strace killed the installer at its steps";
}

TEST_F(Installer, ProgramRunsAsACommand) {
    const std::string tavimset = tavimset_path();
    write_file("tavi", program_with_block(5000, 4000));
    write_menu("#tavi\n\"One\n");
    const int status = std::system(("'" + tavimset + "' >out.txt").c_str());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(read_file("out.txt"), "set 'TAVIMENU.DAT' to 'tavi'.");
    // With the menu file gone, the same command must show the failure through its exit status too.
    std::remove(MENU_DATA_FILE);
    const int failed = std::system(("'" + tavimset + "' >out.txt").c_str());
    EXPECT_EQ(WEXITSTATUS(failed), 1);
    EXPECT_EQ(read_file("out.txt"), "Can't open 'TAVIMENU.DAT'.\n");
}

}  // namespace
