// The seam between the in-memory video pages and key buffer and whatever shows them:
// the terminal front-end of the program, or the headless front-end of the tests.
#pragma once

#include <cstddef>
#include <cstdint>

namespace platform {

class FrontEnd {
public:
    virtual ~FrontEnd() = default;
    // Video mode 3 was set (true) or another mode (false).
    virtual void full_screen(bool on) = 0;
    // Bytes of DOS standard output, after the teletype has put them on the shown page.
    virtual void console_output(const uint8_t* bytes, std::size_t count) = 0;
    // Brings in whatever input is there without waiting; may repaint (throttled).
    virtual void poll_keys() = 0;
    // Returns once the key buffer holds a key; repaints before it waits.
    virtual void wait_keys() = 0;
    // Returns once the key buffer holds a key or the live shift flags may have changed;
    // repaints before it waits. Without a live source of shift flags that is a wait for a key.
    virtual void wait_input() { wait_keys(); }
    // Shift flags of the keys held now, or -1 when the front-end has no live source.
    virtual int live_shift_flags() { return -1; }
    // The program is ending: show the last state and give the terminal back.
    virtual void shutdown() = 0;
};

// nullptr leaves video and keyboard working in memory only.
void install_front_end(FrontEnd* front_end);
FrontEnd* installed_front_end();

// The key buffer that front-ends fill. A terminal hands over a whole paste at once, so the
// buffer holds far more than the BIOS's 256 keys: at most KEY_BUFFER_SIZE. Further keys are
// dropped, and the bell rings once for them, as the BIOS beeps at a full buffer; it rings
// again only for an overflow after the program has taken every key.
constexpr std::size_t KEY_BUFFER_SIZE = 65536;
void key_buffer_push(uint16_t key, uint8_t shift);
std::size_t key_buffer_size();
// The shift flags a poll found with no key: they stand until the next key is taken.
void set_held_shift(uint8_t flags);
// Empties the buffer and forgets held shift flags and a half-read extended key.
void reset_keyboard();
// Grows whenever a cell, the shown page, the blink bit or the cursor shape changes: a
// program that polls the keyboard while this stands still is waiting, not working.
uint64_t video_change_count();
// Puts every page, cursor, mode and the teletype back to a freshly set mode 3.
void reset_video();

}  // namespace platform
