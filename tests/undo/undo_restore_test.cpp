// Sessions of sector, FAT, directory and DOS file writes on sample volumes, then the undo: the volume comes
// back byte for byte, the undo can be undone, and a volume that is not the one the session left
// is refused.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "disk/directory.h"
#include "disk/drive_params.h"
#include "disk/fat_image.h"
#include "platform/dosfs/dos_files.h"
#include "platform/drive/drive_services.h"
#include "platform/drive/drive_setup.h"
#include "undo_fixture.h"

namespace {

using undo_test::UndoRun;

// The name becomes the image's file name and the suffix of the generated test's name, so it must
// be unique and hold only letters, digits and underscores, as googletest demands. The make string
// carries the hyphenated forms.
struct Sample {
    const char* name;
    const char* make;   // a tavi-samples name, or mkfs.fat options after "mkfs:"
};

// Comparing rfind at position 0 with 0 is a starts-with test, so "mkfs:-F 12" is formatted with
// the options "-F 12", what follows the five characters of the prefix. Failures are EXPECTs
// because googletest's ASSERT macros cannot be used in a function that returns a value; the path
// comes back even when making the image failed.
std::string make_volume(const undo_test::WorkDir& dir, const Sample& sample) {
    const std::string path = dir.file(std::string(sample.name) + ".img");
    const std::string make = sample.make;
    if (make.rfind("mkfs:", 0) == 0) {
        EXPECT_TRUE(tavi_test::make_fat_image(path, 1440, make.substr(5)));
        EXPECT_TRUE(tavi_test::put_bytes(path, "/HELLO.TXT", "hello, world\n"));
    } else {
        EXPECT_TRUE(tavi_test::make_sample(make, path));
    }
    return path;
}

// Changes the image file directly instead of through a mounted drive, so the change is in no
// journal. The file is opened without truncation, and the bytes outside the written range stay as
// they were.
void write_at(const std::string& path, uint64_t offset, const std::vector<uint8_t>& bytes) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::pwrite(fd, bytes.data(), bytes.size(), static_cast<off_t>(offset)), static_cast<ssize_t>(bytes.size()));
    ::close(fd);
}

// A file written through DOS's file services, which write the disk by sectors of their own.
int dos_file_write(std::mt19937& random) {
    const std::string path = "A:\\D" + std::to_string(random() % 1000) + ".DAT";
    // From 1 to 5000 bytes, so the file is never empty.
    std::vector<uint8_t> bytes(1 + random() % 5000);
    for (uint8_t& b : bytes) b = static_cast<uint8_t>(random());
    int handle = -1;
    // Earlier random writes may have wrecked the FAT or the root directory, so a failed create is
    // an expected outcome here and is only left out of the count.
    if (platform::dos_create(path, dir_entry::ATTR_ARCHIVE, handle) != platform::DOS_OK) return 0;
    uint32_t done = 0;
    const int wrote = platform::dos_write(handle, bytes.data(), static_cast<uint32_t>(bytes.size()), done);
    platform::dos_close(handle);
    // About one file in three is deleted again, which puts the delete's own disk writes into the
    // session too. A deleted file still counts as written.
    if (random() % 3 == 0) platform::dos_delete(path);
    return wrote == platform::DOS_OK ? 1 : 0;
}

