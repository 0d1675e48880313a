/*
 * Drives a private tmux server by running one tmux command per call through run, which names the
 * socket each time. The constructor starts the server with the watch session in it, and start adds
 * the session under test, which must exist before keys are sent or the pane is read. The waits
 * repeat such a read, with a pause of 20 ms between tries, for about 15 seconds.
 */
#include "support/tmux_session.h"

#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>

namespace tavi_test {

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto DEADLINE = std::chrono::seconds(15);
constexpr useconds_t POLL_MICROSECONDS = 20'000;

// The deadline is looked at only between calls of done, so a slow call can run past it. The steady
// clock keeps changes of the system time out of the wait.
bool poll_until(const std::function<bool()>& done) {
    const auto deadline = Clock::now() + DEADLINE;
    while (Clock::now() < deadline) {
        if (done()) return true;
        usleep(POLL_MICROSECONDS);
    }
    return false;
}

// The array also holds the closing NUL: its 108 bytes on Linux leave 107 for the path.
constexpr std::size_t SOCKET_PATH_MAX = sizeof(sockaddr_un{}.sun_path) - 1;
constexpr char WATCH_SESSION[] = "tavi-watch";

// Run by the watch session with the test's process id, the socket and the private folder:
// once the test process has ended while the server still runs, the folder (socket and all)
// goes first, then the server. A tail that cannot wait for the process changes nothing.
constexpr char WATCH_SCRIPT[] =
    "server=$(tmux -S \"$2\" display-message -p '#{pid}') || exit 0\n"
    "tail --pid=\"$1\" -f /dev/null 2>/dev/null || exit 0\n"
    "rm -rf -- \"$3\"\n"
    "kill \"$server\"\n";

}  // namespace

// The folder is declared ahead of the socket, so it exists when the path is built from it and is
// removed only after the destructor's body has ended the server.
TmuxSession::TmuxSession(std::string name, std::string session)
    : socket_(folder_.file(name)), session_(std::move(session)) {
    // A name that is empty, holds a slash or makes the path too long for a socket address gives
    // way to the short "s".
    if (name.empty() || name.find('/') != std::string::npos || socket_.size() > SOCKET_PATH_MAX)
        socket_ = folder_.file("s");
    // The words after the script become its $0 to $3. This session also keeps the server running
    // until start is called, as a tmux server by default exits without sessions.
    run({"new-session", "-d", "-s", WATCH_SESSION, "/bin/sh", "-c", WATCH_SCRIPT, "tavi-watch",
         std::to_string(::getpid()), socket_, folder_.path()});
}

TmuxSession::~TmuxSession() {
    run({"kill-server"});
    ::unlink(socket_.c_str());
}

ToolRun TmuxSession::run(std::vector<std::string> arguments) const {
    // With /dev/null as its configuration file the server ignores the user's own tmux settings.
    arguments.insert(arguments.begin(), {"-S", socket_, "-f", "/dev/null"});
    return run_tool("tmux", arguments);
}

namespace {

// The undo journals of the programs a test starts never go to the user's own state folder, even
// when the test program runs outside ctest (which sets XDG_STATE_HOME for it).
std::string test_state_folder() {
    if (const char* state = std::getenv("XDG_STATE_HOME"); state && *state) return state;
    const char* tmp = std::getenv("TMPDIR");
    return std::string(tmp && *tmp ? tmp : "/tmp") + "/tavi-test-state";
}

}  // namespace

testing::AssertionResult TmuxSession::start(const std::string& command) const {
    const ToolRun started = run({"new-session", "-d", "-s", session_, "-x", "80", "-y", "25", "-e",
                                 "TERM=xterm-256color", "-e", "XDG_STATE_HOME=" + test_state_folder(), command});
    if (started.status != 0) return testing::AssertionFailure() << started.output;
    const ToolRun kept = run({"set-option", "-t", session_, "remain-on-exit", "on"});
    if (kept.status != 0) return testing::AssertionFailure() << kept.output;
    return testing::AssertionSuccess();
}

void TmuxSession::keys(const std::vector<std::string>& keys) const {
    // tmux takes each argument as a key name, such as Enter, and sends it as plain characters when
    // it names no key.
    std::vector<std::string> arguments{"send-keys", "-t", session_};
    arguments.insert(arguments.end(), keys.begin(), keys.end());
    run(arguments);
}

std::string TmuxSession::screen() const { return run({"capture-pane", "-p", "-t", session_}).output; }

std::string TmuxSession::row(int row) const {
    const std::string pane = screen();
    std::size_t start = 0;
    // Each pass moves start behind one more line end, so row 2 begins after the second one. A row
    // beyond the output gives "".
    for (int r = 0; r < row && start != std::string::npos; ++r) {
        start = pane.find('\n', start);
        if (start != std::string::npos) ++start;
    }
    if (start == std::string::npos) return "";
    return pane.substr(start, pane.find('\n', start) - start);
}

std::string TmuxSession::format(const std::string& format) const {
    std::string text = run({"display-message", "-p", "-t", session_, format}).output;
    while (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
}

testing::AssertionResult TmuxSession::wait_for(const std::string& text, int row_number) const {
    auto shown = [&] { return row_number < 0 ? screen() : row(row_number); };
    if (poll_until([&] { return shown().find(text) != std::string::npos; })) return testing::AssertionSuccess();
    return testing::AssertionFailure() << "\"" << text << "\" never appeared; the pane shows:\n" << screen();
}

testing::AssertionResult TmuxSession::wait_until_gone(const std::string& text) const {
    if (poll_until([&] { return screen().find(text) == std::string::npos; })) return testing::AssertionSuccess();
    return testing::AssertionFailure() << "\"" << text << "\" stayed; the pane shows:\n" << screen();
}

pid_t TmuxSession::pane_child() const {
    const std::string pid = format("#{pane_pid}");
    std::ifstream children("/proc/" + pid + "/task/" + pid + "/children");
    pid_t child = 0;
    // A missing or empty list leaves child at 0.
    children >> child;
    return child;
}

testing::AssertionResult TmuxSession::wait_until_ended() const {
    // The pane can still be asked after its program ended only because start has set
    // remain-on-exit.
    if (poll_until([&] { return format("#{pane_dead}") == "1"; })) return testing::AssertionSuccess();
    return testing::AssertionFailure() << "the program is still running:\n" << screen();
}

}  // namespace tavi_test
