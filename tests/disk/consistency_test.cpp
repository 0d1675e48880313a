// The consistency walk over damaged volumes: a clean volume made by mkfs.fat and mcopy, one
// kind of damage made in the FAT image (or in the bytes on the disk) per case, and the findings
// the walk lists for it, compared with what fsck.fat -n says of the same damage on the disk.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "disk/consistency.h"
#include "disk/directory.h"
#include "disk/fat_copies.h"
#include "platform/drive/drive_setup.h"
#include "platform/layout/boot_sector.h"
#include "support/environment.h"
#include "support/session_fixture.h"

namespace {

using Kinds = std::vector<FindingKind>;

std::string kind_name(FindingKind kind) {
    static const char* const names[] = {"LOST_CHAIN", "CROSS_LINK", "LOOP", "CHAIN_LONGER", "CHAIN_SHORTER",
                                        "START_FREE", "START_BAD", "START_OUT_OF_RANGE", "RUNS_INTO_FREE",
                                        "RUNS_INTO_BAD", "LINK_OUT_OF_RANGE", "DIRECTORY_AT_ROOT", "DIRECTORY_SIZE",
                                        "BAD_DOT", "BAD_DOT_DOT", "DOT_MISSING", "DOT_DOT_MISSING", "DOT_IN_ROOT",
                                        "UNREADABLE_DIRECTORY", "COPIES_DIFFER", "UNREADABLE_COPY",
                                        "ENTRIES_BEHIND_END"};
    return names[static_cast<int>(kind)];
}

std::string describe(const ConsistencyReport& report) {
    std::ostringstream out;
    for (const Finding& f : report.findings)
        out << kind_name(f.kind) << " " << f.entry.path << " cluster " << f.cluster << " (" << f.clusters << ")\n";
    return out.str();
}

// Three files of three 512-byte clusters and one of one, and a subdirectory with a file, on a
// 1.44 MB diskette: mcopy allocates them one after the other from cluster 2.
class Consistency : public tavi_test::SessionTest {
protected:
    virtual void make_clean_volume() { make_volume(1440, "-F 12 -s 1"); }
    void SetUp() override {
        SessionTest::SetUp();
        if (!tavi_test::have_tool("mkfs.fat") || !tavi_test::have_tool("mcopy")) GTEST_SKIP() << "no mkfs.fat/mcopy";
        make_clean_volume();
        ASSERT_TRUE(tavi_test::put_bytes(image, "/A.TXT", std::string(1500, 'a')));
        ASSERT_TRUE(tavi_test::put_bytes(image, "/B.TXT", std::string(1500, 'b')));
        ASSERT_TRUE(tavi_test::put_bytes(image, "/C.TXT", std::string(1500, 'c')));
        ASSERT_TRUE(tavi_test::make_dir(image, "/SUB"));
        ASSERT_TRUE(tavi_test::put_bytes(image, "/SUB/D.TXT", std::string(100, 'd')));
        load();
        a = start_of(0, "A       TXT");
        b = start_of(0, "B       TXT");
        c = start_of(0, "C       TXT");
        sub = start_of(0, "SUB        ");
        ASSERT_EQ(b, a + 3);
        ASSERT_EQ(c, b + 3);
    }

    uint32_t start_of(uint32_t directory, const char* name11) {
        auto buffer = std::make_unique<DirBuffer>();
        int last = -1;
        read_directory(0, session.params, directory, last, session.fat, *buffer);
        for (int i = 0; i <= last; ++i)
            if (std::string(reinterpret_cast<const char*>(buffer->entries[i].raw.data()), 11) == name11)
                return buffer->entries[i].start_cluster(session.params);
        ADD_FAILURE() << "no entry " << name11;
        return 0;
    }

    ConsistencyReport walk() {
        ConsistencyReport report;
        EXPECT_EQ(check_consistency(0, session.params, session.fat, report), 1);
        return report;
    }
    // The walk over the clean FAT with one damage made in it.
    ConsistencyReport walk_damaged(const FatImage& clean, const std::function<void()>& damage) {
        session.fat = clean;
        damage();
        return walk();
    }

    // Byte offset of a cluster's data in the image.
    long cluster_offset(uint32_t cluster) const {
        return static_cast<long>(first_sector_of_cluster(session.params, cluster)) * session.params.bytes_per_sector;
    }
    void poke(long offset, const std::vector<uint8_t>& bytes) {
        ASSERT_TRUE(tavi_test::write_bytes_at(image, static_cast<uint64_t>(offset), bytes));
    }

