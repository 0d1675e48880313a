// The owner search over the directory tree, the sector classification, and the Owner and
// fsiZe commands, on volumes made by mkfs.fat and filled with mtools.
#include <gtest/gtest.h>

#include <tuple>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>

#include "disk/chain.h"
#include "disk/directory.h"
#include "platform/terminal/headless.h"
#include "sector/owner.h"
#include "sector_fixture.h"

namespace sector_test {
namespace {

// The entry named name (11 bytes, "DEEP    TXT") in the directory at first_cluster (0: root).
DirEntry entry_named(const DriveParams& params, const FatImage& fat, uint16_t first_cluster, const char* name) {
    auto dir = std::make_unique<DirBuffer>();
    int last = -1;
    read_directory(0, params, first_cluster, last, fat, *dir);
    for (int i = 0; i <= last; ++i) {
        if (std::memcmp(dir->entries[static_cast<std::size_t>(i)].raw.data(), name, 11) == 0) {
            return dir->entries[static_cast<std::size_t>(i)];
        }
    }
    ADD_FAILURE() << "no entry " << name;
    return DirEntry{};
}

// Byte offset of the entry named name in the root directory area.
uint64_t root_entry_offset(const std::string& image, const DriveParams& params, const char* name) {
    const std::vector<uint8_t> bytes = tavi_test::read_file_bytes(image);
    const uint64_t start = uint64_t{params.root_dir_sector} * params.bytes_per_sector;
    for (uint64_t at = start; at + 32 <= uint64_t{params.first_data_sector} * params.bytes_per_sector; at += 32) {
        if (std::memcmp(bytes.data() + at, name, 11) == 0) return at;
    }
    ADD_FAILURE() << "no root entry " << name;
    return 0;
}

class OwnerSearch : public SectorEditorTest {
protected:
    void SetUp() override {
        SectorEditorTest::SetUp();
        TAVI_REQUIRE_TOOLS("mkfs.fat", "mcopy", "mmd");
        make_volume(1440, "-F 12 -s 4");
        ASSERT_TRUE(tavi_test::put_bytes(image, "/ROOT.TXT", "root file"));
        ASSERT_TRUE(tavi_test::make_dir(image, "/D1"));
        ASSERT_TRUE(tavi_test::make_dir(image, "/D1/D2"));
        ASSERT_TRUE(tavi_test::make_dir(image, "/D1/D2/D3"));
        ASSERT_TRUE(tavi_test::put_bytes(image, "/D1/D2/D3/DEEP.TXT", "three levels down"));
        ASSERT_TRUE(tavi_test::put_bytes(image, "/BIG.DAT", std::string(5000, 'b')));
        load();
        d1 = entry_named(params, fat, 0, "D1         ").start_cluster();
        d2 = entry_named(params, fat, d1, "D2         ").start_cluster();
        d3 = entry_named(params, fat, d2, "D3         ").start_cluster();
        deep = entry_named(params, fat, d3, "DEEP    TXT").start_cluster();
        big = entry_named(params, fat, 0, "BIG     DAT").start_cluster();
    }
    std::string owner_of(uint16_t cluster, int expected_result = 1) {
        char answer[OWNER_ANSWER_BYTES] = {};
        EXPECT_EQ(find_cluster_owner(0, params, cluster, fat, answer), expected_result);
        return answer;
    }
    std::string notice_for(uint32_t sector, const Keys& keys) {
        run_until_keys_run_out(sector, keys);
        return box_text(NOTICE_ROW);
    }
    uint16_t d1 = 0, d2 = 0, d3 = 0, deep = 0, big = 0;
};

TEST_F(OwnerSearch, names_files_and_directories_by_their_entry) {
    EXPECT_EQ(owner_of(entry_named(params, fat, 0, "ROOT    TXT").start_cluster()), "ROOT    .TXT (file) ");
    EXPECT_EQ(owner_of(d1), "D1           <dir>  ");
    EXPECT_EQ(owner_of(d3), "D3           <dir>  ");
    EXPECT_EQ(owner_of(deep), "DEEP    .TXT (file) ");
}

TEST_F(OwnerSearch, a_cluster_no_entry_names_has_no_owner) {
    EXPECT_EQ(owner_of(static_cast<uint16_t>(params.highest_cluster), 0), "");
}

TEST_F(OwnerSearch, deleted_entries_are_not_reported_nor_entered) {
    ASSERT_TRUE(tavi_test::make_dir(image, "/DD"));
    ASSERT_TRUE(tavi_test::put_bytes(image, "/DD/X.TXT", "in a deleted directory"));
    ASSERT_TRUE(tavi_test::put_bytes(image, "/GONE.TXT", "deleted file"));
    load();
    const uint16_t dd = entry_named(params, fat, 0, "DD         ").start_cluster();
    const uint16_t x = entry_named(params, fat, dd, "X       TXT").start_cluster();
    const uint16_t gone = entry_named(params, fat, 0, "GONE    TXT").start_cluster();
    patch_image(root_entry_offset(image, params, "DD         "), "\xE5");
    patch_image(root_entry_offset(image, params, "GONE    TXT"), "\xE5");
    load();
    owner_of(gone, 0);
    owner_of(x, 0);
    owner_of(dd, 0);
}

// A directory of more than 1024 entries: a file behind the 1024th is found as any other.
TEST_F(OwnerSearch, finds_a_file_behind_the_1024th_entry_of_a_directory) {
    const std::string many = dir.file("MANY");
    std::filesystem::create_directory(many);
    for (int i = 0; i < 1100; ++i) std::ofstream(many + "/F" + std::to_string(i) + ".TXT").flush();
    ASSERT_EQ(tavi_test::run_tool("mcopy", {"-i", image, "-s", many, "::/"}).status, 0);
    ASSERT_TRUE(tavi_test::put_bytes(image, "/MANY/LAST.TXT", "behind the others"));
    load();
    const uint16_t folder = entry_named(params, fat, 0, "MANY       ").start_cluster();
    const uint16_t last = entry_named(params, fat, folder, "LAST    TXT").start_cluster();
    ASSERT_GE(last, 2);
    EXPECT_EQ(owner_of(last), "LAST    .TXT (file) ");
}

TEST_F(OwnerSearch, a_directory_tree_with_a_cycle_ends) {
    // D3 gets a subdirectory entry that leads back to D1.
    DirEntry loop;
    std::memcpy(loop.raw.data(), "LOOP       ", 11);
    loop.set_attributes(ATTR_DIRECTORY);
    loop.set_start_cluster(d1);
    const uint64_t d3_bytes = uint64_t{first_sector_of(d3)} * params.bytes_per_sector;
    patch_image(d3_bytes + 3 * 32, std::string(loop.raw.begin(), loop.raw.end()));
    load();
    EXPECT_EQ(entry_named(params, fat, d3, "LOOP       ").start_cluster(), d1);
    owner_of(static_cast<uint16_t>(params.highest_cluster), 0);
    EXPECT_EQ(owner_of(deep), "DEEP    .TXT (file) ");
}

TEST_F(OwnerSearch, owner_command_on_every_area) {
    struct Case {
        const char* name;
        uint32_t sector;
        const char* expected;
    };
    const Case cases[] = {
        {"boot sector", 0, "Reserved sector."},
        {"first FAT sector", params.reserved_sectors, "Sector of FAT."},
        {"root directory", params.root_dir_sector, "Secotor of root directory"},
        {"free cluster", first_sector_of(params.highest_cluster), "Free sector."},
        {"file three levels down", first_sector_of(deep) + 1, "The setcor is in DEEP    .TXT (file)"},
        {"directory", first_sector_of(d2), "The setcor is in D2           <dir>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(notice_for(c.sector, {hl::fn(10, hl::SHIFT)}), c.expected);
    }
}

TEST_F(OwnerSearch, owner_of_a_later_cluster_names_the_chain_start) {
    const uint16_t third = next_link(next_link(big, params.highest_cluster, fat), params.highest_cluster, fat);
    EXPECT_EQ(notice_for(first_sector_of(third), {hl::ch('O')}), "The setcor is in BIG     .DAT (file)");
}

// A cluster in use in the FAT that no file owns was called "Free sector.", like a free one: a
// lost chain is told as lost, a bad cluster that nobody owns as bad, and only a free cluster
// as free.
TEST_F(OwnerSearch, owner_of_a_lost_cluster_says_it_is_lost) {
    fat.entries[600] = 601;
    fat.entries[601] = fat.end_of_chain();
    fat.entries[610] = fat.bad_cluster_mark();
    const struct {
        uint16_t cluster;
        const char* notice;
    } cases[] = {
        {600, "Sector of lost cluster."},
        {601, "Sector of lost cluster."},
        {610, "Sector of bad cluster."},
        {620, "Free sector."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.cluster);
        EXPECT_EQ(notice_for(first_sector_of(c.cluster), {hl::fn(10, hl::SHIFT)}), c.notice);
    }
}

TEST_F(OwnerSearch, size_up_to_the_sector_or_the_cursor) {
    const std::string prefix = "Size of current sector( or cursor position) is ";
    const std::string tail = " \x82\xC5\x82\xB7\x81\x42";
    const uint16_t third = next_link(next_link(big, params.highest_cluster, fat), params.highest_cluster, fat);
    EXPECT_EQ(notice_for(first_sector_of(third) + 1, {hl::fn(7, hl::SHIFT)}), prefix + "5120" + tail);
    Keys edit_at_16 = {hl::fn(1), hl::DOWN, hl::fn(7, hl::SHIFT)};
    EXPECT_EQ(notice_for(first_sector_of(third) + 1, edit_at_16), prefix + "4625" + tail);
    EXPECT_EQ(notice_for(first_sector_of(big), {hl::ch('Z')}), prefix + "512" + tail);
    EXPECT_EQ(notice_for(params.root_dir_sector, {hl::ch('Z')}), "Secotor of root directory");
}

TEST_F(OwnerSearch, classification_by_area) {
    uint32_t cluster = 0;
    EXPECT_EQ(classify_sector(params, fat, 0, cluster), AREA_RESERVED);
    EXPECT_EQ(classify_sector(params, fat, params.root_dir_sector - 1, cluster), AREA_FAT);
    EXPECT_EQ(classify_sector(params, fat, params.first_data_sector - 1, cluster), AREA_ROOT);
    EXPECT_EQ(classify_sector(params, fat, first_sector_of(big) + 3, cluster), AREA_DATA);
    EXPECT_EQ(cluster, big);
    EXPECT_EQ(classify_sector(params, fat, first_sector_of(params.highest_cluster), cluster), AREA_FREE);
}

// Many directories: the queue makes room by moving the waiting ones to its front, and says so
// when more than it holds are waiting at once.
class OwnerQueueLimits : public SectorEditorTest {
protected:
    void SetUp() override {
        SectorEditorTest::SetUp();
        TAVI_REQUIRE_TOOLS("mkfs.fat", "mcopy", "mmd");
        make_volume(1440, "-F 12");
    }
    void make_dirs(const std::vector<std::string>& paths) {
        std::vector<std::string> arguments = {"-i", image};
        for (const std::string& path : paths) arguments.push_back("::" + path);
        const tavi_test::ToolRun made = tavi_test::run_tool("mmd", arguments);
        ASSERT_EQ(made.status, 0) << made.output;
    }
    // A path with a number in it: numbered("/R099/S%03d", 5) is "/R099/S005".
    static std::string numbered(const char* format, int n) {
        char path[32];
        std::snprintf(path, sizeof path, format, n);
        return path;
    }
};

TEST_F(OwnerQueueLimits, waiting_directories_move_to_the_front) {
    // The root holds R000..R119; R099 (queue slot 100) holds S000..S089, which pass slot 200.
    std::vector<std::string> paths;
    for (int i = 0; i < 120; ++i) paths.push_back(numbered("/R%03d", i));
    for (int i = 0; i < 90; ++i) paths.push_back(numbered("/R099/S%03d", i));
    make_dirs(paths);
    ASSERT_TRUE(tavi_test::put_bytes(image, "/R099/S089/T.TXT", "last"));
    load();
    const uint16_t r099 = entry_named(params, fat, 0, "R099       ").start_cluster();
    const uint16_t s089 = entry_named(params, fat, r099, "S089       ").start_cluster();
    const uint16_t t = entry_named(params, fat, s089, "T       TXT").start_cluster();
    char answer[OWNER_ANSWER_BYTES] = {};
    hl::start({});
    EXPECT_EQ(find_cluster_owner(0, params, t, fat, answer), 1);
    EXPECT_STREQ(answer, "T       .TXT (file) ");
}

// 210 subdirectories in the root wait in the queue at once: the queue grows for them, a file
// in the first one is named, and a cluster no entry names is answered without any message.
TEST_F(OwnerQueueLimits, owner_search_finds_files_beside_200_subdirectories) {
    std::vector<std::string> paths;
    for (int i = 0; i < 210; ++i) paths.push_back(numbered("/R%03d", i));
    make_dirs(paths);
    ASSERT_TRUE(tavi_test::put_bytes(image, "/R000/FIRST.TXT", "first"));
    ASSERT_TRUE(tavi_test::put_bytes(image, "/R209/LAST.TXT", "last"));
    load();
    char answer[OWNER_ANSWER_BYTES] = {};
    hl::start({});   // a notice would wait for a key the script does not hold
    for (const auto& [folder, name, text] :
         {std::tuple{"R000       ", "FIRST   TXT", "FIRST   .TXT (file) "},
          std::tuple{"R209       ", "LAST    TXT", "LAST    .TXT (file) "}}) {
        const uint16_t parent = entry_named(params, fat, 0, folder).start_cluster();
        const uint16_t file = entry_named(params, fat, parent, name).start_cluster();
        EXPECT_EQ(find_cluster_owner(0, params, file, fat, answer), 1) << name;
        EXPECT_STREQ(answer, text);
    }
    EXPECT_EQ(find_cluster_owner(0, params, static_cast<uint16_t>(params.highest_cluster), fat, answer), 0);
}

// The start cluster of the entry whose valid long-name set reads long_name, in the directory at
// first_cluster (0: root).
uint16_t start_of_long_name(const DriveParams& params, const FatImage& fat, uint16_t first_cluster,
                            const std::u16string& long_name) {
    auto dir = std::make_unique<DirBuffer>();
    int last = -1;
    read_directory(0, params, first_cluster, last, fat, *dir);
    for (int i = 0; i <= last; ++i) {
        const dir_entry::LongName set =
            dir_entry::long_name_before(dir->bytes(), static_cast<std::size_t>(last + 1), static_cast<std::size_t>(i));
        if (set.valid && set.name == long_name) return dir->entries[static_cast<std::size_t>(i)].start_cluster();
    }
    ADD_FAILURE() << "no entry with that long name";
    return 0;
}

// Owner named a file with a long name by its alias alone ("MYLONG~1.TXT"), which tells a user
// who knows the file by its long name nothing: the answer is the long path, each component by
// its long name where a set stands before its entry, cut at the front when it does not fit.
class OwnerLongPaths : public SectorEditorTest {
protected:
    void SetUp() override {
        SectorEditorTest::SetUp();
        TAVI_REQUIRE_TOOLS("mkfs.fat", "mcopy", "mmd");
        make_volume(1440, "-F 12 -s 4");
        ASSERT_TRUE(tavi_test::make_dir(image, "/Docs"));
        ASSERT_TRUE(tavi_test::put_bytes(image, "/Docs/Report 2024.txt", "report"));
        ASSERT_TRUE(tavi_test::make_dir(image, "/Long Folder Name"));
        ASSERT_TRUE(tavi_test::put_bytes(image, "/Long Folder Name/Inner file name.txt", "inner"));
        tavi_test::TempDir scratch;
        const std::string content = scratch.file("content");
        std::ofstream(content) << "kanji";
        ASSERT_EQ(tavi_test::run_tool("mcopy", {"-i", image, content, "::/日本語のファイル名.txt"}, "C.UTF-8").status, 0);
        load();
    }
    std::string notice_for(uint32_t sector) {
        run_until_keys_run_out(sector, {hl::fn(10, hl::SHIFT)});
        return box_text(NOTICE_ROW);
    }
};

TEST_F(OwnerLongPaths, owner_names_the_long_path) {
    const uint16_t docs = start_of_long_name(params, fat, 0, u"Docs");
    const uint16_t folder = start_of_long_name(params, fat, 0, u"Long Folder Name");
    struct Case {
        const char* what;
        uint16_t cluster;
        std::string expected;
    };
    const Case cases[] = {
        {"a file below a directory", start_of_long_name(params, fat, docs, u"Report 2024.txt"),
         "The setcor is in \\Docs\\Report 2024.txt (file)"},
        {"a directory", folder, "The setcor is in \\Long Folder Name <dir>"},
        {"a path cut at the front", start_of_long_name(params, fat, folder, u"Inner file name.txt"),
         "The setcor is in \x81\x63g Folder Name\\Inner file name.txt (file)"},
        {"a Japanese name", start_of_long_name(params, fat, 0, u"日本語のファイル名.txt"),
         "The setcor is in \\\x93\xfa\x96\x7b\x8c\xea\x82\xcc\x83\x74\x83\x40\x83\x43\x83\x8b\x96\xbc.txt (file)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(notice_for(first_sector_of(c.cluster)), c.expected);
    }
}

}  // namespace
}  // namespace sector_test
