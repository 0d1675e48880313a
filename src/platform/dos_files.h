// DOS file services on host paths: INT 21h 5700h/5701h (a file's date and time) and
// 4300h/4301h (its attributes). Results as DOS gives them: 0, or -1 when the file cannot be
// opened or changed (carry set).
#pragma once

#include <cstdint>
#include <string>

namespace platform {

// 5701h: sets the file's modification time from a packed DOS date and time, read as local
// time. Like DOS, the fields are not checked; out-of-range values roll over into the next
// unit (month 13 is January of the next year).
int dos_set_file_time(const std::string& path, uint16_t date, uint16_t time);

// 5700h: the file's modification time as a packed DOS date and time (local time, seconds
// rounded down to even, years before 1980 given as 1980-01-01 00:00:00).
int dos_get_file_time(const std::string& path, uint16_t& date, uint16_t& time);

// 4301h: read-only (bit 0) clears every write permission bit; without it the owner may write
// again. Hidden, system, archive, volume label and directory bits have no form on a host file
// system and are ignored.
int dos_set_file_attributes(const std::string& path, uint8_t attributes);

// 4300h: 01h when the owner may not write, 10h for a directory, 20h (archive) for a file.
int dos_get_file_attributes(const std::string& path, uint8_t& attributes);

}  // namespace platform
