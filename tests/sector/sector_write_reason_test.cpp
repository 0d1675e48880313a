// A write that fails says why in the notice that reports it: a read-only drive and an undo
// journal that cannot be kept used to show only "Can not write to disk.", the real reason
// coming (for the journal) when the editor ended, or never (for the read-only image).
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "platform/drive/drive_services.h"
#include "platform/undo/undo.h"
#include "sector_fixture.h"
#include "support/box_text.h"

namespace sector_test {
namespace {

constexpr uint32_t DATA_SECTOR = 40;

class WriteReason : public SectorEditorTest {
protected:
    void SetUp() override {
        SectorEditorTest::SetUp();
        make_volume(1440, "-F 12");
    }
    void TearDown() override {
        platform::set_undo_journal(platform::UndoJournal::Off, "");
        SectorEditorTest::TearDown();
    }
    // Changes the first byte of the sector and answers yes to the write.
    void try_to_write() { run_until_keys_run_out(DATA_SECTOR, {hl::fn(1), hl::ENTER, hl::ch('A'), hl::ch('A'), hl::ENTER, hl::fn(7), hl::ch('y')}); }
};

TEST_F(WriteReason, a_refused_write_names_its_reason_in_the_notice) {
    const std::string blocked = dir.file("not-a-folder");
    ASSERT_TRUE(tavi_test::write_file_bytes(blocked, {'x'}));
    struct Case {
        const char* mount_options;
        std::string undo_folder;   // "" for no journal
        const char* reason;
    };
    const Case cases[] = {
        {",ro", "", "write protected: the drive was given with ,ro"},
        {"", blocked + "/undo", "write error: cannot make the folder"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reason);
        platform::set_undo_journal(c.undo_folder.empty() ? platform::UndoJournal::Off : platform::UndoJournal::On,
                                   c.undo_folder);
        load(c.mount_options);
        try_to_write();
        EXPECT_EQ(box_text(NOTICE_ROW), "Can not write to disk.");
        EXPECT_EQ(tavi_test::box_reason(NOTICE_ROW).rfind(c.reason, 0), 0u) << tavi_test::box_reason(NOTICE_ROW);
    }
}

// The reason belongs to the write just refused: a notice after the next key has none.
TEST_F(WriteReason, a_notice_after_another_key_shows_no_old_reason) {
    load(",ro");
    std::vector<uint8_t> sector(512);
    EXPECT_NE(platform::dos_absolute_write(0, DATA_SECTOR, 1, sector.data()), 0);
    EXPECT_FALSE(platform::refused_write_reason().empty());
    // F4 then a sector number past the end: the editor's notice about the number.
    run_until_keys_run_out(DATA_SECTOR, {hl::fn(4), hl::ch('9'), hl::ch('9'), hl::ch('9'), hl::ch('9'), hl::ch('9'), hl::ENTER});
    EXPECT_FALSE(box_text(NOTICE_ROW).empty()) << "a notice stands";
    EXPECT_EQ(tavi_test::box_reason(NOTICE_ROW), "");
}

}  // namespace
}  // namespace sector_test
