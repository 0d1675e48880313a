// The FAT editor's repairs read back by the peers: fsck.fat -n finds no lost or shared clusters
// after a check and Write, mtype reads a cut file without its bad cluster and a rebuilt chain
// registered with maKfil as the original file, and the demo diskette's lost chain is claimed.
#include <gtest/gtest.h>

#include <string>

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
        DirBuffer buffer;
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
};

TEST_F(FatPeer, check_with_bad_sectors_and_write_leaves_no_lost_or_shared_clusters) {
    TAVI_REQUIRE_TOOLS("mkfs.fat", "mcopy", "mtype", "fsck.fat");
    make_volume(16384, "-F 16 -s 4");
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

    const uint16_t highest = session.params.highest_cluster;
    idle_poll_limit = 1'000'000;
    run(2, join({{hl::fn(9)}, hl::type("2"), {hl::kEnter}, hl::type(hex(highest)), {hl::kEnter},
                 idle(highest - 1u), {hl::kEnter, hl::fn(7), hl::ch('y'), hl::kEsc}}));
    EXPECT_EQ(hl::keys_left(), 0u);
    EXPECT_EQ(disk_entry(second), 0xFFF7u);
    EXPECT_EQ(disk_entry(free_cluster), 0xFFF7u);
    EXPECT_EQ(disk_entry(first), third);

    const tavi_test::ToolRun verdict = tavi_test::fsck(image);
    EXPECT_EQ(verdict.output.find("Reclaimed"), std::string::npos) << verdict.output;
    EXPECT_EQ(verdict.output.find("share clusters"), std::string::npos) << verdict.output;
    EXPECT_EQ(verdict.output.find("FIRST.TXT"), std::string::npos) << verdict.output;
    EXPECT_EQ(verdict.output.find("LAST.TXT"), std::string::npos) << verdict.output;
    // The cut file's entry keeps its size, longer than its chain now.
    EXPECT_NE(verdict.output.find("CUT.TXT"), std::string::npos) << verdict.output;

    const tavi_test::ToolRun typed = tavi_test::read_back(image, "/CUT.TXT");
    EXPECT_EQ(typed.output.substr(0, 3 * cluster), cluster_pattern('a', cluster) + cluster_pattern('c', cluster) +
                                                       cluster_pattern('d', cluster));
    EXPECT_EQ(typed.output.find('b'), std::string::npos);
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
    run(2, join({{hl::fn(3), hl::kRight, hl::kEnter, hl::kRight, hl::fn(3), hl::fn(5), hl::ch('y')},
                 hl::type("f.bin"),
                 {hl::kEnter, hl::ch('y'), hl::kEnter, hl::kEsc}}));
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

    run(1100, join({{hl::fn(5)}, hl::type("lost.txt"), {hl::kEnter, hl::ch('y'), hl::kEnter, hl::fn(7), hl::ch('y'),
                                                       hl::kEsc}}));
    EXPECT_EQ(hl::keys_left(), 0u);
    const tavi_test::ToolRun verdict = tavi_test::fsck(image);
    // The demo's other damage (a loop and a cross-link) is still reported; the chain is not.
    EXPECT_EQ(verdict.output.find("Reclaimed"), std::string::npos) << verdict.output;
    EXPECT_EQ(verdict.output.find("LOST.TXT"), std::string::npos) << verdict.output;
    EXPECT_EQ(tavi_test::read_back(image, "/LOST.TXT").output.rfind("Lost chain", 0), 0u);
}

}  // namespace
}  // namespace fat_test
