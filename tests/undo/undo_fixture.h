// A drive table whose undo journals go to a folder of the test's own, and tavi --undo run in
// the test's process.
#pragma once

#include <gtest/gtest.h>

#include <linux/magic.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <stdexcept>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/undo/undo.h"
#include "support/volume.h"

namespace undo_test {

struct UndoRun {
    int status = -1;
    std::string out;
    std::string err;
};

// A fresh folder in memory (/dev/shm) where the machine has one, else under $TMPDIR: a journal
// is synced at every first write of a sector and these tests make thousands, which a disk
// would take minutes over. Durability itself is the drive table's tests' and the kill test's.
class WorkDir {
public:
    WorkDir() {
        struct statfs fs {};
        const char* tmp = std::getenv("TMPDIR");
        std::string base = tmp && *tmp ? tmp : "/tmp";
        if (::statfs("/dev/shm", &fs) == 0 && fs.f_type == TMPFS_MAGIC && ::access("/dev/shm", W_OK) == 0) base = "/dev/shm";
        std::string pattern = base + "/tavi-undo-test-XXXXXX";
        if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed for " + pattern);
        path_ = pattern;
    }
    ~WorkDir() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    WorkDir(const WorkDir&) = delete;
    WorkDir& operator=(const WorkDir&) = delete;
    std::string file(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

class UndoTest : public tavi_test::VolumeTest {
protected:
    void SetUp() override {
        VolumeTest::SetUp();
        journals = work.file("undo");
        platform::set_undo_journal(platform::UndoJournal::On, journals);
    }
    void TearDown() override {
        VolumeTest::TearDown();
        platform::end_undo_session();
        platform::set_undo_journal(platform::UndoJournal::Off, "");
    }

    // Ends the session (the drives stay) and gives back the one journal it wrote.
    std::string end_session() {
        const platform::UndoSessionEnd end = platform::end_undo_session();
        EXPECT_EQ(end.journals.size(), 1u) << platform::undo_session_report(end);
        return end.journals.empty() ? std::string() : end.journals[0].journal;
    }

    UndoRun undo(const std::string& journal, bool force = false, bool dry_run = false, const std::string& volume = "") {
        platform::UndoRequest request;
        request.journal = journal;
        request.volume = volume;
        request.force = force;
        request.dry_run = dry_run;
        UndoRun run;
        run.status = platform::undo_volume(request, run.out, run.err);
        return run;
    }

    WorkDir work;
    std::string journals;
};

// The journals in folder, by name.
inline std::vector<std::string> journal_files(const std::string& folder) {
    std::vector<std::string> names;
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator(folder, ignored))
        names.push_back(entry.path().string());
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace undo_test
