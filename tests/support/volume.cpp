/*
 * Gives tests temporary folders, disk images and outside tools to work on them. The image helpers
 * build a command line for mkfs.fat, mtools or fsck.fat and hand it to run_tool, which finds the
 * program, waits for its end and returns its output and status; succeeded turns such a result into
 * an assertion. The byte helpers work on host files directly, and mount passes an image to the
 * platform's drive table. VolumeTest resets the drive and undo settings around each test.
 */
#include "volume.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include "platform/drive/drive_setup.h"
#include "platform/undo/undo.h"

extern char** environ;

namespace tavi_test {
namespace {

// A name with a slash is checked as a path and never searched for. For other names the system
// folders follow those of PATH, because tools such as mkfs.fat and losetup often live in an sbin
// folder that a user's PATH lacks.
std::string find_program(const std::string& program) {
    if (program.find('/') != std::string::npos) return ::access(program.c_str(), X_OK) == 0 ? program : "";
    std::string search = std::getenv("PATH") ? std::getenv("PATH") : "";
    search += ":/usr/sbin:/sbin:/usr/bin:/bin";
    std::stringstream folders(search);
    std::string folder;
    while (std::getline(folders, folder, ':')) {
        // To a shell an empty PATH entry means the current folder; here it is passed over.
        if (folder.empty()) continue;
        const std::string candidate = folder + "/" + program;
        if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    return "";
}

// Quotes have no meaning here: an option value with a blank in it becomes two words.
std::vector<std::string> split_blanks(const std::string& text) {
    std::vector<std::string> words;
    std::stringstream in(text);
    std::string word;
    while (in >> word) words.push_back(word);
    return words;
}

testing::AssertionResult succeeded(const std::string& what, const ToolRun& run) {
    if (run.status == 0) return testing::AssertionSuccess();
    return testing::AssertionFailure() << what << " failed with status " << run.status << ":\n" << run.output;
}

}  // namespace

TempDir::TempDir() {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/tavi-test-XXXXXX";
    // mkdtemp writes the final name over the X's, so it needs a writable buffer that ends in NUL.
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    if (::mkdtemp(name.data()) == nullptr) throw std::runtime_error("mkdtemp failed for " + pattern);
    path_ = name.data();
}

TempDir::~TempDir() {
    // With an error code to fill, a failed removal does not throw out of the destructor.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

bool have_tool(const std::string& program) { return !find_program(program).empty(); }

ToolRun run_tool(const std::string& program, const std::vector<std::string>& arguments, const std::string& locale) {
    ToolRun run;
    const std::string found = find_program(program);
    if (found.empty()) {
        run.output = program + ": not found";
        return run;
    }
    std::vector<std::string> words{found};
    words.insert(words.end(), arguments.begin(), arguments.end());
    // argv only points into the strings of words, so it is filled after the last word is added:
    // growth of the vector could move them. envp below follows the same rule.
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);

    // Inherited entries for these two names are left out below, since with a name present twice it
    // is open which value a program sees.
    std::vector<std::string> env_words{"MTOOLS_SKIP_CHECK=1", "LC_ALL=" + locale};
    for (char** e = environ; *e; ++e) {
        const std::string_view entry(*e);
        if (entry.rfind("MTOOLS_SKIP_CHECK=", 0) != 0 && entry.rfind("LC_ALL=", 0) != 0) env_words.emplace_back(entry);
    }
    std::vector<char*> envp;
    for (std::string& w : env_words) envp.push_back(w.data());
    envp.push_back(nullptr);

    int pipe_fds[2];
    // Close-on-exec applies to both pipe ends, so the child keeps only the copies made as its
    // descriptors 1 and 2.
    if (::pipe2(pipe_fds, O_CLOEXEC) != 0) return run;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], 1);
    posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], 2);
    // A tool that asks a question reads end of file instead of waiting for someone to type.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    pid_t pid = 0;
    const int spawned = ::posix_spawn(&pid, found.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipe_fds[1]);
    if (spawned != 0) {
        ::close(pipe_fds[0]);
        run.output = program + ": cannot start";
        return run;
    }
    char chunk[4096];
    // Reads to the end before waitpid, because a child with more output than the pipe holds would
    // block while the parent waited for it. End of file comes only when every copy of the write
    // end is closed, which is why the parent has closed its own.
    for (;;) {
        const ssize_t got = ::read(pipe_fds[0], chunk, sizeof chunk);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        run.output.append(chunk, static_cast<std::size_t>(got));
    }
    ::close(pipe_fds[0]);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // A tool ended by a signal gives -1, which no exit status can equal, so it never passes for a
    // success.
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

