// Undel's chain guess on a fragmented file: the start cluster and the free clusters above it,
// passing over those that other deleted files are known to hold (their own guesses, and the
// tracking file's lists), and saying so before anything is written. mtype and fsck.fat -n read
// the result back.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "dir_fixture.h"
#include "samples/catalog.h"

namespace dir_test {
namespace {

Keys write_and_quit() { return {hl::ch('w'), hl::ch('y'), hl::ESC}; }
Keys clear_input() { return Keys(12, hl::DELETE); }

constexpr char PASSED_OTHERS[] = "The chain is a guess: it      skips other deleted files.";

std::string content(std::size_t bytes, std::size_t seed) {
    std::string text;
    for (std::size_t i = 0; i < bytes; ++i) text += static_cast<char>('A' + (i * 7 + seed) % 26);
    return text;
}

// 512-byte clusters. X1.BIN took clusters 2-7 and F2.BIN 8-9; X1.BIN was deleted, so BIG.BIN
// went to 2-7 and on after F2.BIN at 10-13, into X1.BIN's entry. Then both were deleted: the
// guess DOS made of BIG.BIN runs through 8 and 9, F2.BIN's, from byte 3073 on.
struct Width {
    const char* name;
    unsigned size_kb;
    const char* options;
};
void PrintTo(const Width& width, std::ostream* out) { *out << width.name; }

class DirUndelGuess : public DirEditorTest, public testing::WithParamInterface<Width> {
protected:
    void SetUp() override {
        DirEditorTest::SetUp();
        TAVI_REQUIRE_TOOLS("mdel", "mtype", "fsck.fat");
        if (IsSkipped()) return;
        make_volume(GetParam().size_kb, GetParam().options);
        put("/X1.BIN", content(6 * 512, 1));
        put("/F2.BIN", f2);
        delete_file("/X1.BIN");
        put("/BIG.BIN", big);
    }
    void delete_file(const std::string& path) { ASSERT_EQ(tavi_test::run_tool("mdel", {"-i", image, "::" + path}).status, 0); }
    // Undel of the entry at index (an 8.3 name: it comes back as '$' and is renamed to name).
    Keys undel_and_rename(int index, const std::string& name) {
        return join({downs(index), {hl::ch('U'), hl::ch('y'), hl::ch('r')}, clear_input(), hl::type(name), {hl::ENTER}});
    }

