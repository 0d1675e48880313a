// The switch character and the conversion of Shift-JIS console text to the user's locale.
#include "platform/dos_info.h"

#include <iconv.h>
#include <langinfo.h>

#include <cerrno>
#include <clocale>
#include <cstring>
#include <strings.h>

namespace platform {
namespace {

constexpr char kSwitchChar = '/';
constexpr char kReplacement = '?';
constexpr char kDelete = 0x7F;

// Names glibc and other C libraries give the Shift-JIS code set in nl_langinfo(CODESET).
constexpr const char* kShiftJisNames[] = {"SHIFT_JIS", "SHIFT-JIS", "SJIS", "CP932",
                                          "WINDOWS-31J", "MS_KANJI", "CSSHIFTJIS", "IBM-943"};

struct UserCharset {
    bool decided = false;
    bool shift_jis = false;
    iconv_t to_utf8 = reinterpret_cast<iconv_t>(-1);
};

UserCharset& user_charset() {
    static UserCharset charset;
    if (!charset.decided) {
        charset.decided = true;
        std::setlocale(LC_ALL, "");
        const char* codeset = nl_langinfo(CODESET);
        for (const char* name : kShiftJisNames) {
            if (codeset != nullptr && strcasecmp(codeset, name) == 0) charset.shift_jis = true;
        }
        if (!charset.shift_jis) charset.to_utf8 = iconv_open("UTF-8", "CP932");
    }
    return charset;
}

bool is_lead_byte(char c) {
    const auto byte = static_cast<unsigned char>(c);
    return (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC);
}

bool is_trail_byte(char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte >= 0x40 && byte <= 0xFC && byte != 0x7F;
}

}  // namespace

char dos_switch_char() { return kSwitchChar; }

bool user_charset_is_shift_jis() { return user_charset().shift_jis; }

std::string dos_text_for_user(std::string_view text) {
    UserCharset& charset = user_charset();
    if (charset.shift_jis) return std::string(text);
    std::string out;
    out.reserve(text.size() * 2);
    if (charset.to_utf8 == reinterpret_cast<iconv_t>(-1)) {
        // Without a converter only plain ASCII can be shown faithfully.
        for (char c : text) {
            const auto byte = static_cast<unsigned char>(c);
            out.push_back(byte < 0x80 && c != kDelete ? c : kReplacement);
        }
        return out;
    }
    iconv(charset.to_utf8, nullptr, nullptr, nullptr, nullptr);
    std::string input(text);
    char* in = input.data();
    std::size_t in_left = input.size();
    char buffer[256];
    while (in_left > 0) {
        char* to = buffer;
        std::size_t to_left = sizeof buffer;
        const std::size_t result = iconv(charset.to_utf8, &in, &in_left, &to, &to_left);
        out.append(buffer, static_cast<std::size_t>(to - buffer));
        if (result == static_cast<std::size_t>(-1) && errno != E2BIG) {
            // An invalid or incomplete sequence: a lead and a trail byte that make no known
            // character show as "??", so the trail byte is not shown as a character of its
            // own; any other byte shows as '?'. Then go on after them.
            const std::size_t skipped =
                in_left >= 2 && is_lead_byte(in[0]) && is_trail_byte(in[1]) ? 2 : 1;
            out.append(skipped, kReplacement);
            in += skipped;
            in_left -= skipped;
            iconv(charset.to_utf8, nullptr, nullptr, nullptr, nullptr);
        }
    }
    for (char& c : out) {
        if (c == kDelete) c = kReplacement;
    }
    return out;
}

void write_dos_text(std::FILE* stream, std::string_view text) {
    const std::string shown = dos_text_for_user(text);
    std::fwrite(shown.data(), 1, shown.size(), stream);
}

}  // namespace platform
