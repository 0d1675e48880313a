// Temp: the data of the chain under the cursor copied into a file through the DOS file
// services, on a diskette with 1024-byte clusters.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "fat_fixture.h"
#include "support/environment.h"

namespace fat_test {
namespace {

Keys temp(const std::string& name) { return join({{hl::fn(2, hl::SHIFT)}, hl::type(name), {hl::ENTER}}); }
// Temp, and a key for the notice that says the file is written.
Keys temp_done(const std::string& name) { return join({temp(name), {hl::ch(' ')}}); }

class FatTemp : public FatEditorTest {
protected:
    void SetUp() override {
        FatEditorTest::SetUp();
        TAVI_REQUIRE_TOOLS("mkfs.fat", "mcopy");
        make_volume(1440, "-F 12 -s 2");
        for (int i = 0; i < 2000; ++i) data += static_cast<char>('a' + i % 26);
        // Clusters 2 and 3, the first file on an empty diskette.
        ASSERT_TRUE(tavi_test::put_bytes(image, "/TWO.BIN", data));
        // A name without a drive letter is a file in the current folder.
        char here[4096];
        ASSERT_NE(::getcwd(here, sizeof here), nullptr);
        previous_folder = here;
        ASSERT_EQ(::chdir(dir.path().c_str()), 0);
    }
    void TearDown() override {
        if (!previous_folder.empty()) {
            EXPECT_EQ(::chdir(previous_folder.c_str()), 0);
        }
        FatEditorTest::TearDown();
    }
    std::string data;
    std::string previous_folder;
};

TEST_F(FatTemp, two_clusters_give_a_file_of_two_clusters) {
    load();
    ASSERT_EQ(session.params.bytes_per_sector * (session.params.cluster_mask + 1u), 1024u);
    run(3, join({temp_done("T.BIN"), {hl::ESC}}));
    EXPECT_EQ(hl::keys_left(), 0u);
    const std::vector<uint8_t> copy = tavi_test::read_file_bytes(dir.file("T.BIN"));
    ASSERT_EQ(copy.size(), 2048u);
    EXPECT_EQ(std::string(copy.begin(), copy.begin() + 2000), data);
}

// Temp's field shows the 12 characters of a name; a path typed longer scrolls in it and is
// taken whole, and the notice says the file is written.
TEST_F(FatTemp, a_typed_path_longer_than_the_field_is_kept_whole) {
    load();
    ASSERT_EQ(::mkdir(dir.file("backup").c_str(), 0700), 0);
    run_until_keys_run_out(2, temp("backup/lost.bin"));
    EXPECT_EQ(box_text_at(24, NOTICE_ROW), "Temporary file is written.");
    EXPECT_EQ(tavi_test::read_file_bytes(dir.file("backup/lost.bin")).size(), 2048u);
    EXPECT_NE(::access(dir.file("backup/lost.").c_str(), F_OK), 0);
}

// A long name typed for a file inside another volume gets its set and alias there, as DOS's
// file services make them, and a second Temp under the same name in another case finds it.
TEST_F(FatTemp, a_long_name_inside_a_volume_is_kept) {
    TAVI_REQUIRE_TOOLS("mdir", "mtype", "fsck.fat");
    const std::string second = dir.file("second.img");
    ASSERT_TRUE(tavi_test::make_fat_image(second, 1440, "-F 12"));
    load();
    ASSERT_TRUE(tavi_test::mount('B', second));
    run_until_keys_run_out(2, temp("B:\\Chain of cluster two.bin"));
    EXPECT_EQ(box_text_at(24, NOTICE_ROW), "Temporary file is written.");
    const std::string listing = tavi_test::run_tool("mdir", {"-i", second, "::/"}, "C.UTF-8").output;
    EXPECT_NE(listing.find("CHAINO~1 BIN      2048"), std::string::npos) << listing;
    EXPECT_NE(listing.find(" Chain of cluster two.bin\n"), std::string::npos) << listing;
    EXPECT_EQ(tavi_test::read_back(second, "/Chain of cluster two.bin").output.substr(0, 2000), data);
    EXPECT_TRUE(tavi_test::fsck_clean(second));
    run_until_keys_run_out(2, temp("B:\\CHAIN OF CLUSTER TWO.BIN"));
    EXPECT_EQ(box_text_at(23, NOTICE_ROW), "File exists.Write over it ?");
}

// An existing file, on the host or inside a volume, is written over only after a yes.
TEST_F(FatTemp, an_existing_file_is_written_over_only_after_a_yes) {
    TAVI_REQUIRE_TOOLS("mtype");
    const std::string second = dir.file("second.img");
    ASSERT_TRUE(tavi_test::make_fat_image(second, 1440, "-F 12"));
    ASSERT_TRUE(tavi_test::put_bytes(second, "/OLD.BIN", "old contents"));
    std::ofstream(dir.file("OLD.BIN")) << "old contents";
    load();
    ASSERT_TRUE(tavi_test::mount('B', second));
    const auto contents = [&](const std::string& name) {
        if (name[0] != 'B') {
            const std::vector<uint8_t> bytes = tavi_test::read_file_bytes(dir.file(name));
            return std::string(bytes.begin(), bytes.end());
        }
        return tavi_test::read_back(second, "/OLD.BIN").output;
    };
    for (const char* name : {"OLD.BIN", "B:\\OLD.BIN"}) {
        SCOPED_TRACE(name);
        run_until_keys_run_out(2, temp(name));
        EXPECT_EQ(box_text_at(23, NOTICE_ROW), "File exists.Write over it ?");
        run(2, join({temp(name), {hl::ch('n'), hl::ESC}}));
        EXPECT_EQ(hl::keys_left(), 0u);
        EXPECT_EQ(contents(name), "old contents");
        run(2, join({temp(name), {hl::ch('y'), hl::ch(' '), hl::ESC}}));
        EXPECT_EQ(hl::keys_left(), 0u);
        EXPECT_EQ(contents(name).substr(0, 2000), data);
    }
}

// The host disk fills up after 1024 bytes (a file size limit) while the chain's 2048 are
// written over an existing file: the old file keeps its contents, and no work file stays.
TEST_F(FatTemp, a_failed_temp_onto_an_existing_host_file_keeps_the_old_file) {
    load();
    std::ofstream(dir.file("KEEP.BIN")) << "old contents";
    {
        tavi_test::FileSizeLimit full(1024);
        run_until_keys_run_out(2, join({temp("KEEP.BIN"), {hl::ch('y')}}));
    }
    EXPECT_EQ(box_text_at(24, NOTICE_ROW), "Can not write temporary file.");
    const std::vector<uint8_t> kept = tavi_test::read_file_bytes(dir.file("KEEP.BIN"));
    EXPECT_EQ(std::string(kept.begin(), kept.end()), "old contents");
    EXPECT_EQ(tavi_test::names_in(dir.path()), (std::vector<std::string>{"KEEP.BIN", "volume.img"}));
}

TEST_F(FatTemp, an_unreadable_sector_is_written_as_zeros_and_said) {
    load();
    load(",bad=" + sector_of(3, 1));
    run_until_keys_run_out(2, temp("T.BIN"));
    EXPECT_EQ(box_text_at(24, NOTICE_ROW), "Unreadable sectors written as 0: the copy is incomplete.");
    const std::vector<uint8_t> copy = tavi_test::read_file_bytes(dir.file("T.BIN"));
    ASSERT_EQ(copy.size(), 2048u);
    EXPECT_EQ(std::string(copy.begin(), copy.begin() + 1536), data.substr(0, 1536));
    EXPECT_EQ(std::vector<uint8_t>(copy.begin() + 1536, copy.end()), std::vector<uint8_t>(512, 0));
}

TEST_F(FatTemp, a_looping_chain_is_copied_up_to_the_loop) {
    load();
    struct Case {
        const char* name;
        std::vector<std::pair<uint16_t, uint16_t>> links;
        std::size_t clusters;
    };
    const Case cases[] = {
        // A loop whose numbers rise and fall twice a pass, which the walks only end by their
        // bound: its list runs on up to the volume's cluster count.
        {"10 20 15 30 12 10", {{10, 20}, {20, 15}, {15, 30}, {30, 12}, {12, 10}}, 5},
        {"40 41 42 43 41", {{40, 41}, {41, 42}, {42, 43}, {43, 41}}, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const auto& [cluster, value] : c.links) session.fat.entries.at(cluster) = value;
        session.fat_pending = false;
        run(c.links.front().first, join({temp_done("L.BIN"), {hl::ESC}}));
        EXPECT_EQ(hl::keys_left(), 0u);
        EXPECT_EQ(tavi_test::read_file_bytes(dir.file("L.BIN")).size(), c.clusters * 1024u);
        std::filesystem::remove(dir.file("L.BIN"));
    }
}

TEST_F(FatTemp, a_free_cluster_gives_an_empty_file) {
    load();
    run(0x40, join({temp_done("EMPTY.BIN"), {hl::ESC}}));
    EXPECT_EQ(hl::keys_left(), 0u);
    EXPECT_TRUE(tavi_test::read_file_bytes(dir.file("EMPTY.BIN")).empty());
    EXPECT_EQ(::access(dir.file("EMPTY.BIN").c_str(), F_OK), 0);
}

TEST_F(FatTemp, a_file_that_cannot_be_made_is_said) {
    load();
    run_until_keys_run_out(2, temp("NO\\T.BIN"));
    EXPECT_EQ(box_text_at(24, NOTICE_ROW), "Can not open temporary file.");
}

TEST_F(FatTemp, a_copy_the_disk_cannot_hold_leaves_no_cut_file) {
    // B: is a diskette with no cluster free: the copy fails and no file passes for the chain.
    const std::string full = dir.file("full.img");
    ASSERT_TRUE(tavi_test::make_fat_image(full, 160, "-F 12"));
    ASSERT_TRUE(tavi_test::put_bytes(full, "/FILL.BIN", std::string(145408 - 1024, 'f')));
    load();
    ASSERT_TRUE(tavi_test::mount('B', full));
    run_until_keys_run_out(2, temp("B:\\T.BIN"));
    EXPECT_EQ(box_text_at(24, NOTICE_ROW), "Can not write temporary file.");
    EXPECT_EQ(tavi_test::list_dir(full).output.find("T        BIN"), std::string::npos) << tavi_test::list_dir(full).output;
}

TEST_F(FatTemp, the_edited_drive_is_refused_while_the_fat_has_changes) {
    load();
    run_until_keys_run_out(3, join({{hl::ENTER}, hl::type("FF7"), {hl::ENTER}, temp("A:\\T.BIN")}));
    EXPECT_EQ(box_text_at(24, NOTICE_ROW), "Can not open temporary file.");
    EXPECT_EQ(tavi_test::list_dir(image).output.find("T        BIN"), std::string::npos);
}

TEST_F(FatTemp, another_letter_on_the_edited_image_is_refused_while_the_fat_has_changes) {
    load();
    ASSERT_TRUE(tavi_test::mount('B', image));
    run_until_keys_run_out(3, join({{hl::ENTER}, hl::type("FF7"), {hl::ENTER}, temp("B:\\T.BIN")}));
    EXPECT_EQ(box_text_at(24, NOTICE_ROW), "Can not open temporary file.");
    EXPECT_EQ(tavi_test::list_dir(image).output.find("T        BIN"), std::string::npos);
}

TEST_F(FatTemp, the_image_of_a_drive_is_not_taken_for_a_temporary_file) {
    // The diskette's image lies in the current folder: a file of its name would replace it.
    load();
    const std::vector<uint8_t> before = tavi_test::read_file_bytes(image);
    run_until_keys_run_out(2, temp("volume.img"));
    EXPECT_EQ(box_text_at(24, NOTICE_ROW), "Can not open temporary file.");
    EXPECT_EQ(tavi_test::read_file_bytes(image), before);
}

TEST_F(FatTemp, the_edited_drive_takes_the_file_when_nothing_is_pending) {
    TAVI_REQUIRE_TOOLS("mtype", "fsck.fat");
    load();
    run(2, join({temp_done("A:\\T.BIN"), {hl::ESC}}));
    EXPECT_EQ(hl::keys_left(), 0u);
    // The file's clusters are in the image the editor left: it was loaded again.
    EXPECT_EQ(entry(4), 5);
    EXPECT_FALSE(session.fat_pending);
    const std::string typed = tavi_test::read_back(image, "/T.BIN").output;
    ASSERT_EQ(typed.size(), 2048u);
    EXPECT_EQ(typed.substr(0, 2000), data);
    EXPECT_TRUE(tavi_test::fsck_clean(image));
}

}  // namespace
}  // namespace fat_test
