// Scripts of keys for the headless front-end, built from parts.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <vector>

#include "platform/terminal/headless.h"

namespace tavi_test {

using Keys = std::vector<platform::headless::ScriptKey>;

// The parts one after the other.
inline Keys join(std::initializer_list<Keys> parts) {
    Keys all;
    for (const Keys& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

// One key times times.
inline Keys repeat(platform::headless::ScriptKey key, int times) {
    return Keys(static_cast<std::size_t>(times), key);
}

}  // namespace tavi_test
