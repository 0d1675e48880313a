// tavi --keys in tmux at 80 x 25: keys sent by name or as raw bytes come back as key lines
// in the redirected standard output, and two Esc presses leave the terminal as it was.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <termios.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/tmux_session.h"
#include "support/volume.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto DEADLINE = std::chrono::seconds(15);
constexpr auto POLL_INTERVAL = std::chrono::milliseconds(10);

struct SentKey {
    const char* name;                    // a tmux key name, or hex bytes for send-keys -H
    bool raw;
    std::vector<const char*> lines;      // what tavi --keys prints for it
};

// tmux 3.3a with the pane in extended-keys mode (tavi asks for it with CSI > 4;2 m).
const std::vector<SentKey> KEYS = {
    {"Up", false, {"key=48E0 shift=0 code=4800 KC_UP"}},
    {"S-Up", false, {"key=48E0 shift=1 code=4801 KC_SHIFT_UP"}},
    {"C-Up", false, {"key=8DE0 shift=4 code=8D04 KC_CTRL_UP"}},
    {"M-Up", false, {"key=9800 shift=8 code=9808 KC_ALT_UP"}},
    {"C-Left", false, {"key=73E0 shift=4 code=7304 KC_CTRL_LEFT"}},
    {"F1", false, {"key=3B00 shift=0 code=3B00 KC_F1"}},
    {"F10", false, {"key=4400 shift=0 code=4400 KC_F10"}},
    {"S-F1", false, {"key=5400 shift=1 code=5401 KC_SHIFT_F1"}},
    {"S-F10", false, {"key=5D00 shift=1 code=5D01 KC_SHIFT_F10"}},
    {"C-F1", false, {"key=5E00 shift=4 code=5E04 KC_CTRL_F1"}},
    {"M-F1", false, {"key=6800 shift=8 code=6808 char=00"}},
    {"F11", false, {"key=8500 shift=0 code=8500 char=00"}},
    {"Home", false, {"key=47E0 shift=0 code=4700 KC_HOME"}},
    {"End", false, {"key=4FE0 shift=0 code=4F00 KC_HELP"}},
    {"PPage", false, {"key=49E0 shift=0 code=4900 KC_PAGE_UP"}},
    {"NPage", false, {"key=51E0 shift=0 code=5100 KC_PAGE_DOWN"}},
    {"IC", false, {"key=52E0 shift=0 code=5200 KC_INSERT"}},
    {"DC", false, {"key=53E0 shift=0 code=5300 KC_DELETE"}},
    {"Enter", false, {"key=1C0D shift=0 code=000D KC_ENTER"}},
    {"S-Enter", false, {"key=1C0D shift=1 code=010D KC_SHIFT_ENTER"}},
    {"BSpace", false, {"key=0E08 shift=0 code=0008 KC_BACKSPACE"}},
    {"Tab", false, {"key=0F09 shift=0 code=0009 char=09"}},
    {"BTab", false, {"key=0F00 shift=1 code=0F01 char=00"}},
    {"C-e", false, {"key=1205 shift=4 code=0405 KC_UP"}},
    {"C-x", false, {"key=2D18 shift=4 code=0418 KC_DOWN"}},
    {"C-c", false, {"key=2E03 shift=4 code=0403 KC_PAGE_DOWN"}},
    {"a", false, {"key=1E61 shift=0 code=0061 char=61"}},
    {"A", false, {"key=1E41 shift=1 code=0141 char=41"}},
    {"M-h", false, {"key=2300 shift=8 code=2308 KC_HELP"}},
    {"M-x", false, {"key=2D00 shift=8 code=2D08 char=00"}},
    {"1b 5b 32 37 3b 35 3b 31 33 7e", true, {"key=1C0A shift=4 code=040A char=0A"}},   // CSI 27;5;13~
    {"1b 5b 39 39 3b 35 75", true, {"key=2E03 shift=4 code=0403 KC_PAGE_DOWN"}},      // kitty Ctrl+C
    {"1b 5b 31 3b 32 52", true, {"key=5600 shift=1 code=5601 KC_SHIFT_F3"}},          // CSI 1;2R
    {"1b 5b 5b 41", true, {"key=3B00 shift=0 code=3B00 KC_F1"}},                      // Linux console F1
    {"1b 5b 37 24", true, {"key=47E0 shift=1 code=4701 char=E0"}},                    // rxvt Shift+Home
    {"e6 97 a5", true, {"key=0093 shift=0 code=0093 char=93", "key=00FA shift=0 code=00FA char=FA"}},   // 日
};