    uint32_t& fat(uint32_t cluster) { return session.fat.entries[cluster]; }
    // Each kind of FAT damage written to the disk: the walk and fsck.fat -n find the same.
    void compare_with_fsck_on_each_kind_of_damage();
    uint32_t a = 0, b = 0, c = 0, sub = 0;
};

TEST_F(Consistency, a_clean_volume_has_no_findings) {
    const ConsistencyReport report = walk();
    EXPECT_TRUE(report.findings.empty()) << describe(report);
    EXPECT_EQ(report.files, 5u);   // A, B, C, SUB and SUB\D.TXT
    EXPECT_EQ(report.directories, 1u);
    EXPECT_EQ(report.lost_clusters, 0u);
}

// One damage per case, made in the FAT image; the walk lists exactly these findings, in order.
TEST_F(Consistency, each_kind_of_fat_damage_is_one_finding_at_its_cluster) {
    const uint16_t end = session.fat.end_of_chain();
    const uint16_t bad = session.fat.bad_cluster_mark();
    const uint16_t free_cluster = 1000;
    struct Expect {
        FindingKind kind;
        std::string path;
        uint32_t cluster;
    };
    struct Case {
        const char* name;
        std::function<void()> damage;
        std::vector<Expect> findings;
    };
    const std::vector<Case> cases = {
        {"lost chain", [&] { fat(1000) = 1001; fat(1001) = end; }, {{FindingKind::LOST_CHAIN, "", 1000}}},
        {"cross-link: B's second cluster links into A's third",
         [&] { fat(b + 1) = static_cast<uint16_t>(a + 2); },
         {{FindingKind::CROSS_LINK, "\\B.TXT", static_cast<uint32_t>(a + 2)},
          {FindingKind::LOST_CHAIN, "", static_cast<uint32_t>(b + 2)}}},
        {"loop: A's last cluster links back to its first", [&] { fat(a + 2) = a; },
         {{FindingKind::LOOP, "\\A.TXT", static_cast<uint32_t>(a + 2)}}},
        {"chain longer than the size", [&] { fat(a + 2) = free_cluster; fat(free_cluster) = end; },
         {{FindingKind::CHAIN_LONGER, "\\A.TXT", free_cluster}}},
        {"chain shorter than the size", [&] { fat(a + 1) = end; },
         {{FindingKind::CHAIN_SHORTER, "\\A.TXT", static_cast<uint32_t>(a + 1)},
          {FindingKind::LOST_CHAIN, "", static_cast<uint32_t>(a + 2)}}},
        {"start at a free cluster", [&] { fat(a) = 0; },
         {{FindingKind::START_FREE, "\\A.TXT", a},
          {FindingKind::CHAIN_SHORTER, "\\A.TXT", 0},
          {FindingKind::LOST_CHAIN, "", static_cast<uint32_t>(a + 1)}}},
        {"start at a bad cluster", [&] { fat(c) = bad; },
         {{FindingKind::START_BAD, "\\C.TXT", c},
          {FindingKind::CHAIN_SHORTER, "\\C.TXT", 0},
          {FindingKind::LOST_CHAIN, "", static_cast<uint32_t>(c + 1)}}},
        {"runs into a free cluster", [&] { fat(b + 1) = free_cluster; },
         {{FindingKind::RUNS_INTO_FREE, "\\B.TXT", static_cast<uint32_t>(b + 1)},
          {FindingKind::CHAIN_SHORTER, "\\B.TXT", static_cast<uint32_t>(b + 1)},
          {FindingKind::LOST_CHAIN, "", static_cast<uint32_t>(b + 2)}}},
        {"links out of the volume", [&] { fat(b) = static_cast<uint16_t>(session.params.highest_cluster + 5); },
         {{FindingKind::LINK_OUT_OF_RANGE, "\\B.TXT", b},
          {FindingKind::CHAIN_SHORTER, "\\B.TXT", b},
          {FindingKind::LOST_CHAIN, "", static_cast<uint32_t>(b + 1)}}},
        // Numbers that rise and fall twice a pass: a walk that remembers turning points only
        // would never end on it.
        {"a lost chain that loops up and down",
         [&] { fat(1010) = 1020; fat(1020) = 1015; fat(1015) = 1030; fat(1030) = 1012; fat(1012) = 1010; },
         {{FindingKind::LOST_CHAIN, "", 1010}}},
    };
    const FatImage clean = session.fat;
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        const ConsistencyReport report = walk_damaged(clean, k.damage);
        ASSERT_EQ(report.findings.size(), k.findings.size()) << describe(report);
        for (std::size_t i = 0; i < k.findings.size(); ++i) {
            EXPECT_EQ(kind_name(report.findings[i].kind), kind_name(k.findings[i].kind)) << describe(report);
            EXPECT_EQ(report.findings[i].entry.path, k.findings[i].path) << describe(report);
            EXPECT_EQ(report.findings[i].cluster, k.findings[i].cluster) << describe(report);
        }
    }
}

// A zeroed FAT: every file starts at a free cluster, and the repair is a rebuild; one file
// alone is mended by cHain.
TEST_F(Consistency, a_fat_with_most_starts_free_is_for_a_rebuild) {
    const FatImage clean = session.fat;
    for (uint32_t k = 2; k < session.fat.entries.size(); ++k) fat(k) = 0;
    ConsistencyReport report = walk();
    uint32_t rebuilds = 0;
    for (const Finding& f : report.findings)
        if (f.kind == FindingKind::START_FREE) rebuilds += f.repair == Repair::REBUILD ? 1 : 100;
    // A, B, C and SUB; what SUB holds is not reached, its cluster being free.
    EXPECT_EQ(rebuilds, 4u) << describe(report);

    session.fat = clean;
    fat(a) = 0;
    report = walk();
    ASSERT_FALSE(report.findings.empty());
    EXPECT_EQ(report.findings[0].repair, Repair::CHAIN);
}

// A zeroed FAT leaves A, B and C short of their sizes for that alone: the rebuild gives them
// their chains back, where Size would cut each file to nothing.
TEST_F(Consistency, files_of_a_zeroed_fat_are_not_offered_to_size) {
    for (uint32_t k = 2; k < session.fat.entries.size(); ++k) fat(k) = 0;
    const ConsistencyReport report = walk();
    uint32_t shorter = 0;
    for (const Finding& f : report.findings) {
        if (f.kind != FindingKind::CHAIN_SHORTER) continue;
        ++shorter;
        EXPECT_EQ(f.repair, Repair::REBUILD) << f.entry.path;
    }
    EXPECT_EQ(shorter, 3u) << describe(report);
}

// B's chain runs on past its size into SUB's cluster: cut the chain, do not raise the size.
// (fsck.fat frees B's clusters behind its size, SUB's too, and then finds SUB starting at a
// free cluster.)
TEST_F(Consistency, a_chain_past_its_size_into_another_entrys_clusters_is_for_cutting) {
    fat(b + 2) = sub;
    ConsistencyReport report = walk();
    ASSERT_EQ(report.findings.size(), 1u) << describe(report);
    EXPECT_EQ(report.findings[0].kind, FindingKind::CHAIN_LONGER);
    EXPECT_EQ(report.findings[0].repair, Repair::CHAIN);
    EXPECT_EQ(report.findings[0].other.path, "\\SUB");
    // Into A's clusters, met before B: the same.
    fat(b + 2) = static_cast<uint16_t>(a + 1);
    report = walk();
    ASSERT_EQ(report.findings.size(), 1u) << describe(report);
    EXPECT_EQ(report.findings[0].repair, Repair::CHAIN);
    EXPECT_EQ(report.findings[0].other.path, "\\A.TXT");
}

