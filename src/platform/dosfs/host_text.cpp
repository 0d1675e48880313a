// Shift-JIS <-> the locale's character set through iconv, byte by byte where iconv refuses.
#include "platform/dosfs/host_text.h"

#include <iconv.h>
#include <langinfo.h>
#include <locale.h>
#include <strings.h>

#include <cerrno>
#include <climits>
#include <mutex>

#include "platform/terminal/sjis.h"

namespace platform {
namespace {

constexpr const char* DOS_CHARSET = "CP932";
constexpr const char* DOS_CHARSET_FALLBACK = "SHIFT_JIS";
constexpr const char* UTF8 = "UTF-8";
constexpr const char* UTF16 = "UTF-16LE";
const iconv_t NO_CONVERTER = reinterpret_cast<iconv_t>(-1);

// Names glibc gives the Shift-JIS code sets and plain ASCII in nl_langinfo(CODESET).
constexpr const char* SHIFT_JIS_NAMES[] = {"SHIFT_JIS", "SHIFT-JIS", "SJIS", "CP932", "WINDOWS-31J", "MS_KANJI"};
constexpr const char* ASCII_NAMES[] = {"ANSI_X3.4-1968", "ASCII", "US-ASCII"};

bool named_in(const std::string& name, const auto& names) {
    for (const char* candidate : names)
        if (strcasecmp(name.c_str(), candidate) == 0) return true;
    return false;
}

// The locale is read from the environment without touching the program's own (which stays
// "C", so that number formatting and character classes never change under the screens).
std::string locale_charset() {
    locale_t locale = newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(0));
    if (locale == static_cast<locale_t>(0)) return UTF8;
    const char* codeset = nl_langinfo_l(CODESET, locale);
    std::string name = codeset != nullptr && codeset[0] != '\0' ? codeset : UTF8;
    freelocale(locale);
    if (named_in(name, ASCII_NAMES)) return UTF8;
    return name;
}

iconv_t open_converter(const char* to, const char* from, const char* fallback_to, const char* fallback_from) {
    iconv_t converter = iconv_open(to, from);
    if (converter == NO_CONVERTER) converter = iconv_open(fallback_to, fallback_from);
    return converter;
}

// Opened once; an iconv descriptor keeps state, so each conversion holds the lock.
struct Converters {
    Converters() {
        const std::string& host = host_charset();
        identity = named_in(host, SHIFT_JIS_NAMES);
        if (identity) return;
        to_host = open_converter(host.c_str(), DOS_CHARSET, host.c_str(), DOS_CHARSET_FALLBACK);
        to_dos = open_converter(DOS_CHARSET, host.c_str(), DOS_CHARSET_FALLBACK, host.c_str());
    }
    std::mutex lock;
    bool identity = false;   // the host itself uses Shift-JIS
    iconv_t to_host = NO_CONVERTER;
    iconv_t to_dos = NO_CONVERTER;
};

Converters& converters() {
    static Converters made;
    return made;
}

// How many bytes the character at text[0] takes, for handing it over unconverted.
std::size_t dos_character_bytes(const char* text, std::size_t left) {
    const auto lead = static_cast<uint8_t>(text[0]);
    return left >= 2 && sjis_lead_byte(lead) && sjis_trail_byte(static_cast<uint8_t>(text[1])) ? 2 : 1;
}

// UTF-8's shape: a lead byte and its continuation bytes.
std::size_t host_character_bytes(const char* text, std::size_t left) {
    const auto lead = static_cast<uint8_t>(text[0]);
    std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    std::size_t taken = 1;
    while (taken < length && taken < left && (static_cast<uint8_t>(text[taken]) & 0xC0) == 0x80) ++taken;
    return taken;
}

// Converts what iconv can; a character it refuses (not valid in the source set, or missing
// from the target set) is copied as its own bytes and the conversion goes on after it.
std::string convert(iconv_t converter, std::string_view text, std::size_t (*character_bytes)(const char*, std::size_t)) {
    std::string input(text);
    std::string out;
    out.reserve(text.size() * 3 / 2);
    char* in = input.data();
    std::size_t in_left = input.size();
    iconv(converter, nullptr, nullptr, nullptr, nullptr);
    while (in_left > 0) {
        char buffer[256];
        char* to = buffer;
        std::size_t to_left = sizeof buffer;
        const std::size_t result = iconv(converter, &in, &in_left, &to, &to_left);
        out.append(buffer, static_cast<std::size_t>(to - buffer));
        if (result != static_cast<std::size_t>(-1) || errno == E2BIG) continue;
        const std::size_t skipped = character_bytes(in, in_left);
        out.append(in, skipped);
        in += skipped;
        in_left -= skipped;
        iconv(converter, nullptr, nullptr, nullptr, nullptr);
    }
    return out;
}

bool plain_ascii(std::string_view text) {
    for (char c : text)
        if (static_cast<uint8_t>(c) >= 0x80) return false;
    return true;
}

// UTF-16 one character at a time (one unit, or a surrogate pair), each converted alone so that
// one iconv refuses is one '?'.
std::string convert_utf16(iconv_t converter, std::u16string_view text) {
    std::string out;
    out.reserve(text.size() * 2);
    for (std::size_t i = 0; i < text.size();) {
        const char16_t unit = text[i];
        const bool pair = unit >= 0xD800 && unit <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
                          text[i + 1] <= 0xDFFF;
        const std::size_t units = pair ? 2 : 1;
        if (units == 1 && unit < 0x80) {
            out.push_back(static_cast<char>(unit));
            ++i;
            continue;
        }
        char in_bytes[4];
        for (std::size_t k = 0; k < units; ++k) {
            in_bytes[2 * k] = static_cast<char>(text[i + k] & 0xFF);
            in_bytes[2 * k + 1] = static_cast<char>(text[i + k] >> 8);
        }
        char buffer[16];
        char* in = in_bytes;
        std::size_t in_left = 2 * units;
        char* to = buffer;
        std::size_t to_left = sizeof buffer;
        const bool converted = converter != NO_CONVERTER &&
                               iconv(converter, nullptr, nullptr, nullptr, nullptr) != static_cast<std::size_t>(-1) &&
                               iconv(converter, &in, &in_left, &to, &to_left) != static_cast<std::size_t>(-1) &&
                               in_left == 0 && to != buffer;
        if (converted) {
            out.append(buffer, static_cast<std::size_t>(to - buffer));
        } else {
            out.push_back('?');
        }
        i += units;
    }
    return out;
}

struct Utf16Converters {
    Utf16Converters()
        : to_dos(open_converter(DOS_CHARSET, UTF16, DOS_CHARSET_FALLBACK, UTF16)),
          to_host(open_converter(host_charset().c_str(), UTF16, UTF8, UTF16)),
          from_dos(open_converter(UTF16, DOS_CHARSET, UTF16, DOS_CHARSET_FALLBACK)) {}
    std::mutex lock;
    iconv_t to_dos;
    iconv_t to_host;
    iconv_t from_dos;
};

Utf16Converters& utf16_converters() {
    static Utf16Converters made;
    return made;
}

}  // namespace

