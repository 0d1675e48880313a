// The directory editor's screen: what it shows on entry, moving and paging, entering and
// leaving directories with the path, the stale cluster, the hand-over cluster and Fat, and
// the save questions with writes that fail.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "dir/dir_editor.h"
#include "dir_fixture.h"
#include "disk/drive_params.h"
#include "samples/volume_builder.h"

namespace dir_test {
namespace {

Keys quit() { return {hl::ESC}; }

class DirScreen : public DirEditorTest {
protected:
    void SetUp() override {
        DirEditorTest::SetUp();
        if (IsSkipped()) return;
        make_volume();
        put("/HELLO.TXT", "hello, world\n");
        make_dir("/SUB");
        make_dir("/SUB/DEEP");
        put("/SUB/INNER.TXT", std::string(3000, 'i'));
        put("/SUB/DEEP/LEAF.TXT", "leaf");
    }
    uint16_t sub() const { return start_of(0, "SUB        "); }
    uint16_t deep() const { return start_of(sub(), "DEEP       "); }
    // A volume of its own (a 1.44 MB diskette unless told) whose directory BIG holds empty files
    // F0000.TXT ... (F00000.TXT ... from 10,000 files on); the files numbered in with_data hold
    // a cluster of text, those in deleted are deleted entries. Its cluster.
    struct BigDirectory {
        int files = 1100;
        samples::VolumeGeometry geometry{};
        std::vector<int> with_data;
        std::vector<int> deleted;
    };
    enum class Wide { NO, YES };
    // Built a field at a time: GCC 12 at -O3 takes a designated initializer that leaves the
    // geometry's label to its default for a read of an uninitialised string.
    static BigDirectory big_directory(int files, Wide wide = Wide::NO) {
        BigDirectory big;
        big.files = files;
        if (wide == Wide::YES) big.geometry = wide_clusters();
        return big;
    }
    static BigDirectory with_list(BigDirectory big, std::vector<int> BigDirectory::*list, std::vector<int> values) {
        big.*list = std::move(values);
        return big;
    }
    static std::string big_file_name(const BigDirectory& big, int i) {
        char name[16];
        std::snprintf(name, sizeof name, big.files > 10000 ? "F%05d.TXT" : "F%04d.TXT", i);
        return name;
    }
    uint16_t make_big_directory(const BigDirectory& big) {
        samples::VolumeBuilder builder(big.geometry);
        const uint16_t date = samples::dos_date(1993, 5, 7);
        const samples::DirRef dir = builder.add_directory(builder.root(), "BIG", date, 0);
        const auto among = [](const std::vector<int>& list, int i) {
            return std::find(list.begin(), list.end(), i) != list.end();
        };
        for (int i = 0; i < big.files; ++i) {
            const std::string name = big_file_name(big, i);
            if (among(big.with_data, i)) {
                builder.add_file(dir, name, std::vector<uint8_t>(name.begin(), name.end()), date, 0);
            } else {
                builder.add_entry(dir, name, samples::ATTR_ARCHIVE, date, 0, 0, 0);
            }
            if (among(big.deleted, i)) builder.delete_last_entry(dir);
        }
        image = this->dir.file("big.img");
        EXPECT_TRUE(tavi_test::write_file_bytes(image, builder.image()));
        return dir.first_cluster;
    }
    // A FAT12 volume of 4 MB in 16 KB clusters: room for a directory of more than 65,536
    // entries (2 MB) in a small image.
    static samples::VolumeGeometry wide_clusters() {
        samples::VolumeGeometry geometry;
        geometry.sectors_per_cluster = 32;
        geometry.total_sectors = 8192;
        return geometry;
    }
    void open_big(uint16_t big) {
        open();
        dir_cluster = big;
        std::strcpy(path, "\\BIG\\*.*");
    }
    // FULL: "." and ".." and 14 files F00 ... F13 fill its 512-byte cluster, so that no end mark
    // stops the reading of a chain that loops onto it.
    void make_full_directory() {
        make_dir("/FULL");
        for (int i = 0; i < 14; ++i) {
            char name[16];
            std::snprintf(name, sizeof name, "/FULL/F%02d", i);
            put(name, "data of a file\n");
        }
    }
    // The 12-bit FAT entry of cluster (in the first FAT, at sector 1) made to point back to it.
    void loop_onto_itself(uint16_t cluster) const {
        std::vector<uint8_t> bytes = tavi_test::read_file_bytes(image);
        const uint32_t at = 512 + cluster * 3u / 2u;
        if (cluster % 2 == 0) {
            bytes[at] = static_cast<uint8_t>(cluster & 0xFF);
            bytes[at + 1] = static_cast<uint8_t>((bytes[at + 1] & 0xF0) | ((cluster >> 8) & 0x0F));
        } else {
            bytes[at] = static_cast<uint8_t>((bytes[at] & 0x0F) | ((cluster & 0x0F) << 4));
            bytes[at + 1] = static_cast<uint8_t>(cluster >> 4);
        }
        ASSERT_TRUE(tavi_test::write_file_bytes(image, bytes));
    }
};

TEST_F(DirScreen, opens_on_the_root_with_its_labels) {
    open();
    run_until_keys_run_out({});
    EXPECT_EQ(hl::text_at(24, 3, 12), " DIRECTORY  ");
    EXPECT_EQ(hl::text_at(62, 3, 12), "   INFO     ");
    EXPECT_EQ(hl::text_at(3, 4, 50), "Filename Ext      Size   Date    Time R H S A  Fat");
    EXPECT_EQ(hl::attr_at(3, 4), 0x1E);
    EXPECT_EQ(list_row(0).substr(0, 22), "HELLO   .TXT        13");
    EXPECT_EQ(list_row(1).substr(0, 22), "SUB              <DIR>");
    EXPECT_EQ(list_row(2), std::string(50, ' '));
    // The cursor line is the first entry, in the cursor colour of a plain file.
    EXPECT_EQ(hl::attr_at(3, 5), 0xF1);
    EXPECT_EQ(hl::attr_at(3, 6), 0x13);
    EXPECT_EQ(hl::text_at(56, 7, 22), "DIRECTORY            1");
    EXPECT_EQ(hl::text_at(56, 8, 22), "USER'S FILE          1");
    EXPECT_EQ(hl::text_at(4, 24, 6), "Rename");
    EXPECT_EQ(hl::text_at(70, 24, 6), " Quit ");
}

TEST_F(DirScreen, shift_shows_the_second_layer) {
    open();
    run_until_keys_run_out({hl::SHIFT_HELD});
    EXPECT_EQ(hl::text_at(4, 24, 6), " Undel");
    EXPECT_EQ(hl::text_at(11, 24, 6), "      ");
    EXPECT_EQ(hl::text_at(25, 24, 6), " Attr ");
    EXPECT_EQ(hl::text_at(32, 24, 6), " Size ");
}

TEST_F(DirScreen, empty_directory_shows_no_file_and_ignores_entry_commands) {
    image = dir.file("empty.img");
    ASSERT_TRUE(tavi_test::make_fat_image(image, 1440, "-F 12"));
    open();
    // Rename, Delete, Size, cLean and Fat do nothing; Write still asks.
    run_until_keys_run_out({hl::ch('r'), hl::ch('d'), hl::ch('S'), hl::ch('l'), hl::ch('f'), hl::ENTER, hl::ch('w')});
    EXPECT_EQ(box_text(QUESTION_ROW), "Write to disk ?");
    EXPECT_EQ(hl::text_at(3, 5, 11), "< NO FILE >");
    EXPECT_EQ(hl::attr_at(3, 5), 0xF1);
    EXPECT_EQ(hl::attr_at(52, 5), 0xF1);
    for (int row = 5; row <= 10; ++row) EXPECT_EQ(hl::text_at(77, row, 1), "0");
}

class DirPaging : public DirEditorTest {
protected:
    void SetUp() override {
        DirEditorTest::SetUp();
        if (IsSkipped()) return;
        make_volume();
        // 20 entries: F00 .. F19, each as large as its number.
        for (int i = 0; i < 20; ++i) {
            char name[16];
            std::snprintf(name, sizeof name, "/F%02d", i);
            put(name, std::string(static_cast<std::size_t>(i), 'x'));
        }
        open();
    }
    // The index of the cursor entry, read from its name on the cursor row.
    int cursor_index() const {
        for (int k = 0; k < 18; ++k)
            if (hl::attr_at(3, 5 + k) == 0xF1) return std::stoi(list_row(k).substr(1, 2));
        return -1;
    }
};

TEST_F(DirPaging, page_down_and_up_within_limits) {
    struct Case {
        const char* what;
        Keys keys;
        const char* first_row;
        int cursor;
    };
    const Case cases[] = {
        {"page down from the first entry", {hl::PAGE_DOWN}, "F18", 18},
        {"page down keeps the cursor within the last entry", join({downs(5), {hl::PAGE_DOWN}}), "F18", 19},
        {"a second page down does nothing", {hl::PAGE_DOWN, hl::PAGE_DOWN}, "F18", 18},
        {"Shift+Down pages too", {hl::shifted(hl::DOWN)}, "F18", 18},
        {"page up from top 18", {hl::PAGE_DOWN, hl::PAGE_UP}, "F00", 0},
        {"page up with top 2 goes to the first entry", join({downs(19), {hl::PAGE_UP}}), "F00", 0},
        {"down past the page scrolls by one", downs(18), "F01", 18},
        {"up above the top scrolls back", join({downs(18), Keys(18, hl::UP)}), "F00", 0},
        {"up at the first entry stays", {hl::UP}, "F00", 0},
        {"down at the last entry stays", downs(25), "F02", 19},
    };
    for (const Case& c : cases) {
        run_until_keys_run_out(c.keys);
        EXPECT_EQ(list_row(0).substr(0, 3), c.first_row) << c.what;
        EXPECT_EQ(cursor_index(), c.cursor) << c.what;
    }
}

TEST_F(DirPaging, page_up_with_top_ten_goes_to_the_first_entry) {
    // Top 10: 27 entries down from the start scroll the list by ten.
    run_until_keys_run_out(join({downs(27), {hl::PAGE_UP}}));
    EXPECT_EQ(list_row(0).substr(0, 3), "F00");
    EXPECT_EQ(cursor_index(), 0);
}

TEST_F(DirScreen, entering_and_leaving_directories_rewrites_the_path) {
    open();
    EXPECT_EQ(run({hl::DOWN, hl::ENTER, hl::ESC}), DIR_EDITOR_LEFT);
    EXPECT_STREQ(path, "\\SUB\\*.*");
    EXPECT_EQ(dir_cluster, sub());
    EXPECT_EQ(hl::text_at(9, 2, 41), "\\SUB\\*.*" + std::string(33, ' '));
    EXPECT_EQ(list_row(0).substr(0, 22), ".                <DIR>");
    EXPECT_EQ(list_row(1).substr(0, 22), "..               <DIR>");

    // Deeper, then ".." by Enter and by BackSpace.
    run({hl::DOWN, hl::DOWN, hl::ENTER, hl::ESC});
    EXPECT_STREQ(path, "\\SUB\\DEEP\\*.*");
    EXPECT_EQ(dir_cluster, deep());
    EXPECT_EQ(list_row(2).substr(0, 12), "LEAF    .TXT");
    run({hl::DOWN, hl::ENTER, hl::ESC});
    EXPECT_STREQ(path, "\\SUB\\*.*");
    EXPECT_EQ(dir_cluster, sub());
    run({hl::BACKSPACE, hl::ESC});
    EXPECT_STREQ(path, "\\*.*");
    EXPECT_EQ(dir_cluster, 0);
    EXPECT_EQ(list_row(0).substr(0, 12), "HELLO   .TXT");
    // The root has no ".." entry: BackSpace does nothing, and "." leaves the directory as it is.
    run({hl::BACKSPACE, hl::ESC});
    EXPECT_EQ(dir_cluster, 0);
    dir_cluster = sub();
    std::strcpy(path, "\\SUB\\*.*");
    run({hl::ENTER, hl::ESC});
    EXPECT_EQ(dir_cluster, sub());
    EXPECT_STREQ(path, "\\SUB\\*.*");
    // Enter on a file does nothing.
    dir_cluster = 0;
    std::strcpy(path, "\\*.*");
    run({hl::ENTER, hl::ESC});
    EXPECT_EQ(dir_cluster, 0);
}

// A damaged directory name that ends in the first byte of a Shift-JIS character: in a path
// that byte takes the backslash after it for its second byte, so no path names what lies
// inside. Entering it would leave a path that names another directory (here the root's
// HELLO.TXT for the one inside); the editor stays where it is, as with a path too deep to hold.
TEST_F(DirScreen, directory_whose_name_no_path_can_hold_is_not_entered) {
    put("/SUB/HELLO.TXT", "the inner one\n");
    open();
    // A backslash or a slash in the name would make two elements of the path out of one.
    for (const char* name : {"SUB\x81    ", "S\\UB    ", "S/UB    "}) {
        patch_entry(0, 1, 0, std::string(name, 8));
        open();
        run({hl::DOWN, hl::ENTER, hl::ESC});
        EXPECT_EQ(dir_cluster, 0) << name;
        EXPECT_STREQ(path, "\\*.*");
        EXPECT_EQ(list_row(0).substr(0, 12), "HELLO   .TXT");
    }
}

TEST_F(DirScreen, stale_cluster_shows_the_root) {
    open();
    const uint16_t file_cluster = start_of(0, "HELLO   TXT");
    const uint16_t stale[] = {file_cluster, 0xFFF, 1, 0xFFFF};
    for (uint16_t cluster : stale) {
        dir_cluster = cluster;
        std::strcpy(path, "\\GONE\\*.*");
        run(quit());
        EXPECT_EQ(dir_cluster, 0) << cluster;
        EXPECT_STREQ(path, "\\*.*");
        EXPECT_EQ(hl::text_at(9, 2, 41), "\\*.*" + std::string(37, ' '));
        EXPECT_EQ(list_row(0).substr(0, 12), "HELLO   .TXT");
    }
}

TEST_F(DirScreen, path_without_a_parent_backslash_goes_to_the_root) {
    open();
    // Path and cluster disagree: the path names no parent.
    dir_cluster = sub();
    std::strcpy(path, "*.*");
    run({hl::BACKSPACE, hl::ESC});
    EXPECT_STREQ(path, "\\*.*");
    EXPECT_EQ(dir_cluster, 0);
}

TEST_F(DirScreen, handoff_cluster_places_the_cursor_and_is_cleared) {
    open();
    dir_cluster = sub();
    std::strcpy(path, "\\SUB\\*.*");
    handoff = start_of(sub(), "INNER   TXT");
    run_until_keys_run_out({});
    EXPECT_EQ(handoff, 0);
    EXPECT_EQ(list_row(0).substr(0, 12), "INNER   .TXT");
    EXPECT_EQ(hl::attr_at(3, 5), 0xF1);
    // A cluster that no entry holds leaves the cursor on the first entry.
    handoff = 0x7FF;
    run_until_keys_run_out({});
    EXPECT_EQ(handoff, 0);
    EXPECT_EQ(list_row(0).substr(0, 2), ". ");
    EXPECT_EQ(hl::attr_at(3, 5), 0x31);
}

// The report hands an entry over by its index with the start it is to have: the check moved the
// entry's first cluster, and the disk's entry still names the old one until Write.
TEST_F(DirScreen, an_entry_handed_over_by_index_is_found_with_the_start_the_check_moved) {
    open();
    dir_cluster = sub();
    std::strcpy(path, "\\SUB\\*.*");
    const uint16_t inner = start_of(sub(), "INNER   TXT");
    session.start_changes.push_back({first_sector_of_cluster(session.params, sub()), 3 * 32, inner, 200});
    handoff = 200;
    handoff_index = 3;
    run_until_keys_run_out({});
    EXPECT_EQ(list_row(0).substr(0, 12), "INNER   .TXT");
    EXPECT_EQ(hl::attr_at(3, 5), 0xF1);
}

TEST_F(DirScreen, fat_needs_a_cluster_of_the_volume) {
    put("/EMPTY.TXT", "");
    open();
    // EMPTY.TXT has cluster 0; "." and ".." of SUB: 0 for "..".
    run_until_keys_run_out({hl::DOWN, hl::DOWN, hl::ch('f')});
    EXPECT_EQ(box_text(NOTICE_ROW), "Irregal cluster number.");
    patch_entry(0, 0, 26, std::string("\x01\x00", 2));
    open();
    run_until_keys_run_out({hl::fn(6)});
    EXPECT_EQ(box_text(NOTICE_ROW), "Irregal cluster number.");
    patch_entry(0, 0, 26, std::string("\x21\x0B", 2));   // the last cluster is 0xB20
    open();
    run_until_keys_run_out({hl::fn(6)});
    EXPECT_EQ(box_text(NOTICE_ROW), "Irregal cluster number.");
}

TEST_F(DirScreen, fat_hands_the_start_cluster_over_and_comes_back_to_it) {
    open();
    EXPECT_EQ(run({hl::DOWN, hl::ch('f')}), DIR_EDITOR_LEFT);
    EXPECT_EQ(handoff, sub());
    EXPECT_EQ(dir_cluster, 0);
    // The menu opens the FAT editor there and then this editor again.
    run_until_keys_run_out({});
    EXPECT_EQ(handoff, 0);
    EXPECT_EQ(list_row(0).substr(0, 3), "SUB");
    EXPECT_EQ(hl::attr_at(3, 5), 0x31);
}

TEST_F(DirScreen, quit_without_writing_reloads_the_fat) {
    open();
    const uint16_t start = start_of(0, "HELLO   TXT");
    const std::vector<uint8_t> before = tavi_test::read_file_bytes(image);
    run({hl::ch('d'), hl::ch('y'), hl::ESC, hl::ch('n')});
    EXPECT_EQ(tavi_test::read_file_bytes(image), before);
    EXPECT_NE(session.fat.at(start), 0);
    EXPECT_FALSE(session.fat_pending);
}

TEST_F(DirScreen, moving_away_without_writing_drops_the_changes) {
    open();
    const uint16_t start = start_of(0, "HELLO   TXT");
    const std::vector<uint8_t> before = tavi_test::read_file_bytes(image);
    // Delete, then Enter on SUB and No: nothing is written, the FAT is loaded again, and
    // leaving SUB later asks nothing.
    run({hl::ch('d'), hl::ch('y'), hl::DOWN, hl::ENTER, hl::ch('n'), hl::BACKSPACE, hl::ESC});
    EXPECT_EQ(tavi_test::read_file_bytes(image), before);
    EXPECT_EQ(dir_cluster, 0);
    EXPECT_NE(session.fat.at(start), 0);
    EXPECT_EQ(hl::keys_left(), 0u);
}

TEST_F(DirScreen, dropping_changes_at_dot_shows_the_disk_again) {
    open();
    dir_cluster = sub();
    std::strcpy(path, "\\SUB\\*.*");
    const uint16_t inner = start_of(sub(), "INNER   TXT");
    // Delete INNER.TXT, Enter on "." and No: the entry is back as the disk holds it, and a
    // Write afterwards has nothing of the dropped Delete to write.
    run({hl::DOWN, hl::DOWN, hl::DOWN, hl::ch('d'), hl::ch('y'), hl::UP, hl::UP, hl::UP, hl::ENTER, hl::ch('n'),
         hl::ch('w'), hl::ch('y'), hl::ESC});
    EXPECT_EQ(hl::keys_left(), 0u);
    EXPECT_EQ(list_row(3).substr(0, 12), "INNER   .TXT");
    EXPECT_EQ(entry_on_disk(sub(), 3).substr(0, 11), "INNER   TXT");
    EXPECT_NE(session.fat.at(inner), 0);
    EXPECT_TRUE(tavi_test::fsck_clean(image));
}

TEST_F(DirScreen, write_asks_even_without_changes_and_stores_both) {
    open();
    const uint16_t start = start_of(0, "HELLO   TXT");
    run({hl::ch('w'), hl::ch('y'), hl::ch('d'), hl::ch('y'), hl::fn(7), hl::ch('y'), hl::ESC});
    EXPECT_EQ(static_cast<uint8_t>(entry_on_disk(0, 0)[0]), 0xE5);
    EXPECT_EQ(session.fat.at(start), 0);
    EXPECT_FALSE(session.fat_pending);
    EXPECT_TRUE(tavi_test::fsck_clean(image));
    EXPECT_EQ(hl::keys_left(), 0u);
}

TEST_F(DirScreen, failed_directory_write_keeps_the_flags_for_the_next_try) {
    open(",badw=19");
    const uint16_t start = start_of(0, "HELLO   TXT");
    run_until_keys_run_out({hl::ch('d'), hl::ch('y'), hl::ch('w'), hl::ch('y')});
    EXPECT_EQ(box_text(NOTICE_ROW), "Can not write directory to disk.");
    // The FAT was not stored either, and Quit asks again.
    open(",badw=19");
    run({hl::ch('d'), hl::ch('y'), hl::ch('w'), hl::ch('y'), hl::ch(' '), hl::ESC, hl::ch('y'), hl::ch(' ')});
    EXPECT_EQ(static_cast<uint8_t>(entry_on_disk(0, 0)[0]), 'H');
    EXPECT_EQ(hl::keys_left(), 0u);
    // After the failed write on Quit the FAT image no longer holds the freed chain as free.
    EXPECT_NE(session.fat.at(start), 0);
    EXPECT_TRUE(tavi_test::fsck_clean(image));
}

TEST_F(DirScreen, failed_fat_store_is_told_and_the_fat_stays_changed) {
    open(",badw=1");
    const uint16_t start = start_of(0, "HELLO   TXT");
    run_until_keys_run_out({hl::ch('d'), hl::ch('y'), hl::ch('w'), hl::ch('y')});
    EXPECT_EQ(box_text(NOTICE_ROW), "Can not write FAT to disk.");
    EXPECT_EQ(static_cast<uint8_t>(entry_on_disk(0, 0)[0]), 0xE5);
    EXPECT_EQ(session.fat.at(start), 0);
    EXPECT_TRUE(session.fat_pending);
}

TEST_F(DirScreen, failed_write_before_entering_a_directory_drops_the_changes) {
    open(",badw=19");
    const uint16_t start = start_of(0, "HELLO   TXT");
    run_until_keys_run_out({hl::ch('d'), hl::ch('y'), hl::DOWN, hl::ENTER, hl::ch('y')});
    EXPECT_EQ(box_text(NOTICE_ROW), "Can not write to disk.");
    open(",badw=19");
    run({hl::ch('d'), hl::ch('y'), hl::DOWN, hl::ENTER, hl::ch('y'), hl::ch(' '), hl::ESC});
    EXPECT_EQ(dir_cluster, sub());
    EXPECT_NE(session.fat.at(start), 0);
    EXPECT_EQ(hl::keys_left(), 0u);
}

TEST_F(DirScreen, write_after_another_path_changed_the_fat_asks_first) {
    open();
    const uint16_t start = start_of(0, "HELLO   TXT");
    // Another path writes a FAT entry (cluster 100h marked as end of chain) while the editor
    // holds a Delete: Yes to the session's question drops the Delete with its FAT change.
    // (Even clusters: the low byte and the low half of the next byte.)
    const auto outside_write = [](uint16_t cluster) {
        return [cluster] {
            std::vector<uint8_t> sector(512);
            ASSERT_EQ(absolute_io(ABS_READ, 0, 1, 1, sector.data()), 0);
            sector[cluster * 3u / 2u] = 0xFF;
            sector[cluster * 3u / 2u + 1u] = static_cast<uint8_t>(sector[cluster * 3u / 2u + 1u] | 0x0F);
            ASSERT_EQ(absolute_io(ABS_WRITE, 0, 1, 1, sector.data()), 0);
        };
    };
    // The question comes with the first key after that write, before its command runs.
    run_until_keys_run_out({hl::ch('d'), hl::ch('y'), hl::ch('w')}, {1, outside_write(0x100)});
    EXPECT_EQ(box_text(QUESTION_ROW), "The FAT on disk has changed.  Drop your FAT changes ?");
    open();
    run({hl::ch('d'), hl::ch('y'), hl::ch('w'), hl::ch('y'), hl::ch('y'), hl::ESC}, {4, outside_write(0x102)});
    EXPECT_EQ(hl::keys_left(), 0u);
    EXPECT_EQ(entry_on_disk(0, 0)[0], 'H');
    EXPECT_NE(session.fat.at(start), 0);
    EXPECT_EQ(session.fat.at(0x102), session.fat.end_of_chain());
}

TEST_F(DirScreen, write_after_another_program_changed_the_directory_asks_first) {
    // A rename waits in the buffer while another program adds a file to the same directory:
    // writing the buffer as it stands would take that file's entry off the disk.
    const Keys rename = join({{hl::ch('r')}, Keys(12, hl::DELETE), hl::type("RENAMED.TXT"), {hl::ENTER}});
    const auto add = [this](const char* name) { return [this, name] { put(name, "added\n"); }; };
    open();
    run_until_keys_run_out(join({rename, {hl::ch('w'), hl::ch('y')}}), {2, add("/NEW1.TXT")});
    EXPECT_EQ(box_text(QUESTION_ROW), "The directory on disk changed.Write over it ?");

    // No and Esc, the answers of a user who is not sure: nothing is written, the other
    // program's file stays, and the list shows what the disk holds.
    const struct {
        hl::ScriptKey answer;
        const char* added;
    } keep_cases[] = {{hl::ch('n'), "/NEW2.TXT"}, {hl::ESC, "/NEW4.TXT"}};
    for (const auto& c : keep_cases) {
        SCOPED_TRACE(c.added);
        open();
        run(join({rename, {hl::ch('w'), hl::ch('y'), c.answer, hl::ESC}}), {4, add(c.added)});
        EXPECT_EQ(hl::keys_left(), 0u);
        EXPECT_EQ(entry_on_disk(0, 0).substr(0, 11), "HELLO   TXT");
        char field[12];
        std::snprintf(field, sizeof field, "%-8.4s%s", c.added + 1, "TXT");
        EXPECT_NE(start_of(0, field), 0xFFFF);
        EXPECT_EQ(list_row(0).substr(0, 12), "HELLO   .TXT");
        EXPECT_TRUE(tavi_test::fsck_clean(image));
    }

    // Yes: the user's directory is written over it; a second Write asks nothing more.
    open();
    run(join({rename, {hl::ch('w'), hl::ch('y'), hl::ch('y'), hl::ch('w'), hl::ch('y'), hl::ESC}}),
        {5, add("/NEW3.TXT")});
    EXPECT_EQ(hl::keys_left(), 0u);
    EXPECT_EQ(entry_on_disk(0, 0).substr(0, 11), "RENAMED TXT");
}

TEST_F(DirScreen, directory_shown_that_another_program_removed_gives_way_to_the_root) {
    // While SUB is listed, another program removes it and gives its cluster to a file: the
    // cluster holds text, no "." and "..". The next key shows the root, as opening the editor
    // on such a cluster does, and no text is listed as entries.
    open();
    const uint16_t cluster = sub();
    const auto reuse = [this, cluster] {
        patch_entry(0, 1, 0, "\xE5");
        patch_image(directory_offset(cluster), std::string(512, '7'));
    };
    run({hl::DOWN, hl::ENTER, hl::DOWN, hl::ESC}, {2, reuse});
    EXPECT_EQ(hl::keys_left(), 0u);
    EXPECT_EQ(dir_cluster, 0);
    EXPECT_STREQ(path, "\\*.*");
    EXPECT_EQ(hl::text_at(9, 2, 6), "\\*.*  ");
    EXPECT_EQ(list_row(0).substr(0, 12), "HELLO   .TXT");
}

TEST_F(DirScreen, subdirectory_chain_that_loops) {
    // SUB's chain is made to loop onto itself: reading ends, and so does every move.
    open();
    const uint16_t cluster = sub();
    loop_onto_itself(cluster);
    open();
    dir_cluster = cluster;
    std::strcpy(path, "\\SUB\\*.*");
    // PgDn to the end of a list that repeats the cluster: every move stays on an entry.
    run(join({Keys(80, hl::PAGE_DOWN), {hl::ESC}}));
    EXPECT_EQ(dir_cluster, cluster);
    EXPECT_EQ(hl::keys_left(), 0u);
    EXPECT_EQ(hl::text_at(73, 7, 5), "    3");   // ".", ".." and DEEP, read once
}

// A full cluster whose chain comes back to itself lists its entries again and again. An edit
// made to one of the later copies has no place of its own on the disk: the write is refused,
// and the FAT change of a Delete there is not stored for an entry that stays on the disk, nor
// the links of an Undel there (they go to the disk only ahead of an entry that is written).
TEST_F(DirScreen, edits_of_a_repeated_entry_of_a_looping_directory_are_not_written) {
    TAVI_REQUIRE_TOOLS("mdel");
    make_full_directory();
    ASSERT_EQ(tavi_test::run_tool("mdel", {"-i", image, "::/FULL/F05"}).status, 0);
    open();
    const uint16_t full = start_of(0, "FULL       ");
    const uint16_t file = start_of(full, "F00        ");
    ASSERT_NE(file, 0xFFFF);
    ASSERT_NE(start_of(full, "\xE5" "05        "), 0xFFFF);
    loop_onto_itself(full);
    const std::vector<uint8_t> bytes = tavi_test::read_file_bytes(image);
    // Entries 18 and 23 are F00 and the deleted F05 read the second time: Delete or Undel
    // there, and Write.
    const struct {
        int entry;
        hl::ScriptKey command;
    } repeated[] = {{18, hl::ch('d')}, {23, hl::ch('U')}};
    for (const auto& edit : repeated) {
        SCOPED_TRACE(edit.entry);
        open();
        dir_cluster = full;
        std::strcpy(path, "\\FULL\\*.*");
        run_until_keys_run_out(join({downs(edit.entry), {edit.command, hl::ch('y'), hl::ch('w'), hl::ch('y')}}));
        EXPECT_EQ(box_text(NOTICE_ROW), "Can not write directory to disk.");
        EXPECT_TRUE(tavi_test::read_file_bytes(image) == bytes) << "nothing written";
    }

    // An edit of the first copy is written, the copies read again after it notwithstanding.
    open();
    run(join({downs(2), {hl::ch('d'), hl::ch('y'), hl::ch('w'), hl::ch('y'), hl::ESC}}));
    EXPECT_EQ(hl::keys_left(), 0u);
    EXPECT_EQ(static_cast<uint8_t>(entry_on_disk(full, 2)[0]), 0xE5);
    FatImage on_disk;
    ASSERT_NE(load_fat(0, session.params, on_disk), -1);
    EXPECT_EQ(on_disk.at(file), 0) << "the chain of the deleted entry is free";
}

// A directory holds up to 65,536 entries, and the editor shows every one of them: the last
// page of 1,502 entries ends with the last file, and the counts take in all of them.
TEST_F(DirScreen, directory_of_more_than_1024_entries_lists_all_of_them) {
    open_big(make_big_directory(big_directory(1500)));
    run(join({Keys(100, hl::PAGE_DOWN), {hl::ESC}}));
    EXPECT_EQ(hl::keys_left(), 0u);
    EXPECT_EQ(hl::text_at(72, 8, 6), "  1500");
    // The last page starts at 1494; its last entry is 1501 (F1499 after "." and "..").
    EXPECT_EQ(list_row(7).substr(0, 12), "F1499   .TXT");
    EXPECT_EQ(list_row(8), std::string(50, ' '));
}

// A Delete of an entry past the 1024th and a Write: the entry and the freed chain reach the
// disk, and the checker finds the volume clean.
TEST_F(DirScreen, delete_past_the_1024th_entry_reaches_the_disk) {
    open_big(make_big_directory(with_list(big_directory(1100), &BigDirectory::with_data, {1078})));
    const tavi_test::ToolRun before = tavi_test::list_dir(image, "/BIG");
    ASSERT_NE(before.output.find("F1078    TXT"), std::string::npos);
    // 60 pages down: the cursor is on entry 1080, F1078.
    run(join({Keys(60, hl::PAGE_DOWN), {hl::ch('d'), hl::ch('y'), hl::ch('w'), hl::ch('y'), hl::ESC}}));
    EXPECT_EQ(hl::keys_left(), 0u);
    const tavi_test::ToolRun listing = tavi_test::list_dir(image, "/BIG");
    EXPECT_EQ(listing.output.find("F1078    TXT"), std::string::npos) << "the deleted entry";
    EXPECT_NE(listing.output.find("F1077    TXT"), std::string::npos);
    EXPECT_NE(listing.output.find("F1099    TXT"), std::string::npos);
    EXPECT_TRUE(tavi_test::fsck_clean(image)) << "the chain is freed with the entry";
}

// cLean packs a directory of more than 1024 entries whole: the live entries behind the
// 1024th move up over the deleted ones before and after it, and the end mark follows the last.
TEST_F(DirScreen, clean_of_a_directory_of_more_than_1024_entries_packs_all_of_it) {
    const uint16_t big = make_big_directory(with_list(big_directory(1500), &BigDirectory::deleted, {3, 1030, 1400}));
    open_big(big);
    run({hl::ch('l'), hl::ch('y'), hl::ch('w'), hl::ch('y'), hl::ESC});
    EXPECT_EQ(hl::keys_left(), 0u);
    EXPECT_EQ(hl::beeps(), 0);
    // 1497 files after "." and "..": entries 0 to 1498, each one in use, then the end mark.
    for (int i = 2; i <= 1498; ++i) {
        const int file = i - 2 + (i - 2 >= 3) + (i - 2 >= 1029) + (i - 2 >= 1398);
        ASSERT_EQ(entry_on_disk(big, i).substr(0, 11), big_file_name({}, file).substr(0, 5) + "   TXT") << "entry " << i;
    }
    EXPECT_EQ(entry_on_disk(big, 1499)[0], '\0');
    const tavi_test::ToolRun listing = tavi_test::list_dir(image, "/BIG");
    EXPECT_NE(listing.output.find("F1499    TXT"), std::string::npos);
    EXPECT_NE(listing.output.find("F1401    TXT"), std::string::npos);
    EXPECT_EQ(listing.output.find("F1400    TXT"), std::string::npos);
    EXPECT_TRUE(tavi_test::fsck_clean(image));
}

// As many entries as a directory can hold: 65,534 files and the dot entries, the last one on
// the last page, and a Rename of it is written where it lies.
TEST_F(DirScreen, directory_of_65536_entries_lists_its_last_entry) {
    const uint16_t big = make_big_directory(big_directory(DIR_MAX_ENTRIES - 2, Wide::YES));
    open_big(big);
    run(join({Keys(3700, hl::PAGE_DOWN), downs(20), {hl::ch('r')}, Keys(12, hl::DELETE), hl::type("LAST.TXT"),
              {hl::ENTER, hl::ch('w'), hl::ch('y'), hl::ESC}}));
    EXPECT_EQ(hl::keys_left(), 0u);
    EXPECT_EQ(hl::text_at(72, 8, 6), " 65534");
    // The last page starts at 65520; its last entry is 65535, where the cursor went down to.
    EXPECT_EQ(list_row(15).substr(0, 12), "LAST    .TXT");
    EXPECT_EQ(list_row(16), std::string(50, ' '));
    EXPECT_EQ(entry_on_disk(big, DIR_MAX_ENTRIES - 1).substr(0, 11), "LAST    TXT");
    EXPECT_EQ(entry_on_disk(big, DIR_MAX_ENTRIES - 2).substr(0, 11), "F65532  TXT");
    const tavi_test::ToolRun listing = tavi_test::list_dir(image, "/BIG");
    EXPECT_NE(listing.output.find("LAST     TXT"), std::string::npos);
    EXPECT_NE(listing.output.find("F65532   TXT"), std::string::npos);
    EXPECT_EQ(listing.output.find("F65533   TXT"), std::string::npos);
}

// A directory as full as a directory can be, with nothing behind it on the disk, is packed as
// any other: the guard against entries behind the buffer does not stand in its way.
TEST_F(DirScreen, clean_of_a_full_directory_of_65536_entries_packs_it) {
    const uint16_t big = make_big_directory(with_list(big_directory(DIR_MAX_ENTRIES - 2, Wide::YES), &BigDirectory::deleted, {100}));
    open_big(big);
    run({hl::ch('l'), hl::ch('y'), hl::ch('w'), hl::ch('y'), hl::ESC});
    EXPECT_EQ(hl::keys_left(), 0u);
    EXPECT_EQ(hl::beeps(), 0);
    EXPECT_EQ(entry_on_disk(big, 102).substr(0, 11), "F00101  TXT");
    EXPECT_EQ(entry_on_disk(big, DIR_MAX_ENTRIES - 2).substr(0, 11), "F65533  TXT");
    EXPECT_EQ(entry_on_disk(big, DIR_MAX_ENTRIES - 1)[0], '\0') << "the end mark behind the last entry";
}

// A damaged chain longer than any directory can be (66,002 entries): the editor holds the first
// 65,536, and writing them back leaves the ones beyond as the disk has them.
TEST_F(DirScreen, directory_of_more_than_65536_entries) {
    const uint16_t big = make_big_directory(big_directory(66000, Wide::YES));
    open_big(big);
    const std::string beyond = entry_on_disk(big, DIR_MAX_ENTRIES + 10);
    ASSERT_EQ(beyond.substr(0, 6), "F65544");
    run(join({Keys(3700, hl::PAGE_DOWN), {hl::ch('r')}, Keys(12, hl::DELETE), hl::type("LAST.TXT"),
              {hl::ENTER, hl::ch('w'), hl::ch('y'), hl::ESC}}));
    EXPECT_EQ(hl::keys_left(), 0u);
    EXPECT_EQ(hl::text_at(72, 8, 6), " 65534");
    // The last page starts at 65520 and its last entry is 65535 (F65533).
    EXPECT_EQ(list_row(15).substr(0, 6), "F65533");
    EXPECT_EQ(list_row(16), std::string(50, ' '));
    // The cursor came down with the pages to entry 65520, F65518.
    EXPECT_EQ(entry_on_disk(big, 65520).substr(0, 11), "LAST    TXT");
    EXPECT_EQ(entry_on_disk(big, DIR_MAX_ENTRIES + 10), beyond);
    EXPECT_EQ(entry_on_disk(big, 66001).substr(0, 6), "F65999");
}

// cLean of a directory larger than the buffer: the entries it does not hold follow on the disk,
// so the slots it would empty must not make an end mark in front of them (they would vanish,
// their chains lost). It rings the bell instead, and Write leaves the directory as it was.
TEST_F(DirScreen, clean_of_a_directory_larger_than_the_buffer_keeps_the_entries_behind_it) {
    const uint16_t big = make_big_directory(with_list(big_directory(66000, Wide::YES), &BigDirectory::deleted, {3}));
    const std::vector<uint8_t> bytes = tavi_test::read_file_bytes(image);
    open_big(big);
    run({hl::ch('l'), hl::ch('w'), hl::ch('y'), hl::ESC});
    EXPECT_EQ(hl::keys_left(), 0u);
    EXPECT_EQ(hl::beeps(), 1);
    EXPECT_TRUE(tavi_test::read_file_bytes(image) == bytes) << "the directory as it was";
}

}  // namespace
}  // namespace dir_test
