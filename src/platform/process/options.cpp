// Start options: the drive table and the DOS version from the command line and the environment.
#include "platform/process/options.h"

#include <array>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <string_view>

#include "platform/drive/drive_services.h"
#include "platform/drive/drive_setup.h"
#include "platform/terminal/ascii.h"
#include "platform/undo/undo.h"

namespace platform {
namespace {

// Both bounds are inclusive, and version_error names them in its message.
constexpr int LOWEST_DOS_VERSION = 2;
constexpr int HIGHEST_DOS_VERSION = 7;
constexpr char DRIVES_VARIABLE[] = "TAVI_DRIVES";
constexpr char VERSION_VARIABLE[] = "TAVI_DOS_VERSION";

// Takes one or two decimal digits, with no sign or blank. The length limit keeps value at 99 or
// less, so it cannot overflow. "05" gives 5; "10" is read as 10 and refused as above 7. major is
// written only on success, so the caller's default survives a refusal.
bool parse_version(const std::string& text, int& major) {
    if (text.empty() || text.size() > 2) return false;
    int value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + (c - '0');
    }
    if (value < LOWEST_DOS_VERSION || value > HIGHEST_DOS_VERSION) return false;
    major = value;
    return true;
}

std::string version_error(const std::string& source, const std::string& text) {
    return source + ": '" + text + "' is no DOS major version (" + std::to_string(LOWEST_DOS_VERSION) + " to " +
           std::to_string(HIGHEST_DOS_VERSION) + ")";
}

// Items of TAVI_DRIVES are separated by ';', with any blanks around them; empty items (a
// trailing ';') are skipped.
std::vector<std::string> split_items(const std::string& text) {
    std::vector<std::string> items;
    std::size_t start = 0;
    // The test is <= so that a text ending in ';' still yields its empty last piece. "A=x; B=y;"
    // has 9 characters: the pieces are "A=x", " B=y" trimmed to "B=y", and an empty one at start
    // 9, which is dropped.
    while (start <= text.size()) {
        std::size_t end = text.find(';', start);
        if (end == std::string::npos) end = text.size();
        std::size_t first = start, last = end;
        while (first < last && std::isspace(static_cast<unsigned char>(text[first]))) ++first;
        while (last > first && std::isspace(static_cast<unsigned char>(text[last - 1]))) --last;
        if (last > first) items.push_back(text.substr(first, last - first));
        // After the last piece end is text.size(), so start goes one past it and the loop ends.
        start = end + 1;
    }
    return items;
}

// The drive letter an item starts with (0 = A:), or -1 when it has none (add_drive says why).
int item_letter(const std::string& item) {
    // The length is tested first, so that both characters exist when they are read. "b=x.img"
    // gives 1; "x.img" gives -1, as its second character is no '='.
    if (item.size() < 2 || item[1] != '=' || !ascii_letter(static_cast<uint8_t>(item[0]))) return -1;
    return upper_case(static_cast<uint8_t>(item[0])) - 'A';
}

// The first item that gives a letter an earlier item gave already, as "A=y.img (A: is already
// x.img)"; empty when every letter is given once.
std::string letter_given_twice(const std::vector<std::string>& items) {
    // One pointer for each letter into items, null while the letter has not been seen; the message
    // quotes the earlier item through it.
    std::array<const std::string*, MAX_DRIVES> first{};
    for (const std::string& item : items) {
        const int letter = item_letter(item);
        if (letter < 0) continue;
        if (first[letter])
            return item + ": drive " + std::string(1, static_cast<char>('A' + letter)) + ": is given twice (first as " +
                   *first[letter] + ")";
        first[letter] = &item;
    }
    return {};
}

// What the command line says beyond StartOptions. parse_arguments only collects it here;
// parse_start_options applies it once the whole line has been read and the undo options fit
// together.
struct Parsed {
    std::vector<std::string> drives;
    bool read_only = false;
    bool force_write = false;
    // Tells a version from the command line apart from the default, so that the environment's
    // version is replaced only when the option was given.
    bool version_given = false;
    int version = 5;
    bool no_undo = false;
    std::string undo_dir;
    bool image_operand = false;   // drives[0] came from the image operand
};

// The value of an option written "--name VALUE", "--name=VALUE" or, for a short one, "-dVALUE".
bool option_value(int argc, char** argv, int& i, std::string_view arg, std::string_view long_name, char short_name,
                  std::string& value, bool& matched, std::string& error) {
    // The result and matched answer different questions: false means the option was found without
    // its value, while true with matched false means arg is some other option and the caller tries
    // the next name.
    matched = false;
    const std::string long_form = "--" + std::string(long_name);
    // A short_name of 0 switches off both short forms, here and below.
    if (arg == long_form || (short_name && arg.size() == 2 && arg[0] == '-' && arg[1] == short_name)) {
        matched = true;
        if (i + 1 >= argc) {
            error = std::string(arg) + " needs a value";
            return false;
        }
        // Moving the caller's index on consumes the next word, whatever it looks like: "--drive
        // --keys" takes "--keys" as the drive item.
        value = argv[++i];
        return true;
    }
    // The '=' is part of the comparison, so "--undo-dir=x" does not match the name "undo".
    // "--drive=" matches with an empty value.
    if (arg.rfind(long_form + "=", 0) == 0) {
        matched = true;
        value = std::string(arg.substr(long_form.size() + 1));
        return true;
    }
    // The value follows the letter at once: "-dA=x.img" gives "A=x.img".
    if (short_name && arg.size() > 2 && arg[0] == '-' && arg[1] == short_name) {
        matched = true;
        value = std::string(arg.substr(2));
        return true;
    }
    return true;
}

// Sorts the words into options and operands, which may be mixed in any order. A word goes to the
// first form it fits, and the first bad one ends the parse. When an option with a single value is
// repeated, the last value stays; drives add up in the order given.
bool parse_arguments(int argc, char** argv, StartOptions& options, Parsed& parsed, std::string& error) {
    bool only_arguments = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        // An empty word and a lone "-" count as operands too. The test for an empty word must come
        // before arg[0] is read.
        if (only_arguments || arg.empty() || arg[0] != '-' || arg == "-") {
            options.arguments.emplace_back(arg);
            continue;
        }
        // The first "--" is dropped and all words after it are operands, so that a file name
        // beginning with '-' can be given.
        if (arg == "--") {
            only_arguments = true;
            continue;
        }
        std::string value;
        bool matched = false;
        // The options that take a value are tried one by one before the plain switches; each call
        // sets matched anew.
        if (!option_value(argc, argv, i, arg, "drive", 'd', value, matched, error)) return false;
        if (matched) {
            parsed.drives.push_back(value);
            continue;
        }
        if (!option_value(argc, argv, i, arg, "dos-version", 0, value, matched, error)) return false;
        if (matched) {
            if (!parse_version(value, parsed.version)) {
                error = version_error("--dos-version", value);
                return false;
            }
            parsed.version_given = true;
            continue;
        }
        if (!option_value(argc, argv, i, arg, "undo", 0, value, matched, error)) return false;
        if (matched) {
            options.undo_journal = value;
            continue;
        }
        if (!option_value(argc, argv, i, arg, "undo-dir", 0, value, matched, error)) return false;
        if (matched) {
            parsed.undo_dir = value;
            continue;
        }
        // Plain switches must match the whole word, so "--keys=1" ends as an unknown option.
        if (arg == "--undo-list") {
            options.undo_list = true;
        } else if (arg == "--no-undo") {
            parsed.no_undo = true;
        } else if (arg == "--force") {
            options.force = true;
        } else if (arg == "--dry-run") {
            options.dry_run = true;
        } else if (arg == "--read-only") {
            parsed.read_only = true;
        } else if (arg == "--force-write") {
            parsed.force_write = true;
        } else if (arg == "--keys") {
            options.show_keys = true;
        } else if (arg == "--help" || arg == "-h") {
            options.show_help = true;
        } else if (arg == "--version") {
            options.show_version = true;
        } else {
            error = "unknown option '" + std::string(arg) + "'";
            return false;
        }
    }
    return true;
}

