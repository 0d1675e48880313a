// Directory storage against volumes written by mtools: reading by blocks, writing with the
// end mark, adding root entries that mdir and mtype read back, and copying host files.
#include "disk/directory.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <utility>

#include "disk/chain.h"
#include "disk/drive_params.h"
#include "disk/fat_image.h"
#include "disk_test_util.h"
#include "platform/layout/byte_order.h"
#include "platform/terminal/headless.h"

namespace {

using namespace disk_test;

std::string entry_name(const DirEntry& entry) {
    return std::string(reinterpret_cast<const char*>(entry.raw.data()), 11);
}

TEST(DirEntry, FieldsAreLittleEndianAtTheirOffsets) {
    DirEntry entry;
    entry.set_attributes(ATTR_ARCHIVE | ATTR_READ_ONLY);
    entry.set_time(0x1234);
    entry.set_date(0x5678);
    entry.set_start_cluster(0x9ABC);
    entry.set_size(0xDEF01234);
    const uint8_t expected[] = {0x21, 0x34, 0x12, 0x78, 0x56, 0xBC, 0x9A, 0x34, 0x12, 0xF0, 0xDE};
    EXPECT_EQ(entry.raw[11], expected[0]);
    EXPECT_EQ(std::memcmp(entry.raw.data() + 22, expected + 1, 10), 0);
    EXPECT_EQ(entry.time(), 0x1234);
    EXPECT_EQ(entry.date(), 0x5678);
    EXPECT_EQ(entry.start_cluster(), 0x9ABC);
    EXPECT_EQ(entry.size(), 0xDEF01234u);
}

class DirectoryOnDisk : public DriveTest {
protected:
    std::string path;
    DriveParams params;
    FatImage image;
    std::unique_ptr<DirBuffer> buffer = std::make_unique<DirBuffer>();