// A tmux server of the test's own; the keys tests make their sessions themselves.
class Tmux : public tavi_test::TmuxSession {
public:
    explicit Tmux(const std::string& name = "keys")
        : TmuxSession("tavi-" + name + "-" + std::to_string(::getpid()), "k") {}
};

std::vector<std::string> file_lines(const std::string& path) {
    std::ifstream file(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(file, line);) lines.push_back(line);
    return lines;
}

// Polls until check() holds or the deadline passes.
template <typename Check>
bool poll_until(Check check) {
    for (auto deadline = Clock::now() + DEADLINE; Clock::now() < deadline; std::this_thread::sleep_for(POLL_INTERVAL))
        if (check()) return true;
    return check();
}

std::string tavi_program() {
    const char* folder = std::getenv("TAVI_BIN_DIR");
    return std::string(folder && *folder ? folder : TAVI_BIN_DIR) + "/tavi";
}

TEST(KeysEndToEnd, KeysSentInTmuxComeBackAsKeyLines) {
    TAVI_REQUIRE_TOOLS("tmux");
    tavi_test::TempDir dir;
    const std::string output = dir.file("keys.txt");
    Tmux tmux;
    const std::string command = "'" + tavi_program() + "' --keys > '" + output + "'; echo \"EXIT=$?\"; exec sleep 600";
    ASSERT_EQ(tmux.run({"new-session", "-d", "-s", "k", "-x", "80", "-y", "25", "-e", "TERM=xterm-256color", command}).status, 0);
    auto pane = [&] { return tmux.run({"capture-pane", "-p", "-t", "k"}).output; };
    ASSERT_TRUE(poll_until([&] { return pane().find("TAVI key diagnostic") != std::string::npos; })) << pane();

    std::vector<std::string> expected;
    for (const SentKey& key : KEYS) {
        std::vector<std::string> arguments{"send-keys", "-t", "k"};
        if (key.raw) {
            arguments.push_back("-H");
            std::istringstream bytes(key.name);
            for (std::string byte; bytes >> byte;) arguments.push_back(byte);
        } else {
            arguments.push_back(key.name);
        }
        ASSERT_EQ(tmux.run(arguments).status, 0) << key.name;
        expected.insert(expected.end(), key.lines.begin(), key.lines.end());
        ASSERT_TRUE(poll_until([&] { return file_lines(output).size() >= expected.size(); }))
            << "no line for " << key.name << "; the pane shows:\n" << pane();
    }
    // A key that is not Esc between two Esc presses starts the count again.
    for (const char* key : {"Escape", "x", "Escape", "Escape"}) {
        std::size_t before = file_lines(output).size();
        tmux.run({"send-keys", "-t", "k", key});
        ASSERT_TRUE(poll_until([&] { return file_lines(output).size() > before; })) << key;
    }
    expected.insert(expected.end(), {"key=011B shift=0 code=001B KC_ESCAPE", "key=2D78 shift=0 code=0078 char=78",
                                     "key=011B shift=0 code=001B KC_ESCAPE", "key=011B shift=0 code=001B KC_ESCAPE"});
    ASSERT_TRUE(poll_until([&] { return pane().find("EXIT=0") != std::string::npos; })) << pane();
    EXPECT_EQ(file_lines(output), expected);
    auto format = [&](const char* text) { return tmux.run({"display-message", "-p", "-t", "k", text}).output; };
    EXPECT_EQ(format("#{alternate_on} #{cursor_flag}"), "0 1\n");
}

