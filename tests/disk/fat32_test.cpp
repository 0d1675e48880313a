// FAT32 volumes: the drive parameters from DOS 7.1's extended block, the FAT with its 28-bit
// entries, the FSInfo sector kept true by every store, mirroring, and the root directory as a
// cluster chain that grows. Volumes are made by mkfs.fat and checked by fsck.fat and mtools.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <utility>
#include <string>
#include <vector>

#include "disk/chain.h"
#include "disk/consistency.h"
#include "disk/directory.h"
#include "disk/drive_params.h"
#include "disk/fat_copies.h"
#include "disk/fat_image.h"
#include "disk/volume_session.h"
#include "platform/drive/drive_services.h"
#include "platform/drive/drive_setup.h"
#include "platform/layout/boot_sector.h"
#include "platform/layout/byte_order.h"
#include "support/environment.h"
#include "support/volume.h"

namespace {

using tavi_test::VolumeTest;

constexpr uint32_t SECTOR = 512;
constexpr uint32_t RESERVED = 32;

class Fat32Test : public VolumeTest {
protected:
    void SetUp() override {
        VolumeTest::SetUp();
        TAVI_REQUIRE_TOOLS("mkfs.fat", "fsck.fat", "mcopy", "mdir", "mtype");
        image = dir.file("f32.img");
        // 40 MB on 512-byte clusters: 78,7xx clusters, above 65,535.
        ASSERT_TRUE(tavi_test::make_fat_image(image, 40000, "-F 32 -s 1"));
    }
    void attach() {
        ASSERT_TRUE(tavi_test::mount('A', image));
        ASSERT_EQ(read_drive_params(0, params), 1);
        allocate_fat_image(params, fat);
        ASSERT_EQ(load_fat(0, params, fat), 2);
    }
    std::vector<uint8_t> bytes() const { return tavi_test::read_file_bytes(image); }
    uint32_t raw_entry(const std::vector<uint8_t>& b, int copy, uint32_t cluster) const {
        return load_le32(&b[(RESERVED + copy * params.sectors_per_fat) * SECTOR + cluster * 4]);
    }
    uint32_t fsinfo_free(const std::vector<uint8_t>& b) const { return load_le32(&b[SECTOR + fsinfo::FREE_COUNT]); }
    // Bytes written into the image in place, as another program would.
    void poke(std::size_t offset, const std::vector<uint8_t>& value) {
        std::fstream file(image, std::ios::in | std::ios::out | std::ios::binary);
        file.seekp(static_cast<std::streamoff>(offset));
        file.write(reinterpret_cast<const char*>(value.data()), static_cast<std::streamsize>(value.size()));
        ASSERT_TRUE(file.good());
    }
    void poke32(std::size_t offset, uint32_t value) {
        std::vector<uint8_t> v(4);
        store_le32(v.data(), value);
        poke(offset, v);
    }
    std::string image;
    DriveParams params;
    FatImage fat;
};

// Every DOS version reads a FAT32 drive through the extended block; the old one has no room.
TEST_F(Fat32Test, a_fat32_volume_opens_whatever_the_dos_version) {
    for (const int version : {3, 5}) {
        platform::set_dos_version(version);
        ASSERT_TRUE(tavi_test::mount('A', image));
        std::array<uint8_t, platform::DPB_BYTES> old_block{};
        EXPECT_EQ(platform::dos_get_dpb(0, old_block.data()), 0xFF) << "DOS " << version;
        DriveParams p;
        ASSERT_EQ(read_drive_params(0, p), 1) << "DOS " << version;
        EXPECT_TRUE(fat_is_32bit(p));
        EXPECT_GT(p.highest_cluster, 0xFFFFu);
        EXPECT_EQ(p.root_cluster, 2u);
        EXPECT_EQ(p.fsinfo_sector, 1u);
        EXPECT_EQ(p.backup_boot_sector, 6u);
        EXPECT_EQ(p.root_entries, 0u);
        EXPECT_EQ(p.reserved_sectors, RESERVED);
        EXPECT_EQ(p.first_data_sector, RESERVED + 2 * p.sectors_per_fat);
        EXPECT_EQ(p.root_dir_sector, p.first_data_sector) << "no fixed root between the FATs and the data";
        FatImage f;
        allocate_fat_image(p, f);
        EXPECT_EQ(load_fat(0, p, f), 2) << "DOS " << version << " reads sectors above 65535 of a FAT32 drive";
        EXPECT_TRUE(f.is_end_value(f.at(2))) << "the root's one cluster ends its chain";
        std::vector<uint8_t> last(SECTOR);
        EXPECT_EQ(absolute_io(ABS_READ, 0, total_sectors(p) - 1, 1, last.data()), 0) << "DOS " << version;
        platform::clear_drives();
    }
}

// A FAT32 boot sector whose fields contradict each other: the drive does not open, and the
// line that says why names FAT32 and the field.
TEST_F(Fat32Test, a_contradicting_fat32_boot_sector_is_refused_with_its_field_named) {
    poke32(boot_sector::ROOT_CLUSTER, 0x0FFFFFF0);
    ASSERT_TRUE(tavi_test::mount('A', image));
    DriveParams p;
    p.highest_cluster = 1234;
    EXPECT_EQ(read_drive_params(0, p), 0);
    EXPECT_EQ(p.highest_cluster, 1234u) << "a refused drive leaves the record";
    const std::string line = platform::drive_refusal(0);
    EXPECT_NE(line.find("no FAT32 boot sector: root cluster is outside the data area"), std::string::npos) << line;
}

// A boot sector whose FAT and cluster count (268,435,445 clusters, a FAT of 1 GB) lie far past
// the end of a 20 MB image: the session fails on the FAT it cannot read, without first taking
// the 1 GB its image of that FAT would need.
TEST_F(Fat32Test, a_fat_past_the_images_end_takes_no_memory_for_its_entries) {
    constexpr uint32_t fat_sectors = 2097152;   // 268,435,456 entries of 4 bytes
    poke32(boot_sector::SECTORS_PER_FAT32, fat_sectors);
    poke32(boot_sector::TOTAL_SECTORS32, RESERVED + 2 * fat_sectors + 268435445u);
    ASSERT_TRUE(tavi_test::mount('A', image));
    DriveParams p;
    ASSERT_EQ(read_drive_params(0, p), 1) << "the fields agree with each other";
    ASSERT_EQ(p.highest_cluster, 268435446u);
    const std::vector<uint8_t> before = bytes();
    tavi_test::AddressSpaceLimit limit(256u << 20);
    if (!limit.active()) GTEST_SKIP() << "no address space limit under AddressSanitizer";
    VolumeSession session;
    EXPECT_EQ(open_session(session, 0), SESSION_NO_FAT) << "the FAT is past the image's end, not short of memory";
    EXPECT_EQ(bytes(), before);
}

// The backup boot sector (sector 6 as mkfs.fat writes it) is compared with sector 0.
TEST_F(Fat32Test, backup_boot_sector_is_compared_with_sector_0) {
    attach();
    EXPECT_EQ(backup_boot_agrees(0, params), 1);
    poke(6 * SECTOR + boot_sector::FAT32_LABEL, {'X'});
    EXPECT_EQ(backup_boot_agrees(0, params), 0);
    DriveParams none = params;
    none.backup_boot_sector = 0;
    EXPECT_EQ(backup_boot_agrees(0, none), BACKUP_BOOT_NONE);
    ASSERT_TRUE(tavi_test::mount('A', image, ",bad=6"));
    EXPECT_EQ(backup_boot_agrees(0, params), BACKUP_BOOT_NONE) << "an unreadable backup is no agreement";
}

// The reserved top 4 bits of every entry go back to the disk as they were; a FAT store keeps
// FSInfo's free count true, and fsck.fat and mtools agree with what was stored.
TEST_F(Fat32Test, store_fat_keeps_the_reserved_bits_and_the_fsinfo_count) {
    ASSERT_TRUE(tavi_test::put_bytes(image, "/HELLO.TXT", "hello"));
    attach();
    const uint32_t hello = next_free(1, params.highest_cluster, fat) - 1;
    ASSERT_TRUE(fat.is_end_value(fat.at(hello)));
    // Top bits set by someone else on an entry this store does not change, and on one it does.
    const std::size_t fat0 = RESERVED * SECTOR;
    const std::size_t fat1 = fat0 + params.sectors_per_fat * SECTOR;
    for (const std::size_t copy : {fat0, fat1}) {
        poke32(copy + 4 * hello, 0xA0000000 | fat.at(hello));
        poke32(copy + 4 * 70000, 0x50000000);
    }
    ASSERT_TRUE(tavi_test::mount('A', image));
    ASSERT_EQ(load_fat(0, params, fat), 2);
    EXPECT_TRUE(fat.is_end_value(fat.at(hello))) << "the value is read without the reserved bits";
    EXPECT_EQ(fat.at(70000), 0u) << "a free entry with reserved bits set is free";

    // A chain of 3 clusters from 70000 on: 70000, 70001, 70002.
    ASSERT_EQ(allocate_chain(70000, 3 * SECTOR, params, fat), 1);
    const uint32_t free_before = fsinfo_free(bytes());
    const uint32_t hint_before = load_le32(&bytes()[SECTOR + fsinfo::NEXT_FREE]);
    ASSERT_EQ(store_fat(0, params, fat), 1);
    const std::vector<uint8_t> after = bytes();
    for (int copy = 0; copy < 2; ++copy) {
        EXPECT_EQ(raw_entry(after, copy, hello) >> 28, 0xAu) << "copy " << copy;
        EXPECT_EQ(raw_entry(after, copy, 70000), 0x50000000u | 70001u) << "copy " << copy;
        EXPECT_EQ(raw_entry(after, copy, 70002) & 0x0FFFFFFF, 0x0FFFFFFFu) << "copy " << copy;
    }
    EXPECT_EQ(fsinfo_free(after), free_before - 3);
    EXPECT_EQ(load_le32(&after[SECTOR + fsinfo::NEXT_FREE]), hint_before) << "mcopy's hint, a cluster of the volume, stays";

    // Back to the clean FAT: the reserved bits cleared by hand, the chain freed.
    free_chain(70000, params.highest_cluster, fat);
    ASSERT_EQ(store_fat(0, params, fat), 1);
    EXPECT_EQ(fsinfo_free(bytes()), free_before);
    for (const std::size_t copy : {fat0, fat1}) {
        poke32(copy + 4 * hello, fat.at(hello));
        poke32(copy + 4 * 70000, 0);
    }
    EXPECT_TRUE(tavi_test::fsck_clean(image));
    EXPECT_EQ(tavi_test::read_back(image, "/HELLO.TXT").output, "hello");
}

// A store writes only the FAT sectors that changed (and the FSInfo sector when its counts did).
TEST_F(Fat32Test, store_fat_writes_only_changed_sectors) {
    attach();
    const std::vector<uint8_t> before = bytes();
    ASSERT_EQ(store_fat(0, params, fat), 1);
    EXPECT_EQ(bytes(), before) << "an unchanged FAT writes nothing";
    fat.entries[70000] = fat.end_of_chain();
    ASSERT_EQ(store_fat(0, params, fat), 1);
    const std::vector<uint8_t> after = bytes();
    std::vector<uint32_t> changed;
    for (uint32_t s = 0; s * SECTOR < after.size(); ++s)
        if (std::memcmp(&before[s * SECTOR], &after[s * SECTOR], SECTOR) != 0) changed.push_back(s);
    const uint32_t fat_sector = RESERVED + 70000 * 4 / SECTOR;
    EXPECT_EQ(changed, (std::vector<uint32_t>{1, fat_sector, fat_sector + params.sectors_per_fat}));
    EXPECT_TRUE(tavi_test::list_dir(image).status == 0);
}

// Extended flags with mirroring off: only the active FAT is read and written.
TEST_F(Fat32Test, with_mirroring_off_only_the_active_fat_is_read_and_written) {
    poke(boot_sector::EXT_FLAGS, {0x81, 0x00});   // active FAT 1, not mirrored
    ASSERT_TRUE(tavi_test::mount('A', image));
    ASSERT_EQ(read_drive_params(0, params), 1);
    // Copy 0 marks cluster 60000 in use; copy 1, the active one, does not.
    poke32(RESERVED * SECTOR + 4 * 60000, 0x0FFFFFFF);
    ASSERT_TRUE(tavi_test::mount('A', image));
    allocate_fat_image(params, fat);
    ASSERT_EQ(load_fat(0, params, fat), 2);
    EXPECT_EQ(fat.at(60000), 0u) << "the active copy is read";
    fat.entries[61000] = fat.end_of_chain();
    ASSERT_EQ(store_fat(0, params, fat), 1);
    const std::vector<uint8_t> after = bytes();
    EXPECT_EQ(raw_entry(after, 1, 61000), 0x0FFFFFFFu);
    EXPECT_EQ(raw_entry(after, 0, 61000), 0u) << "the inactive copy is not written";
    EXPECT_EQ(raw_entry(after, 0, 60000), 0x0FFFFFFFu);
}

// The root is a chain: read and written like a subdirectory; add_root_entry fills it and then
// grows it by a zeroed cluster.
TEST_F(Fat32Test, root_directory_is_a_chain_that_grows_when_full) {
    ASSERT_TRUE(tavi_test::put_bytes(image, "/FIRST.TXT", "first"));
    attach();
    auto buffer = std::make_unique<DirBuffer>();
    int last = -1;
    ASSERT_EQ(read_directory(0, params, 0, last, fat, *buffer), 1);
    ASSERT_GE(last, 0);
    EXPECT_EQ(std::memcmp(buffer->entries[static_cast<std::size_t>(last)].name(), "FIRST   TXT", 11), 0);
    EXPECT_EQ(buffer->read_blocks, 1) << "one cluster of 16 entries";

    // Each new file gets a one-cluster chain above 65535 and an entry in the root.
    const uint32_t per_cluster = bytes_per_cluster(params) / DIR_ENTRY_BYTES;
    for (uint32_t k = 0; k < per_cluster + 2; ++k) {
        const uint32_t cluster = 66000 + k;
        // Names and contents made with snprintf: GCC 12 at -O3 takes "F" + std::to_string(k) for an
        // overlapping copy (-Werror=restrict, GCC bug 105329).
        std::vector<uint8_t> data(SECTOR, 0);
        char text_bytes[16];
        std::snprintf(text_bytes, sizeof text_bytes, "file %u", k);
        const std::string text = text_bytes;
        std::copy(text.begin(), text.end(), data.begin());
        ASSERT_EQ(absolute_io(ABS_WRITE, 0, first_sector_of_cluster(params, cluster), 1, data.data()), 0);
        fat.entries[cluster] = fat.end_of_chain();
        ASSERT_EQ(store_fat(0, params, fat), 1);
        char name_bytes[16];
        std::snprintf(name_bytes, sizeof name_bytes, "F%u.BIN", k);
        const std::string name = name_bytes;
        ASSERT_EQ(add_root_entry(0, params, name.c_str(), dir_entry::ATTR_ARCHIVE, 0, 0, cluster,
                                 static_cast<uint32_t>(text.size()), fat),
                  1)
            << name;
        ASSERT_EQ(load_fat(0, params, fat), 2);
    }
    EXPECT_GE(chain_length(params.root_cluster, params.highest_cluster, fat), 2) << "the root grew";
    ASSERT_EQ(read_directory(0, params, 0, last, fat, *buffer), 1);
    const DirEntry& high = buffer->entries[static_cast<std::size_t>(last)];
    EXPECT_EQ(high.start_cluster(params), 66000 + per_cluster + 1) << "the high word is stored";
    EXPECT_TRUE(tavi_test::fsck_clean(image));
    const tavi_test::ToolRun listing = tavi_test::list_dir(image);
    EXPECT_NE(listing.output.find("F17      BIN"), std::string::npos) << listing.output;
    EXPECT_NE(listing.output.find("FIRST    TXT"), std::string::npos) << listing.output;
    EXPECT_EQ(tavi_test::read_back(image, "/F17.BIN").output, "file 17");
    EXPECT_EQ(tavi_test::read_back(image, "/F0.BIN").output, "file 0");
}

// A long name needs several slots; a FAT32 root with none left grows for it, as it does for an
// 8.3 name, where the addition was refused.
TEST_F(Fat32Test, a_long_name_added_to_a_full_fat32_root_grows_the_root) {
    attach();
    const uint32_t per_cluster = bytes_per_cluster(params) / DIR_ENTRY_BYTES;
    for (uint32_t k = 0; k < per_cluster; ++k) {
        char name_bytes[24];   // "/F" + ten digits + ".TXT"
        std::snprintf(name_bytes, sizeof name_bytes, "/F%u.TXT", k);
        ASSERT_TRUE(tavi_test::put_bytes(image, name_bytes, "x"));
    }
    ASSERT_TRUE(tavi_test::mount('A', image));
    ASSERT_EQ(load_fat(0, params, fat), 2);
    ASSERT_EQ(chain_length(params.root_cluster, params.highest_cluster, fat), 1) << "one full cluster";
    const uint32_t cluster = 66000;
    fat.entries[cluster] = fat.end_of_chain();
    ASSERT_EQ(store_fat(0, params, fat), 1);
    std::vector<uint8_t> data(SECTOR, 0);
    std::memcpy(data.data(), "long", 4);
    ASSERT_EQ(absolute_io(ABS_WRITE, 0, first_sector_of_cluster(params, cluster), 1, data.data()), 0);
    ASSERT_EQ(add_root_long_entry(0, params, "A long file name.txt", dir_entry::ATTR_ARCHIVE, 0, 0, cluster, 4, fat), 1);
    ASSERT_EQ(load_fat(0, params, fat), 2);
    EXPECT_EQ(chain_length(params.root_cluster, params.highest_cluster, fat), 2) << "the root grew";
    // A name of 200 characters takes 17 slots, more than a cluster holds: the root grows again.
    const std::string longest = std::string(196, 'n') + ".txt";
    ASSERT_EQ(add_root_long_entry(0, params, longest.c_str(), dir_entry::ATTR_ARCHIVE, 0, 0, 0, 0, fat), 1);
    ASSERT_EQ(load_fat(0, params, fat), 2);
    EXPECT_EQ(chain_length(params.root_cluster, params.highest_cluster, fat), 3) << "13 slots left, 16 more";
    EXPECT_NE(tavi_test::list_dir(image).output.find(longest), std::string::npos);
    EXPECT_TRUE(tavi_test::fsck_clean(image));
    EXPECT_EQ(tavi_test::read_back(image, "/A long file name.txt").output, "long");
    EXPECT_EQ(tavi_test::read_back(image, "/F0.TXT").output, "x");
}

// A root of one full cluster whose entry `deleted` (F3.TXT) is deleted as DOS deletes: the first
// byte of its name marked, its chain of two clusters (from `first` on) freed; they are the first
// free clusters.
struct RootWithADeletedFile {
    int deleted = -1;
    uint32_t first = 0;
};

class Fat32FullRootTest : public Fat32Test {
protected:
    void SetUp() override {
        Fat32Test::SetUp();
        if (IsSkipped()) return;
        for (uint32_t k = 0; k < SECTOR / DIR_ENTRY_BYTES; ++k) {
            char name_bytes[16];
            std::snprintf(name_bytes, sizeof name_bytes, "/F%u.TXT", k);
            ASSERT_TRUE(tavi_test::put_bytes(image, name_bytes, std::string(600, static_cast<char>('a' + k))));
        }
        attach();
        auto buffer = std::make_unique<DirBuffer>();
        int last = -1;
        ASSERT_EQ(read_directory(0, params, 0, last, fat, *buffer), 1);
        ASSERT_EQ(last, static_cast<int>(SECTOR / DIR_ENTRY_BYTES) - 1);
        for (int i = 0; i <= last; ++i)
            if (std::memcmp(buffer->entries[static_cast<std::size_t>(i)].name(), "F3      TXT", 11) == 0) root.deleted = i;
        ASSERT_GE(root.deleted, 0);
        root.first = buffer->entries[static_cast<std::size_t>(root.deleted)].start_cluster(params);
        ASSERT_EQ(fat.at(root.first), root.first + 1);
        free_chain(root.first, params.highest_cluster, fat);
        ASSERT_EQ(store_fat(0, params, fat), 1);
        ASSERT_EQ(next_free(1, params.highest_cluster, fat), root.first);
        poke((params.first_data_sector + (params.root_cluster - 2)) * SECTOR + root.deleted * DIR_ENTRY_BYTES, {0xE5});
        ASSERT_TRUE(tavi_test::mount('A', image));
    }
    uint8_t entry_first_byte(int index) {
        auto buffer = std::make_unique<DirBuffer>();
        int last = -1;
        EXPECT_EQ(read_directory(0, params, 0, last, fat, *buffer), 1);
        return buffer->entries[static_cast<std::size_t>(index)].raw[0];
    }
    RootWithADeletedFile root;
};

// The root grows rather than take the deleted entry's slot, so the cluster it grows by must not
// be one that holds the deleted file's data either.
TEST_F(Fat32FullRootTest, a_grown_root_leaves_the_data_of_its_deleted_files) {
    const uint32_t first = root.first;
    const uint32_t second = first + 1;
    const int deleted = root.deleted;
    ASSERT_EQ(add_root_entry(0, params, "NEW.TXT", dir_entry::ATTR_ARCHIVE, 0, 0, 0, 0, fat), 1);
    ASSERT_EQ(load_fat(0, params, fat), 2);
    ASSERT_EQ(chain_length(params.root_cluster, params.highest_cluster, fat), 2) << "the root grew";
    EXPECT_EQ(fat.at(first), 0u) << "the deleted file's first cluster went to the root";
    EXPECT_EQ(fat.at(second), 0u) << "the deleted file's second cluster went to the root";
    std::vector<uint8_t> data(SECTOR, 0);
    for (const uint32_t cluster : {first, second}) {
        ASSERT_EQ(absolute_io(ABS_READ, 0, first_sector_of_cluster(params, cluster), 1, data.data()), 0);
        EXPECT_EQ(data[0], 'd') << "cluster " << cluster << " of the deleted file was zeroed";
    }
    EXPECT_EQ(entry_first_byte(deleted), DIR_DELETED_MARK) << "the deleted entry stays";
    EXPECT_TRUE(tavi_test::fsck_clean(image));
    EXPECT_NE(tavi_test::list_dir(image).output.find("NEW      TXT"), std::string::npos);
}

// The growth's FAT store fails on the second copy: the addition fails and says so, instead of
// taking the slot of the deleted file it grew to keep as if nothing had failed.
TEST_F(Fat32FullRootTest, a_failed_store_of_the_grown_root_fails_the_addition) {
    ASSERT_TRUE(tavi_test::mount('A', image, ",badw=" + std::to_string(RESERVED + params.sectors_per_fat)));
    EXPECT_EQ(add_root_entry(0, params, "NEW.TXT", dir_entry::ATTR_ARCHIVE, 0, 0, 0, 0, fat), -1);
    ASSERT_TRUE(tavi_test::mount('A', image));
    EXPECT_EQ(entry_first_byte(root.deleted), DIR_DELETED_MARK) << "the deleted entry was overwritten";
    EXPECT_EQ(tavi_test::list_dir(image).output.find("NEW      TXT"), std::string::npos);
}

// maKfil adds to the root over the session's FAT: the growth's FAT store is a write the session
// must see, or its next store would cut the root back and free the cluster with the new entry.
TEST_F(Fat32FullRootTest, the_session_sees_the_root_its_addition_grew) {
    VolumeSession session;
    ASSERT_EQ(open_session(session, 0), SESSION_OK);
    ASSERT_EQ(add_root_entry(0, session.params, "NEW.TXT", dir_entry::ATTR_ARCHIVE, 0, 0, 0, 0, session.fat), 1);
    EXPECT_EQ(refresh_session(session), SESSION_RELOADED);
    EXPECT_EQ(chain_length(session.params.root_cluster, session.params.highest_cluster, session.fat), 2);
    ASSERT_EQ(store_session_fat(session), 1);
    EXPECT_TRUE(tavi_test::fsck_clean(image));
    EXPECT_NE(tavi_test::list_dir(image).output.find("NEW      TXT"), std::string::npos);
}

// The root grows by a FAT store of the caller's image: when another program changed the FAT
// since that image was read (here mcopy, putting a file into a subdirectory), the store would
// free that program's clusters under its file. The growth is refused and nothing is written.
TEST_F(Fat32Test, a_root_grown_over_a_fat_another_program_changed_is_refused) {
    ASSERT_TRUE(tavi_test::make_dir(image, "/SUB"));
    for (uint32_t k = 1; k < SECTOR / DIR_ENTRY_BYTES; ++k) {
        char name_bytes[16];
        std::snprintf(name_bytes, sizeof name_bytes, "/F%u.TXT", k);
        ASSERT_TRUE(tavi_test::put_bytes(image, name_bytes, "x"));
    }
    attach();
    ASSERT_TRUE(tavi_test::put_bytes(image, "/SUB/OTHER.TXT", std::string(3000, 'o')));
    const std::vector<uint8_t> before = bytes();
    EXPECT_EQ(add_root_entry(0, params, "NEW.TXT", dir_entry::ATTR_ARCHIVE, 0, 0, 0, 0, fat), -1);
    EXPECT_TRUE(bytes() == before) << "the growth wrote over the other program's FAT";
    EXPECT_TRUE(tavi_test::fsck_clean(image));
    EXPECT_EQ(tavi_test::read_back(image, "/SUB/OTHER.TXT").output, std::string(3000, 'o'));
}

// With mirroring off only the active FAT is kept: the copies that differ from it are no finding
// of the consistency report (no Copies could level them: a store writes the active one only).
TEST_F(Fat32Test, the_consistency_report_compares_only_the_kept_fat_copies) {
    poke(boot_sector::EXT_FLAGS, {0x81, 0x00});   // active FAT 1, not mirrored
    attach();
    ASSERT_EQ(active_fat_copy(params), 1);
    fat.entries[70000] = fat.end_of_chain();
    ASSERT_EQ(add_root_entry(0, params, "ONE.BIN", dir_entry::ATTR_ARCHIVE, 0, 0, 70000, 10, fat), 1);
    ASSERT_EQ(store_fat(0, params, fat), 1);
    ASSERT_NE(raw_entry(bytes(), 0, 70000), raw_entry(bytes(), 1, 70000)) << "only the active copy was written";
    ConsistencyReport report;
    ASSERT_EQ(check_consistency(0, params, fat, report), 1);
    for (const Finding& f : report.findings) ADD_FAILURE() << "finding " << static_cast<int>(f.kind) << " copy " << f.value;

    // The active copy unreadable is a finding still; copy 0, which is not kept, is not read.
    ASSERT_TRUE(tavi_test::mount('A', image, ",bad=" + std::to_string(RESERVED + params.sectors_per_fat + 2)));
    ASSERT_EQ(check_consistency(0, params, fat, report), 1);
    ASSERT_EQ(report.findings.size(), 1u);
    EXPECT_EQ(report.findings.front().kind, FindingKind::UNREADABLE_COPY);
    EXPECT_EQ(report.findings.front().value, 2u) << "FAT 2, the active one";
}

// A root whose chain the FAT does not hold (its first cluster free, or its chain running into a
// free cluster): an entry written there would be overwritten by the next file to take that
// cluster, so the addition is refused, as DOS's driver refuses it, and nothing is written.
TEST_F(Fat32Test, an_entry_is_not_added_to_a_root_on_free_clusters) {
    ASSERT_TRUE(tavi_test::put_bytes(image, "/HELLO.TXT", "hello"));
    attach();
    const uint32_t root = params.root_cluster;
    struct Case {
        const char* what;
        uint32_t root_entry;
    };
    for (const Case& c : {Case{"the root's first cluster is free", 0}, Case{"the root runs into a free cluster", 70000}}) {
        FatImage damaged = fat;
        damaged.entries[root] = c.root_entry;
        ASSERT_EQ(store_fat(0, params, damaged), 1) << c.what;
        const std::vector<uint8_t> before = bytes();
        EXPECT_EQ(add_root_entry(0, params, "NEW.TXT", dir_entry::ATTR_ARCHIVE, 0, 0, 0, 0, damaged), -1) << c.what;
        EXPECT_EQ(add_root_long_entry(0, params, "A new long name.txt", dir_entry::ATTR_ARCHIVE, 0, 0, 0, 0, damaged), -1)
            << c.what;
        EXPECT_TRUE(bytes() == before) << c.what << ": written";
        ASSERT_EQ(store_fat(0, params, fat), 1);
    }
}

// The consistency report on FAT32 walks the root as the chain it is, and reads the whole start
// clusters of its entries: a clean volume gives no finding, a lost chain above 65,535 is the one
// finding of a volume that has one, and a loop in the root's chain is found and ends the walk.
TEST_F(Fat32Test, the_consistency_report_walks_the_fat32_tree) {
    ASSERT_TRUE(tavi_test::put_bytes(image, "/HELLO.TXT", "hello"));
    ASSERT_TRUE(tavi_test::make_dir(image, "/SUB"));
    ASSERT_TRUE(tavi_test::put_bytes(image, "/SUB/INNER.TXT", std::string(1500, 'i')));
    attach();
    ConsistencyReport report;
    ASSERT_EQ(check_consistency(0, params, fat, report), 1);
    for (const Finding& f : report.findings) ADD_FAILURE() << "finding " << static_cast<int>(f.kind) << " at " << f.cluster;
    EXPECT_EQ(report.files, 3u);
    EXPECT_EQ(report.directories, 1u);
    EXPECT_EQ(report.lost_clusters, 0u);

    // A file above 65,535, and a lost chain there too.
    fat.entries[70000] = 70001;
    fat.entries[70001] = fat.end_of_chain();
    fat.entries[70100] = fat.end_of_chain();
    ASSERT_EQ(add_root_entry(0, params, "HIGH.BIN", dir_entry::ATTR_ARCHIVE, 0, 0, 70000, 2 * SECTOR, fat), 1);
    ASSERT_EQ(check_consistency(0, params, fat, report), 1);
    ASSERT_EQ(report.lost_clusters, 1u);
    ASSERT_FALSE(report.findings.empty());
    EXPECT_EQ(report.findings.front().kind, FindingKind::LOST_CHAIN);
    EXPECT_EQ(report.findings.front().cluster, 70100u);
    EXPECT_EQ(report.files, 4u);

    fat.entries[params.root_cluster] = params.root_cluster;
    ASSERT_EQ(check_consistency(0, params, fat, report), 1);
    bool loop = false;
    for (const Finding& f : report.findings) loop = loop || (f.kind == FindingKind::LOOP && f.entry.path == "\\");
    EXPECT_TRUE(loop) << "the root's loop";
}

// The session of a FAT32 drive stays level after a write that leaves the FAT as it is, and
// is reloaded after one that changes it; the FAT is compared with the disk run by run.
TEST_F(Fat32Test, the_session_compares_its_fat_with_the_disk) {
    ASSERT_TRUE(tavi_test::mount('A', image));
    VolumeSession session;
    ASSERT_EQ(open_session(session, 0), SESSION_OK);
    std::vector<uint8_t> data(SECTOR, 0x5A);
    ASSERT_EQ(absolute_io(ABS_WRITE, 0, first_sector_of_cluster(session.params, 5000), 1, data.data()), 0);
    EXPECT_EQ(refresh_session(session), SESSION_CURRENT);
    const uint32_t sectors_per_fat = session.params.sectors_per_fat;
    std::vector<uint8_t> fat_sector(SECTOR, 0);
    ASSERT_EQ(absolute_io(ABS_READ, 0, RESERVED + 70000 * 4 / SECTOR, 1, fat_sector.data()), 0);
    store_le32(&fat_sector[70000 * 4 % SECTOR], 0x0FFFFFFF);
    for (uint32_t copy = 0; copy < 2; ++copy)
        ASSERT_EQ(absolute_io(ABS_WRITE, 0, RESERVED + copy * sectors_per_fat + 70000 * 4 / SECTOR, 1, fat_sector.data()), 0);
    EXPECT_EQ(refresh_session(session), SESSION_RELOADED);
    EXPECT_EQ(session.fat.at(70000), 0x0FFFFFFFu);
    EXPECT_EQ(session.disk_fat.at(70000), 0x0FFFFFFFu);
}

// The session keeps what the disk's FAT held as runs, not as a second image: a change held in
// the session survives another program's write to one other entry of the FAT, the session
// notices that write, takes it over and stores both; a write to the entry the session changed
// is a conflict that cannot be kept.
TEST_F(Fat32Test, held_changes_survive_an_outside_write_to_one_fat_entry) {
    ASSERT_TRUE(tavi_test::mount('A', image));
    const uint32_t sectors_per_fat = [&] {
        DriveParams p;
        return read_drive_params(0, p) == 1 ? p.sectors_per_fat : 0u;
    }();
    const auto outside_write = [&](uint32_t cluster, uint32_t value) {
        std::vector<uint8_t> fat_sector(SECTOR, 0);
        ASSERT_EQ(absolute_io(ABS_READ, 0, RESERVED + cluster * 4 / SECTOR, 1, fat_sector.data()), 0);
        store_le32(&fat_sector[cluster * 4 % SECTOR], value);
        for (uint32_t copy = 0; copy < 2; ++copy)
            ASSERT_EQ(absolute_io(ABS_WRITE, 0, RESERVED + copy * sectors_per_fat + cluster * 4 / SECTOR, 1, fat_sector.data()), 0);
    };
    for (const bool same_entry : {false, true}) {
        SCOPED_TRACE(same_entry ? "the same entry" : "another entry");
        ASSERT_TRUE(tavi_test::make_fat_image(image, 40000, "-F 32 -s 1"));
        ASSERT_TRUE(tavi_test::mount('A', image));
        VolumeSession session;
        ASSERT_EQ(open_session(session, 0), SESSION_OK);
        session.fat.entries[70001] = 0x0FFFFFFF;   // held: a lost cluster the session made
        session.fat_pending = true;
        outside_write(same_entry ? 70001 : 70500, 0x0FFFFFFF);
        EXPECT_EQ(refresh_session(session), SESSION_CONFLICT);
        if (same_entry) {
            EXPECT_EQ(keep_session_fat(session), 0);
            EXPECT_EQ(store_session_fat(session), -1);
            continue;
        }
        ASSERT_EQ(keep_session_fat(session), 1);
        EXPECT_EQ(session.fat.at(70001), 0x0FFFFFFFu);
        EXPECT_EQ(session.fat.at(70500), 0x0FFFFFFFu);
        EXPECT_EQ(session.disk_fat.at(70001), 0u);
        EXPECT_EQ(session.disk_fat.at(70500), 0x0FFFFFFFu);
        ASSERT_EQ(store_session_fat(session), 1);
        const std::vector<uint8_t> b = bytes();
        for (int copy = 0; copy < 2; ++copy) {
            EXPECT_EQ(raw_entry(b, copy, 70001), 0x0FFFFFFFu);
            EXPECT_EQ(raw_entry(b, copy, 70500), 0x0FFFFFFFu);
        }
        EXPECT_EQ(refresh_session(session), SESSION_CURRENT);
    }
}

// Copies compares each further copy with the first piece by piece: differences past cluster
// 65,535 and at the last cluster are found, and a copy whose FAT breaks off at a bad sector
// counts none of what was compared before it.
TEST_F(Fat32Test, fat_copies_are_compared_run_by_run_and_a_broken_copy_counts_nothing) {
    attach();
    const uint32_t last = params.highest_cluster;
    const std::size_t copy1 = static_cast<std::size_t>(RESERVED + params.sectors_per_fat) * SECTOR;
    poke32(copy1 + 70000 * 4, 0x0FFFFFFF);
    poke32(copy1 + static_cast<std::size_t>(last) * 4, 0x0FFFFFF7);
    ASSERT_TRUE(tavi_test::mount('A', image));
    FatCopies copies;
    ASSERT_EQ(compare_fat_copies(0, params, 0, copies), 1);
    EXPECT_TRUE(copies.readable[1]);
    EXPECT_EQ(copies.differing[1], 2u);
    EXPECT_EQ(copies.entries, (std::vector<uint32_t>{70000, last}));
    // The sector of copy 2 that holds the last cluster's entry cannot be read.
    const uint32_t bad = RESERVED + params.sectors_per_fat + last * 4 / SECTOR;
    ASSERT_TRUE(tavi_test::mount('A', image, ",bad=" + std::to_string(bad)));
    ASSERT_EQ(compare_fat_copies(0, params, 0, copies), 1);
    EXPECT_TRUE(copies.readable[0]);
    EXPECT_FALSE(copies.readable[1]);
    EXPECT_EQ(copies.differing[1], 0u);
    EXPECT_TRUE(copies.entries.empty());
}

// Damaged FAT32 volumes: every walk ends, nothing is written by reading them, and a store
// leaves what it must not touch alone.
struct Fat32Damage {
    const char* what;
    std::vector<std::pair<std::size_t, uint32_t>> fat_entries;   // cluster, raw 32-bit value, both copies
};

TEST_F(Fat32Test, damaged_fat32_volumes_are_read_without_a_write_and_every_walk_ends) {
    ASSERT_TRUE(tavi_test::put_bytes(image, "/HELLO.TXT", "hello"));
    ASSERT_TRUE(tavi_test::make_dir(image, "/SUB"));
    attach();
    const Fat32Damage cases[] = {
        {"the root's chain turns back onto itself", {{2, 2}}},
        {"the root's cluster is free", {{2, 0}}},
        {"the root runs into a cluster past the volume", {{2, 0x0FFFFFF0}}},
        {"the root runs into the bad-cluster mark", {{2, 0x0FFFFFF7}}},
        {"a loop through high clusters", {{2, 70000}, {70000, 70001}, {70001, 70000}}},
        {"reserved bits set on every link", {{2, 0xF0000000 | 70000}, {70000, 0xFFFFFFFF}}},
        {"entry 1 without its clean flags, entry 0 zero", {{0, 0}, {1, 0x03FFFFFF}}},
    };
    const std::vector<uint8_t> clean = bytes();
    for (const Fat32Damage& c : cases) {
        ASSERT_TRUE(tavi_test::write_file_bytes(image, clean));
        for (const auto& [cluster, value] : c.fat_entries)
            for (int copy = 0; copy < 2; ++copy)
                poke32((RESERVED + copy * params.sectors_per_fat) * SECTOR + 4 * cluster, value);
        const std::vector<uint8_t> damaged = bytes();
        ASSERT_TRUE(tavi_test::mount('A', image));
        DriveParams p;
        ASSERT_EQ(read_drive_params(0, p), 1) << c.what;
        FatImage f;
        allocate_fat_image(p, f);
        ASSERT_EQ(load_fat(0, p, f), 2) << c.what;
        for (uint32_t value : f.entries) ASSERT_LE(value, 0x0FFFFFFFu) << c.what << ": values are 28 bits";
        EXPECT_LE(count_free(p.highest_cluster, f), p.highest_cluster);
        for (const uint32_t start : {2u, 70000u, 70001u}) {
            EXPECT_LE(chain_end(start, p.highest_cluster, f), std::max(p.highest_cluster, f.end_of_chain()));
            EXPECT_LE(chain_start(start, p.highest_cluster, f), std::max(p.highest_cluster, f.end_of_chain()));
            const int32_t length = chain_length(start, p.highest_cluster, f);
            EXPECT_TRUE(length == -1 || length <= static_cast<int32_t>(p.highest_cluster)) << c.what;
        }
        auto buffer = std::make_unique<DirBuffer>();
        int last = -1;
        ASSERT_EQ(read_directory(0, p, 0, last, f, *buffer), 1) << c.what;
        EXPECT_LT(last, DIR_MAX_ENTRIES) << c.what;
        EXPECT_EQ(bytes(), damaged) << c.what << ": reading wrote";
        // A store of the FAT as read changes no FAT sector: the reserved bits stay.
        ASSERT_EQ(store_fat(0, p, f), 1) << c.what;
        const std::vector<uint8_t> stored = bytes();
        for (uint32_t copy = 0; copy < 2; ++copy) {
            const std::size_t from = (RESERVED + copy * p.sectors_per_fat) * SECTOR;
            EXPECT_TRUE(std::equal(damaged.begin() + from, damaged.begin() + from + p.sectors_per_fat * SECTOR,
                                   stored.begin() + from))
                << c.what << ": FAT copy " << copy;
        }
    }
}

// An FSInfo sector without its signatures is none: a store leaves it as it is. One that cannot
// be read fails the store before anything is written.
TEST_F(Fat32Test, fsinfo_without_signatures_is_left_alone_and_an_unreadable_one_fails_the_store) {
    poke32(SECTOR + fsinfo::STRUCT_SIGNATURE, 0x12345678);
    attach();
    fat.entries[70000] = fat.end_of_chain();
    const std::vector<uint8_t> before = bytes();
    ASSERT_EQ(store_fat(0, params, fat), 1);
    const std::vector<uint8_t> after = bytes();
    EXPECT_TRUE(std::equal(before.begin() + SECTOR, before.begin() + 2 * SECTOR, after.begin() + SECTOR))
        << "the unsigned FSInfo sector was written";
    EXPECT_EQ(raw_entry(after, 0, 70000), 0x0FFFFFFFu);

    ASSERT_TRUE(tavi_test::mount('A', image, ",bad=1"));
    fat.entries[70001] = fat.end_of_chain();
    const std::vector<uint8_t> unreadable = bytes();
    EXPECT_EQ(store_fat(0, params, fat), -1) << "the failure is reported";
    EXPECT_EQ(bytes(), unreadable) << "nothing is written";
}

}  // namespace