    // A floppy of 1024-byte clusters holding the files named, each with its name as text.
    void make_floppy(const std::vector<std::string>& files, const std::string& options = "-s 2") {
        path = dir.file("fd.img");
        make_volume(path, 1440, options);
        add_files(files);
    }
    void add_files(const std::vector<std::string>& files) {
        for (const std::string& name : files) {
            const std::string host = dir.file("host.txt");
            write_text(host, "contents of " + name + "\n");
            const CommandResult r = mtools("mcopy", path, {host, "::/" + name});
            ASSERT_EQ(r.status, 0) << r.output;
        }
    }
    // make_floppy with the root files named and a directory SUB holding sub_files ("SUB/..."),
    // opened; SUB's first cluster.
    uint16_t floppy_with_sub(const std::vector<std::string>& root_files, const std::vector<std::string>& sub_files) {
        make_floppy(root_files);
        EXPECT_EQ(mtools("mmd", path, {"::/SUB"}).status, 0);
        add_files(sub_files);
        open();
        return start_of("SUB        ");
    }
    void open(const std::string& options = "") {
        platform::clear_drives();
        attach(path, options);
        ASSERT_EQ(read_drive_params(0, params), 1);
        allocate_fat_image(params, image);
        ASSERT_GE(load_fat(0, params, image), 0);
    }
    uint16_t start_of(const std::string& name11, uint16_t directory = 0) {
        auto scan = std::make_unique<DirBuffer>();
        int last = -1;
        read_directory(0, params, directory, last, image, *scan);
        for (int i = 0; i <= last; ++i)
            if (entry_name(scan->entries[i]) == name11) return scan->entries[i].start_cluster();
        ADD_FAILURE() << "no entry " << name11;
        return 0;
    }
    std::vector<uint8_t> sector_of_image(uint32_t sector) {
        return read_region(path, static_cast<std::size_t>(sector) * params.bytes_per_sector, params.bytes_per_sector);
    }
};

std::vector<std::string> numbered(const std::string& stem, int count) {
    std::vector<std::string> names;
    for (int i = 0; i < count; ++i) names.push_back(stem + std::to_string(i) + ".TXT");
    return names;
}

TEST_F(DirectoryOnDisk, RootReadStopsAtTheSectorThatBeginsWithTheEndMark) {
    make_floppy({"A.TXT", "B.TXT", "C.TXT", "D.TXT", "E.TXT"});
    open();
    ASSERT_EQ(params.root_entries, 224);
    // Something that is no directory data in the third root sector: reading must not get there.
    std::vector<uint8_t> bytes = read_bytes(path);
    std::fill_n(bytes.begin() + (params.root_dir_sector + 2) * 512, 512, uint8_t{'Z'});
    write_bytes(path, bytes);
    open();
    int last = 99;
    EXPECT_EQ(read_directory(0, params, 0, last, image, *buffer), 1);
    EXPECT_EQ(last, 4);
    EXPECT_EQ(entry_name(buffer->entries[0]), "A       TXT");
    EXPECT_EQ(entry_name(buffer->entries[4]), "E       TXT");
    EXPECT_EQ(buffer->entries[32].raw[0], 0) << "the third sector is not read";
}

TEST_F(DirectoryOnDisk, EmptyRootHasLastIndexMinusOne) {
    make_floppy({});
    open();
    buffer->entries[0].raw[0] = 'X';
    int last = 99;
    read_directory(0, params, 0, last, image, *buffer);
    EXPECT_EQ(last, -1);
}

TEST_F(DirectoryOnDisk, SubdirectoryOfTwoClusters) {
    const uint16_t sub = floppy_with_sub({}, numbered("SUB/F", 40));
    ASSERT_EQ(chain_length(sub, params.highest_cluster, image), 2);
    int last = -1;
    read_directory(0, params, sub, last, image, *buffer);
    EXPECT_EQ(last, 41);
    EXPECT_EQ(entry_name(buffer->entries[0]), ".          ");
    EXPECT_EQ(entry_name(buffer->entries[1]), "..         ");
    EXPECT_EQ(entry_name(buffer->entries[41]), "F39     TXT");
    EXPECT_EQ(buffer->entries[42].raw[0], 0);
}

TEST_F(DirectoryOnDisk, LoopingSubdirectoryChainStopsAtTheLimit) {
    const uint16_t sub = floppy_with_sub({}, numbered("SUB/F", 40));
    const uint16_t second = image.entries[sub];
    image.entries[second] = sub;  // the chain runs back to its first cluster
    int last = -1;
    EXPECT_EQ(read_directory(0, params, sub, last, image, *buffer), 1);
    EXPECT_EQ(last, 41);
    EXPECT_EQ(buffer->entries[64].raw, buffer->entries[0].raw) << "the loop is read again";
    EXPECT_EQ(buffer->entries[DIR_MAX_ENTRIES - 64].raw, buffer->entries[0].raw) << "up to the last block";
    EXPECT_EQ(buffer->entries[DIR_MAX_ENTRIES - 1].raw, buffer->entries[63].raw);
    EXPECT_TRUE(buffer->more_on_disk) << "the chain goes on behind the full buffer";

    // Writing it back writes each cluster once, from its first reading.
    std::memcpy(buffer->entries[2].name(), "CHANGED ", 8);
    std::memcpy(buffer->entries[66].name(), "STALE   ", 8);
    EXPECT_EQ(write_directory(0, params, sub, last, image, *buffer), 1);
    const std::vector<uint8_t> first = sector_of_image(first_sector_of_cluster(params, sub));
    EXPECT_EQ(std::string(first.begin() + 64, first.begin() + 72), "CHANGED ");
}

// Two full clusters that loop: no end mark, so the copies read again are entries of the list.
// An edit made to a later copy has no place of its own on the disk.
TEST_F(DirectoryOnDisk, EditOfARepeatedCopyOfALoopingChainIsRefused) {
    const uint16_t sub = floppy_with_sub({}, numbered("SUB/F", 62));
    ASSERT_EQ(chain_length(sub, params.highest_cluster, image), 2);
    image.entries[image.entries[sub]] = sub;
    int last = -1;
    read_directory(0, params, sub, last, image, *buffer);
    ASSERT_EQ(last, DIR_MAX_ENTRIES - 1);
    const auto name_on_disk = [&](int index) {
        const std::vector<uint8_t> sector = sector_of_image(first_sector_of_cluster(params, sub) + index / 16);
        return std::string(reinterpret_cast<const char*>(sector.data()) + index % 16 * 32, 8);
    };

    // Edits of the first copy only: written, the later copies being what the disk holds.
    std::memcpy(buffer->entries[2].name(), "CHANGED ", 8);
    EXPECT_EQ(write_directory(0, params, sub, last, image, *buffer), 1);
    EXPECT_EQ(name_on_disk(2), "CHANGED ");

    read_directory(0, params, sub, last, image, *buffer);
    const DirEntry third = buffer->entries[3];
    std::memcpy(buffer->entries[3].name(), "FIRST   ", 8);
    std::memcpy(buffer->entries[66].name(), "STALE   ", 8);
    const std::vector<uint8_t> before = read_bytes(path);
    EXPECT_EQ(write_directory(0, params, sub, last, image, *buffer), -1);
    EXPECT_TRUE(read_bytes(path) == before) << "nothing is written";

    // The same edit in every copy is no conflict.
    for (int i = 2; i <= last; i += 64) std::memcpy(buffer->entries[i].name(), "STALE   ", 8);
    buffer->entries[3] = third;
    EXPECT_EQ(write_directory(0, params, sub, last, image, *buffer), 1);
    EXPECT_EQ(name_on_disk(2), "STALE   ");
}

// A directory holds at most 65,536 entries and the buffer takes them all: 32 clusters of 64 KB
// are read whole. A damaged chain longer than that (a 33rd cluster) is read to the buffer's
// end, and the entries behind it survive a write of the directory.
TEST_F(DirectoryOnDisk, ChainLongerThanTheBuffer) {
    path = dir.file("big.img");
    make_volume(path, 300000, "-F 16 -s 128");
    ASSERT_EQ(mtools("mmd", path, {"::/SUB"}).status, 0);
    open();
    const uint16_t sub = start_of("SUB        ");
    ASSERT_EQ(bytes_per_cluster(params), 65536u);
    constexpr int PER_CLUSTER = 2048;
    constexpr int CLUSTERS = DIR_MAX_ENTRIES / PER_CLUSTER + 1;
    // SUB's first cluster and the free ones behind it, in a row on the disk: every slot behind
    // "." and ".." gets an entry E<its index>.TXT.
    const std::size_t sub_at = static_cast<std::size_t>(first_sector_of_cluster(params, sub)) * 512;
    std::vector<uint8_t> bytes = read_region(path, sub_at, CLUSTERS * 65536u);
    for (int i = 2; i < CLUSTERS * PER_CLUSTER; ++i) {
        char name[12];
        std::snprintf(name, sizeof name, "E%07dTXT", i);
        std::memcpy(&bytes[32u * i], name, 11);
    }
    write_region(path, sub_at, bytes);
    const auto chain_of = [&](int clusters) {
        for (int k = 0; k < clusters; ++k)
            image.entries[sub + k] = k + 1 < clusters ? static_cast<uint16_t>(sub + k + 1) : image.end_of_chain();
    };

    // A directory as full as a directory can be: all of it, nothing behind.
    chain_of(CLUSTERS - 1);
    int last = -1;
    read_directory(0, params, sub, last, image, *buffer);
    EXPECT_EQ(last, DIR_MAX_ENTRIES - 1);
    EXPECT_EQ(entry_name(buffer->entries[DIR_MAX_ENTRIES - 1]), "E0065535TXT");
    EXPECT_FALSE(buffer->more_on_disk);

    chain_of(CLUSTERS);
    read_directory(0, params, sub, last, image, *buffer);
    EXPECT_EQ(last, DIR_MAX_ENTRIES - 1);
    EXPECT_TRUE(buffer->more_on_disk);
    std::memcpy(buffer->entries[5].name(), "CHANGED!", 8);
    std::memcpy(buffer->entries[DIR_MAX_ENTRIES - 1].name(), "LASTONE!", 8);
    ASSERT_EQ(write_directory(0, params, sub, last, image, *buffer), 1);
    const std::vector<uint8_t> after = read_region(path, sub_at, CLUSTERS * 65536u);
    EXPECT_EQ(std::string(after.begin() + 5 * 32, after.begin() + 5 * 32 + 8), "CHANGED!");
    const std::size_t last_at = 32u * (DIR_MAX_ENTRIES - 1);
    EXPECT_EQ(std::string(after.begin() + last_at, after.begin() + last_at + 8), "LASTONE!");
    const std::size_t behind = DIR_BUFFER_BYTES;
    EXPECT_TRUE(std::equal(after.begin() + behind, after.end(), bytes.begin() + behind)) << "the 33rd cluster";
}

// A subdirectory entry whose start cluster lies outside the volume names nothing to read or write.
TEST_F(DirectoryOnDisk, StartClusterOutsideTheVolume) {
    make_floppy({"A.TXT"});
    open();
    const std::vector<uint8_t> before = read_bytes(path);
    for (uint16_t start : {uint16_t{1}, uint16_t{5000}, uint16_t{0xFFFF}}) {
        int last = 99;
        EXPECT_EQ(read_directory(0, params, start, last, image, *buffer), 1);
        EXPECT_EQ(last, -1);
        EXPECT_EQ(write_directory(0, params, start, 3, image, *buffer), -1);
    }
    EXPECT_TRUE(read_bytes(path) == before);
}

TEST_F(DirectoryOnDisk, WritingTheRootZeroesEveryBlockBehindTheLastEntry) {
    make_floppy(numbered("R", 20));
    open();
    int last = -1;
    read_directory(0, params, 0, last, image, *buffer);
    ASSERT_EQ(last, 19);
    // Entries 5..15 share the first sector with the kept ones and are written as they stand.
    EXPECT_EQ(write_directory(0, params, 0, 4, image, *buffer), 1);
    const std::vector<uint8_t> first = sector_of_image(params.root_dir_sector);
    EXPECT_EQ(std::memcmp(first.data(), buffer->bytes(), 512), 0);
    for (uint32_t s = params.root_dir_sector + 1; s < params.first_data_sector; ++s)
        EXPECT_EQ(sector_of_image(s), std::vector<uint8_t>(512, 0)) << "sector " << s;

    EXPECT_EQ(write_directory(0, params, 0, -1, image, *buffer), 1);
    for (uint32_t s = params.root_dir_sector; s < params.first_data_sector; ++s)
        EXPECT_EQ(sector_of_image(s), std::vector<uint8_t>(512, 0)) << "sector " << s;
}

// A damaged root whose second sector begins with the end mark: reading stops there, and the
// sectors behind it, never read, keep what they hold when the directory is written.
TEST_F(DirectoryOnDisk, WritingTheRootLeavesTheSectorsNeverRead) {
    make_floppy(numbered("R", 40));
    open();
    std::vector<uint8_t> second = sector_of_image(params.root_dir_sector + 1);
    second[0] = 0;
    write_region(path, static_cast<std::size_t>(params.root_dir_sector + 1) * 512, second);
    const std::vector<uint8_t> third = sector_of_image(params.root_dir_sector + 2);
    ASSERT_NE(third[0], 0);
    int last = -1;
    read_directory(0, params, 0, last, image, *buffer);
    ASSERT_EQ(last, 15);
    std::memcpy(buffer->entries[0].name(), "CHANGED ", 8);
    EXPECT_EQ(write_directory(0, params, 0, last, image, *buffer), 1);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(sector_of_image(params.root_dir_sector).data()), 8), "CHANGED ");
    EXPECT_EQ(sector_of_image(params.root_dir_sector + 1), std::vector<uint8_t>(512, 0)) << "read, behind the last entry";
    EXPECT_EQ(sector_of_image(params.root_dir_sector + 2), third) << "never read";
}