// One random write of the kinds the editors make: raw sectors, the whole FAT, the root
// directory, a new root entry, a file of DOS's.
// Counts the DOS files written in files.
void random_write(std::mt19937& random, const DriveParams& params, FatImage& fat, int& files) {
    const uint32_t total = total_sectors(params);
    switch (random() % 5) {
    case 0: {
        const uint16_t count = static_cast<uint16_t>(1 + random() % 4);
        // Keeps the whole run inside the volume: with 2880 sectors and a count of 4, first is at
        // most 2875 and the run ends at 2878. Sector 0 can be drawn as well, which is why the
        // caller reads params once, before the first random write.
        const uint32_t first = random() % (total - count);
        std::vector<uint8_t> bytes(static_cast<std::size_t>(count) * params.bytes_per_sector);
        for (uint8_t& b : bytes) b = static_cast<uint8_t>(random());
        ASSERT_EQ(absolute_io(ABS_WRITE, params.drive, first, count, bytes.data()), 0) << first;
        break;
    }
    case 1: {
        // The changed entries stay in the caller's fat, so later directory reads and writes in the
        // same session work with the scrambled table.
        for (int k = 0; k < 20; ++k) fat.entries[2 + random() % params.highest_cluster] = static_cast<uint16_t>(random());
        // A 12-bit FAT has no room for the upper four bits of a random 16-bit value: 0xABCD
        // becomes 0x0BCD.
        if (!fat_is_16bit(params))
            for (uint32_t& e : fat.entries) e &= 0x0FFF;
        ASSERT_EQ(store_fat(params.drive, params, fat), 1);
        break;
    }
    case 2: {
        const auto held = std::make_unique<DirBuffer>();   // 2 MB: on the heap
        DirBuffer& buffer = *held;
        int last = -1;
        read_directory(params.drive, params, 0, last, fat, buffer);
        // A negative last would make the modulus below zero when it is -1. Raising it to 0 leaves
        // one entry to change and write back.
        if (last < 0) last = 0;
        buffer.entries[random() % (last + 1)].raw[random() % DIR_ENTRY_BYTES] = static_cast<uint8_t>(random());
        buffer.unreadable = {};
        ASSERT_EQ(write_directory(params.drive, params, 0, last, fat, buffer), 1);
        break;
    }
    case 3: {
        const std::string name = "F" + std::to_string(random() % 100000) + ".TXT";
        // Nothing is asserted about the outcome, so an entry that finds no place in a damaged or
        // full root does not fail the test.
        add_root_entry(params.drive, params, name.c_str(), ATTR_ARCHIVE, 0x5A21, 0x6000, 0, 0, fat);
        break;
    }
    default: files += dos_file_write(random); break;
    }
}

class UndoRestore : public undo_test::UndoTest, public testing::WithParamInterface<Sample> {};

// Each round mounts the image, makes 25 random writes, undoes them, undoes the undo, and undoes
// the session once more. That last step matters beyond its own check: the image is made only once,
// so the next seed relies on the round ending with the original bytes.
TEST_P(UndoRestore, random_writes_then_undo_give_back_the_volume_and_the_undo_can_be_undone) {
    TAVI_REQUIRE_TOOLS("mkfs.fat", "mcopy");
    if (!std::filesystem::exists(tavi_test::samples_program())) GTEST_SKIP() << "tavi-samples is not built";
    const std::string image = make_volume(work, GetParam());
    const std::vector<uint8_t> original = tavi_test::read_file_bytes(image);
    int files = 0;
    for (unsigned seed = 1; seed <= 3; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        ASSERT_TRUE(tavi_test::mount('A', image));
        DriveParams params;
        ASSERT_EQ(read_drive_params(0, params), 1);
        FatImage fat;
        ASSERT_GE(load_fat(0, params, fat), 0);
        std::mt19937 random(seed);
        for (int k = 0; k < 25; ++k) random_write(random, params, fat, files);
        // A failed ASSERT inside random_write returns only from that function, so the loop goes
        // on; this stops the test before it judges an undo of a broken session.
        if (HasFailure()) return;
        const std::string journal = end_session();
        // The drives have to be let go before the undo runs, since an image still open for writing
        // is refused.
        platform::clear_drives();
        const std::vector<uint8_t> edited = tavi_test::read_file_bytes(image);
        // Without a real difference the comparisons below would pass even if the undo did nothing.
        ASSERT_NE(edited, original);

        const UndoRun run = undo(journal);
        ASSERT_EQ(run.status, 0) << run.out << run.err;
        EXPECT_TRUE(tavi_test::read_file_bytes(image) == original) << run.out;

        // The undo's own journal puts the session's result back.
        const std::size_t mark = run.out.find("--undo ");
        ASSERT_NE(mark, std::string::npos) << run.out;
        // The path runs from after the 7 characters of "--undo " to the end of that line. With
        // mark at 40 and the newline at 70, it starts at 47 and is 70 - 40 - 7 = 23 characters
        // long.
        const std::string undo_journal = run.out.substr(mark + 7, run.out.find('\n', mark) - mark - 7);
        const UndoRun again = undo(undo_journal);
        ASSERT_EQ(again.status, 0) << again.out << again.err;
        EXPECT_TRUE(tavi_test::read_file_bytes(image) == edited);
        // The first journal can be used again because the second undo put back exactly what its
        // session had written.
        ASSERT_EQ(undo(journal).status, 0);
        EXPECT_TRUE(tavi_test::read_file_bytes(image) == original);
    }
    // dos_file_write swallows its failures, so this total over the three seeds is what shows that
    // DOS's file services took part at all.
    EXPECT_GT(files, 0) << "no DOS file was written";
}

