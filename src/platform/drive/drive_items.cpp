// The drive items of the command line and TAVI_DRIVES: a letter, a path and its options.
#include "platform/drive/drive_items.h"

#include <algorithm>

#include "platform/drive/drive_partitions.h"
#include "platform/terminal/ascii.h"

namespace platform::drive_detail {
namespace {

bool parse_number(const std::string& text, uint64_t& value) {
    if (text.empty()) return false;
    std::size_t used = 0;
    try {
        const int base = (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) ? 16 : 10;
        if (text[0] == '-' || text[0] == '+') return false;
        value = std::stoull(text, &used, base);
    } catch (...) {
        return false;
    }
    return used == text.size();
}

// A list of sectors: numbers and ranges a-b joined by '+' or ':' (neither can clash with the
// ',' between drive options or the ';' between TAVI_DRIVES items). Numbers are decimal, or hex
// after 0x.
bool parse_sector_list(const std::string& text, std::vector<SectorRange>& out) {
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find_first_of("+:", start);
        if (end == std::string::npos) end = text.size();
        const std::string piece = text.substr(start, end - start);
        SectorRange range;
        const std::size_t dash = piece.find('-');
        if (dash == std::string::npos) {
            if (!parse_number(piece, range.first)) return false;
            range.last = range.first;
        } else {
            if (!parse_number(piece.substr(0, dash), range.first) || !parse_number(piece.substr(dash + 1), range.last))
                return false;
            if (range.last < range.first) return false;
        }
        out.push_back(range);
        start = end + 1;
    }
    return true;
}

}  // namespace

bool in_ranges(const std::vector<SectorRange>& ranges, uint64_t first, uint64_t count) {
    if (count == 0) return false;
    const uint64_t last = first + count - 1;
    return std::any_of(ranges.begin(), ranges.end(),
                       [&](const SectorRange& r) { return r.first <= last && first <= r.last; });
}

bool parse_item(const std::string& item, DriveItem& out, std::string& error) {
    if (item.size() < 3 || item[1] != '=' || !ascii_letter(static_cast<uint8_t>(item[0]))) {
        error = "a drive is LETTER=PATH[,ro|,rw][,part=N][,offset=BYTES][,bad=LIST][,badw=LIST], not '" + item + "'";
        return false;
    }
    out.letter = upper_case(static_cast<uint8_t>(item[0])) - 'A';
    // Options follow the last commas that start a known option, so a path may hold commas.
    std::string rest = item.substr(2);
    std::vector<std::string> options;
    for (;;) {
        const std::size_t comma = rest.rfind(',');
        if (comma == std::string::npos) break;
        const std::string option = rest.substr(comma + 1);
        const bool known = option == "ro" || option == "rw" || option.rfind("part=", 0) == 0 ||
                           option.rfind("offset=", 0) == 0 || option.rfind("bad=", 0) == 0 ||
                           option.rfind("badw=", 0) == 0;
        if (!known) break;
        options.insert(options.begin(), option);
        rest.resize(comma);
    }
    out.path = rest;
    if (out.path.empty()) {
        error = "no path for drive " + std::string(1, static_cast<char>('A' + out.letter)) + ":";
        return false;
    }
    for (const std::string& option : options) {
        if (option == "ro" || option == "rw") {
            (option == "ro" ? out.read_only : out.read_write) = true;
            if (out.read_only && out.read_write) {
                error = "ro and rw cannot go together";
                return false;
            }
        } else if (option.rfind("offset=", 0) == 0) {
            if (!parse_number(option.substr(7), out.offset)) {
                error = "offset= needs a number of bytes (decimal, or hex after 0x), not '" + option.substr(7) + "'";
                return false;
            }
            out.offset_given = true;
        } else if (option.rfind("part=", 0) == 0) {
            uint64_t n = 0;
            if (!parse_number(option.substr(5), n) || n < 1 || n > MAX_PARTITION_NUMBER) {
                error = "part= needs a partition number from 1, not '" + option.substr(5) + "'";
                return false;
            }
            out.partition = static_cast<int>(n);
        } else {
            const bool writes = option.rfind("badw=", 0) == 0;
            const std::string list = option.substr(writes ? 5 : 4);
            if (!parse_sector_list(list, writes ? out.bad_writes : out.bad_reads)) {
                error = "bad sector list '" + list + "': use numbers and ranges a-b joined by '+'";
                return false;
            }
        }
    }
    return true;
}

}  // namespace platform::drive_detail