TEST(KeysEndToEnd, TerminationAndCrashSignalsRestoreTheTerminal) {
    TAVI_REQUIRE_TOOLS("tmux");
    for (int signal_number : {SIGTERM, SIGHUP, SIGINT, SIGPIPE, SIGSEGV, SIGABRT}) {
        SCOPED_TRACE(signal_number);
        tavi_test::TempDir dir;
        Tmux tmux("signal" + std::to_string(signal_number));
        const std::string command = "'" + tavi_program() + "' --keys > '" + dir.file("keys.txt") + "'; echo \"EXIT=$?\"; exec sleep 600";
        ASSERT_EQ(tmux.run({"new-session", "-d", "-s", "k", "-x", "80", "-y", "25", command}).status, 0);
        auto pane = [&] { return tmux.run({"capture-pane", "-p", "-t", "k"}).output; };
        auto format = [&](const char* text) { return tmux.run({"display-message", "-p", "-t", "k", text}).output; };
        ASSERT_TRUE(poll_until([&] { return pane().find("TAVI key diagnostic") != std::string::npos; })) << pane();
        pid_t tavi = tmux.pane_child();
        ASSERT_GT(tavi, 0);
        ASSERT_EQ(::kill(tavi, signal_number), 0);
        const std::string exit_line = "EXIT=" + std::to_string(128 + signal_number);
        ASSERT_TRUE(poll_until([&] { return pane().find(exit_line) != std::string::npos; })) << pane();
        EXPECT_EQ(format("#{alternate_on} #{cursor_flag}"), "0 1\n");
    }
}

// Ctrl+Z under an interactive shell: the shell gets its normal screen back, and fg brings
// the full screen back with every key still decoded.
TEST(KeysEndToEnd, CtrlZSuspendsAndFgResumes) {
    TAVI_REQUIRE_TOOLS("tmux", "bash");
    tavi_test::TempDir dir;
    const std::string output = dir.file("keys.txt");
    Tmux tmux;
    ASSERT_EQ(tmux.run({"new-session", "-d", "-s", "k", "-x", "80", "-y", "25", "PS1='prompt$ ' bash --norc --noprofile -i"}).status, 0);
    auto pane = [&] { return tmux.run({"capture-pane", "-p", "-t", "k"}).output; };
    auto format = [&](const char* text) { return tmux.run({"display-message", "-p", "-t", "k", text}).output; };
    auto shows = [&](const char* text) { return poll_until([&] { return pane().find(text) != std::string::npos; }); };
    ASSERT_TRUE(shows("prompt$")) << pane();
    tmux.run({"send-keys", "-t", "k", "'" + tavi_program() + "' --keys > '" + output + "'", "Enter"});
    ASSERT_TRUE(shows("TAVI key diagnostic")) << pane();
    tmux.run({"send-keys", "-t", "k", "C-z"});
    ASSERT_TRUE(shows("Stopped")) << pane();
    EXPECT_EQ(format("#{alternate_on}"), "0\n");
    tmux.run({"send-keys", "-t", "k", "fg", "Enter"});
    ASSERT_TRUE(poll_until([&] { return format("#{alternate_on}") == "1\n"; }));
    ASSERT_TRUE(shows("TAVI key diagnostic")) << pane();
    tmux.run({"send-keys", "-t", "k", "F2"});
    ASSERT_TRUE(poll_until([&] { return file_lines(output).size() == 1; })) << pane();
    for (const char* key : {"Escape", "Escape"}) {
        std::size_t before = file_lines(output).size();
        tmux.run({"send-keys", "-t", "k", key});
        ASSERT_TRUE(poll_until([&] { return file_lines(output).size() > before; })) << key;
    }
    ASSERT_TRUE(poll_until([&] { return format("#{alternate_on}") == "0\n"; }));
    EXPECT_EQ(file_lines(output), (std::vector<std::string>{"key=3C00 shift=0 code=3C00 KC_F2",
                                                            "key=011B shift=0 code=001B KC_ESCAPE",
                                                            "key=011B shift=0 code=001B KC_ESCAPE"}));
}

