// The key buffer, shift flags and DOS console input over the headless script.
#include <gtest/gtest.h>

#include "platform/terminal/headless.h"
#include "platform/terminal/front_end.h"
#include "platform/terminal/keyboard.h"

namespace hl = platform::headless;

namespace {

TEST(KeyboardTest, KeysComeInScriptOrderWithTheirShiftFlags) {
    hl::start({hl::ch('a'), hl::shifted(hl::UP), hl::fn(1, hl::CTRL)});
    EXPECT_TRUE(platform::keyboard_key_waiting());
    EXPECT_EQ(platform::keyboard_shift_flags(), 0);
    EXPECT_EQ(platform::keyboard_read_key(), 0x1E61);
    EXPECT_TRUE(platform::keyboard_key_waiting());
    EXPECT_EQ(platform::keyboard_shift_flags(), hl::SHIFT);
    EXPECT_EQ(platform::keyboard_read_key(), 0x48E0);
    EXPECT_EQ(platform::keyboard_shift_flags(), hl::SHIFT);
    EXPECT_EQ(platform::keyboard_read_key(), 0x5E00);
    EXPECT_EQ(platform::keyboard_shift_flags(), hl::CTRL);
    EXPECT_EQ(hl::keys_left(), 0u);
}

TEST(KeyboardTest, KeyWaitingLeavesTheKeyInTheBuffer) {
    hl::start({hl::ENTER});
    EXPECT_TRUE(platform::keyboard_key_waiting());
    EXPECT_TRUE(platform::keyboard_key_waiting());
    EXPECT_EQ(hl::keys_left(), 1u);
    EXPECT_EQ(platform::keyboard_read_key(), 0x1C0D);
    EXPECT_FALSE(platform::keyboard_key_waiting());
}

TEST(KeyboardTest, ShiftHeldPollFindsNoKeyButShowsTheFlags) {
    hl::start({hl::SHIFT_HELD, hl::fn(1, hl::SHIFT)});
    EXPECT_FALSE(platform::keyboard_key_waiting());
    EXPECT_EQ(platform::keyboard_shift_flags(), hl::SHIFT);
    EXPECT_TRUE(platform::keyboard_key_waiting());
    EXPECT_EQ(platform::keyboard_read_key(), 0x5400);
}

TEST(KeyboardTest, WaitingReadSkipsShiftPolls) {
    hl::start({hl::SHIFT_HELD, hl::SHIFT_HELD, hl::ch('z')});
    EXPECT_EQ(platform::keyboard_read_key(), 0x2C7A);
    EXPECT_EQ(platform::keyboard_shift_flags(), 0);
}

TEST(KeyboardTest, FlagsOfTheLastKeyStandUntilTheNext) {
    hl::start({hl::ch('q', hl::ALT)});
    platform::keyboard_read_key();
    EXPECT_FALSE(platform::keyboard_key_waiting());
    EXPECT_EQ(platform::keyboard_shift_flags(), hl::ALT);
}

TEST(KeyboardTest, CtrlBreakIsTheKeyWordZero) {
    hl::start({hl::ScriptKey{0, 0}});
    EXPECT_TRUE(platform::keyboard_key_waiting());
    EXPECT_EQ(platform::keyboard_read_key(), 0);
}

TEST(KeyboardTest, ReadingPastTheScriptThrows) {
    hl::start({hl::ESC});
    platform::keyboard_read_key();
    EXPECT_THROW(platform::keyboard_read_key(), hl::ScriptExhausted);
}

TEST(KeyboardTest, EndlessPollingPastTheScriptThrows) {
    hl::start();
    hl::set_idle_poll_limit(10);
    for (int i = 0; i < 10; ++i) EXPECT_FALSE(platform::keyboard_key_waiting());
    EXPECT_THROW(platform::keyboard_key_waiting(), hl::ScriptExhausted);
}

TEST(KeyboardTest, KeysPushedLaterArrive) {
    hl::start();
    EXPECT_FALSE(platform::keyboard_key_waiting());
    hl::push_keys({hl::TAB});
    EXPECT_EQ(hl::keys_left(), 1u);
    EXPECT_EQ(platform::keyboard_read_key(), 0x0F09);
}

TEST(KeyboardTest, ConsoleInputGivesZeroThenTheScanCodeOfExtendedKeys) {
    hl::start({hl::ch('a'), hl::fn(1), hl::UP, hl::text_key(0xE0), hl::text_key(0x9F)});
    EXPECT_EQ(platform::dos_console_input(), 'a');
    EXPECT_EQ(platform::dos_console_input(), 0x00);
    EXPECT_EQ(platform::dos_console_input(), 0x3B);
    EXPECT_EQ(platform::dos_console_input(), 0x00);
    EXPECT_EQ(platform::dos_console_input(), 0x48);
    EXPECT_EQ(platform::dos_console_input(), 0xE0);
    EXPECT_EQ(platform::dos_console_input(), 0x9F);
}

TEST(KeyboardTest, StartForgetsAHalfReadExtendedKey) {
    hl::start({hl::fn(2)});
    EXPECT_EQ(platform::dos_console_input(), 0x00);
    hl::start({hl::ch('b')});
    EXPECT_EQ(platform::dos_console_input(), 'b');
}

}  // namespace

