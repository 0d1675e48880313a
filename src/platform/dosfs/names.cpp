#include "platform/dosfs/names.h"

#include <cstdio>
#include <cstring>

#include "platform/dosfs/dos_files.h"
#include "platform/dosfs/host_text.h"
#include "platform/terminal/ascii.h"
#include "platform/terminal/sjis.h"

namespace platform::dosfs {
namespace {

constexpr char REFUSED[] = "\"*+,/:;<=>?[\\]| ";

bool refused_byte(uint8_t byte) { return byte < 0x20 || std::strchr(REFUSED, byte) != nullptr; }

// Whether text[i] and text[i + 1] form one Shift-JIS character: a lead byte whose follower is a
// trail byte. A lead byte before a separator or a dot is a byte of its own, so it can swallow
// neither.
template <typename Text>
bool pair_at(const Text& text, std::size_t i, std::size_t size) {
    return i + 1 < size && is_lead_byte(static_cast<uint8_t>(text[i])) &&
           sjis_trail_byte(static_cast<uint8_t>(text[i + 1]));
}

// Upper-cases one field of a stored name, leaving both bytes of a Shift-JIS pair alone.
void upper_field(const uint8_t* in, uint8_t* out, std::size_t length) {
    for (std::size_t i = 0; i < length; ++i) {
        if (pair_at(in, i, length)) {
            out[i] = in[i];
            out[i + 1] = in[i + 1];
            ++i;
        } else {
            out[i] = upper_case(in[i]);
        }
    }
}

// Copies one part of a name into its field; false when it does not fit or holds a refused byte.
bool fill_field(const std::string& part, uint8_t* field, std::size_t width) {
    if (part.size() > width) return false;
    for (std::size_t i = 0; i < part.size(); ++i) {
        const auto byte = static_cast<uint8_t>(part[i]);
        if (pair_at(part, i, part.size())) {
            field[i] = byte;
            field[i + 1] = static_cast<uint8_t>(part[i + 1]);
            ++i;
            continue;
        }
        if (refused_byte(byte) || byte == '.') return false;
        field[i] = upper_case(byte);
    }
    return true;
}

// The dot that separates the extension: the first one outside a Shift-JIS pair.
std::size_t extension_dot(const std::string& component) {
    for (std::size_t i = 0; i < component.size(); ++i) {
        if (pair_at(component, i, component.size())) {
            ++i;
            continue;
        }
        if (component[i] == '.') return i;
    }
    return std::string::npos;
}

constexpr uint8_t LOWER = 1;
constexpr uint8_t UPPER = 2;

// The cases of the letters in text (LOWER, UPPER, both or none); a trail byte is no letter.
uint8_t letter_cases(const std::string& text) {
    uint8_t cases = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (pair_at(text, i, text.size())) {
            ++i;
            continue;
        }
        if (text[i] >= 'a' && text[i] <= 'z') cases |= LOWER;
        if (text[i] >= 'A' && text[i] <= 'Z') cases |= UPPER;
    }
    return cases;
}

// Windows drops blanks and dots at the end of a long name. A trail byte is never either.
std::string without_trailing_blanks_and_dots(const std::string& component) {
    std::size_t end = component.size();
    while (end > 0 && (component[end - 1] == ' ' || component[end - 1] == '.')) --end;
    return component.substr(0, end);
}

constexpr char16_t LONG_NAME_REFUSED[] = u"\"*/:<>?\\|";
constexpr char SHORT_NAME_ONLY_REFUSED[] = "+,;=[]";

// A long name as it can be stored: 1 to 255 units, no control character or refused one.
bool storable_long_name(const std::u16string& name) {
    if (name.empty() || name.size() > dir_entry::LONG_NAME_MAX_CHARACTERS) return false;
    for (const char16_t unit : name)
        if (unit < 0x20 || std::u16string_view(LONG_NAME_REFUSED).find(unit) != std::u16string_view::npos) return false;
    return true;
}

// The long name a component asks for, when it has one: "." and ".." have none.
bool long_name_of(const std::string& component, std::u16string& name) {
    if (component == "." || component == "..") return false;
    const std::string trimmed = without_trailing_blanks_and_dots(component);
    return !trimmed.empty() && utf16_of_dos_text(trimmed, name) && storable_long_name(name);
}

// One character of an alias: its Shift-JIS bytes, or '_' for one that no 8.3 name holds.
std::string alias_character(char16_t unit, bool& lossy) {
    if (unit < 0x80) {
        if (std::strchr(SHORT_NAME_ONLY_REFUSED, static_cast<char>(unit)) != nullptr) {
            lossy = true;
            return "_";
        }
        return std::string(1, static_cast<char>(unit));
    }
    std::string bytes = unit >= 0xD800 && unit <= 0xDFFF ? "?" : dos_text_of_utf16(std::u16string_view(&unit, 1));
    if (bytes == "?" || bytes.empty() || bytes.size() > 2) {
        lossy = true;
        return "_";
    }
    return bytes;
}

// Characters (each one or two bytes) into a field of width bytes, as many as fit whole.
std::size_t fill_characters(const std::vector<std::string>& characters, uint8_t* field, std::size_t width) {
    std::size_t used = 0;
    for (const std::string& character : characters) {
        if (used + character.size() > width) break;
        std::memcpy(field + used, character.data(), character.size());
        used += character.size();
    }
    return used;
}

std::size_t byte_count(const std::vector<std::string>& characters) {
    std::size_t bytes = 0;
    for (const std::string& character : characters) bytes += character.size();
    return bytes;
}

}  // namespace

