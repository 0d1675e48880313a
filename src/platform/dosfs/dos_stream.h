// A read-only C stream over a file opened through the DOS file services, so that the text
// viewers read "A:\DOC\README.TXT" inside an image as they read a host file.
#pragma once

#include <cstdio>
#include <string>

namespace platform {

// Opens path (a DOS path or a host path, as dos_open takes it) for reading; nullptr when DOS
// refuses it. fclose closes the DOS handle.
std::FILE* dos_open_read_stream(const std::string& path);

}  // namespace platform
