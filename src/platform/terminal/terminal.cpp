// The terminal front-end: raw mode and the alternate screen while in video mode 3, the
// shown page repainted by the diff renderer, keys decoded into the BIOS key buffer.
#include "platform/terminal/terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

#include "platform/terminal/front_end.h"
#include "platform/terminal/key_decoder.h"
#include "platform/terminal/keyboard.h"
#include "platform/terminal/terminal_render.h"
#include "platform/undo/undo.h"

namespace platform {
namespace {

using Clock = std::chrono::steady_clock;

// A lone ESC is the Esc key when nothing follows it within this time.
constexpr auto ESCAPE_TIMEOUT = std::chrono::milliseconds(50);
// Polls without waiting repaint at most this often (about 60 frames a second).
constexpr auto FRAME_INTERVAL = std::chrono::milliseconds(16);
// How long the start-up queries may take before the terminal counts as answering none. The
// first screen waits only as long as a local terminal takes to answer: an answer that comes
// later (a terminal across a slow link) is taken when it comes, and the screen is painted
// again for it; a terminal that never answers costs no more than this wait.
constexpr auto PROBE_TIMEOUT = std::chrono::milliseconds(500);
constexpr auto PROBE_ANSWER_WAIT = std::chrono::milliseconds(20);
constexpr int MAX_BELLS_PER_FRAME = 3;
// Screens wait for a key by polling without pause. When polls follow each other this
// closely, find no key and the screen has not changed for IDLE_AFTER, each poll waits for
// input up to IDLE_NAP, so an idle screen costs no processor time and a key still comes at
// once. A working loop that polls shows its progress (the sector search paints its sector
// number every few milliseconds), which keeps it out of this; one that showed nothing for
// IDLE_AFTER would be slowed to a poll per nap.
constexpr auto IDLE_AFTER = std::chrono::milliseconds(200);
constexpr auto TIGHT_POLL_GAP = std::chrono::microseconds(200);
constexpr int IDLE_NAP_MS = 10;
// A loop that polls after every sector asks far more often than anyone types: the terminal
// itself is looked at no more than once in this time.
constexpr auto INPUT_CHECK_INTERVAL = std::chrono::milliseconds(1);
// Even the clock costs more than a sector's scan: only every this many polls look at it.
constexpr unsigned POLLS_PER_LOOK = 64;
constexpr uint16_t CTRL_Z = 0x2C1A;
constexpr uint16_t ESC_KEY = 0x011B;
constexpr uint16_t CTRL_C = 0x2E03;
// Leaving at the small-terminal notice is a start that failed: the program did not run.
constexpr int LEFT_AT_NOTICE_STATUS = 1;

// Autowrap is off on the full screen: a line wider than the terminal would lose its end,
// so the words are put on lines of their own first.
std::string wrap_to_width(const std::string& text, int width) {
    std::string wrapped;
    int used = 0;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find(' ', start);
        if (end == std::string::npos) end = text.size();
        int length = static_cast<int>(end - start);
        if (used > 0 && used + 1 + length > width) {
            wrapped += "\r\n";
            used = 0;
        } else if (used > 0) {
            wrapped += ' ';
            ++used;
        }
        wrapped.append(text, start, end - start);
        used += length;
        start = end + 1;
    }
    return wrapped;
}

// ---- State the signal handlers use: plain data, written before they can need it. ----
int g_tty = -1;
struct termios g_saved_mode;
struct termios g_raw_mode;
volatile sig_atomic_t g_restore_needed = 0;   // raw mode (and maybe the alternate screen) is on
volatile sig_atomic_t g_resized = 0;
volatile sig_atomic_t g_continued = 0;
// A signal that needs a repaint (resize, continue) also writes a byte here, so that a wait for
// input that began just after the flags were looked at still wakes up at once.
int g_wake_pipe[2] = {-1, -1};
char g_leave[160];
volatile sig_atomic_t g_leave_length = 0;
char g_enter[160];
volatile sig_atomic_t g_enter_length = 0;

void write_all(int fd, const char* bytes, std::size_t count) {
    while (count > 0) {
        ssize_t written = ::write(fd, bytes, count);
        if (written < 0) {
            if (errno == EINTR) continue;
            if (errno == EAGAIN) {
                struct pollfd wait_out{fd, POLLOUT, 0};
                ::poll(&wait_out, 1, 100);
                continue;
            }
            return;
        }
        bytes += written;
        count -= static_cast<std::size_t>(written);
    }
}

// Signals of a fault in the program itself; a stack overflow is one, so their handler runs
// on a stack of its own.
constexpr int CRASH_SIGNALS[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE};

// Signals wait while the terminal's state and what it takes to put it back are being changed:
// a handler that came in between would find the work half done and the flag saying it was
// done (or not yet needed), and end the program with the terminal raw or in the alternate
// screen. Faults of the program itself are left out; blocked, they would end it unhandled.
class SignalsHeld {
public:
    SignalsHeld() {
        sigset_t all;
        sigfillset(&all);
        for (int crash_signal : CRASH_SIGNALS) sigdelset(&all, crash_signal);
        ::sigprocmask(SIG_BLOCK, &all, &old_mask_);
    }
    ~SignalsHeld() { ::sigprocmask(SIG_SETMASK, &old_mask_, nullptr); }
    SignalsHeld(const SignalsHeld&) = delete;
    SignalsHeld& operator=(const SignalsHeld&) = delete;

private:
    sigset_t old_mask_;
};

// Async-signal-safe: sigprocmask(), write() and tcsetattr() only. The flag clears once the
// terminal is back.
void restore_terminal_now() {
    SignalsHeld held;
    if (!g_restore_needed) return;
    write_all(g_tty, g_leave, static_cast<std::size_t>(g_leave_length));
    ::tcsetattr(g_tty, TCSADRAIN, &g_saved_mode);
    g_restore_needed = 0;
}

void enter_terminal_now() {
    SignalsHeld held;
    g_restore_needed = 1;
    ::tcsetattr(g_tty, TCSADRAIN, &g_raw_mode);
    write_all(g_tty, g_enter, static_cast<std::size_t>(g_enter_length));
}

void on_fatal_signal(int signal_number) {
    restore_terminal_now();
    ::signal(signal_number, SIG_DFL);
    ::raise(signal_number);
}

// Every signal whose default action ends the process (SIGKILL aside, which nobody can
// catch): the terminal goes back to how it was found, then the default action is taken.
constexpr int ENDING_SIGNALS[] = {
    SIGHUP, SIGINT, SIGQUIT, SIGILL, SIGTRAP, SIGABRT, SIGBUS, SIGFPE, SIGUSR1, SIGSEGV, SIGUSR2, SIGPIPE,
    SIGALRM, SIGTERM, SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF, SIGIO, SIGSYS,
#ifdef SIGSTKFLT
    SIGSTKFLT,
#endif
#ifdef SIGPWR
    SIGPWR,
#endif
};
alignas(16) char g_signal_stack[64 * 1024];

void wake_waiter() {
    if (g_wake_pipe[1] < 0) return;
    const char byte = 1;
    [[maybe_unused]] ssize_t written = ::write(g_wake_pipe[1], &byte, 1);   // full pipe: already awake
}

void on_resize(int) {
    int saved_errno = errno;
    g_resized = 1;
    wake_waiter();
    errno = saved_errno;
}

// Suspends the program the way a shell expects: terminal as it was found, stop, and on
// continuing raw mode and the alternate screen again with a full repaint.
void suspend_now() {
    bool was_active = g_restore_needed;
    restore_terminal_now();
    struct sigaction previous;
    struct sigaction stop_default{};
    stop_default.sa_handler = SIG_DFL;
    ::sigaction(SIGTSTP, &stop_default, &previous);
    sigset_t unblock;
    sigemptyset(&unblock);
    sigaddset(&unblock, SIGTSTP);
    sigset_t old_mask;
    ::sigprocmask(SIG_UNBLOCK, &unblock, &old_mask);
    ::raise(SIGTSTP);
    ::sigprocmask(SIG_SETMASK, &old_mask, nullptr);
    ::sigaction(SIGTSTP, &previous, nullptr);
    if (was_active) enter_terminal_now();
    g_continued = 1;
    wake_waiter();
}

void on_stop_signal(int) {
    int saved_errno = errno;
    suspend_now();
    errno = saved_errno;
}

// Continued after a stop we did not arrange (SIGSTOP): the shell may have reset the modes.
void on_continue(int) {
    int saved_errno = errno;
    if (g_restore_needed) ::tcsetattr(g_tty, TCSADRAIN, &g_raw_mode);
    g_continued = 1;
    wake_waiter();
    errno = saved_errno;
}

void set_sequence(char* buffer, volatile sig_atomic_t& length, const std::string& bytes, std::size_t capacity) {
    SignalsHeld held;
    std::size_t count = std::min(bytes.size(), capacity);
    length = 0;
    std::memcpy(buffer, bytes.data(), count);
    length = static_cast<sig_atomic_t>(count);
}

void install_signal(int signal_number, void (*handler)(int), int flags) {
    struct sigaction action{};
    action.sa_handler = handler;
    action.sa_flags = flags;
    sigemptyset(&action.sa_mask);
    ::sigaction(signal_number, &action, nullptr);
}

// A signal the program was started with ignored (nohup, a background job of a shell without
// job control) stays ignored.
void install_ending_signal(int signal_number, int flags) {
    struct sigaction current{};
    if (::sigaction(signal_number, nullptr, &current) != 0 || current.sa_handler == SIG_IGN) return;
    install_signal(signal_number, on_fatal_signal, SA_RESETHAND | flags);
}

void install_ending_signals() {
    stack_t alternate{};
    alternate.ss_sp = g_signal_stack;
    alternate.ss_size = sizeof g_signal_stack;
    const bool own_stack = ::sigaltstack(&alternate, nullptr) == 0;
    for (int signal_number : ENDING_SIGNALS) {
        bool crash = false;
        for (int crash_signal : CRASH_SIGNALS) crash = crash || crash_signal == signal_number;
        install_ending_signal(signal_number, crash && own_stack ? SA_ONSTACK : 0);
    }
    // Real-time signals end the process too; SIGRTMIN leaves out those the C library keeps.
    for (int signal_number = SIGRTMIN; signal_number <= SIGRTMAX; ++signal_number) install_ending_signal(signal_number, 0);
}

struct termios make_raw(const struct termios& mode) {
    struct termios raw = mode;
    raw.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON);
    raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    raw.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB);
    raw.c_cflag |= CS8;
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    return raw;
}