TEST_F(DirectoryOnDisk, ReadWriteRoundTripIsCleanForFsck) {
    make_floppy(numbered("R", 20));
    ASSERT_EQ(mtools("mmd", path, {"::/SUB"}).status, 0);
    add_files(numbered("SUB/S", 50));
    open();
    const std::vector<uint8_t> before = read_bytes(path);
    int last = -1;
    read_directory(0, params, 0, last, image, *buffer);
    ASSERT_EQ(write_directory(0, params, 0, last, image, *buffer), 1);
    const uint16_t sub = start_of("SUB        ");
    read_directory(0, params, sub, last, image, *buffer);
    EXPECT_EQ(last, 51);
    ASSERT_EQ(write_directory(0, params, sub, last, image, *buffer), 1);
    EXPECT_TRUE(read_bytes(path) == before);
    EXPECT_EQ(fsck_check(path).status, 0);
}

// One buffer takes directory after directory (the owner search walks a tree so): nothing of a
// larger directory read before, nor of an edit made to it, stays behind a smaller one.
TEST_F(DirectoryOnDisk, read_after_a_larger_directory_leaves_nothing_of_it_behind) {
    const uint16_t sub = floppy_with_sub(numbered("R", 3), numbered("SUB/S", 70));  // 72 entries: three clusters
    int last = -1;
    read_directory(0, params, sub, last, image, *buffer);
    ASSERT_EQ(last, 71);
    std::memcpy(buffer->entries[71].name(), "EDITED  ", 8);
    read_directory(0, params, 0, last, image, *buffer);
    EXPECT_EQ(last, 3);
    for (int i = last + 1; i < 96; ++i) EXPECT_EQ(buffer->entries[i].raw, DirEntry{}.raw) << i;
    const auto fresh = std::make_unique<DirBuffer>();
    int fresh_last = -1;
    read_directory(0, params, 0, fresh_last, image, *fresh);
    EXPECT_EQ(std::memcmp(std::as_const(*buffer).bytes(), std::as_const(*fresh).bytes(), DIR_BUFFER_BYTES), 0)
        << "the buffer as a fresh one reads the root";
}

