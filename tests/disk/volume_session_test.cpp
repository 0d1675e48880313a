// The volume session: opening and reloading a drive whole or not at all, staying level with the
// disk after outside writes, the conflict with unwritten FAT changes, and storing the FAT.
#include <gtest/gtest.h>

#include <memory>

#include "disk/directory.h"
#include "disk/volume_session.h"
#include "disk_test_util.h"
#include "platform/drive/drive_services.h"
#include "platform/terminal/headless.h"
#include "support/small_disk.h"

namespace disk_test {
namespace {

namespace hl = platform::headless;

// A 1.44 MB diskette as A: with HELLO.TXT in 20 clusters of 512 bytes, and the session on it.
class VolumeSessionTest : public DriveTest {
protected:
    void SetUp() override {
        DriveTest::SetUp();
        TAVI_REQUIRE_TOOLS("mkfs.fat", "mcopy");
        image = dir.file("a.img");
        make_volume(image, 1440, "-F 12");
        ASSERT_TRUE(tavi_test::put_bytes(image, "/HELLO.TXT", std::string(10000, 'x')));
        attach(image);
        ASSERT_EQ(open_session(session, 0), SESSION_OK);
    }
    // mcopy writes a file in beside the editor; the child program's end is noted as every
    // child program's is.
    void copy_in_outside(const std::string& name, std::size_t bytes) {
        ASSERT_TRUE(tavi_test::put_bytes(image, name, std::string(bytes, 'o')));
        platform::note_outside_changes();
    }
    std::string image;
    VolumeSession session;
};

constexpr uint32_t CLUSTERS = 2847;
constexpr uint32_t HELLO_CLUSTERS = 20;

TEST_F(VolumeSessionTest, open_fills_parameters_fat_buffers_and_sizes) {
    EXPECT_EQ(session.drive, 0);
    EXPECT_EQ(session.params.bytes_per_sector, 512);
    EXPECT_EQ(session.fat.entries.size(), CLUSTERS + 3u);
    EXPECT_EQ(session.disk_fat.expanded(), session.fat.entries);
    EXPECT_EQ(session.sector_buffer.size(), 513u);
    EXPECT_EQ(session.copy_buffer.size(), 513u);
    EXPECT_EQ(session.cluster_buffer.size(), 512u);
    EXPECT_EQ(session.total_bytes, CLUSTERS * 512u);
    EXPECT_EQ(session.free_bytes, (CLUSTERS - HELLO_CLUSTERS) * 512u);
    EXPECT_FALSE(session.fat_pending);
    EXPECT_FALSE(session_outdated(session));
}

// No drive, a FAT that cannot be read: the session stays as it was, nothing half replaced.
TEST_F(VolumeSessionTest, failed_open_leaves_the_session_whole) {
    const std::string second = dir.file("b.img");
    make_volume(second, 720, "-F 12");
    ASSERT_TRUE(tavi_test::mount('B', second, ",bad=1"));   // its first FAT sector
    session.copy_buffer[0] = 0x5A;
    session.fat.entries[100] = 0x123;
    session.fat_pending = true;
    const VolumeSession before = session;
    const uint8_t* sector_buffer = session.sector_buffer.data();
    EXPECT_EQ(open_session(session, 7), SESSION_NO_DRIVE);
    EXPECT_EQ(open_session(session, 1), SESSION_NO_FAT);
    EXPECT_EQ(session.drive, 0);
    EXPECT_EQ(session.params.highest_cluster, before.params.highest_cluster);
    EXPECT_EQ(session.fat.entries, before.fat.entries);
    EXPECT_EQ(session.disk_fat.expanded(), before.disk_fat.expanded());
    EXPECT_EQ(session.copy_buffer, before.copy_buffer);
    EXPECT_EQ(session.sector_buffer.data(), sector_buffer);
    EXPECT_TRUE(session.fat_pending);
}

TEST_F(VolumeSessionTest, reload_keeps_the_buffers_and_the_copy_of_the_same_size) {
    session.copy_buffer[7] = 0xC7;
    const uint8_t* sector_buffer = session.sector_buffer.data();
    session.fat.entries[100] = 0x123;
    session.fat_pending = true;
    ASSERT_EQ(reload_session(session), SESSION_OK);
    EXPECT_EQ(session.copy_buffer[7], 0xC7);
    EXPECT_EQ(session.sector_buffer.data(), sector_buffer);
    EXPECT_EQ(session.fat.entries[100], 0) << "pending changes are dropped";
    EXPECT_FALSE(session.fat_pending);

    // Another drive is a fresh start: the copy buffer is empty.
    ASSERT_TRUE(tavi_test::mount('B', image, ",ro"));
    ASSERT_EQ(open_session(session, 1), SESSION_OK);
    EXPECT_EQ(session.copy_buffer[7], 0);
}

TEST_F(VolumeSessionTest, refresh_follows_outside_writes) {
    EXPECT_EQ(refresh_session(session), SESSION_CURRENT);

    // A child program that wrote nothing: the count moves, the FAT is the same.
    platform::note_outside_changes();
    EXPECT_TRUE(session_outdated(session));
    EXPECT_EQ(refresh_session(session), SESSION_CURRENT);
    EXPECT_FALSE(session_outdated(session));

    copy_in_outside("/BIG.DAT", 500000);   // 977 clusters
    EXPECT_EQ(refresh_session(session), SESSION_RELOADED);
    EXPECT_EQ(session.free_bytes, (CLUSTERS - HELLO_CLUSTERS - 977) * 512u);
    EXPECT_EQ(session.disk_fat.expanded(), session.fat.entries);
    EXPECT_FALSE(session_outdated(session));
}

TEST_F(VolumeSessionTest, pending_changes_meet_a_changed_disk_as_a_conflict) {
    session.fat.entries[2000] = 0xFFF;
    session.fat_pending = true;
    copy_in_outside("/BIG.DAT", 5000);
    const std::vector<uint32_t> mine = session.fat.entries;
    EXPECT_EQ(refresh_session(session), SESSION_CONFLICT);
    EXPECT_EQ(session.fat.entries, mine) << "nothing is dropped without the user";
    EXPECT_TRUE(session_outdated(session));

    // Kept: the disk's FAT is the one seen now; the conflict is not raised again. The kept
    // image holds the change made here and, everywhere else, the chain mcopy wrote.
    ASSERT_EQ(keep_session_fat(session), 1);
    EXPECT_EQ(session.fat.entries[2000], 0xFFF);
    std::vector<uint32_t> expected = session.disk_fat.expanded();
    expected[2000] = 0xFFF;
    EXPECT_EQ(session.fat.entries, expected);
    EXPECT_NE(session.fat.entries, mine) << "BIG.DAT's chain is not freed";
    EXPECT_EQ(session.free_bytes, (CLUSTERS - HELLO_CLUSTERS - 10 - 1) * 512u);
    EXPECT_TRUE(session.fat_pending);
    EXPECT_EQ(refresh_session(session), SESSION_CURRENT);
}

// The user keeps a change to an entry that the other program changed too: neither value can
// be written without crossing a chain with a file that names it, so nothing is kept or stored.
TEST_F(VolumeSessionTest, a_kept_change_to_an_entry_the_disk_changed_too_is_never_written) {
    session.fat.entries[HELLO_CLUSTERS + 2] = 0xFF7;   // the first cluster mcopy will take
    session.fat_pending = true;
    copy_in_outside("/BIG.DAT", 5000);
    ASSERT_EQ(refresh_session(session), SESSION_CONFLICT);
    const std::vector<uint32_t> mine = session.fat.entries;
    const std::vector<uint8_t> on_disk = read_bytes(image);
    EXPECT_EQ(keep_session_fat(session), 0);
    EXPECT_EQ(session.fat.entries, mine) << "the user's changes stay in memory";
    EXPECT_TRUE(session_outdated(session));
    EXPECT_EQ(store_session_fat(session), -1);
    EXPECT_EQ(read_bytes(image), on_disk);
    EXPECT_EQ(tavi_test::read_back(image, "/BIG.DAT").output, std::string(5000, 'o'));

    // Asked, the user keeps them: told, and still nothing is written.
    hl::start({hl::ch('n'), hl::ENTER});
    EXPECT_EQ(bring_session_level(session), SESSION_CONFLICT);
    EXPECT_EQ(hl::keys_left(), 0u);
    EXPECT_EQ(store_session_fat(session), -1);
    EXPECT_EQ(read_bytes(image), on_disk);
}

// Both sides allocate first fit: the chain undeleted here and the file another program wrote
// take the same clusters with the same values. That is a conflict like any other.
TEST_F(VolumeSessionTest, the_same_change_on_both_sides_is_a_conflict) {
    const uint32_t first = HELLO_CLUSTERS + 2;   // the first cluster mcopy will take
    session.fat.entries[first] = static_cast<uint16_t>(first + 1);
    session.fat.entries[first + 1] = 0xFFF;
    session.fat_pending = true;
    copy_in_outside("/BIG.DAT", 1000);
    ASSERT_EQ(refresh_session(session), SESSION_CONFLICT);
    ASSERT_EQ(session.fat.entries[first], session.fat.at(first));
    EXPECT_EQ(keep_session_fat(session), 0);
    EXPECT_EQ(store_session_fat(session), -1);

    // Asked and kept: told once; the next look asks nothing until the disk changes again.
    hl::start({hl::ch('n'), hl::ENTER});
    EXPECT_EQ(bring_session_level(session), SESSION_CONFLICT);
    hl::start({});
    EXPECT_EQ(bring_session_level(session), SESSION_CONFLICT);
    copy_in_outside("/MORE.DAT", 100);
    hl::start({hl::ch('y')});
    EXPECT_EQ(bring_session_level(session), SESSION_RELOADED);
    EXPECT_EQ(hl::keys_left(), 0u);
}

// A screen's layer over changes another screen left unwritten: it stores and drops its own.
TEST_F(VolumeSessionTest, a_layer_stores_and_drops_only_its_own_changes) {
    const std::vector<uint32_t> disk = session.disk_fat.expanded();
    session.fat.entries[2000] = 0xFFF;   // held: the FAT editor's unwritten edit
    session.fat.entries[3] = 0x123;      // held, inside HELLO's chain
    session.fat_pending = true;
    open_fat_layer(session);
    EXPECT_FALSE(layer_fat_changed(session));
    EXPECT_TRUE(other_fat_pending(session));
    session.fat.entries[2100] = 0xFFF;   // the screen's own
    session.fat.entries[3] = 0;          // the screen's own, over a held value
    EXPECT_TRUE(layer_fat_changed(session));

    drop_layer_fat(session);
    EXPECT_EQ(session.fat.entries[2100], 0);
    EXPECT_EQ(session.fat.entries[3], 0x123) << "the held value, not the disk's";
    EXPECT_EQ(session.fat.entries[2000], 0xFFF);
    EXPECT_TRUE(session.fat_pending);

    session.fat.entries[2100] = 0xFFF;
    ASSERT_EQ(store_layer_fat(session, HeldChanges::LEAVE_UNWRITTEN), 1);
    FatImage on_disk;
    allocate_fat_image(session.params, on_disk);
    ASSERT_NE(load_fat(0, session.params, on_disk), -1);
    std::vector<uint32_t> expected = disk;
    expected[2100] = 0xFFF;
    EXPECT_EQ(on_disk.entries, expected) << "only the screen's entry reached the disk";
    EXPECT_EQ(session.fat.entries[2000], 0xFFF);
    EXPECT_TRUE(session.fat_pending);
    EXPECT_TRUE(other_fat_pending(session));

    ASSERT_EQ(store_layer_fat(session, HeldChanges::WRITE_TOO), 1);
    ASSERT_NE(load_fat(0, session.params, on_disk), -1);
    EXPECT_EQ(on_disk.entries, session.fat.entries);
    EXPECT_FALSE(session.fat_pending);
    close_fat_layer(session);
}

// A layer's links go to the disk ahead of its frees, and neither step writes the held changes
// or loses track of them: after the links, only the frees are the layer's, and a held entry the
// layer linked anew is the disk's.
TEST_F(VolumeSessionTest, a_layers_links_go_first_and_its_frees_and_the_held_changes_stay_pending) {
    const uint32_t end = session.fat.end_of_chain();
    session.fat.entries[2000] = end;     // held: the FAT editor's unwritten link
    session.fat.entries[2010] = end;     // held, then linked on by the layer
    session.fat.entries[4] = 0;          // held: a free inside HELLO's chain
    session.fat_pending = true;
    open_fat_layer(session);
    session.fat.entries[2100] = 2101;    // the layer's chain 2100, 2101
    session.fat.entries[2101] = end;
    session.fat.entries[2010] = 2011;
    session.fat.entries[2011] = end;
    session.fat.entries[21] = 0;         // the layer frees HELLO's last cluster ...
    session.fat.entries[20] = end;       // ... and ends the chain before it
    const std::vector<uint32_t> disk = session.disk_fat.expanded();
    FatImage on_disk;
    allocate_fat_image(session.params, on_disk);

    ASSERT_EQ(store_layer_links(session), 1);
    ASSERT_NE(load_fat(0, session.params, on_disk), -1);
    std::vector<uint32_t> expected = disk;
    for (const uint32_t c : {2100u, 2101u, 2010u, 2011u, 20u}) expected[c] = session.fat.at(c);
    EXPECT_EQ(on_disk.entries, expected) << "the links alone reached the disk";
    EXPECT_EQ(session.disk_fat.expanded(), expected);
    EXPECT_TRUE(layer_fat_changed(session)) << "the free is still the layer's";
    EXPECT_TRUE(other_fat_pending(session));
    EXPECT_TRUE(session.fat_pending);
    // Nothing is left of the links to write: a second call writes nothing.
    const std::vector<uint8_t> bytes = read_bytes(image);
    ASSERT_EQ(store_layer_links(session), 1);
    EXPECT_TRUE(read_bytes(image) == bytes);

    // Dropped now, the layer's free goes back; its links are the disk's, the held ones stay.
    VolumeSession dropped = session;
    drop_layer_fat(dropped);
    EXPECT_EQ(dropped.fat.at(21), disk[21]);
    EXPECT_EQ(dropped.fat.at(2010), 2011u);
    EXPECT_EQ(dropped.fat.at(2000), end);
    EXPECT_EQ(dropped.fat.at(4), 0u);

    ASSERT_EQ(store_layer_fat(session, HeldChanges::LEAVE_UNWRITTEN), 1);
    ASSERT_NE(load_fat(0, session.params, on_disk), -1);
    expected[21] = 0;
    EXPECT_EQ(on_disk.entries, expected) << "then the free, and still none of the held changes";
    EXPECT_FALSE(layer_fat_changed(session));
    EXPECT_TRUE(other_fat_pending(session));
    EXPECT_TRUE(session.fat_pending);
    close_fat_layer(session);
}

// A block device keeps no stamp of another program's writes: the session looks at the disk
// itself before it writes, and a FAT changed there is never written over unseen.
TEST_F(VolumeSessionTest, another_programs_write_to_a_block_device_is_noticed) {
    tavi_test::LoopDevice loop(image);
    if (!loop.ok()) GTEST_SKIP() << loop.why();
    ASSERT_TRUE(tavi_test::mount('A', loop.path()));
    ASSERT_EQ(open_session(session, 0), SESSION_OK);
    EXPECT_EQ(refresh_session(session), SESSION_CURRENT);
    // Another program marks cluster 2000 (an even one: its low byte and the next byte's low
    // half) as the end of a chain in the first FAT copy, through the device.
    const std::size_t at = 512 + 2000 * 3 / 2;
    std::vector<uint8_t> bytes = read_region(loop.path(), at, 2);
    bytes[0] = 0xFF;
    bytes[1] = static_cast<uint8_t>(bytes[1] | 0x0F);
    write_region(loop.path(), at, bytes);
    session.fat.entries[2001] = 0xFFF;
    session.fat_pending = true;
    EXPECT_TRUE(session_outdated(session));
    EXPECT_EQ(store_session_fat(session), -1) << "the other program's entry is not written over";
    EXPECT_EQ(refresh_session(session), SESSION_CONFLICT);
    platform::clear_drives();
}

// The question of bring_session_level: yes drops the changes, no keeps them.
TEST_F(VolumeSessionTest, bring_level_asks_before_dropping_pending_changes) {
    struct Case {
        char answer;
        int result;
        uint16_t entry_2000;
    };
    for (const Case c : {Case{'y', SESSION_RELOADED, 0}, Case{'n', SESSION_KEPT, 0xFFF}}) {
        SCOPED_TRACE(c.answer);
        ASSERT_EQ(reload_session(session), SESSION_OK);
        session.fat.entries[2000] = 0xFFF;
        session.fat_pending = true;
        copy_in_outside(c.answer == 'y' ? "/YES.DAT" : "/NO.DAT", 5000);
        hl::start({hl::ch(c.answer)});
        EXPECT_EQ(bring_session_level(session), c.result);
        EXPECT_EQ(session.fat.entries[2000], c.entry_2000);
        EXPECT_EQ(session.fat_pending, c.answer == 'n');
        EXPECT_FALSE(session_outdated(session));
    }
}

// A boot sector rewritten to another geometry (a 1.44 MB volume of 1024-byte sectors, its
// reserved sectors as given). Reading the parameters makes the drive table transfer sectors of
// the new size, so whatever call meets the new geometry, the session follows it at once.
class NewGeometry : public VolumeSessionTest {
protected:
    void rewrite_boot_sector(uint16_t reserved_sectors = 1) {
        const std::string wide = dir.file("wide.img");
        make_volume(wide, 1440, "-F 12 -S 1024");
        std::vector<uint8_t> boot = read_region(wide, 0, 512);
        boot[0x0E] = static_cast<uint8_t>(reserved_sectors);
        boot[0x0F] = static_cast<uint8_t>(reserved_sectors >> 8);
        write_region(image, 0, boot);
        platform::note_outside_changes();
    }
};

TEST_F(NewGeometry, pending_changes_of_the_old_geometry_are_neither_kept_nor_stored) {
    enum class Call { STORE, KEEP, BRING };
    for (const Call call : {Call::STORE, Call::KEEP, Call::BRING}) {
        SCOPED_TRACE(static_cast<int>(call));
        attach(image);
        ASSERT_EQ(open_session(session, 0), SESSION_OK);
        const std::vector<uint8_t> original = read_bytes(image);
        session.fat.entries[2000] = 0xFFF;
        session.fat_pending = true;
        const uint64_t loads = session.loads;
        rewrite_boot_sector();
        const std::vector<uint8_t> on_disk = read_bytes(image);
        switch (call) {
        case Call::STORE: EXPECT_EQ(store_session_fat(session), -1); break;
        case Call::KEEP: EXPECT_EQ(keep_session_fat(session), -1); break;
        case Call::BRING:
            hl::start({hl::ENTER});
            EXPECT_EQ(bring_session_level(session), SESSION_RELOADED);
            EXPECT_EQ(hl::keys_left(), 0u) << "the user is told";
            break;
        }
        EXPECT_EQ(read_bytes(image), on_disk) << "nothing was written";
        EXPECT_EQ(session.params.bytes_per_sector, 1024);
        EXPECT_EQ(session.sector_buffer.size(), 1025u);
        EXPECT_EQ(session.cluster_buffer.size(), 1024u);
        EXPECT_FALSE(session.fat_pending);
        EXPECT_EQ(session.loads, loads + 1);
        EXPECT_FALSE(session_outdated(session));
        write_bytes(image, original);
    }
}

// The new geometry's FAT cannot be read: the session keeps no buffer of the old size.
TEST_F(NewGeometry, a_geometry_that_cannot_be_loaded_leaves_no_buffers) {
    rewrite_boot_sector(40);
    attach(image, "bad=40");   // 512-byte sector 40 is data; 1024-byte sector 40 the new FAT
    ASSERT_EQ(session.params.bytes_per_sector, 512);
    platform::note_outside_changes();
    EXPECT_EQ(refresh_session(session), SESSION_FAILED);
    EXPECT_EQ(session.params.bytes_per_sector, 1024);
    EXPECT_EQ(session.params.reserved_sectors, 40);
    EXPECT_TRUE(session.sector_buffer.empty());
    EXPECT_TRUE(session.copy_buffer.empty());
    EXPECT_TRUE(session.fat.entries.empty());
    EXPECT_EQ(session.free_bytes, 0u);
}

// A tool wrote the FAT since the session saw it: a store would undo the tool's work unseen.
TEST_F(VolumeSessionTest, store_refuses_to_write_over_an_unseen_fat_change) {
    session.fat.entries[2000] = 0xFFF;
    session.fat_pending = true;
    copy_in_outside("/BIG.DAT", 5000);
    const std::vector<uint8_t> on_disk = read_bytes(image);
    EXPECT_EQ(store_session_fat(session), -1);
    EXPECT_EQ(read_bytes(image), on_disk);

    // Once the user chose to keep the changes, they are written, and so is the tool's chain:
    // the disk reads back BIG.DAT whole.
    ASSERT_EQ(keep_session_fat(session), 1);
    EXPECT_EQ(store_session_fat(session), 1);
    EXPECT_FALSE(session.fat_pending);
    FatImage back;
    ASSERT_EQ(load_fat(0, session.params, back), 0);   // 12-bit
    EXPECT_EQ(back.entries[2000], 0xFFF);
    EXPECT_EQ(tavi_test::read_back(image, "/BIG.DAT").output, std::string(5000, 'o'));

    // A count that moved with the FAT unchanged does not stand in the way.
    platform::note_outside_changes();
    EXPECT_EQ(store_session_fat(session), 1);
}

TEST_F(VolumeSessionTest, store_writes_both_copies_and_makes_the_session_level) {
    free_chain(2, session.params.highest_cluster, session.fat);   // HELLO.TXT
    session.fat_pending = true;
    ASSERT_EQ(store_session_fat(session), 1);
    EXPECT_FALSE(session.fat_pending);
    EXPECT_EQ(session.disk_fat.expanded(), session.fat.entries);
    EXPECT_EQ(session.free_bytes, CLUSTERS * 512u);
    EXPECT_FALSE(session_outdated(session));
    FatImage again;
    allocate_fat_image(session.params, again);
    ASSERT_GE(load_fat(0, session.params, again), 0);
    EXPECT_EQ(again.entries, session.fat.entries);
}

// A change of HELLO.TXT's start cluster (the root's first entry) from 2 to 100, with the FAT
// change that goes with it: the first cluster copied to 100 and marked bad.
void move_hello_start(VolumeSession& session) {
    session.fat.entries[100] = session.fat.entries[2];
    session.fat.entries[2] = session.fat.bad_cluster_mark();
    session.fat_pending = true;
    session.start_changes.push_back({session.params.root_dir_sector, 0, 2, 100});
}

uint16_t root_start(const VolumeSession& session, int index) {
    const auto held = std::make_unique<DirBuffer>();   // 2 MB: on the heap
    DirBuffer& buffer = *held;
    int last = -1;
    read_directory(session.drive, session.params, 0, last, session.fat, buffer);
    return buffer.entries[static_cast<std::size_t>(index)].start_cluster();
}

// Entries whose start cluster the check moved wait with the FAT changes: a store writes them,
// a reload drops them, and the entries beside them in the sector stay as they are.
TEST_F(VolumeSessionTest, moved_starts_reach_the_disk_with_the_fat_and_are_dropped_with_it) {
    ASSERT_TRUE(tavi_test::put_bytes(image, "/B.TXT", "b"));
    platform::note_outside_changes();
    ASSERT_EQ(reload_session(session), SESSION_OK);
    const uint16_t b_start = root_start(session, 1);
    move_hello_start(session);
    ASSERT_EQ(reload_session(session), SESSION_OK);
    EXPECT_TRUE(session.start_changes.empty());
    EXPECT_EQ(root_start(session, 0), 2);

    move_hello_start(session);
    ASSERT_EQ(store_session_fat(session), 1);
    EXPECT_EQ(root_start(session, 0), 100);
    EXPECT_EQ(root_start(session, 1), b_start);
    EXPECT_TRUE(session.start_changes.empty());
    EXPECT_FALSE(session_outdated(session));
}

// Between the check and the Write the entry may be written by someone else: deleted, or given
// another start. Such an entry no longer names the moved cluster and is left alone; one that
// holds the new start already is not written again.
TEST_F(VolumeSessionTest, a_moved_start_whose_entry_was_written_since_is_left_alone) {
    const StartChange change{session.params.root_dir_sector, 0, 2, 100};
    const struct {
        const char* name;
        uint8_t first_byte;
        uint16_t start;
        uint16_t after;
    } cases[] = {
        {"holds from", 'H', 2, 100},
        {"holds to already", 'H', 100, 100},
        {"given another start", 'H', 7, 7},
        {"deleted", 0xE5, 2, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> sector(512);
        ASSERT_EQ(absolute_io(ABS_READ, 0, change.sector, 1, sector.data()), 0);
        sector[0] = c.first_byte;
        sector[26] = static_cast<uint8_t>(c.start);
        sector[27] = static_cast<uint8_t>(c.start >> 8);
        ASSERT_EQ(absolute_io(ABS_WRITE, 0, change.sector, 1, sector.data()), 0);
        ASSERT_EQ(write_start_changes(0, session.params, {change}), 1);
        ASSERT_EQ(absolute_io(ABS_READ, 0, change.sector, 1, sector.data()), 0);
        EXPECT_EQ(sector[0], c.first_byte);
        EXPECT_EQ(sector[26] | sector[27] << 8, c.after);
    }
}

// The entries go to the disk before the FAT, so an entry that cannot be written keeps the FAT
// from the disk too: nothing is written, and the changes stay pending.
TEST_F(VolumeSessionTest, a_moved_start_that_cannot_be_written_keeps_the_fat_from_the_disk) {
    attach(image, "badw=" + std::to_string(session.params.root_dir_sector));
    ASSERT_EQ(open_session(session, 0), SESSION_OK);
    move_hello_start(session);
    const std::vector<uint8_t> before = read_bytes(image);
    EXPECT_EQ(store_session_fat(session), -1);
    EXPECT_TRUE(read_bytes(image) == before);
    EXPECT_TRUE(session.fat_pending);
    EXPECT_EQ(session.start_changes.size(), 1u);
}

// A salvage command's new entry for a free root slot, and a FAT entry for the chain it names.
PendingEntry new_root_entry(VolumeSession& session) {
    PendingEntry entry;
    entry.sector = session.params.root_dir_sector;
    entry.offset = 32;
    std::vector<uint8_t> sector(512);
    EXPECT_EQ(absolute_io(ABS_READ, 0, entry.sector, 1, sector.data()), 0);
    std::copy(sector.begin() + 32, sector.begin() + 64, entry.as_read.begin());
    const char name[] = "NEW     TXT";
    std::copy(name, name + 11, entry.bytes.begin());
    entry.bytes[26] = 100;
    entry.bytes[28] = 1;
    session.fat.entries[100] = session.fat.end_of_chain();
    session.fat_pending = true;
    return entry;
}

std::vector<uint8_t> root_slot(uint32_t sector, int slot) {
    std::vector<uint8_t> bytes(512);
    EXPECT_EQ(absolute_io(ABS_READ, 0, sector, 1, bytes.data()), 0);
    return {bytes.begin() + slot * 32, bytes.begin() + slot * 32 + 32};
}

// Entries a salvage command made wait with the FAT: a reload drops them with it, a store writes
// them after it.
TEST_F(VolumeSessionTest, pending_entries_reach_the_disk_with_the_fat_and_go_with_a_reload) {
    const std::vector<uint8_t> free_slot = root_slot(session.params.root_dir_sector, 1);
    add_pending_entry(session.pending_entries, new_root_entry(session));
    ASSERT_EQ(reload_session(session), SESSION_OK);
    EXPECT_TRUE(session.pending_entries.empty());
    EXPECT_EQ(session.fat.at(100), 0);
    EXPECT_TRUE(root_slot(session.params.root_dir_sector, 1) == free_slot);

    const PendingEntry entry = new_root_entry(session);
    add_pending_entry(session.pending_entries, entry);
    ASSERT_EQ(store_session_fat(session), 1);
    EXPECT_TRUE(session.pending_entries.empty());
    EXPECT_TRUE(root_slot(session.params.root_dir_sector, 1) ==
                std::vector<uint8_t>(entry.bytes.begin(), entry.bytes.end()));
    EXPECT_EQ(root_start(session, 0), 2);
    FatImage disk;
    allocate_fat_image(session.params, disk);
    ASSERT_EQ(load_fat(0, session.params, disk), 0);
    EXPECT_EQ(disk.at(100), disk.end_of_chain());
}

// The entry was worked out from the directory as it was read: when another path wrote that
// slot since, the store writes nothing at all, FAT included, and the changes stay pending.
TEST_F(VolumeSessionTest, a_pending_entry_whose_slot_was_written_since_writes_nothing) {
    add_pending_entry(session.pending_entries, new_root_entry(session));
    ASSERT_TRUE(tavi_test::put_bytes(image, "/OTHER.TXT", "o"));
    platform::note_outside_changes();
    ASSERT_EQ(keep_session_fat(session), 1);
    const std::vector<uint8_t> before = read_bytes(image);
    EXPECT_EQ(store_session_fat(session), -1);
    EXPECT_TRUE(read_bytes(image) == before);
    EXPECT_TRUE(session.fat_pending);
    EXPECT_EQ(session.pending_entries.size(), 1u);
}

// The FAT goes first: a store stopped at the entry leaves the new chain lost (a checker claims
// it), never an entry naming a cluster the disk's FAT calls free.
TEST_F(VolumeSessionTest, the_fat_goes_to_the_disk_before_the_entries_that_name_its_chains) {
    const std::vector<uint8_t> free_slot = root_slot(session.params.root_dir_sector, 1);
    attach(image, "badw=" + std::to_string(session.params.root_dir_sector));
    ASSERT_EQ(open_session(session, 0), SESSION_OK);
    add_pending_entry(session.pending_entries, new_root_entry(session));
    EXPECT_EQ(store_session_fat(session), -1);
    EXPECT_TRUE(root_slot(session.params.root_dir_sector, 1) == free_slot);
    FatImage disk;
    allocate_fat_image(session.params, disk);
    ASSERT_EQ(load_fat(0, session.params, disk), 0);
    EXPECT_EQ(disk.at(100), disk.end_of_chain());
}

// A relink that needed no FAT change leaves entries alone pending. Another screen that stores
// its own FAT changes leaves them unwritten and still pending, so that no reload drops them
// unasked; the FAT editor's Write writes them.
TEST_F(VolumeSessionTest, pending_entries_stay_pending_when_another_screen_stores_its_own_fat) {
    const std::vector<uint8_t> free_slot = root_slot(session.params.root_dir_sector, 1);
    PendingEntry entry = new_root_entry(session);
    session.fat.entries[100] = 0;
    add_pending_entry(session.pending_entries, entry);
    open_fat_layer(session);
    session.fat.entries[200] = session.fat.end_of_chain();
    ASSERT_EQ(store_layer_fat(session, HeldChanges::LEAVE_UNWRITTEN), 1);
    close_fat_layer(session);
    EXPECT_TRUE(session.fat_pending);
    EXPECT_EQ(session.pending_entries.size(), 1u);
    EXPECT_TRUE(root_slot(session.params.root_dir_sector, 1) == free_slot);
    ASSERT_EQ(store_session_fat(session), 1);
    EXPECT_TRUE(root_slot(session.params.root_dir_sector, 1) ==
                std::vector<uint8_t>(entry.bytes.begin(), entry.bytes.end()));
}

// A relink that needed no FAT change leaves entries alone pending; another screen that drops
// its own FAT changes leaves them pending still, so that Quit asks for them and no reload drops
// them unasked.
TEST_F(VolumeSessionTest, pending_entries_stay_pending_when_another_screen_drops_its_own_fat) {
    PendingEntry entry = new_root_entry(session);
    session.fat.entries[100] = 0;
    add_pending_entry(session.pending_entries, entry);
    open_fat_layer(session);
    session.fat.entries[200] = session.fat.end_of_chain();
    drop_layer_fat(session);
    close_fat_layer(session);
    EXPECT_TRUE(session.fat_pending);
    EXPECT_EQ(session.pending_entries.size(), 1u);
}

// A sector that cannot be read is never patched and written back: the store stops before the
// FAT, and the changes stay pending.
TEST_F(VolumeSessionTest, a_pending_entry_whose_sector_cannot_be_read_writes_nothing) {
    add_pending_entry(session.pending_entries, new_root_entry(session));
    attach(image, "bad=" + std::to_string(session.params.root_dir_sector));
    const std::vector<uint8_t> before = read_bytes(image);
    EXPECT_EQ(store_session_fat(session), -1);
    EXPECT_TRUE(read_bytes(image) == before);
    EXPECT_TRUE(session.fat_pending);
    EXPECT_EQ(session.pending_entries.size(), 1u);
    attach(image);
    EXPECT_EQ(store_session_fat(session), 1);   // readable again: the same changes go
}

// A store stopped between two sectors of entries (the first written, the second not) leaves the
// FAT and the first entry on the disk and both entries pending. Once the second sector takes
// writes again, Write writes the rest: the entry already holding its new bytes is no change
// made behind the session's back.
TEST_F(VolumeSessionTest, a_store_stopped_after_some_entries_can_be_written_again) {
    const uint32_t second = session.params.root_dir_sector + 1;
    attach(image, "badw=" + std::to_string(second));
    ASSERT_EQ(open_session(session, 0), SESSION_OK);
    const PendingEntry first = new_root_entry(session);
    PendingEntry next = first;
    next.sector = second;
    next.offset = 0;
    const std::vector<uint8_t> free_slot = root_slot(second, 0);
    std::copy(free_slot.begin(), free_slot.end(), next.as_read.begin());
    next.bytes[0] = 'M';
    add_pending_entry(session.pending_entries, first);
    add_pending_entry(session.pending_entries, next);
    EXPECT_EQ(store_session_fat(session), -1);
    EXPECT_TRUE(root_slot(first.sector, 1) == std::vector<uint8_t>(first.bytes.begin(), first.bytes.end()));
    EXPECT_TRUE(root_slot(second, 0) == free_slot);
    EXPECT_TRUE(session.fat_pending);
    ASSERT_EQ(session.pending_entries.size(), 2u);

    attach(image);
    ASSERT_EQ(store_session_fat(session), 1);
    EXPECT_TRUE(root_slot(second, 0) == std::vector<uint8_t>(next.bytes.begin(), next.bytes.end()));
    EXPECT_TRUE(session.pending_entries.empty());
    EXPECT_FALSE(session.fat_pending);
}

}  // namespace
}  // namespace disk_test
