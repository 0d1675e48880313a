#include "platform/dosfs/names.h"

#include <cstring>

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
    // The dot that separates the extension: the first one outside a Shift-JIS pair.
    std::size_t dot = std::string::npos;
    for (std::size_t i = 0; i < component.size(); ++i) {
        if (pair_at(component, i, component.size())) {
            ++i;
            continue;
        }
        if (component[i] == '.') {
            dot = i;
            break;
        }
    }
    const std::string base = component.substr(0, dot);
    const std::string extension = dot == std::string::npos ? std::string() : component.substr(dot + 1);
    if (base.empty()) return false;
    if (!fill_field(base, name.data() + dir_entry::NAME, dir_entry::NAME_BYTES) ||
        !fill_field(extension, name.data() + dir_entry::EXT, dir_entry::EXT_BYTES))
        return false;
    name[0] = dir_entry::stored_first_byte(name[0]);
    return true;
}

bool same_short_name(const uint8_t* stored, const ShortName& wanted) {
    // A first byte 05h stands for the lead byte E5h: its trail byte stays as it is (a trail
    // byte in a..z is no letter), and the 05h is compared as the stored form of the name asked for.
    uint8_t base[dir_entry::NAME_BYTES];
    std::memcpy(base, stored, dir_entry::NAME_BYTES);
    const bool stand_in = base[0] == dir_entry::E5_STAND_IN;
    if (stand_in) base[0] = dir_entry::DELETED_MARK;
    uint8_t folded[dir_entry::STORED_NAME_BYTES];
    upper_field(base, folded, dir_entry::NAME_BYTES);
    if (stand_in) folded[0] = dir_entry::E5_STAND_IN;
    upper_field(stored + dir_entry::EXT, folded + dir_entry::EXT, dir_entry::EXT_BYTES);
    return std::memcmp(folded, wanted.data(), dir_entry::STORED_NAME_BYTES) == 0;
}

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

}  // namespace platform::dosfs