// One wrong link behind two findings: the report points at the link (cHain), where Size on
// the first finding would give a file another's clusters, or cut off its own.
TEST_F(Consistency, findings_one_wrong_link_explains_are_for_chain_not_size) {
    const uint16_t end = session.fat.end_of_chain();
    struct Case {
        const char* name;
        std::function<void()> damage;
        FindingKind kind;         // the finding about A.TXT
        Repair repair;
        const char* other;        // the entry it names
        bool lost_for_chain;      // the lost chain at a + 1 or a + 2 is for cHain, naming A.TXT
    };
    const std::vector<Case> cases = {
        // A links into B's second cluster: A goes on past its size through B's clusters, and B
        // runs into them.
        {"a link into another file", [&] { fat(a + 1) = static_cast<uint16_t>(b + 1); }, FindingKind::CHAIN_LONGER,
         Repair::CHAIN, "\\B.TXT", false},
        // A's chain ends after one cluster, the other two lost as a chain of their own.
        {"a cut chain", [&] { fat(a) = end; }, FindingKind::CHAIN_SHORTER, Repair::CHAIN, "", true},
        // Cut twice: the lost chain after it holds one of the two clusters missing.
        {"a chain cut twice", [&] { fat(a) = end; fat(a + 1) = end; }, FindingKind::CHAIN_SHORTER, Repair::SIZE, "",
         false},
    };
    const FatImage clean = session.fat;
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        const ConsistencyReport report = walk_damaged(clean, k.damage);
        const Finding* about_a = nullptr;
        const Finding* lost = nullptr;
        for (const Finding& f : report.findings) {
            if (f.kind == k.kind && f.entry.path == "\\A.TXT") about_a = &f;
            if (f.kind == FindingKind::LOST_CHAIN && f.cluster == static_cast<uint32_t>(a + 1)) lost = &f;
        }
        ASSERT_NE(about_a, nullptr) << describe(report);
        EXPECT_EQ(about_a->repair, k.repair) << describe(report);
        if (k.other[0] != '\0') {
            EXPECT_EQ(about_a->other.path, k.other);
        }
        if (!k.lost_for_chain) continue;
        ASSERT_NE(lost, nullptr) << describe(report);
        EXPECT_EQ(lost->repair, Repair::CHAIN);
        EXPECT_EQ(lost->other.path, "\\A.TXT");
    }
}

TEST_F(Consistency, a_cross_link_names_both_owners_and_a_lost_chain_its_length_and_bytes) {
    fat(b + 1) = static_cast<uint16_t>(a + 2);
    const ConsistencyReport report = walk();
    ASSERT_EQ(report.findings.size(), 2u) << describe(report);
    EXPECT_EQ(report.findings[0].entry.path, "\\B.TXT");
    EXPECT_EQ(report.findings[0].other.path, "\\A.TXT");
    EXPECT_EQ(report.findings[1].clusters, 1u);
    ASSERT_TRUE(report.findings[1].bytes_read);
    EXPECT_EQ(report.findings[1].first_bytes[0], 'b');
    EXPECT_EQ(report.findings[1].repair, Repair::MAKE_FILE);
    EXPECT_EQ(report.lost_clusters, 1u);
}

// A.TXT's root entry zeroed whole: DOS and mtools see no entry behind it, fsck.fat sees B, C
// and SUB still there. Their chains are not lost files to give entries of their own (maKfil
// would make each a cross-link fsck.fat reports): the report names the end mark to mend.
TEST_F(Consistency, chains_of_entries_behind_a_zeroed_entry_are_not_offered_to_makfil) {
    const long root = static_cast<long>(session.params.root_dir_sector) * session.params.bytes_per_sector;
    poke(root, std::vector<uint8_t>(32, 0));   // A.TXT is the root's first entry
    load();
    const ConsistencyReport report = walk();
    const Finding* behind = nullptr;
    std::map<uint32_t, const Finding*> lost;
    for (const Finding& f : report.findings) {
        if (f.kind == FindingKind::ENTRIES_BEHIND_END) behind = &f;
        if (f.kind == FindingKind::LOST_CHAIN) lost[f.cluster] = &f;
    }
    ASSERT_NE(behind, nullptr) << describe(report);
    EXPECT_EQ(behind->clusters, 3u);   // B.TXT, C.TXT, SUB
    EXPECT_EQ(behind->value, 0u);
    EXPECT_EQ(behind->repair, Repair::SECTOR);
    EXPECT_EQ(behind->entry.path, "\\");
    const std::vector<std::pair<uint32_t, std::string>> hidden = {{b, "\\B.TXT"}, {c, "\\C.TXT"}, {sub, "\\SUB"}};
    for (const auto& [start, path] : hidden) {
        SCOPED_TRACE(path);
        ASSERT_TRUE(lost.count(start)) << describe(report);
        EXPECT_EQ(lost[start]->repair, Repair::SECTOR);
        EXPECT_EQ(lost[start]->other.path, path);
    }
    // A.TXT's own chain has no entry anywhere: that one is for maKfil.
    ASSERT_TRUE(lost.count(a)) << describe(report);
    EXPECT_EQ(lost[a]->repair, Repair::MAKE_FILE);
    EXPECT_FALSE(lost[a]->other.valid);
}

// SUB's root entry zeroed: SUB is a lost directory, and the chains of what it holds are lost
// too. They come back when SUB is relinked; registered on their own by maKfil, their clusters
// would be in use and the relink refused. So they are for Sh+F3, named with their folder.
TEST_F(Consistency, chains_inside_a_lost_directory_are_for_its_relink_not_for_makfil) {
    ASSERT_TRUE(tavi_test::make_dir(image, "/SUB/INNER"));
    load();
    const uint16_t inner = start_of(sub, "INNER      ");
    const uint16_t d = start_of(sub, "D       TXT");
    const long root = static_cast<long>(session.params.root_dir_sector) * session.params.bytes_per_sector;
    poke(root + 3 * 32, std::vector<uint8_t>(32, 0));   // SUB, the root's fourth and last entry
    load();
    const ConsistencyReport report = walk();
    std::map<uint32_t, const Finding*> lost;
    for (const Finding& f : report.findings)
        if (f.kind == FindingKind::LOST_CHAIN) lost[f.cluster] = &f;
    struct Expect {
        uint32_t start;
        const char* name;
    };
    for (const Expect& k : {Expect{d, "D.TXT"}, Expect{inner, "INNER"}}) {
        SCOPED_TRACE(k.name);
        ASSERT_TRUE(lost.count(k.start)) << describe(report);
        EXPECT_EQ(lost[k.start]->repair, Repair::LOST_DIRECTORIES);
        EXPECT_EQ(lost[k.start]->other.path, k.name);
        EXPECT_EQ(lost[k.start]->other.dir_cluster, sub);
    }
    ASSERT_TRUE(lost.count(sub)) << describe(report);
    EXPECT_EQ(lost[sub]->repair, Repair::LOST_DIRECTORIES);
    EXPECT_FALSE(lost[sub]->other.valid);
}

