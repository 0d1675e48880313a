// The help window over the current screen, paged from the help file.
#pragma once

void show_help(const char* topic);