testing::AssertionResult make_fat_image(const std::string& path, unsigned size_kb, const std::string& options) {
    std::error_code ignored;
    // mkfs.fat -C refuses a file that already exists, so an earlier image has to go first.
    std::filesystem::remove(path, ignored);
    // The fixed volume id and --invariant keep random and time-based values out, so the same
    // options give the same image.
    std::vector<std::string> arguments{"-C", "--invariant", "-i", "1234ABCD"};
    for (const std::string& word : split_blanks(options)) arguments.push_back(word);
    arguments.push_back(path);
    // mkfs.fat counts in blocks of 1024 bytes: 1440 makes an image of 1,474,560 bytes.
    arguments.push_back(std::to_string(size_kb));
    return succeeded("mkfs.fat " + options, run_tool("mkfs.fat", arguments));
}

// The test programs are built into the same bin directory as the project's programs.
std::string samples_program() {
    const char* bin = std::getenv("TAVI_BIN_DIR");
    if (bin && *bin) return std::string(bin) + "/tavi-samples";
    std::error_code ignored;
    // If the link cannot be read, self stays empty and the result is the bare name, which run_tool
    // then looks for in PATH.
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ignored);
    return (self.parent_path() / "tavi-samples").string();
}

testing::AssertionResult make_sample(const std::string& name, const std::string& path) {
    return succeeded("tavi-samples " + name, run_tool(samples_program(), {name, path}));
}

// mtools takes the number after "@@" as the byte where the file system starts: a partition at
// sector 63 of 512 bytes is "disk.img@@32256".
std::string mtools_image(const std::string& image, uint64_t offset_bytes) {
    return offset_bytes == 0 ? image : image + "@@" + std::to_string(offset_bytes);
}

// The "::" stands for the image given with -i, and -o replaces a file of the same name without
// asking.
testing::AssertionResult put_file(const std::string& image, const std::string& host_file, const std::string& dos_path,
                                  uint64_t offset_bytes) {
    return succeeded("mcopy " + dos_path,
                     run_tool("mcopy", {"-o", "-i", mtools_image(image, offset_bytes), host_file, "::" + dos_path}));
}

testing::AssertionResult put_bytes(const std::string& image, const std::string& dos_path, const std::string& bytes,
                                   uint64_t offset_bytes) {
    // The scratch folder lives until the return, so the host copy is there for as long as mcopy
    // runs.
    TempDir scratch;
    const std::string host = scratch.file("content");
    std::ofstream(host, std::ios::binary) << bytes;
    return put_file(image, host, dos_path, offset_bytes);
}

testing::AssertionResult make_dir(const std::string& image, const std::string& dos_path, uint64_t offset_bytes) {
    return succeeded("mmd " + dos_path, run_tool("mmd", {"-i", mtools_image(image, offset_bytes), "::" + dos_path}));
}

ToolRun list_dir(const std::string& image, const std::string& dos_path, uint64_t offset_bytes) {
    return run_tool("mdir", {"-a", "-i", mtools_image(image, offset_bytes), "::" + dos_path});
}

ToolRun read_back(const std::string& image, const std::string& dos_path, uint64_t offset_bytes) {
    return run_tool("mtype", {"-i", mtools_image(image, offset_bytes), "::" + dos_path});
}

// With -n fsck.fat only reports, so the image stays as the test left it.
ToolRun fsck(const std::string& image) { return run_tool("fsck.fat", {"-n", image}); }

testing::AssertionResult fsck_clean(const std::string& image) {
    const ToolRun run = fsck(image);
    if (run.status == 0) return testing::AssertionSuccess();
    return testing::AssertionFailure() << "fsck.fat -n " << image << " (status " << run.status << "):\n" << run.output;
}

