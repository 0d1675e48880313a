// DOS date/time and attribute services on host files.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <ctime>
#include <fstream>

#include "platform/dosfs/dos_files.h"
#include "support/volume.h"

namespace {

// Checks date, time and attribute calls against a real file by comparing what they report with
// what the host's own stat says. Packed 16-bit values go in through the setters, stat shows what
// reached the host, and the getters must return the same bits. The fixture gives each test its own
// one-byte file, so no test sees another's attributes.
uint16_t pack_date(int y, int m, int d) { return static_cast<uint16_t>(((y - 1980) << 9) | (m << 5) | d); }
// Seconds are halved to fit five bits, so an odd second would not survive a round trip. 10:30:58
// packs as 20480 + 960 + 29 = 0x53DD.
uint16_t pack_time(int h, int m, int s) { return static_cast<uint16_t>((h << 11) | (m << 5) | (s / 2)); }

class HostFiles : public testing::Test {
protected:
    void SetUp() override {
        path = dir.file("f.txt");
        // The temporary stream closes at the end of this statement, so no later flush can move the
        // modification time a test sets.
        std::ofstream(path) << "x";
    }
    tavi_test::TempDir dir;
    std::string path;
};

TEST_F(HostFiles, time_stamps_round_trip_in_local_time) {
    struct Case {
        int y, mo, d, h, mi, s;
    };
    // The years span the seven-bit range, 1980 as 0 to 2107 as 127. Seconds are even, and 2107
    // lies beyond a signed 32-bit time_t.
    const Case cases[] = {{1980, 1, 1, 0, 0, 0}, {1993, 5, 7, 10, 30, 58}, {2000, 2, 29, 23, 59, 58},
                          {2026, 12, 31, 12, 0, 2}, {2107, 12, 31, 23, 59, 58}};
    for (const Case& c : cases) {
        const uint16_t date = pack_date(c.y, c.mo, c.d), time = pack_time(c.h, c.mi, c.s);
        ASSERT_EQ(platform::dos_set_file_time(path, date, time), 0) << c.y;
        struct stat st {};
        ASSERT_EQ(::stat(path.c_str(), &st), 0);
        std::tm local{};
        ASSERT_NE(::localtime_r(&st.st_mtime, &local), nullptr);
        EXPECT_EQ(local.tm_year + 1900, c.y);
        EXPECT_EQ(local.tm_mon + 1, c.mo);
        EXPECT_EQ(local.tm_mday, c.d);
        EXPECT_EQ(local.tm_hour, c.h);
        EXPECT_EQ(local.tm_min, c.mi);
        EXPECT_EQ(local.tm_sec, c.s);
        uint16_t got_date = 0, got_time = 0;
        ASSERT_EQ(platform::dos_get_file_time(path, got_date, got_time), 0);
        EXPECT_EQ(got_date, date);
        EXPECT_EQ(got_time, time);
    }
}

TEST_F(HostFiles, a_read_only_file_can_still_be_stamped) {
    // Stamping must not depend on opening the file for writing, which an ordinary user is now
    // denied.
    ASSERT_EQ(platform::dos_set_file_attributes(path, 0x01), 0);
    EXPECT_EQ(platform::dos_set_file_time(path, pack_date(1999, 9, 9), pack_time(9, 9, 8)), 0);
}

TEST_F(HostFiles, read_only_bit_maps_to_write_permission) {
    uint8_t attributes = 0;
    // 0x21 joins archive (0x20) and read-only (0x01); read-only must clear all three host write
    // bits.
    ASSERT_EQ(platform::dos_set_file_attributes(path, 0x21), 0);
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0222, 0u);
    ASSERT_EQ(platform::dos_get_file_attributes(path, attributes), 0);
    EXPECT_EQ(attributes, 0x21);
    ASSERT_EQ(platform::dos_set_file_attributes(path, 0x26), 0);   // hidden and system have no host form
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_NE(st.st_mode & S_IWUSR, 0u);
    ASSERT_EQ(platform::dos_get_file_attributes(path, attributes), 0);
    EXPECT_EQ(attributes, 0x20);
    ASSERT_EQ(platform::dos_get_file_attributes(dir.path(), attributes), 0);
    EXPECT_EQ(attributes & 0x10, 0x10);
}

TEST_F(HostFiles, missing_files_fail) {
    const std::string missing = dir.file("none");
    uint16_t date = 0, time = 0;
    uint8_t attributes = 0;
    // 0x21 is a valid date, 1 January 1980 (month 1 << 5, day 1), so only the absent file can
    // cause the error.
    EXPECT_EQ(platform::dos_set_file_time(missing, 0x21, 0), platform::DOS_FILE_NOT_FOUND);
    EXPECT_EQ(platform::dos_get_file_time(missing, date, time), platform::DOS_FILE_NOT_FOUND);
    EXPECT_EQ(platform::dos_set_file_attributes(missing, 0), platform::DOS_FILE_NOT_FOUND);
    EXPECT_EQ(platform::dos_get_file_attributes(missing, attributes), platform::DOS_FILE_NOT_FOUND);
}

}  // namespace
