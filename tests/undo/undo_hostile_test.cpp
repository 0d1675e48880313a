// Journals of bytes this program never wrote: whatever their records say, an undo writes only
// inside the volume the journal names, and their lengths cost no more than their bytes.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/undo/undo_format.h"
#include "undo_fixture.h"

namespace {

using undo_test::UndoRun;
namespace fmt = platform::undo_detail;

constexpr uint64_t IMAGE_BYTES = 64 * 1024;

class UndoHostile : public undo_test::UndoTest {
protected:
    void SetUp() override {
        UndoTest::SetUp();
        image = work.file("a.img");
        original.assign(IMAGE_BYTES, 0);
        for (std::size_t k = 0; k < original.size(); ++k) original[k] = static_cast<uint8_t>(k * 7);
        ASSERT_TRUE(tavi_test::write_file_bytes(image, original));
    }

    // A journal for the image: its volume from offset on, then the given records.
    std::string journal_of(uint64_t offset, uint64_t size, const std::vector<uint8_t>& records) {
        fmt::JournalHead head;
        head.created = 1;
        head.volume.path = std::filesystem::canonical(image).string();
        head.volume.offset = offset;
        head.volume.size = size;
        head.volume.file_bytes = IMAGE_BYTES;
        head.volume.boot_crc = fmt::crc32(original.data() + offset, fmt::BLOCK_BYTES);
        std::vector<uint8_t> bytes(fmt::JOURNAL_MAGIC, fmt::JOURNAL_MAGIC + fmt::MAGIC_BYTES);
        fmt::append_record(bytes, fmt::RecordType::Volume, fmt::encode_head(head));
        bytes.insert(bytes.end(), records.begin(), records.end());
        const std::string path = work.file("hostile.undo");
        EXPECT_TRUE(tavi_test::write_file_bytes(path, bytes));
        return path;
    }

    std::string image;
    std::vector<uint8_t> original;
};

// Old contents at a volume offset, and the checksums of what is there now, as if the session
// had written it: the undo takes the block for the session's.
std::vector<uint8_t> old_and_written(uint64_t offset, const uint8_t* now) {
    const std::vector<uint8_t> old(fmt::BLOCK_BYTES, 0xAA);
    std::vector<uint8_t> records;
    fmt::append_record(records, fmt::RecordType::Old, fmt::encode_old(offset, old.data(), old.size()));
    fmt::append_record(records, fmt::RecordType::Written, fmt::encode_written(offset, now, fmt::BLOCK_BYTES));
    return records;
}

TEST_F(UndoHostile, records_outside_the_volume_write_nothing_there) {
    const uint64_t part = 16 * 1024;        // a partition of 16 KiB at 16 KiB
    const std::vector<uint8_t> zeros(fmt::BLOCK_BYTES, 0);
    struct Case {
        const char* name;
        uint64_t volume_offset, volume_size, record_offset;
        const uint8_t* now;   // what the block the record names holds, or null: past the file
    };
    for (const Case& c : {
             Case{"past the end of the image", 0, IMAGE_BYTES, IMAGE_BYTES, zeros.data()},
             Case{"far past the end of the image", 0, IMAGE_BYTES, uint64_t{1} << 30, zeros.data()},
             Case{"in the next partition", part, part, part, original.data() + 2 * part},
             Case{"wrapping round to the partition table", part, part, uint64_t{0} - part, original.data()},
         }) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(tavi_test::write_file_bytes(image, original));
        const std::string journal = journal_of(c.volume_offset, c.volume_size, old_and_written(c.record_offset, c.now));
        for (bool force : {false, true}) {
            const UndoRun run = undo(journal, force);
            ASSERT_EQ(std::filesystem::file_size(image), IMAGE_BYTES) << run.out << run.err;
            EXPECT_TRUE(tavi_test::read_file_bytes(image) == original) << run.out << run.err;
        }
    }
}

TEST_F(UndoHostile, a_volume_that_reaches_past_its_image_is_refused) {
    const std::vector<uint8_t> now(original.begin() + 512, original.begin() + 1024);
    const std::string journal = journal_of(32 * 1024, 64 * 1024, old_and_written(512, now.data()));
    const UndoRun run = undo(journal, true);
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("is not the volume of this journal"), std::string::npos) << run.err;
    EXPECT_TRUE(tavi_test::read_file_bytes(image) == original);
}

TEST_F(UndoHostile, a_huge_unreadable_length_costs_no_more_than_its_bytes) {
    std::vector<uint8_t> records;
    fmt::append_record(records, fmt::RecordType::Unreadable, fmt::encode_unreadable(0, 0xFFFFFE00u));
    const std::string journal = journal_of(0, IMAGE_BYTES, records);
    std::vector<uint8_t> bytes = tavi_test::read_file_bytes(journal);
    const fmt::ParsedJournal parsed = fmt::parse_journal(bytes);
    EXPECT_LE(parsed.blocks.size(), IMAGE_BYTES / fmt::BLOCK_BYTES);
    const UndoRun run = undo(journal, true);
    EXPECT_TRUE(tavi_test::read_file_bytes(image) == original) << run.out << run.err;
}

// A file far larger than any journal (sparse here: it costs no disk) is refused, not read into
// memory, by the undo and by the list, which goes on to the other journals.
TEST_F(UndoHostile, a_journal_too_large_to_be_one_is_refused_without_reading_it) {
    const std::string journal = journal_of(0, IMAGE_BYTES, {});
    const std::string huge = journals + "/huge.undo";
    std::filesystem::create_directories(journals);
    ASSERT_TRUE(tavi_test::write_file_bytes(huge, tavi_test::read_file_bytes(journal)));
    std::filesystem::resize_file(huge, uint64_t{1} << 40);
    const UndoRun run = undo(huge);
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("too large for an undo journal"), std::string::npos) << run.err;
    std::filesystem::copy_file(journal, journals + "/small.undo");
    std::string out, err;
    EXPECT_EQ(platform::list_undo_journals(journals, out, err), 0) << err;
    EXPECT_NE(out.find("huge.undo  ("), std::string::npos) << out;
    EXPECT_NE(out.find("small.undo  "), std::string::npos) << out;
}

// The volume's path and the journal it undid are the journal's bytes, and names in the folder
// are anyone's: what would act on the terminal (an escape sequence, a bell) is not printed.
TEST_F(UndoHostile, what_a_journal_names_reaches_the_terminal_without_its_control_characters) {
    fmt::JournalHead head;
    head.volume.path = "/no/such\x1b]2;title\x07\x1b[2J.img";
    head.volume.origin = "/was\x1b[31m.undo";
    std::vector<uint8_t> bytes(fmt::JOURNAL_MAGIC, fmt::JOURNAL_MAGIC + fmt::MAGIC_BYTES);
    fmt::append_record(bytes, fmt::RecordType::Volume, fmt::encode_head(head));
    std::filesystem::create_directories(journals);
    ASSERT_TRUE(tavi_test::write_file_bytes(journals + "/named\x1b[5m.undo", bytes));
    std::string out, err;
    EXPECT_EQ(platform::list_undo_journals(journals, out, err), 0) << err;
    const UndoRun run = undo(journals + "/named\x1b[5m.undo");
    for (const std::string& text : {out, err, run.out, run.err}) {
        EXPECT_EQ(text.find_first_of("\x1b\x07"), std::string::npos) << text;
    }
    EXPECT_NE(out.find("/no/such?]2;title??[2J.img"), std::string::npos) << out;
    EXPECT_NE(run.err.find("/no/such?]2;title"), std::string::npos) << run.err;
}

}  // namespace
