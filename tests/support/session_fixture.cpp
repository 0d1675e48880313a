/*
 * Makes a FAT image, mounts it and opens a session on it; load mounts the path that make_volume
 * stores.
 */
#include "support/session_fixture.h"

#include "platform/drive/drive_setup.h"

namespace tavi_test {

void SessionTest::TearDown() {
    // The session goes before the base class clears the drives under it.
    session = VolumeSession{};
    VolumeTest::TearDown();
}

void SessionTest::make_volume(unsigned size_kb, const std::string& options) {
    image = dir.file("volume.img");
    ASSERT_TRUE(make_fat_image(image, size_kb, options));
}

void SessionTest::load(const std::string& mount_options) {
    platform::clear_drives();
    ASSERT_TRUE(mount('A', image, mount_options));
    ASSERT_EQ(open_session(session, 0), SESSION_OK);
}

}  // namespace tavi_test