// The key diagnostic on a pseudo-terminal that this test plays itself, answering the
// start-up queries the way a given terminal would.
class PlayedTerminal {
public:
    // arguments: the program's, "--keys" (the key diagnostic) unless given.
    PlayedTerminal(const std::string& output, unsigned short columns, unsigned short rows, const char* term = "xterm-256color",
                   std::vector<std::string> arguments = {"--keys"}) {
        struct winsize size{rows, columns, 0, 0};
        const std::string program = tavi_program();
        arguments.insert(arguments.begin(), program);
        std::vector<char*> argv;
        for (std::string& argument : arguments) argv.push_back(argument.data());
        argv.push_back(nullptr);
        pid_ = ::forkpty(&master_, nullptr, nullptr, &size);
        if (pid_ == 0) {
            struct rlimit no_core{0, 0};   // signals that dump core must leave no files behind
            ::setrlimit(RLIMIT_CORE, &no_core);
            int file = ::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            ::dup2(file, STDOUT_FILENO);
            ::setenv("TERM", term, 1);
            ::unsetenv("COLORTERM");
            ::execv(program.c_str(), argv.data());
            ::_exit(127);
        }
    }
    ~PlayedTerminal() {
        if (pid_ > 0 && !reaped_) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        if (master_ >= 0) ::close(master_);
    }
    bool started() const { return pid_ > 0; }
    // Reads what the program writes until text has appeared since the last call.
    testing::AssertionResult read_until(const std::string& text) {
        auto deadline = Clock::now() + DEADLINE;
        while (seen_.find(text, mark_) == std::string::npos) {
            if (Clock::now() >= deadline) return testing::AssertionFailure() << "never saw " << printable(text) << " in " << printable(seen_.substr(mark_));
            struct pollfd input{master_, POLLIN, 0};
            if (::poll(&input, 1, 50) <= 0) continue;
            char bytes[4096];
            ssize_t count = ::read(master_, bytes, sizeof bytes);
            if (count <= 0) return testing::AssertionFailure() << "the program ended before " << printable(text);
            seen_.append(bytes, static_cast<std::size_t>(count));
        }
        std::size_t found = seen_.find(text, mark_);
        last_ = seen_.substr(mark_, found + text.size() - mark_);
        mark_ = found + text.size();
        return testing::AssertionSuccess();
    }
    const std::string& last() const { return last_; }
    const std::string& seen() const { return seen_; }
    void send(const std::string& bytes) { ASSERT_EQ(::write(master_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size())); }
    void resize(unsigned short columns, unsigned short rows) {
        struct winsize size{rows, columns, 0, 0};
        ::ioctl(master_, TIOCSWINSZ, &size);
    }
    void signal(int signal_number) { ASSERT_EQ(::kill(pid_, signal_number), 0); }
    pid_t pid() const { return pid_; }
    // Stops and restarts the output of the program's side of the terminal (as Ctrl+S and
    // Ctrl+Q would): a write to it blocks while it is stopped.
    void stop_output(bool stopped) {
        const int side = ::open(::ptsname(master_), O_RDWR | O_NOCTTY);
        ASSERT_GE(side, 0);
        EXPECT_EQ(::tcflow(side, stopped ? TCOOFF : TCOON), 0);
        ::close(side);
    }
    // The signal that ended the program, 0 when it exited.
    int ending_signal() {
        int status = 0;
        if (::waitpid(pid_, &status, 0) != pid_) return -1;
        reaped_ = true;
        return WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    }
    // The line settings of the terminal the program runs on.
    struct termios mode() const {
        struct termios settings{};
        ::tcgetattr(master_, &settings);
        return settings;
    }
    int exit_status() {
        int status = 0;
        if (::waitpid(pid_, &status, 0) != pid_) return -1;
        reaped_ = true;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

private:
    static std::string printable(const std::string& bytes) {
        std::string text;
        for (char c : bytes) text += (c == 0x1b) ? std::string("\\e") : std::string(1, c);
        return text;
    }
    int master_ = -1;
    pid_t pid_ = -1;
    bool reaped_ = false;
    std::string seen_;
    std::string last_;
    std::size_t mark_ = 0;
};

// Every signal whose default action ends the process puts the terminal back first (the
// leave sequence, the line settings found at start) and then ends the program by that
// default action, not by an exit of its own.
TEST(KeysOnPlayedTerminal, EverySignalThatEndsTheProgramRestoresTheTerminalFirst) {
    std::vector<int> signals{SIGUSR1, SIGUSR2, SIGALRM, SIGXCPU, SIGXFSZ, SIGSYS, SIGTRAP, SIGVTALRM, SIGPROF,
                             SIGIO, SIGHUP, SIGTERM, SIGQUIT, SIGRTMIN, SIGRTMAX};
#ifdef SIGSTKFLT
    signals.push_back(SIGSTKFLT);
#endif
#ifdef SIGPWR
    signals.push_back(SIGPWR);
#endif
    for (int signal_number : signals) {
        SCOPED_TRACE(signal_number);
        tavi_test::TempDir dir;
        PlayedTerminal terminal(dir.file("keys.txt"), 80, 25);
        ASSERT_TRUE(terminal.started());
        ASSERT_TRUE(terminal.read_until("\x1b[c"));
        terminal.send("\x1b[2;2R\x1b[?64c");
        ASSERT_TRUE(terminal.read_until("TAVI key diagnostic"));
        EXPECT_EQ(terminal.mode().c_lflag & ICANON, 0u) << "raw while it runs";
        terminal.signal(signal_number);
        ASSERT_TRUE(terminal.read_until("\x1b[?25h"));
        ASSERT_TRUE(terminal.read_until("\x1b[>4;0m\x1b[?7h\x1b[?1049l"));
        EXPECT_EQ(terminal.ending_signal(), signal_number);
        const struct termios mode = terminal.mode();
        EXPECT_EQ(mode.c_lflag & (ICANON | ECHO | ISIG), static_cast<tcflag_t>(ICANON | ECHO | ISIG));
    }
}

// The number of the system call the process is in, -1 when it runs or cannot be seen.
long current_system_call(pid_t pid) {
    std::ifstream file("/proc/" + std::to_string(pid) + "/syscall");
    long number = -1;
    if (!(file >> number)) return -1;
    return number;
}

// A signal that comes while the program is putting the terminal back (here: while the leave
// sequence waits to be written on a terminal whose output is stopped) must not cut the work
// short: the sequence and the line settings found at start are put back all the same.
TEST(KeysOnPlayedTerminal, SignalDuringTheRestoreStillRestoresTheTerminal) {
    TAVI_REQUIRE_TOOLS("mkfs.fat");
    if (current_system_call(::getpid()) < 0) GTEST_SKIP() << "/proc/PID/syscall cannot be read here";
    tavi_test::TempDir dir;
    const std::string image = dir.file("a.img");
    ASSERT_TRUE(tavi_test::make_fat_image(image, 1440, "-F 12"));
    PlayedTerminal terminal(dir.file("out.txt"), 80, 25, "xterm-256color", {"--drive", "A=" + image});
    ASSERT_TRUE(terminal.started());
    ASSERT_TRUE(terminal.read_until("\x1b[c"));
    terminal.send("\x1b[2;2R\x1b[?64c");
    ASSERT_TRUE(terminal.read_until("M A I N"));
    ASSERT_TRUE(terminal.read_until("Quit"));
    terminal.stop_output(true);
    terminal.send("\x1b");   // Esc: the main menu quits, and the leave sequence is its next write
    ASSERT_TRUE(poll_until([&] { return current_system_call(terminal.pid()) == SYS_write; }))
        << "the program never waited in a write";
    terminal.signal(SIGTERM);
    terminal.stop_output(false);
    ASSERT_TRUE(terminal.read_until("\x1b[>4;0m\x1b[?7h\x1b[?1049l"));
    EXPECT_EQ(terminal.ending_signal(), SIGTERM);
    const struct termios mode = terminal.mode();
    EXPECT_EQ(mode.c_lflag & (ICANON | ECHO | ISIG), static_cast<tcflag_t>(ICANON | ECHO | ISIG));
}

struct TerminalKind {
    const char* name;
    const char* answers;          // to CSI 6n, CSI ? u and DA1
    const char* keyboard_push;    // what the program then switches on
    const char* keyboard_pop;     // and switches off again when it ends
    const char* keys;             // Shift+F1, 'a', Esc, Esc as this terminal sends them
};

TEST(KeysOnPlayedTerminal, KeyboardProtocolFollowsTheAnswersAndIsSwitchedOffAtTheEnd) {
    const TerminalKind kinds[] = {
        {"kitty protocol", "\x1b[1;2R\x1b[?0u\x1b[?62;22c", "\x1b[>27u", "\x1b[<u",
         "\x1b[57441;2u\x1b[1;2P\x1b[1;2:3P\x1b[57441;1:3u\x1b[97;;97u\x1b[97;1:3u\x1b[27u\x1b[27;1:3u\x1b[27u"},
        {"xterm", "\x1b[1;2R\x1b[?64;1;2c", "\x1b[>4;2m", "\x1b[>4;0m", "\x1b[1;2Pa"},
    };
    for (const TerminalKind& kind : kinds) {
        SCOPED_TRACE(kind.name);
        tavi_test::TempDir dir;
        const std::string output = dir.file("keys.txt");
        PlayedTerminal terminal(output, 80, 25);
        ASSERT_TRUE(terminal.started());
        ASSERT_TRUE(terminal.read_until("\x1b[c"));
        EXPECT_NE(terminal.last().find("\x1b[?1049h"), std::string::npos);
        EXPECT_NE(terminal.last().find("\x1b[6n\x1b[?u"), std::string::npos);
        terminal.send(kind.answers);
        ASSERT_TRUE(terminal.read_until(kind.keyboard_push));
        ASSERT_TRUE(terminal.read_until("TAVI key diagnostic"));
        terminal.send(kind.keys);
        if (std::string(kind.name) == "xterm") {
            ASSERT_TRUE(poll_until([&] { return file_lines(output).size() == 2; }));
            terminal.send("\x1b");   // Esc on its own: a key once the escape timeout has passed
            ASSERT_TRUE(poll_until([&] { return file_lines(output).size() == 3; }));
            terminal.send("\x1b");
        }
        ASSERT_TRUE(terminal.read_until(std::string(kind.keyboard_pop) + "\x1b[?7h\x1b[?1049l"));
        EXPECT_EQ(terminal.exit_status(), 0);
        EXPECT_EQ(file_lines(output), (std::vector<std::string>{"key=5400 shift=1 code=5401 KC_SHIFT_F1",
                                                                "key=1E61 shift=0 code=0061 char=61",
                                                                "key=011B shift=0 code=001B KC_ESCAPE",
                                                                "key=011B shift=0 code=001B KC_ESCAPE"}));
    }
}

TEST(KeysOnPlayedTerminal, SmallTerminalShowsANoticeUntilItIsLargeEnough) {
    tavi_test::TempDir dir;
    const std::string output = dir.file("keys.txt");
    PlayedTerminal terminal(output, 60, 20);
    ASSERT_TRUE(terminal.started());
    ASSERT_TRUE(terminal.read_until("\x1b[c"));
    terminal.send("\x1b[1;2R\x1b[?64c");
    ASSERT_TRUE(terminal.read_until("at least 80 x 25"));
    EXPECT_EQ(terminal.last().find("TAVI key diagnostic"), std::string::npos);
    ASSERT_TRUE(terminal.read_until("This one has 60 x 20."));
    terminal.resize(70, 22);   // still too small: the notice tells the new size
    ASSERT_TRUE(terminal.read_until("This one has 70 x 22."));
    terminal.send("a");   // typed at the notice: refused with a beep, not taken blind
    ASSERT_TRUE(terminal.read_until("\a"));
    terminal.resize(30, 10);   // narrower than its lines: the words go on more lines, none cut
    for (const char* line : {"TAVI needs a terminal of at\r", "least 80 x 25 characters.\r", "This one has 30 x 10. Please\r", "make it larger."})
        ASSERT_TRUE(terminal.read_until(line));
    terminal.resize(80, 25);   // the resize signal alone brings the screen back
    ASSERT_TRUE(terminal.read_until("TAVI key diagnostic"));
    terminal.send("\x1b[27;1;27~");
    terminal.send("\x1b[27;1;27~");
    EXPECT_EQ(terminal.exit_status(), 0);
    EXPECT_EQ(file_lines(output), (std::vector<std::string>{"key=011B shift=0 code=001B KC_ESCAPE",
                                                            "key=011B shift=0 code=001B KC_ESCAPE"}));
}

// A terminal (or a slow link) that answers the start-up queries only after the program has
// stopped waiting for them: the late cursor report is no key. The played cursor starts at the
// top row, as after `clear`, and follows the program's cursor moves before the query.
TEST(KeysOnPlayedTerminal, LateAnswersToTheQueriesAreNoKeys) {
    tavi_test::TempDir dir;
    const std::string output = dir.file("keys.txt");
    PlayedTerminal terminal(output, 80, 25);
    ASSERT_TRUE(terminal.started());
    ASSERT_TRUE(terminal.read_until("\x1b[6n"));
    int row = 1;
    const std::string& query = terminal.last();
    for (std::size_t at = query.find("\x1b["); at != std::string::npos; at = query.find("\x1b[", at + 2)) {
        std::size_t end = query.find_first_not_of("0123456789;", at + 2);
        if (end != std::string::npos && query[end] == 'H') row = end > at + 2 ? std::atoi(query.c_str() + at + 2) : 1;
    }
    ASSERT_TRUE(terminal.read_until("TAVI key diagnostic"));   // the first screen no longer waits
    terminal.send("\x1b[" + std::to_string(row) + ";2R\x1b[?64;1;2c");
    terminal.send("\x1b[27;1;27~\x1b[27;1;27~");
    EXPECT_EQ(terminal.exit_status(), 0);
    EXPECT_EQ(file_lines(output), (std::vector<std::string>{"key=011B shift=0 code=001B KC_ESCAPE",
                                                            "key=011B shift=0 code=001B KC_ESCAPE"}));
}

// The Linux console has no alternate screen: leaving clears what the program drew, so the
// shell does not come back inside the old picture. Terminals with one get it switched back.
TEST(KeysOnPlayedTerminal, LeavingClearsTheScreenOnlyWhereThereIsNoAlternateScreen) {
    struct ExitCase {
        const char* term;
        bool clears;
    };
    for (const ExitCase& c : {ExitCase{"linux", true}, ExitCase{"xterm-256color", false}}) {
        SCOPED_TRACE(c.term);
        tavi_test::TempDir dir;
        PlayedTerminal terminal(dir.file("keys.txt"), 80, 25, c.term);
        ASSERT_TRUE(terminal.started());
        ASSERT_TRUE(terminal.read_until("\x1b[c"));
        terminal.send("\x1b[2;2R\x1b[?6c");
        ASSERT_TRUE(terminal.read_until("TAVI key diagnostic"));
        terminal.send("\x1b[27;1;27~\x1b[27;1;27~");
        ASSERT_TRUE(terminal.read_until("\x1b[?1049l"));
        EXPECT_EQ(terminal.exit_status(), 0);
        // The leave sequence ends the output: what comes after the last frame's autowrap switch.
        const std::string& seen = terminal.seen();
        std::size_t leave = seen.rfind("\x1b[?7h");
        ASSERT_NE(leave, std::string::npos);
        EXPECT_EQ(seen.find("\x1b[2J", leave) != std::string::npos, c.clears) << seen.substr(leave);
    }
}

// The width probe: a terminal that puts the cursor in column 3 after one box-drawing glyph
// draws such glyphs two cells wide, so the rule under the title comes in narrow stand-ins.
TEST(KeysOnPlayedTerminal, AmbiguousWidthAnswerChoosesTheGlyphs) {
    struct WidthCase {
        const char* cursor_report;
        const char* rule;
        const char* not_drawn;
    };
    const WidthCase cases[] = {
        {"\x1b[5;2R", "\xe2\x95\x90\xe2\x95\x90\xe2\x95\x90\xe2\x95\x90", "===="},
        {"\x1b[5;3R", "====", "\xe2\x95\x90"},
    };
    for (const WidthCase& c : cases) {
        SCOPED_TRACE(c.cursor_report);
        tavi_test::TempDir dir;
        PlayedTerminal terminal(dir.file("keys.txt"), 80, 25);
        ASSERT_TRUE(terminal.started());
        ASSERT_TRUE(terminal.read_until("\x1b[c"));
        terminal.send(std::string(c.cursor_report) + "\x1b[?64c");
        ASSERT_TRUE(terminal.read_until(c.rule));
        // (An answer slower than the first screen's short wait gets that screen drawn again.)
        const std::size_t answered = terminal.seen().find(c.rule);
        terminal.send("\x1b[27;1;27~\x1b[27;1;27~");
        ASSERT_TRUE(terminal.read_until("\x1b[?1049l"));
        EXPECT_EQ(terminal.exit_status(), 0);
        EXPECT_EQ(terminal.seen().find(c.not_drawn, answered), std::string::npos);
    }
}

// A terminal that never answers the start-up queries gets its first screen at once: the
// program waits only as long as a local terminal takes to answer (it waited half a second).
TEST(KeysOnPlayedTerminal, a_terminal_that_never_answers_gets_its_first_screen_at_once) {
    tavi_test::TempDir dir;
    const auto start = Clock::now();
    PlayedTerminal terminal(dir.file("keys.txt"), 80, 25);
    ASSERT_TRUE(terminal.started());
    ASSERT_TRUE(terminal.read_until("TAVI key diagnostic"));
    EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(400));
    terminal.send("\x1b[27;1;27~\x1b[27;1;27~");
    EXPECT_EQ(terminal.exit_status(), 0);
}

