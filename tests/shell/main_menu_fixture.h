// Shared pieces of the main menu, command and launcher tests: a headless run of the main menu,
// a saved and restored menu block, and a command processor that records what it was asked.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "platform/process/launcher_area.h"
#include "platform/terminal/headless.h"
#include "shell/main_menu.h"
#include "shell/viewers/menu_block.h"
#include "support/environment.h"
#include "support/volume.h"

namespace shell_test {

using tavi_test::SavedVariable;
using tavi_test::write_script;

namespace headless = platform::headless;

struct MenuRun {
    int status = -1;
    bool exhausted = false;   // the script ran out while the menu waited: the screen is as it stood
};

// outside, when given, runs once while that many keys of the script are left (an outside
// program writing the disk at that point).
struct OutsideWrite {
    std::size_t keys_left = 0;
    std::function<void()> write;
};

inline MenuRun run_main_menu(const std::vector<headless::ScriptKey>& keys,
                             std::vector<const char*> arguments = {"/opt/tavi/tavi"},
                             const OutsideWrite& outside = {}) {
    headless::start(keys);
    if (outside.write) headless::run_when_keys_left(outside.keys_left, outside.write);
    headless::set_idle_poll_limit(10000);   // screens that poll for Shift give up soon after the script
    MenuRun run;
    try {
        run.status = main_menu(static_cast<int>(arguments.size()), arguments.data());
    } catch (const headless::ScriptExhausted&) {
        run.exhausted = true;
    }
    return run;
}

// Writes text into a label or command slot, then the zero byte.
inline void set_slot(std::size_t offset, std::size_t chars, const std::string& text) {
    ASSERT_LE(text.size(), chars);
    std::memcpy(menu_block + offset, text.data(), text.size());
    menu_block[offset + text.size()] = 0;
}
inline void set_label(int index, const std::string& text) {
    set_slot(MENU_LABEL_OFFSET + MENU_LABEL_SLOT_BYTES * static_cast<std::size_t>(index), MENU_LABEL_CHARS, text);
}
inline void set_command(int slot, const std::string& text) {
    set_slot(MENU_COMMAND_OFFSET + MENU_COMMAND_SLOT_BYTES * static_cast<std::size_t>(slot), MENU_COMMAND_CHARS,
             text);
}

inline std::string read_text(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Every test starts without a launcher, with the default menu block and a command processor
// (COMSPEC) that writes its arguments, one "[...]" line each, into a file.
class ShellTest : public tavi_test::VolumeTest {
protected:
    void SetUp() override {
        tavi_test::VolumeTest::SetUp();
        std::memcpy(saved_block.data(), menu_block, MENU_BLOCK_BYTES);
        unsetenv(platform::LAUNCHER_AREA_VARIABLE);
        platform::forget_launcher_area();
        record = dir.file("record.txt");
        recorder = dir.file("comspec.sh");
        write_script(recorder, "for a in \"$@\"; do printf '[%s]\\n' \"$a\"; done > '" + record + "'\n");
        setenv("COMSPEC", recorder.c_str(), 1);
    }
    void TearDown() override {
        std::memcpy(menu_block, saved_block.data(), MENU_BLOCK_BYTES);
        unsetenv(platform::LAUNCHER_AREA_VARIABLE);
        platform::forget_launcher_area();
        tavi_test::VolumeTest::TearDown();
    }
    bool command_ran() const { return ::access(record.c_str(), F_OK) == 0; }
    std::string recorded() const { return read_text(record); }

    std::array<unsigned char, MENU_BLOCK_BYTES> saved_block{};
    SavedVariable comspec{"COMSPEC"};
    SavedVariable launcher_variable{platform::LAUNCHER_AREA_VARIABLE};
    std::string record;
    std::string recorder;
};

}  // namespace shell_test
