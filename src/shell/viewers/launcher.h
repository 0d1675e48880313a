// What the editor asks of the launcher that started it (the launcher area of its parent).
#pragma once

#include <cstddef>
#include <cstdint>

constexpr char LAUNCHER_SIGNATURE[] = "TAVI.COM";   // 8 characters
constexpr int LAUNCHER_PATH_MAX = 64;
constexpr uint8_t LAUNCHER_FRESH = 0;
constexpr uint8_t LAUNCHER_COMMAND_PENDING = 2;

// True when the parent process is the launcher and its area carries the signature.
bool find_launcher();
bool resume_pending();
// The state buffer in the launcher's area; nullptr and 0 without the launcher.
uint8_t* launcher_buffer(std::size_t& size);
// Copies at most 64 characters of the launcher's program path and ends it; false without it.
bool launcher_program_path(char* out);
// Writes the command tail ("/C" + command, or empty) and sets the flag to 2.
bool hand_command_to_launcher(const char* command_line);