INSTANTIATE_TEST_SUITE_P(Volumes, UndoRestore,
                         testing::Values(Sample{"fat12", "mkfs:-F 12"}, Sample{"demo", "demo"},
                                         Sample{"fat16_2k", "fat16-2k"}, Sample{"sector_4096", "sector-4096"},
                                         Sample{"mbr_disk", "mbr-disk"}),
                         [](const testing::TestParamInfo<Sample>& info) { return std::string(info.param.name); });

// Gives each test the same finished session: the journal is closed and the drives are cleared, so
// a test that needs the volume mounted must mount it itself. A skip or a failed ASSERT in SetUp
// keeps the test body from running.
class UndoChecks : public undo_test::UndoTest {
protected:
    // A FAT12 diskette whose session wrote sectors 100 and 101 (one write) and 300.
    void SetUp() override {
        UndoTest::SetUp();
        if (!tavi_test::have_tool("mkfs.fat")) GTEST_SKIP() << "mkfs.fat is not installed";
        image = work.file("a.img");
        ASSERT_TRUE(tavi_test::make_fat_image(image, 1440, "-F 12"));
        // Read before the mount and the writes, as the state every full undo must return to;
        // edited is its counterpart, read once the session is over.
        original = tavi_test::read_file_bytes(image);
        ASSERT_TRUE(tavi_test::mount('A', image));
        const std::vector<uint8_t> two(1024, 0x11), one(512, 0x22);
        ASSERT_EQ(platform::dos_absolute_write(0, 100, 2, two.data()), 0);
        ASSERT_EQ(platform::dos_absolute_write(0, 300, 1, one.data()), 0);
        journal = end_session();
        platform::clear_drives();
        edited = tavi_test::read_file_bytes(image);
    }
    std::string image, journal;
    std::vector<uint8_t> original, edited;
};

TEST_F(UndoChecks, a_sector_changed_after_the_session_is_listed_and_only_force_restores) {
    // One changed byte, at offset 101 * 512 + 7 = 51719, is enough to make sector 101 differ from
    // the 0x11 fill the session wrote.
    write_at(image, 101 * 512 + 7, {0xEE});
    write_at(image, 2000 * 512, {0xDD});   // not the session's: left alone
    std::vector<uint8_t> changed = tavi_test::read_file_bytes(image);

    const UndoRun refused = undo(journal);
    EXPECT_EQ(refused.status, 1);
    // The newline in the searched text pins the list to sector 101 alone; if sector 2000 were
    // listed too, the text would not match.
    EXPECT_NE(refused.err.find("no longer hold what the session wrote: 101\n"), std::string::npos) << refused.err;
    EXPECT_NE(refused.err.find("nothing was restored"), std::string::npos);
    EXPECT_TRUE(tavi_test::read_file_bytes(image) == changed);

    const UndoRun forced = undo(journal, true);
    ASSERT_EQ(forced.status, 0) << forced.err;
    // Forcing puts back the old contents of sector 101, foreign byte included, while sector 2000
    // keeps its 0xDD because the journal does not cover it.
    std::vector<uint8_t> expected = original;
    expected[2000 * 512] = 0xDD;
    EXPECT_TRUE(tavi_test::read_file_bytes(image) == expected);
}

TEST_F(UndoChecks, a_dry_run_lists_the_sectors_and_writes_nothing) {
    const UndoRun run = undo(journal, false, true);
    ASSERT_EQ(run.status, 0) << run.err;
    // Neighbouring sectors are joined into a range, so 100, 101 and 300 show as two items but
    // count as 3 sectors.
    EXPECT_NE(run.out.find("would restore 3 sectors: 100-101, 300\n"), std::string::npos) << run.out;
    EXPECT_TRUE(tavi_test::read_file_bytes(image) == edited);
    // Only the session's journal is there: unlike a real undo, the dry run leaves no journal of
    // its own.
    EXPECT_EQ(undo_test::journal_files(journals).size(), 1u);
}