// --force and --dry-run only say how to undo; an undo always keeps a journal of its own.
bool undo_options_fit(const StartOptions& options, const Parsed& parsed, std::string& error) {
    // The branches run in order and only the first broken rule is reported: --undo with both
    // --undo-list and --no-undo is told about --undo-list alone.
    const bool undoing = !options.undo_journal.empty();
    if (undoing && options.undo_list) {
        error = "--undo and --undo-list cannot go together";
    } else if (!undoing && (options.force || options.dry_run)) {
        error = std::string(options.force ? "--force" : "--dry-run") + " goes with --undo JOURNAL";
    } else if (undoing && parsed.no_undo) {
        error = "--no-undo cannot go with --undo: an undo keeps a journal of its own, so that it can be undone";
    } else if (undoing && options.arguments.size() > 1) {
        // Here the operand is still the volume as the user typed it, since take_image_operand has
        // not run.
        error = "--undo takes one volume after its journal, not " + std::to_string(options.arguments.size());
    } else if (options.undo_list && !options.arguments.empty()) {
        error = "--undo-list takes no arguments";
    } else {
        return true;
    }
    return false;
}

// A drive letter operand: one letter, with or without its colon ("b", "B:").
bool drive_letter_operand(const std::string& operand) {
    // The length tests come first because an operand can be empty. "B" and "B:" are letters; "BC"
    // and "B:x" are not and count as an image.
    return (operand.size() == 1 || (operand.size() == 2 && operand[1] == ':')) &&
           ascii_letter(static_cast<uint8_t>(operand[0]));
}

