// The sector editor against real peers: files put in by mcopy are found and named, and a byte
// written by the editor is the only change fsck.fat and mtools see.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "disk/directory.h"
#include "sector_fixture.h"

namespace sector_test {
namespace {

class SectorPeers : public SectorEditorTest {
protected:
    void SetUp() override {
        SectorEditorTest::SetUp();
        TAVI_REQUIRE_TOOLS("mkfs.fat", "mcopy", "mtype", "fsck.fat");
        make_volume(16384, "-F 16 -s 4");
        // Copied in first to take the start of the data area: 30000 bytes fill 15 clusters of
        // 2048, so a search has sectors to pass before it reaches the notes.
        ASSERT_TRUE(tavi_test::put_bytes(image, "/FILLER.BIN", std::string(30000, 'f')));
        ASSERT_TRUE(tavi_test::put_bytes(image, "/NOTES.TXT", "Repair log: needle in the data area.\r\n" +
                                                                  std::string(3000, '.')));
        load();
        auto dir = std::make_unique<DirBuffer>();
        int last = -1;
        read_directory(0, params, 0, last, fat, *dir);
        for (int i = 0; i <= last; ++i) {
            // A raw entry holds the name as 8 characters padded with blanks, then 3 of extension,
            // without a dot.
            if (std::memcmp(dir->entries[static_cast<std::size_t>(i)].raw.data(), "NOTES   TXT", 11) == 0) {
                notes_sector = first_sector_of(dir->entries[static_cast<std::size_t>(i)].start_cluster());
            }
        }
        // Also fails when no entry matched, because notes_sector is then still 0.
        ASSERT_GT(notes_sector, params.first_data_sector);
    }
    uint32_t notes_sector = 0;
};

TEST_F(SectorPeers, text_search_finds_a_copied_file_and_owner_names_it) {
    // Started from sector 0, the search begins at the first data sector and polls the keyboard
    // once for each sector without a match. The idle polls cover exactly those; with fewer, the
    // next key of the script would stop the search early.
    const Keys search = join({{hl::fn(5)}, hl::type("needle"), {hl::ENTER, hl::ch('y')},
                              idle(notes_sector - params.first_data_sector)});
    run_until_keys_run_out(0, join({search, {hl::fn(10, hl::SHIFT)}}));
    EXPECT_EQ(box_text(NOTICE_ROW), "The setcor is in NOTES   .TXT (file)");
    char number[16];
    std::snprintf(number, sizeof number, "%u", notes_sector);
    EXPECT_EQ(hl::text_at(17, 4, static_cast<int>(std::strlen(number))), number);
    EXPECT_EQ(run(0, join({search, {hl::ESC}})), notes_sector);
}

TEST_F(SectorPeers, a_written_byte_is_the_only_change_to_the_image) {
    const std::vector<uint8_t> before = tavi_test::read_file_bytes(image);
    // Offset 0x4D of the file's first sector: down 4 lines, right 13 bytes; '.' becomes 'Z'.
    Keys keys = {hl::fn(1), hl::DOWN, hl::DOWN, hl::DOWN, hl::DOWN};
    for (int i = 0; i < 13; ++i) keys.push_back(hl::RIGHT);
    // The digits 5 and A enter the byte 0x5A, F7 with y writes the sector, and ESC leaves. As the
    // script is used up exactly, no further question about unwritten changes came up.
    keys = join({keys, {hl::ENTER, hl::ch('5'), hl::ch('a'), hl::ENTER, hl::fn(7), hl::ch('y'), hl::ESC}});
    EXPECT_EQ(run(notes_sector, keys), notes_sector);
    EXPECT_EQ(hl::keys_left(), 0u);

    const std::vector<uint8_t> after = tavi_test::read_file_bytes(image);
    // The loop below indexes both images by the size of the first, so a different size has to end
    // the test here.
    ASSERT_EQ(after.size(), before.size());
    const std::size_t changed = std::size_t{notes_sector} * params.bytes_per_sector + 0x4D;
    std::vector<std::size_t> differences;
    for (std::size_t i = 0; i < before.size(); ++i) {
        if (before[i] != after[i]) differences.push_back(i);
    }
    EXPECT_EQ(differences, std::vector<std::size_t>{changed});
    EXPECT_EQ(after[changed], 0x5A);
    EXPECT_TRUE(tavi_test::fsck_clean(image));
    // The text line takes 38 bytes and dots follow it, so offset 0x4D (77) was a dot before the
    // edit.
    const tavi_test::ToolRun typed = tavi_test::read_back(image, "/NOTES.TXT");
    ASSERT_EQ(typed.status, 0);
    EXPECT_EQ(typed.output.substr(0x4D, 1), "Z");
}

}  // namespace
}  // namespace sector_test