class TerminalFrontEnd final : public FrontEnd {
public:
    explicit TerminalFrontEnd(TerminalFamily family, bool truecolor)
        : decoder_(family), family_(family) {
        settings_.truecolor = truecolor;
        renderer_.set_settings(settings_);
    }

    void full_screen(bool on) override {
        if (on && !full_screen_) {
            full_screen_ = true;
            if (!released_) enter();
        } else if (!on && full_screen_) {
            if (!released_) leave();
            full_screen_ = false;
        }
    }

    void console_output(const uint8_t* bytes, std::size_t count) override {
        if (!full_screen_ || released_) {
            write_all(STDOUT_FILENO, reinterpret_cast<const char*>(bytes), count);
            return;
        }
        for (std::size_t i = 0; i < count; ++i)
            if (bytes[i] == 0x07 && bells_ < MAX_BELLS_PER_FRAME) ++bells_;
    }

    void poll_keys() override {
        if (++polls_since_look_ < POLLS_PER_LOOK) return;
        polls_since_look_ = 0;
        auto now = Clock::now();
        bool tight = now - last_poll_end_ < TIGHT_POLL_GAP;
        handle_signals();
        if (now - last_input_check_ >= INPUT_CHECK_INTERVAL) {
            last_input_check_ = now;
            read_input(0);
            if (decoder_.pending() && Clock::now() - last_input_ >= ESCAPE_TIMEOUT) take_timeout();
        }
        if (full_screen_ && now - last_repaint_ >= FRAME_INTERVAL) repaint();
        if (!tight || key_buffer_size() > 0 || video_change_count() != idle_changes_) {
            idle_changes_ = video_change_count();
            idle_since_ = now;
        } else if (now - idle_since_ >= IDLE_AFTER && !decoder_.pending()) {
            repaint();
            read_input(IDLE_NAP_MS);
        }
        last_poll_end_ = Clock::now();
    }