// An operand that is no drive letter is the image (or device) of drive A:, as the disk tools
// take theirs, and the current drive: it goes first among the drives, as "A=" + operand, so
// that it may carry the drive options after commas too. The drive letters stay for the menu.
bool take_image_operand(StartOptions& options, Parsed& parsed, std::string& error) {
    // For "x.img B:" with --drive C=y.img, arguments becomes {"B:"} and drives becomes {"A=x.img",
    // "C=y.img"}.
    std::vector<std::string> letters;
    std::string image;
    for (const std::string& operand : options.arguments) {
        if (drive_letter_operand(operand)) {
            letters.push_back(operand);
        } else if (image.empty()) {
            image = operand;
        } else {
            error = "'" + operand + "': one image only after the options (" + image +
                    " is drive A:); give more drives with --drive B=PATH";
            return false;
        }
    }
    if (image.empty()) return true;
    options.arguments = letters;
    // It goes to the front because parse_start_options makes the first command line drive the
    // current one. A --drive A=... beside it is then caught by letter_given_twice.
    parsed.drives.insert(parsed.drives.begin(), "A=" + image);
    parsed.image_operand = true;
    return true;
}

}  // namespace

// Works in stages: read the words, check the undo options, set the process-wide settings, then add
// the environment's drives and after them those of the command line. The first error ends it.
// Settings made and drives added before that error stay as they are, for nothing here takes them
// back.
bool parse_start_options(int argc, char** argv, StartOptions& options, std::string& error) {
    // An options object used before starts from the defaults again, with no arguments left over.
    options = StartOptions{};
    Parsed parsed;
    if (!parse_arguments(argc, argv, options, parsed, error)) return false;
    if (!undo_options_fit(options, parsed, error)) return false;
    // Journals are named by absolute paths in messages and in the command that undoes them.
    if (!parsed.undo_dir.empty() && parsed.undo_dir[0] != '/')
        parsed.undo_dir = std::filesystem::absolute(parsed.undo_dir).lexically_normal().string();
    while (parsed.undo_dir.size() > 1 && parsed.undo_dir.back() == '/') parsed.undo_dir.pop_back();
    // undo_dir is passed on empty when --undo-dir was not given.
    set_undo_journal(parsed.no_undo ? UndoJournal::Off : UndoJournal::On, parsed.undo_dir);

    int version = 5;
    // The variable is checked even when --dos-version will replace it, so a bad value stops the
    // start either way. An empty variable counts as unset.
    if (const char* env = std::getenv(VERSION_VARIABLE); env && *env) {
        if (!parse_version(env, version)) {
            error = version_error(VERSION_VARIABLE, env);
            return false;
        }
    }
    if (parsed.version_given) version = parsed.version;
    set_dos_version(version);

    // The table is emptied and both write switches are set before the first add_drive below, so
    // that they are in force when a drive is added.
    clear_drives();
    set_all_read_only(parsed.read_only);
    set_force_write(parsed.force_write);
    // An undo or a journal listing leaves the drive table empty and does not read TAVI_DRIVES. Its
    // operand stays in arguments as the volume, instead of becoming drive A:.
    if (!options.undo_journal.empty() || options.undo_list) return true;
    if (!take_image_operand(options, parsed, error)) return false;
    // How the user wrote each item, for the messages about it (a refusal of the image operand
    // names the drive and the image already).
    const auto source = [&parsed](std::size_t k) {
        return parsed.image_operand && k == 0 ? std::string() : "--drive " + parsed.drives[k] + ": ";
    };
    // -1 means that no drive has been chosen yet.
    int current = -1;
    // Checked before any add_drive, so that a letter given twice is refused before the first image
    // of the list is added.
    if (const std::string twice = letter_given_twice(parsed.drives); !twice.empty()) {
        error = "--drive " + twice;
        return false;
    }
    // Marks the letters the command line gives, for skipping them in the environment's list.
    std::array<bool, MAX_DRIVES> given{};
    for (const std::string& item : parsed.drives)
        if (const int letter = item_letter(item); letter >= 0) given[letter] = true;
    if (const char* env = std::getenv(DRIVES_VARIABLE); env && *env) {
        const std::vector<std::string> items = split_items(env);
        // The environment's list is checked by itself, since a letter that is in both lists is no
        // error. With TAVI_DRIVES "A=x.img;B=y.img" and --drive A=z.img, B: comes from the
        // environment, A: is z.img, and A: is current.
        if (const std::string twice = letter_given_twice(items); !twice.empty()) {
            error = std::string(DRIVES_VARIABLE) + ": " + twice;
            return false;
        }
        for (const std::string& item : items) {
            // A letter of the command line replaces the environment's without opening its image.
            if (const int letter = item_letter(item); letter >= 0 && given[letter]) continue;
            std::string why;
            if (!add_drive(item, why)) {
                error = std::string(DRIVES_VARIABLE) + ": " + why;
                return false;
            }
            // Only the first environment drive added sets this; it stands when the command line
            // gives no drive.
            if (current < 0) current = dos_current_drive();
        }
    }
    for (std::size_t k = 0; k < parsed.drives.size(); ++k) {
        std::string why;
        if (!add_drive(parsed.drives[k], why)) {
            error = source(k) + why;
            return false;
        }
        // The first drive of the command line takes precedence over the environment's choice.
        if (k == 0) current = item_letter(parsed.drives[k]);
    }
    // Having no drive from either source is no error here: the result is true and the drive table
    // stays empty.
    if (current >= 0) set_current_drive(current);
    return true;
}

