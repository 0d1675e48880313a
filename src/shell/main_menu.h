// The program's outermost screen: start-up, the main menu loop, drive change, DOS shell and Quit.
#pragma once

// arguments[0] is the program's own path; arguments[1], when given, the drive letter of a fresh
// start. The exit status: 0 after Quit or a command handed to the launcher, 1 when the drive,
// memory or the FAT fails at start or on a drive change.
int main_menu(int argument_count, const char* const* arguments);