bool is_lead_byte(uint8_t byte) { return sjis_lead_byte(byte); }

std::vector<std::string> split_path(const std::string& text) {
    std::vector<std::string> parts;
    std::string piece;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<uint8_t>(text[i]);
        if (pair_at(text, i, text.size())) {
            piece += text[i];
            piece += text[++i];
        } else if (byte == '\\' || byte == '/') {
            if (!piece.empty()) parts.push_back(piece);
            piece.clear();
        } else {
            piece += text[i];
        }
    }
    if (!piece.empty()) parts.push_back(piece);
    return parts;
}

bool make_short_name(const std::string& component, ShortName& name) {
    name.fill(' ');
    if (component.empty() || component == "." || component == "..") return false;
    const std::size_t dot = extension_dot(component);
    const std::string base = component.substr(0, dot);
    const std::string extension = dot == std::string::npos ? std::string() : component.substr(dot + 1);
    if (base.empty()) return false;
    if (!fill_field(base, name.data() + dir_entry::NAME, dir_entry::NAME_BYTES) ||
        !fill_field(extension, name.data() + dir_entry::EXT, dir_entry::EXT_BYTES))
        return false;
    name[0] = dir_entry::stored_first_byte(name[0]);
    return true;
}

ShortName folded_short_name(const uint8_t* stored) {
    // A first byte 05h stands for the lead byte E5h: its trail byte stays as it is (a trail
    // byte in a..z is no letter), and the 05h stays as the stored form of the name.
    uint8_t base[dir_entry::NAME_BYTES];
    std::memcpy(base, stored, dir_entry::NAME_BYTES);
    const bool stand_in = base[0] == dir_entry::E5_STAND_IN;
    if (stand_in) base[0] = dir_entry::DELETED_MARK;
    ShortName folded;
    upper_field(base, folded.data(), dir_entry::NAME_BYTES);
    if (stand_in) folded[0] = dir_entry::E5_STAND_IN;
    upper_field(stored + dir_entry::EXT, folded.data() + dir_entry::EXT, dir_entry::EXT_BYTES);
    return folded;
}

bool same_short_name(const uint8_t* stored, const ShortName& wanted) { return folded_short_name(stored) == wanted; }

