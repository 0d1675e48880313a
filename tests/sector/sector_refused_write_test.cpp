// A sector write that the disk refuses when the page cache writes it back (a loop device over a
// file on a full file system) shows as the editor's write failure, not as a written sector.
#include <gtest/gtest.h>

#include <memory>

#include "sector_fixture.h"
#include "support/small_disk.h"

namespace sector_test {
namespace {

constexpr uint32_t DATA_SECTOR = 40;   // in the data area, a hole of the sparse image

class RefusedSectorWrite : public SectorEditorTest {
protected:
    void SetUp() override {
        SectorEditorTest::SetUp();
        TAVI_REQUIRE_TOOLS("mkfs.fat");
        fs = std::make_unique<tavi_test::SmallFileSystem>(dir.file("fs"), 256);
        if (!fs->ok()) GTEST_SKIP() << fs->why();
        const std::string backing = fs->file("volume.img");
        ASSERT_TRUE(tavi_test::make_fat_image(backing, 1440, "-F 12"));   // mkfs.fat leaves the data area a hole
        ASSERT_TRUE(fs->fill());
        loop = std::make_unique<tavi_test::LoopDevice>(backing);
        if (!loop->ok()) GTEST_SKIP() << loop->why();
        image = loop->path();
        load();
    }
    void TearDown() override {
        SectorEditorTest::TearDown();   // closes the drives before the loop device goes
        loop.reset();
        fs.reset();
    }
    std::unique_ptr<tavi_test::SmallFileSystem> fs;
    std::unique_ptr<tavi_test::LoopDevice> loop;
};

TEST_F(RefusedSectorWrite, a_write_the_disk_refused_shows_can_not_write) {
    run_until_keys_run_out(DATA_SECTOR, {hl::fn(1), hl::ENTER, hl::ch('A'), hl::ch('A'), hl::ENTER, hl::fn(7), hl::ch('y')});
    EXPECT_EQ(box_text(NOTICE_ROW), "Can not write to disk.");
}

}  // namespace
}  // namespace sector_test
