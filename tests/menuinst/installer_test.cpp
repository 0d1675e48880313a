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

Bytes read_file(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

void write_file(const std::string& path, const Bytes& bytes) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file << bytes;
}

bool exists(const std::string& path) {
    struct stat info;
    return lstat(path.c_str(), &info) == 0;
}

// A program file of size bytes of filler with a default-looking menu block at marker_at
// (none when marker_at is npos).
Bytes program_with_block(std::size_t size, std::size_t marker_at) {
    Bytes program(size, '\0');
    for (std::size_t i = 0; i < size; ++i) program[i] = static_cast<char>('a' + i % 23);
    if (marker_at != std::string::npos) {
        Bytes block(kMenuBlockBytes, ' ');
        std::memcpy(block.data(), kMenuMarker, kMarkerBytes);
        program.replace(marker_at, std::min(block.size(), size - marker_at), block.substr(0, size - marker_at));
    }
    return program;
}

// What the block at marker_at must hold after installing data.
Bytes patched(Bytes program, std::size_t marker_at, const MenuData& data) {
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
        char name[] = "/tmp/tavimset-XXXXXX";
        ASSERT_NE(mkdtemp(name), nullptr);
        directory_ = name;
        ASSERT_NE(getcwd(previous_, sizeof previous_), nullptr);
        ASSERT_EQ(chdir(directory_.c_str()), 0);
    }
    void TearDown() override {
        ASSERT_EQ(chdir(previous_), 0);
        std::system(("rm -rf '" + directory_ + "'").c_str());
    }

    // Runs the installer with its output caught; returns the exit status.
    int install(const FileOperations& operations = standard_file_operations()) {
        std::FILE* out = std::tmpfile();
        const int status = run_menu_installer(out, operations);
        std::rewind(out);
        output_.clear();
        char buffer[512];
        std::size_t count;
        while ((count = std::fread(buffer, 1, sizeof buffer, out)) > 0) output_.append(buffer, count);
        std::fclose(out);
        return status;
    }

    void write_menu(const std::string& text) { write_file(kMenuDataFile, text); }

    std::string directory_;
    char previous_[4096];
    std::string output_;
};

TEST_F(Installer, MarkerFoundWhereverItLies) {
    const MenuData data = sample_data();
    struct Case { std::size_t size, marker_at; };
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
        std::fclose(out);
        EXPECT_EQ(read_file("copy"), patched(program, c.marker_at, data)) << c.marker_at;
    }
}

TEST_F(Installer, NoMarkerGivesAnEqualCopy) {
    const MenuData data = sample_data();
    for (std::size_t size : {0, 100, 2048, 4096, 4097, 10000}) {
        // The last case holds a marker too near the end for a whole block.
        const Bytes program = size == 10000 ? program_with_block(size, size - 500) : program_with_block(size, std::string::npos);
        write_file("program", program);
        std::FILE* in = std::fopen("program", "rb");
        std::FILE* out = std::fopen("copy", "wb");
        ASSERT_TRUE(in && out);
        EXPECT_EQ(copy_with_menu(in, out, data), CopyResult::no_marker) << size;
        std::fclose(in);
        std::fclose(out);
        EXPECT_EQ(read_file("copy"), program) << size;
    }
}

