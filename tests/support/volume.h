// Test fixtures over real FAT volumes: temporary folders, images made by mkfs.fat, files put in
// with mtools, fsck.fat's verdict, and mounting an image as a drive letter.
//
// Typical use:
//   TEST(Something, works) {
//       TAVI_REQUIRE_TOOLS("mkfs.fat", "mcopy");
//       tavi_test::TempDir dir;
//       const std::string image = dir.file("a.img");
//       ASSERT_TRUE(tavi_test::make_fat_image(image, 1440, "-F 12"));
//       ASSERT_TRUE(tavi_test::put_bytes(image, "/HELLO.TXT", "hello"));
//       ASSERT_TRUE(tavi_test::mount('A', image));      // platform::add_drive("A=" + image)
//       ...
//       EXPECT_TRUE(tavi_test::fsck_clean(image));
//   }
// Every helper returns a testing::AssertionResult whose message carries the tool's output.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace tavi_test {

// A fresh directory under $TMPDIR (or /tmp), removed with everything in it at destruction.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

// What a program printed (standard output and error together) and its exit status (-1 when it
// could not be started or did not exit normally).
struct ToolRun {
    int status = -1;
    std::string output;
};

// Runs a program found on PATH (or /usr/sbin, /sbin) with the given arguments, no shell in
// between, with MTOOLS_SKIP_CHECK=1 in its environment and LC_ALL set to locale (the C locale
// unless a test hands mtools names beyond ASCII).
ToolRun run_tool(const std::string& program, const std::vector<std::string>& arguments,
                 const std::string& locale = "C");
bool have_tool(const std::string& program);

// Skips the current test when a program is missing: TAVI_REQUIRE_TOOLS("mkfs.fat", "mdir");
#define TAVI_REQUIRE_TOOLS(...)                                                   \
    do {                                                                          \
        for (const char* tavi_tool_name : {__VA_ARGS__})                          \
            if (!::tavi_test::have_tool(tavi_tool_name))                          \
                GTEST_SKIP() << tavi_tool_name << " is not installed";            \
    } while (0)

// mkfs.fat -C PATH SIZE_KB with the options given (split at blanks, e.g. "-F 16 -s 4 -n LABEL").
// A fixed volume id and --invariant are added so that images are the same on every run.
testing::AssertionResult make_fat_image(const std::string& path, unsigned size_kb, const std::string& options = "");

// tavi-samples NAME PATH from the build's bin directory (demo, fat16-2k, fat16-max, one-fat,
// sector-4096, mbr-disk: see tavi-samples --list). Fails when the program is not built.
std::string samples_program();
testing::AssertionResult make_sample(const std::string& name, const std::string& path);

// An image path for mtools; offset_bytes > 0 addresses a partition inside a whole-disk image.
std::string mtools_image(const std::string& image, uint64_t offset_bytes = 0);

// mcopy/mmd into the image (dos_path with '/' separators, e.g. "/DIR/FILE.TXT").
testing::AssertionResult put_file(const std::string& image, const std::string& host_file, const std::string& dos_path,
                                  uint64_t offset_bytes = 0);
testing::AssertionResult put_bytes(const std::string& image, const std::string& dos_path, const std::string& bytes,
                                   uint64_t offset_bytes = 0);
testing::AssertionResult make_dir(const std::string& image, const std::string& dos_path, uint64_t offset_bytes = 0);

// mdir -a / mtype of a path in the image.
ToolRun list_dir(const std::string& image, const std::string& dos_path = "/", uint64_t offset_bytes = 0);
ToolRun read_back(const std::string& image, const std::string& dos_path, uint64_t offset_bytes = 0);

// fsck.fat -n: status 0 and no complaint means clean.
ToolRun fsck(const std::string& image);
testing::AssertionResult fsck_clean(const std::string& image);
// fsck.fat -n finds the volume sound but for clusters that no file owns (a lost chain, which a
// checker claims back, and on FAT32 the free count that counted them as used): no file over
// free clusters, no shared cluster, nothing else.
testing::AssertionResult fsck_finds_only_lost_clusters(const std::string& image, unsigned clusters);

// platform::add_drive("L=" + path + options), e.g. mount('A', image, ",ro,bad=5").
testing::AssertionResult mount(char letter, const std::string& path, const std::string& options = "");

// Whole files as bytes.
std::vector<uint8_t> read_file_bytes(const std::string& path);
// The names in a folder, sorted: what a write left behind there.
std::vector<std::string> names_in(const std::string& folder);
testing::AssertionResult write_file_bytes(const std::string& path, const std::vector<uint8_t>& bytes);
// Bytes over an existing file from offset on (a byte edit of an image: damage made by hand).
testing::AssertionResult write_bytes_at(const std::string& path, uint64_t offset, const std::vector<uint8_t>& bytes);

// A fixture that starts and ends every test with an empty drive table, DOS version 5 and
// nothing read only, and gives the test a temporary directory.
class VolumeTest : public testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    TempDir dir;
};

}  // namespace tavi_test