    const std::string big = content(5000, 2);
    const std::string f2 = content(2 * 512, 3);
};

TEST_P(DirUndelGuess, undel_of_a_fragmented_file_skips_the_clusters_of_another_deleted_file) {
    delete_file("/BIG.BIN");
    delete_file("/F2.BIN");
    open();
    ASSERT_EQ(start_of(0, "\xE5IG     BIN"), 2);
    // The notice comes first, before the question, while nothing has been written.
    const std::vector<uint8_t> before = tavi_test::read_file_bytes(image);
    run_until_keys_run_out({hl::ch('U')});
    EXPECT_EQ(box_text(NOTICE_ROW), PASSED_OTHERS);
    EXPECT_EQ(tavi_test::read_file_bytes(image), before);

    open();
    run(join({{hl::ch('U'), hl::ENTER, hl::ch('y'), hl::ch('r')}, clear_input(), hl::type("BIG.BIN"), {hl::ENTER},
              write_and_quit()}));
    const tavi_test::ToolRun back = tavi_test::read_back(image, "/BIG.BIN");
    EXPECT_EQ(back.status, 0) << back.output;
    EXPECT_EQ(back.output, big);
    EXPECT_TRUE(tavi_test::fsck_clean(image));
    // F2.BIN's clusters are still free, and it comes back whole too (its guess passes nothing).
    open();
    run(join({undel_and_rename(1, "F2.BIN"), write_and_quit()}));
    EXPECT_EQ(tavi_test::read_back(image, "/F2.BIN").output, f2);
    EXPECT_TRUE(tavi_test::fsck_clean(image));
}

TEST_P(DirUndelGuess, undel_skips_the_clusters_the_tracking_file_lists_for_another_file) {
    // F2.BIN's entry is taken by an empty file since: only the tracking file knows its clusters.
    const std::vector<uint8_t> track = samples::build_track_file(
        8, {{"A:\\F2.BIN", 0x20, 0, 0, 1024, 0, 0, {8, 9}}, {"A:\\BIG.BIN", 0x20, 0, 0, 5000, 0, 0, {2, 3, 4, 5, 6, 7, 10, 11, 12, 13}}},
        0);
    put("/PCTRACKR.DEL", std::string(track.begin(), track.end()));
    delete_file("/F2.BIN");
    put("/EMPTY.TXT", "");
    delete_file("/BIG.BIN");
    open();
    ASSERT_EQ(entry_on_disk(0, 1).substr(0, 11), "EMPTY   TXT");
    run(join({{hl::ch('U'), hl::ENTER}, {hl::ch('y'), hl::ch('r')}, clear_input(), hl::type("BIG.BIN"), {hl::ENTER},
              write_and_quit()}));
    EXPECT_EQ(tavi_test::read_back(image, "/BIG.BIN").output, big);
    EXPECT_TRUE(tavi_test::fsck_clean(image));
}

TEST_P(DirUndelGuess, undel_looks_at_deleted_files_in_every_directory) {
    // The same story with F2.BIN in SUB: the guess of the root's BIG.BIN passes over it too.
    make_volume(GetParam().size_kb, GetParam().options);
    make_dir("/SUB");
    put("/X1.BIN", content(6 * 512, 1));
    put("/SUB/F2.BIN", f2);
    delete_file("/X1.BIN");
    put("/BIG.BIN", big);
    delete_file("/BIG.BIN");
    delete_file("/SUB/F2.BIN");
    open();
    run(join({{hl::DOWN, hl::ch('U'), hl::ENTER, hl::ch('y'), hl::ch('r')}, clear_input(), hl::type("BIG.BIN"),
              {hl::ENTER}, write_and_quit()}));
    EXPECT_EQ(tavi_test::read_back(image, "/BIG.BIN").output, big);
    EXPECT_TRUE(tavi_test::fsck_clean(image));
}

TEST_P(DirUndelGuess, undel_passes_no_cluster_of_its_own_record_that_an_older_record_lists) {
    // OLD.BIN had clusters 3 and 4 and was deleted; NEW.BIN took 2 to 6 after it and was deleted
    // too. The tracking file lists both, oldest first: what OLD.BIN's list names of NEW.BIN's
    // clusters was OLD.BIN's only until NEW.BIN was written.
    make_volume(GetParam().size_kb, GetParam().options);
    put("/A.BIN", content(512, 4));
    put("/OLD.BIN", content(1024, 5));
    delete_file("/A.BIN");
    delete_file("/OLD.BIN");
    const std::string fresh = content(5 * 512 - 100, 6);
    put("/NEW.BIN", fresh);
    put("/EMPTY.TXT", "");
    const std::vector<uint8_t> track = samples::build_track_file(
        8, {{"A:\\OLD.BIN", 0x20, 0, 0, 1024, 0, 0, {3, 4}},
            {"A:\\NEW.BIN", 0x20, 0, 0, static_cast<uint32_t>(fresh.size()), 0, 0, {2, 3, 4, 5, 6}}},
        0);
    put("/PCTRACKR.DEL", std::string(track.begin(), track.end()));
    delete_file("/NEW.BIN");
    open();
    ASSERT_EQ(start_of(0, "\xE5" "EW     BIN"), 2);
    ASSERT_EQ(entry_on_disk(0, 1).substr(0, 11), "EMPTY   TXT");
    // The guess passes over nothing: the question comes at once.
    run_until_keys_run_out({hl::ch('U')});
    EXPECT_EQ(box_text(QUESTION_ROW).substr(12), "  ,undelete this file ?");
    open();
    run(join({undel_and_rename(0, "NEW.BIN"), write_and_quit()}));
    EXPECT_EQ(tavi_test::read_back(image, "/NEW.BIN").output, fresh);
    EXPECT_TRUE(tavi_test::fsck_clean(image));
}

// The disk is full but for BIG.BIN's and F2.BIN's clusters, and F2.BIN's entry says it held
// four: without them BIG.BIN has no room, so the guess is DOS's own, and says so.
TEST_P(DirUndelGuess, a_file_that_fits_only_through_other_deleted_files_gets_dos_guess_and_a_word) {
    open();
    put("/FILL.BIN", std::string(session.free_bytes, 'f'));
    delete_file("/BIG.BIN");
    delete_file("/F2.BIN");
    open();
    ASSERT_EQ(session.free_bytes, 12u * 512u);
    patch_entry(0, 1, 28, std::string("\x00\x08\x00\x00", 4));   // 2048 bytes
    open();
    run_until_keys_run_out({hl::ch('U')});
    EXPECT_EQ(box_text(NOTICE_ROW), "The chain is a guess: it runs through other deleted files.");
    open();
    run(join({{hl::ch('U'), hl::ENTER, hl::ch('y'), hl::ch('r')}, clear_input(), hl::type("BIG.BIN"), {hl::ENTER},
              write_and_quit()}));
    // DOS's guess: F2.BIN's clusters in the middle, from byte 3073 on.
    const std::string back = tavi_test::read_back(image, "/BIG.BIN").output;
    ASSERT_EQ(back.size(), big.size());
    EXPECT_EQ(back.substr(0, 3072), big.substr(0, 3072));
    EXPECT_EQ(back.substr(3072, 1024), f2);
    EXPECT_TRUE(tavi_test::fsck_clean(image));
}

TEST_P(DirUndelGuess, a_guess_that_passes_no_other_file_says_nothing) {
    // Only BIG.BIN is deleted: F2.BIN's clusters are in use, and the guess is DOS's own.
    delete_file("/BIG.BIN");
    open();
    run(join({{hl::ch('U'), hl::ch('y'), hl::ch('r')}, clear_input(), hl::type("BIG.BIN"), {hl::ENTER}, write_and_quit()}));
    EXPECT_EQ(hl::keys_left(), 0u);
    EXPECT_EQ(tavi_test::read_back(image, "/BIG.BIN").output, big);
    EXPECT_TRUE(tavi_test::fsck_clean(image));
}

INSTANTIATE_TEST_SUITE_P(Widths, DirUndelGuess,
                         testing::Values(Width{"fat12", 1440, "-F 12"}, Width{"fat16", 20480, "-F 16 -s 1"}),
                         [](const testing::TestParamInfo<Width>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace dir_test
