// The MIRROR screen on the headless front-end, over volumes made by mkfs.fat and mtools with a
// tracking file built from the clusters the deleted files really had, checked afterwards with
// mtype, mdir and fsck.fat.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "console/frame.h"
#include "disk/chain.h"
#include "disk/directory.h"
#include "disk/volume_session.h"
#include "mirror/mirror_screen.h"
#include "mirror/track_file.h"
#include "platform/drive/drive_setup.h"
#include "platform/terminal/headless.h"
#include "samples/catalog.h"
#include "samples/volume_builder.h"
#include "support/box_text.h"
#include "support/keys.h"
#include "support/volume.h"

namespace hl = platform::headless;
using Keys = std::vector<hl::ScriptKey>;

namespace {

constexpr int LIST_ROW = 7;
constexpr int LOAD_ROW = 12;

// The text of the message box asked for at (23, wanted): its one or two lines, without the
// prompt. A box that would run into the frame's bottom stands higher, so the rows from the
// wanted one upwards are searched for its top corner.
std::string box_text(int wanted) {
    int row = wanted;
    while (row > 0 && hl::char_at(23, row) != 0xC9) --row;
    return tavi_test::box_text(row);
}

std::string trimmed(std::string text) {
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
}

using tavi_test::join;
using tavi_test::repeat;

class MirrorTest : public tavi_test::VolumeTest {
protected:
    void TearDown() override {
        session = VolumeSession{};
        tavi_test::VolumeTest::TearDown();
    }

    void open(const std::string& options = "") {
        platform::clear_drives();
        ASSERT_TRUE(tavi_test::mount('A', image, options));
        ASSERT_EQ(open_session(session, 0), SESSION_OK);
    }

