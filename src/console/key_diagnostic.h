// tavi --keys: one line per key on standard output, until Esc is pressed twice in a row.
#pragma once

// Runs in full-screen raw mode on the terminal; returns the exit status.
int run_key_diagnostic();
