// Code page 437 glyphs and Shift-JIS pairs for the terminal.
#include "platform/terminal/cp437.h"

#include <iconv.h>

#include <array>
#include <cstring>
#include <memory>
#include <mutex>

namespace platform {
namespace {

// 00h-1Fh and 7Fh: the IBM graphics characters; 80h-FFh: Unicode's CP437.TXT, with
// FFh (no-break space) drawn as a plain space.
constexpr std::array<char16_t, 256> GLYPHS{{
    0x0020, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022, 0x25D8, 0x25CB, 0x25D9, 0x2642, 0x2640, 0x266A, 0x266B, 0x263C,
    0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8, 0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC,
    0x0020, 0x0021, 0x0022, 0x0023, 0x0024, 0x0025, 0x0026, 0x0027, 0x0028, 0x0029, 0x002A, 0x002B, 0x002C, 0x002D, 0x002E, 0x002F,
    0x0030, 0x0031, 0x0032, 0x0033, 0x0034, 0x0035, 0x0036, 0x0037, 0x0038, 0x0039, 0x003A, 0x003B, 0x003C, 0x003D, 0x003E, 0x003F,
    0x0040, 0x0041, 0x0042, 0x0043, 0x0044, 0x0045, 0x0046, 0x0047, 0x0048, 0x0049, 0x004A, 0x004B, 0x004C, 0x004D, 0x004E, 0x004F,
    0x0050, 0x0051, 0x0052, 0x0053, 0x0054, 0x0055, 0x0056, 0x0057, 0x0058, 0x0059, 0x005A, 0x005B, 0x005C, 0x005D, 0x005E, 0x005F,
    0x0060, 0x0061, 0x0062, 0x0063, 0x0064, 0x0065, 0x0066, 0x0067, 0x0068, 0x0069, 0x006A, 0x006B, 0x006C, 0x006D, 0x006E, 0x006F,
    0x0070, 0x0071, 0x0072, 0x0073, 0x0074, 0x0075, 0x0076, 0x0077, 0x0078, 0x0079, 0x007A, 0x007B, 0x007C, 0x007D, 0x007E, 0x2302,
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9, 0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F, 0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4, 0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248, 0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x0020,
}};
// For terminals that draw East Asian ambiguous-width glyphs two cells wide: a narrow
// stand-in for each glyph that is ambiguous, 0 where the glyph is narrow everywhere.
constexpr std::array<char, 256> NARROW_STAND_INS{{
    0, 0, 0, '*', 0, '*', '*', '.', 0, 'o', 0, 'm', 'f', 'd', 0, 0,
    0, 0, '|', 0, 'P', 'S', 0, 0, '^', 'v', '>', '<', 'L', '-', '^', 'v',
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 'u', 'e', 0, 0, 'a', 0, 0, 'e', 0, 'e', 0, 0, 'i', 0, 0,
    0, 'e', 'E', 0, 0, 'o', 0, 'u', 0, 0, 0, 0, 0, 0, 0, 0,
    'a', 'i', 'o', 'u', 0, 0, 'a', 'o', '?', 0, 0, '2', '4', '!', 0, 0,
    0, '#', '#', '|', '+', '+', '+', '+', '+', '+', '|', '+', '+', '+', '+', '+',
    '+', '+', '+', '+', '-', '+', '+', '+', '+', '+', '+', '+', '+', '=', '+', '+',
    '+', '+', '+', '+', '+', '+', '+', '+', '+', '+', '+', '#', '_', '|', 0, '"',
    'a', 'B', 'G', 'n', 'E', 's', 0, 't', 'O', 'O', 'O', 'd', '8', 'o', 'e', 'n',
    '=', '+', '>', '<', 0, 0, '/', '~', 'o', 0, '.', 'v', 'n', '2', '#', 0,
}};

// Both ends belong to the range, so a block of one character would have first equal to last.
struct CodepointRange {
    uint32_t first, last;
};

// East Asian Wide and Fullwidth blocks (Unicode 14) as far as Shift-JIS reaches them.
constexpr std::array<CodepointRange, 14> WIDE_RANGES{{
    {0x1100, 0x115F}, {0x231A, 0x231B}, {0x2329, 0x232A}, {0x2E80, 0x303E}, {0x3041, 0x33FF},
    {0x3400, 0x4DBF}, {0x4E00, 0x9FFF}, {0xA000, 0xA4CF}, {0xAC00, 0xD7A3}, {0xF900, 0xFAFF},
    {0xFE10, 0xFE19}, {0xFE30, 0xFE6F}, {0xFF00, 0xFF60}, {0xFFE0, 0xFFE6},
}};

// Both tables hold NUL-terminated UTF-8, indexed by the byte. Four chars are enough because the
// entries of GLYPHS lie below 10000h: at most three UTF-8 bytes and the terminator.
struct GlyphStrings {
    std::array<std::array<char, 4>, 256> wide{};
    std::array<std::array<char, 4>, 256> narrow{};
};

// Builds both tables on the first call and keeps them until the program ends, so the pointers
// handed out by cp437_glyph and cp437_narrow_glyph stay valid and need no freeing. C++ runs the
// initializer once even when several threads make the first call together.
const GlyphStrings& glyph_strings() {
    static const GlyphStrings strings = [] {
        GlyphStrings built;
        for (int byte = 0; byte < 256; ++byte) {
            std::string text;
            append_utf8(text, GLYPHS[byte]);
            // The + 1 copies the terminator too. Byte B1h is U+2592, which becomes E2 96 92 and 00
            // and fills the entry exactly; a glyph from 10000h up would need five chars and write
            // past it.
            std::memcpy(built.wide[byte].data(), text.c_str(), text.size() + 1);
            if (NARROW_STAND_INS[byte] != 0) {
                built.narrow[byte][0] = NARROW_STAND_INS[byte];
                built.narrow[byte][1] = 0;
            } else {
                // A 0 in NARROW_STAND_INS means that the real glyph serves both kinds of terminal:
                // 41h stays "A" in both tables, while B1h is U+2592 in wide and "#" in narrow.
                built.narrow[byte] = built.wide[byte];
            }
        }
        return built;
    }();
    return strings;
}

// The code page is CP932, the Windows form of Shift-JIS that DOS/V systems use; plain
// SHIFT_JIS where iconv does not know it.
iconv_t open_converter(const char* to, const char* from, const char* fallback_to, const char* fallback_from) {
    iconv_t converter = iconv_open(to, from);
    // The second attempt can fail as well; the invalid handle is then passed on, and convert
    // reports failure for it.
    if (converter == reinterpret_cast<iconv_t>(-1)) converter = iconv_open(fallback_to, fallback_from);
    return converter;
}

// Converts one complete input in a single call. out_size holds the room in out on entry and the
// number of bytes written on success; on failure it keeps its old value, so callers must test the
// result first.
bool convert(iconv_t converter, const char* in, std::size_t in_size, char* out, std::size_t& out_size) {
    if (converter == reinterpret_cast<iconv_t>(-1)) return false;
    // The same converter serves many calls, so it is put back to its initial state first;
    // otherwise an earlier failed conversion could influence this one.
    iconv(converter, nullptr, nullptr, nullptr, nullptr);
    char* in_cursor = const_cast<char*>(in);
    char* out_cursor = out;
    std::size_t out_left = out_size;
    // iconv gives -1 for an invalid sequence, an incomplete one, or too little room in out. The
    // three are not told apart here.
    if (iconv(converter, &in_cursor, &in_size, &out_cursor, &out_left) == static_cast<std::size_t>(-1)) return false;
    out_size = out_size - out_left;
    return in_size == 0;
}

// Marks a table entry not asked for yet. It can't be 0, since 0 is the stored answer for a pair
// without a character, and FFFFFFFFh lies far beyond the last Unicode code point, 10FFFFh.
constexpr uint32_t NOT_LOOKED_UP = 0xFFFFFFFF;

// Pairs are looked up once: a repaint of a page of Japanese text then costs no iconv call.
struct PairCache {
    // Guards the table and the converter together: an iconv descriptor carries state and must not
    // be used by two threads at once.
    std::mutex lock;
    iconv_t to_unicode = reinterpret_cast<iconv_t>(-1);
    // One entry for every 16-bit value of lead and trail, 256 KB in all, allocated when the first
    // valid pair is looked up, so a program that shows no Japanese text doesn't pay for it.
    std::unique_ptr<std::array<uint32_t, 65536>> codepoints;
};

PairCache& pair_cache() {
    static PairCache cache;
    return cache;
}

// Returns 0 unless the pair yields exactly one UTF-32 unit of 4 bytes. The buffer has room for two
// units, so a pair that became two characters is recognised by its size and refused.
uint32_t decode_pair(iconv_t converter, uint8_t lead, uint8_t trail) {
    const char in[2] = {static_cast<char>(lead), static_cast<char>(trail)};
    char out[8];
    std::size_t out_size = sizeof out;
    if (!convert(converter, in, 2, out, out_size) || out_size != 4) return 0;
    uint32_t codepoint = 0;
    // The bytes come in little-endian order and are copied as they are, which relies on a
    // little-endian host.
    std::memcpy(&codepoint, out, 4);
    return codepoint;
}

}  // namespace

// The lead byte takes the top bits and each following byte six more: E9h gives C3 (C0h | 3) and A9
// (80h | 29h). The value is not checked, so surrogates and numbers above 10FFFFh must be kept out
// by the caller.
void append_utf8(std::string& out, uint32_t codepoint) {
    if (codepoint < 0x80) {
        out.push_back(static_cast<char>(codepoint));
    } else if (codepoint < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (codepoint >> 6)));
        out.push_back(static_cast<char>(0x80 | (codepoint & 0x3F)));
    } else if (codepoint < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (codepoint >> 12)));
        out.push_back(static_cast<char>(0x80 | ((codepoint >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (codepoint & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (codepoint >> 18)));
        out.push_back(static_cast<char>(0x80 | ((codepoint >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((codepoint >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (codepoint & 0x3F)));
    }
}

const char* cp437_glyph(uint8_t byte) { return glyph_strings().wide[byte].data(); }

const char* cp437_narrow_glyph(uint8_t byte) { return glyph_strings().narrow[byte].data(); }

uint32_t cp437_codepoint(uint8_t byte) { return GLYPHS[byte]; }

uint32_t sjis_pair_codepoint(uint8_t lead, uint8_t trail) {
    // Rejected before the lock is taken, so bytes that can't form a pair neither wait for it nor
    // cause the table to be allocated.
    if (!sjis_lead_byte(lead) || !sjis_trail_byte(trail)) return 0;
    PairCache& cache = pair_cache();
    std::lock_guard<std::mutex> guard(cache.lock);
    // Runs under the lock, so one thread sets up the table and the converter and later callers
    // find both ready.
    if (!cache.codepoints) {
        cache.codepoints = std::make_unique<std::array<uint32_t, 65536>>();
        cache.codepoints->fill(NOT_LOOKED_UP);
        cache.to_unicode = open_converter("UTF-32LE", "CP932", "UTF-32LE", "SHIFT_JIS");
    }
    // Lead 82h and trail A0h select entry 82A0h. It must be a reference, so that the result
    // assigned below stays in the table.
    uint32_t& entry = (*cache.codepoints)[lead << 8 | trail];
    // A failed lookup is stored as 0 and is not tried again.
    if (entry == NOT_LOOKED_UP) entry = decode_pair(cache.to_unicode, lead, trail);
    return entry;
}

// Writes out[1] for two-byte results alone and leaves out untouched when it returns 0. U+FF71, a
// half-width katakana, is one byte, B1h; a kanji takes two. The lock serves the shared converter,
// apart from the one in PairCache.
int codepoint_to_sjis(uint32_t codepoint, uint8_t out[2]) {
    static std::mutex lock;
    static iconv_t to_sjis = open_converter("CP932", "UTF-32LE", "SHIFT_JIS", "UTF-32LE");
    std::lock_guard<std::mutex> guard(lock);
    char in[4];
    std::memcpy(in, &codepoint, 4);
    char result[4];
    std::size_t size = sizeof result;
    // The buffer is larger than the two bytes allowed, so a longer result shows in size and is
    // refused rather than cut short.
    if (!convert(to_sjis, in, 4, result, size) || size < 1 || size > 2) return 0;
    out[0] = static_cast<uint8_t>(result[0]);
    if (size == 2) out[1] = static_cast<uint8_t>(result[1]);
    return static_cast<int>(size);
}

bool wide_codepoint(uint32_t codepoint) {
    // Planes 2 and 3 hold supplementary ideographs, which are wide throughout; they are tested
    // here because WIDE_RANGES ends at FFE6h.
    if (codepoint >= 0x20000 && codepoint <= 0x3FFFD) return true;
    for (const CodepointRange& range : WIDE_RANGES)
        if (codepoint >= range.first && codepoint <= range.last) return true;
    return false;
}

}  // namespace platform
