// The base of the screen fixtures: a volume image made by mkfs.fat in the test's folder, mounted
// as drive A: with a volume session over it, and another program's write run while a screen's
// script of keys is played.
#pragma once

#include <cstddef>
#include <functional>
#include <string>

#include "disk/volume_session.h"
#include "support/volume.h"

namespace tavi_test {

// Another path writing the disk while a screen runs: the write happens when that many keys of
// the script are left.
struct Outside {
    std::size_t keys_left = 0;
    std::function<void()> write;
};

class SessionTest : public VolumeTest {
protected:
    void TearDown() override;
    // mkfs.fat into image ("volume.img" in the test's folder) with the options given.
    void make_volume(unsigned size_kb, const std::string& options);
    // Mounts image as A: with options (",bad=5") and opens the session on it.
    void load(const std::string& mount_options = "");

    std::string image;
    VolumeSession session;
};

}  // namespace tavi_test