TEST_F(UndoChecks, undoing_twice_finds_nothing_left_to_restore) {
    ASSERT_EQ(undo(journal).status, 0);
    // The sectors no longer hold what the session wrote, yet this is not refused: they already
    // hold the old contents, which counts as success with no work to do.
    const UndoRun second = undo(journal);
    EXPECT_EQ(second.status, 0) << second.err;
    EXPECT_NE(second.out.find("nothing to restore"), std::string::npos) << second.out;
    EXPECT_TRUE(tavi_test::read_file_bytes(image) == original);
}

TEST_F(UndoChecks, a_journal_for_another_image_is_refused) {
    struct Case {
        const char* name;
        unsigned size_kb;
        const char* options;
        const char* says;
    };
    for (const Case& c : {Case{"same size, another volume", 1440, "-F 12 -n OTHER -i 1234ABCD", "not the one the session started with"},
                          Case{"another size", 720, "-F 12", "is not the volume of this journal"}}) {
        SCOPED_TRACE(c.name);
        const std::string other = work.file("other.img");
        // Both cases use the same file name, so the 1440 KB image of the first must be gone before
        // the 720 KB one is made.
        std::filesystem::remove(other);
        ASSERT_TRUE(tavi_test::make_fat_image(other, c.size_kb, c.options));
        const std::vector<uint8_t> before = tavi_test::read_file_bytes(other);
        const UndoRun run = undo(journal, false, false, other);
        EXPECT_EQ(run.status, 1);
        EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
        EXPECT_TRUE(tavi_test::read_file_bytes(other) == before);
    }
    // The image put in the journal's volume's place is refused the same way.
    ASSERT_TRUE(tavi_test::make_fat_image(work.file("third.img"), 1440, "-F 12 -n THIRD -i 0BADF00D"));
    // The rename replaces the image at the path the journal knows, and the undo below is given no
    // other path, so only the contents can reveal the swap.
    std::filesystem::rename(work.file("third.img"), image);
    EXPECT_EQ(undo(journal).status, 1);
}

TEST_F(UndoChecks, a_volume_moved_elsewhere_is_undone_where_it_is_now) {
    const std::string moved = work.file("moved.img");
    std::filesystem::rename(image, moved);
    // The last argument names the volume to undo in place of the recorded path; the contents are
    // unchanged by the rename, so no force is needed.
    const UndoRun run = undo(journal, false, false, moved);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(tavi_test::read_file_bytes(moved) == original);
}

TEST_F(UndoChecks, an_image_open_for_writing_in_the_editor_is_not_undone_under_it) {
    // SetUp has cleared the drives, so the image is mounted again to have it held open during the
    // undo.
    ASSERT_TRUE(tavi_test::mount('A', image));
    const UndoRun run = undo(journal);
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("open for writing"), std::string::npos) << run.err;
    EXPECT_TRUE(tavi_test::read_file_bytes(image) == edited);
}

TEST_F(UndoChecks, the_list_names_volume_time_and_sectors) {
    std::string out, err;
    ASSERT_EQ(platform::list_undo_journals(journals, out, err), 0) << err;
    const std::string name = std::filesystem::path(journal).filename().string();
    EXPECT_NE(out.find(name), std::string::npos) << out;
    // The expected path is made canonical because the work directory may be reached through a
    // symbolic link.
    EXPECT_NE(out.find("A:  3 sectors  " + std::filesystem::canonical(image).string()), std::string::npos) << out;
    EXPECT_EQ(out.find("cut short"), std::string::npos) << out;

    // Emptied so that the search below can match only text from the second call. A directory that
    // does not exist is reported as having no journals, with status 0.
    out.clear();
    ASSERT_EQ(platform::list_undo_journals(work.file("none"), out, err), 0);
    EXPECT_NE(out.find("no undo journals in"), std::string::npos);
}

}  // namespace