TEST_F(Consistency, fat_copies_that_differ_are_counted_with_the_first_difference) {
    // Entries 10 and 11 of the second copy (bytes 15-17 of a 12-bit FAT).
    const long second_copy = static_cast<long>(first_fat_sector(session.params, 1)) * session.params.bytes_per_sector;
    poke(second_copy + 15, {0x34, 0x12, 0x00});
    load();
    const ConsistencyReport report = walk();
    ASSERT_EQ(report.findings.size(), 1u) << describe(report);
    EXPECT_EQ(report.findings[0].kind, FindingKind::COPIES_DIFFER);
    EXPECT_EQ(report.findings[0].value, 2u);
    EXPECT_EQ(report.findings[0].cluster, 10u);
    EXPECT_EQ(report.findings[0].clusters, 2u);
    FatCopies copies;
    ASSERT_EQ(compare_fat_copies(0, session.params, 0, copies), 1);
    EXPECT_EQ(copies.entries, (std::vector<uint32_t>{10, 11}));
    uint32_t next = 0;
    EXPECT_TRUE(next_copy_difference(copies, 10, +1, next));
    EXPECT_EQ(next, 11u);
    EXPECT_FALSE(next_copy_difference(copies, 11, +1, next));
    EXPECT_TRUE(next_copy_difference(copies, 11, -1, next));
    EXPECT_EQ(next, 10u);
}

// Copy 1 overwritten: what the walk finds in it is the copy's damage, and the first finding
// must say the copies differ, not the Size or maKfil that would cut what copy 2 still holds.
TEST_F(Consistency, fat_copies_that_differ_come_before_the_damage_they_explain) {
    const long first_copy = static_cast<long>(first_fat_sector(session.params, 0)) * session.params.bytes_per_sector;
    poke(first_copy + 1500, {0xE9, 0xF3, 0xFF});   // 1000 -> 1001 -> end: a lost chain in copy 1
    load();
    const ConsistencyReport report = walk();
    ASSERT_EQ(report.findings.size(), 2u) << describe(report);
    EXPECT_EQ(report.findings[0].kind, FindingKind::COPIES_DIFFER) << describe(report);
    EXPECT_EQ(report.findings[1].kind, FindingKind::LOST_CHAIN) << describe(report);
}

TEST_F(Consistency, an_unreadable_directory_cluster_is_a_finding_and_its_entries_are_skipped) {
    const uint32_t sector = first_sector_of_cluster(session.params, sub);
    load(",bad=" + std::to_string(sector));
    const ConsistencyReport report = walk();
    std::set<std::string> kinds;
    for (const Finding& f : report.findings) kinds.insert(kind_name(f.kind));
    EXPECT_TRUE(kinds.count("UNREADABLE_DIRECTORY")) << describe(report);
    // D.TXT's cluster is not reached: it is lost as far as the walk can see.
    EXPECT_TRUE(kinds.count("LOST_CHAIN")) << describe(report);
}

// A directory's chain may claim the whole volume behind its end mark (a FAT that links it on
// through every cluster): the walk reads the directory block by block up to the end mark, not
// the whole chain into memory first. The clusters behind it here cannot even be read.
TEST_F(Consistency, a_directory_is_read_up_to_its_end_mark_not_whole) {
    const uint32_t first = 200;
    const uint32_t last = session.params.highest_cluster;
    ASSERT_EQ(fat(first), 0u);
    ASSERT_EQ(fat(sub), session.fat.end_of_chain());
    const uint16_t after_sub = static_cast<uint16_t>(first);
    for (uint32_t c = first; c < last; ++c) fat(c) = c + 1;
    fat(last) = session.fat.end_of_chain();
    const std::string bad = std::to_string(first_sector_of_cluster(session.params, first)) + "-" +
                            std::to_string(first_sector_of_cluster(session.params, last));
    const FatImage fat_with_long_sub = session.fat;
    load(",bad=" + bad);
    session.fat = fat_with_long_sub;
    session.fat.entries[sub] = after_sub;
    const ConsistencyReport report = walk();
    EXPECT_TRUE(report.findings.empty()) << describe(report);
    EXPECT_EQ(report.used_clusters, 3 * 3 + 1 + 1 + (last - first + 1)) << "SUB holds the rest of the volume";
}

// A directory whose chain runs through the whole diskette, every entry damaged twice (a
// directory with a size, starting at no cluster): the first findings are listed, the rest only
// counted, and the FAT copies' findings are listed behind them all the same.
TEST_F(Consistency, countless_damaged_entries_list_the_first_findings_and_count_the_rest) {
    const uint32_t first = 200;
    const uint32_t last = session.params.highest_cluster;
    fat(sub) = first;
    for (uint32_t c = first; c < last; ++c) fat(c) = c + 1;
    fat(last) = session.fat.end_of_chain();
    std::vector<uint8_t> damaged(32, 0);
    std::memcpy(damaged.data(), "DAMAGED    ", 11);
    damaged[11] = 0x10;                 // a directory
    damaged[26] = 0xF0;                 // starting at FFF0h
    damaged[27] = 0xFF;
    damaged[28] = 1;                    // with a size
    std::vector<uint8_t> cluster;
    for (int k = 0; k < 16; ++k) cluster.insert(cluster.end(), damaged.begin(), damaged.end());
    // SUB's own cluster behind ".", ".." and D.TXT, then every cluster its chain runs on to.
    poke(cluster_offset(sub) + 3 * 32, std::vector<uint8_t>(cluster.begin() + 3 * 32, cluster.end()));
    uint32_t entries = 13;
    for (uint32_t c = first; c <= last; ++c, entries += 16) poke(cluster_offset(c), cluster);
    poke(static_cast<long>(first_fat_sector(session.params, 1)) * 512 + 3, {0x77});
    const ConsistencyReport report = walk();
    EXPECT_EQ(report.files, 4 + 1 + entries);
    EXPECT_EQ(report.findings.size(), MAX_LISTED_FINDINGS + 1);
    EXPECT_EQ(report.findings.size() + report.unlisted, 2u * entries + 1);
    EXPECT_EQ(report.findings.front().kind, FindingKind::COPIES_DIFFER) << "the copies' finding comes first";
}