    void wait_keys() override {
        bool temporary_raw = !g_restore_needed;
        if (temporary_raw) enter_raw_only();
        while (key_buffer_size() == 0) {
            handle_signals();
            repaint();
            int timeout = -1;
            if (decoder_.pending()) {
                auto left = ESCAPE_TIMEOUT - (Clock::now() - last_input_);
                timeout = static_cast<int>(std::max<long>(0, std::chrono::duration_cast<std::chrono::milliseconds>(left).count()));
            }
            if (!read_input(timeout) && decoder_.pending() && Clock::now() - last_input_ >= ESCAPE_TIMEOUT) take_timeout();
        }
        if (temporary_raw) restore_terminal_now();
    }

    void wait_input() override {
        if (key_buffer_size() > 0) return;
        const int shift_before = live_shift_flags();
        // The Linux console sends nothing for a shift key alone: its state is read every nap.
        const bool console_shift = kitty_flags_ == 0 && family_ == TerminalFamily::LinuxConsole && console_shift_works_;
        bool temporary_raw = !g_restore_needed;
        if (temporary_raw) enter_raw_only();
        bool first = true;
        while (key_buffer_size() == 0 && live_shift_flags() == shift_before) {
            if (first || g_resized || g_continued || video_change_count() != painted_changes_) repaint();
            first = false;
            int timeout = console_shift ? IDLE_NAP_MS : -1;
            if (decoder_.pending()) {
                auto left = ESCAPE_TIMEOUT - (Clock::now() - last_input_);
                timeout = static_cast<int>(std::max<long>(0, std::chrono::duration_cast<std::chrono::milliseconds>(left).count()));
            }
            if (!read_input(timeout) && decoder_.pending() && Clock::now() - last_input_ >= ESCAPE_TIMEOUT) take_timeout();
        }
        if (temporary_raw) restore_terminal_now();
    }

