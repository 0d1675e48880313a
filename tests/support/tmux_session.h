// One tmux server of a test's own, with one detached 80 x 25 session: start a program in it,
// send keys, read the pane, and wait for what it shows with a deadline instead of sleeps.
//
// The server listens on a socket in a private temporary folder and leaves nothing behind:
// the destructor ends the server and removes the socket and its folder, also when the test
// failed. A test process that dies without running destructors (a crash, a timeout's kill) is
// covered too: a watch session in the server waits for the test process to end, then removes
// the folder and ends the server.
#pragma once

#include <gtest/gtest.h>

#include <sys/types.h>

#include <string>
#include <vector>

#include "support/volume.h"

namespace tavi_test {

class TmuxSession {
public:
    // Starts the server, with the environment of the test process at this moment. name is the
    // socket's file name in the private folder, for reading a stray socket's origin.
    explicit TmuxSession(std::string name = "tavi", std::string session = "t");
    ~TmuxSession();
    TmuxSession(const TmuxSession&) = delete;
    TmuxSession& operator=(const TmuxSession&) = delete;

    // Any tmux command on this server.
    ToolRun run(std::vector<std::string> arguments) const;
    const std::string& socket_path() const { return socket_; }
    // Starts command in the session at 80 x 25 with TERM=xterm-256color. The pane stays after
    // the command has ended, so the terminal's last state can still be looked at.
    testing::AssertionResult start(const std::string& command) const;
    void keys(const std::vector<std::string>& keys) const;
    std::string screen() const;
    std::string row(int row) const;                 // one row of the pane, 0-based
    std::string format(const std::string& format) const;   // display-message, without the line end

    // Poll the pane (or one row of it) until text shows, or until it is gone.
    testing::AssertionResult wait_for(const std::string& text, int row = -1) const;
    testing::AssertionResult wait_until_gone(const std::string& text) const;
    // The first child of the pane's own process (the program a pane's shell command started),
    // 0 when it has none.
    pid_t pane_child() const;
    // Polls until the program in the pane has ended.
    testing::AssertionResult wait_until_ended() const;

private:
    TempDir folder_;
    std::string socket_;
    std::string session_;
};

}  // namespace tavi_test