// The check moved a first cluster it could not read to a free one: the entry's new start (and
// a moved directory's ".") and the cluster's copy wait with the FAT changes. The walk takes them
// as they will be once written, and finds nothing left to mend.
TEST_F(Consistency, a_first_cluster_the_check_moved_is_walked_where_it_is_to_be) {
    const uint32_t moved_to = 100;
    for (const char* name : {"A       TXT", "SUB        "}) {
        SCOPED_TRACE(name);
        load();
        const uint32_t from = start_of(0, name);
        auto buffer = std::make_unique<DirBuffer>();
        int last = -1;
        read_directory(0, session.params, 0, last, session.fat, *buffer);
        int index = 0;
        while (std::string(reinterpret_cast<const char*>(buffer->entries[index].raw.data()), 11) != name) ++index;
        const uint32_t sector = session.params.root_dir_sector + static_cast<uint32_t>(index) * 32 / 512;
        const auto offset = static_cast<uint16_t>(index * 32 % 512);
        fat(moved_to) = fat(from);
        fat(from) = session.fat.bad_cluster_mark();
        session.fat_pending = true;
        session.start_changes.push_back({sector, offset, from, moved_to});
        if (std::string(name) == "SUB        ")
            session.start_changes.push_back({first_sector_of_cluster(session.params, moved_to), 0, from, moved_to});
        std::vector<uint8_t> bytes(512);
        ASSERT_EQ(absolute_io(ABS_READ, 0, first_sector_of_cluster(session.params, from), 1, bytes.data()), 0);
        session.pending_clusters.push_back({moved_to, bytes});
        ConsistencyReport report;
        ASSERT_EQ(check_consistency(0, session.params, session.fat, report, &session), 1);
        EXPECT_TRUE(report.findings.empty()) << describe(report);
    }
}

// ---- The same damage on the disk, as fsck.fat -n sees it. ----

// What fsck.fat -n says, by kind: the owner pairs that share clusters, the files with a loop
// or whose size and chain disagree, and the number of lost clusters.
struct PeerFindings {
    std::set<std::pair<std::string, std::string>> shared;
    std::set<std::string> loops;
    std::set<std::string> sizes;
    std::set<std::string> free_or_bad;
    std::set<std::string> dots;       // "." and ".." entries that name the wrong cluster or are missing
    uint32_t lost = 0;
    bool fats_differ = false;
};

std::string slashed(std::string path) {
    std::replace(path.begin(), path.end(), '\\', '/');
    return path;
}

PeerFindings parse_fsck(const std::string& output) {
    PeerFindings peer;
    std::istringstream in(output);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::string& line = lines[i];
        const std::string before = i > 0 ? lines[i - 1] : "";
        if (line.rfind("  share clusters.", 0) == 0 && i >= 2) {
            std::string first = lines[i - 2];
            first = first.substr(0, first.size() - std::string("  and").size());
            peer.shared.insert({first, before});
        } else if (line.rfind("  Circular cluster chain", 0) == 0) {
            peer.loops.insert(before);
        } else if (line.rfind("  File size is", 0) == 0) {
            peer.sizes.insert(before);
        } else if (line.rfind("  Start (", 0) == 0 || line.rfind("  Is a non-directory.", 0) == 0) {
            peer.dots.insert(before);
        } else if (line.rfind("  Invalid '.' entry", 0) == 0 || line.rfind("  Expected a valid '.' entry", 0) == 0) {
            peer.dots.insert(before + "/.");
        } else if (line.rfind("  Invalid '..' entry", 0) == 0 || line.rfind("  Expected a valid '..' entry", 0) == 0) {
            peer.dots.insert(before + "/..");
        } else if (line.find("\".\" is missing") != std::string::npos) {
            peer.dots.insert(before + "/.");
        } else if (line.find("\"..\" is missing") != std::string::npos) {
            peer.dots.insert(before + "/..");
        } else if (line.rfind("  Contains a", 0) == 0) {
            peer.free_or_bad.insert(before);
        } else if (line.rfind("Reclaimed ", 0) == 0) {
            peer.lost = static_cast<uint32_t>(std::stoul(line.substr(10)));
        } else if (line.find("FATs differ") != std::string::npos) {
            peer.fats_differ = true;
        }
    }
    // A file fsck cut where it shares clusters is too short after the cut; the walk says the
    // cross-link instead.
    for (const auto& pair : peer.shared) peer.sizes.erase(pair.second);
    return peer;
}

PeerFindings ours(const ConsistencyReport& report) {
    PeerFindings mine;
    for (const Finding& f : report.findings) {
        const std::string path = slashed(f.entry.path);
        switch (f.kind) {
        case FindingKind::CROSS_LINK: mine.shared.insert({slashed(f.other.path), path}); break;
        case FindingKind::LOOP: mine.loops.insert(path); break;
        case FindingKind::CHAIN_LONGER:
        case FindingKind::CHAIN_SHORTER: mine.sizes.insert(path); break;
        case FindingKind::START_FREE:
        case FindingKind::START_BAD:
        case FindingKind::RUNS_INTO_FREE:
        case FindingKind::RUNS_INTO_BAD: mine.free_or_bad.insert(path); break;
        case FindingKind::BAD_DOT:
        case FindingKind::BAD_DOT_DOT: mine.dots.insert(path); break;
        case FindingKind::DOT_MISSING: mine.dots.insert(path + "."); break;
        case FindingKind::DOT_DOT_MISSING: mine.dots.insert(path + ".."); break;
        case FindingKind::COPIES_DIFFER: mine.fats_differ = true; break;
        default: break;
        }
    }
    mine.lost = report.lost_clusters;
    return mine;
}

