// Folders only the user can enter, for copies of files that an outside program (a pager) is
// given to read, and the look-up of a program on the PATH.
#pragma once

#include <string>

namespace platform {

// Whose run a folder belongs to: this process, or the launcher that is its parent (a copy
// handed with a command to the launcher outlives this process).
enum class FolderOwner { THIS_PROCESS, LAUNCHER };

// Makes a fresh folder with mode 0700 under XDG_RUNTIME_DIR, TMPDIR or /tmp, named
// "tavi-view-<uid>-<owner pid>-XXXXXX". false when it cannot be made.
bool make_private_folder(FolderOwner owner, std::string& folder);
// Removes the files in such a folder and the folder. Links are removed, never followed; a
// folder that is not the user's is left alone.
void remove_private_folder(const std::string& folder);
// Removes the folders left for the launcher that is this process's parent: a run of the editor
// before this one handed a command with a copy to it and ended.
void remove_launcher_private_folders();

// Removes the folders of runs that ended without removing them (the editor was killed while
// an outside program read its copy): this user's folders whose owner process no longer exists.
void remove_abandoned_private_folders();

// True when name is an executable file in one of the PATH's folders.
bool program_on_path(const std::string& name);
// Whether the command processor can start the program: a name with a '/' names an executable
// file itself, any other is looked up on the PATH.
bool program_found(const std::string& name);

}  // namespace platform
