// Directory entries whose start cluster waits for the FAT: how they follow later moves of the
// same check. How they reach the disk with the FAT is the volume session's test.
#include <gtest/gtest.h>

#include <vector>

#include "disk/start_changes.h"

namespace disk_test {
namespace {

bool same(const StartChange& a, const StartChange& b) {
    return a.sector == b.sector && a.offset == b.offset && a.from == b.from && a.to == b.to;
}

// A later cluster of the same check moves too: an entry that lies in it follows it into its
// copy (or goes with it when it is cut out), and a start that was the moved cluster becomes
// the copy (or the cluster that follows it).
TEST(StartChanges, a_change_follows_a_later_move_of_its_entry_or_its_start) {
    const struct {
        const char* name;
        uint16_t cluster, copy, next;
        std::vector<StartChange> before, after;
    } cases[] = {
        {"entry in the moved cluster", 40, 90, 41, {{33 + 38, 64, 10, 20}}, {{33 + 88, 64, 10, 20}}},
        {"entry in a cut cluster", 40, 0, 41, {{33 + 38, 64, 10, 20}}, {}},
        {"start is the moved cluster", 20, 91, 21, {{19, 32, 10, 20}}, {{19, 32, 10, 91}}},
        {"start is a cut cluster", 20, 0, 21, {{19, 32, 10, 20}}, {{19, 32, 10, 21}}},
        {"unrelated", 50, 92, 51, {{19, 32, 10, 20}}, {{19, 32, 10, 20}}},
    };
    DriveParams params;   // one sector per cluster, cluster 2 at sector 33
    params.first_data_sector = 33;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<StartChange> changes = c.before;
        follow_moved_cluster(changes, params, c.cluster, c.copy, c.next);
        ASSERT_EQ(changes.size(), c.after.size());
        for (std::size_t i = 0; i < changes.size(); ++i) EXPECT_TRUE(same(changes[i], c.after[i])) << i;
    }
}

TEST(StartChanges, an_entry_changed_twice_keeps_one_change_from_its_disk_value) {
    std::vector<StartChange> changes;
    add_start_change(changes, {19, 32, 10, 20});
    add_start_change(changes, {19, 32, 20, 30});
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_TRUE(same(changes[0], {19, 32, 10, 30}));
    EXPECT_EQ(start_after_changes(10, changes), 30);
    EXPECT_EQ(start_after_changes(11, changes), 11);
}

}  // namespace
}  // namespace disk_test