    int live_shift_flags() override {
        if (kitty_flags_ != 0) return live_shift_;
        if (family_ == TerminalFamily::LinuxConsole && console_shift_works_) return linux_console_shift();
        return -1;
    }

    void shutdown() override {
        if (full_screen_ && !released_) {
            repaint();
            leave();
        }
        full_screen_ = false;
    }

    void release() {
        if (!full_screen_ || released_) return;
        repaint();
        leave();
        released_ = true;
    }

    void reclaim() {
        if (!released_) return;
        released_ = false;
        if (!full_screen_) return;
        ::tcflush(g_tty, TCIFLUSH);
        enter();
    }


private:
    void enter_raw_only() {
        set_sequence(g_enter, g_enter_length, "", sizeof g_enter);
        set_sequence(g_leave, g_leave_length, "", sizeof g_leave);
        enter_terminal_now();
    }

    // Raw mode, the alternate screen, autowrap off (the bottom-right cell must not scroll),
    // then the keyboard modes the terminal answered for, and a full repaint.
    void enter() {
        set_sequence(g_enter, g_enter_length, "\x1b[?1049h\x1b[?7l\x1b[?25l", sizeof g_enter);
        set_sequence(g_leave, g_leave_length, "\x1b[0m\x1b[?25h\x1b[0 q\x1b[?7h\x1b[?1049l", sizeof g_leave);
        enter_terminal_now();
        if (!probed_) probe();
        set_keyboard_modes();
        live_shift_ = 0;
        g_resized = 1;
        renderer_.invalidate();
        repaint();
    }

    // The kitty keyboard protocol where the terminal answered for it, else xterm's
    // modifyOtherKeys; the sequences that enter and leave the full screen follow.
    void set_keyboard_modes() {
        std::string keyboard_modes = kitty_supported_ ? "\x1b[>27u" : "\x1b[>4;2m";
        kitty_flags_ = kitty_supported_ ? 27 : 0;
        std::string leave_sequence = "\x1b[0m\x1b[?25h\x1b[0 q";
        leave_sequence += kitty_supported_ ? "\x1b[<u" : "\x1b[>4;0m";
        // A kitty answer that came after the first screen found modifyOtherKeys on already.
        if (kitty_supported_ && other_keys_set_) leave_sequence += "\x1b[>4;0m";
        if (!kitty_supported_) other_keys_set_ = true;
        leave_sequence += "\x1b[?7h";
        // The Linux console has no alternate screen to switch back from: what was drawn
        // would stay around the shell's prompt.
        if (family_ == TerminalFamily::LinuxConsole) leave_sequence += "\x1b[H\x1b[2J";
        leave_sequence += "\x1b[?1049l";
        set_sequence(g_leave, g_leave_length, leave_sequence, sizeof g_leave);
        set_sequence(g_enter, g_enter_length, std::string("\x1b[?1049h\x1b[?7l\x1b[?25l") + keyboard_modes, sizeof g_enter);
        write_all(g_tty, keyboard_modes.data(), keyboard_modes.size());
    }

