// Scripts that tests run as outside programs, and what the process runs in (environment
// variables, the current folder, the largest file it may write) kept as they were found.
#pragma once

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <string>

namespace tavi_test {

inline void write_script(const std::string& path, const std::string& body) {
    std::ofstream(path) << "#!/bin/sh\n" << body;
    ::chmod(path.c_str(), 0700);
}

// Keeps an environment variable as it was found.
class SavedVariable {
public:
    explicit SavedVariable(const char* name) : name_(name) {
        const char* value = std::getenv(name);
        had_ = value != nullptr;
        if (had_) value_ = value;
    }
    ~SavedVariable() {
        if (had_) {
            setenv(name_, value_.c_str(), 1);
        } else {
            unsetenv(name_);
        }
    }
    SavedVariable(const SavedVariable&) = delete;
    SavedVariable& operator=(const SavedVariable&) = delete;

private:
    const char* name_;
    bool had_ = false;
    std::string value_;
};

// Works in folder while it lives, then goes back to the folder it was found in.
class InFolder {
public:
    explicit InFolder(const std::string& folder) {
        char here[4096];
        if (::getcwd(here, sizeof here) == nullptr || ::chdir(folder.c_str()) != 0)
            throw std::runtime_error("cannot work in " + folder);
        previous_ = here;
    }
    ~InFolder() {
        if (::chdir(previous_.c_str()) != 0) std::abort();
    }
    InFolder(const InFolder&) = delete;
    InFolder& operator=(const InFolder&) = delete;

private:
    std::string previous_;
};

// Lets the process map at most bytes more than it has mapped now, so that an allocation a
// hostile field asks for fails with bad_alloc instead of taking the machine's memory. Under
// AddressSanitizer, which maps its shadow memory up front, no limit is set (active() is false).
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TAVI_TEST_UNDER_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define TAVI_TEST_UNDER_ASAN 1
#endif
class AddressSpaceLimit {
public:
    explicit AddressSpaceLimit(unsigned long long bytes) {
#if defined(TAVI_TEST_UNDER_ASAN)
        (void)bytes;
#else
        unsigned long long pages = 0;
        std::ifstream statm("/proc/self/statm");
        if (!(statm >> pages)) return;
        ::getrlimit(RLIMIT_AS, &previous_);
        struct rlimit limit = previous_;
        limit.rlim_cur = static_cast<rlim_t>(pages * static_cast<unsigned long long>(::sysconf(_SC_PAGESIZE)) + bytes);
        active_ = ::setrlimit(RLIMIT_AS, &limit) == 0;
#endif
    }
    ~AddressSpaceLimit() {
        if (active_) ::setrlimit(RLIMIT_AS, &previous_);
    }
    bool active() const { return active_; }
    AddressSpaceLimit(const AddressSpaceLimit&) = delete;
    AddressSpaceLimit& operator=(const AddressSpaceLimit&) = delete;

private:
    struct rlimit previous_ {};
    bool active_ = false;
};

// A disk that fills up after bytes bytes of any file: writes past them fail with EFBIG (the
// signal that would end the process is ignored) until the limit goes.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        ::getrlimit(RLIMIT_FSIZE, &previous_);
        previous_handler_ = std::signal(SIGXFSZ, SIG_IGN);
        struct rlimit limit = previous_;
        limit.rlim_cur = bytes;
        if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) throw std::runtime_error("cannot limit the file size");
    }
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &previous_);
        std::signal(SIGXFSZ, previous_handler_);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    struct rlimit previous_ {};
    void (*previous_handler_)(int) = SIG_DFL;
};

}  // namespace tavi_test
