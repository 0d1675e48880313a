/*
 * Makes a scratch folder, turns a Shift-JIS pair into a code point through iconv, and looks up a
 * code point's bytes in a .hex file. The functions share no state. Each reports that it found or
 * made nothing through its return value: an empty string, zero or an empty pattern.
 */
#include "fixture_font.h"

#include <iconv.h>
#include <stdlib.h>

#include <fstream>

namespace fontmake_test {

std::string make_temp_directory(const std::string& prefix) {
    std::string name = "/tmp/" + prefix + "-XXXXXX";
    return mkdtemp(name.data()) != nullptr ? name : std::string();
}

uint32_t code_point_of_sjis(uint16_t sjis) {
    iconv_t converter = iconv_open("UTF-32LE", "CP932");
    if (converter == reinterpret_cast<iconv_t>(-1)) return 0;
    char input[2] = {static_cast<char>(sjis >> 8), static_cast<char>(sjis & 0xFF)};
    unsigned char output[4] = {};
    char* in = input;
    char* out = reinterpret_cast<char*>(output);
    std::size_t in_left = 2, out_left = 4;
    const std::size_t result = iconv(converter, &in, &in_left, &out, &out_left);
    iconv_close(converter);
    // A full buffer alone does not prove one character: 0x0041 is two characters, so the first
    // fills all four bytes and iconv then fails for lack of room.
    if (result == static_cast<std::size_t>(-1) || out_left != 0) return 0;
    return output[0] | output[1] << 8 | output[2] << 16 | static_cast<uint32_t>(output[3]) << 24;
}

Pattern pattern_in_hex_file(const std::string& path, uint32_t code_point) {
    std::ifstream file(path);
    char head[16];
    std::snprintf(head, sizeof head, "%04X:", code_point);
    std::string line;
    while (std::getline(file, line)) {
        if (line.rfind(head, 0) != 0) continue;
        Pattern pattern;
        for (std::size_t i = std::string(head).size(); i + 1 < line.size(); i += 2) {
            pattern.push_back(static_cast<uint8_t>(std::stoi(line.substr(i, 2), nullptr, 16)));
        }
        return pattern;
    }
    return {};
}

}  // namespace fontmake_test