    void leave() {
        kitty_flags_ = 0;
        restore_terminal_now();
    }

    // Ambiguous width: a box-drawing glyph at the start of row 2, then where did the cursor
    // go? Column 3 means the terminal draws it two cells wide. Then the kitty query and DA1,
    // which every terminal answers: a DA1 answer without a kitty answer before it means no
    // kitty protocol. Row 2, not row 1: a report for row 1 has the bytes of Shift+F3, and one
    // that comes after the wait below would be taken for that key.
    void probe() {
        probed_ = true;
        const std::string query = "\x1b[2;1H\xe2\x94\x80\x1b[6n\x1b[?u\x1b[c";
        write_all(g_tty, query.data(), query.size());
        decoder_.expect_cursor_report(true);
        probe_deadline_ = Clock::now() + PROBE_TIMEOUT;
        probing_ = true;
        const auto wait_end = Clock::now() + PROBE_ANSWER_WAIT;
        while (probing_ && Clock::now() < wait_end) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(wait_end - Clock::now()).count();
            read_input(static_cast<int>(std::max<long>(1, left)));
        }
        probe_wait_over_ = true;
        if (settings_.ambiguous_wide) renderer_.set_settings(settings_);
    }

    // No answers are waited for any more: a cursor report from now on is a key.
    void end_probe() {
        probing_ = false;
        decoder_.expect_cursor_report(false);
    }

    // An answer to the start-up queries that came after the first screen was painted.
    void take_late_answer(bool ambiguous_wide_before, bool kitty_before) {
        if (settings_.ambiguous_wide != ambiguous_wide_before) {
            renderer_.set_settings(settings_);
            renderer_.invalidate();
        }
        if (kitty_supported_ != kitty_before && full_screen_ && !released_ && g_restore_needed) set_keyboard_modes();
    }

    // Reads what the terminal has sent within timeout_ms (0: only what is there already).
    bool read_input(int timeout_ms) {
        struct pollfd inputs[2] = {{g_tty, POLLIN, 0}, {g_wake_pipe[0], POLLIN, 0}};
        int ready = ::poll(inputs, g_wake_pipe[0] >= 0 ? 2 : 1, timeout_ms);
        if (ready <= 0) return false;
        if (inputs[1].revents & POLLIN) {
            char drained[64];
            while (::read(g_wake_pipe[0], drained, sizeof drained) > 0) {
            }
        }
        if (!(inputs[0].revents & (POLLIN | POLLHUP | POLLERR))) return false;
        char bytes[4096];
        ssize_t count = ::read(g_tty, bytes, sizeof bytes);
        if (count < 0 && (errno == EINTR || errno == EAGAIN)) return false;
        if (count <= 0) {
            // The terminal is gone: nobody can answer a key any more.
            restore_terminal_now();
            ::raise(SIGHUP);
            std::_Exit(1);
        }
        last_input_ = Clock::now();
        if (probing_ && last_input_ >= probe_deadline_) end_probe();
        const bool wide_before = settings_.ambiguous_wide;
        const bool kitty_before = kitty_supported_;
        const bool answers_late = probing_ && probe_wait_over_;
        std::vector<TerminalEvent> events;
        decoder_.feed(std::string_view(bytes, static_cast<std::size_t>(count)), events);
        take_events(events);
        if (answers_late) take_late_answer(wide_before, kitty_before);
        return true;
    }

    void take_timeout() {
        std::vector<TerminalEvent> events;
        decoder_.timeout(events);
        take_events(events);
    }

    void take_events(const std::vector<TerminalEvent>& events) {
        for (const TerminalEvent& event : events) {
            switch (event.kind) {
            case TerminalEvent::Kind::Key:
                take_key(event.key, event.shift);
                break;
            case TerminalEvent::Kind::ShiftState:
                live_shift_ = event.shift;
                break;
            case TerminalEvent::Kind::CursorReport:
                if (probing_) settings_.ambiguous_wide = event.column >= 3;
                break;
            case TerminalEvent::Kind::KittyFlags:
                if (probing_) kitty_supported_ = true;
                break;
            case TerminalEvent::Kind::DeviceAttributes:
                if (probing_) end_probe();
                break;
            }
        }
    }

    void take_key(uint16_t key, uint8_t shift) {
        if (key == CTRL_Z && shift == SHIFT_CTRL) {
            suspend_now();
            return;
        }
        // Keys typed at the small-terminal notice would act on a screen nobody can see (a
        // question answered blind): they are refused with a beep.
        // Esc and Ctrl+C leave: a terminal that cannot be made larger must not hold the user.
        if (too_small() && full_screen_ && !released_) {
            if (key == ESC_KEY || key == CTRL_C) leave_at_notice();
            write_all(g_tty, "\a", 1);
            return;
        }
        // The Linux console sends the same bytes for Up and Shift+Up; its shift state says which.
        if (shift == 0 && family_ == TerminalFamily::LinuxConsole && console_shift_works_) {
            int held = linux_console_shift();
            if (held > 0) key = rekey_named(key, static_cast<uint8_t>(held), shift);
        }
        live_shift_ = shift;
        key_buffer_push(key, shift);
    }

    [[noreturn]] void leave_at_notice() {
        leave();
        full_screen_ = false;
        std::fprintf(stderr, "tavi: the terminal has %d x %d characters; 80 x 25 are needed\n",
                     columns_, rows_);
        // The sectors written so far stay undoable: their journals are named as at a normal end.
        std::fputs(undo_session_report(end_undo_session()).c_str(), stderr);
        std::exit(LEFT_AT_NOTICE_STATUS);
    }

    static uint16_t rekey_named(uint16_t key, uint8_t held, uint8_t& shift) {
        for (int named = static_cast<int>(Key::Up); named <= static_cast<int>(Key::F12); ++named) {
            if (key_word(static_cast<Key>(named), 0) != key) continue;
            shift = held;
            return key_word(static_cast<Key>(named), held);
        }
        return key;
    }

    // TIOCLINUX subcode 6 reads the console's shift state: bit 0 Shift, 2 Ctrl, 3 Alt,
    // 4 and 5 the left and right Shift. It fails on every pseudo-terminal.
    int linux_console_shift() {
        char state = 6;
        if (::ioctl(g_tty, TIOCLINUX, &state) < 0) {
            console_shift_works_ = false;
            return -1;
        }
        auto bits = static_cast<uint8_t>(state);
        uint8_t flags = 0;
        if (bits & 0x10) flags |= SHIFT_LEFT;
        if (bits & 0x20) flags |= SHIFT_RIGHT;
        if ((bits & 0x01) && !(flags & (SHIFT_LEFT | SHIFT_RIGHT))) flags |= SHIFT_LEFT;
        if (bits & 0x04) flags |= SHIFT_CTRL;
        if (bits & 0x08) flags |= SHIFT_ALT;
        return flags;
    }

    void handle_signals() {
        if (g_continued) {
            g_continued = 0;
            g_resized = 1;
            renderer_.invalidate();
        }
        if (g_resized) {
            g_resized = 0;
            struct winsize size{};
            if (::ioctl(g_tty, TIOCGWINSZ, &size) == 0 && size.ws_col > 0 && size.ws_row > 0) {
                columns_ = size.ws_col;
                rows_ = size.ws_row;
            }
            notice_shown_ = false;   // a notice on screen tells the old size
            renderer_.invalidate();
        }
    }

    bool too_small() const { return columns_ < SCREEN_COLUMNS || rows_ < SCREEN_ROWS; }

    void repaint() {
        last_repaint_ = Clock::now();
        painted_changes_ = video_change_count();
        if (!full_screen_ || released_ || !g_restore_needed) return;
        handle_signals();
        std::string frame;
        if (too_small()) {
            if (!notice_shown_) {
                frame = "\x1b[0m\x1b[H\x1b[2J";
                frame += wrap_to_width("TAVI needs a terminal of at least 80 x 25 characters.", columns_) + "\r\n";
                frame += wrap_to_width("This one has " + std::to_string(columns_) + " x " + std::to_string(rows_) +
                                           ". Please make it larger.",
                                       columns_) + "\r\n";
                frame += wrap_to_width("Esc or Ctrl+C leaves TAVI at once; changes not yet written to the disk are lost.",
                                       columns_);
                notice_shown_ = true;
            }
            renderer_.invalidate();
        } else {
            notice_shown_ = false;
            for (; bells_ > 0; --bells_) frame += '\a';
            renderer_.render(capture_shown_page(), frame);
        }
        bells_ = 0;
        if (!frame.empty()) write_all(g_tty, frame.data(), frame.size());
    }

    KeyDecoder decoder_;
    ScreenRenderer renderer_;
    RenderSettings settings_;
    TerminalFamily family_;
    bool full_screen_ = false;
    bool released_ = false;
    bool probed_ = false;
    bool probing_ = false;
    Clock::time_point probe_deadline_{};
    bool probe_wait_over_ = false;    // answers from now on come after the first screen
    bool other_keys_set_ = false;     // modifyOtherKeys was turned on
    unsigned polls_since_look_ = POLLS_PER_LOOK - 1;   // the first poll looks
    uint64_t painted_changes_ = 0;
    bool kitty_supported_ = false;
    int kitty_flags_ = 0;
    int live_shift_ = 0;
    bool console_shift_works_ = true;
    bool notice_shown_ = false;
    int bells_ = 0;
    int columns_ = SCREEN_COLUMNS;
    int rows_ = SCREEN_ROWS;
    Clock::time_point last_repaint_{};
    Clock::time_point last_input_{};
    Clock::time_point last_poll_end_{};
    Clock::time_point last_input_check_{};
    Clock::time_point idle_since_{};
    uint64_t idle_changes_ = 0;
};

