// A journal cut short anywhere still restores every complete record; the torn last one is ignored
// and said so, and damage in the middle ends what is read of the journal.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/drive/drive_services.h"
#include "platform/drive/drive_setup.h"
#include "platform/layout/byte_order.h"
#include "platform/undo/undo_format.h"
#include "undo_fixture.h"

namespace {

using undo_test::UndoRun;
namespace fmt = platform::undo_detail;

// The offsets where the journal's records start, and where they end (the zeros of a journal
// still being written follow).
std::vector<std::size_t> record_starts(const std::vector<uint8_t>& journal) {
    std::vector<std::size_t> starts;
    // Records follow the magic bytes back to back, each a head that begins with the payload length
    // in little-endian order, then the payload, then a tail. The walk stops at a zero length or
    // when no whole head is left; the size is tested first so that the length is not read past the
    // end.
    std::size_t at = fmt::MAGIC_BYTES;
    while (at + fmt::RECORD_HEAD_BYTES <= journal.size() && load_le32(&journal[at]) != 0) {
        starts.push_back(at);
        at += fmt::RECORD_HEAD_BYTES + load_le32(&journal[at]) + fmt::RECORD_TAIL_BYTES;
    }
    // The end of the last record goes in as well, so the list has one more item than there are
    // records, and back() is where the journal's content ends.
    starts.push_back(at);
    return starts;
}

// The length must not be greater than the size of bytes.
std::vector<uint8_t> cut(const std::vector<uint8_t>& bytes, std::size_t length) {
    return std::vector<uint8_t>(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(length));
}

// The tests here start with the volume mounted and no sector written yet; original is read before
// the mount.
class UndoTorn : public undo_test::UndoTest {
protected:
    void SetUp() override {
        UndoTest::SetUp();
        if (!tavi_test::have_tool("mkfs.fat")) GTEST_SKIP() << "mkfs.fat is not installed";
        image = work.file("a.img");
        ASSERT_TRUE(tavi_test::make_fat_image(image, 360, "-F 12"));
        original = tavi_test::read_file_bytes(image);
        ASSERT_TRUE(tavi_test::mount('A', image));
    }
    // Runs the undo on copies, so a test can pair any journal bytes with any volume bytes. It also
    // allows an undo while the session still has its own image mounted, which would otherwise be
    // refused as open for writing.
    UndoRun undo_with(const std::vector<uint8_t>& journal_bytes, const std::vector<uint8_t>& volume_bytes) {
        EXPECT_TRUE(tavi_test::write_file_bytes(work.file("cut.undo"), journal_bytes));
        EXPECT_TRUE(tavi_test::write_file_bytes(work.file("cut.img"), volume_bytes));
        return undo(work.file("cut.undo"), false, false, work.file("cut.img"));
    }
    std::string image;
    std::vector<uint8_t> original;
};

TEST_F(UndoTorn, killed_during_its_last_journal_record_the_session_is_still_undone) {
    const std::vector<uint8_t> a(512, 0xA1), b(512, 0xB2);
    ASSERT_EQ(platform::dos_absolute_write(0, 10, 1, a.data()), 0);
    // Writing sector 10 twice checks that the undo goes back to the contents before the first
    // write, not to the 0xA1 bytes between the two.
    ASSERT_EQ(platform::dos_absolute_write(0, 10, 1, b.data()), 0);
    // The session is killed while it journals sector 20: the sector itself is never written.
    const std::vector<uint8_t> before_last = tavi_test::read_file_bytes(image);
    // This write does happen, to get its records. The killed session is then imitated by pairing a
    // cut journal with before_last, in which sector 20 is untouched.
    ASSERT_EQ(platform::dos_absolute_write(0, 20, 1, a.data()), 0);
    // The session is still open here, so the journal is read as it stands in mid-session, with its
    // trailing zeros.
    const std::vector<std::string> files = undo_test::journal_files(journals);
    ASSERT_EQ(files.size(), 1u);
    std::vector<uint8_t> journal = tavi_test::read_file_bytes(files[0]);
    const std::vector<std::size_t> starts = record_starts(journal);
    // Volume, old 10 + written 10, written 10 again, old 20 + written 20.
    ASSERT_EQ(starts.size(), 7u);
    EXPECT_TRUE(std::all_of(journal.begin() + static_cast<std::ptrdiff_t>(starts.back()), journal.end(),
                            [](uint8_t b) { return b == 0; }));
    const UndoRun with_zeros = undo_with(journal, tavi_test::read_file_bytes(image));
    ASSERT_EQ(with_zeros.status, 0) << with_zeros.err;
    EXPECT_EQ(with_zeros.out.find("torn"), std::string::npos) << with_zeros.out;
    EXPECT_TRUE(tavi_test::read_file_bytes(work.file("cut.img")) == original);
    // Dropping the zeros makes the journal's size the end of the last record, so the loop below
    // cuts only within real records.
    journal.resize(starts.back());
    const std::size_t last_append = starts[4];

    for (std::size_t length = last_append; length < journal.size(); ++length) {
        SCOPED_TRACE("journal cut to " + std::to_string(length) + " bytes");
        const UndoRun run = undo_with(cut(journal, length), before_last);
        ASSERT_EQ(run.status, 0) << run.out << run.err;
        EXPECT_TRUE(tavi_test::read_file_bytes(work.file("cut.img")) == original);
        // A cut at the start of either record for sector 20 leaves only whole records before it,
        // so nothing is torn; at every other length a partial record remains and must be reported.
        const bool on_a_record = length == starts[4] || length == starts[5];
        EXPECT_EQ(run.out.find("torn record") != std::string::npos, !on_a_record) << run.out;
        // No cut has an end record, so this notice is due even when no record is torn.
        EXPECT_NE(run.out.find("did not end normally"), std::string::npos);
        if (HasFailure()) return;
    }
    // A torn record with the journal's zeros after it is still only a torn record.
    std::vector<uint8_t> torn_in_zeros = cut(journal, starts[5] - 3);
    // The last three bytes of the old-contents record become zeros while the file is long enough
    // for the length in its head, so the damage cannot be noticed from the file's size.
    torn_in_zeros.resize(journal.size() + 4096, 0);
    const UndoRun in_zeros = undo_with(torn_in_zeros, before_last);
    ASSERT_EQ(in_zeros.status, 0) << in_zeros.err;
    EXPECT_NE(in_zeros.out.find("torn record"), std::string::npos) << in_zeros.out;
    EXPECT_TRUE(tavi_test::read_file_bytes(work.file("cut.img")) == original);
}

TEST_F(UndoTorn, a_journal_cut_in_its_end_record_restores_everything) {
    const std::vector<uint8_t> a(1024, 0xA1);
    ASSERT_EQ(platform::dos_absolute_write(0, 5, 2, a.data()), 0);
    const std::string path = end_session();
    const std::vector<uint8_t> journal = tavi_test::read_file_bytes(path);
    const std::vector<std::size_t> starts = record_starts(journal);
    // Once the session has ended, the journal stops exactly at its last record, with no zeros
    // after it.
    ASSERT_EQ(starts.back(), journal.size());
    const std::vector<uint8_t> edited = tavi_test::read_file_bytes(image);
    platform::clear_drives();
    // The second to last item is the start of the end record. The loop includes the full length,
    // the one case in which the notice about an abnormal end must be absent.
    for (std::size_t length = starts[starts.size() - 2]; length <= journal.size(); ++length) {
        SCOPED_TRACE("journal cut to " + std::to_string(length) + " bytes");
        const UndoRun run = undo_with(cut(journal, length), edited);
        ASSERT_EQ(run.status, 0) << run.out << run.err;
        EXPECT_TRUE(tavi_test::read_file_bytes(work.file("cut.img")) == original);
        EXPECT_EQ(run.out.find("did not end normally") != std::string::npos, length < journal.size());
    }
}

TEST_F(UndoTorn, damage_in_the_middle_ends_the_journal_there) {
    const std::vector<uint8_t> a(512, 0xA1);
    ASSERT_EQ(platform::dos_absolute_write(0, 5, 1, a.data()), 0);
    ASSERT_EQ(platform::dos_absolute_write(0, 6, 1, a.data()), 0);
    const std::string path = end_session();
    std::vector<uint8_t> journal = tavi_test::read_file_bytes(path);
    const std::vector<std::size_t> starts = record_starts(journal);
    // Records 0 to 2 are the volume and the old and written contents of sector 5, so starts[3] is
    // the first record for sector 6. Flipping a bit with XOR changes the byte whatever it held.
    journal[starts[3] + 20] ^= 0x40;   // inside the old contents of sector 6
    const UndoRun run = undo_with(journal, tavi_test::read_file_bytes(image));
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("damaged at byte " + std::to_string(starts[3])), std::string::npos) << run.out;
    std::vector<uint8_t> expected = original;
    // The old contents of sector 6 are lost with the damaged record, so that sector keeps the
    // session's 0xA1 bytes from offset 3072, while sector 5, recorded before the damage, is
    // restored.
    std::copy(a.begin(), a.end(), expected.begin() + 6 * 512);
    EXPECT_TRUE(tavi_test::read_file_bytes(work.file("cut.img")) == expected);
}