void expect_same_findings(const PeerFindings& peer, const PeerFindings& mine, const std::string& fsck_output) {
    EXPECT_EQ(mine.shared, peer.shared) << fsck_output;
    EXPECT_EQ(mine.loops, peer.loops) << fsck_output;
    EXPECT_EQ(mine.sizes, peer.sizes) << fsck_output;
    EXPECT_EQ(mine.free_or_bad, peer.free_or_bad) << fsck_output;
    EXPECT_EQ(mine.dots, peer.dots) << fsck_output;
    EXPECT_EQ(mine.lost, peer.lost) << fsck_output;
    EXPECT_EQ(mine.fats_differ, peer.fats_differ) << fsck_output;
}

// The dot entries as the bytes on the disk hold them: one finding each, and the one fsck.fat -n
// makes of the same bytes.
TEST_F(Consistency, a_subdirectorys_dot_entries_must_name_it_and_its_parent) {
    struct Case {
        const char* name;
        long offset;                  // in the subdirectory's first cluster
        std::vector<uint8_t> bytes;
        FindingKind kind;
    };
    const Case cases[] = {
        {"\".\" names another cluster", dir_entry::START_CLUSTER, {0x22, 0x00}, FindingKind::BAD_DOT},
        {"\"..\" names a cluster, not the root", 32 + dir_entry::START_CLUSTER, {0x02, 0x00}, FindingKind::BAD_DOT_DOT},
        {"\".\" is gone", 0, {0xE5}, FindingKind::DOT_MISSING},
        {"\"..\" is gone", 32, {0xE5}, FindingKind::DOT_DOT_MISSING},
        {"\"..\" is no directory", 32 + dir_entry::ATTRIBUTES, {0x20}, FindingKind::BAD_DOT_DOT},
    };
    const bool peer = tavi_test::have_tool("fsck.fat");
    const std::vector<uint8_t> original = tavi_test::read_file_bytes(image);
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        ASSERT_TRUE(tavi_test::write_file_bytes(image, original));
        poke(cluster_offset(sub) + k.offset, k.bytes);
        load();
        const ConsistencyReport report = walk();
        ASSERT_EQ(report.findings.size(), 1u) << describe(report);
        EXPECT_EQ(kind_name(report.findings[0].kind), kind_name(k.kind));
        EXPECT_EQ(report.findings[0].cluster, sub);
        if (!peer) continue;
        const tavi_test::ToolRun fsck = tavi_test::fsck(image);
        expect_same_findings(parse_fsck(fsck.output), ours(report), fsck.output + describe(report));
    }
}

void Consistency::compare_with_fsck_on_each_kind_of_damage() {
    const uint32_t end = session.fat.end_of_chain();
    struct Case {
        const char* name;
        std::function<void()> damage;
    };
    const std::vector<Case> cases = {
        {"lost chain", [&] { fat(1000) = 1001; fat(1001) = end; }},
        {"cross-link", [&] { fat(b + 1) = static_cast<uint16_t>(a + 2); }},
        {"two files share a start", [&] { fat(c) = b; }},
        {"loop", [&] { fat(a + 2) = static_cast<uint16_t>(a + 1); }},
        {"longer", [&] { fat(a + 2) = 1000; fat(1000) = end; }},
        {"shorter", [&] { fat(a + 1) = end; }},
        {"start free", [&] { fat(a) = 0; }},
        // (An entry whose chain starts at or links to a bad cluster is left out: fsck.fat 4.2
        // stops there with "Internal error: next_cluster on bad cluster" and reports nothing.)
        {"runs into free", [&] { fat(b + 1) = 1000; }},
        {"lost loop", [&] { fat(1010) = 1020; fat(1020) = 1015; fat(1015) = 1010; }},
        {"everything at once",
         [&] {
             fat(1000) = 1001;
             fat(1001) = end;
             fat(b + 1) = static_cast<uint16_t>(a + 2);
             fat(c + 2) = c;
         }},
    };
    const FatImage clean = session.fat;
    const std::vector<uint8_t> original = tavi_test::read_file_bytes(image);
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        ASSERT_TRUE(tavi_test::write_file_bytes(image, original));
        load();
        k.damage();
        ASSERT_EQ(store_fat(0, session.params, session.fat), 1);
        const tavi_test::ToolRun fsck = tavi_test::fsck(image);
        const ConsistencyReport report = walk();
        expect_same_findings(parse_fsck(fsck.output), ours(report), fsck.output + describe(report));
    }
}

TEST_F(Consistency, the_findings_agree_with_fsck_on_each_kind_of_damage) {
    TAVI_REQUIRE_TOOLS("fsck.fat");
    compare_with_fsck_on_each_kind_of_damage();
}

// The same damage on a FAT16 volume of 512-byte clusters (32,000 of them).
class Consistency16 : public Consistency {
protected:
    void make_clean_volume() override { make_volume(16384, "-F 16 -s 1"); }
};

TEST_F(Consistency16, the_findings_agree_with_fsck_on_each_kind_of_damage) {
    TAVI_REQUIRE_TOOLS("fsck.fat");
    ASSERT_TRUE(fat_is_16bit(session.params));
    compare_with_fsck_on_each_kind_of_damage();
}

// The same damage on a FAT32 volume of 512-byte clusters (about 68,000 of them), whose root is
// the chain from cluster 2: the root's cluster is the root's own, not lost, and the ".." of SUB
// names the root as 0.
class Consistency32 : public Consistency {
protected:
    void make_clean_volume() override { make_volume(34816, "-F 32 -s 1"); }
};

TEST_F(Consistency32, the_findings_on_fat32_agree_with_fsck_on_each_kind_of_damage) {
    TAVI_REQUIRE_TOOLS("fsck.fat");
    ASSERT_TRUE(fat_is_32bit(session.params));
    const ConsistencyReport clean = walk();
    EXPECT_TRUE(clean.findings.empty()) << describe(clean);
    EXPECT_EQ(clean.lost_clusters, 0u);
    compare_with_fsck_on_each_kind_of_damage();
}

