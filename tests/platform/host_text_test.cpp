// Japanese typed on the DOS side (Shift-JIS bytes) as Linux gets it: file names and command
// lines in the locale's character set, and back for the screen.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/dosfs/host_text.h"
#include "platform/process/process.h"
#include "support/volume.h"

namespace {

// The tests run under the C locale or a UTF-8 one; both hand UTF-8 to Linux.
#define REQUIRE_UTF8_HOST()                                                                \
    do {                                                                                   \
        if (platform::host_charset() != "UTF-8")                                           \
            GTEST_SKIP() << "the locale's character set is " << platform::host_charset(); \
    } while (0)

TEST(JapaneseToLinux, shift_jis_and_host_text_convert_both_ways) {
    REQUIRE_UTF8_HOST();
    struct Case {
        const char* name;
        std::string dos;
        std::string host;
    };
    const Case cases[] = {
        {"plain ASCII", "README.TXT", "README.TXT"},
        {"kanji", "\x93\xfa\x96\x7b.txt", "\xe6\x97\xa5\xe6\x9c\xac.txt"},
        {"a trail byte that is a backslash", "\x95\x5c\\A", "\xe8\xa1\xa8\\A"},
        {"half-width katakana", "\xb1\xb2", "\xef\xbd\xb1\xef\xbd\xb2"},
        {"kana and an ASCII path", "/tmp/\x82\xa0/x", "/tmp/\xe3\x81\x82/x"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(platform::host_text(c.dos), c.host);
        EXPECT_EQ(platform::dos_text(c.host), c.dos);
    }
    // What has no form on the other side is handed over as its bytes: a lead byte without its
    // trail byte, a name that is no Shift-JIS character, a letter code page 932 lacks.
    EXPECT_EQ(platform::host_text("A\x93"), "A\x93");
    EXPECT_EQ(platform::host_text("\x85\x40z"), "\x85\x40z");
    EXPECT_EQ(platform::dos_text("caf\xc3\xa9"), "caf\xc3\xa9");
    EXPECT_EQ(platform::dos_text("\x93\xfa"), "\x93\xfa") << "not UTF-8: kept as it is";
}

TEST(JapaneseToLinux, command_line_with_japanese_reaches_the_child_in_utf8) {
    REQUIRE_UTF8_HOST();
    tavi_test::TempDir dir;
    const std::string out = dir.file("out.txt");
    const char* comspec = std::getenv("COMSPEC");
    const std::string saved = comspec != nullptr ? comspec : "";
    ::unsetenv("COMSPEC");
    const std::string command = "printf %s '\x93\xfa\x96\x7b' > '" + out + "'";   // 日本, as typed
    const int status = platform::run_program(platform::command_processor_arguments(command),
                                             platform::TerminalHandOver::KEEP);
    if (comspec != nullptr) ::setenv("COMSPEC", saved.c_str(), 1);
    ASSERT_EQ(status, 0);
    std::ifstream file(out);
    std::stringstream text;
    text << file.rdbuf();
    EXPECT_EQ(text.str(), "\xe6\x97\xa5\xe6\x9c\xac");
}

}  // namespace
