// Lost directories linked in again (Shift+F3) and the FAT rebuilt from the tree (Shift+F4), on
// volumes made by mkfs.fat and mtools, read back by mtype and fsck.fat -n after Write.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "disk/directory.h"
#include "disk/fat_rebuild.h"
#include "disk/lost_directories.h"
#include "fat_fixture.h"
#include "platform/drive/drive_services.h"

namespace fat_test {
namespace {

std::string pattern(char letter, std::size_t bytes) {
    std::string text(bytes, letter);
    for (std::size_t i = 0; i < bytes; i += 97) text[i] = static_cast<char>('0' + (i / 97) % 10);
    return text;
}

std::string hex4(uint32_t value) {
    char text[8];
    std::snprintf(text, sizeof text, "%04X", value);
    return text;
}

std::vector<uint8_t> image_bytes(const std::string& image) { return tavi_test::read_file_bytes(image); }

void overwrite(const std::string& image, std::size_t offset, const std::vector<uint8_t>& bytes) {
    std::fstream out(image, std::ios::binary | std::ios::in | std::ios::out);
    out.seekp(static_cast<std::streamoff>(offset));
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    ASSERT_TRUE(out.good());
}

// The FAT32 volumes of these tests: 512-byte clusters on 34 MB, about 68,000 of them. A filler
// of 32 MB written first puts what follows above cluster 65,535, where start clusters need the
// high word of their entries.
constexpr uint32_t FAT32_KB = 34816;
constexpr char FAT32_OPTIONS[] = "-F 32 -s 1";
constexpr std::size_t FILLER_BYTES = 65600u * 512u;

const hl::ScriptKey LOST = hl::fn(3, hl::SHIFT);
const hl::ScriptKey REBUILD = hl::fn(4, hl::SHIFT);

class TreeRepair : public FatEditorTest {
protected:
    struct Found {
        uint32_t sector = 0;    // volume-relative
        uint16_t offset = 0;
        uint32_t start = 0;
    };
    // The entry name11 of the directory at first (0: the root), as the session reads it.
    Found find_entry(uint32_t first, const char* name11) {
        const auto held = std::make_unique<DirBuffer>();
        int last = -1;
        read_directory(0, session.params, first, last, session.fat, *held);
        const uint32_t bps = session.params.bytes_per_sector;
        const uint32_t per_cluster = bytes_per_cluster(session.params) / DIR_ENTRY_BYTES;
        for (int i = 0; i <= last; ++i) {
            if (std::memcmp(held->entries[i].raw.data(), name11, 11) != 0) continue;
            Found found;
            found.start = held->entries[i].start_cluster(session.params);
            const uint32_t byte = static_cast<uint32_t>(i) * DIR_ENTRY_BYTES;
            if (first == 0 && fat_is_32bit(session.params)) {
                // The FAT32 roots made here lie in clusters one after the other from the first.
                found.sector = first_sector_of_cluster(session.params, session.params.root_cluster) + byte / bps;
            } else if (first == 0) {
                found.sector = session.params.root_dir_sector + byte / bps;
            } else {
                // Directories made by mmd on an empty volume lie in one cluster each here.
                EXPECT_LT(static_cast<uint32_t>(i), per_cluster);
                found.sector = first_sector_of_cluster(session.params, first) + byte / bps;
            }
            found.offset = static_cast<uint16_t>(byte % bps);
            return found;
        }
        ADD_FAILURE() << "no entry " << name11;
        return {};
    }
    void zero_entry(const Found& found) {
        overwrite(image, static_cast<std::size_t>(found.sector) * session.params.bytes_per_sector + found.offset,
                  std::vector<uint8_t>(DIR_ENTRY_BYTES, 0));
    }
    // The entry's start cluster made to name cluster.
    void point_entry(const Found& found, uint32_t cluster) {
        overwrite(image, static_cast<std::size_t>(found.sector) * session.params.bytes_per_sector + found.offset + 26,
                  {static_cast<uint8_t>(cluster), static_cast<uint8_t>(cluster >> 8)});
    }
    void make_dirs(std::initializer_list<const char*> paths) {
        for (const char* path : paths) ASSERT_TRUE(tavi_test::make_dir(image, path));
    }
    // The path "/NAME" of name11 (GCC 12 at -O3 takes "/" + a string for an overlapping copy).
    static std::string in_root(const char* name11) {
        std::string path(1, '/');
        path += trimmed(name11);
        return path;
    }
    // On a new diskette, a folder (name11 in the root) of one cluster of 512 bytes whose sixteen
    // entries are all taken (no end mark), the cluster behind it the first of its file E5.BIN,
    // 1000 bytes of 0xE5 (they read as deleted entries). The folder's entry, loaded.
    Found full_directory_before_e5_file(const char* name11) {
        make_volume(1440, "-F 12 -s 1");
        const std::string folder = in_root(name11);
        make_dirs({folder.c_str()});
        EXPECT_TRUE(tavi_test::put_bytes(image, folder + "/E5.BIN", e5_fill()));
        for (int i = 0; i < 13; ++i) EXPECT_TRUE(tavi_test::put_bytes(image, folder + "/N" + std::to_string(i), ""));
        load();
        const Found found = find_entry(0, name11);
        EXPECT_EQ(find_entry(found.start, "E5      BIN").start, found.start + 1u);
        return found;
    }
    static std::string e5_fill() { return std::string(1000, '\xE5'); }
    // A new volume holding the folder outer11 in the root and inner11 in it, loaded: their entries.
    struct Nested {
        Found outer;
        Found inner;
    };
    Nested nested_folders(unsigned size_kb, const std::string& options, const char* outer11, const char* inner11) {
        make_volume(size_kb, options);
        const std::string outer = in_root(outer11);
        const std::string inner = outer + in_root(inner11);
        make_dirs({outer.c_str(), inner.c_str()});
        load();
        Nested nested;
        nested.outer = find_entry(0, outer11);
        nested.inner = find_entry(nested.outer.start, inner11);
        return nested;
    }
    void zero_fat_copy(int copy) {
        const std::size_t bps = session.params.bytes_per_sector;
        overwrite(image, first_fat_sector(session.params, copy) * bps,
                  std::vector<uint8_t>(session.params.sectors_per_fat * bps, 0));
    }
    testing::AssertionResult reads_back(const std::string& path, const std::string& expected) {
        const tavi_test::ToolRun out = tavi_test::read_back(image, path);
        if (out.status != 0) return testing::AssertionFailure() << "mtype " << path << ": " << out.output;
        if (out.output != expected)
            return testing::AssertionFailure() << path << " reads " << out.output.size() << " bytes, not "
                                               << expected.size();
        return testing::AssertionSuccess();
    }
    // The line of the lost-directory list at row (6 is the first), trailing blanks dropped.
    static std::string list_line(int row) { return trimmed(hl::text_at(2, row, 50)); }
    // Damaged volumes: a small tree, then random bytes over the FAT, the root and the tree's
    // clusters, and copies of a directory's first cluster (its "." and "..") laid over others,
    // so that lost directories turn up whose entries and chains are garbage. Both repairs run
    // over each, through the screen and through every step of their plans; every run ends,
    // and nothing reaches the disk without Write. The copies of "." and ".." land in the first
    // spread clusters.
    void repairs_over_damaged_volumes(uint32_t sectors, const char* options, unsigned seeds, uint32_t spread = 80) {
        TAVI_REQUIRE_TOOLS("mkfs.fat", "mcopy", "mmd");
        make_volume(sectors, options);
        for (const char* folder : {"/D1", "/D1/D2", "/D1/D2/D3", "/E"}) ASSERT_TRUE(tavi_test::make_dir(image, folder));
        for (int i = 0; i < 12; ++i)
            ASSERT_TRUE(tavi_test::put_bytes(image, std::string(i % 2 ? "/D1/D2/F" : "/E/G") + std::to_string(i),
                                             pattern(static_cast<char>('a' + i), 200 + 400 * static_cast<std::size_t>(i))));
        const std::vector<uint8_t> pristine = image_bytes(image);
        load();
        const std::size_t bps = session.params.bytes_per_sector;
        const std::size_t data_start = first_sector_of_cluster(session.params, 2) * bps;
        const std::size_t d1_cluster = first_sector_of_cluster(session.params, find_entry(0, "D1         ").start) * bps;
        const std::size_t damaged_end = data_start + 80 * bps;
        std::size_t lost_found = 0, relinked_plans = 0;
        for (unsigned seed = 1; seed <= seeds; ++seed) {
            SCOPED_TRACE(seed);
            std::mt19937 random(seed);
            std::vector<uint8_t> bytes = pristine;
            const std::vector<uint8_t> dot_cluster(bytes.begin() + static_cast<std::ptrdiff_t>(d1_cluster),
                                                   bytes.begin() + static_cast<std::ptrdiff_t>(d1_cluster + bps));
            for (int k = 0; k < 4; ++k) {
                const std::size_t at = data_start + (random() % spread) * bps;
                std::copy(dot_cluster.begin(), dot_cluster.end(), bytes.begin() + static_cast<std::ptrdiff_t>(at));
                bytes[at + 26] = static_cast<uint8_t>(random());   // "." names some cluster, or this one
                if (k % 2 == 0) {
                    const uint32_t here = static_cast<uint32_t>((at - data_start) / bps + 2);
                    bytes[at + 26] = static_cast<uint8_t>(here);
                    bytes[at + 27] = static_cast<uint8_t>(here >> 8);
                }
            }
            for (int k = 0; k < 400; ++k) bytes[bps + random() % (damaged_end - bps)] = static_cast<uint8_t>(random());
            ASSERT_TRUE(tavi_test::write_file_bytes(image, bytes));
            load();
            // What the damage left lost, counted before the screen relinks the first of them.
            {
                const dir_tree::Disk disk{0, &session.params, nullptr};
                const lost_dirs::Scan scan = lost_dirs::scan_lost_directories(disk, session.fat);
                std::vector<uint32_t> chosen;
                for (const lost_dirs::LostDirectory& lost : scan.found) chosen.push_back(lost.cluster);
                lost_found += scan.found.size();
                for (const lost_dirs::Outcome& outcome : lost_dirs::plan_relink(disk, session.fat, chosen).outcomes)
                    relinked_plans += outcome.refusal == lost_dirs::Refusal::NONE;
            }
            const Keys keys{LOST, hl::ch(' '), hl::ch(' '), hl::ENTER, hl::ENTER, REBUILD, hl::ch('y'), hl::ch('y'),
                            hl::ESC, hl::ch('n'), hl::ESC, hl::ch('n')};
            try {
                run(2, keys);
            } catch (const hl::ScriptExhausted&) {
                // A box still waiting for its key when the script ran out: the run ended all the same.
            }
            const dir_tree::Disk disk{0, &session.params, &session.pending_entries};
            const lost_dirs::Scan scan = lost_dirs::scan_lost_directories(disk, session.fat);
            std::vector<uint32_t> chosen;
            for (const lost_dirs::LostDirectory& lost : scan.found) chosen.push_back(lost.cluster);
            const lost_dirs::Plan plan = lost_dirs::plan_relink(disk, session.fat, chosen);
            EXPECT_EQ(plan.outcomes.size(), chosen.size());
            FatImage relinked = session.fat;
            std::vector<PendingEntry> pending = session.pending_entries;
            lost_dirs::apply_plan(plan, relinked, pending);
            const fat_rebuild::Rebuild rebuild = fat_rebuild::rebuild_fat(disk);
            EXPECT_EQ(rebuild.fat.entries.size(), session.fat.entries.size());
            for (const PendingEntry& entry : rebuild.entries) EXPECT_LT(entry.offset + DIR_ENTRY_BYTES, bps + 1);
            FatImage second;
            if (load_fat_copy(0, session.params, 1, second) != -1) (void)fat_rebuild::fat_fits_tree(disk, second);
            EXPECT_TRUE(image_bytes(image) == bytes);
        }
        // The damage made lost directories, and some of them could be relinked: the plans ran.
        EXPECT_GT(lost_found, 0u);
        EXPECT_GT(relinked_plans, 0u);
    }
    // TOP's entry and MID's entry in TOP both zeroed: MID's parent is lost too ("?"). Relinked
    // alone it goes into the root, its ".." made to name the root; a second scan before Write
    // sees it relinked and lists TOP alone, which goes into the root beside it.
    void parent_lost_too_goes_into_the_root(uint32_t sectors, const char* options) {
        TAVI_REQUIRE_TOOLS("mkfs.fat", "mcopy", "mmd", "mtype", "fsck.fat");
        make_volume(sectors, options);
        const std::string t = pattern('t', 3000), m = pattern('m', 5000);
        ASSERT_TRUE(tavi_test::make_dir(image, "/TOP"));
        ASSERT_TRUE(tavi_test::put_bytes(image, "/TOP/T.TXT", t));
        ASSERT_TRUE(tavi_test::make_dir(image, "/TOP/MID"));
        ASSERT_TRUE(tavi_test::put_bytes(image, "/TOP/MID/M.TXT", m));
        load();
        const Found top_dir = find_entry(0, "TOP        ");
        const Found mid = find_entry(top_dir.start, "MID        ");
        zero_entry(mid);
        zero_entry(top_dir);
        load();

        run_until_keys_run_out(2, {LOST});
        EXPECT_EQ(list_line(6), hex4(top_dir.start) + "  root     3    1    0 T.TXT");
        EXPECT_EQ(list_line(7), hex4(mid.start) + "  " + hex4(top_dir.start) + "?    3    1    0 M.TXT");

        run(2, {LOST, hl::DOWN, hl::ENTER, hl::ENTER, LOST, hl::ENTER, hl::ENTER, hl::fn(7), hl::ch('y'), hl::ESC});
        EXPECT_EQ(hl::keys_left(), 0u);
        EXPECT_TRUE(reads_back("/FOUND.000/M.TXT", m));
        EXPECT_TRUE(reads_back("/FOUND.001/T.TXT", t));
        EXPECT_TRUE(tavi_test::fsck_clean(image));
    }
    // Three directory levels under TOP (behind a file of filler bytes written first), MID's entry
    // zeroed in TOP: the scan lists MID with TOP as its parent, Enter links it into TOP as
    // FOUND.000, and after Write every file below it reads back and fsck.fat is clean.
    void middle_directory_comes_back_as_found_000(uint32_t sectors, const char* options, std::size_t filler) {
        TAVI_REQUIRE_TOOLS("mkfs.fat", "mcopy", "mmd", "mtype", "fsck.fat");
        make_volume(sectors, options);
        const std::string top = pattern('t', 3000), m1 = pattern('m', 5000), m2 = pattern('n', 100),
                          low = pattern('l', 9000);
        if (filler != 0) {
            ASSERT_TRUE(tavi_test::put_bytes(image, "/FILL.BIN", pattern('f', filler)));
        }
        ASSERT_TRUE(tavi_test::make_dir(image, "/TOP"));
        ASSERT_TRUE(tavi_test::put_bytes(image, "/TOP/T.TXT", top));
        ASSERT_TRUE(tavi_test::make_dir(image, "/TOP/MID"));
        ASSERT_TRUE(tavi_test::put_bytes(image, "/TOP/MID/M1.TXT", m1));
        ASSERT_TRUE(tavi_test::put_bytes(image, "/TOP/MID/M2.TXT", m2));
        ASSERT_TRUE(tavi_test::make_dir(image, "/TOP/MID/LOW"));
        ASSERT_TRUE(tavi_test::put_bytes(image, "/TOP/MID/LOW/L.TXT", low));
        load();
        const Found top_dir = find_entry(0, "TOP        ");
        const Found mid = find_entry(top_dir.start, "MID        ");
        if (filler != 0) {
            ASSERT_GT(mid.start, 0xFFFFu);
        }
        zero_entry(mid);
        load();

        run_until_keys_run_out(2, {LOST});
        EXPECT_EQ(list_line(6), hex4(mid.start) + "  " + hex4(top_dir.start) + "     5    2    1 M1.TXT M2.TXT LOW");

        run_until_keys_run_out(2, {LOST, hl::ENTER});
        EXPECT_EQ(list_line(6), hex4(mid.start) + "  FOUND.000 in " + hex4(top_dir.start) + ", 2 dirs 3 files");
        EXPECT_EQ(list_line(7), "");
        ASSERT_EQ(reload_session(session), SESSION_OK);

        run(2, {LOST, hl::ENTER, hl::ENTER, hl::fn(7), hl::ch('y'), hl::ESC});
        EXPECT_EQ(hl::keys_left(), 0u);
        EXPECT_TRUE(reads_back("/TOP/FOUND.000/M1.TXT", m1));
        EXPECT_TRUE(reads_back("/TOP/FOUND.000/M2.TXT", m2));
        EXPECT_TRUE(reads_back("/TOP/FOUND.000/LOW/L.TXT", low));
        EXPECT_TRUE(reads_back("/TOP/T.TXT", top));
        EXPECT_TRUE(tavi_test::fsck_clean(image));
    }
};

// Three directory levels under TOP, MID's entry zeroed, on FAT16.
TEST_F(TreeRepair, a_middle_directory_whose_entry_was_zeroed_comes_back_as_found_000) {
    middle_directory_comes_back_as_found_000(16384, "-F 16 -s 4", 0);
}

// A directory tree whose entry in the root was zeroed and whose FAT chains are all free. It comes back into the root with its directory chain of two clusters found by
// their entries and its files' chains rebuilt contiguous from their first clusters; the empty
// files stay empty.
TEST_F(TreeRepair, a_deleted_directory_comes_back_with_its_chains_rebuilt) {
    TAVI_REQUIRE_TOOLS("mkfs.fat", "mcopy", "mmd", "mtype", "fsck.fat");
    make_volume(1440, "-F 12 -s 1");
    const std::string keep = pattern('k', 700);
    ASSERT_TRUE(tavi_test::put_bytes(image, "/KEEP.TXT", keep));
    ASSERT_TRUE(tavi_test::make_dir(image, "/GONE"));
    // Twenty empty files first, while nothing lies behind the directory: it grows into the
    // cluster after its first, and its chain is found by the entries that cluster holds.
    for (int i = 0; i < 20; ++i) ASSERT_TRUE(tavi_test::put_bytes(image, "/GONE/E" + std::to_string(i) + ".TXT", ""));
    std::vector<std::string> bodies;
    for (int i = 0; i < 5; ++i) {
        bodies.push_back(pattern(static_cast<char>('a' + i), 300 + 211 * static_cast<std::size_t>(i)));
        ASSERT_TRUE(tavi_test::put_bytes(image, "/GONE/F" + std::to_string(i) + ".BIN", bodies.back()));
    }
    ASSERT_TRUE(tavi_test::make_dir(image, "/GONE/SUB"));
    const std::string deep = pattern('d', 1500);
    ASSERT_TRUE(tavi_test::put_bytes(image, "/GONE/SUB/DEEP.TXT", deep));
    load();
    // The directory's entry zeroed and every chain but KEEP.TXT's freed.
    const Found keep_entry = find_entry(0, "KEEP    TXT");
    zero_entry(find_entry(0, "GONE       "));
    load();
    for (uint32_t c = 2; c <= session.params.highest_cluster; ++c)
        if (c != keep_entry.start && c != keep_entry.start + 1u) session.fat.entries[c] = 0;
    ASSERT_EQ(store_session_fat(session), 1);

    run_until_keys_run_out(2, {LOST, hl::ENTER});
    EXPECT_EQ(list_line(7), "chains made 8, files cut 0");   // the directory, SUB and six files
    ASSERT_EQ(reload_session(session), SESSION_OK);

    run(2, {LOST, hl::ENTER, hl::ENTER, hl::fn(7), hl::ch('y'), hl::ESC});
    EXPECT_EQ(hl::keys_left(), 0u);
    for (int i = 0; i < 5; ++i) EXPECT_TRUE(reads_back("/FOUND.000/F" + std::to_string(i) + ".BIN", bodies[i]));
    EXPECT_TRUE(reads_back("/FOUND.000/SUB/DEEP.TXT", deep));
    EXPECT_TRUE(reads_back("/FOUND.000/E19.TXT", ""));
    EXPECT_TRUE(reads_back("/KEEP.TXT", keep));
    EXPECT_TRUE(tavi_test::fsck_clean(image));
}

// TOP's entry and MID's in TOP zeroed, on FAT16.
TEST_F(TreeRepair, a_directory_whose_parent_is_lost_too_goes_into_the_root_with_its_dot_dot_set) {
    parent_lost_too_goes_into_the_root(16384, "-F 16 -s 4");
}

// MID's entry zeroed and a chain inside it damaged: MID is not relinked, the list says why,
// and neither the FAT nor any entry is changed.
TEST_F(TreeRepair, a_lost_directory_whose_chains_cross_or_loop_is_not_relinked) {
    TAVI_REQUIRE_TOOLS("mkfs.fat", "mcopy", "mmd");
    make_volume(16384, "-F 16 -s 4");
    ASSERT_TRUE(tavi_test::make_dir(image, "/TOP"));
    ASSERT_TRUE(tavi_test::put_bytes(image, "/TOP/T.TXT", pattern('t', 3000)));
    ASSERT_TRUE(tavi_test::make_dir(image, "/TOP/MID"));
    ASSERT_TRUE(tavi_test::put_bytes(image, "/TOP/MID/M1.TXT", pattern('m', 5000)));
    load();
    const Found top_dir = find_entry(0, "TOP        ");
    const Found t = find_entry(top_dir.start, "T       TXT");
    const Found mid = find_entry(top_dir.start, "MID        ");
    const Found m1 = find_entry(mid.start, "M1      TXT");
    zero_entry(mid);
    load();
    const std::vector<uint32_t> intact = session.fat.entries;
    const struct {
        const char* name;
        uint32_t cluster;
        uint32_t link;
        const char* why;
    } cases[] = {
        {"a file's chain into a file of the tree", m1.start, t.start, "A chain in it runs into one in use."},
        {"a file's chain into itself", m1.start, m1.start, "A chain in it runs into itself."},
        {"the directory's chain into itself", mid.start, mid.start, "A chain in it runs into itself."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        session.fat.entries = intact;
        session.fat.entries[c.cluster] = static_cast<uint16_t>(c.link);
        ASSERT_EQ(store_session_fat(session), 1);
        const std::vector<uint32_t> fat = session.fat.entries;
        run_until_keys_run_out(2, {LOST, hl::ENTER});
        EXPECT_EQ(list_line(6), hex4(mid.start) + "  Not relinked.");
        EXPECT_EQ(list_line(7), c.why);
        EXPECT_TRUE(session.fat.entries == fat);
        EXPECT_TRUE(session.pending_entries.empty());
        EXPECT_FALSE(session.fat_pending);
    }
}

// MID's entry zeroed in TOP, and LOW's entry in MID made to name a directory MID's walk cannot
// take in: KEEP of the tree, MID itself, or a second entry for LOW. Linked in, one directory
// would stand in two places of the tree (or inside itself): MID is not relinked, and says why.
TEST_F(TreeRepair, a_lost_directory_naming_a_directory_it_does_not_hold_is_not_relinked) {
    TAVI_REQUIRE_TOOLS("mkfs.fat", "mcopy", "mmd");
    make_volume(1440, "-F 12 -s 1");
    make_dirs({"/KEEP", "/TOP", "/TOP/MID"});
    ASSERT_TRUE(tavi_test::put_bytes(image, "/TOP/MID/M.TXT", pattern('m', 300)));
    make_dirs({"/TOP/MID/LOW", "/TOP/MID/TWO"});
    load();
    const Found keep = find_entry(0, "KEEP       ");
    const Found top_dir = find_entry(0, "TOP        ");
    const Found mid = find_entry(top_dir.start, "MID        ");
    const Found low = find_entry(mid.start, "LOW        ");
    const Found two = find_entry(mid.start, "TWO        ");
    zero_entry(mid);
    const std::vector<uint8_t> pristine = image_bytes(image);
    const struct {
        const char* name;
        Found entry;
        uint32_t names;
        lost_dirs::Refusal refusal;
    } cases[] = {
        {"a directory of the tree", low, keep.start, lost_dirs::Refusal::CROSSES},
        {"the lost directory itself", low, mid.start, lost_dirs::Refusal::LOOPS},
        {"a directory named twice", two, low.start, lost_dirs::Refusal::CROSSES},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(tavi_test::write_file_bytes(image, pristine));
        point_entry(c.entry, c.names);
        load();
        const dir_tree::Disk disk{0, &session.params, nullptr};
        const lost_dirs::Plan plan = lost_dirs::plan_relink(disk, session.fat, {mid.start});
        ASSERT_EQ(plan.outcomes.size(), 1u);
        EXPECT_EQ(plan.outcomes[0].refusal, c.refusal);
        EXPECT_TRUE(plan.entries.empty());
        EXPECT_TRUE(plan.links.empty());
    }
    // As made, MID comes back.
    ASSERT_TRUE(tavi_test::write_file_bytes(image, pristine));
    load();
    const dir_tree::Disk disk{0, &session.params, nullptr};
    EXPECT_EQ(lost_dirs::plan_relink(disk, session.fat, {mid.start}).outcomes[0].refusal, lost_dirs::Refusal::NONE);
}

// A's entry zeroed in the root, and C's entry in A\B made to name A: A and B name each other,
// and nothing of the tree names either. The scan lists A (the loop comes back with none of
// its members otherwise) beside C, whose cluster nothing names now; A's relink says it loops.
TEST_F(TreeRepair, lost_directories_that_name_each_other_round_a_loop_are_listed) {
    TAVI_REQUIRE_TOOLS("mkfs.fat", "mcopy", "mmd");
    make_volume(1440, "-F 12 -s 1");
    make_dirs({"/A", "/A/B", "/A/B/C"});
    load();
    const Found a = find_entry(0, "A          ");
    const Found b = find_entry(a.start, "B          ");
    const Found c = find_entry(b.start, "C          ");
    zero_entry(a);
    point_entry(c, a.start);
    load();
    const dir_tree::Disk disk{0, &session.params, nullptr};
    const lost_dirs::Scan scan = lost_dirs::scan_lost_directories(disk, session.fat);
    std::vector<uint32_t> listed;
    for (const lost_dirs::LostDirectory& lost : scan.found) listed.push_back(lost.cluster);
    EXPECT_EQ(listed, (std::vector<uint32_t>{a.start, c.start}));
    const lost_dirs::Plan plan = lost_dirs::plan_relink(disk, session.fat, {a.start});
    ASSERT_EQ(plan.outcomes.size(), 1u);
    EXPECT_EQ(plan.outcomes[0].refusal, lost_dirs::Refusal::LOOPS);
}

// P's entry zeroed in the root and C's entry zeroed in P, C lying in a cluster below P's (a
// deleted directory's). Chosen together, P comes back first and C goes into it, whichever the
// list shows first: C went into the root while P was not relinked yet.
TEST_F(TreeRepair, a_lost_directory_goes_into_its_parent_relinked_with_it) {
    TAVI_REQUIRE_TOOLS("mkfs.fat", "mcopy", "mmd", "mrd", "mtype", "fsck.fat");
    make_volume(1440, "-F 12 -s 1");
    make_dirs({"/GAP", "/P"});
    ASSERT_EQ(tavi_test::run_tool("mrd", {"-i", image, "::/GAP"}).status, 0);
    make_dirs({"/P/C"});
    const std::string c_text = pattern('c', 700);
    ASSERT_TRUE(tavi_test::put_bytes(image, "/P/C/C.TXT", c_text));
    load();
    const Found p_dir = find_entry(0, "P          ");
    const Found c_dir = find_entry(p_dir.start, "C          ");
    ASSERT_LT(c_dir.start, p_dir.start);
    zero_entry(c_dir);
    zero_entry(p_dir);
    load();
    run(2, {LOST, hl::ch(' '), hl::ch(' '), hl::ENTER, hl::ENTER, hl::fn(7), hl::ch('y'), hl::ESC});
    EXPECT_EQ(hl::keys_left(), 0u);
    EXPECT_TRUE(reads_back("/FOUND.000/FOUND.000/C.TXT", c_text));
    EXPECT_TRUE(tavi_test::fsck_clean(image));
}

// A lost folder whose file's chain is gone and whose size runs on past its clusters, into those
// of a lost chain the FAT still holds (X.BIN's, its entry zeroed). The chain made for the file
// stops where the FAT's clusters in use begin: it took X.BIN's clusters into the file and
// linked them over, and the file read X.BIN's bytes as its own.
TEST_F(TreeRepair, a_chain_made_for_a_lost_file_stops_at_clusters_the_fat_holds_in_use) {
    TAVI_REQUIRE_TOOLS("mkfs.fat", "mcopy", "mmd", "mtype");
    make_volume(1440, "-F 12 -s 1");
    make_dirs({"/A"});
    const std::string f = pattern('f', 1500);
    ASSERT_TRUE(tavi_test::put_bytes(image, "/A/F.BIN", f));
    ASSERT_TRUE(tavi_test::put_bytes(image, "/X.BIN", pattern('x', 1000)));
    load();
    const Found a_dir = find_entry(0, "A          ");
    const Found f_entry = find_entry(a_dir.start, "F       BIN");
    const Found x_entry = find_entry(0, "X       BIN");
    ASSERT_EQ(f_entry.start + 3u, x_entry.start);
    zero_entry(a_dir);
    zero_entry(x_entry);
    const std::size_t size_at = static_cast<std::size_t>(f_entry.sector) * session.params.bytes_per_sector +
                                f_entry.offset + 28;
    overwrite(image, size_at, {0xD0, 0x07, 0, 0});   // 2000 bytes: four clusters
    load();
    for (uint32_t c = f_entry.start; c < x_entry.start; ++c) session.fat.entries[c] = 0;
    ASSERT_EQ(store_session_fat(session), 1);
    run(2, {LOST, hl::ENTER, hl::ENTER, hl::fn(7), hl::ch('y'), hl::ESC});
    EXPECT_EQ(hl::keys_left(), 0u);
    const tavi_test::ToolRun back = tavi_test::read_back(image, "/FOUND.000/F.BIN");
    EXPECT_EQ(back.output.size(), 3u * 512u);   // cut to its three clusters
    EXPECT_EQ(back.output.substr(0, f.size()), f);
    EXPECT_EQ(disk_entry(static_cast<uint16_t>(x_entry.start)), x_entry.start + 1u);
}

// L's entry gone from P, and P holding FOUND.000 to FOUND.999 with room for more: L goes into
// the root as FOUND.000, where it was refused for want of a free name in P.
TEST_F(TreeRepair, a_lost_directory_goes_into_the_root_when_its_parent_has_every_found_name) {
    TAVI_REQUIRE_TOOLS("mkfs.fat", "mcopy", "mmd");
    const Nested nested = nested_folders(16384, "-F 16 -s 4", "P          ", "L          ");
    const Found& p_dir = nested.outer;
    const Found& l_dir = nested.inner;
    // P becomes sixteen clusters: its first, then those behind L's, of ".", "..", the names and
    // free entries.
    const uint32_t clusters = 16, cluster_bytes = bytes_per_cluster(session.params);
    std::vector<uint8_t> bytes(static_cast<std::size_t>(clusters) * cluster_bytes, 0);
    const std::size_t bps = session.params.bytes_per_sector;
    const std::vector<uint8_t> image_now = image_bytes(image);
    const std::size_t p_at = first_sector_of(p_dir.start) * bps;
    std::copy(image_now.begin() + static_cast<std::ptrdiff_t>(p_at),
              image_now.begin() + static_cast<std::ptrdiff_t>(p_at + 64), bytes.begin());
    for (int n = 0; n < 1000; ++n) {
        char name[12];
        std::snprintf(name, sizeof name, "FOUND   %03d", n);
        std::memcpy(bytes.data() + 64 + 32 * static_cast<std::size_t>(n), name, 11);
        bytes[64 + 32 * static_cast<std::size_t>(n) + 11] = 0x20;
    }
    std::vector<uint32_t> chain{p_dir.start};
    for (uint32_t k = 1; k < clusters; ++k) chain.push_back(l_dir.start + k);
    for (uint32_t k = 0; k < clusters; ++k) {
        session.fat.entries[chain[k]] = k + 1 < clusters ? chain[k + 1] : session.fat.end_of_chain();
        overwrite(image, first_sector_of(chain[k]) * bps,
                  std::vector<uint8_t>(bytes.begin() + static_cast<std::ptrdiff_t>(k * cluster_bytes),
                                       bytes.begin() + static_cast<std::ptrdiff_t>((k + 1) * cluster_bytes)));
    }
    ASSERT_EQ(store_session_fat(session), 1);
    const dir_tree::Disk disk{0, &session.params, nullptr};
    const lost_dirs::Plan plan = lost_dirs::plan_relink(disk, session.fat, {l_dir.start});
    ASSERT_EQ(plan.outcomes.size(), 1u);
    EXPECT_EQ(plan.outcomes[0].refusal, lost_dirs::Refusal::NONE);
    EXPECT_EQ(plan.outcomes[0].into, 0u);
    EXPECT_EQ(plan.outcomes[0].name, "FOUND.000");
}

// GONE's entry zeroed and its chains freed, and the first cluster of SUB inside it cannot be
// read: linked in, SUB's entry would name a cluster the FAT calls free, which the next file
// written takes. GONE is not relinked, and says why.
TEST_F(TreeRepair, a_lost_directory_with_a_part_that_cannot_be_read_is_not_relinked) {
    TAVI_REQUIRE_TOOLS("mkfs.fat", "mcopy", "mmd");
    const Nested nested = nested_folders(1440, "-F 12 -s 1", "GONE       ", "SUB        ");
    const Found& gone = nested.outer;
    const Found& sub = nested.inner;
    zero_entry(gone);
    load();
    session.fat.entries[gone.start] = 0;
    session.fat.entries[sub.start] = 0;
    ASSERT_EQ(store_session_fat(session), 1);
    load(",bad=" + sector_of(sub.start));
    run_until_keys_run_out(2, {LOST, hl::ENTER});
    EXPECT_EQ(list_line(6), hex4(gone.start) + "  Not relinked.");
    EXPECT_EQ(list_line(7), "Part of it can not be read.");
    EXPECT_TRUE(session.pending_entries.empty());
    EXPECT_FALSE(session.fat_pending);
}

// What the rebuild says of a file it cannot chain whole, by the cluster it starts at and its
// size: X.BIN's entry is given each start and size over a FAT zeroed in both copies, with A.BIN
// at the front, a gap of two free clusters a deleted file left, and DIR right behind the gap.
TEST_F(TreeRepair, the_rebuild_says_why_a_file_is_not_chained_whole) {
    TAVI_REQUIRE_TOOLS("mkfs.fat", "mcopy", "mmd", "mdel");
    make_volume(16384, "-F 16 -s 4");
    const uint32_t cluster = 2048;
    ASSERT_TRUE(tavi_test::put_bytes(image, "/A.BIN", pattern('a', 3 * cluster)));
    ASSERT_TRUE(tavi_test::put_bytes(image, "/GAP.BIN", pattern('g', 2 * cluster)));
    ASSERT_TRUE(tavi_test::make_dir(image, "/DIR"));
    ASSERT_TRUE(tavi_test::put_bytes(image, "/X.BIN", pattern('x', 100)));
    load();
    const Found a = find_entry(0, "A       BIN");
    const Found gap = find_entry(0, "GAP     BIN");
    const Found dir_entry = find_entry(0, "DIR        ");
    const Found x = find_entry(0, "X       BIN");
    ASSERT_EQ(gap.start + 2u, dir_entry.start);
    ASSERT_EQ(tavi_test::run_tool("mdel", {"-i", image, "::/GAP.BIN"}).status, 0);
    const uint32_t highest = session.params.highest_cluster;
    // Which file the rebuild cannot chain whole, and why: X.BIN, or A.BIN when X.BIN's first
    // cluster lies inside A.BIN's clusters (A.BIN stops there, X.BIN is chained whole).
    const struct {
        const char* name;
        uint32_t start;
        uint32_t clusters;
        const char* path;
        fat_rebuild::Result result;
        uint32_t chained;
    } cases[] = {
        {"another file's first cluster", a.start, 1, "\\X.BIN", fat_rebuild::Result::CLAIMED_TWICE, 0},
        {"a directory's first cluster", dir_entry.start, 1, "\\X.BIN", fat_rebuild::Result::CLAIMED_TWICE, 0},
        {"past the last cluster", highest + 1, 1, "\\X.BIN", fat_rebuild::Result::OUT_OF_RANGE, 0},
        {"runs past the volume's end", highest - 1, 5, "\\X.BIN", fat_rebuild::Result::CUT_BY_VOLUME_END, 2},
        {"runs into a directory", gap.start, 5, "\\X.BIN", fat_rebuild::Result::CUT_BY_DIRECTORY, 2},
        {"starts inside another file's clusters", a.start + 1u, 1, "\\A.BIN", fat_rebuild::Result::CUT_BY_FILE, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        zero_fat_copy(0);
        zero_fat_copy(1);
        const std::size_t at = static_cast<std::size_t>(x.sector) * session.params.bytes_per_sector + x.offset;
        const std::vector<uint8_t> bytes = image_bytes(image);
        std::vector<uint8_t> entry(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                                   bytes.begin() + static_cast<std::ptrdiff_t>(at + DIR_ENTRY_BYTES));
        entry[26] = static_cast<uint8_t>(c.start);
        entry[27] = static_cast<uint8_t>(c.start >> 8);
        const uint32_t size = c.clusters * cluster;
        for (int k = 0; k < 4; ++k) entry[28 + k] = static_cast<uint8_t>(size >> (8 * k));
        overwrite(image, at, entry);
        load();
        const dir_tree::Disk disk{0, &session.params, nullptr};
        const fat_rebuild::Rebuild rebuild = fat_rebuild::rebuild_fat(disk);
        ASSERT_EQ(rebuild.not_whole.size(), 1u);
        EXPECT_EQ(rebuild.not_whole[0].path, c.path);
        EXPECT_EQ(rebuild.not_whole[0].result, c.result);
        EXPECT_EQ(rebuild.not_whole[0].chained, c.chained);
        EXPECT_EQ(rebuild.claimed_twice, c.result == fat_rebuild::Result::CLAIMED_TWICE ? 1u : 0u);
        // A cut file's size is cut to its chain; one left without a chain keeps its entry.
        EXPECT_EQ(rebuild.entries.size(), c.chained != 0 ? 1u : 0u);
        EXPECT_EQ(rebuild.files_whole, 1u);   // the other one
    }
}

// Two lost directories chosen together for one parent: the slots behind its end mark take them
// side by side. Where an entry still stands behind a zeroed one (hidden behind the end mark it
// makes), the slot before it is not taken: an entry there would bring the hidden one back
// beside the relinked copy of the same directory.
TEST_F(TreeRepair, lost_directories_chosen_together_take_the_free_slots_behind_the_end_mark) {
    TAVI_REQUIRE_TOOLS("mkfs.fat", "mcopy", "mmd", "mtype", "fsck.fat");
    make_volume(16384, "-F 16 -s 4");
    const std::string a = pattern('a', 3000), b = pattern('b', 5000);
    ASSERT_TRUE(tavi_test::put_bytes(image, "/KEEP.TXT", "keep"));
    ASSERT_TRUE(tavi_test::make_dir(image, "/A"));
    ASSERT_TRUE(tavi_test::put_bytes(image, "/A/A.TXT", a));
    ASSERT_TRUE(tavi_test::make_dir(image, "/B"));
    ASSERT_TRUE(tavi_test::put_bytes(image, "/B/B.TXT", b));
    load();
    const Found a_dir = find_entry(0, "A          ");
    const Found b_dir = find_entry(0, "B          ");

    zero_entry(a_dir);   // B stays behind the end mark A's slot makes now
    load();
    run_until_keys_run_out(2, {LOST, hl::ch(' '), hl::ch(' '), hl::ENTER});
    EXPECT_EQ(list_line(6), hex4(a_dir.start) + "  Not relinked.");
    EXPECT_EQ(list_line(7), "No free entry to link it in.");
    EXPECT_EQ(list_line(8), hex4(b_dir.start) + "  Not relinked.");
    EXPECT_EQ(list_line(9), "No free entry to link it in.");
    ASSERT_EQ(reload_session(session), SESSION_OK);

    zero_entry(b_dir);
    load();
    run(2, {LOST, hl::ch(' '), hl::ch(' '), hl::ENTER, hl::ENTER, hl::fn(7), hl::ch('y'), hl::ESC});
    EXPECT_EQ(hl::keys_left(), 0u);
    EXPECT_TRUE(reads_back("/FOUND.000/A.TXT", a));
    EXPECT_TRUE(reads_back("/FOUND.001/B.TXT", b));
    EXPECT_TRUE(reads_back("/KEEP.TXT", "keep"));
    EXPECT_TRUE(tavi_test::fsck_clean(image));
}

// A relinked directory's entry waits for Write in a free slot of the root; another program
// puts a file's entry into that slot meanwhile (no FAT change: the file is empty). Write then
// writes nothing over it and says why instead of "Can not write to disk." for the rest of the
// run: the changes can never go, and Yes drops them; No keeps them, unwritten.
TEST_F(TreeRepair, a_relink_whose_slot_another_program_took_is_dropped_on_write_when_asked) {
    TAVI_REQUIRE_TOOLS("mkfs.fat", "mcopy", "mmd", "mdir");
    make_volume(1440, "-F 12 -s 1");
    ASSERT_TRUE(tavi_test::put_bytes(image, "/KEEP.TXT", "keep"));
    make_dirs({"/A"});
    ASSERT_TRUE(tavi_test::put_bytes(image, "/A/A.TXT", pattern('a', 700)));
    load();
    const Found a_dir = find_entry(0, "A          ");
    zero_entry(a_dir);
    load();
    const std::vector<uint8_t> lost = image_bytes(image);
    for (const char answer : {'n', 'y'}) {
        SCOPED_TRACE(answer);
        ASSERT_TRUE(tavi_test::write_file_bytes(image, lost));
        load();
        run_until_keys_run_out(2, {LOST, hl::ENTER, hl::ENTER});
        ASSERT_FALSE(session.pending_entries.empty());
        ASSERT_TRUE(tavi_test::put_bytes(image, "/B.TXT", ""));   // into the slot FOUND.000 waits for
        platform::note_outside_changes();
        const std::vector<uint8_t> taken = image_bytes(image);
        run_until_keys_run_out(2, {hl::fn(7), hl::ch('y')});
        EXPECT_EQ(box_text(QUESTION_ROW), "A directory on disk changed.  Drop your FAT changes ?");
        run_until_keys_run_out(2, {hl::fn(7), hl::ch('y'), hl::ch(answer)});
        EXPECT_TRUE(image_bytes(image) == taken);
        EXPECT_EQ(session.pending_entries.empty(), answer == 'y');
        EXPECT_EQ(session.fat_pending, answer == 'n');
        ASSERT_EQ(reload_session(session), SESSION_OK);
    }
}

// DIR's first cluster cannot be read: what the rebuild leaves free may hold its files. The
// rebuild counts it unreadable (it said "unreadable 0"), the FAT no longer fits a tree it could
// not read, and Take says that part of the tree went unread before it is answered.
TEST_F(TreeRepair, a_directory_whose_first_cluster_cannot_be_read_is_said_before_the_rebuild_is_taken) {
    TAVI_REQUIRE_TOOLS("mkfs.fat", "mcopy", "mmd");
    make_volume(1440, "-F 12 -s 1");
    make_dirs({"/DIR"});
    ASSERT_TRUE(tavi_test::put_bytes(image, "/DIR/F.TXT", pattern('f', 700)));
    ASSERT_TRUE(tavi_test::put_bytes(image, "/A.TXT", pattern('a', 700)));
    load();
    const Found dir_entry = find_entry(0, "DIR        ");
    load(",bad=" + sector_of(dir_entry.start));
    const dir_tree::Disk disk{0, &session.params, nullptr};
    EXPECT_FALSE(fat_rebuild::fat_fits_tree(disk, session.fat));
    EXPECT_EQ(fat_rebuild::rebuild_fat(disk).unreadable, 1u);
    run_until_keys_run_out(2, {REBUILD});
    EXPECT_EQ(box_text(QUESTION_ROW), "Directories can not be read.  Take the rebuilt FAT ?");
    EXPECT_FALSE(session.fat_pending);
}

// Both FAT copies zeroed; DIR's first cluster is full of entries and the one behind it, where
// its entries go on, cannot be read. The rebuild, finding DIR by its contents, counts it
// unreadable: it ended DIR there and said nothing of the files it left free.
TEST_F(TreeRepair, a_directory_whose_next_cluster_cannot_be_read_is_counted_unreadable) {
    TAVI_REQUIRE_TOOLS("mkfs.fat", "mcopy", "mmd");
    make_volume(1440, "-F 12 -s 1");
    make_dirs({"/DIR"});
    for (int i = 0; i < 20; ++i) ASSERT_TRUE(tavi_test::put_bytes(image, "/DIR/E" + std::to_string(i), ""));
    load();
    const Found dir_entry = find_entry(0, "DIR        ");
    ASSERT_EQ(session.fat.at(dir_entry.start), dir_entry.start + 1u);
    zero_fat_copy(0);
    zero_fat_copy(1);
    load(",bad=" + sector_of(dir_entry.start + 1u));
    const dir_tree::Disk disk{0, &session.params, nullptr};
    EXPECT_EQ(fat_rebuild::rebuild_fat(disk).unreadable, 1u);
}

// Nothing reaches the disk before Write: the relinking and the rebuild both stay in the session
// and go with Quit's No.
TEST_F(TreeRepair, relinking_and_rebuilding_write_nothing_without_write) {
    TAVI_REQUIRE_TOOLS("mkfs.fat", "mcopy", "mmd", "mdeltree");
    make_volume(1440, "-F 12 -s 1");
    ASSERT_TRUE(tavi_test::make_dir(image, "/GONE"));
    ASSERT_TRUE(tavi_test::put_bytes(image, "/GONE/A.TXT", pattern('a', 2000)));
    ASSERT_EQ(tavi_test::run_tool("mdeltree", {"-i", image, "::/GONE"}).status, 0);
    load();
    zero_fat_copy(0);
    zero_fat_copy(1);
    load();
    const std::vector<uint8_t> before = image_bytes(image);
    run(2, {LOST, hl::ENTER, hl::ENTER, REBUILD, hl::ch('y'), hl::ESC, hl::ch('n')});
    EXPECT_EQ(hl::keys_left(), 0u);
    EXPECT_FALSE(session.pending_entries.empty());
    EXPECT_TRUE(image_bytes(image) == before);
}

// Both FAT copies zeroed on a 16-bit FAT. Every contiguous file gets its chain back whole; a
// fragmented one (its first fragment in the gap a deleted file left, then beyond the next file)
// is cut where its first fragment ends, said so, and its size cut to it; fsck.fat is clean.
TEST_F(TreeRepair, a_fat16_with_both_copies_zeroed_gets_every_contiguous_file_back) {
    TAVI_REQUIRE_TOOLS("mkfs.fat", "mcopy", "mmd", "mdel", "mtype", "fsck.fat");
    make_volume(16384, "-F 16 -s 4");
    const std::size_t cluster = 2048;
    const std::string a = pattern('a', 3 * cluster + 10), gap = pattern('g', 2 * cluster),
                      b = pattern('b', cluster), sub = pattern('s', 5 * cluster - 1),
                      big = pattern('z', 4 * cluster + 100);
    ASSERT_TRUE(tavi_test::put_bytes(image, "/A.BIN", a));
    ASSERT_TRUE(tavi_test::put_bytes(image, "/GAP.BIN", gap));
    ASSERT_TRUE(tavi_test::put_bytes(image, "/B.BIN", b));
    ASSERT_TRUE(tavi_test::make_dir(image, "/DIR"));
    ASSERT_TRUE(tavi_test::put_bytes(image, "/DIR/SUB.BIN", sub));
    ASSERT_EQ(tavi_test::run_tool("mdel", {"-i", image, "::/GAP.BIN"}).status, 0);
    ASSERT_TRUE(tavi_test::put_bytes(image, "/BIG.BIN", big));   // two clusters in the gap, the rest behind
    load();
    const Found big_entry = find_entry(0, "BIG     BIN");
    ASSERT_NE(session.fat.at(big_entry.start + 1u) , session.fat.at(big_entry.start) );  // fragmented
    zero_fat_copy(0);
    zero_fat_copy(1);
    load();

    run_until_keys_run_out(2, {REBUILD});
    EXPECT_EQ(trimmed(hl::text_at(2, 5, 50)), "Directories 2  files whole 3  cut short 1");
    EXPECT_EQ(trimmed(hl::text_at(2, 7, 50)), hex4(big_entry.start) + " 2/5 cut: another file \\BIG.BIN");
    EXPECT_EQ(box_text(10), "Take the rebuilt FAT ?");

    run(2, {REBUILD, hl::ch('y'), hl::fn(7), hl::ch('y'), hl::ESC});
    EXPECT_EQ(hl::keys_left(), 0u);
    EXPECT_TRUE(reads_back("/A.BIN", a));
    EXPECT_TRUE(reads_back("/B.BIN", b));
    EXPECT_TRUE(reads_back("/DIR/SUB.BIN", sub));
    EXPECT_TRUE(reads_back("/BIG.BIN", big.substr(0, 2 * cluster)));
    EXPECT_TRUE(tavi_test::fsck_clean(image));
}

// The three levels on FAT32, above cluster 65,535: MID's entry zeroed in TOP, MID comes back as
// FOUND.000 in TOP with the high words of its entries as they were.
TEST_F(TreeRepair, a_fat32_middle_directory_above_cluster_65535_comes_back_as_found_000) {
    middle_directory_comes_back_as_found_000(FAT32_KB, FAT32_OPTIONS, FILLER_BYTES);
}

// The same on FAT32: the ".." of a directory relinked into the root is made to name it as 0,
// not the root's cluster, and the FOUND entries go into the root's chain.
TEST_F(TreeRepair, a_fat32_lost_directory_goes_into_the_root_chain_with_its_dot_dot_zero) {
    parent_lost_too_goes_into_the_root(FAT32_KB, FAT32_OPTIONS);
}

// A lost directory that goes into a FAT32 root whose one cluster is full: the root grows by the
// first free cluster, made empty, and FOUND.000 stands at its front. MID's entry in TOP is
// deleted and its ".." names a file, so that the root is where it goes.
TEST_F(TreeRepair, a_full_fat32_root_grows_by_a_cluster_for_found_000) {
    TAVI_REQUIRE_TOOLS("mkfs.fat", "mcopy", "mmd", "mtype", "fsck.fat");
    make_volume(FAT32_KB, FAT32_OPTIONS);
    const std::string m = pattern('m', 5000);
    ASSERT_TRUE(tavi_test::make_dir(image, "/TOP"));
    ASSERT_TRUE(tavi_test::make_dir(image, "/TOP/MID"));
    ASSERT_TRUE(tavi_test::put_bytes(image, "/TOP/MID/M.TXT", m));
    for (int i = 0; i < 15; ++i) ASSERT_TRUE(tavi_test::put_bytes(image, "/R" + std::to_string(i) + ".TXT", "r"));
    load();
    const uint32_t root = session.params.root_cluster;
    ASSERT_TRUE(session.fat.is_end_value(session.fat.at(root)));   // sixteen entries in one cluster
    const Found top_dir = find_entry(0, "TOP        ");
    const Found mid = find_entry(top_dir.start, "MID        ");
    const Found file = find_entry(mid.start, "M       TXT");
    const std::size_t bps = session.params.bytes_per_sector;
    overwrite(image, static_cast<std::size_t>(mid.sector) * bps + mid.offset, {DIR_DELETED_MARK});
    overwrite(image, first_sector_of_cluster(session.params, mid.start) * bps + 32 + 26,
              {static_cast<uint8_t>(file.start), static_cast<uint8_t>(file.start >> 8)});
    load();

    run_until_keys_run_out(2, {LOST, hl::ENTER});
    EXPECT_EQ(list_line(6), hex4(mid.start) + "  FOUND.000 in root, 1 dirs 1 files");
    ASSERT_EQ(reload_session(session), SESSION_OK);

    run(2, {LOST, hl::ENTER, hl::ENTER, hl::fn(7), hl::ch('y'), hl::ESC});
    EXPECT_EQ(hl::keys_left(), 0u);
    EXPECT_FALSE(session.fat.is_end_value(session.fat.at(root)));
    EXPECT_TRUE(reads_back("/FOUND.000/M.TXT", m));
    EXPECT_TRUE(reads_back("/R14.TXT", "r"));
    EXPECT_TRUE(tavi_test::fsck_clean(image));
}

// Both FAT copies of a FAT32 volume zeroed, its root grown into a second cluster and its files
// above cluster 65,535: the root's chain is found by its entries from the root cluster, every
// contiguous file comes back whole, the fragmented BIG.BIN is cut where its first fragment
// ends, entries 0 and 1 are as FAT32 has them, and fsck.fat (FSInfo's free count included) is
// clean after Write.
TEST_F(TreeRepair, a_fat32_with_both_copies_zeroed_gets_every_contiguous_file_back) {
    TAVI_REQUIRE_TOOLS("mkfs.fat", "mcopy", "mmd", "mdel", "mtype", "fsck.fat");
    make_volume(FAT32_KB, FAT32_OPTIONS);
    const std::size_t cluster = 512;
    // Twenty empty files first: the root grows into the cluster behind its first.
    for (int i = 0; i < 20; ++i) ASSERT_TRUE(tavi_test::put_bytes(image, "/E" + std::to_string(i) + ".TXT", ""));
    const std::string fill = pattern('f', FILLER_BYTES), a = pattern('a', 3 * cluster + 10),
                      gap = pattern('g', 2 * cluster), b = pattern('b', cluster), sub = pattern('s', 5 * cluster - 1),
                      big = pattern('z', 4 * cluster + 100);
    ASSERT_TRUE(tavi_test::put_bytes(image, "/FILL.BIN", fill));
    ASSERT_TRUE(tavi_test::put_bytes(image, "/A.BIN", a));
    ASSERT_TRUE(tavi_test::put_bytes(image, "/GAP.BIN", gap));
    ASSERT_TRUE(tavi_test::put_bytes(image, "/B.BIN", b));
    ASSERT_TRUE(tavi_test::make_dir(image, "/DIR"));
    ASSERT_TRUE(tavi_test::put_bytes(image, "/DIR/SUB.BIN", sub));
    load();
    ASSERT_TRUE(fat_is_32bit(session.params));
    const Found gap_entry = find_entry(0, "GAP     BIN");
    ASSERT_EQ(tavi_test::run_tool("mdel", {"-i", image, "::/GAP.BIN"}).status, 0);
    // mtools allocates from FSInfo's next-free hint: pointed at A.BIN's last cluster, the search
    // finds the gap first.
    std::vector<uint8_t> hint(4);
    for (int k = 0; k < 4; ++k) hint[k] = static_cast<uint8_t>((gap_entry.start - 1u) >> (8 * k));
    overwrite(image, static_cast<std::size_t>(session.params.fsinfo_sector) * session.params.bytes_per_sector + 492, hint);
    ASSERT_TRUE(tavi_test::put_bytes(image, "/BIG.BIN", big));   // two clusters in the gap, the rest behind
    load();
    const uint32_t root = session.params.root_cluster;
    ASSERT_EQ(session.fat.at(root), root + 1);   // the root's two clusters
    const Found big_entry = find_entry(0, "BIG     BIN");
    ASSERT_GT(big_entry.start, 0xFFFFu);
    ASSERT_EQ(big_entry.start, gap_entry.start);
    ASSERT_NE(session.fat.at(big_entry.start + 1u), big_entry.start + 2u);   // fragmented
    zero_fat_copy(0);
    zero_fat_copy(1);
    load();

    run_until_keys_run_out(2, {REBUILD});
    EXPECT_EQ(trimmed(hl::text_at(2, 5, 50)), "Directories 2  files whole 4  cut short 1");
    EXPECT_EQ(trimmed(hl::text_at(2, 7, 50)), hex4(big_entry.start) + " 2/5 cut: another file \\BIG.BIN");
    EXPECT_EQ(box_text(10), "Take the rebuilt FAT ?");

    run(2, {REBUILD, hl::ch('y'), hl::fn(7), hl::ch('y'), hl::ESC});
    EXPECT_EQ(hl::keys_left(), 0u);
    EXPECT_EQ(session.fat.at(0), 0x0FFFFFF8u);
    EXPECT_EQ(session.fat.at(1), 0x0FFFFFFFu);
    EXPECT_EQ(session.fat.at(root), root + 1);
    EXPECT_TRUE(reads_back("/FILL.BIN", fill));
    EXPECT_TRUE(reads_back("/A.BIN", a));
    EXPECT_TRUE(reads_back("/B.BIN", b));
    EXPECT_TRUE(reads_back("/DIR/SUB.BIN", sub));
    EXPECT_TRUE(reads_back("/E19.TXT", ""));
    EXPECT_TRUE(reads_back("/BIG.BIN", big.substr(0, 2 * cluster)));
    EXPECT_TRUE(tavi_test::fsck_clean(image));
}

// Both FAT copies zeroed in their first sector only: the chains there are gone, the mark of a
// bad cluster further on is not. The rebuilt FAT keeps that mark (the rebuild gave the cluster
// back as free, for the next file to be written onto the failing sector) and A.BIN's chain.
TEST_F(TreeRepair, the_rebuild_keeps_the_bad_cluster_marks_the_fat_still_holds) {
    TAVI_REQUIRE_TOOLS("mkfs.fat", "mcopy", "mmd", "mtype");
    make_volume(16384, "-F 16 -s 4");
    const std::string a = pattern('a', 7000);
    ASSERT_TRUE(tavi_test::put_bytes(image, "/A.BIN", a));
    load();
    const uint32_t bad = 3000;
    session.fat.entries[bad] = session.fat.bad_cluster_mark();
    ASSERT_EQ(store_session_fat(session), 1);
    const std::size_t bps = session.params.bytes_per_sector;
    for (int copy = 0; copy < 2; ++copy)
        overwrite(image, first_fat_sector(session.params, copy) * bps, std::vector<uint8_t>(bps, 0));
    load();
    ASSERT_EQ(session.fat.at(bad), session.fat.bad_cluster_mark());
    run(2, {REBUILD, hl::ch('y'), hl::fn(7), hl::ch('y'), hl::ESC});
    EXPECT_EQ(hl::keys_left(), 0u);
    EXPECT_EQ(disk_entry(static_cast<uint16_t>(bad)), session.fat.bad_cluster_mark());
    EXPECT_TRUE(reads_back("/A.BIN", a));
}

// Both FAT copies zeroed; DIR's one cluster is full (no end mark) and followed by the first
// cluster of a file inside it that is filled with 0xE5 (read as entries, all deleted). The
// rebuild's directory stops where the file starts: it took the file's cluster as more of DIR,
// and the file as claimed twice.
TEST_F(TreeRepair, a_directory_rebuilt_by_content_stops_at_a_file_that_starts_behind_it) {
    TAVI_REQUIRE_TOOLS("mkfs.fat", "mcopy", "mmd", "mtype", "fsck.fat");
    const Found dir_entry = full_directory_before_e5_file("DIR        ");
    zero_fat_copy(0);
    zero_fat_copy(1);
    load();
    const dir_tree::Disk disk{0, &session.params, nullptr};
    const fat_rebuild::Rebuild rebuild = fat_rebuild::rebuild_fat(disk);
    EXPECT_EQ(rebuild.claimed_twice, 0u);
    EXPECT_EQ(rebuild.files_whole, 1u);
    EXPECT_EQ(rebuild.fat.at(dir_entry.start), rebuild.fat.end_of_chain());
    run(2, {REBUILD, hl::ch('y'), hl::fn(7), hl::ch('y'), hl::ESC});
    EXPECT_EQ(hl::keys_left(), 0u);
    EXPECT_TRUE(reads_back("/DIR/E5.BIN", e5_fill()));
    EXPECT_TRUE(tavi_test::fsck_clean(image));
}

// The same folder lost, its entry zeroed and its chains freed: it comes back with its chain
// of one cluster and E5.BIN chained, where the walk took the file's cluster as more of the
// folder and refused the relink as running into a chain in use.
TEST_F(TreeRepair, a_lost_directory_found_by_content_stops_at_a_file_that_starts_behind_it) {
    TAVI_REQUIRE_TOOLS("mkfs.fat", "mcopy", "mmd", "mtype", "fsck.fat");
    const Found gone = full_directory_before_e5_file("GONE       ");
    zero_entry(gone);
    load();
    for (uint32_t c = gone.start; c < gone.start + 3u; ++c) session.fat.entries[c] = 0;
    ASSERT_EQ(store_session_fat(session), 1);
    run(2, {LOST, hl::ENTER, hl::ENTER, hl::fn(7), hl::ch('y'), hl::ESC});
    EXPECT_EQ(hl::keys_left(), 0u);
    EXPECT_TRUE(reads_back("/FOUND.000/E5.BIN", e5_fill()));
    EXPECT_TRUE(tavi_test::fsck_clean(image));
}

// Copy 1 zeroed, copy 2 as mkfs.fat and mtools left it: the second copy is offered and taken,
// and no file changes, not even one whose start a check had moved for the FAT it replaces.
TEST_F(TreeRepair, an_intact_second_copy_is_offered_instead_of_the_rebuild) {
    TAVI_REQUIRE_TOOLS("mkfs.fat", "mcopy", "mmd", "mtype", "fsck.fat");
    make_volume(16384, "-F 16 -s 4");
    const std::string a = pattern('a', 7000), c = pattern('c', 30000);
    ASSERT_TRUE(tavi_test::put_bytes(image, "/A.BIN", a));
    ASSERT_TRUE(tavi_test::make_dir(image, "/DIR"));
    ASSERT_TRUE(tavi_test::put_bytes(image, "/DIR/C.BIN", c));
    load();
    const Found a_entry = find_entry(0, "A       BIN");
    zero_fat_copy(0);
    load();
    run_until_keys_run_out(2, {REBUILD});
    EXPECT_EQ(box_text(10), "FAT copy 2 is intact.Take it ?");
    // A start that a check moved for the FAT replaced now goes with it.
    StartChange moved;
    moved.sector = a_entry.sector;
    moved.offset = a_entry.offset;
    moved.from = static_cast<decltype(moved.from)>(a_entry.start);
    moved.to = static_cast<decltype(moved.to)>(a_entry.start + 100u);
    session.start_changes.push_back(moved);
    run(2, {REBUILD, hl::ch('y'), hl::fn(7), hl::ch('y'), hl::ESC});
    EXPECT_TRUE(session.start_changes.empty());
    EXPECT_EQ(hl::keys_left(), 0u);
    EXPECT_TRUE(reads_back("/A.BIN", a));
    EXPECT_TRUE(reads_back("/DIR/C.BIN", c));
    EXPECT_TRUE(tavi_test::fsck_clean(image));
}

// A subdirectory entry whose start cluster was zeroed names no directory: the walks do not read
// the root again as one below it, which made every file of the root "claimed twice" in the
// rebuild and kept the FAT from ever fitting the tree.
TEST_F(TreeRepair, a_subdirectory_entry_starting_at_cluster_0_is_not_the_root_read_again) {
    TAVI_REQUIRE_TOOLS("mkfs.fat", "mcopy", "mmd");
    make_volume(1440, "-F 12 -s 1");
    ASSERT_TRUE(tavi_test::put_bytes(image, "/A.TXT", pattern('a', 700)));
    ASSERT_TRUE(tavi_test::make_dir(image, "/DIR"));
    ASSERT_TRUE(tavi_test::make_dir(image, "/DIR/SUB"));
    load();
    const Found dir_entry = find_entry(0, "DIR        ");
    const Found sub = find_entry(dir_entry.start, "SUB        ");
    point_entry(sub, 0);
    load();
    const dir_tree::Disk disk{0, &session.params, nullptr};
    const fat_rebuild::Rebuild rebuild = fat_rebuild::rebuild_fat(disk);
    EXPECT_EQ(rebuild.directories, 2u);
    EXPECT_EQ(rebuild.claimed_twice, 0u);
    EXPECT_TRUE(rebuild.not_whole.empty());
    EXPECT_EQ(rebuild.files_whole, 1u);
    EXPECT_TRUE(fat_rebuild::fat_fits_tree(disk, session.fat));
}

// The same on FAT32, its files above cluster 65,535: copy 2 fits the tree (the root's chain
// included) and is taken, and every file reads back.
TEST_F(TreeRepair, an_intact_second_fat32_copy_is_offered_instead_of_the_rebuild) {
    TAVI_REQUIRE_TOOLS("mkfs.fat", "mcopy", "mmd", "mtype", "fsck.fat");
    make_volume(FAT32_KB, FAT32_OPTIONS);
    const std::string fill = pattern('f', FILLER_BYTES), a = pattern('a', 7000), c = pattern('c', 30000);
    ASSERT_TRUE(tavi_test::put_bytes(image, "/FILL.BIN", fill));
    ASSERT_TRUE(tavi_test::put_bytes(image, "/A.BIN", a));
    ASSERT_TRUE(tavi_test::make_dir(image, "/DIR"));
    ASSERT_TRUE(tavi_test::put_bytes(image, "/DIR/C.BIN", c));
    load();
    zero_fat_copy(0);
    load();
    run_until_keys_run_out(2, {REBUILD});
    EXPECT_EQ(box_text(10), "FAT copy 2 is intact.Take it ?");
    run(2, {REBUILD, hl::ch('y'), hl::fn(7), hl::ch('y'), hl::ESC});
    EXPECT_EQ(hl::keys_left(), 0u);
    EXPECT_TRUE(reads_back("/A.BIN", a));
    EXPECT_TRUE(reads_back("/DIR/C.BIN", c));
    EXPECT_TRUE(reads_back("/FILL.BIN", fill));
    EXPECT_TRUE(tavi_test::fsck_clean(image));
}

// On FAT12.
TEST_F(TreeRepair, both_repairs_over_damaged_volumes_end_and_write_nothing_without_write) {
    repairs_over_damaged_volumes(1440, "-F 12 -s 1", 40);
}

// The same over FAT32 volumes: the damage reaches the reserved sectors, both FATs and the
// root's chain. Fewer of them (each scan reads the whole 34 MB), and the copies of "." and ".."
// spread over clusters behind the tree as well: a sparse damage over the larger FATs leaves
// the tree's clusters claimed.
TEST_F(TreeRepair, both_repairs_over_damaged_fat32_volumes_end_and_write_nothing_without_write) {
    repairs_over_damaged_volumes(FAT32_KB, FAT32_OPTIONS, 30, 200);
}

}  // namespace
}  // namespace fat_test
