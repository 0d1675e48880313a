// The switch character and the conversion of Shift-JIS console text to the user's locale.
#include "platform/terminal/dos_info.h"

#include <iconv.h>
#include <langinfo.h>

#include <cerrno>
#include <clocale>
#include <cstring>
#include <strings.h>

#include "platform/terminal/sjis.h"

namespace platform {
namespace {

constexpr char SWITCH_CHAR = '/';
constexpr char REPLACEMENT = '?';
constexpr char DELETE = 0x7F;

// Names glibc and other C libraries give the Shift-JIS code set in nl_langinfo(CODESET).
constexpr const char* SHIFT_JIS_NAMES[] = {"SHIFT_JIS", "SHIFT-JIS", "SJIS", "CP932",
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
        for (const char* name : SHIFT_JIS_NAMES) {
            if (codeset != nullptr && strcasecmp(codeset, name) == 0) charset.shift_jis = true;
        }
        if (!charset.shift_jis) charset.to_utf8 = iconv_open("UTF-8", "CP932");
    }
    return charset;
}

bool is_control(char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte < 0x20 || c == DELETE;
}

bool is_layout(char c) { return c == '\n' || c == '\t' || c == '\a'; }

// An invalid or incomplete sequence: a lead and a trail byte that make no known character
// show as "??", so the trail byte is not shown as a character of its own; any other byte
// shows as '?'. Then the conversion goes on after them.
std::string converted_to_utf8(iconv_t converter, std::string_view text) {
    std::string out;
    out.reserve(text.size() * 2);
    iconv(converter, nullptr, nullptr, nullptr, nullptr);
    std::string input(text);
    char* in = input.data();
    std::size_t in_left = input.size();
    char buffer[256];
    while (in_left > 0) {
        char* to = buffer;
        std::size_t to_left = sizeof buffer;
        const std::size_t result = iconv(converter, &in, &in_left, &to, &to_left);
        out.append(buffer, static_cast<std::size_t>(to - buffer));
        if (result == static_cast<std::size_t>(-1) && errno != E2BIG) {
            const auto lead = static_cast<uint8_t>(in[0]);
            const std::size_t skipped =
                in_left >= 2 && sjis_lead_byte(lead) && sjis_trail_byte(static_cast<uint8_t>(in[1])) ? 2 : 1;
            out.append(skipped, REPLACEMENT);
            in += skipped;
            in_left -= skipped;
            iconv(converter, nullptr, nullptr, nullptr, nullptr);
        }
    }
    return out;
}

}  // namespace

char dos_switch_char() { return SWITCH_CHAR; }

bool user_charset_is_shift_jis() { return user_charset().shift_jis; }

std::string dos_text_for_user(std::string_view text) {
    UserCharset& charset = user_charset();
    std::string out;
    if (charset.shift_jis) {
        out.assign(text);
    } else if (charset.to_utf8 == reinterpret_cast<iconv_t>(-1)) {
        // Without a converter only plain ASCII can be shown faithfully.
        out.reserve(text.size());
        for (char c : text) out.push_back(static_cast<unsigned char>(c) < 0x80 ? c : REPLACEMENT);
    } else {
        out = converted_to_utf8(charset.to_utf8, text);
    }
    // The terminal would act on a control character (move the cursor, ring, start an escape
    // sequence) instead of showing it. In Shift-JIS no trail byte is below 40h, so this never
    // splits a character.
    for (char& c : out) {
        if (is_control(c)) c = REPLACEMENT;
    }
    return out;
}

void write_dos_text(std::FILE* stream, std::string_view text) {
    // The program's own line ends, tabs and bells lay out its messages; everything between
    // them goes out as text.
    std::string shown;
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = start;
        while (end < text.size() && !is_layout(text[end])) ++end;
        shown += dos_text_for_user(text.substr(start, end - start));
        if (end == text.size()) break;
        shown += text[end];
        start = end + 1;
    }
    std::fwrite(shown.data(), 1, shown.size(), stream);
}

}  // namespace platform