TEST_F(Installer, InstallsAndKeepsTheOldProgram) {
    const Bytes original = program_with_block(10000, 5000);
    write_file("tavi", original);
    ASSERT_EQ(chmod("tavi", 0751), 0);
    write_menu("#tavi\n\"Directory (mdir)\n");
    ASSERT_EQ(install(), 0) << output_;
    EXPECT_EQ(output_, "set 'TAVIMENU.DAT' to 'tavi'.");
    MenuData data = default_menu_data();
    data.labels[0] = "Directory (mdir)";
    EXPECT_EQ(read_file("tavi"), patched(original, 5000, data));
    EXPECT_EQ(read_file(kBackupFile), original);
    EXPECT_FALSE(exists(kWorkFile));
    struct stat info;
    ASSERT_EQ(stat("tavi", &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0751u);
}

TEST_F(Installer, SecondRunGivesTheSameFile) {
    write_file("tavi", program_with_block(6000, 100));
    write_menu("#tavi\n\"One\n\"Two\n");
    ASSERT_EQ(install(), 0) << output_;
    const Bytes first = read_file("tavi");
    ASSERT_EQ(install(), 0) << output_;
    EXPECT_EQ(read_file("tavi"), first);
    EXPECT_EQ(read_file(kBackupFile), first);
}

TEST_F(Installer, ProgramWithoutMarkerIsStillReplaced) {
    const Bytes original = program_with_block(5000, std::string::npos);
    write_file("tavi", original);
    write_menu("#tavi\n\"One\n");
    ASSERT_EQ(install(), 0);
    EXPECT_EQ(read_file("tavi"), original);
    EXPECT_EQ(read_file(kBackupFile), original);
}

TEST_F(Installer, ProgramInAnotherFolder) {
    ASSERT_EQ(mkdir("bin", 0755), 0);
    const Bytes original = program_with_block(5000, 10);
    write_file("bin/tavi", original);
    write_menu("#bin/tavi\n\"One\n");
    ASSERT_EQ(install(), 0) << output_;
    EXPECT_EQ(output_, "set 'TAVIMENU.DAT' to 'bin/tavi'.");
    EXPECT_EQ(read_file(kBackupFile), original);
    EXPECT_NE(read_file("bin/tavi"), original);
}

TEST_F(Installer, MissingFilesAreReported) {
    EXPECT_EQ(install(), 1);
    EXPECT_EQ(output_, "Can't open 'TAVIMENU.DAT'.\n");

    write_menu("\"No program line\n");
    EXPECT_EQ(install(), 1);
    EXPECT_EQ(output_, "Can't open ''.");
    EXPECT_FALSE(exists(kWorkFile));

    write_menu("#absent\n");
    EXPECT_EQ(install(), 1);
    EXPECT_EQ(output_, "Can't open 'absent'.");
    EXPECT_FALSE(exists(kWorkFile));
}

// Each failure leaves the program file as it was, no work file behind, and status 1.
class InstallerFailure : public Installer {
protected:
    void SetUp() override {
        Installer::SetUp();
        original_ = program_with_block(7000, 3000);
        write_file("tavi", original_);
        ASSERT_EQ(chmod("tavi", 0755), 0);
        write_menu("#tavi\n\"One\n");
    }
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
    ASSERT_EQ(mkdir(kWorkFile, 0755), 0);
    EXPECT_EQ(install(), 1);
    expect_intact("Can't make 'TAVI.)$('");
}

TEST_F(InstallerFailure, OldBackupCannotBeDeleted) {
    ASSERT_EQ(mkdir(kBackupFile, 0755), 0);
    write_file(std::string(kBackupFile) + "/keep", "x");
    EXPECT_EQ(install(), 1);
    expect_intact("Can't delete 'TAVI.OLD'");
    EXPECT_FALSE(exists(kWorkFile));
}

TEST_F(InstallerFailure, ProgramIsAFolder) {
    ASSERT_EQ(mkdir("folder", 0755), 0);
    write_menu("#folder\n\"One\n");
    EXPECT_EQ(install(), 1);
    EXPECT_NE(output_.find("Can't read 'folder'"), std::string::npos) << output_;
    EXPECT_FALSE(exists(kWorkFile));
}

TEST_F(InstallerFailure, ProgramNamedLikeTheBackupOrWorkFile) {
    for (const char* name : {kBackupFile, kWorkFile}) {
        write_file(name, original_);
        write_menu(std::string("#") + name + "\n\"One\n");
        EXPECT_EQ(install(), 1) << name;
        EXPECT_EQ(read_file(name), original_) << name;
        EXPECT_NE(output_.find("Can't change"), std::string::npos) << output_;
        std::remove(name);
    }
    // The same file through another name is refused too.
    ASSERT_EQ(link("tavi", kBackupFile), 0);
    write_menu("#tavi\n");
    EXPECT_EQ(install(), 1);
    EXPECT_EQ(read_file("tavi"), original_);
}

int fail_rename_of_program(const char* from, const char* to) {
    if (std::strcmp(from, "tavi") == 0) {
        errno = EXDEV;
        return -1;
    }
    return std::rename(from, to);
}

int fail_rename_of_work_file(const char* from, const char* to) {
    if (std::strcmp(from, kWorkFile) == 0) {
        errno = EACCES;
        return -1;
    }
    return std::rename(from, to);
}

int fail_rename_of_work_file_and_back(const char* from, const char* to) {
    if (std::strcmp(from, "tavi") != 0) {
        errno = EIO;
        return -1;
    }
    return std::rename(from, to);
}

TEST_F(InstallerFailure, ProgramCannotBecomeTheBackup) {
    EXPECT_EQ(install({&std::remove, &fail_rename_of_program}), 1);
    expect_intact("Can't rename 'tavi' to 'TAVI.OLD'");
    EXPECT_FALSE(exists(kWorkFile));
}

TEST_F(InstallerFailure, WorkFileCannotTakeTheProgramName) {
    EXPECT_EQ(install({&std::remove, &fail_rename_of_work_file}), 1);
    expect_intact("Can't rename 'TAVI.)$(' to 'tavi'");
    EXPECT_FALSE(exists(kWorkFile));
    EXPECT_FALSE(exists(kBackupFile));
}

TEST_F(InstallerFailure, RollbackFailureNamesWhereTheProgramIs) {
    EXPECT_EQ(install({&std::remove, &fail_rename_of_work_file_and_back}), 1);
    EXPECT_EQ(read_file(kBackupFile), original_);
    EXPECT_TRUE(exists(kWorkFile));
    EXPECT_NE(output_.find("the program file is now 'TAVI.OLD'"), std::string::npos) << output_;
}

TEST_F(InstallerFailure, ProgramOnAnotherFileSystem) {
    struct stat here, shm;
    if (stat(".", &here) != 0 || stat("/dev/shm", &shm) != 0 || here.st_dev == shm.st_dev) {
        GTEST_SKIP() << "no second file system at /dev/shm";
    }
    char name[] = "/dev/shm/tavimset-XXXXXX";
    ASSERT_NE(mkdtemp(name), nullptr);
    const std::string program = std::string(name) + "/tavi";
    write_file(program, original_);
    write_menu("#" + program + "\n\"One\n");
    EXPECT_EQ(install(), 1);
    EXPECT_EQ(read_file(program), original_);
    EXPECT_NE(output_.find("Can't rename"), std::string::npos) << output_;
    EXPECT_FALSE(exists(kWorkFile));
    std::system(("rm -rf '" + std::string(name) + "'").c_str());
}

TEST_F(Installer, ProgramRunsAsACommand) {
    const char* bin = std::getenv("TAVI_BIN_DIR");
    const std::string tavimset = std::string(bin != nullptr ? bin : TAVI_BIN_DIR) + "/tavimset";
    write_file("tavi", program_with_block(5000, 4000));
    write_menu("#tavi\n\"One\n");
    const int status = std::system(("'" + tavimset + "' >out.txt").c_str());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(read_file("out.txt"), "set 'TAVIMENU.DAT' to 'tavi'.");
    std::remove(kMenuDataFile);
    const int failed = std::system(("'" + tavimset + "' >out.txt").c_str());
    EXPECT_EQ(WEXITSTATUS(failed), 1);
    EXPECT_EQ(read_file("out.txt"), "Can't open 'TAVIMENU.DAT'.\n");
}

}  // namespace