std::string display_name(const uint8_t* stored) {
    std::size_t base = dir_entry::NAME_BYTES;
    while (base > 0 && stored[base - 1] == ' ') --base;
    std::size_t extension = dir_entry::EXT_BYTES;
    while (extension > 0 && stored[dir_entry::EXT + extension - 1] == ' ') --extension;
    std::string text(reinterpret_cast<const char*>(stored), base);
    if (!text.empty()) text[0] = static_cast<char>(dir_entry::shown_first_byte(static_cast<uint8_t>(text[0])));
    if (extension > 0) {
        text += '.';
        text.append(reinterpret_cast<const char*>(stored + dir_entry::EXT), extension);
    }
    return text;
}

bool make_query(const std::string& component, NameQuery& query) {
    query = NameQuery{};
    query.has_short = make_short_name(component, query.short_name);
    // "NAME.TXT " is NAME.TXT, as make_new_name stores it.
    const std::string trimmed = without_trailing_blanks_and_dots(component);
    if (!query.has_short && !trimmed.empty() && trimmed != component && component != "." && component != "..")
        query.has_short = make_short_name(trimmed, query.short_name);
    query.has_long = long_name_of(component, query.long_name);
    return query.has_short || query.has_long;
}

bool query_matches(const NameQuery& query, const uint8_t* stored, const std::u16string* long_name) {
    if (query.has_short && same_short_name(stored, query.short_name)) return true;
    return query.has_long && long_name != nullptr && same_long_name(*long_name, query.long_name);
}

char16_t fold_long_name_unit(char16_t unit) {
    const auto minus = [unit](int by) { return static_cast<char16_t>(unit - by); };
    if (unit >= u'a' && unit <= u'z') return minus(0x20);
    if (unit < 0x80) return unit;
    if (unit >= 0xE0 && unit <= 0xFE && unit != 0xF7) return minus(0x20);   // Latin-1
    if (unit == 0xFF) return 0x178;
    // Latin Extended-A pairs its capitals and small letters, the small one second.
    if ((unit >= 0x100 && unit <= 0x137) || (unit >= 0x14A && unit <= 0x177)) return unit & 1 ? minus(1) : unit;
    if ((unit >= 0x139 && unit <= 0x148) || (unit >= 0x179 && unit <= 0x17E)) return unit & 1 ? unit : minus(1);
    if ((unit >= 0x3B1 && unit <= 0x3CB && unit != 0x3C2)) return minus(0x20);   // Greek
    if (unit >= 0x430 && unit <= 0x44F) return minus(0x20);                         // Cyrillic
    if (unit >= 0x450 && unit <= 0x45F) return minus(0x50);
    if (unit >= 0xFF41 && unit <= 0xFF5A) return minus(0x20);                       // full-width Latin
    return unit;
}

bool same_long_name(std::u16string_view a, std::u16string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (fold_long_name_unit(a[i]) != fold_long_name_unit(b[i])) return false;
    return true;
}

int make_new_name(const std::string& component, NewName& name) {
    name = NewName{};
    if (component == "." || component == "..") return DOS_PATH_NOT_FOUND;
    if (make_short_name(component, name.short_name)) {
        const std::size_t dot = extension_dot(component);
        const uint8_t base = letter_cases(component.substr(0, dot));
        const uint8_t extension = dot == std::string::npos ? 0 : letter_cases(component.substr(dot + 1));
        if (base != (LOWER | UPPER) && extension != (LOWER | UPPER)) {
            if (base == LOWER) name.case_bits |= dir_entry::CASE_LOWER_BASE;
            if (extension == LOWER) name.case_bits |= dir_entry::CASE_LOWER_EXT;
            return DOS_OK;
        }
    }
    const std::string trimmed = without_trailing_blanks_and_dots(component);
    if (trimmed != component) return trimmed.empty() ? DOS_PATH_NOT_FOUND : make_new_name(trimmed, name);
    if (!long_name_of(component, name.long_name)) return DOS_PATH_NOT_FOUND;
    name.long_form = true;
    return DOS_OK;
}