// An unreadable block reads as zeros, never as an earlier block's bytes, and is not written
// over: the write stops before it and reports it.
TEST_F(DirectoryOnDisk, UnreadableBlocks) {
    const uint16_t sub = floppy_with_sub(numbered("R", 20), numbered("SUB/S", 70));  // 72 entries: three clusters
    const uint16_t middle = image.entries[sub];
    const uint32_t bad_root = params.root_dir_sector + 1;
    const uint32_t bad_cluster = first_sector_of_cluster(params, middle);
    open("bad=" + std::to_string(bad_root) + "+" + std::to_string(bad_cluster) + "-" +
         std::to_string(bad_cluster + 1));
    const std::vector<uint8_t> before = read_bytes(path);

    int last = -1;
    std::memset(buffer->bytes(), 'Q', DIR_BUFFER_BYTES);
    read_directory(0, params, 0, last, image, *buffer);
    EXPECT_EQ(last, 15);
    for (int i = 16; i < 32; ++i) EXPECT_EQ(buffer->entries[i].raw, DirEntry{}.raw) << i;
    EXPECT_EQ(write_directory(0, params, 0, last, image, *buffer), -1);

    read_directory(0, params, sub, last, image, *buffer);
    EXPECT_EQ(last, 31) << "the zeros of the middle cluster end the listing";
    for (int i = 32; i < 64; ++i) EXPECT_EQ(buffer->entries[i].raw, DirEntry{}.raw) << i;
    EXPECT_EQ(entry_name(buffer->entries[64]), "S62     TXT") << "the cluster behind it is read";
    EXPECT_EQ(write_directory(0, params, sub, 71, image, *buffer), -1);
    EXPECT_TRUE(read_bytes(path) == before) << "first blocks rewritten as they were, nothing else";
}

// Blocks nobody changed are passed over, unreadable or not; a write that would have to go
// into or past an unreadable block is refused before any block reaches the disk, so no entry
// of it lands without the FAT changes that go with it.
TEST_F(DirectoryOnDisk, write_with_a_changed_block_past_an_unreadable_one_writes_nothing) {
    const uint16_t sub = floppy_with_sub({}, numbered("SUB/S", 70));  // 72 entries: three clusters
    const uint32_t bad_cluster = first_sector_of_cluster(params, image.entries[sub]);
    open("bad=" + std::to_string(bad_cluster) + "-" + std::to_string(bad_cluster + 1));
    int last = -1;
    read_directory(0, params, sub, last, image, *buffer);
    ASSERT_EQ(last, 31);
    const auto as_read = std::make_unique<DirBuffer>(*buffer);
    const std::vector<uint8_t> before = read_bytes(path);

    std::memcpy(buffer->entries[2].name(), "FIRST   ", 8);
    std::memcpy(buffer->entries[64].name(), "THIRD   ", 8);
    EXPECT_EQ(write_directory(0, params, sub, 71, image, *buffer, as_read.get()), -1);
    EXPECT_TRUE(read_bytes(path) == before) << "the first cluster's change is not written alone";

    buffer->entries[64] = as_read->entries[64];
    EXPECT_EQ(write_directory(0, params, sub, last, image, *buffer, as_read.get()), 1);
    const std::vector<uint8_t> first = sector_of_image(first_sector_of_cluster(params, sub));
    EXPECT_EQ(std::string(first.begin() + 64, first.begin() + 72), "FIRST   ");
}

// The guard belongs to the buffer that was read: another reader reading the same directory
// cleanly (the sector readable again, as a weak sector may be) must not lift it, or the zeros
// standing for the unreadable block are written over four files' entries.
TEST_F(DirectoryOnDisk, unreadable_block_guard_survives_another_read) {
    make_floppy(numbered("R", 20));
    open();
    const uint32_t bad_root = params.root_dir_sector + 1;
    open("bad=" + std::to_string(bad_root));
    int last = -1;
    read_directory(0, params, 0, last, image, *buffer);
    ASSERT_EQ(last, 15);

    open();
    auto other = std::make_unique<DirBuffer>();
    int other_last = -1;
    read_directory(0, params, 0, other_last, image, *other);
    EXPECT_EQ(other_last, 19) << "the other reader reads the directory whole";
    const std::vector<uint8_t> before = read_bytes(path);

    EXPECT_EQ(write_directory(0, params, 0, last, image, *buffer), -1);
    EXPECT_TRUE(read_bytes(path) == before);
    const CommandResult listing = mtools("mdir", path, {"-b", "::/"});
    for (const std::string& name : numbered("R", 20))
        EXPECT_NE(listing.output.find(name.substr(0, name.find('.'))), std::string::npos) << name;
    EXPECT_EQ(fsck_check(path).status, 0);

    // The other buffer, read cleanly, writes as it should; a copy of the first keeps its guard.
    const auto copy = std::make_unique<DirBuffer>(*buffer);
    EXPECT_EQ(write_directory(0, params, 0, last, image, *copy), -1);
    EXPECT_EQ(write_directory(0, params, 0, other_last, image, *other), 1);
    EXPECT_TRUE(read_bytes(path) == before);
}

