// The tmux helper of the end-to-end tests leaves no server, socket or folder behind: neither
// when the test ends (passed or failed), nor when the test process dies without cleaning up.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include "support/tmux_session.h"
#include "support/volume.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto DEADLINE = std::chrono::seconds(15);
constexpr auto POLL_INTERVAL = std::chrono::milliseconds(20);

bool exists(const std::string& path) { return ::access(path.c_str(), F_OK) == 0; }

// A process that has ended, whether or not its parent has collected it yet.
bool process_ended(pid_t pid) {
    if (::kill(pid, 0) != 0) return true;
    // The state follows the name in parentheses, which may hold blanks: "(tmux: server) Z".
    std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
    const std::string stat((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    const std::size_t name_end = stat.rfind(')');
    if (name_end == std::string::npos || name_end + 2 >= stat.size()) return true;
    const char state = stat[name_end + 2];
    return state == 'Z' || state == 'X';
}

template <typename Check>
bool poll_until(Check check) {
    for (auto deadline = Clock::now() + DEADLINE; Clock::now() < deadline; std::this_thread::sleep_for(POLL_INTERVAL))
        if (check()) return true;
    return check();
}

struct Server {
    std::string socket;
    std::string folder;
    pid_t pid = 0;
};

// What a session shows of itself: its socket, the socket's folder and the server's process id.
Server server_of(const tavi_test::TmuxSession& tmux) {
    Server server;
    server.socket = tmux.socket_path();
    server.folder = server.socket.substr(0, server.socket.rfind('/'));
    server.pid = static_cast<pid_t>(std::strtol(tmux.format("#{pid}").c_str(), nullptr, 10));
    return server;
}

testing::AssertionResult left_nothing(const Server& server) {
    if (!poll_until([&] { return !exists(server.folder) && process_ended(server.pid); }))
        return testing::AssertionFailure() << "server " << server.pid << (process_ended(server.pid) ? " ended" : " runs")
                                           << ", folder " << server.folder
                                           << (exists(server.folder) ? " remains" : " is gone");
    return testing::AssertionSuccess();
}

TEST(TmuxSession, ends_its_server_and_removes_its_socket) {
    TAVI_REQUIRE_TOOLS("tmux");
    Server server;
    {
        tavi_test::TmuxSession tmux;
        ASSERT_TRUE(tmux.start("exec sleep 600"));
        server = server_of(tmux);
        ASSERT_GT(server.pid, 0);
        ASSERT_TRUE(exists(server.socket));
    }
    EXPECT_FALSE(exists(server.socket));
    EXPECT_TRUE(left_nothing(server));
}

TEST(TmuxSession, each_session_has_its_own_server) {
    TAVI_REQUIRE_TOOLS("tmux");
    tavi_test::TmuxSession first;
    tavi_test::TmuxSession second;
    ASSERT_TRUE(first.start("exec sleep 600"));
    ASSERT_TRUE(second.start("exec sleep 600"));
    EXPECT_NE(first.socket_path(), second.socket_path());
    EXPECT_NE(server_of(first).pid, server_of(second).pid);
}

// A child process makes a session and ends without running any destructor, as a crashed or
// killed test would.
TEST(TmuxSession, a_test_process_that_dies_leaves_nothing_behind) {
    TAVI_REQUIRE_TOOLS("tmux", "tail");
    // The tmux server is started by the child: it must not hold the pipe open.
    int report[2];
    ASSERT_EQ(::pipe2(report, O_CLOEXEC), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(report[0]);
        tavi_test::TmuxSession tmux("crashed");   // _exit skips its destructor
        std::string line;
        if (tmux.start("exec sleep 600")) {
            const Server server = server_of(tmux);
            line = std::to_string(server.pid) + " " + server.socket + "\n";
        }
        (void)!::write(report[1], line.data(), line.size());
        ::_exit(0);
    }
    ::close(report[1]);
    // The child is collected first: until then it counts as running for the watch session.
    int status = 0;
    ::waitpid(child, &status, 0);
    std::string line;
    char chunk[512];
    for (ssize_t got; (got = ::read(report[0], chunk, sizeof chunk)) > 0;) line.append(chunk, static_cast<std::size_t>(got));
    ::close(report[0]);
    const std::size_t blank = line.find(' ');
    ASSERT_NE(blank, std::string::npos) << "the child could not start its session";
    Server server;
    server.pid = static_cast<pid_t>(std::stol(line.substr(0, blank)));
    server.socket = line.substr(blank + 1, line.size() - blank - 2);
    server.folder = server.socket.substr(0, server.socket.rfind('/'));
    EXPECT_TRUE(left_nothing(server));
    if (!process_ended(server.pid)) ::kill(server.pid, SIGTERM);
    std::error_code ignored;
    std::filesystem::remove_all(server.folder, ignored);
}

}  // namespace
