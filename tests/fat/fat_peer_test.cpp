// The FAT editor's repairs read back by the peers: fsck.fat -n finds no lost or shared clusters
// after a check and Write, mtype reads a cut file without its bad cluster and a rebuilt chain
// registered with maKfil as the original file, and the demo diskette's lost chain is claimed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "disk/chain.h"
#include "disk/directory.h"
#include "fat_fixture.h"

namespace fat_test {
namespace {

std::string cluster_pattern(char letter, std::size_t bytes) { return std::string(bytes, letter); }

std::string hex(uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "%X", value);
    return text;
}

class FatPeer : public FatEditorTest {
protected:
    // The first cluster of a root file, from the session's disk.
    uint16_t start_of(const char* name11) {
        const auto held = std::make_unique<DirBuffer>();   // 2 MB: on the heap
        DirBuffer& buffer = *held;
        int last = -1;
        read_directory(0, session.params, 0, last, session.fat, buffer);
        for (int i = 0; i <= last; ++i) {
            if (std::string(reinterpret_cast<const char*>(buffer.entries[i].raw.data()), 11) == name11) {
                return buffer.entries[i].start_cluster();
            }
        }
        ADD_FAILURE() << "no root entry " << name11;
        return 0;
    }
    // Check over the whole volume, then Write and Quit.
    void check_all_and_write() {
        const uint16_t highest = session.params.highest_cluster;
        idle_poll_limit = 1'000'000;
        run(2, join({{hl::fn(9)}, hl::type("2"), {hl::ENTER}, hl::type(hex(highest)), {hl::ENTER},
                     idle(highest - 1u), {hl::ENTER, hl::fn(7), hl::ch('y'), hl::ESC}}));
        EXPECT_EQ(hl::keys_left(), 0u);
    }
    // cmp of the file as mcopy reads it out of the image with the bytes expected.
    testing::AssertionResult same_file(const std::string& dos_path, const std::string& expected) {
        const std::string want = dir.file("expected.bin");
        const std::string got = dir.file("got.bin");
        std::remove(got.c_str());
        if (!tavi_test::write_file_bytes(want, std::vector<uint8_t>(expected.begin(), expected.end())))
            return testing::AssertionFailure() << "cannot write " << want;
        const tavi_test::ToolRun out = tavi_test::run_tool("mcopy", {"-n", "-i", image, "::" + dos_path, got});
        if (out.status != 0) return testing::AssertionFailure() << "mcopy: " << out.output;
        const tavi_test::ToolRun compared = tavi_test::run_tool("cmp", {want, got});
        if (compared.status != 0) return testing::AssertionFailure() << "cmp: " << compared.output;
        return testing::AssertionSuccess();
    }
};

// A middle cluster cut out of its chain moved every later byte of the file one cluster
// forward while its size stayed. The copy that takes its place keeps every byte at its offset;
// only the unreadable sector reads as zeros. A free cluster that cannot be read is marked bad.
TEST_F(FatPeer, check_with_a_middle_cluster_unreadable_keeps_every_byte_at_its_offset) {
    TAVI_REQUIRE_TOOLS("mkfs.fat", "mcopy", "fsck.fat", "cmp");
    const struct {
        unsigned kilobytes;
        const char* options;
        uint16_t bad;
    } volumes[] = {{16384, "-F 16 -s 4", 0xFFF7}, {1440, "-F 12 -s 4", 0xFF7}};
    for (const auto& volume : volumes) {
        SCOPED_TRACE(volume.options);
        make_volume(volume.kilobytes, volume.options);
        const std::size_t cluster = 2048;
        ASSERT_TRUE(tavi_test::put_bytes(image, "/FIRST.TXT", cluster_pattern('f', 3 * cluster)));
        const std::string cut = cluster_pattern('a', cluster) + cluster_pattern('b', cluster) +
                                cluster_pattern('c', cluster) + cluster_pattern('d', cluster);
        ASSERT_TRUE(tavi_test::put_bytes(image, "/CUT.TXT", cut));
        ASSERT_TRUE(tavi_test::put_bytes(image, "/LAST.TXT", cluster_pattern('l', 2 * cluster)));
        load();
        const uint16_t first = start_of("CUT     TXT");
        const uint16_t second = next_link(first, session.params.highest_cluster, session.fat);
        const uint16_t third = next_link(second, session.params.highest_cluster, session.fat);
        // The middle sector of the cut file's second cluster, and one sector of a free cluster.
        const uint16_t free_cluster = 0x100;
        load(",bad=" + sector_of(second, 2) + "+" + sector_of(free_cluster, 0));

        check_all_and_write();
        EXPECT_EQ(disk_entry(second), volume.bad);
        EXPECT_EQ(disk_entry(free_cluster), volume.bad);
        const uint16_t copy = disk_entry(first);
        EXPECT_NE(copy, third);
        EXPECT_EQ(disk_entry(copy), third);

        EXPECT_TRUE(tavi_test::fsck_clean(image));
        std::string expected = cut;
        std::fill_n(expected.begin() + cluster + 1024, 512, '\0');
        EXPECT_TRUE(same_file("/CUT.TXT", expected));
        EXPECT_TRUE(same_file("/LAST.TXT", cluster_pattern('l', 2 * cluster)));
    }
}

// A file whose first cluster could not be read was left one bad cluster and a lost chain, its
// entry naming the bad cluster, and fsck.fat stopped on it ("next_cluster on bad cluster"). The
// copy of the first cluster takes its place and the entry names the copy, but only with the
// FAT: until Write the disk holds the old FAT and directory, and only the free cluster that
// took the copy is written.
TEST_F(FatPeer, check_with_the_first_cluster_unreadable_moves_the_entry_with_the_fat) {
    TAVI_REQUIRE_TOOLS("mkfs.fat", "mcopy", "fsck.fat", "cmp");
    make_volume(16384, "-F 16 -s 4");
    const std::size_t cluster = 2048;
    const std::string file = cluster_pattern('a', cluster) + cluster_pattern('b', cluster) + cluster_pattern('c', cluster);
    ASSERT_TRUE(tavi_test::put_bytes(image, "/A.TXT", file));
    load();
    const uint16_t first = start_of("A       TXT");
    const uint16_t second = next_link(first, session.params.highest_cluster, session.fat);
    load(",bad=" + sector_of(first, 1));
    const std::vector<uint8_t> before = tavi_test::read_file_bytes(image);

    run_until_keys_run_out(2, join({{hl::fn(9)}, hl::type(hex(first)), {hl::ENTER},
                                    hl::type(hex(first + 2u)), {hl::ENTER}}));
    ASSERT_EQ(box_text_at(18, NOTICE_ROW), "Check is over.");
    const uint16_t copy = entry(second) == 0 ? 0 : static_cast<uint16_t>(chain_start(second, session.params.highest_cluster, session.fat));
    ASSERT_NE(copy, first);
    ASSERT_GE(copy, 2);
    EXPECT_TRUE(tavi_test::read_file_bytes(image) == before) << "before Write nothing is written, not even the copy";

    run(copy, {hl::fn(7), hl::ch('y'), hl::ESC});
    EXPECT_EQ(hl::keys_left(), 0u);
    const std::vector<uint8_t> after = tavi_test::read_file_bytes(image);
    const uint64_t at = uint64_t{first_sector_of(copy)} * 512;
    std::vector<uint8_t> expected_copy(cluster, 'a');
    std::fill_n(expected_copy.begin() + 512, 512, 0);
    EXPECT_TRUE(std::equal(expected_copy.begin(), expected_copy.end(), after.begin() + static_cast<long>(at)));
    EXPECT_EQ(start_of("A       TXT"), copy);
    EXPECT_EQ(disk_entry(first), 0xFFF7u);
    EXPECT_TRUE(tavi_test::fsck_clean(image));
    std::string expected = file;
    std::fill_n(expected.begin() + 512, 512, '\0');
    EXPECT_TRUE(same_file("/A.TXT", expected));
}

// Where no free cluster is left the first cluster is still cut out, and the entry then names
// the cluster that begins the chain now: fsck.fat finds the file short of its size, not an
// entry on a bad cluster.
TEST_F(FatPeer, check_with_no_free_cluster_left_points_the_entry_past_a_cut_first_cluster) {
    TAVI_REQUIRE_TOOLS("mkfs.fat", "mcopy", "fsck.fat");
    make_volume(1440, "-F 12");
    ASSERT_TRUE(tavi_test::put_bytes(image, "/A.TXT", cluster_pattern('a', 3 * 512)));
    load();
    ASSERT_TRUE(tavi_test::put_bytes(image, "/FILL.DAT", cluster_pattern('f', session.free_bytes)));
    load();
    ASSERT_EQ(session.free_bytes, 0u);
    const uint16_t first = start_of("A       TXT");
    const uint16_t second = next_link(first, session.params.highest_cluster, session.fat);
    load(",bad=" + sector_of(first, 0));

    run(2, join({{hl::fn(9)}, hl::type(hex(first)), {hl::ENTER}, hl::type(hex(first)), {hl::ENTER}, idle(1),
                 {hl::ENTER, hl::fn(7), hl::ch('y'), hl::ESC}}));
    EXPECT_EQ(hl::keys_left(), 0u);
    EXPECT_EQ(start_of("A       TXT"), second);
    EXPECT_EQ(disk_entry(first), 0xFF7u);
    const tavi_test::ToolRun verdict = tavi_test::fsck(image);
    EXPECT_EQ(verdict.output.find("Internal error"), std::string::npos) << verdict.output;
    EXPECT_NE(verdict.output.find("cluster chain length is 1024 bytes"), std::string::npos) << verdict.output;
    EXPECT_EQ(verdict.output.find("FILL.DAT"), std::string::npos) << verdict.output;
}

// A directory whose first cluster is moved is named by its "." entry and by the ".." entries of
// its subdirectories as well as by its entry in its parent: all of them follow it.
TEST_F(FatPeer, check_moves_a_directory_whose_first_cluster_is_unreadable_with_its_dot_entries) {
    TAVI_REQUIRE_TOOLS("mkfs.fat", "mcopy", "mmd", "mdir", "fsck.fat", "cmp");
    make_volume(16384, "-F 16 -s 4");
    ASSERT_TRUE(tavi_test::make_dir(image, "/SUB"));
    ASSERT_TRUE(tavi_test::make_dir(image, "/SUB/CHILD"));
    ASSERT_TRUE(tavi_test::put_bytes(image, "/SUB/F.TXT", "in sub"));
    ASSERT_TRUE(tavi_test::put_bytes(image, "/SUB/CHILD/G.TXT", "in child"));
    load();
    const uint16_t sub = start_of("SUB        ");
    // The sector behind the entries: they are read whole, the rest of the cluster is zeros.
    load(",bad=" + sector_of(sub, 3));

    check_all_and_write();
    const uint16_t copy = start_of("SUB        ");
    EXPECT_NE(copy, sub);
    EXPECT_EQ(disk_entry(sub), 0xFFF7u);
    const auto held = std::make_unique<DirBuffer>();   // 2 MB: on the heap
    DirBuffer& buffer = *held;
    int last = -1;
    read_directory(0, session.params, copy, last, session.fat, buffer);
    ASSERT_GE(last, 3);
    EXPECT_EQ(buffer.entries[0].start_cluster(), copy) << "\".\" names the directory itself";
    uint16_t child = 0;
    for (int i = 0; i <= last; ++i)
        if (std::memcmp(buffer.entries[i].raw.data(), "CHILD      ", 11) == 0) child = buffer.entries[i].start_cluster();
    ASSERT_NE(child, 0);
    read_directory(0, session.params, child, last, session.fat, buffer);
    EXPECT_EQ(buffer.entries[1].start_cluster(), copy) << "\"..\" of the subdirectory names its parent";

    EXPECT_TRUE(tavi_test::fsck_clean(image));
    EXPECT_TRUE(same_file("/SUB/F.TXT", "in sub"));
    EXPECT_TRUE(same_file("/SUB/CHILD/G.TXT", "in child"));
}

// A truncated image opened as if it were whole: the check found every cluster past its end
// unreadable and marked them bad, cutting them out of the file that runs into the missing part.
// Those clusters are missing, not bad: the log says so once, at the first of them, and nothing
// changes.
TEST_F(FatPeer, check_does_not_mark_clusters_past_the_image_end_bad) {
    TAVI_REQUIRE_TOOLS("mkfs.fat", "mcopy");
    make_volume(1440, "-F 12");
    ASSERT_TRUE(tavi_test::put_bytes(image, "/BIG.DAT", cluster_pattern('b', 1000000)));
    std::vector<uint8_t> bytes = tavi_test::read_file_bytes(image);
    bytes.resize(700000);
    ASSERT_TRUE(tavi_test::write_file_bytes(image, bytes));
    load();
    const FatImage before = session.fat;
    // 700,000 bytes hold sectors 0 to 1366; cluster 0x538 begins at sector 1367.
    const uint16_t highest = session.params.highest_cluster;
    idle_poll_limit = 1'000'000;
    run_until_keys_run_out(2, join({{hl::fn(9)}, hl::type("2"), {hl::ENTER}, hl::type(hex(highest)), {hl::ENTER},
                                    idle(highest - 1u)}));
    EXPECT_EQ(box_text_at(18, NOTICE_ROW), "Check is over.");
    EXPECT_EQ(trimmed(hl::text_at(55, 4, 24)), "0538 Missing");
    EXPECT_EQ(trimmed(hl::text_at(55, 5, 24)), "Past image end");
    EXPECT_EQ(trimmed(hl::text_at(55, 6, 24)), "");
    EXPECT_TRUE(session.fat.entries == before.entries);
    EXPECT_FALSE(session.fat_pending);
}

TEST_F(FatPeer, chain_rebuilt_by_hand_and_registered_reads_back_as_the_original) {
    TAVI_REQUIRE_TOOLS("mkfs.fat", "mcopy", "mdel", "mtype", "fsck.fat");
    make_volume(1440, "-F 12");
    std::string original;
    for (int i = 0; i < 3 * 512; ++i) original += static_cast<char>('A' + i % 23);
    ASSERT_TRUE(tavi_test::put_bytes(image, "/F.BIN", original));
    load();
    ASSERT_EQ(start_of("F       BIN"), 2);
    ASSERT_EQ(tavi_test::run_tool("mdel", {"-i", image, "::/F.BIN"}).status, 0);
    load();
    ASSERT_EQ(entry(2), 0);

    // cHain on 2, Enter on 3, F3 on 4; maKfil writes the FAT first and registers F.BIN.
    run(2, join({{hl::fn(3), hl::RIGHT, hl::ENTER, hl::RIGHT, hl::fn(3), hl::fn(5), hl::ch('y')},
                 hl::type("f.bin"),
                 {hl::ENTER, hl::ch('y'), hl::ENTER, hl::ESC}}));
    EXPECT_EQ(hl::keys_left(), 0u);
    EXPECT_TRUE(tavi_test::fsck_clean(image));
    EXPECT_EQ(tavi_test::read_back(image, "/F.BIN").output, original);
}

TEST_F(FatPeer, demo_lost_chain_registered_and_written_is_no_longer_lost) {
    TAVI_REQUIRE_TOOLS("fsck.fat", "mtype");
    image = dir.file("demo.img");
    ASSERT_TRUE(tavi_test::make_sample("demo", image));
    ASSERT_NE(tavi_test::fsck(image).output.find("Reclaimed 4 unused clusters"), std::string::npos);
    load();
    ASSERT_EQ(entry(1100), 1101);

    run(1100, join({{hl::fn(5)}, hl::type("lost.txt"), {hl::ENTER, hl::ch('y'), hl::ENTER, hl::fn(7), hl::ch('y'),
                                                       hl::ESC}}));
    EXPECT_EQ(hl::keys_left(), 0u);
    const tavi_test::ToolRun verdict = tavi_test::fsck(image);
    // The demo's other damage (a loop and a cross-link) is still reported; the chain is not.
    EXPECT_EQ(verdict.output.find("Reclaimed"), std::string::npos) << verdict.output;
    EXPECT_EQ(verdict.output.find("LOST.TXT"), std::string::npos) << verdict.output;
    EXPECT_EQ(tavi_test::read_back(image, "/LOST.TXT").output.rfind("Lost chain", 0), 0u);
}

}  // namespace
}  // namespace fat_test