// The zeros standing for a root sector that could not be read are no entries for any other
// directory either: written into a subdirectory of 1024-byte clusters, the buffer stops at the
// first cluster, which would hold them.
TEST_F(DirectoryOnDisk, UnreadableBlockGuardHoldsInAnotherDirectory) {
    const uint16_t sub = floppy_with_sub(numbered("R", 20), numbered("SUB/S", 40));
    open("bad=" + std::to_string(params.root_dir_sector + 1));
    int last = -1;
    read_directory(0, params, 0, last, image, *buffer);
    ASSERT_EQ(last, 15);
    const std::vector<uint8_t> before = read_bytes(path);
    EXPECT_EQ(write_directory(0, params, sub, last, image, *buffer), -1);
    EXPECT_TRUE(read_bytes(path) == before);
}

TEST_F(DirectoryOnDisk, WriteFailureStopsAtTheBlock) {
    make_floppy(numbered("R", 20));
    open();
    int last = -1;
    read_directory(0, params, 0, last, image, *buffer);
    open("badw=" + std::to_string(params.root_dir_sector + 1));
    const std::vector<uint8_t> before = read_bytes(path);
    std::memcpy(buffer->entries[0].name(), "NEWNAME ", 8);
    std::memcpy(buffer->entries[17].name(), "NEWNAME2", 8);
    EXPECT_EQ(write_directory(0, params, 0, last, image, *buffer), -1);
    const std::vector<uint8_t> first = sector_of_image(params.root_dir_sector);
    EXPECT_EQ(std::string(first.begin(), first.begin() + 8), "NEWNAME ");
    const std::vector<uint8_t> after = read_bytes(path);
    const std::size_t third = (params.root_dir_sector + 2) * 512u;
    EXPECT_TRUE(std::equal(after.begin() + third, after.end(), before.begin() + third));
}

// -------------------------------------------------------------------------- add_root_entry

TEST_F(DirectoryOnDisk, AddRootEntryChoosesTheSlot) {
    struct Case {
        const char* name;
        std::vector<std::string> files;
        const char* deleted;
        int slot;
        int last;
    };
    const Case cases[] = {
        {"behind the last entry", {"A.TXT", "B.TXT", "C.TXT", "D.TXT", "E.TXT"}, nullptr, 5, 5},
        {"empty root", {}, nullptr, 0, 0},
    };
    for (const auto& c : cases) {
        make_floppy(c.files);
        if (c.deleted) {
            ASSERT_EQ(mtools("mdel", path, {std::string("::/") + c.deleted}).status, 0);
        }
        open();
        EXPECT_EQ(add_root_entry(0, params, "NEW.DAT", ATTR_ARCHIVE, 0x5A21, 0x6000, 0, 0, image), 1) << c.name;
        int last = -1;
        read_directory(0, params, 0, last, image, *buffer);
        EXPECT_EQ(last, c.last) << c.name;
        EXPECT_EQ(entry_name(buffer->entries[c.slot]), "NEW     DAT") << c.name;
        EXPECT_EQ(buffer->entries[c.slot].attributes(), ATTR_ARCHIVE) << c.name;
        EXPECT_EQ(buffer->entries[c.slot].date(), 0x5A21) << c.name;
        EXPECT_EQ(buffer->entries[c.slot].time(), 0x6000) << c.name;
    }
}

// A root of 2048 slots holding 1100 entries: the new entry goes behind the last one, past the
// 1024th slot, and the peers read it there.
TEST_F(DirectoryOnDisk, add_root_entry_past_the_1024th_slot) {
    path = dir.file("wide-root.img");
    make_volume(path, 8192, "-F 16 -s 1 -r 2048");
    open();
    ASSERT_EQ(params.root_entries, 2048);
    const std::size_t root_at = static_cast<std::size_t>(params.root_dir_sector) * params.bytes_per_sector;
    std::vector<uint8_t> root = read_region(path, root_at, 1100 * 32);
    for (int i = 0; i < 1100; ++i) {
        char name[12];
        std::snprintf(name, sizeof name, "R%07dTXT", i);
        std::memcpy(&root[32u * i], name, 11);
        root[32u * i + 11] = ATTR_ARCHIVE;
    }
    write_region(path, root_at, root);
    open();
    ASSERT_EQ(add_root_entry(0, params, "NEW.DAT", ATTR_ARCHIVE, 0x5A21, 0x6000, 0, 0, image), 1);
    int last = -1;
    read_directory(0, params, 0, last, image, *buffer);
    EXPECT_EQ(last, 1100);
    EXPECT_EQ(entry_name(buffer->entries[1100]), "NEW     DAT");
    const CommandResult listing = mtools("mdir", path, {"-b", "::/"});
    EXPECT_NE(listing.output.find("NEW.DAT"), std::string::npos) << listing.output.substr(0, 200);
    EXPECT_NE(listing.output.find("R0001099.TXT"), std::string::npos);
    EXPECT_EQ(fsck_check(path).status, 0);
}