// Answers that come after the first screen (a terminal across a slow link) are still taken: a
// terminal that draws box glyphs two cells wide gets the screen again with narrow stand-ins,
// and one that has the kitty protocol gets it switched on, and off again at the end.
TEST(KeysOnPlayedTerminal, answers_after_the_first_screen_still_choose_glyphs_and_keyboard) {
    tavi_test::TempDir dir;
    const std::string output = dir.file("keys.txt");
    PlayedTerminal terminal(output, 80, 25);
    ASSERT_TRUE(terminal.started());
    // The first screen, drawn with box glyphs before any answer.
    ASSERT_TRUE(terminal.read_until("\xe2\x95\x90\xe2\x95\x90\xe2\x95\x90\xe2\x95\x90"));
    terminal.send("\x1b[2;3R\x1b[?0u\x1b[?62;22c");
    ASSERT_TRUE(terminal.read_until("\x1b[>27u"));
    ASSERT_TRUE(terminal.read_until("===="));
    terminal.send("\x1b[27u\x1b[27;1:3u\x1b[27u");
    // Both keyboard modes are switched off: modifyOtherKeys was on before the answer came.
    ASSERT_TRUE(terminal.read_until("\x1b[<u\x1b[>4;0m\x1b[?7h\x1b[?1049l"));
    EXPECT_EQ(terminal.exit_status(), 0);
    EXPECT_EQ(file_lines(output), (std::vector<std::string>{"key=011B shift=0 code=001B KC_ESCAPE",
                                                            "key=011B shift=0 code=001B KC_ESCAPE"}));
}

}  // namespace