// Sorts the report's lines into expected ones, the wanted one and others; a single other line
// fails the check. The exit status does not count, since fsck.fat returns non-zero for lost
// clusters as well.
testing::AssertionResult fsck_finds_only_lost_clusters(const std::string& image, unsigned clusters) {
    const ToolRun run = fsck(image);
    // One cluster gives "Reclaimed 1 unused cluster (" and three give "Reclaimed 3 unused clusters
    // (", to match the tool's singular and plural.
    const std::string reclaimed =
        "Reclaimed " + std::to_string(clusters) + " unused cluster" + (clusters == 1 ? " (" : "s (");
    bool found = false;
    bool other = false;
    std::istringstream lines(run.output);
    for (std::string line; std::getline(lines, line);) {
        if (line.empty() || line.rfind("fsck.fat ", 0) == 0 || line == "Leaving filesystem unchanged." ||
            line.rfind(image + ": ", 0) == 0)
            continue;
        if (line.rfind(reclaimed, 0) == 0) {
            found = true;
            continue;
        }
        // FAT32's free count is the FAT's, which holds the lost clusters as used: once they
        // are claimed back, it is short by just them.
        unsigned stated = 0;
        unsigned really = 0;
        // For 3 lost clusters, a stated 100 against really 103 passes, while 100 against 104
        // counts as another fault.
        if (std::sscanf(line.c_str(), "Free cluster summary wrong (%u vs. really %u)", &stated, &really) == 2 &&
            really == stated + clusters)
            continue;
        if (line == "  Auto-correcting.") continue;
        other = true;
    }
    if (found && !other) return testing::AssertionSuccess();
    return testing::AssertionFailure() << "fsck.fat -n " << image << " (status " << run.status << "), expected only "
                                       << clusters << " lost clusters:\n" << run.output;
}

testing::AssertionResult mount(char letter, const std::string& path, const std::string& options) {
    std::string error;
    // The options are appended as they are and bring their own comma: 'A', "x.img" and ",bad=5"
    // give "A=x.img,bad=5".
    const std::string item = std::string(1, letter) + "=" + path + options;
    if (platform::add_drive(item, error)) return testing::AssertionSuccess();
    return testing::AssertionFailure() << "add_drive " << item << ": " << error;
}

std::vector<std::string> names_in(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename());
    // The directory iterator promises no order, so sorting lets tests compare whole lists.
    std::sort(names.begin(), names.end());
    return names;
}

std::vector<uint8_t> read_file_bytes(const std::string& path) {
    // A file that cannot be opened gives an empty vector, just as an empty file does.
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

testing::AssertionResult write_file_bytes(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // Closing flushes the buffer, so a write that fails only then, as on a full disk, still shows
    // in the stream's state.
    out.close();
    if (out) return testing::AssertionSuccess();
    return testing::AssertionFailure() << "cannot write " << path;
}

testing::AssertionResult write_bytes_at(const std::string& path, uint64_t offset, const std::vector<uint8_t>& bytes) {
    // Opening for both reading and writing neither creates nor truncates the file, so the bytes
    // around the written ones stay. If it is missing, the stream stays failed through the calls
    // below.
    std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
    file.seekp(static_cast<std::streamoff>(offset));
    file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    file.close();
    if (file) return testing::AssertionSuccess();
    return testing::AssertionFailure() << "cannot write at " << offset << " of " << path;
}

// These settings belong to the process and not to the fixture, so each test starts from known
// values whatever ran before it.
void VolumeTest::SetUp() {
    platform::clear_drives();
    platform::end_undo_session();
    platform::set_undo_journal(platform::UndoJournal::Off, "");
    platform::set_all_read_only(false);
    platform::set_dos_version(5);
}

void VolumeTest::TearDown() {
    // Repeats the resets of SetUp, so that a test's drives and settings do not reach tests of
    // other fixtures.
    platform::clear_drives();
    platform::end_undo_session();
    platform::set_undo_journal(platform::UndoJournal::Off, "");
    platform::set_all_read_only(false);
    platform::set_dos_version(5);
}

}  // namespace tavi_test