TEST_F(Consistency32, a_fat32_root_grown_into_a_second_cluster_is_walked_whole) {
    for (int i = 0; i < 20; ++i)
        ASSERT_TRUE(tavi_test::put_bytes(image, "/R" + std::to_string(i) + ".TXT", std::string(600, 'r')));
    load();
    ASSERT_NE(session.fat.at(session.params.root_cluster), session.fat.end_of_chain());
    const ConsistencyReport report = walk();
    EXPECT_TRUE(report.findings.empty()) << describe(report);
    EXPECT_EQ(report.files, 25u);   // A, B, C, SUB, SUB\D.TXT and the twenty
}

// Copy 1 differs from copy 2: a finding while the copies are mirrored, none when the extended
// flags turn mirroring off with copy 2 active (copy 1 is kept by nothing then), and the copies
// are compared with the active one.
TEST_F(Consistency32, a_copy_that_mirroring_off_leaves_alone_is_no_finding) {
    const long first_copy = static_cast<long>(first_fat_sector(session.params, 0)) * session.params.bytes_per_sector;
    poke(first_copy + 4 * 1000, {0x34, 0x12, 0x00, 0x00});
    const struct {
        const char* name;
        uint8_t flags;
        std::size_t findings;
    } cases[] = {{"mirrored", 0x00, 2}, {"mirroring off, copy 2 active", 0x81, 0}};
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        poke(0x28, {k.flags, 0x00});
        load();
        const ConsistencyReport report = walk();
        ASSERT_EQ(report.findings.size(), k.findings) << describe(report);
        if (k.findings == 0) continue;
        // Mirrored, copy 1 is the one read: copy 2 differs (said first), and cluster 1000 is lost.
        EXPECT_EQ(kind_name(report.findings[0].kind), "COPIES_DIFFER");
        EXPECT_EQ(report.findings[0].value, 2u);
        EXPECT_EQ(report.findings[0].cluster, 1000u);
        EXPECT_EQ(kind_name(report.findings[1].kind), "LOST_CHAIN");
    }
}

TEST_F(Consistency32, the_fat32_root_chain_is_walked_not_reported_lost) {
    ASSERT_TRUE(fat_is_32bit(session.params));
    const ConsistencyReport report = walk();
    EXPECT_TRUE(report.findings.empty()) << describe(report);
    EXPECT_EQ(report.lost_clusters, 0u);
    // An entry that runs into the root's clusters is cut there: the root owns them.
    fat(b + 1) = session.params.root_cluster;
    const ConsistencyReport cross = walk();
    ASSERT_FALSE(cross.findings.empty());
    EXPECT_EQ(kind_name(cross.findings[0].kind), "CROSS_LINK") << describe(cross);
    EXPECT_EQ(cross.findings[0].other.path, "\\") << describe(cross);
}

// With mirroring off (extended flags bit 7) only the active copy is kept: a copy that differs
// from it is what the volume's design leaves, and was listed as damage to mend with Copies.
TEST_F(Consistency32, copies_that_differ_are_no_finding_with_mirroring_off) {
    const long second_copy = static_cast<long>(first_fat_sector(session.params, 1)) * session.params.bytes_per_sector;
    poke(second_copy + 4 * 1000, {0xFF, 0xFF, 0xFF, 0x0F});
    load();
    ConsistencyReport report = walk();
    ASSERT_EQ(report.findings.size(), 1u) << describe(report);
    EXPECT_EQ(kind_name(report.findings[0].kind), "COPIES_DIFFER");
    for (const long boot : {0L, 6L * session.params.bytes_per_sector})
        poke(boot + boot_sector::EXT_FLAGS, {0x80, 0x00});   // copy 1 active, not mirrored
    load();
    ASSERT_FALSE(fat_copy_kept(session.params, 1));
    report = walk();
    EXPECT_TRUE(report.findings.empty()) << describe(report);
}

TEST_F(Consistency32, a_clean_volume_has_no_findings) {
    ASSERT_TRUE(fat_is_32bit(session.params));
    const ConsistencyReport report = walk();
    EXPECT_TRUE(report.findings.empty()) << describe(report);
    EXPECT_EQ(report.files, 5u);
    EXPECT_EQ(report.directories, 1u);
    EXPECT_EQ(report.lost_clusters, 0u);
}

TEST_F(Consistency32, the_findings_agree_with_fsck_on_each_kind_of_damage) {
    TAVI_REQUIRE_TOOLS("fsck.fat");
    compare_with_fsck_on_each_kind_of_damage();
}

// A FAT32 volume of two million 512-byte clusters: the walk beside the session takes at most
// six bytes a cluster, with the clusters' owners and tails in one table, the lost chains' flags
// as bits, and the table let go before the copies are compared (one of them held whole). Two
// tables and byte flags took ten bytes a cluster: 1 GB on a 2 TB volume.
class ConsistencyLarge32 : public Consistency {
protected:
    void make_clean_volume() override { make_volume(1048576, "-F 32 -s 1"); }
};

TEST_F(ConsistencyLarge32, the_walk_takes_one_table_of_four_bytes_a_cluster) {
    const uint64_t clusters = session.params.highest_cluster - 1u;
    ASSERT_GT(clusters, 2000000u);
    ConsistencyReport report;
    int walked = 0;
    {
        tavi_test::AddressSpaceLimit limit(6 * clusters);
        if (!limit.active()) GTEST_SKIP() << "no address space limit under AddressSanitizer";
        walked = check_consistency(0, session.params, session.fat, report);
    }
    EXPECT_EQ(walked, 1) << "the walk ran short of memory";
    EXPECT_TRUE(report.findings.empty()) << describe(report);
    EXPECT_EQ(report.files, 5u);
}

TEST_F(Consistency, the_findings_agree_with_fsck_when_the_second_fat_copy_differs) {
    TAVI_REQUIRE_TOOLS("fsck.fat");
    const long second_copy = static_cast<long>(first_fat_sector(session.params, 1)) * session.params.bytes_per_sector;
    poke(second_copy + 15, {0x34, 0x12, 0x00});
    load();
    const tavi_test::ToolRun fsck = tavi_test::fsck(image);
    const ConsistencyReport report = walk();
    expect_same_findings(parse_fsck(fsck.output), ours(report), fsck.output + describe(report));
}