// The numbers in this text are written by hand. A change to LOWEST_DOS_VERSION,
// HIGHEST_DOS_VERSION or the default version 5 in parse_start_options has to be repeated here.
std::string start_options_usage() {
    return "usage: tavi [options] [IMAGE] [drive:]\n"
           "IMAGE (an image file or a block device) becomes drive A: and the current drive,\n"
           "as with --drive A=IMAGE; a drive letter after it (B or B:) starts on that drive.\n"
           "  -d, --drive A=PATH[,ro|,rw][,part=N][,offset=BYTES][,bad=LIST][,badw=LIST]\n"
           "                      make PATH drive A: (repeatable, each letter once;\n"
           "                      the first is the current drive). PATH is a FAT12/\n"
           "                      FAT16 image, a block device or a directory; PC-98\n"
           "                      .hdi/.fdi/.nhd and fixed .vhd images open the disk\n"
           "                      inside. ro: read only; rw: write even a file without\n"
           "                      write permission; part=N: partition N of a partition\n"
           "                      table; offset=BYTES: the disk starts at that byte;\n"
           "                      bad=/badw=: sectors whose reads/writes fail (5+100-119)\n"
           "      --read-only     open every drive read only\n"
           "      --force-write   write images without write permission, as ,rw does\n"
           "      --dos-version N answer DOS version N (2 to 7, default 5)\n"
           "      --undo JOURNAL [VOLUME]\n"
           "                      put the volume back as it was before the session of\n"
           "                      JOURNAL (VOLUME: where the volume is now, if it moved)\n"
           "      --dry-run       with --undo: only show what would be restored\n"
           "      --force         with --undo: restore sectors changed since then as well\n"
           "      --undo-list     list the undo journals (volume, time, sectors), then quit\n"
           "      --undo-dir DIR  keep undo journals in DIR (default:\n"
           "                      $XDG_STATE_HOME/tavi/undo or ~/.local/state/tavi/undo)\n"
           "      --no-undo       write to the volumes without an undo journal\n"
           "      --keys          show the keys the terminal sends, then quit\n"
           "  -h, --help          show this text\n"
           "      --version       show the program's version\n"
           "environment: TAVI_DRIVES (drive items separated by ';', each letter once; a\n"
           "             --drive replaces its letter there), TAVI_DOS_VERSION\n";
}

// This text ends with a line end, while no_drive_message has none, so a caller printing that one
// adds its own.
std::string start_options_hint() { return "usage: tavi [options] [IMAGE] [drive:] (tavi --help lists the options)\n"; }

std::string no_drive_message() { return "no drive given (try tavi floppy.img or tavi --drive A=PATH; tavi --help)"; }

}  // namespace platform
