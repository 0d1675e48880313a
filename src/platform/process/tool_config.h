// The drive table as outside programs see it: an mtools configuration that maps every drive
// letter whose volume lies in an image or a device to that file, with the volume's offset
// (partition or container included), kept in a private file that MTOOLSRC names for every
// program started afterwards, so "mdir a:" from the menu or the shell lists drive A: of the
// editor.
#pragma once

#include <string>

namespace platform {

constexpr char MTOOLS_VARIABLE[] = "MTOOLSRC";
constexpr char LAUNCHER_MTOOLS_SUFFIX[] = ".mtoolsrc";

// The configuration text of the drive table as it stands.
std::string mtools_configuration();

// Writes mtools_configuration() where the programs the editor starts read it: into the file
// the launcher that is this process's parent made for it (its area's path and ".mtoolsrc",
// named by MTOOLSRC in the launcher's environment, which its commands inherit) or, without a
// launcher, into a private folder of the editor's own, named by MTOOLSRC from now on. false
// with the reason in error.
bool provide_mtools_configuration(std::string& error);
// Removes the private folder provide_mtools_configuration made (never the launcher's file).
void remove_mtools_configuration();

// The launcher's side: an empty file beside its area that only the user can open, named by
// MTOOLSRC in the launcher's environment. false with the reason.
bool create_launcher_mtools_file(const std::string& area_path, std::string& error);
void remove_launcher_mtools_file(const std::string& area_path);

}  // namespace platform