// Walks a sample volume as drive A: and expects the findings fsck.fat -n makes of it.
void walk_sample_against_fsck(const char* sample, ConsistencyReport& report) {
    tavi_test::TempDir dir;
    const std::string path = dir.file(std::string(sample) + ".img");
    ASSERT_TRUE(tavi_test::make_sample(sample, path));
    platform::clear_drives();
    ASSERT_TRUE(tavi_test::mount('A', path));
    VolumeSession session;
    ASSERT_EQ(open_session(session, 0), SESSION_OK);
    ASSERT_EQ(check_consistency(0, session.params, session.fat, report), 1);
    const tavi_test::ToolRun fsck = tavi_test::fsck(path);
    expect_same_findings(parse_fsck(fsck.output), ours(report), fsck.output + describe(report));
    platform::clear_drives();
}

// The demo diskette carries a lost chain, a loop and a cross-link.
TEST(ConsistencySamples, the_demo_diskette_findings_agree_with_fsck) {
    TAVI_REQUIRE_TOOLS("fsck.fat");
    ConsistencyReport report;
    ASSERT_NO_FATAL_FAILURE(walk_sample_against_fsck("demo", report));
    const PeerFindings mine = ours(report);
    EXPECT_EQ(mine.loops, (std::set<std::string>{"/LOOP.DAT"}));
    EXPECT_EQ(mine.lost, 4u);
}

// The FAT32 sample's damage lies above cluster 65,535: the cross-link of CROSS1.TXT and
// CROSS2.TXT (start clusters with a high word) and the lost chain of 4, and nothing else.
TEST(ConsistencySamples, the_fat32_sample_findings_above_cluster_65535_agree_with_fsck) {
    TAVI_REQUIRE_TOOLS("fsck.fat");
    ConsistencyReport report;
    ASSERT_NO_FATAL_FAILURE(walk_sample_against_fsck("fat32-damaged", report));
    const PeerFindings mine = ours(report);
    EXPECT_EQ(mine.shared, (std::set<std::pair<std::string, std::string>>{{"/CROSS1.TXT", "/CROSS2.TXT"}}));
    EXPECT_EQ(mine.lost, 4u);
    for (const Finding& f : report.findings) {
        if (f.kind == FindingKind::LOST_CHAIN) {
            EXPECT_GT(f.cluster, 0xFFFFu) << describe(report);
        }
    }
}

// Thirty levels of directories take more than a path's 255 characters: the deeper levels are
// named "...\", and the file at the bottom is still walked.
TEST(ConsistencyDeep, a_tree_deeper_than_a_path_is_walked_with_its_paths_cut) {
    TAVI_REQUIRE_TOOLS("mkfs.fat", "mcopy");
    tavi_test::TempDir dir;
    const std::string path = dir.file("deep.img");
    ASSERT_TRUE(tavi_test::make_fat_image(path, 1440, "-F 12"));
    std::string folder;
    for (int level = 0; level < 30; ++level) {
        char name[16];
        std::snprintf(name, sizeof name, "/LEVEL%03d", level);
        folder += name;
        ASSERT_TRUE(tavi_test::make_dir(path, folder));
    }
    ASSERT_TRUE(tavi_test::put_bytes(path, folder + "/BOTTOM.TXT", "bottom"));
    platform::clear_drives();
    ASSERT_TRUE(tavi_test::mount('A', path));
    VolumeSession session;
    ASSERT_EQ(open_session(session, 0), SESSION_OK);
    // The bottom file's one cluster is the highest in use: its chain is made to run on.
    uint32_t last = 2;
    while (session.fat.at(last + 1) != 0) ++last;
    session.fat.entries[last] = static_cast<uint16_t>(last + 1);
    session.fat.entries[last + 1] = session.fat.end_of_chain();
    ConsistencyReport report;
    ASSERT_EQ(check_consistency(0, session.params, session.fat, report), 1);
    EXPECT_EQ(report.directories, 30u);
    ASSERT_EQ(report.findings.size(), 1u) << describe(report);
    EXPECT_EQ(report.findings[0].kind, FindingKind::CHAIN_LONGER);
    const std::string& shown = report.findings[0].entry.path;
    EXPECT_LE(shown.size(), 255u + 4u);
    EXPECT_EQ(shown.substr(shown.size() - 4), "...\\") << shown;
    platform::clear_drives();
}

// Random bytes over the FAT and the root: the walk ends, reads what it reads, and writes nothing.
TEST(ConsistencyDamaged, the_walk_ends_on_random_fats_and_directories_and_writes_nothing) {
    TAVI_REQUIRE_TOOLS("mkfs.fat", "mcopy");
    tavi_test::TempDir dir;
    const std::string path = dir.file("fuzz.img");
    ASSERT_TRUE(tavi_test::make_fat_image(path, 1440, "-F 12"));
    ASSERT_TRUE(tavi_test::make_dir(path, "/SUB"));
    ASSERT_TRUE(tavi_test::put_bytes(path, "/SUB/X.TXT", std::string(3000, 'x')));
    const std::vector<uint8_t> clean = tavi_test::read_file_bytes(path);
    std::mt19937 random(23);
    for (int round = 0; round < 40; ++round) {
        std::vector<uint8_t> bytes = clean;
        // FAT copy 1 (sectors 1-9), the root (19-32) and the first data clusters.
        for (int k = 0; k < 400; ++k) {
            const std::size_t at = 512 + random() % (40 * 512);
            bytes[at] = static_cast<uint8_t>(random());
        }
        ASSERT_TRUE(tavi_test::write_file_bytes(path, bytes));
        platform::clear_drives();
        ASSERT_TRUE(tavi_test::mount('A', path));
        VolumeSession session;
        if (open_session(session, 0) != SESSION_OK) continue;
        ConsistencyReport report;
        EXPECT_EQ(check_consistency(0, session.params, session.fat, report), 1);
        EXPECT_LE(report.used_clusters + report.lost_clusters, session.params.highest_cluster - 1u);
        EXPECT_TRUE(tavi_test::read_file_bytes(path) == bytes) << "round " << round;
    }
    platform::clear_drives();
}

}  // namespace
