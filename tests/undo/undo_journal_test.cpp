// What the drive table journals: each sector's old contents once, from the disk itself; nothing
// for a session that only reads; a write refused when its journal cannot be written.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <malloc.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "disk/drive_params.h"
#include "disk/fat_image.h"
#include "platform/drive/drive_services.h"
#include "platform/drive/drive_setup.h"
#include "platform/process/options.h"
#include "platform/undo/undo_format.h"
#include "support/small_disk.h"
#include "undo_fixture.h"

namespace {

using undo_test::UndoRun;
namespace fmt = platform::undo_detail;

// Writes sectors to mounted FAT images through the drive table, ends the undo session, and checks
// what reached the journal, what the session reports, and what an undo gives back. A typical test
// mounts the image, writes with dos_absolute_write, ends the session to learn the journal's path,
// parses the journal, drops the drive letters, runs the undo and compares the image byte for byte
// with a copy taken earlier. The journal mode and folder, the open session and the drive table
// belong to the process, so tests that change them midway also decide what later steps see. The
// option tests at the end use no fixture and switch the journal off themselves.
class UndoJournal : public undo_test::UndoTest {
protected:
    void SetUp() override {
        UndoTest::SetUp();
        // The skip returns from here, so the test body never runs with an empty image path;
        // TearDown still runs, which is why the base SetUp comes first.
        if (!tavi_test::have_tool("mkfs.fat")) GTEST_SKIP() << "mkfs.fat is not installed";
        image = work.file("a.img");
        ASSERT_TRUE(tavi_test::make_fat_image(image, 720, "-F 12"));
        original = tavi_test::read_file_bytes(image);
    }
    // Keeps the journal's bytes in the fixture, because a parsed block gives its old contents as
    // an offset (old_at) into them. A second call replaces them, so offsets from an earlier parse
    // must be used before it.
    fmt::ParsedJournal parsed(const std::string& path) {
        bytes = tavi_test::read_file_bytes(path);
        return fmt::parse_journal(bytes);
    }
    std::string image;
    // original is the image as mkfs.fat made it, the reference after an undo; bytes is the journal
    // that parsed() read last.
    std::vector<uint8_t> original, bytes;
};

TEST_F(UndoJournal, a_session_that_only_reads_makes_no_journal_and_no_folder) {
    ASSERT_TRUE(tavi_test::mount('A', image));
    std::vector<uint8_t> sector(512);
    for (uint32_t s = 0; s < 50; ++s) ASSERT_EQ(platform::dos_absolute_read(0, s, 1, sector.data()), 0);
    // A reset with nothing written must not start a journal either.
    ASSERT_EQ(platform::dos_disk_reset(), 0);
    const platform::UndoSessionEnd end = platform::end_undo_session();
    EXPECT_TRUE(end.journals.empty());
    EXPECT_TRUE(platform::undo_session_report(end).empty());
    // SetUp merely names this folder and does not create it, so its existence would mean that the
    // reads had made it.
    EXPECT_FALSE(std::filesystem::exists(journals));
}

TEST_F(UndoJournal, rewrites_of_a_sector_add_only_checksums_and_the_old_contents_come_from_the_disk) {
    ASSERT_TRUE(tavi_test::mount('A', image));
    // A scan fills the read-ahead window; another program then writes sector 40, which the window
    // does not know. The journal must take what the disk holds.
    std::vector<uint8_t> sector(512);
    // The reads stop at sector 39, right before the sector that changes behind the drive table's
    // back.
    for (uint32_t s = 30; s < 40; ++s) ASSERT_EQ(platform::dos_absolute_read(0, s, 1, sector.data()), 0);
    const int fd = ::open(image.c_str(), O_WRONLY | O_CLOEXEC);
    const std::vector<uint8_t> outside(512, 0x0E);
    // Goes through a descriptor of its own, at byte 40 * 512 = 20480, so the drive table gets no
    // word of the change.
    ASSERT_EQ(::pwrite(fd, outside.data(), 512, 40 * 512), 512);
    ::close(fd);
    // Taken after the outside write: the undo must bring back the 0x0E bytes in sector 40, not
    // what mkfs.fat left there.
    const std::vector<uint8_t> disk_before = tavi_test::read_file_bytes(image);

    // Three writes of 1024 bytes each cover sectors 40 and 41. The fill differs each time, so the
    // checksum of the last write (0x43) cannot be mistaken for an earlier one.
    for (uint8_t fill : {0x41, 0x42, 0x43}) {
        const std::vector<uint8_t> mine(1024, fill);
        ASSERT_EQ(platform::dos_absolute_write(0, 40, 2, mine.data()), 0);
    }
    // Must be read before the undo, since the last checksum is compared with these bytes.
    const std::vector<uint8_t> edited = tavi_test::read_file_bytes(image);
    const std::vector<platform::UndoJournalNote> notes = platform::end_undo_session().journals;
    ASSERT_EQ(notes.size(), 1u);
    // Counts distinct sectors: three writes of two sectors give 2, not 6.
    EXPECT_EQ(notes[0].sectors, 2u);
    EXPECT_EQ(notes[0].drive, "A:");
    const fmt::ParsedJournal journal = parsed(notes[0].journal);
    ASSERT_TRUE(journal.is_journal);
    EXPECT_TRUE(journal.ended);
    EXPECT_EQ(journal.torn_bytes, 0u);
    ASSERT_EQ(journal.blocks.size(), 2u);
    // Blocks are keyed by their sector number in the volume.
    const fmt::BlockHistory& h = journal.blocks.at(40);
    EXPECT_EQ(h.writes, 3u);
    EXPECT_EQ(h.last_crc, fmt::crc32(&edited[40 * 512], 512));
    // Follows old_at into the journal's own bytes. Finding the mkfs.fat contents here instead of
    // 0x0E would mean that the old contents came from the stale read-ahead window.
    EXPECT_TRUE(std::equal(outside.begin(), outside.end(), bytes.begin() + static_cast<std::ptrdiff_t>(h.old_at)));
    // volume record, one old record for both sectors with its checksums, two more checksums, end
    EXPECT_EQ(journal.records, 6u);

    platform::clear_drives();
    ASSERT_EQ(undo(notes[0].journal).status, 0);
    EXPECT_TRUE(tavi_test::read_file_bytes(image) == disk_before);
}

// The journal remembers which blocks it holds. It kept a bit for every block of the volume from
// the first write on: 512 MB for a 2 TB FAT32 volume, on top of the session's two FAT images.
// Now what it keeps grows with the blocks written.
TEST_F(UndoJournal, a_write_to_a_2_tb_volume_keeps_no_bit_for_every_block) {
    const std::string huge = work.file("huge.img");
    // 2^41 bytes are 2^32 sectors of 512 bytes; one bit for each would take 2^29 bytes, the 512 MB
    // named above.
    constexpr uint64_t TWO_TB = uint64_t{2} << 40;
    {
        const int fd = ::open(huge.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
        ASSERT_GE(fd, 0);
        // ftruncate sets the length without writing data, so the file takes next to no disk space.
        // The result is kept in a flag so that the descriptor is closed before the skip leaves the
        // test.
        const bool sized = ::ftruncate(fd, static_cast<off_t>(TWO_TB)) == 0;
        ::close(fd);
        if (!sized) GTEST_SKIP() << "the file system takes no sparse file of 2 TB";
    }
    ASSERT_TRUE(tavi_test::mount('A', huge));
    // Taken after the mount, so that what mounting allocates is not charged to the writes.
    const struct mallinfo2 before = ::mallinfo2();
    const std::vector<uint8_t> mine(512, 0x5A);
    // 2^32 - 1 = 4294967295, the highest sector number a uint32_t can hold.
    const uint32_t last = static_cast<uint32_t>(TWO_TB / 512 - 1);
    // The first sector, one far inside and the last: memory that grew with the highest sector
    // number would show as much as memory that grew with the volume.
    for (const uint32_t sector : {0u, 12345678u, last}) ASSERT_EQ(platform::dos_absolute_write(0, sector, 1, mine.data()), 0);
    const struct mallinfo2 after = ::mallinfo2();
    // Large blocks are mapped outside the heap and counted in hblkhd, not in uordblks. A big
    // bitmap would be missed without that second term.
    const std::size_t grown = (after.uordblks + after.hblkhd) - (before.uordblks + before.hblkhd);
    EXPECT_LT(grown, std::size_t{16} << 20) << "bytes the writes took";
    const std::vector<platform::UndoJournalNote> notes = platform::end_undo_session().journals;
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes[0].sectors, 3u);
    const fmt::ParsedJournal journal = parsed(notes[0].journal);
    ASSERT_TRUE(journal.is_journal);
    EXPECT_EQ(journal.blocks.size(), 3u);
    // The last sector starts at a byte offset far beyond 32 bits, so this also shows that its
    // number came through the journal uncut.
    EXPECT_EQ(journal.blocks.count(last), 1u);
    platform::clear_drives();
}

TEST_F(UndoJournal, journal_folder_and_file_are_the_users_alone) {
    ASSERT_TRUE(tavi_test::mount('A', image));
    const std::vector<uint8_t> mine(512, 0x41);
    ASSERT_EQ(platform::dos_absolute_write(0, 3, 1, mine.data()), 0);
    // Looked up while the session is still open: the journal exists as soon as the first write has
    // returned.
    const std::vector<std::string> files = undo_test::journal_files(journals);
    ASSERT_EQ(files.size(), 1u);
    struct stat folder {}, file {};
    ASSERT_EQ(::stat(journals.c_str(), &folder), 0);
    ASSERT_EQ(::stat(files[0].c_str(), &file), 0);
    // The mask drops the file type bits and leaves the permissions, which must match exactly: no
    // access for group or others.
    EXPECT_EQ(folder.st_mode & 0777, 0700u);
    EXPECT_EQ(file.st_mode & 0777, 0600u);
    // The journal's name carries the image's file name and the drive letter, so a user can tell
    // journals apart in the folder.
    EXPECT_NE(files[0].find("-a.img-A-"), std::string::npos) << files[0];
    EXPECT_EQ(files[0].substr(files[0].size() - 5), ".undo");
}

// A folder others may write (sticky ones aside, where each keeps their own) or that belongs to
// another user could have a journal replaced after the session: no journal goes there.
TEST_F(UndoJournal, a_journal_folder_others_could_change_takes_no_journal) {
    // other_owner hands the folder to a different user id; taken says whether the write, and with
    // it the journal, is expected to go through.
    struct Case {
        const char* name;
        mode_t mode;
        bool other_owner;
        bool taken;
    };
    for (const Case& c : {Case{"writable by all", 0777, false, false}, Case{"writable by the group", 0770, false, false},
                          Case{"sticky, writable by all", 01777, false, true},
                          Case{"another user's", 0700, true, false}}) {
        SCOPED_TRACE(c.name);
        if (c.other_owner && ::geteuid() != 0) continue;   // only root can give a folder away
        // The mode is printed in decimal, so 0777 gives "shared-511" and the last case
        // "shared-448-o". The names differ, which mkdir needs because it fails on a folder that
        // exists.
        const std::string folder = work.file(std::string("shared-") + std::to_string(c.mode) + (c.other_owner ? "-o" : ""));
        ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
        // mkdir's mode is cut by the umask (022 would turn 0777 into 0755), so the exact mode,
        // sticky bit included, is set separately.
        ASSERT_EQ(::chmod(folder.c_str(), c.mode), 0);
        if (c.other_owner) {
            ASSERT_EQ(::chown(folder.c_str(), 65534, 65534), 0);
        }
        platform::set_undo_journal(platform::UndoJournal::On, folder);
        ASSERT_TRUE(tavi_test::mount('A', image));
        const std::vector<uint8_t> mine(512, 0x41);
        // A refused folder must fail the write itself: the image may not change when its old
        // contents have nowhere to go.
        EXPECT_EQ(platform::dos_absolute_write(0, 3, 1, mine.data()), c.taken ? 0 : -1) << platform::last_io_failure();
        EXPECT_EQ(undo_test::journal_files(folder).size(), c.taken ? 1u : 0u);
        if (!c.taken) {
            // The message has to name the folder, or the user could not tell which one to correct.
            EXPECT_NE(std::string(platform::last_io_failure()).find(folder), std::string::npos) << platform::last_io_failure();
            EXPECT_TRUE(tavi_test::read_file_bytes(image) == original);
        }
        // The letter is dropped and the session ended before the image is rewritten, so the next
        // case starts with its own session and the original bytes. The sticky case needs this, as
        // its write went through.
        platform::clear_drives();
        platform::end_undo_session();
        ASSERT_TRUE(tavi_test::write_file_bytes(image, original));
    }
}

TEST_F(UndoJournal, a_sector_unreadable_before_its_write_is_left_as_it_is_by_the_undo) {
    // bad=60 makes sector 60 unreadable through the drive, while the write below still succeeds on
    // it.
    ASSERT_TRUE(tavi_test::mount('A', image, ",bad=60"));
    const std::vector<uint8_t> mine(3 * 512, 0x41);
    ASSERT_EQ(platform::dos_absolute_write(0, 59, 3, mine.data()), 0);
    const std::string journal = end_session();
    platform::clear_drives();
    const UndoRun run = undo(journal);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("could not be read before the session, left as they are: 60\n"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("restored 2 sectors: 59, 61\n"), std::string::npos) << run.out;
    std::vector<uint8_t> expected = original;
    // With no old contents to put back, sector 60 (bytes 30720 to 31231) keeps the 0x41 of the
    // write, while its neighbours return to the original.
    std::fill(expected.begin() + 60 * 512, expected.begin() + 61 * 512, 0x41);
    EXPECT_TRUE(tavi_test::read_file_bytes(image) == expected);
}

// A write larger than the pieces its old contents go to the journal in (1 MB), with an
// unreadable sector in the middle of it: every sector's old contents are in the journal, in
// order, and the undo gives back the volume exactly but for the sector nobody could read.
TEST_F(UndoJournal, a_bulk_write_is_journaled_in_pieces_and_undone_exactly) {
    constexpr uint32_t FIRST = 20, COUNT = 6000;   // 3 MB of a 4 MB volume
    const std::string big = work.file("big.img");
    ASSERT_TRUE(tavi_test::make_fat_image(big, 4096, "-F 12"));
    const std::vector<uint8_t> before = tavi_test::read_file_bytes(big);
    ASSERT_TRUE(tavi_test::mount('A', big, ",bad=900"));
    std::vector<uint8_t> mine(COUNT * 512);
    // i * 7 repeats every 256 bytes and would make all sectors alike; adding the sector index i >>
    // 9 makes neighbours differ. Sector 900 is index 880 here and starts with 880 mod 256 = 112.
    for (std::size_t i = 0; i < mine.size(); ++i) mine[i] = static_cast<uint8_t>(i * 7 + (i >> 9));
    ASSERT_EQ(platform::dos_absolute_write(0, FIRST, COUNT, mine.data()), 0);
    ASSERT_EQ(platform::dos_absolute_write(0, FIRST, COUNT, mine.data()), 0);   // checksums only
    const std::string journal = end_session();
    const fmt::ParsedJournal read = parsed(journal);
    ASSERT_TRUE(read.is_journal) << read.problem;
    EXPECT_FALSE(read.damaged);
    // Sectors map to blocks one to one, however the old contents were split into records; the
    // unreadable sector counts too.
    EXPECT_EQ(read.blocks.size(), COUNT);
    EXPECT_TRUE(read.blocks.at(900).unreadable);
    EXPECT_EQ(read.blocks.at(FIRST).writes, 2u);
    platform::clear_drives();
    const UndoRun run = undo(journal);
    ASSERT_EQ(run.status, 0) << run.err;
    std::vector<uint8_t> expected = before;
    // The write began at sector 20, so sector 900 lies at index 880 of mine. Its new contents are
    // the one expected difference from the volume before the session.
    std::copy(mine.begin() + (900 - FIRST) * 512, mine.begin() + (901 - FIRST) * 512, expected.begin() + 900 * 512);
    EXPECT_TRUE(tavi_test::read_file_bytes(big) == expected);
}

// store_fat writes the FAT one sector a call as one batch: the journal holds the old contents of
// every FAT sector of both copies and one write of each, the store is durable when it returns,
// and the undo gives back the FAT as it was.
TEST_F(UndoJournal, a_fat_store_is_journaled_as_one_batch_and_undone_exactly) {
    ASSERT_TRUE(tavi_test::mount('A', image));
    DriveParams params;
    FatImage fat;
    // The success values differ: read_drive_params and store_fat are checked for 1, load_fat for
    // anything not negative.
    ASSERT_EQ(read_drive_params(0, params), 1);
    ASSERT_GE(load_fat(0, params, fat), 0);
    // Changes clusters 2, 5, 8 and so on. A FAT12 entry takes 1.5 bytes, so there is an altered
    // entry every 4.5 bytes and the changes spread over the whole part of the FAT in use.
    for (uint32_t c = 2; c <= params.highest_cluster; c += 3) fat.entries[c] = 0xFF7;
    ASSERT_EQ(store_fat(0, params, fat), 1);
    const std::vector<uint8_t> stored = tavi_test::read_file_bytes(image);
    // Guards against an empty success: if the store changed nothing, the comparison after the undo
    // would prove nothing.
    EXPECT_FALSE(stored == original);
    const std::string journal = end_session();
    const fmt::ParsedJournal read = parsed(journal);
    ASSERT_TRUE(read.is_journal) << read.problem;
    EXPECT_EQ(read.blocks.size(), 2u * params.sectors_per_fat);
    // The second copy of the FAT follows the first directly, so one run of numbers from
    // reserved_sectors on covers both.
    for (uint32_t k = 0; k < 2u * params.sectors_per_fat; ++k) {
        const auto found = read.blocks.find(params.reserved_sectors + k);
        ASSERT_NE(found, read.blocks.end()) << "FAT sector " << k;
        EXPECT_EQ(found->second.writes, 1u) << "FAT sector " << k;
    }
    platform::clear_drives();
    const UndoRun run = undo(journal);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(tavi_test::read_file_bytes(image) == original);
}

TEST_F(UndoJournal, a_journal_that_cannot_be_made_stops_the_write_unless_the_journal_is_off) {
    // A folder cannot be made beneath a plain file, not even by root, so this fails the same way
    // for any user, unlike a folder without write permission.
    ASSERT_TRUE(tavi_test::write_file_bytes(work.file("plain"), {'x'}));
    platform::set_undo_journal(platform::UndoJournal::On, work.file("plain") + "/undo");
    ASSERT_TRUE(tavi_test::mount('A', image));
    const std::vector<uint8_t> mine(512, 0x41);
    EXPECT_EQ(platform::dos_absolute_write(0, 3, 1, mine.data()), -1);
    const std::string why = platform::last_io_failure();
    // rfind with position 0 matches at the start alone, so this checks how the message begins and
    // leaves the system's reason after it open.
    EXPECT_EQ(why.rfind("write error: cannot make the folder " + work.file("plain"), 0), 0u) << why;
    EXPECT_TRUE(tavi_test::read_file_bytes(image) == original);
    const platform::UndoSessionEnd end = platform::end_undo_session();
    EXPECT_TRUE(end.journals.empty());
    // The refused write leaves no journal, but the session remembers the failure so that the
    // report at the end can tell the user.
    ASSERT_EQ(end.failures.size(), 1u);
    EXPECT_NE(platform::undo_session_report(end).find("a write was refused: cannot make the folder"), std::string::npos);

    // The drive stays mounted: switching the mode is enough for the same write to go through,
    // without a journal and without making the folder named here.
    platform::set_undo_journal(platform::UndoJournal::Off, journals);
    EXPECT_EQ(platform::dos_absolute_write(0, 3, 1, mine.data()), 0);
    EXPECT_TRUE(platform::end_undo_session().journals.empty());
    EXPECT_FALSE(std::filesystem::exists(journals));
}

TEST_F(UndoJournal, a_full_disk_under_the_journal_stops_new_writes_and_keeps_the_journal_whole) {
    // Only the journal goes to the small file system. The image stays in the work folder, so a
    // failing write can be blamed on the journal's lack of room.
    tavi_test::SmallFileSystem fs(dir.file("fs"), 256);
    if (!fs.ok()) GTEST_SKIP() << fs.why();
    platform::set_undo_journal(platform::UndoJournal::On, fs.file("undo"));
    ASSERT_TRUE(tavi_test::mount('A', image));
    const std::vector<uint8_t> mine(512, 0x41);
    // Creates the journal while there is still room, so that the later refusal concerns its growth
    // and not its creation.
    ASSERT_EQ(platform::dos_absolute_write(0, 3, 1, mine.data()), 0);
    ASSERT_TRUE(fs.fill());
    // The journal has room ahead for a while; the write that needs it to grow is refused.
    const std::vector<uint8_t> many(64 * 512, 0x42);
    bool refused = false;
    // Each round takes 64 sectors not written before, because a rewrite would add mere checksums.
    // Up to eight rounds cover sectors 100 to 611, 256 KB of old contents, well inside the 1440
    // sectors of the image.
    for (uint32_t first = 100; first < 100 + 8 * 64 && !refused; first += 64) {
        const std::vector<uint8_t> before = tavi_test::read_file_bytes(image);
        refused = platform::dos_absolute_write(0, first, 64, many.data()) != 0;
        if (refused) {
            EXPECT_NE(std::string(platform::last_io_failure()).find("No space left on device"), std::string::npos)
                << platform::last_io_failure();
            // A refusal is all or nothing: none of the 64 sectors may have changed, even if the
            // journal had room for some of them.
            EXPECT_TRUE(tavi_test::read_file_bytes(image) == before);
        }
    }
    EXPECT_TRUE(refused);

    const std::vector<std::string> files = undo_test::journal_files(fs.file("undo"));
    ASSERT_EQ(files.size(), 1u);
    // The journal is copied out before the session is ended, as it stands right after the refused
    // write.
    const std::string kept = work.file("kept.undo");
    std::filesystem::copy_file(files[0], kept);
    platform::clear_drives();
    // Points the journal folder away from the full file system, so that nothing journaled during
    // the undo has to find room there.
    platform::set_undo_journal(platform::UndoJournal::On, journals);
    const UndoRun run = undo(kept);
    ASSERT_EQ(run.status, 0) << run.out << run.err;
    // The refused write must not leave half a record at the journal's end; the undo would mention
    // a torn one.
    EXPECT_EQ(run.out.find("torn"), std::string::npos) << run.out;
    EXPECT_TRUE(tavi_test::read_file_bytes(image) == original);
}

TEST_F(UndoJournal, the_session_report_names_each_journal_and_its_undo_command) {
    ASSERT_TRUE(tavi_test::mount('A', image));
    // The same image under a second, read-only letter: it adds neither a journal nor a line of its
    // own to the report.
    ASSERT_TRUE(tavi_test::mount('B', image, ",ro"));
    const std::vector<uint8_t> mine(512, 0x41);
    ASSERT_EQ(platform::dos_absolute_write(0, 3, 1, mine.data()), 0);
    const platform::UndoSessionEnd end = platform::end_undo_session();
    ASSERT_EQ(end.journals.size(), 1u);
    const std::string report = platform::undo_session_report(end);
    EXPECT_NE(report.find("tavi: the writes to A: (" + std::filesystem::canonical(image).string() + ", 1 sector) are journaled in " +
                          end.journals[0].journal + "\n"),
              std::string::npos)
        << report;
    EXPECT_NE(report.find("tavi:   undo them with: tavi --undo " + end.journals[0].journal + "\n"), std::string::npos)
        << report;
    // A single quote cannot stand inside single quotes in a shell, so the quoting is closed, an
    // escaped quote added and the quoting opened again. This keeps the printed undo command fit to
    // paste.
    EXPECT_EQ(platform::shell_quoted("/tmp/it's here"), "'/tmp/it'\\''s here'");
}

TEST_F(UndoJournal, two_letters_on_one_volume_keep_one_journal) {
    ASSERT_TRUE(tavi_test::mount('A', image));
    ASSERT_TRUE(tavi_test::mount('B', image));
    const std::vector<uint8_t> first(512, 0x41), second(1024, 0x42);
    ASSERT_EQ(platform::dos_absolute_write(0, 3, 1, first.data()), 0);
    // Drive 1 is B. Sector 3 already holds A's 0x41 by now; a separate journal for B would record
    // that as the old contents, and undoing it would not lead back to the original.
    ASSERT_EQ(platform::dos_absolute_write(1, 3, 2, second.data()), 0);
    const std::string journal = end_session();
    platform::clear_drives();
    const UndoRun run = undo(journal);
    ASSERT_EQ(run.status, 0) << run.err;
    // Sector 3 was written through both letters but is restored once, and neighbouring sectors are
    // printed as a range.
    EXPECT_NE(run.out.find("restored 2 sectors: 3-4\n"), std::string::npos) << run.out;
    EXPECT_TRUE(tavi_test::read_file_bytes(image) == original);
}

// One command line without the program's name, and the beginning of the message expected when it
// is refused.
struct OptionCase {
    std::vector<const char*> arguments;
    const char* error;   // nullptr: accepted
};

TEST(UndoOptions, the_undo_options_go_together_as_they_should) {
    const OptionCase cases[] = {
        {{"--undo", "j.undo"}, nullptr},
        {{"--undo", "j.undo", "--force", "--dry-run", "img"}, nullptr},
        {{"--undo-list", "--undo-dir", "/tmp/x"}, nullptr},
        {{"--no-undo"}, nullptr},
        {{"--force"}, "--force goes with --undo JOURNAL"},
        {{"--dry-run"}, "--dry-run goes with --undo JOURNAL"},
        {{"--undo", "j.undo", "--undo-list"}, "--undo and --undo-list cannot go together"},
        {{"--undo", "j.undo", "--no-undo"}, "--no-undo cannot go with --undo"},
        {{"--undo", "j.undo", "a", "b"}, "--undo takes one volume after its journal"},
        {{"--undo"}, "--undo needs a value"},
        {{"--undo-dir"}, "--undo-dir needs a value"},
    };
    for (const OptionCase& c : cases) {
        // The parser takes argv as main receives it, program name first and char* throughout,
        // hence the casts on the literals.
        std::vector<char*> argv{const_cast<char*>("tavi")};
        for (const char* a : c.arguments) argv.push_back(const_cast<char*>(a));
        platform::StartOptions options;
        std::string error;
        const bool ok = platform::parse_start_options(static_cast<int>(argv.size()), argv.data(), options, error);
        EXPECT_EQ(ok, c.error == nullptr) << c.arguments[0] << ": " << error;
        if (c.error) {
            // Compares the beginning alone, so a message may go on with further details.
            EXPECT_EQ(error.rfind(c.error, 0), 0u) << error;
        }
    }
    // Parsing stores the undo settings for the whole process, and no fixture resets them here.
    platform::set_undo_journal(platform::UndoJournal::Off, "");
}

TEST(UndoOptions, the_undo_folder_is_absolute_and_defaults_to_the_state_folder) {
    std::vector<char*> argv{const_cast<char*>("tavi"), const_cast<char*>("--undo-dir=rel/dir/")};
    platform::StartOptions options;
    std::string error;
    ASSERT_TRUE(platform::parse_start_options(2, argv.data(), options, error)) << error;
    // The relative folder is fixed against the current directory at once, and its trailing slash
    // is dropped.
    EXPECT_EQ(platform::undo_journal_folder(), (std::filesystem::current_path() / "rel/dir").string());
    // An empty folder name clears the one given by the option and brings back the default, which
    // is looked up in the environment.
    platform::set_undo_journal(platform::UndoJournal::On, "");
    ::setenv("XDG_STATE_HOME", "/state/here", 1);
    EXPECT_EQ(platform::undo_journal_folder(), "/state/here/tavi/undo");
    ::setenv("XDG_STATE_HOME", "relative", 1);
    ::setenv("HOME", "/home/someone", 1);
    // A relative XDG_STATE_HOME is ignored, as if unset, and the default under HOME is used.
    EXPECT_EQ(platform::undo_journal_folder(), "/home/someone/.local/state/tavi/undo");
    platform::set_undo_journal(platform::UndoJournal::Off, "");
}

}  // namespace
