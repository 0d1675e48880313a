// The sector editor's own writes and the volume session: a write into the boot sector or a FAT
// copy brings the session level with the disk, and a new geometry gives new buffers.
#include <gtest/gtest.h>

#include <cstring>

#include "sector_fixture.h"

#include "console/frame.h"
#include "sector/sector_editor.h"

namespace sector_test {
namespace {

constexpr uint32_t PARKED_SECTOR = 40;   // a data sector of the 1.44 MB diskette

class SectorSession : public SectorEditorTest {
protected:
    void SetUp() override {
        SectorEditorTest::SetUp();
        TAVI_REQUIRE_TOOLS("mkfs.fat", "mcopy");
        make_volume(1440, "-F 12");
        ASSERT_TRUE(tavi_test::put_bytes(image, "/HELLO.TXT", std::string(10000, 'x')));
    }
};

// The boot sector of a 1.44 MB volume of 1024-byte sectors is parked in sector 40, copied whole
// (F8), pasted over sector 0 (F9) and written: the session now has the new geometry and
// buffers of 1025 bytes, and the editor shows sector 0 as 1024 bytes.
TEST_F(SectorSession, boot_sector_write_with_a_new_geometry_resizes_the_buffers) {
    const std::string wide = dir.file("wide.img");
    ASSERT_TRUE(tavi_test::make_fat_image(wide, 1440, "-F 12 -S 1024"));
    const std::vector<uint8_t> boot = tavi_test::read_file_bytes(wide);
    patch_sector(PARKED_SECTOR, 0, std::string(boot.begin(), boot.begin() + 512));
    load();
    ASSERT_EQ(params.bytes_per_sector, 512);

    const uint32_t left_on = run(PARKED_SECTOR, join({{hl::fn(8), hl::fn(4)}, hl::type("0"),
                                                      {hl::ENTER, hl::fn(9), hl::fn(7), hl::ch('y')},
                                                      {hl::PAGE_DOWN, hl::PAGE_DOWN, hl::PAGE_DOWN, hl::ESC}}));
    EXPECT_EQ(left_on, 0u);
    EXPECT_EQ(params.bytes_per_sector, 1024);
    EXPECT_EQ(session.sector_buffer.size(), 1025u);
    EXPECT_EQ(session.copy_buffer.size(), 1025u);
    EXPECT_FALSE(session_outdated(session));
    EXPECT_EQ(hl::text_at(1, 7, 4), "0300") << "three pages down reach the last page of 1024 bytes";

    // A second call works on the new geometry at once.
    EXPECT_EQ(run(0, {hl::fn(2), hl::ESC}), 1u);
    EXPECT_EQ(hl::text_at(1, 7, 4), "0000");
}

// Another program gives the volume 1024-byte sectors while the editor shows sector 40, and the
// pager then reads a file of the drive through DOS, which takes the new geometry from the boot
// sector: the editor must follow it before its next read, or a 1024-byte sector lands in
// buffers of 513 bytes.
TEST_F(SectorSession, pager_on_the_drive_after_an_outside_geometry_change_gives_new_buffers) {
    load();
    ASSERT_EQ(params.bytes_per_sector, 512);
    const std::string wide = dir.file("wide.img");
    ASSERT_TRUE(tavi_test::make_fat_image(wide, 1440, "-F 12 -S 1024"));
    ASSERT_TRUE(tavi_test::put_bytes(wide, "/HELLO.TXT", "wide"));
    const std::vector<uint8_t> whole = tavi_test::read_file_bytes(wide);
    patch_image(0, std::string(whole.begin(), whole.end()));

    Keys keys = join({{hl::HOME}, hl::type("A:\\HELLO.TXT"), {hl::ENTER, hl::ch('q'), hl::fn(2)}});
    keys = join({keys, {hl::PAGE_DOWN, hl::PAGE_DOWN, hl::PAGE_DOWN, hl::ESC}});
    run(PARKED_SECTOR, keys);
    EXPECT_EQ(params.bytes_per_sector, 1024);
    EXPECT_EQ(session.sector_buffer.size(), 1025u);
    EXPECT_FALSE(session_outdated(session));
    EXPECT_EQ(hl::text_at(1, 7, 4), "0300") << "the page shows a sector of 1024 bytes";
}

// mcopy writes a file into the image while the editor shows the free sector where that file
// will start: the Owner command that follows works on the FAT the disk holds now.
TEST_F(SectorSession, owner_after_another_program_wrote_the_disk_sees_its_file) {
    load();
    const uint32_t sector = first_sector_of(22);   // HELLO.TXT takes clusters 2 to 21
    const std::string big = dir.file("big.dat");
    ASSERT_TRUE(tavi_test::write_file_bytes(big, std::vector<uint8_t>(3000, 'b')));
    hl::start({hl::fn(10, hl::SHIFT)});
    hl::run_when_keys_left(1, [&] {
        ASSERT_EQ(tavi_test::run_tool("mcopy", {"-i", image, big, "::/BIG.DAT"}).status, 0);
    });
    draw_frame();
    uint32_t position = sector;
    EXPECT_THROW(sector_editor(session, position), hl::ScriptExhausted);
    EXPECT_EQ(box_text(NOTICE_ROW), "The setcor is in BIG     .DAT (file)");
    EXPECT_NE(fat.at(22), 0);
}

// A FAT sector cleared and written: the session's FAT is the disk's again.
TEST_F(SectorSession, fat_copy_write_reloads_the_fat) {
    load();
    ASSERT_NE(fat.at(2), 0);
    run(1, {hl::fn(10, hl::CTRL), hl::ch('y'), hl::fn(7), hl::ch('y'), hl::ESC});
    EXPECT_EQ(fat.at(2), 0);
    EXPECT_EQ(session.free_bytes, 2849u * 512u);
    EXPECT_FALSE(session_outdated(session));
}

// A data sector written leaves the FAT as it is; the session stays level without reading it.
TEST_F(SectorSession, data_sector_write_keeps_the_session_level) {
    load();
    const std::vector<uint32_t> before = fat.entries;
    run(PARKED_SECTOR, {hl::fn(10, hl::CTRL), hl::ch('y'), hl::fn(7), hl::ch('y'), hl::ESC});
    EXPECT_EQ(fat.entries, before);
    EXPECT_FALSE(session_outdated(session));
}

// Another program writes the sector shown while a change of the user's waits in the buffer:
// writing the buffer would put back the sector as it was read and lose what the other program
// wrote, so the editor asks first. No keeps the disk's sector and the user's change in the
// buffer; yes writes the buffer over it.
TEST_F(SectorSession, write_over_a_sector_another_program_changed_is_asked_first) {
    const Keys edit_and_write = {hl::fn(1), hl::ENTER, hl::ch('f'), hl::ch('e'), hl::ENTER, hl::fn(7), hl::ch('y')};
    // The other path writes through the drive table, as DOS's file services or another
    // program's write that the image's time stamp tells of would show.
    const auto outside = [] {
        std::vector<uint8_t> sector(512);
        ASSERT_EQ(absolute_io(ABS_READ, 0, PARKED_SECTOR, 1, sector.data()), 0);
        std::memcpy(sector.data() + 100, "OUTSIDE", 7);
        ASSERT_EQ(absolute_io(ABS_WRITE, 0, PARKED_SECTOR, 1, sector.data()), 0);
    };
    load();
    run_until_keys_run_out(PARKED_SECTOR, edit_and_write, {2, outside});
    EXPECT_EQ(box_text(QUESTION_ROW), "Sector on disk has changed.   Write over it ?");

    struct Case {
        const char* answer;
        Keys keys;
        uint8_t first_byte;
        std::string outside_bytes;
    };
    const Case cases[] = {
        {"no", {hl::ch('n'), hl::ESC, hl::ch('n')}, 'x', "OUTSIDE"},
        {"yes", {hl::ch('y'), hl::ESC}, 0xFE, "xxxxxxx"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer);
        make_volume(1440, "-F 12");
        ASSERT_TRUE(tavi_test::put_bytes(image, "/HELLO.TXT", std::string(10000, 'x')));
        load();
        run(PARKED_SECTOR, join({edit_and_write, c.keys}), {2 + c.keys.size(), outside});
        const std::vector<uint8_t> disk = sector_on_disk(PARKED_SECTOR);
        EXPECT_EQ(disk[0], c.first_byte);
        EXPECT_EQ(std::string(disk.begin() + 100, disk.begin() + 107), c.outside_bytes);
    }
}

// With nothing changed in the buffer, the page follows what another path wrote to the sector
// shown, at the next key, instead of showing the sector as it was.
TEST_F(SectorSession, view_shows_what_another_path_wrote_to_the_sector) {
    load();
    const auto outside = [] {
        std::vector<uint8_t> sector(512, 0);
        std::memcpy(sector.data(), "OUTSIDE", 7);
        ASSERT_EQ(absolute_io(ABS_WRITE, 0, PARKED_SECTOR, 1, sector.data()), 0);
    };
    run_until_keys_run_out(PARKED_SECTOR, {hl::DOWN, hl::UP}, {1, outside});
    EXPECT_EQ(hl::text_at(6, 7, 11), "4F 55 54 53");
    EXPECT_EQ(buffer()[0], 'O');
}

}  // namespace
}  // namespace sector_test