TerminalFrontEnd* g_front_end = nullptr;

void shut_down_at_exit() {
    if (g_front_end) g_front_end->shutdown();
    restore_terminal_now();
}

}  // namespace

bool install_terminal_front_end(std::string& error) {
    if (g_front_end) {
        install_front_end(g_front_end);
        return true;
    }
    int tty = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (tty < 0 || !::isatty(tty)) {
        error = std::string("no terminal to run on (/dev/tty: ") + std::strerror(errno) + ")";
        if (tty >= 0) ::close(tty);
        return false;
    }
    // The mode found now is the one every way out puts back, whatever a child leaves behind.
    if (::tcgetattr(tty, &g_saved_mode) != 0) {
        error = std::string("cannot read the terminal's mode: ") + std::strerror(errno);
        ::close(tty);
        return false;
    }
    g_raw_mode = make_raw(g_saved_mode);
    g_tty = tty;
    const char* term = std::getenv("TERM");
    TerminalFamily family = term && std::strncmp(term, "linux", 5) == 0 ? TerminalFamily::LinuxConsole : TerminalFamily::Xterm;
    const char* colour_term = std::getenv("COLORTERM");
    bool truecolor = colour_term && (std::strcmp(colour_term, "truecolor") == 0 || std::strcmp(colour_term, "24bit") == 0);
    static TerminalFrontEnd front_end(family, truecolor);
    g_front_end = &front_end;
    std::atexit(shut_down_at_exit);
    if (g_wake_pipe[0] < 0 && ::pipe2(g_wake_pipe, O_NONBLOCK | O_CLOEXEC) != 0) g_wake_pipe[0] = g_wake_pipe[1] = -1;
    install_ending_signals();
    // SA_RESTART keeps a resize from breaking waitpid and the like; poll() returns anyway.
    install_signal(SIGWINCH, on_resize, SA_RESTART);
    install_signal(SIGTSTP, on_stop_signal, SA_RESTART);
    install_signal(SIGCONT, on_continue, SA_RESTART);
    install_front_end(g_front_end);
    return true;
}

void terminal_release() {
    if (g_front_end) g_front_end->release();
}

void terminal_reclaim() {
    if (g_front_end) g_front_end->reclaim();
}

bool standard_output_is_terminal() { return ::isatty(STDOUT_FILENO) == 1; }

}  // namespace platform