// A deleted entry whose first cluster is still free names a file that can be brought back
// (?ETTER.TXT, overwritten by LOOPY.DAT): the never-used slot behind the last entry comes first,
// then deleted entries whose files nothing can recover any more (a first cluster in use again,
// none, or one outside the volume), and only then a recoverable one, with a notice saying so.
// The end mark moves behind a new entry that takes the last slot of a sector: the next sector
// gets the mark in its first byte and keeps every other byte the disk holds there, and no other
// sector of the root is written.
TEST_F(DirectoryOnDisk, add_root_entry_in_a_sectors_last_slot_writes_only_the_end_mark_behind_it) {
    path = dir.file("mark.img");
    make_volume(path, 1440, "-F 12");
    open();
    const std::size_t root_at = static_cast<std::size_t>(params.root_dir_sector) * params.bytes_per_sector;
    const std::size_t per_sector = params.bytes_per_sector / 32u;
    // Fifteen entries fill the first sector but its last slot; old bytes stand behind that.
    std::vector<uint8_t> root = read_region(path, root_at, 3u * params.bytes_per_sector);
    for (std::size_t i = 0; i + 1 < per_sector; ++i) {
        char name[12];
        std::snprintf(name, sizeof name, "R%07zuTXT", i);
        std::memcpy(&root[32u * i], name, 11);
        root[32u * i + 11] = ATTR_ARCHIVE;
    }
    for (std::size_t b = params.bytes_per_sector; b < root.size(); ++b) root[b] = 0x5A;
    write_region(path, root_at, root);
    open();
    ASSERT_EQ(add_root_entry(0, params, "NEW.DAT", ATTR_ARCHIVE, 0x5A21, 0x6000, 0, 0, image), 1);
    std::vector<uint8_t> after = read_region(path, root_at, root.size());
    EXPECT_EQ(after[params.bytes_per_sector], 0) << "the end mark behind the new entry";
    std::vector<uint8_t> expected = root;
    std::memcpy(&expected[32u * (per_sector - 1)], &after[32u * (per_sector - 1)], 32);
    expected[params.bytes_per_sector] = 0;
    EXPECT_EQ(after, expected) << "nothing else of the root changed";
}

// A long name takes its set's slots one after the other: never used ones while the root has
// as many, else a run of deleted entries whose files nothing can bring back; a run of
// recoverable ones is kept for undelete, and then there is no room.
TEST_F(DirectoryOnDisk, add_root_long_entry_takes_a_run_of_slots) {
    enum class Deleted { none, recoverable, unrecoverable };
    struct Case {
        const char* name;
        Deleted deleted;   // B, C and D (slots 1 to 3) in a full root of 16
        int result;
        int first_slot;
        int last;
    };
    const Case cases[] = {
        {"never used slots behind the last entry", Deleted::none, 1, 5, 7},
        {"no run of three, recoverable ones kept", Deleted::recoverable, -1, 0, 15},
        {"deleted entries nothing can bring back", Deleted::unrecoverable, 1, 1, 15},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const bool full = c.deleted != Deleted::none;
        make_floppy({"A.TXT", "B.TXT", "C.TXT", "D.TXT", "E.TXT"}, full ? "-s 2 -r 16" : "-s 2");
        if (full) {
            add_files(numbered("F", 11));
            ASSERT_EQ(mtools("mdel", path, {"::/B.TXT", "::/C.TXT", "::/D.TXT"}).status, 0);
        }
        open();
        if (c.deleted == Deleted::unrecoverable) {
            std::vector<uint8_t> root = sector_of_image(params.root_dir_sector);
            for (int slot = 1; slot <= 3; ++slot) store_le16(root.data() + slot * 32 + 26, 0);
            write_region(path, static_cast<std::size_t>(params.root_dir_sector) * 512u, root);
            open();
        }
        const std::vector<uint8_t> before = tavi_test::read_file_bytes(path);
        EXPECT_EQ(add_root_long_entry(0, params, "My Long Document Name.txt", ATTR_ARCHIVE, 0, 0, 0, 0, image), c.result);
        int last = -1;
        read_directory(0, params, 0, last, image, *buffer);
        EXPECT_EQ(last, c.last);
        if (c.result != 1) {
            EXPECT_TRUE(tavi_test::read_file_bytes(path) == before);
            continue;
        }
        const auto slot = static_cast<std::size_t>(c.first_slot);
        EXPECT_EQ(buffer->entries[slot].raw[0], 0x42);
        EXPECT_EQ(buffer->entries[slot + 1].raw[0], 0x01);
        EXPECT_EQ(entry_name(buffer->entries[slot + 2]), "MYLONG~1TXT");
        const dir_entry::LongName set = dir_entry::long_name_before(buffer->bytes(), static_cast<std::size_t>(last + 1), slot + 2);
        EXPECT_TRUE(set.valid);
        EXPECT_EQ(set.name, u"My Long Document Name.txt");
        EXPECT_EQ(add_root_long_entry(0, params, "MY LONG DOCUMENT NAME.TXT", ATTR_ARCHIVE, 0, 0, 0, 0, image), -1)
            << "the name is taken";
    }
}

TEST_F(DirectoryOnDisk, add_root_entry_keeps_deleted_entries_that_can_still_be_recovered) {
    enum class Start { free, in_use, none, outside };
    struct Case {
        const char* name;
        bool full;       // a root of 16 entries, all taken
        Start e_start;   // what E.TXT, deleted after C.TXT, names
        int slot;
        int last;
        bool notice;
    };
    const Case cases[] = {
        {"recoverable entries keep their slots", false, Start::free, 5, 5, false},
        {"one whose first cluster is in use again is taken", true, Start::in_use, 4, 15, false},
        {"one that names no cluster is taken", true, Start::none, 4, 15, false},
        {"one whose first cluster is outside the volume is taken", true, Start::outside, 4, 15, false},
        {"no other slot is left: the first is overwritten, and said", true, Start::free, 2, 15, true},
    };
    constexpr std::size_t START = 4 * 32 + 26;   // E.TXT's start cluster in the first root sector
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        make_floppy({"A.TXT", "B.TXT", "C.TXT", "D.TXT", "E.TXT"}, c.full ? "-s 2 -r 16" : "-s 2");
        if (c.full) add_files(numbered("F", 11));
        ASSERT_EQ(mtools("mdel", path, {"::/C.TXT", "::/E.TXT"}).status, 0);
        open();
        if (c.full) {
            ASSERT_EQ(params.root_entries, 16);
        }
        if (c.e_start == Start::none || c.e_start == Start::outside) {
            std::vector<uint8_t> root = sector_of_image(params.root_dir_sector);
            store_le16(root.data() + START, c.e_start == Start::none ? 0 : 0xFF0);
            write_region(path, static_cast<std::size_t>(params.root_dir_sector) * 512u, root);
            open();
        }
        const uint16_t e_first = load_le16(sector_of_image(params.root_dir_sector).data() + START);
        if (c.e_start == Start::in_use) image.entries.at(e_first) = image.end_of_chain();
        platform::headless::start({platform::headless::ENTER});
        EXPECT_EQ(add_root_entry(0, params, "LOOPY.DAT", ATTR_ARCHIVE, 0, 0, 0, 0, image), 1);
        EXPECT_EQ(platform::headless::keys_left(), c.notice ? 0u : 1u);
        int last = -1;
        read_directory(0, params, 0, last, image, *buffer);
        EXPECT_EQ(last, c.last);
        EXPECT_EQ(entry_name(buffer->entries[static_cast<std::size_t>(c.slot)]), "LOOPY   DAT");
        for (const int deleted : {2, 4}) {
            if (deleted != c.slot) {
                EXPECT_EQ(buffer->entries[static_cast<std::size_t>(deleted)].raw[0], DIR_DELETED_MARK);
            }
        }
    }
}

