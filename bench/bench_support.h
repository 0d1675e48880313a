// What the benchmarks share: a private folder in $TMPDIR (or /tmp) and the name of the file
// system it is on (on tmpfs every sync is free, so a durable write's figure means little
// there), shell commands timed as a whole, and the real program run on a pseudo-terminal that
// the bench plays, answering the terminal's start-up queries or not.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/vfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/drive/drive_setup.h"

namespace bench {

using Clock = std::chrono::steady_clock;

inline double milliseconds_since(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// A folder of its own, removed with what it holds.
struct TempFolder {
    std::string path;
    explicit TempFolder(const std::string& name) {
        const char* tmp = std::getenv("TMPDIR");
        path = std::string(tmp && *tmp ? tmp : "/tmp") + "/tavi-bench-" + name + "-" + std::to_string(::getpid());
        std::filesystem::create_directories(path);
    }
    ~TempFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
    std::string file(const std::string& name) const { return path + "/" + name; }
    // "ext4", "tmpfs", ... for the bench's label.
    std::string file_system() const {
        struct statfs fs {};
        if (::statfs(path.c_str(), &fs) != 0) return "unknown fs";
        switch (static_cast<unsigned long>(fs.f_type)) {
        case 0x01021994: return "tmpfs";
        case 0xEF53: return "ext4";
        case 0x58465342: return "xfs";
        case 0x9123683E: return "btrfs";
        case 0x794C7630: return "overlayfs";
        default: return "fs " + std::to_string(static_cast<unsigned long>(fs.f_type));
        }
    }
};

// The milliseconds of one kind of run, taken again and again: their sum and the least.
struct Figures {
    double total = 0, least = 1e300;
    // false (nothing counted) for a run that failed, given as a negative time.
    bool add(double ms) {
        if (ms < 0) return false;
        total += ms;
        least = std::min(least, ms);
        return true;
    }
};

// The counters of one kind of run: name_ms (the mean), name_least_ms and, against the limit
// (unless it is the limit), name_over_limit from the least ones.
inline void report(benchmark::State& state, const char* name, const Figures& figures, const Figures& limit) {
    const double n = static_cast<double>(state.iterations());
    state.counters[std::string(name) + "_ms"] = figures.total / n;
    state.counters[std::string(name) + "_least_ms"] = figures.least;
    if (&figures != &limit) state.counters[std::string(name) + "_over_limit"] = figures.least / limit.least;
}

// The same numbers on every run, for sample data that differs from item to item.
struct SampleRandom {
    uint32_t seed = 12345;
    uint32_t next(uint32_t range) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 16) % range;
    }
};

// Milliseconds that one run of a shell command took; negative when it failed (its status above
// ok_status).
inline double time_command(const std::string& command, int ok_status = 0) {
    const auto start = Clock::now();
    const int status = std::system(command.c_str());
    const double ms = milliseconds_since(start);
    return WIFEXITED(status) && WEXITSTATUS(status) <= ok_status ? ms : -1;
}

// Makes an image by a shell command and opens it read-only as drive A:; false, with the bench
// skipped and why, when either fails.
inline bool make_drive_a(benchmark::State& state, const std::string& make, const char* make_failed,
                         const std::string& image) {
    if (time_command(make) < 0) {
        state.SkipWithError(make_failed);
        return false;
    }
    std::string error;
    platform::clear_drives();
    if (!platform::add_drive("A=" + image + ",ro", error)) {
        state.SkipWithError(error.c_str());
        return false;
    }
    return true;
}

// The program on a pseudo-terminal of 80 x 25. What it writes is read and kept; with answers
// on, the bench answers its start-up queries as an xterm does (narrow box glyphs, no kitty
// protocol) as soon as they come; without, it never answers, like a terminal that does not
// know them.
class PtyProgram {
public:
    PtyProgram(const std::vector<std::string>& arguments, bool answers) : answers_(answers) {
        std::vector<std::string> args = arguments;
        std::vector<char*> argv;
        for (std::string& argument : args) argv.push_back(argument.data());
        argv.push_back(nullptr);
        struct winsize size {25, 80, 0, 0};
        started_ = Clock::now();
        pid_ = ::forkpty(&master_, nullptr, nullptr, &size);
        if (pid_ == 0) {
            ::setenv("TERM", "xterm-256color", 1);
            ::unsetenv("COLORTERM");
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }
    }
    ~PtyProgram() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        if (master_ >= 0) ::close(master_);
    }
    PtyProgram(const PtyProgram&) = delete;
    PtyProgram& operator=(const PtyProgram&) = delete;

    bool started() const { return pid_ > 0; }
    Clock::time_point started_at() const { return started_; }

    // Reads until text has come since the last call; false when the program ended or the
    // deadline passed first.
    bool wait_for(const std::string& text, std::chrono::milliseconds deadline = std::chrono::seconds(20)) {
        const auto end = Clock::now() + deadline;
        while (seen_.find(text, mark_) == std::string::npos) {
            if (Clock::now() >= end) return false;
            struct pollfd input {master_, POLLIN, 0};
            if (::poll(&input, 1, 50) <= 0) continue;
            char bytes[65536];
            const ssize_t count = ::read(master_, bytes, sizeof bytes);
            if (count <= 0) return false;
            seen_.append(bytes, static_cast<std::size_t>(count));
            answer_queries();
        }
        mark_ = seen_.find(text, mark_) + text.size();
        // What came before the mark is not looked at again.
        if (mark_ > (1u << 20)) {
            seen_.erase(0, mark_);
            answered_ = answered_ > mark_ ? answered_ - mark_ : 0;
            mark_ = 0;
        }
        return true;
    }

    void send(const std::string& bytes) {
        if (::write(master_, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) return;
    }

private:
    void answer_queries() {
        if (!answers_) return;
        for (;;) {
            const std::size_t cursor = seen_.find("\x1b[6n", answered_);
            const std::size_t device = seen_.find("\x1b[c", answered_);
            if (cursor == std::string::npos && device == std::string::npos) return;
            if (cursor < device) {
                send("\x1b[2;2R");
                answered_ = cursor + 4;
            } else {
                send("\x1b[?62;22c");
                answered_ = device + 3;
            }
        }
    }

    bool answers_;
    pid_t pid_ = -1;
    int master_ = -1;
    Clock::time_point started_;
    std::string seen_;
    std::size_t mark_ = 0;
    std::size_t answered_ = 0;
};

// The keys an xterm sends.
inline const char* F5 = "\x1b[15~";
inline const char* ENTER = "\r";
inline const char* ESC = "\x1b";

}  // namespace bench