    // Runs the screen until it returns; a script that runs out while it waits fails the test.
    void run(const Keys& keys) {
        hl::start(keys);
        hl::set_idle_poll_limit(10'000);
        draw_frame();
        mirror_screen(session);
        EXPECT_EQ(hl::keys_left(), 0u);
    }
    // Runs until the script runs out while the screen waits (a message box is being read).
    void run_until_waiting(const Keys& keys) {
        hl::start(keys);
        hl::set_idle_poll_limit(10'000);
        draw_frame();
        EXPECT_THROW(mirror_screen(session), hl::ScriptExhausted);
    }

    // The start cluster and size of NAME.EXT (11 bytes, blank padded) in the directory that
    // starts at dir_cluster.
    bool find_entry(uint32_t dir_cluster, const char* name11, uint32_t& start, uint32_t& size) {
        const auto held = std::make_unique<DirBuffer>();   // 2 MB: on the heap
        DirBuffer& buffer = *held;
        int last = -1;
        read_directory(0, session.params, dir_cluster, last, session.fat, buffer);
        for (int i = 0; i <= last; ++i) {
            if (std::memcmp(buffer.entries[i].raw.data(), name11, 11) == 0) {
                start = buffer.entries[i].start_cluster();
                size = buffer.entries[i].size();
                return true;
            }
        }
        return false;
    }

    std::vector<uint32_t> chain_of(uint32_t start) {
        std::vector<uint32_t> clusters;
        for (uint32_t c = start; c >= 2 && c <= session.params.highest_cluster && clusters.size() < 5000;
             c = session.fat.at(c))
            clusters.push_back(c);
        return clusters;
    }

    // Writes bytes over the data of the contiguous file that starts at cluster start, from its
    // byte offset on.
    void overwrite_contiguous(uint16_t start, const std::vector<uint8_t>& bytes, std::size_t offset = 0) {
        std::vector<uint8_t> all = tavi_test::read_file_bytes(image);
        const std::size_t at = static_cast<std::size_t>(first_sector_of_cluster(session.params, start)) *
                                   session.params.bytes_per_sector + offset;
        ASSERT_LE(at + bytes.size(), all.size());
        std::memcpy(all.data() + at, bytes.data(), bytes.size());
        ASSERT_TRUE(tavi_test::write_file_bytes(image, all));
    }

    // The raw bytes of cluster c as the image holds them now.
    std::vector<uint8_t> cluster_bytes(uint32_t c) {
        const std::vector<uint8_t> all = tavi_test::read_file_bytes(image);
        const std::size_t at = static_cast<std::size_t>(first_sector_of_cluster(session.params, c)) *
                               session.params.bytes_per_sector;
        const std::size_t size = bytes_per_cluster(session.params);
        if (at + size > all.size()) return {};
        return std::vector<uint8_t>(all.begin() + static_cast<std::ptrdiff_t>(at),
                                    all.begin() + static_cast<std::ptrdiff_t>(at + size));
    }

    // Gives the record of path in the volume's tracking file the cluster list clusters (it
    // must fit the head record), written in place over the file's contiguous clusters.
    void relist(const std::string& path, const std::vector<uint32_t>& clusters) {
        uint32_t start = 0;
        uint32_t size = 0;
        ASSERT_TRUE(find_entry(0, "PCTRACKRDEL", start, size));
        const std::vector<uint32_t> chain = chain_of(start);
        for (std::size_t i = 1; i < chain.size(); ++i) ASSERT_EQ(chain[i], chain[0] + i) << "not contiguous";
        const std::vector<uint8_t> all = tavi_test::read_file_bytes(image);
        const std::size_t at = static_cast<std::size_t>(first_sector_of_cluster(session.params, start)) *
                               session.params.bytes_per_sector;
        ASSERT_LE(at + size, all.size());
        TrackFile file;
        file.bytes.assign(all.begin() + static_cast<std::ptrdiff_t>(at),
                          all.begin() + static_cast<std::ptrdiff_t>(at + size));
        const std::vector<uint16_t> words = samples::track_cluster_words(clusters);
        ASSERT_LE(words.size(), TRACK_HEAD_WORDS);
        bool found = false;
        for (int k = 0; k < file.slots(); ++k) {
            char recorded[TRACK_PATH_BYTES + 1];
            track_path(k, file, recorded);
            if (!file.is_head(k) || path != recorded) continue;
            uint8_t* list = file.bytes.data() + TRACK_HEADER_BYTES + TRACK_RECORD_SIZE * static_cast<std::size_t>(k) +
                            TRACK_HEAD_LIST;
            for (std::size_t w = 0; w < words.size(); ++w) {
                list[2 * w] = static_cast<uint8_t>(words[w]);
                list[2 * w + 1] = static_cast<uint8_t>(words[w] >> 8);
            }
            found = true;
        }
        ASSERT_TRUE(found) << path;
        overwrite_contiguous(start, file.bytes);
        open();
    }

    // What fsck.fat -n finds wrong, without its closing count of files and clusters.
    std::string fsck_findings() {
        std::string out = tavi_test::fsck(image).output;
        const std::size_t summary = out.find(image + ":");
        if (summary != std::string::npos) out.erase(summary, out.find('\n', summary) - summary);
        return out;
    }

    std::string image;
    VolumeSession session;
};

// The demo diskette: seven recorded entries, newest first.
class MirrorDemoTest : public MirrorTest {
protected:
    void SetUp() override {
        MirrorTest::SetUp();
        image = dir.file("demo.img");
        ASSERT_TRUE(tavi_test::make_sample("demo", image));
        open();
    }
};

const char* const DEMO_NEWEST_FIRST[] = {"A:\\GONE\\PLAN.TXT", "A:\\OLDDIR",        "A:\\LETTER.TXT",
                                        "A:\\BIGFRAG.DAT",    "A:\\DOCS\\OLD.TXT", "A:\\REPORT.TXT",
                                        "A:\\DRAFT.TXT"};

TEST_F(MirrorDemoTest, list_repeats_the_ring_newest_first_with_the_details_of_the_cursor) {
    run_until_waiting({});
    EXPECT_EQ(hl::text_at(24, 3, 12), "   MIRROR   ");
    for (int r = 0; r < 16; ++r)
        EXPECT_EQ(trimmed(hl::text_at(2, LIST_ROW + r, 50)), DEMO_NEWEST_FIRST[r % 7]) << r;
    EXPECT_EQ(hl::text_at(4, 4, 14), "top    :     8");
    EXPECT_EQ(hl::text_at(24, 4, 14), "max    :    16");
    EXPECT_EQ(hl::text_at(4, 5, 14), "current:     8");
    EXPECT_EQ(hl::text_at(24, 5, 14), "colomn :     1");
    EXPECT_EQ(hl::attr_at(4, 4), 0x1E);
    EXPECT_EQ(hl::attr_at(17, 4), 0x1F);
    EXPECT_EQ(hl::text_at(55, 5, 23), "attribute :     - - - A");
    EXPECT_EQ(hl::text_at(55, 6, 23), "size      :         700");
    EXPECT_EQ(hl::text_at(55, 7, 23), "file date :    93-05-07");
    EXPECT_EQ(hl::text_at(55, 8, 23), "file time :    10:30:00");
    EXPECT_EQ(hl::text_at(55, 9, 23), "del  date :    93-06-01");
    EXPECT_EQ(hl::text_at(55, 10, 23), "del  time :    09:07:00");
    EXPECT_EQ(hl::text_at(55, 11, 23), "cluster   :           2");
    EXPECT_EQ(hl::text_at(55, 12, 23), "undelete  :        Able");
    EXPECT_EQ(hl::attr_at(71, 12), 0x12);
    EXPECT_EQ(hl::attr_at(2, LIST_ROW), 0xF0);
    EXPECT_EQ(hl::attr_at(2, LIST_ROW + 1), 0x1F);
    EXPECT_EQ(hl::text_at(5, 24, 6), "Undel ");
    EXPECT_EQ(hl::text_at(71, 24, 6), "Quit  ");
}

TEST_F(MirrorDemoTest, each_rating_with_its_colour) {
    const struct {
        int downs;
        const char* status;
        uint8_t attribute;
        const char* attributes;
    } cases[] = {
        {1, "   Able", 0x12, " <dir> "},   // OLDDIR
        {5, "Partial", 0x1E, "- - - A"},   // REPORT.TXT
        {6, " Unable", 0x14, "- - - A"},   // DRAFT.TXT
    };
    for (const auto& c : cases) {
        run_until_waiting(repeat(hl::DOWN, c.downs));
        EXPECT_EQ(hl::text_at(71, 12, 7), c.status) << c.downs;
        EXPECT_EQ(hl::attr_at(71, 12), c.attribute) << c.downs;
        EXPECT_EQ(hl::text_at(71, 5, 7), c.attributes) << c.downs;
        EXPECT_EQ(hl::attr_at(2, LIST_ROW + c.downs), 0xF0);
    }
}

TEST_F(MirrorDemoTest, up_from_the_top_wraps_to_the_oldest_and_down_comes_back) {
    run({hl::UP, hl::ESC});
    EXPECT_EQ(trimmed(hl::text_at(2, LIST_ROW, 50)), "A:\\DRAFT.TXT");
    EXPECT_EQ(hl::text_at(4, 5, 14), "current:     0");
    run_until_waiting({hl::UP, hl::DOWN});
    EXPECT_EQ(hl::text_at(4, 5, 14), "current:     8");
    EXPECT_EQ(hl::attr_at(2, LIST_ROW + 1), 0xF0);
}

TEST_F(MirrorDemoTest, the_path_scrolls_to_its_78th_byte_and_back) {
    run(join({repeat(hl::RIGHT, 78), {hl::ESC}}));
    EXPECT_EQ(hl::text_at(24, 5, 14), "colomn :    78");
    EXPECT_EQ(trimmed(hl::text_at(2, LIST_ROW, 50)), "");
    run(join({repeat(hl::RIGHT, 3), {{0x4BE0, hl::SHIFT}, hl::ESC}}));
    EXPECT_EQ(hl::text_at(24, 5, 14), "colomn :     1");
    run(join({{hl::RIGHT, hl::RIGHT, hl::RIGHT}, {hl::ESC}}));
    EXPECT_EQ(trimmed(hl::text_at(2, LIST_ROW, 50)), "GONE\\PLAN.TXT");
    run(join({{{0x4DE0, hl::SHIFT}, hl::LEFT, hl::ESC}}));
    EXPECT_EQ(hl::text_at(24, 5, 14), "colomn :    77");
}

TEST_F(MirrorDemoTest, retrieving_a_whole_file_renames_it_to_its_path) {
    run({hl::DOWN, hl::DOWN, hl::fn(1), hl::ch('y'), hl::ENTER, hl::ESC});
    EXPECT_EQ(tavi_test::read_back(image, "/LETTER.TXT").output.substr(0, 13), "Letter line 1");
    EXPECT_EQ(tavi_test::read_back(image, "/LETTER.TXT").output.size(), 1400u);
    EXPECT_EQ(hl::text_at(71, 12, 7), " Unable");   // its clusters are in use now
    EXPECT_EQ(session.fat.at(1000), 1001);
    EXPECT_EQ(session.fat.at(1002), 0xFFF);
    EXPECT_FALSE(session.fat_pending);
}

TEST_F(MirrorDemoTest, a_removed_directory_comes_back_with_size_0_and_its_attribute) {
    run_until_waiting({hl::DOWN, hl::fn(1), hl::ch('y')});
    EXPECT_EQ(box_text(20), "Retrieved.");
    uint32_t start = 0;
    uint32_t size = 99;
    ASSERT_TRUE(find_entry(0, "OLDDIR     ", start, size));
    EXPECT_EQ(size, 0u);
    const tavi_test::ToolRun listing = tavi_test::list_dir(image, "/OLDDIR");
    EXPECT_EQ(listing.status, 0) << listing.output;
    EXPECT_NE(listing.output.find("."), std::string::npos) << listing.output;
}

// The message names the file as the root now holds it: "TAVI????.TMP" left the user to find
// which of the temporary names was this file's.
// A removed directory's record can list clusters that are no longer the directory's: the first
// cluster of another removed directory, one that holds a stale entry naming clusters in use,
// a file's data, one behind the cluster with its end mark. The directory comes back in the
// clusters that are its own and says that the rest was left out; a first cluster that holds
// more than its "." and ".." and deleted entries is no removed directory's, and nothing comes
// back. fsck.fat finds nothing after the retrieval that it did not find before.
TEST_F(MirrorDemoTest, a_retrieved_directory_takes_no_listed_cluster_that_is_not_its_own) {
    TAVI_REQUIRE_TOOLS("fsck.fat", "mdir");
    uint32_t olddir = 0, gone = 0, readme = 0;
    uint32_t size = 0;
    ASSERT_TRUE(find_entry(0, "\xE5LDDIR     ", olddir, size));
    ASSERT_TRUE(find_entry(0, "\xE5ONE       ", gone, size));
    ASSERT_TRUE(find_entry(0, "README  TXT", readme, size));
    const std::vector<uint8_t> olddir_bytes = cluster_bytes(olddir);
    const std::vector<uint8_t> gone_bytes = cluster_bytes(gone);
    ASSERT_EQ(olddir_bytes.size(), 512u);
    const uint32_t note = static_cast<uint32_t>(olddir_bytes[2 * 32 + 26] | olddir_bytes[2 * 32 + 27] << 8);
    const uint32_t plan = static_cast<uint32_t>(gone_bytes[2 * 32 + 26] | gone_bytes[2 * 32 + 27] << 8);
    const uint32_t blank = 2500;   // never written: all zeros
    const uint32_t spare = 2501;   // free, and made to hold deleted entries of OLDDIR's
    // A live entry of README.TXT, its first cluster and size, as a stale copy would hold it.
    std::vector<uint8_t> stale(32, 0);
    std::memcpy(stale.data(), "README  TXT", 11);
    stale[11] = 0x20;
    stale[26] = static_cast<uint8_t>(readme);
    stale[27] = static_cast<uint8_t>(readme >> 8);
    stale[28] = 0x27;   // 1319 bytes
    stale[29] = 0x05;
    std::vector<uint8_t> stale_cluster(512, 0);
    std::memcpy(stale_cluster.data(), stale.data(), stale.size());
    // Deleted entries: behind OLDDIR's first three they leave its first cluster without an end
    // mark, so the clusters listed after it are judged by what they hold.
    std::vector<uint8_t> deleted(13 * 32, 0);
    for (std::size_t at = 0; at < deleted.size(); at += 32) {
        std::memcpy(deleted.data() + at, "\xE5ILLER  TXT", 11);
        deleted[at + 11] = 0x20;
    }
    const std::vector<uint8_t> last_deleted(deleted.begin(), deleted.begin() + 32);

    struct Patch {
        uint32_t cluster;
        std::size_t offset;
        std::vector<uint8_t> bytes;
    };
    const Patch full_first{olddir, 3 * 32, deleted};
    const struct {
        const char* what;
        std::vector<uint32_t> listed;
        std::vector<Patch> patches;    // written before the retrieval
        std::vector<uint32_t> chain;   // the directory's after it; empty: nothing registered
    } cases[] = {
        {"the first cluster of GONE", {olddir, gone}, {}, {olddir}},
        {"a stale entry naming README.TXT's cluster", {olddir, note}, {{note, 0, stale_cluster}}, {olddir}},
        {"the text of PLAN.TXT", {olddir, plan}, {}, {olddir}},
        {"a cluster behind the end mark", {olddir, blank}, {}, {olddir}},
        {"the first cluster of GONE behind a full one", {olddir, gone}, {full_first}, {olddir}},
        {"a stale entry behind a full first cluster", {olddir, note}, {full_first, {note, 0, stale_cluster}}, {olddir}},
        {"GONE, then OLDDIR's own second cluster", {olddir, gone, spare}, {full_first, {spare, 0, last_deleted}},
         {olddir, spare}},
        {"a stale entry in its first cluster", {olddir}, {{olddir, 2 * 32, stale}}, {}},
    };
    for (const auto& c : cases) {
        SetUp();
        for (const Patch& patch : c.patches) overwrite_contiguous(patch.cluster, patch.bytes, patch.offset);
        relist("A:\\OLDDIR", c.listed);
        const std::string findings = fsck_findings();
        if (c.chain.empty()) {
            const std::vector<uint8_t> before = tavi_test::read_file_bytes(image);
            run_until_waiting({hl::DOWN, hl::fn(1), hl::ch('y')});
            EXPECT_EQ(box_text(20), "Undelete is failed.") << c.what;
            EXPECT_TRUE(tavi_test::read_file_bytes(image) == before) << c.what << ": the disk was changed";
            continue;
        }
        run_until_waiting({hl::DOWN, hl::fn(1), hl::ch('y'), hl::ENTER});
        EXPECT_EQ(box_text(20), "Only a part of this directory was retrieved.") << c.what;
        EXPECT_EQ(fsck_findings(), findings) << c.what;
        uint32_t start = 0;
        ASSERT_TRUE(find_entry(0, "OLDDIR     ", start, size)) << c.what;
        EXPECT_EQ(chain_of(start), c.chain) << c.what;
        for (uint32_t listed : c.listed) {
            if (std::find(c.chain.begin(), c.chain.end(), listed) == c.chain.end()) {
                EXPECT_EQ(session.fat.at(listed), 0) << c.what << ": cluster " << listed;
            }
        }
        EXPECT_EQ(tavi_test::list_dir(image, "/OLDDIR").status, 0) << c.what;
    }
}

TEST_F(MirrorDemoTest, a_file_whose_directory_is_gone_stays_in_the_root_and_the_message_gives_its_temporary_name) {
    run_until_waiting({hl::fn(1), hl::ch('y')});
    const tavi_test::ToolRun root = tavi_test::list_dir(image, "/");
    EXPECT_NE(root.output.find("TAVI"), std::string::npos) << root.output;
    uint32_t start = 0;
    uint32_t size = 0;
    char name[12];
    // The name carries the first cluster of the chain in four hex digits.
    bool found = false;
    for (uint32_t c = 2; c <= session.params.highest_cluster && !found; ++c) {
        std::snprintf(name, sizeof name, "TAVI%04XTMP", c);
        found = find_entry(0, name, start, size);
    }
    ASSERT_TRUE(found);
    EXPECT_EQ(box_text(20), "Retrieved filename '" + std::string(name, 8) + ".TMP' in Root directory.");
    EXPECT_EQ(size, 700u);
    EXPECT_EQ(tavi_test::read_back(image, "/" + std::string(name, 8) + ".TMP").output.substr(0, 11), "Plan line 1");
}

TEST_F(MirrorDemoTest, an_unable_file_is_refused_and_a_no_answer_changes_nothing) {
    const std::vector<uint8_t> before = tavi_test::read_file_bytes(image);
    run_until_waiting(join({repeat(hl::DOWN, 6), {hl::fn(1)}}));
    EXPECT_EQ(box_text(20), "Can't retrieve this file or directory.");
    run(join({repeat(hl::DOWN, 5), {hl::ch('u'), hl::ch('n'), hl::ESC}}));
    EXPECT_EQ(tavi_test::read_file_bytes(image), before);
    run_until_waiting(join({repeat(hl::DOWN, 5), {hl::ch('u')}}));
    EXPECT_EQ(box_text(20), "Retrieve a part of this file or directory ?");
}

TEST_F(MirrorDemoTest, a_failed_registration_leaves_no_links_in_the_image) {
    open(",badw=19-32");   // the root directory cannot be written
    const FatImage before = session.fat;
    const std::vector<uint8_t> bytes_before = tavi_test::read_file_bytes(image);
    run_until_waiting({hl::DOWN, hl::DOWN, hl::fn(1), hl::ch('y')});
    EXPECT_EQ(box_text(20), "Undelete is failed.");
    EXPECT_EQ(session.fat.entries, before.entries);
    // The chain stored ahead of the entry is taken back: no lost chain is left on the disk.
    EXPECT_TRUE(tavi_test::read_file_bytes(image) == bytes_before);
}

TEST_F(MirrorTest, missing_and_oversized_tracking_files_end_the_screen_with_their_message) {
    TAVI_REQUIRE_TOOLS("mkfs.fat", "mcopy");
    image = dir.file("v.img");
    ASSERT_TRUE(tavi_test::make_fat_image(image, 1440, "-F 12"));
    open();
    run_until_waiting({});
    EXPECT_EQ(box_text(LOAD_ROW), "'PCTRACKR.DEL'is not found.");

    std::string big(65536, '\0');
    big[0] = 2;
    big[2] = 1;
    big[4] = static_cast<char>(0xC0);
    ASSERT_TRUE(tavi_test::put_bytes(image, "/PCTRACKR.DEL", big));
    open();
    run_until_waiting({});
    EXPECT_EQ(box_text(LOAD_ROW), "'PCTRACKR.DEL' is too large.");

    big.resize(65535);
    ASSERT_TRUE(tavi_test::put_bytes(image, "/PCTRACKR.DEL", big));
    open();
    TrackFile file;
    EXPECT_EQ(read_track_file(0, file), TRACK_LOADED);
    EXPECT_EQ(file.bytes.size(), 65535u);

    ASSERT_TRUE(tavi_test::put_bytes(image, "/PCTRACKR.DEL", std::string(4 + 182, '\0')));
    open();
    run_until_waiting({});
    EXPECT_EQ(box_text(LOAD_ROW), "'PCTRACKR.DEL' is damaged.");
}

// A FAT32 volume never had a delete-tracking file: the screen says so and returns, and a
// PCTRACKR.DEL copied onto the volume (of some other disk, numbering 16-bit clusters) is not read.
TEST_F(MirrorTest, a_fat32_volume_has_no_tracking_file_and_the_screen_says_so) {
    TAVI_REQUIRE_TOOLS("mkfs.fat", "mcopy");
    image = dir.file("v32.img");
    ASSERT_TRUE(tavi_test::make_fat_image(image, 34816, "-F 32 -s 1"));
    std::string ring(4 + 182, '\0');
    ring[0] = 1;
    ASSERT_TRUE(tavi_test::put_bytes(image, "/PCTRACKR.DEL", ring));
    platform::clear_drives();
    if (!tavi_test::mount('A', image, "") || open_session(session, 0) != SESSION_OK)
        GTEST_SKIP() << "the drive table does not open FAT32 volumes yet";
    const std::vector<uint8_t> before = tavi_test::read_file_bytes(image);
    run_until_waiting({});
    EXPECT_EQ(box_text(LOAD_ROW), "No 'PCTRACKR.DEL' on FAT32.");
    EXPECT_EQ(hl::text_at(2, LIST_ROW, 50), std::string(50, ' '));
    run({hl::ESC});
    EXPECT_TRUE(tavi_test::read_file_bytes(image) == before);
}

TEST_F(MirrorTest, a_ring_of_twenty_files_scrolls_by_one_and_by_sixteen) {
    TAVI_REQUIRE_TOOLS("mkfs.fat", "mcopy");
    image = dir.file("v.img");
    ASSERT_TRUE(tavi_test::make_fat_image(image, 1440, "-F 12"));
    std::vector<samples::TrackedFile> files;
    for (int i = 0; i < 20; ++i)
        files.push_back({"A:\\FILE" + std::to_string(i) + ".TXT", 0x20, 0, 0, 100, 0, 0, {static_cast<uint32_t>(100 + i)}});
    const std::vector<uint8_t> track = samples::build_track_file(24, files, 10);
    ASSERT_TRUE(tavi_test::put_bytes(image, "/PCTRACKR.DEL", std::string(track.begin(), track.end())));
    open();
    run_until_waiting(repeat(hl::DOWN, 16));
    EXPECT_EQ(trimmed(hl::text_at(2, LIST_ROW, 50)), "A:\\FILE18.TXT");
    EXPECT_EQ(trimmed(hl::text_at(2, LIST_ROW + 15, 50)), "A:\\FILE3.TXT");
    EXPECT_EQ(hl::attr_at(2, LIST_ROW + 15), 0xF0);
    run_until_waiting({hl::PAGE_DOWN});
    EXPECT_EQ(trimmed(hl::text_at(2, LIST_ROW, 50)), "A:\\FILE3.TXT");
    EXPECT_EQ(hl::attr_at(2, LIST_ROW), 0xF0);
    run({hl::PAGE_DOWN, hl::PAGE_UP, hl::ESC});
    EXPECT_EQ(trimmed(hl::text_at(2, LIST_ROW, 50)), "A:\\FILE19.TXT");
}

TEST_F(MirrorTest, a_ring_with_one_file_shows_it_once_and_the_cursor_stays) {
    TAVI_REQUIRE_TOOLS("mkfs.fat", "mcopy");
    image = dir.file("v.img");
    ASSERT_TRUE(tavi_test::make_fat_image(image, 1440, "-F 12"));
    const std::vector<uint8_t> track = samples::build_track_file(4, {{"A:\\ONLY.TXT", 0x20, 0, 0, 0, 0, 0, {}}}, 2);
    ASSERT_TRUE(tavi_test::put_bytes(image, "/PCTRACKR.DEL", std::string(track.begin(), track.end())));
    open();
    run({hl::DOWN, hl::UP, hl::PAGE_DOWN, hl::PAGE_UP, hl::ESC});
    EXPECT_EQ(trimmed(hl::text_at(2, LIST_ROW, 50)), "A:\\ONLY.TXT");
    for (int r = 1; r < 16; ++r) EXPECT_EQ(trimmed(hl::text_at(2, LIST_ROW + r, 50)), "") << r;
    EXPECT_EQ(hl::text_at(4, 5, 14), "current:     2");
    EXPECT_EQ(hl::text_at(71, 12, 7), "       ");   // no cluster listed: no rating
    // An empty file comes back as an empty file.
    run({hl::fn(1), hl::ch('y'), hl::ENTER, hl::ESC});
    const tavi_test::ToolRun root = tavi_test::list_dir(image, "/");
    EXPECT_NE(root.output.find("ONLY     TXT         0"), std::string::npos) << root.output;
    EXPECT_TRUE(tavi_test::fsck_clean(image));
}

// A size of 80000000h or more is a file size, not a negative number: shown signed it took an
// eleventh column, and the ten blanks that clear the field before the next file's size left its
// '-' standing there.
TEST_F(MirrorTest, a_size_of_80000000h_is_shown_unsigned_and_leaves_no_stray_minus) {
    TAVI_REQUIRE_TOOLS("mkfs.fat", "mcopy");
    image = dir.file("v.img");
    ASSERT_TRUE(tavi_test::make_fat_image(image, 1440, "-F 12"));
    const std::vector<uint8_t> track = samples::build_track_file(
        4, {{"A:\\ONE.TXT", 0x20, 0, 0, 1, 0, 0, {}},
            {"A:\\HUGE.DAT", 0x20, 0, 0, 0x80000000u, 0, 0, {}},
            {"A:\\ALL.DAT", 0x20, 0, 0, 0xFFFFFFFFu, 0, 0, {}}});
    ASSERT_TRUE(tavi_test::put_bytes(image, "/PCTRACKR.DEL", std::string(track.begin(), track.end())));
    open();
    const struct {
        int downs;
        const char* row;
    } cases[] = {
        {0, "size      :  4294967295"},
        {1, "size      :  2147483648"},
        {2, "size      :           1"},
    };
    for (const auto& c : cases) {
        run_until_waiting(repeat(hl::DOWN, c.downs));
        EXPECT_EQ(hl::text_at(55, 6, 23), c.row) << c.downs;
    }
}

// Files written by mcopy and removed by mdel; the tracking file is built from the clusters
// they had, and sits in the volume's first clusters so that nothing else lands on theirs.
TEST_F(MirrorTest, retrievals_on_a_volume_of_the_peers_leave_it_clean) {
    TAVI_REQUIRE_TOOLS("mkfs.fat", "mcopy", "mdel", "mrd", "mtype", "fsck.fat");
    image = dir.file("v.img");
    ASSERT_TRUE(tavi_test::make_fat_image(image, 1440, "-F 12"));
    const std::size_t track_bytes = 4 + 182 * 8;
    ASSERT_TRUE(tavi_test::put_bytes(image, "/PCTRACKR.DEL", std::string(track_bytes, '\0')));
    std::string whole, part, lost;
    for (int i = 0; whole.size() < 3000; ++i) whole += "whole " + std::to_string(i) + "\r\n";
    for (int i = 0; part.size() < 2500; ++i) part += "part " + std::to_string(i) + "\r\n";
    for (int i = 0; lost.size() < 900; ++i) lost += "lost " + std::to_string(i) + "\r\n";
    ASSERT_TRUE(tavi_test::make_dir(image, "/SUB"));
    ASSERT_TRUE(tavi_test::put_bytes(image, "/SUB/WHOLE.TXT", whole));
    ASSERT_TRUE(tavi_test::put_bytes(image, "/PART.TXT", part));
    ASSERT_TRUE(tavi_test::make_dir(image, "/GONE"));
    ASSERT_TRUE(tavi_test::put_bytes(image, "/GONE/LOST.TXT", lost));
    open();
    uint32_t track_start = 0, sub = 0, gone = 0, whole_start = 0, part_start = 0, lost_start = 0;
    uint32_t size = 0;
    ASSERT_TRUE(find_entry(0, "PCTRACKRDEL", track_start, size));
    ASSERT_TRUE(find_entry(0, "SUB        ", sub, size));
    ASSERT_TRUE(find_entry(sub, "WHOLE   TXT", whole_start, size));
    ASSERT_TRUE(find_entry(0, "PART    TXT", part_start, size));
    ASSERT_TRUE(find_entry(0, "GONE       ", gone, size));
    ASSERT_TRUE(find_entry(gone, "LOST    TXT", lost_start, size));
    const std::vector<uint32_t> whole_clusters = chain_of(whole_start), part_clusters = chain_of(part_start),
                                lost_clusters = chain_of(lost_start);
    const uint16_t date = samples::dos_date(2024, 2, 29), time = samples::dos_time(23, 59, 58);
    const std::vector<uint8_t> track = samples::build_track_file(
        8, {{"A:\\SUB\\WHOLE.TXT", 0x20, date, time, static_cast<uint32_t>(whole.size()), date, time, whole_clusters},
            {"A:\\PART.TXT", 0x20, date, time, static_cast<uint32_t>(part.size()), date, time, part_clusters},
            {"A:\\GONE\\LOST.TXT", 0x21, date, time, static_cast<uint32_t>(lost.size()), date, time, lost_clusters}});
    ASSERT_EQ(track.size(), track_bytes);
    overwrite_contiguous(track_start, track);
    ASSERT_EQ(tavi_test::run_tool("mdel", {"-i", image, "::/PART.TXT"}).status, 0);
    ASSERT_TRUE(tavi_test::put_bytes(image, "/NEW.BIN", std::string(1000, 'n')));   // takes PART's first clusters
    ASSERT_EQ(tavi_test::run_tool("mdel", {"-i", image, "::/SUB/WHOLE.TXT", "::/GONE/LOST.TXT"}).status, 0);
    ASSERT_EQ(tavi_test::run_tool("mrd", {"-i", image, "::/GONE"}).status, 0);
    open();
    uint32_t used = 0;
    for (uint32_t c : part_clusters) used += session.fat.at(c) != 0;
    ASSERT_GT(used, 0u);
    ASSERT_LT(used, part_clusters.size());
    ASSERT_TRUE(tavi_test::fsck_clean(image));

    // Newest first: LOST, PART, WHOLE.
    run({hl::DOWN, hl::DOWN, hl::fn(1), hl::ch('y'), hl::ENTER, hl::ESC});
    EXPECT_EQ(tavi_test::read_back(image, "/SUB/WHOLE.TXT").output, whole);
    EXPECT_TRUE(tavi_test::fsck_clean(image));
    const tavi_test::ToolRun sub_list = tavi_test::list_dir(image, "/SUB");
    EXPECT_NE(sub_list.output.find("2024-02-29  23:59"), std::string::npos) << sub_list.output;

    run({hl::DOWN, hl::fn(1), hl::ch('y'), hl::ENTER, hl::ESC});
    const std::string part_back = tavi_test::read_back(image, "/PART.TXT").output;
    EXPECT_EQ(part_back.size(), (part_clusters.size() - used) * 512u);
    EXPECT_EQ(part_back.substr(0, 512), part.substr(used * 512, 512));
    EXPECT_TRUE(tavi_test::fsck_clean(image));

    run({hl::fn(1), hl::ch('y'), hl::ENTER, hl::ESC});
    char temporary[16];
    std::snprintf(temporary, sizeof temporary, "/TAVI%04X.TMP", lost_clusters.front());
    EXPECT_EQ(tavi_test::read_back(image, temporary).output, lost);
    EXPECT_TRUE(tavi_test::fsck_clean(image));
    const tavi_test::ToolRun attributes = tavi_test::run_tool("mattrib", {"-i", image, std::string("::") + temporary});
    EXPECT_NE(attributes.output.find("R"), std::string::npos) << attributes.output;
}

// Retrievals that must leave the volume as the peers expect it, whatever the record says and
// whatever the disk refuses.
class MirrorRetrievalTest : public MirrorTest {
protected:
    void SetUp() override {
        MirrorTest::SetUp();
        if (!tavi_test::have_tool("mkfs.fat") || !tavi_test::have_tool("fsck.fat")) GTEST_SKIP() << "dosfstools";
        image = dir.file("v.img");
        ASSERT_TRUE(tavi_test::make_fat_image(image, 1440, "-F 12"));
        // The tracking file takes the first clusters, so that nothing lands later on theirs.
        ASSERT_TRUE(tavi_test::put_bytes(image, "/PCTRACKR.DEL", std::string(4 + 182 * 4, '\0')));
    }

    void put_track(const std::vector<samples::TrackedFile>& files) {
        open();
        uint32_t start = 0;
        uint32_t size = 0;
        ASSERT_TRUE(find_entry(0, "PCTRACKRDEL", start, size));
        overwrite_contiguous(start, samples::build_track_file(4, files));
        open();
    }

    // Writes bytes into the root as dos_path (NAME11 in the directory), removes it with mdel
    // and gives the clusters it had.
    std::vector<uint32_t> write_and_delete(const std::string& dos_path, const char* name11, const std::string& bytes) {
        std::vector<uint32_t> clusters;
        EXPECT_TRUE(tavi_test::put_bytes(image, dos_path, bytes));
        open();
        uint32_t start = 0;
        uint32_t size = 0;
        EXPECT_TRUE(find_entry(0, name11, start, size)) << dos_path;
        clusters = chain_of(start);
        EXPECT_EQ(tavi_test::run_tool("mdel", {"-i", image, "::" + dos_path}).status, 0) << dos_path;
        return clusters;
    }

    // Makes /DEEP with 20 empty files (two clusters of entries), deletes them, removes /DEEP
    // and gives the clusters it had.
    std::vector<uint32_t> remove_directory_of_20_files() {
        EXPECT_TRUE(tavi_test::make_dir(image, "/DEEP"));
        for (int i = 0; i < 20; ++i) EXPECT_TRUE(tavi_test::put_bytes(image, "/DEEP/F" + std::to_string(i), ""));
        open();
        uint32_t deep = 0;
        uint32_t size = 0;
        EXPECT_TRUE(find_entry(0, "DEEP       ", deep, size));
        const std::vector<uint32_t> clusters = chain_of(deep);
        for (int i = 0; i < 20; ++i)
            EXPECT_EQ(tavi_test::run_tool("mdel", {"-i", image, "::/DEEP/F" + std::to_string(i)}).status, 0);
        EXPECT_EQ(tavi_test::run_tool("mrd", {"-i", image, "::/DEEP"}).status, 0);
        return clusters;
    }
};

TEST_F(MirrorRetrievalTest, a_directory_removed_from_a_subdirectory_comes_back_into_the_root_with_its_dot_entries) {
    TAVI_REQUIRE_TOOLS("mmd", "mrd", "mcopy", "mdel");
    ASSERT_TRUE(tavi_test::make_dir(image, "/SUB"));
    ASSERT_TRUE(tavi_test::make_dir(image, "/SUB/DEEP"));
    ASSERT_TRUE(tavi_test::put_bytes(image, "/SUB/DEEP/IN.TXT", "inside"));
    open();
    uint32_t sub = 0, deep = 0;
    uint32_t size = 0;
    ASSERT_TRUE(find_entry(0, "SUB        ", sub, size));
    ASSERT_TRUE(find_entry(sub, "DEEP       ", deep, size));
    ASSERT_EQ(tavi_test::run_tool("mdel", {"-i", image, "::/SUB/DEEP/IN.TXT"}).status, 0);
    ASSERT_EQ(tavi_test::run_tool("mrd", {"-i", image, "::/SUB/DEEP"}).status, 0);
    put_track({{"A:\\SUB\\DEEP", 0x10, 0, 0, 0, 0, 0, {deep}}});
    ASSERT_TRUE(tavi_test::fsck_clean(image));

    // DOS moves no directory to another parent: it stays in the root, and its ".." must say so.
    run({hl::fn(1), hl::ch('y'), hl::ENTER, hl::ESC});
    char name[12];
    std::snprintf(name, sizeof name, "TAVI%04XTMP", deep);
    uint32_t start = 0;
    ASSERT_TRUE(find_entry(0, name, start, size));
    EXPECT_EQ(start, deep);
    EXPECT_TRUE(tavi_test::fsck_clean(image));
}

// A directory of two clusters, its entries deleted before it was removed: the second cluster
// holds its last deleted entries and its end mark, and the directory comes back in both.
TEST_F(MirrorRetrievalTest, a_removed_directory_of_two_clusters_comes_back_whole) {
    TAVI_REQUIRE_TOOLS("mmd", "mrd", "mcopy", "mdel", "mdir");
    const std::vector<uint32_t> clusters = remove_directory_of_20_files();
    ASSERT_EQ(clusters.size(), 2u);
    put_track({{"A:\\DEEP", 0x10, 0, 0, 0, 0, 0, clusters}});
    run({hl::fn(1), hl::ch('y'), hl::ENTER, hl::ESC});
    uint32_t start = 0;
    uint32_t size = 0;
    ASSERT_TRUE(find_entry(0, "DEEP       ", start, size));
    EXPECT_EQ(chain_of(start), clusters);
    EXPECT_EQ(tavi_test::list_dir(image, "/DEEP").status, 0);
    EXPECT_TRUE(tavi_test::fsck_clean(image));
}

// A directory whose first cluster was taken since has lost its "." and "..": what is left of it
// cannot stand as a directory, and nothing is registered.
TEST_F(MirrorRetrievalTest, a_directory_that_lost_its_first_cluster_is_not_registered) {
    TAVI_REQUIRE_TOOLS("mmd", "mrd", "mcopy", "mdel");
    const std::vector<uint32_t> clusters = remove_directory_of_20_files();
    ASSERT_GE(clusters.size(), 2u);
    ASSERT_TRUE(tavi_test::put_bytes(image, "/NEW.BIN", "x"));   // takes the directory's first cluster
    put_track({{"A:\\DEEP", 0x10, 0, 0, 0, 0, 0, clusters}});
    ASSERT_NE(session.fat.at(clusters[0]), 0);
    ASSERT_EQ(session.fat.at(clusters[1]), 0);
    const std::vector<uint8_t> before = tavi_test::read_file_bytes(image);
    run_until_waiting({hl::fn(1), hl::ch('y')});
    EXPECT_EQ(box_text(20), "Undelete is failed.");
    EXPECT_TRUE(tavi_test::read_file_bytes(image) == before) << "the disk was changed";
    EXPECT_TRUE(tavi_test::fsck_clean(image));
}

TEST_F(MirrorRetrievalTest, a_fat_the_disk_refuses_registers_nothing_and_says_so) {
    TAVI_REQUIRE_TOOLS("mcopy", "mdel");
    std::string text;
    for (int i = 0; text.size() < 1500; ++i) text += "line " + std::to_string(i) + "\r\n";
    const std::vector<uint32_t> clusters = write_and_delete("/KEEP.TXT", "KEEP    TXT", text);
    put_track({{"A:\\KEEP.TXT", 0x20, 0, 0, static_cast<uint32_t>(text.size()), 0, 0, clusters}});
    const std::vector<uint8_t> before = tavi_test::read_file_bytes(image);
    const FatImage fat_before = session.fat;
    open(",badw=1-18");   // both FAT copies refuse writes
    run_until_waiting({hl::fn(1), hl::ch('y')});
    EXPECT_EQ(box_text(20), "Undelete is failed.");
    EXPECT_EQ(session.fat.entries, fat_before.entries);
    EXPECT_TRUE(tavi_test::read_file_bytes(image) == before) << "the disk was changed";
    EXPECT_TRUE(tavi_test::fsck_clean(image));
}

TEST_F(MirrorRetrievalTest, a_record_whose_size_does_not_fit_its_clusters_comes_back_as_the_chain_allows) {
    TAVI_REQUIRE_TOOLS("mcopy", "mdel");
    const struct {
        const char* name;
        uint32_t recorded;
        uint32_t expected;   // the file's size after retrieval
        std::size_t chain;   // its clusters
    } cases[] = {
        {"BIG", 100000, 3 * 512, 3},   // more than its clusters hold: what they hold
        {"SMALL", 10, 10, 1},          // fewer bytes than its clusters: only the clusters it needs
        {"EMPTY", 0, 0, 0},
    };
    std::string text;
    for (int i = 0; text.size() < 1500; ++i) text += "data " + std::to_string(i) + "\r\n";
    for (const auto& c : cases) {
        SetUp();
        const std::vector<uint32_t> clusters = write_and_delete("/F.TXT", "F       TXT", text);
        ASSERT_EQ(clusters.size(), 3u);
        put_track({{std::string("A:\\") + c.name + ".TXT", 0x20, 0, 0, c.recorded, 0, 0, clusters}});
        run({hl::fn(1), hl::ch('y'), hl::ENTER, hl::ESC});
        char name[12];
        std::snprintf(name, sizeof name, "%-8sTXT", c.name);
        uint32_t start = 0;
        uint32_t size = 0;
        ASSERT_TRUE(find_entry(0, name, start, size)) << c.name;
        EXPECT_EQ(size, c.expected) << c.name;
        EXPECT_EQ(chain_of(start).size(), c.chain) << c.name;
        const std::string back = tavi_test::read_back(image, std::string("/") + c.name + ".TXT").output;
        EXPECT_EQ(back.size(), c.expected) << c.name;
        const std::size_t same = std::min<std::size_t>(c.expected, text.size());
        EXPECT_EQ(back.substr(0, same), text.substr(0, same)) << c.name;
        EXPECT_TRUE(tavi_test::fsck_clean(image)) << c.name;
    }
}

TEST_F(MirrorRetrievalTest, a_record_with_the_volume_label_bit_comes_back_as_a_file) {
    TAVI_REQUIRE_TOOLS("mcopy", "mdel", "mattrib");
    const std::vector<uint32_t> clusters = write_and_delete("/F.TXT", "F       TXT", "some bytes");
    for (const uint8_t attributes : {uint8_t{0x28}, uint8_t{0x0F}}) {
        put_track({{"A:\\F.TXT", attributes, 0, 0, 10, 0, 0, clusters}});
        run({hl::fn(1), hl::ch('y'), hl::ENTER, hl::ESC});
        EXPECT_EQ(tavi_test::read_back(image, "/F.TXT").output, "some bytes") << int(attributes);
        EXPECT_TRUE(tavi_test::fsck_clean(image)) << int(attributes);
        ASSERT_EQ(tavi_test::run_tool("mdel", {"-i", image, "::/F.TXT"}).status, 0);
    }
}

// Another program writes the volume while the screen is open: the retrieval judges the
// clusters by the disk as it is then, not by the FAT the screen was opened with.
TEST_F(MirrorRetrievalTest, clusters_another_program_took_meanwhile_are_not_linked) {
    TAVI_REQUIRE_TOOLS("mcopy", "mdel", "mtype");
    const std::vector<uint32_t> clusters = write_and_delete("/F.TXT", "F       TXT", std::string(1500, 'f'));
    put_track({{"A:\\F.TXT", 0x20, 0, 0, 1500, 0, 0, clusters}});
    const std::string other(1500, 'o');
    hl::start({});
    hl::run_when_keys_left(1, [&] { ASSERT_TRUE(tavi_test::put_bytes(image, "/OTHER.TXT", other)); });
    hl::push_keys({hl::fn(1)});
    hl::set_idle_poll_limit(10'000);
    draw_frame();
    EXPECT_THROW(mirror_screen(session), hl::ScriptExhausted);
    EXPECT_EQ(box_text(20), "Can't retrieve this file or directory.");
    EXPECT_EQ(tavi_test::read_back(image, "/OTHER.TXT").output, other);
    EXPECT_TRUE(tavi_test::fsck_clean(image));
}

// Unwritten FAT changes of another screen go to the disk with the retrieval only when the user
// says so; otherwise nothing is written and they stay pending.
TEST_F(MirrorRetrievalTest, unwritten_fat_changes_are_written_only_when_the_user_says_so) {
    TAVI_REQUIRE_TOOLS("mcopy", "mdel", "mtype");
    const std::string text(1500, 't');
    const std::vector<uint32_t> clusters = write_and_delete("/F.TXT", "F       TXT", text);
    put_track({{"A:\\F.TXT", 0x20, 0, 0, 1500, 0, 0, clusters}});
    const uint32_t marked = 2000;   // a free cluster the FAT editor marked bad
    ASSERT_EQ(session.fat.at(marked), 0);
    for (const char answer : {'n', 'y'}) {
        session.fat.entries[marked] = 0xFF7;
        session.fat_pending = true;
        const std::vector<uint8_t> before = tavi_test::read_file_bytes(image);
        run({hl::fn(1), hl::ch('y'), hl::ch(answer), hl::ENTER, hl::ESC});
        EXPECT_EQ(session.fat.at(marked), 0xFF7) << answer;
        if (answer == 'n') {
            EXPECT_TRUE(session.fat_pending);
            EXPECT_TRUE(tavi_test::read_file_bytes(image) == before) << "written without the user's yes";
            continue;
        }
        EXPECT_FALSE(session.fat_pending);
        EXPECT_EQ(tavi_test::read_back(image, "/F.TXT").output, text);
        FatImage on_disk;
        ASSERT_EQ(load_fat(0, session.params, on_disk), 0);
        EXPECT_EQ(on_disk.at(marked), 0xFF7);
        EXPECT_TRUE(tavi_test::fsck_clean(image));
    }
}

// mdel marks the file's long name deleted with its entry; the retrieved file's old slot, with
// the set before it, is where it comes back, so that mdir shows the long name again. In SUB the
// rename puts the entry over the set's first piece, which comes back from the directory as it
// stood before.
TEST_F(MirrorRetrievalTest, a_retrieved_file_gets_its_deleted_long_name_back) {
    TAVI_REQUIRE_TOOLS("mcopy", "mdel", "mdir", "mtype");
    const struct {
        const char* what;
        std::string folder;   // "" for the root
        const char* recorded;
    } cases[] = {
        {"in the root", "", "A:\\MYLONG~1.TXT"},
        {"in a subdirectory", "/SUB", "A:\\SUB\\MYLONG~1.TXT"},
    };
    const std::string bytes(1500, 'l');
    const std::string long_path = "/My Long Document Name.txt";
    for (const auto& c : cases) {
        ASSERT_TRUE(tavi_test::make_fat_image(image, 1440, "-F 12"));
        ASSERT_TRUE(tavi_test::put_bytes(image, "/PCTRACKR.DEL", std::string(4 + 182 * 4, '\0')));
        uint32_t folder = 0;
        uint32_t size = 0;
        if (!c.folder.empty()) {
            ASSERT_TRUE(tavi_test::make_dir(image, c.folder));
            open();
            ASSERT_TRUE(find_entry(0, "SUB        ", folder, size));
        }
        ASSERT_TRUE(tavi_test::put_bytes(image, c.folder + long_path, bytes));
        open();
        uint32_t start = 0;
        ASSERT_TRUE(find_entry(folder, "MYLONG~1TXT", start, size)) << c.what;
        const std::vector<uint32_t> clusters = chain_of(start);
        ASSERT_EQ(tavi_test::run_tool("mdel", {"-i", image, "::" + c.folder + long_path}).status, 0);
        put_track({{c.recorded, 0x20, 0, 0, 1500, 0, 0, clusters}});
        run({hl::fn(1), hl::ch('y'), hl::ENTER, hl::ESC});
        EXPECT_EQ(tavi_test::read_back(image, c.folder + long_path).output, bytes) << c.what;
        const std::string listing = tavi_test::list_dir(image, c.folder.empty() ? "/" : c.folder).output;
        EXPECT_NE(listing.find("My Long Document Name.txt"), std::string::npos) << c.what << ": " << listing;
        EXPECT_EQ(listing.find("TAVI"), std::string::npos) << c.what << ": " << listing;
        EXPECT_TRUE(tavi_test::fsck_clean(image)) << c.what;
    }
}

// No to writing another screen's unwritten FAT changes cancels the retrieval; the user is told
// so, instead of being left at the list without a word.
TEST_F(MirrorRetrievalTest, no_to_writing_unwritten_fat_changes_says_that_nothing_was_retrieved) {
    TAVI_REQUIRE_TOOLS("mcopy", "mdel");
    const std::vector<uint32_t> clusters = write_and_delete("/F.TXT", "F       TXT", std::string(1500, 't'));
    put_track({{"A:\\F.TXT", 0x20, 0, 0, 1500, 0, 0, clusters}});
    session.fat.entries[2000] = 0xFF7;
    session.fat_pending = true;
    const std::vector<uint8_t> before = tavi_test::read_file_bytes(image);
    run_until_waiting({hl::fn(1), hl::ch('y'), hl::ch('n')});
    EXPECT_EQ(box_text(20), "Nothing was retrieved.");
    EXPECT_TRUE(tavi_test::read_file_bytes(image) == before) << "written without the user's yes";
}

}  // namespace