// The name is compared in the form it is stored in, as DOS compares names (without regard to
// case): a second entry of one name is two files for one name, which fsck.fat reports. Deleted
// entries hold no name.
TEST_F(DirectoryOnDisk, add_root_entry_refuses_a_name_the_root_holds_already) {
    make_floppy({"LONGFILE", "ABC.TXT", "GONE.TXT"});
    ASSERT_EQ(mtools("mdel", path, {"::/GONE.TXT"}).status, 0);
    open();
    const std::vector<uint8_t> before = read_bytes(path);
    for (const char* name : {"LONGFILENAME", "ABC.TXTX", "abc.txt", "LONGFILE.", "ABC.TXT"}) {
        EXPECT_EQ(add_root_entry(0, params, name, ATTR_ARCHIVE, 0, 0, 0, 0, image), -1) << name;
    }
    EXPECT_TRUE(read_bytes(path) == before);
    EXPECT_EQ(add_root_entry(0, params, "GONE.TXT", ATTR_ARCHIVE, 0, 0, 0, 0, image), 1);
    EXPECT_EQ(add_root_entry(0, params, "ABC.TX", ATTR_ARCHIVE, 0, 0, 0, 0, image), 1);
}

TEST_F(DirectoryOnDisk, AddRootEntryToAFullRootFails) {
    make_floppy({}, "-s 2 -r 32");
    add_files(numbered("F", 32));
    open();
    ASSERT_EQ(params.root_entries, 32);
    const std::vector<uint8_t> before = read_bytes(path);
    EXPECT_EQ(add_root_entry(0, params, "MORE.TXT", ATTR_ARCHIVE, 0, 0, 0, 0, image), -1);
    EXPECT_TRUE(read_bytes(path) == before);
}

TEST_F(DirectoryOnDisk, AddRootEntryWriteFailure) {
    make_floppy({"A.TXT"});
    open();
    open("badw=" + std::to_string(params.root_dir_sector));
    EXPECT_EQ(add_root_entry(0, params, "B.TXT", ATTR_ARCHIVE, 0, 0, 0, 0, image), -1);
    open("ro");
    EXPECT_EQ(add_root_entry(0, params, "B.TXT", ATTR_ARCHIVE, 0, 0, 0, 0, image), -1);
}

TEST_F(DirectoryOnDisk, AddRootEntryNameFields) {
    struct Case {
        const char* text;
        const char* fields;
    };
    const Case cases[] = {
        {"DATA", "DATA       "},         {"A.B.C", "A       B.C"},
        {"LONGFILENAME.TXT", "LONGFILE   "}, {"EIGHTCHR.TXT", "EIGHTCHRTXT"},
        {"X.LONGER", "X       LON"},       {".HID", "        HID"},
        {"", "           "},                 {"\xE5\x61.TXT", "\x05\x61      TXT"},
    };
    make_floppy({});
    open();
    for (const auto& c : cases) ASSERT_EQ(add_root_entry(0, params, c.text, 0, 0, 0, 0, 0, image), 1) << c.text;
    int last = -1;
    read_directory(0, params, 0, last, image, *buffer);
    ASSERT_EQ(last, static_cast<int>(std::size(cases)) - 1);
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(entry_name(buffer->entries[i]), cases[i].fields) << cases[i].text;
        for (int b = 12; b < 22; ++b) EXPECT_EQ(buffer->entries[i].raw[b], 0);
    }
}

// A chain built in the FAT and registered in the root reads back through mtools.
TEST_F(DirectoryOnDisk, RegisteredChainReadsBackWithMtools) {
    make_floppy({"OLD.TXT"});
    open();
    const std::string text = std::string(2500, 'k') + "the end\n";
    const uint16_t first = next_free(2, params.highest_cluster, image);
    ASSERT_EQ(allocate_chain(first, static_cast<uint32_t>(text.size()), params, image), 1);
    std::vector<uint32_t> clusters(64);
    list_chain(first, params.highest_cluster, image, clusters.data(), clusters.size());
    const uint32_t cluster_bytes = bytes_per_cluster(params);
    std::vector<uint8_t> block(cluster_bytes);
    for (std::size_t k = 0; clusters[k] != image.end_of_chain(); ++k) {
        std::fill(block.begin(), block.end(), uint8_t{0});
        const std::size_t from = k * cluster_bytes;
        std::memcpy(block.data(), text.data() + from, std::min<std::size_t>(cluster_bytes, text.size() - from));
        ASSERT_EQ(absolute_io(ABS_WRITE, 0, first_sector_of_cluster(params, clusters[k]),
                              static_cast<uint16_t>(sectors_per_cluster(params)), block.data()),
                  0);
    }
    ASSERT_EQ(store_fat(0, params, image), 1);
    // 2024-05-17 12:34:56
    const uint16_t date = static_cast<uint16_t>(((2024 - 1980) << 9) | (5 << 5) | 17);
    const uint16_t time = static_cast<uint16_t>((12 << 11) | (34 << 5) | (56 / 2));
    ASSERT_EQ(add_root_entry(0, params, "FOUND.DAT", ATTR_ARCHIVE, date, time, first,
                             static_cast<uint32_t>(text.size()), image),
              1);
    platform::clear_drives();

    const CommandResult typed = mtools("mtype", path, {"::/FOUND.DAT"});
    EXPECT_EQ(typed.status, 0);
    EXPECT_EQ(typed.output, text);
    const CommandResult listing = mtools("mdir", path, {"::/"});
    EXPECT_NE(listing.output.find("FOUND    DAT"), std::string::npos) << listing.output;
    EXPECT_NE(listing.output.find("2024-05-17"), std::string::npos) << listing.output;
    const CommandResult fsck = fsck_check(path);
    EXPECT_EQ(fsck.status, 0) << fsck.output;
}