namespace {

TEST(KeyboardTest, WaitKeyLeavesTheKeyAndItsFlagsForTheCaller) {
    hl::start({hl::SHIFT_HELD, hl::fn(3, hl::SHIFT)});
    platform::keyboard_wait_key();
    EXPECT_EQ(hl::keys_left(), 1u);
    EXPECT_EQ(platform::keyboard_shift_flags(), hl::SHIFT);
    EXPECT_EQ(platform::keyboard_read_key(), 0x5600);
    EXPECT_THROW(platform::keyboard_wait_key(), hl::ScriptExhausted);
}

}  // namespace

namespace {

// A paste longer than the buffer keeps its beginning; the rest is lost, never overwritten.
TEST(KeyboardTest, FullBufferDropsFurtherKeys) {
    hl::start();
    for (std::size_t i = 0; i < platform::KEY_BUFFER_SIZE + 10; ++i) platform::key_buffer_push(static_cast<uint16_t>(0x1E00 + (i & 0xFF)), 0);
    EXPECT_EQ(platform::key_buffer_size(), platform::KEY_BUFFER_SIZE);
    EXPECT_EQ(platform::keyboard_read_key(), 0x1E00);
    hl::start();
    EXPECT_EQ(platform::key_buffer_size(), 0u);
}

}  // namespace

namespace {

// A pasted or scripted run of keys longer than the BIOS's 256 keys is kept; only a run past the
// buffer's bound loses keys, and the user hears it once for all the keys lost, as at a full
// BIOS buffer, not once a key.
TEST(KeyboardTest, keys_beyond_256_are_kept_and_an_overflow_beeps_once) {
    hl::start();
    const std::size_t paste = 1000;
    for (std::size_t i = 0; i < paste; ++i) platform::key_buffer_push(static_cast<uint16_t>(0x1E00 + (i & 0xFF)), 0);
    EXPECT_EQ(platform::key_buffer_size(), paste);
    EXPECT_EQ(hl::beeps(), 0);
    for (std::size_t i = paste; i < platform::KEY_BUFFER_SIZE + 50; ++i) platform::key_buffer_push(0x1E61, 0);
    EXPECT_EQ(platform::key_buffer_size(), platform::KEY_BUFFER_SIZE);
    EXPECT_EQ(hl::beeps(), 1);
    // A key taken makes room for one, but the run that overflowed has not been caught up with.
    platform::keyboard_read_key();
    platform::key_buffer_push(0x1E61, 0);
    platform::key_buffer_push(0x1E61, 0);
    EXPECT_EQ(hl::beeps(), 1);
    // Once every key has been taken, the next overflow is heard again.
    while (platform::key_buffer_size() > 0) platform::keyboard_read_key();
    for (std::size_t i = 0; i < platform::KEY_BUFFER_SIZE + 1; ++i) platform::key_buffer_push(0x1E61, 0);
    EXPECT_EQ(hl::beeps(), 2);
}

}  // namespace
