// Host names made from DOS names: a Shift-JIS name copied out of a volume (the directory
// editor's Copy to a host folder or a host directory drive) reaches the host in the locale's
// characters, as the pager's copy of the same file always did, and not as the volume's bytes.
#include <gtest/gtest.h>

#include <filesystem>

#include "disk/directory.h"
#include "dosfs_fixture.h"
#include "platform/dosfs/host_text.h"

namespace {

using namespace dosfs_test;

const std::string JAPANESE = "\x93\xFA\x96\x7B\x8C\xEA.TXT";   // 日本語.TXT in Shift-JIS
const std::string SECOND_BYTE_BACKSLASH = "\x95\x5C.TXT";         // 表.TXT: its second byte is 5Ch

class HostNames : public tavi_test::VolumeTest {
protected:
    void SetUp() override {
        VolumeTest::SetUp();
        TAVI_REQUIRE_TOOLS("mkfs.fat");
        if (platform::host_charset() != "UTF-8") GTEST_SKIP() << "the locale's set is " << platform::host_charset();
        image = dir.file("a.img");
        ASSERT_TRUE(tavi_test::make_fat_image(image, 1440, "-F 12"));
        host = dir.file("host");
        std::filesystem::create_directories(host);
        ASSERT_TRUE(tavi_test::mount('A', image));
        ASSERT_TRUE(tavi_test::mount('H', host));
        for (const std::string& name : {JAPANESE, SECOND_BYTE_BACKSLASH})
            ASSERT_EQ(write_whole("A:\\" + name, "text of " + name), platform::DOS_OK) << name;
    }
    std::string image, host;
};

TEST_F(HostNames, a_shift_jis_name_copied_to_the_host_is_named_in_the_locales_characters) {
    const std::string out = dir.file("out");
    std::filesystem::create_directories(out);
    for (const std::string& name : {JAPANESE, SECOND_BYTE_BACKSLASH}) {
        SCOPED_TRACE(platform::host_text(name));
        // The Copy command's two kinds of host target: a host folder, and a host directory drive.
        for (const std::string& target : {out + "\\" + name, "H:\\" + name}) {
            ASSERT_EQ(copy_file(("A:\\" + name).c_str(), target.c_str(), static_cast<uint32_t>(8 + name.size()), 0, 0, 0), 0)
                << target;
        }
        for (const std::string& folder : {out, host}) {
            const std::string expected = folder + "/" + platform::host_text(name);
            EXPECT_TRUE(std::filesystem::exists(expected)) << expected;
            EXPECT_FALSE(std::filesystem::exists(folder + "/" + name)) << "the volume's bytes as a name";
            const std::vector<uint8_t> bytes = tavi_test::read_file_bytes(expected);
            EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "text of " + name);
        }
    }
    // Nothing landed beside the folders, as a 5Ch byte taken for a separator would make it.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), std::filesystem::directory_iterator{}), 3);
    // And back: a host file named in the locale's characters opens under its DOS name.
    std::string back;
    ASSERT_EQ(read_whole(out + "/" + JAPANESE, back), platform::DOS_OK);
    EXPECT_EQ(back, "text of " + JAPANESE);
}

}  // namespace