std::string dos_text_of_utf16(std::u16string_view text) {
    Utf16Converters& c = utf16_converters();
    std::lock_guard<std::mutex> guard(c.lock);
    return convert_utf16(c.to_dos, text);
}

std::string host_text_of_utf16(std::u16string_view text) {
    Utf16Converters& c = utf16_converters();
    std::lock_guard<std::mutex> guard(c.lock);
    return convert_utf16(c.to_host, text);
}

bool utf16_of_dos_text(std::string_view text, std::u16string& out) {
    out.clear();
    if (plain_ascii(text)) {
        out.assign(text.begin(), text.end());
        return true;
    }
    Utf16Converters& c = utf16_converters();
    std::lock_guard<std::mutex> guard(c.lock);
    if (c.from_dos == NO_CONVERTER) return false;
    std::string input(text);
    char* in = input.data();
    std::size_t in_left = input.size();
    std::string bytes(input.size() * 2 + 4, '\0');
    char* to = bytes.data();
    std::size_t to_left = bytes.size();
    iconv(c.from_dos, nullptr, nullptr, nullptr, nullptr);
    if (iconv(c.from_dos, &in, &in_left, &to, &to_left) == static_cast<std::size_t>(-1) || in_left != 0) return false;
    const std::size_t produced = bytes.size() - to_left;
    for (std::size_t i = 0; i + 1 < produced; i += 2)
        out.push_back(static_cast<char16_t>(static_cast<uint8_t>(bytes[i]) | (static_cast<uint8_t>(bytes[i + 1]) << 8)));
    return true;
}

const std::string& host_charset() {
    static const std::string charset = locale_charset();
    return charset;
}

std::string host_text(std::string_view dos) {
    if (plain_ascii(dos)) return std::string(dos);
    Converters& c = converters();
    std::lock_guard<std::mutex> guard(c.lock);
    if (c.identity || c.to_host == NO_CONVERTER) return std::string(dos);
    return convert(c.to_host, dos, dos_character_bytes);
}

std::string dos_text(std::string_view host) {
    if (plain_ascii(host)) return std::string(host);
    Converters& c = converters();
    std::lock_guard<std::mutex> guard(c.lock);
    if (c.identity || c.to_dos == NO_CONVERTER) return std::string(host);
    return convert(c.to_dos, host, host_character_bytes);
}

// Linux refuses a name longer than NAME_MAX bytes with ENAMETOOLONG, whatever the file system.
bool fits_host_name(std::string_view host_text) { return host_text.size() <= NAME_MAX; }

}  // namespace platform
