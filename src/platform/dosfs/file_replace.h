// Replacing a host file by a new version of itself without a moment in which its name is
// missing or holds half a file: the new version is written into a work file that is made
// fresh beside the file (never through a name planted there), a backup is linked or copied
// to a temporary name, and one rename puts the work file in the file's place. Every step
// acts on folder handles opened once, so a name changed meanwhile cannot redirect it.
#pragma once

#include <sys/types.h>

#include <cstdio>
#include <string>

namespace platform {

// The names the replacement uses: the work file in the file's folder, and the backup and its
// temporary name in the current directory.
struct ReplaceNames {
    const char* work;
    const char* backup;
    const char* backup_work;
};

// The folder operations the replacement makes, so that tests can make each one fail.
struct FolderOperations {
    int (*unlink_at)(int folder, const char* name, int flags);
    int (*link_at)(int from_folder, const char* from, int to_folder, const char* to, int flags);
    int (*rename_at)(int from_folder, const char* from, int to_folder, const char* to);
};
FolderOperations standard_folder_operations();

enum class ReplaceFailure {
    none,
    cannot_open,      // the file or its folder cannot be opened
    symbolic_link,    // the file's name is a symbolic link
    not_a_file,       // a folder, a device or a pipe
    reserved_name,    // the file is also the work file, the backup or its temporary name
    work_file,        // the work file cannot be made, written, given its mode or committed
    read_failed,      // the file cannot be read for the backup copy
    backup,           // the backup cannot be made under its temporary name
    changed,          // the file's name no longer leads to the file that was read
    install,          // the work file cannot take the file's name
    commit_folder,    // installed, but the folder's entries may not be on the disk
    backup_name,      // installed, but the backup kept its temporary name
};

// One replacement in progress. Destroying it before it was installed removes the work file
// and the temporary backup, and leaves the file as it was.
class FileReplacement {
public:
    FileReplacement(const FolderOperations& operations, ReplaceNames names);
    ~FileReplacement();
    FileReplacement(const FileReplacement&) = delete;
    FileReplacement& operator=(const FileReplacement&) = delete;

    // Opens path (not through a symbolic link) and checks that it is a plain file that none
    // of the replacement's own names reaches.
    ReplaceFailure open(const std::string& path);
    // A stream that reads the file from its start; the caller closes it.
    std::FILE* read_stream();
    // Removes a stale work file and makes a new one (mode 0600, refusing any name that
    // exists); the caller writes it and hands it to commit_work.
    std::FILE* create_work();
    // Flushes and closes the work file, gives it the file's permission bits, and waits
    // until its data are on the disk.
    ReplaceFailure commit_work(std::FILE* work);
    // Keeps the file under the backup's temporary name (a hard link, else a copy), renames
    // the work file over the file, and only then the temporary backup over the backup.
    ReplaceFailure install();

    // errno of the step that failed.
    int error() const { return error_; }

private:
    ReplaceFailure fail(ReplaceFailure failure, int error);
    bool reaches_the_file(int folder, const char* name) const;
    ReplaceFailure make_backup();
    ReplaceFailure copy_to_backup();

    FolderOperations operations_;
    ReplaceNames names_;
    std::string name_;       // the file's name in its folder
    int folder_ = -1;        // the file's folder
    int here_ = -1;          // the current directory, where the backup goes
    int file_ = -1;
    dev_t device_ = 0;
    ino_t inode_ = 0;
    mode_t mode_ = 0;
    bool work_made_ = false;
    bool backup_work_made_ = false;
    int error_ = 0;
};

}  // namespace platform