bool make_alias(std::u16string_view long_name, const std::function<bool(const ShortName&)>& taken, ShortName& alias) {
    // Blanks go first, then the dots that lead; the last dot left starts the extension.
    std::u16string folded;
    bool lossy = false;
    for (const char16_t unit : long_name) {
        if (unit == u' ') {
            lossy = true;
            continue;
        }
        folded.push_back(fold_long_name_unit(unit));
    }
    const std::size_t start = folded.find_first_not_of(u'.');
    if (start == std::u16string::npos) return false;
    if (start > 0) lossy = true;
    const std::size_t last_dot = folded.rfind(u'.');
    const std::size_t base_end = last_dot != std::u16string::npos && last_dot > start ? last_dot : folded.size();
    std::vector<std::string> base, extension;
    for (std::size_t i = start; i < base_end; ++i) {
        if (folded[i] == u'.') {
            lossy = true;
            continue;
        }
        // A surrogate pair is one character.
        if (folded[i] >= 0xD800 && folded[i] <= 0xDBFF && i + 1 < base_end) ++i;
        base.push_back(alias_character(folded[i], lossy));
    }
    for (std::size_t i = base_end + 1; i < folded.size(); ++i) {
        if (folded[i] >= 0xD800 && folded[i] <= 0xDBFF && i + 1 < folded.size()) ++i;
        extension.push_back(alias_character(folded[i], lossy));
    }
    if (base.empty()) base.push_back("_");
    const bool fits = !lossy && byte_count(base) <= dir_entry::NAME_BYTES && byte_count(extension) <= dir_entry::EXT_BYTES;

    ShortName made;
    made.fill(' ');
    fill_characters(extension, made.data() + dir_entry::EXT, dir_entry::EXT_BYTES);
    if (fits) {
        fill_characters(base, made.data(), dir_entry::NAME_BYTES);
        made[0] = dir_entry::stored_first_byte(made[0]);
        if (!taken(made)) {
            alias = made;
            return true;
        }
    }
    for (uint32_t number = 1; number <= 999999; ++number) {
        char tail[dir_entry::NAME_BYTES + 1];
        const auto tail_bytes = static_cast<std::size_t>(std::snprintf(tail, sizeof tail, "~%u", static_cast<unsigned>(number)));
        std::fill(made.begin(), made.begin() + dir_entry::NAME_BYTES, uint8_t{' '});
        const std::size_t used = fill_characters(base, made.data(), dir_entry::NAME_BYTES - tail_bytes);
        std::memcpy(made.data() + used, tail, tail_bytes);
        made[0] = dir_entry::stored_first_byte(made[0]);
        if (!taken(made)) {
            alias = made;
            return true;
        }
    }
    return false;
}

std::vector<RawEntry> long_name_pieces(std::u16string_view name, const ShortName& alias) {
    const uint8_t checksum = dir_entry::long_name_checksum(alias.data());
    const std::size_t count =
        (name.size() + dir_entry::LONG_NAME_PIECE_CHARACTERS - 1) / dir_entry::LONG_NAME_PIECE_CHARACTERS;
    std::vector<RawEntry> pieces;
    for (std::size_t sequence = count; sequence >= 1; --sequence) {
        RawEntry piece{};
        piece[dir_entry::LONG_NAME_SEQUENCE] =
            static_cast<uint8_t>(sequence | (sequence == count ? dir_entry::LONG_NAME_LAST_PIECE : 0));
        piece[dir_entry::ATTRIBUTES] = dir_entry::LONG_NAME_ATTRIBUTES;
        piece[dir_entry::LONG_NAME_CHECKSUM] = checksum;
        for (std::size_t position = 0; position < dir_entry::LONG_NAME_PIECE_CHARACTERS; ++position) {
            const std::size_t at = (sequence - 1) * dir_entry::LONG_NAME_PIECE_CHARACTERS + position;
            const char16_t unit = at < name.size() ? name[at] : at == name.size() ? char16_t{0} : char16_t{0xFFFF};
            dir_entry::set_long_name_character(piece.data(), position, unit);
        }
        pieces.push_back(piece);
    }
    return pieces;
}

}  // namespace platform::dosfs
