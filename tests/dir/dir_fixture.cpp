/*
 * Helpers behind the directory editor tests: they fill a disk image, run the editor on scripted
 * keys, and read or patch directory entries in the image file itself. Entry access goes through
 * directory_offset, which takes its geometry from the open session, so open() must come first.
 * Reading the image directly lets a test compare the disk with what the editor holds in memory.
 */
#include "dir_fixture.h"

#include <cstring>
#include <fstream>
#include <stdexcept>

#include "support/box_text.h"

#include "console/frame.h"
#include "dir/dir_editor.h"

namespace dir_test {

Keys downs(int count) { return Keys(static_cast<std::size_t>(count), hl::DOWN); }

std::string box_text(int row) { return tavi_test::box_text(row); }

FatImage fat_on_disk() {
    VolumeSession fresh;
    EXPECT_EQ(open_session(fresh, 0), SESSION_OK);
    return fresh.fat;
}

void DirEditorTest::SetUp() {
    tavi_test::SessionTest::SetUp();
    TAVI_REQUIRE_TOOLS("mkfs.fat", "mcopy", "mmd");
}

void DirEditorTest::put(const std::string& dos_path, const std::string& bytes) {
    ASSERT_TRUE(tavi_test::put_bytes(image, dos_path, bytes));
}

void DirEditorTest::make_dir(const std::string& dos_path) { ASSERT_TRUE(tavi_test::make_dir(image, dos_path)); }

// The editor gets the fixture's own path, cluster and hand-over fields and changes them, so a
// second run continues where the first one left off.
int DirEditorTest::run(const Keys& keys, const Outside& outside) {
    hl::start(keys);
    if (outside.write) hl::run_when_keys_left(outside.keys_left, outside.write);
    hl::set_idle_poll_limit(10'000);
    draw_frame();
    return dir_editor(session, path, dir_cluster, handoff, handoff_index);
}

void DirEditorTest::run_until_keys_run_out(const Keys& keys, const Outside& outside) {
    // An editor that returns normally fails the test here, as the script must end while it still
    // waits for a key.
    EXPECT_THROW(run(keys, outside), hl::ScriptExhausted);
}

std::string DirEditorTest::list_row(int k) { return hl::text_at(3, 5 + k, 50); }

uint64_t DirEditorTest::directory_offset(uint16_t cluster) const {
    const DriveParams& p = session.params;
    // Without an open session the offsets would point into the boot sector.
    if (p.bytes_per_sector == 0) throw std::logic_error("open() the volume before reading or patching entries");
    const uint32_t sector = cluster == 0 ? p.root_dir_sector : first_sector_of_cluster(p, cluster);
    return uint64_t{sector} * p.bytes_per_sector;
}

std::string DirEditorTest::entry_on_disk(uint16_t cluster, int index) const {
    std::ifstream in(image, std::ios::binary);
    // The index counts on from the directory's first sector without following the FAT, so entries
    // past the first cluster need a contiguous chain.
    in.seekg(static_cast<std::streamoff>(directory_offset(cluster) + 32u * static_cast<unsigned>(index)));
    std::string bytes(32, '\0');
    in.read(bytes.data(), 32);
    return bytes;
}

void DirEditorTest::patch_image(uint64_t offset, const std::string& bytes) const {
    // Opening with in as well as out keeps the existing image from being truncated.
    std::fstream out(image, std::ios::binary | std::ios::in | std::ios::out);
    out.seekp(static_cast<std::streamoff>(offset));
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

void DirEditorTest::patch_entry(uint16_t cluster, int index, unsigned offset, const std::string& bytes) const {
    patch_image(directory_offset(cluster) + 32u * static_cast<unsigned>(index) + offset, bytes);
}

uint16_t DirEditorTest::start_of(uint16_t cluster, const std::string& name11) const {
    for (int i = 0; i < 224; ++i) {
        const std::string entry = entry_on_disk(cluster, i);
        // Bytes 26 and 27 hold the start low byte first: 0x21, 0x0B give 0x0B21.
        if (entry.compare(0, 11, name11) == 0)
            return static_cast<uint16_t>(static_cast<uint8_t>(entry[26]) | (static_cast<uint8_t>(entry[27]) << 8));
    }
    // Not 0, which is the start of an empty file.
    return 0xFFFF;
}

}  // namespace dir_test
