/*
 * Keeps lines in one process-wide list, in the order they first came, until taking them joins them
 * into one text and empties the list for a new round.
 */
#include "platform/process/exit_notes.h"

#include <algorithm>
#include <vector>

namespace platform {
namespace {

std::vector<std::string>& notes() {
    static std::vector<std::string> kept;
    return kept;
}

}  // namespace

void add_exit_note(const std::string& line) {
    if (line.empty() || std::find(notes().begin(), notes().end(), line) != notes().end()) return;
    notes().push_back(line);
}

std::string take_exit_notes() {
    std::string text;
    for (const std::string& line : notes()) text += "tavi: " + line + "\n";
    notes().clear();
    return text;
}

}  // namespace platform