TEST_F(UndoTorn, a_journal_cut_before_its_volume_record_or_no_journal_at_all_is_refused) {
    const std::vector<uint8_t> a(512, 0xA1);
    ASSERT_EQ(platform::dos_absolute_write(0, 5, 1, a.data()), 0);
    const std::vector<uint8_t> journal = tavi_test::read_file_bytes(end_session());
    const std::vector<uint8_t> edited = tavi_test::read_file_bytes(image);
    // An empty file, a file of five bytes, and one that stops 30 bytes after the magic, where the
    // first record begins. None gives the undo a volume to work on, so each must fail with some
    // message.
    for (const std::size_t length : {std::size_t{0}, std::size_t{5}, fmt::MAGIC_BYTES + 30}) {
        const UndoRun run = undo_with(cut(journal, length), edited);
        EXPECT_EQ(run.status, 1);
        EXPECT_FALSE(run.err.empty());
    }
    // A file that was never a journal must be told apart by its contents, since it is passed under
    // the same name as the cut ones.
    const UndoRun text = undo_with(std::vector<uint8_t>{'h', 'e', 'l', 'l', 'o', ',', ' ', 'w', 'o', 'r', 'l', 'd'}, edited);
    EXPECT_EQ(text.status, 1);
    EXPECT_NE(text.err.find("no undo journal"), std::string::npos) << text.err;
}

}  // namespace