// ------------------------------------------------------------------------------- copy_file

TEST(CopyFile, CopiesExactlySizeBytesWithTheStamp) {
    TempDir dir;
    struct Case {
        const char* name;
        std::size_t source_bytes;
        uint32_t size;
    };
    const Case cases[] = {
        {"three chunks", 70000, 70000},
        {"one chunk exactly", 32768, 32768},
        {"empty", 0, 0},
        {"source longer than size", 5000, 1200},
        {"source shorter than size", 100, 300},
    };
    // 2023-11-02 08:15:30
    const uint16_t date = static_cast<uint16_t>(((2023 - 1980) << 9) | (11 << 5) | 2);
    const uint16_t time = static_cast<uint16_t>((8 << 11) | (15 << 5) | 15);
    for (const auto& c : cases) {
        std::string contents(c.source_bytes, '\0');
        for (std::size_t i = 0; i < contents.size(); ++i) contents[i] = static_cast<char>('a' + i % 23);
        const std::string source = dir.file("source.bin");
        const std::string target = dir.file(std::string("target-") + std::to_string(c.size));
        write_text(source, contents);
        ASSERT_EQ(copy_file(source.c_str(), target.c_str(), c.size, date, time, ATTR_ARCHIVE), 0) << c.name;
        const std::vector<uint8_t> copied = read_bytes(target);
        ASSERT_EQ(copied.size(), c.size) << c.name;
        const std::size_t shared = std::min<std::size_t>(c.size, c.source_bytes);
        EXPECT_TRUE(std::equal(copied.begin(), copied.begin() + static_cast<std::ptrdiff_t>(shared), contents.begin()))
            << c.name;
        for (std::size_t i = shared; i < c.size; ++i) ASSERT_EQ(copied[i], 0) << c.name;

        struct stat info{};
        ASSERT_EQ(stat(target.c_str(), &info), 0);
        std::tm when{};
        const std::time_t seconds = info.st_mtime;
        localtime_r(&seconds, &when);
        EXPECT_EQ(when.tm_year + 1900, 2023) << c.name;
        EXPECT_EQ(when.tm_mon + 1, 11) << c.name;
        EXPECT_EQ(when.tm_mday, 2) << c.name;
        EXPECT_EQ(when.tm_hour, 8) << c.name;
        EXPECT_EQ(when.tm_min, 15) << c.name;
        EXPECT_EQ(when.tm_sec, 30) << c.name;
    }
}

TEST(CopyFile, FailsWhenAFileCannotBeOpened) {
    TempDir dir;
    const std::string target = dir.file("target");
    EXPECT_EQ(copy_file(dir.file("missing").c_str(), target.c_str(), 10, 0, 0, 0), -1);
    EXPECT_FALSE(std::filesystem::exists(target)) << "no target without a source";
    const std::string source = dir.file("source");
    write_text(source, "abc");
    EXPECT_EQ(copy_file(source.c_str(), dir.file("no/such/folder/x").c_str(), 3, 0, 0, 0), -1);
    EXPECT_EQ(set_file_stamp(dir.file("missing").c_str(), 0, 0, 0), -1);
    EXPECT_EQ(copy_file(source.c_str(), source.c_str(), 3, 0, 0, 0), -1) << "a file copied onto itself";
    EXPECT_EQ(read_bytes(source), std::vector<uint8_t>({'a', 'b', 'c'}));
}

TEST(CopyFile, RefusesATargetThatIsTheSourceUnderAnotherName) {
    TempDir dir;
    const std::string source = dir.file("source");
    write_text(source, "abc");
    const std::string link = dir.file("link");
    ASSERT_EQ(::link(source.c_str(), link.c_str()), 0);
    const std::string spellings[] = {dir.file("./source"), link};
    for (const std::string& target : spellings) {
        EXPECT_EQ(copy_file(source.c_str(), target.c_str(), 3, 0, 0, 0), -1) << target;
        EXPECT_EQ(read_bytes(source), std::vector<uint8_t>({'a', 'b', 'c'})) << "creating " << target << " emptied it";
    }
}

TEST(CopyFile, ReadOnlyAttributeIsSetAfterTheTime) {
    TempDir dir;
    const std::string source = dir.file("source");
    const std::string target = dir.file("target");
    write_text(source, "abc");
    const uint16_t date = static_cast<uint16_t>(((2001 - 1980) << 9) | (1 << 5) | 1);
    ASSERT_EQ(copy_file(source.c_str(), target.c_str(), 3, date, 0, ATTR_READ_ONLY | ATTR_ARCHIVE), 0);
    struct stat info{};
    ASSERT_EQ(stat(target.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0222, 0u) << "read-only: no write permission";
    std::tm when{};
    const std::time_t seconds = info.st_mtime;
    localtime_r(&seconds, &when);
    EXPECT_EQ(when.tm_year + 1900, 2001);
}

}  // namespace
