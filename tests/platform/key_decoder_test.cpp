// Terminal byte strings to BIOS key words, one table per terminal family.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/terminal/key_decoder.h"
#include "platform/terminal/keyboard.h"

using platform::KeyDecoder;
using platform::TerminalEvent;
using platform::TerminalFamily;

namespace {

// The terminal's modifier parameter does not say which Shift key is down, so the tables expect it
// to be reported as the left one.
constexpr uint8_t S = platform::SHIFT_LEFT;
constexpr uint8_t C = platform::SHIFT_CTRL;
constexpr uint8_t A = platform::SHIFT_ALT;

// One byte string and the single key it must give. The string ends at its first NUL, so a key sent
// as a NUL byte cannot be put in a table and has a test of its own.
struct KeyCase {
    const char* bytes;
    uint16_t key;
    uint8_t shift;
};

std::vector<TerminalEvent> decode(KeyDecoder& decoder, std::string_view bytes) {
    std::vector<TerminalEvent> events;
    decoder.feed(bytes, events);
    // A string that could still be the start of a longer one stays pending. The timeout settles it
    // as it stands, which is how a lone ESC becomes the Esc key.
    if (decoder.pending()) decoder.timeout(events);
    return events;
}

void expect_table(const std::vector<KeyCase>& cases, TerminalFamily family = TerminalFamily::Xterm) {
    for (const KeyCase& c : cases) {
        // A new decoder for each row keeps a half-read sequence or a held modifier from reaching
        // the next one.
        KeyDecoder decoder(family);
        std::vector<TerminalEvent> events = decode(decoder, c.bytes);
        std::string shown;
        for (char ch : std::string_view(c.bytes)) {
            char hex[4];
            // The cast keeps bytes from 80h up from being sign-extended where char is signed: E6h
            // would become FFFFFFE6h and be cut to "fff". Two digits, a space and the NUL fill the
            // four bytes exactly.
            std::snprintf(hex, sizeof hex, "%02x ", static_cast<uint8_t>(ch));
            shown += hex;
        }
        // A failed ASSERT leaves this function at once, so the rows after it in the same table are
        // not checked. It also guards the reads of events[0] below.
        ASSERT_EQ(events.size(), 1u) << shown;
        EXPECT_EQ(events[0].kind, TerminalEvent::Kind::Key) << shown;
        EXPECT_EQ(events[0].key, c.key) << shown << std::hex << " got " << events[0].key;
        EXPECT_EQ(events[0].shift, c.shift) << shown;
    }
}

TEST(KeyDecoderXterm, CursorEditingAndFunctionKeys) {
    // The second parameter is 1 plus a sum of modifiers: Shift 1, Alt 2, Ctrl 4. So 6 is 1 + 4 +
    // 1, Ctrl+Shift, and the word for Up is then the Ctrl one, 8DE0h, with both bits in the shift
    // state.
    expect_table({
        {"\x1b[A", 0x48E0, 0}, {"\x1b[B", 0x50E0, 0}, {"\x1b[C", 0x4DE0, 0}, {"\x1b[D", 0x4BE0, 0},
        {"\x1bOA", 0x48E0, 0}, {"\x1bOD", 0x4BE0, 0},
        {"\x1b[1;2A", 0x48E0, S}, {"\x1b[1;5A", 0x8DE0, C}, {"\x1b[1;3A", 0x9800, A},
        {"\x1b[1;6A", 0x8DE0, C | S}, {"\x1b[1;5B", 0x91E0, C}, {"\x1b[1;5D", 0x73E0, C},
        {"\x1b[1;5C", 0x74E0, C}, {"\x1b[1;3B", 0xA000, A}, {"\x1b[1;3D", 0x9B00, A}, {"\x1b[1;3C", 0x9D00, A},
        {"\x1b[H", 0x47E0, 0}, {"\x1b[F", 0x4FE0, 0}, {"\x1bOH", 0x47E0, 0}, {"\x1bOF", 0x4FE0, 0},
        {"\x1b[1;2H", 0x47E0, S}, {"\x1b[1;5F", 0x75E0, C},
        {"\x1b[2~", 0x52E0, 0}, {"\x1b[3~", 0x53E0, 0}, {"\x1b[5~", 0x49E0, 0}, {"\x1b[6~", 0x51E0, 0},
        {"\x1b[3;2~", 0x53E0, S}, {"\x1b[3;5~", 0x93E0, C}, {"\x1b[5;5~", 0x84E0, C}, {"\x1b[6;5~", 0x76E0, C},
        {"\x1bOP", 0x3B00, 0}, {"\x1bOQ", 0x3C00, 0}, {"\x1bOR", 0x3D00, 0}, {"\x1bOS", 0x3E00, 0},
        {"\x1b[15~", 0x3F00, 0}, {"\x1b[17~", 0x4000, 0}, {"\x1b[18~", 0x4100, 0}, {"\x1b[19~", 0x4200, 0},
        {"\x1b[20~", 0x4300, 0}, {"\x1b[21~", 0x4400, 0}, {"\x1b[23~", 0x8500, 0}, {"\x1b[24~", 0x8600, 0},
        {"\x1b[1;2P", 0x5400, S}, {"\x1b[1;2Q", 0x5500, S}, {"\x1b[1;2R", 0x5600, S}, {"\x1b[1;2S", 0x5700, S},
        {"\x1b[15;2~", 0x5800, S}, {"\x1b[21;2~", 0x5D00, S}, {"\x1b[1;5P", 0x5E00, C}, {"\x1b[21;5~", 0x6700, C},
        {"\x1b[1;3P", 0x6800, A}, {"\x1b[21;3~", 0x7100, A}, {"\x1b[13;2~", 0x5600, S},
        {"\x1b[Z", 0x0F00, S},
        {"\x1bO2P", 0x5400, S},   // old Konsole
    });
}

TEST(KeyDecoderXterm, TextControlAndAltKeys) {
    // ESC in front of a character means Alt. "ESC [" and "ESC O" also open longer sequences, so
    // they become Alt+[ and Alt+Shift+O only once the timeout has passed. 7Fh is Backspace, while
    // 08h counts as Ctrl+H. The literal before "1" is split because a hex escape would otherwise
    // take the digit in.
    expect_table({
        {"a", 0x1E61, 0}, {"A", 0x1E41, S}, {"!", 0x0221, S}, {" ", 0x3920, 0},
        {"\r", 0x1C0D, 0}, {"\t", 0x0F09, 0}, {"\x7f", 0x0E08, 0}, {"\x08", 0x2308, C},
        {"\x05", 0x1205, C}, {"\x03", 0x2E03, C}, {"\x18", 0x2D18, C}, {"\x1a", 0x2C1A, C}, {"\n", 0x1C0A, C},
        {"\x1bh", 0x2300, A}, {"\x1bH", 0x2300, A | S}, {"\x1bx", 0x2D00, A}, {"\x1b\x01", 0x1E00, A | C},
        {"\x1b\r", 0x1C00, A}, {"\x1b\x7f", 0x0E00, A}, {"\x1b" "1", 0x7800, A},
        {"\x1b", 0x011B, 0}, {"\x1b\x1b", 0x0100, A},
        {"\x1b[", 0x1A00, A}, {"\x1bO", 0x1800, A | S},
    });
}

TEST(KeyDecoderXterm, CtrlSpaceIsTheNulByte) {
    KeyDecoder decoder;
    // The length is given because a view made from the bare literal would end at the NUL and be
    // empty.
    std::vector<TerminalEvent> events = decode(decoder, std::string_view("\0", 1));
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].key, 0x0300);
    EXPECT_EQ(events[0].shift, C);
}

TEST(KeyDecoderVt220AndTmux, HomeEndAsTildeCodes) {
    // These run under the default family, so the tilde codes for Home, End and F1 to F4 are
    // understood next to the xterm forms and need no setting of their own.
    expect_table({
        {"\x1b[1~", 0x47E0, 0}, {"\x1b[4~", 0x4FE0, 0}, {"\x1b[1;5H", 0x77E0, C},
        {"\x1b[11~", 0x3B00, 0}, {"\x1b[12~", 0x3C00, 0}, {"\x1b[13~", 0x3D00, 0}, {"\x1b[14~", 0x3E00, 0},
        {"\x1b\x1b[A", 0x9800, A},   // Alt as an ESC prefix in front of a sequence
    });
}

TEST(KeyDecoderLinuxConsole, FunctionKeysAndShiftedLayer) {
    // The family has to be named here because the codes clash: "ESC [ 23 ~" is Shift+F1 on the
    // Linux console and F11 in the xterm table.
    expect_table({
        {"\x1b[[A", 0x3B00, 0}, {"\x1b[[B", 0x3C00, 0}, {"\x1b[[E", 0x3F00, 0},
        {"\x1b[17~", 0x4000, 0}, {"\x1b[21~", 0x4400, 0},
        {"\x1b[23~", 0x5400, S}, {"\x1b[24~", 0x5500, S}, {"\x1b[25~", 0x5600, S}, {"\x1b[26~", 0x5700, S},
        {"\x1b[28~", 0x5800, S}, {"\x1b[29~", 0x5900, S}, {"\x1b[31~", 0x5A00, S}, {"\x1b[34~", 0x5D00, S},
        {"\x1b[1~", 0x47E0, 0}, {"\x1b[4~", 0x4FE0, 0}, {"\x1b[G", 0x4C00, 0},
    }, TerminalFamily::LinuxConsole);
}

TEST(KeyDecoderRxvt, ModifiersInTheFinalByte) {
    // The last byte carries the modifier: $ is Shift, ^ is Ctrl and @ is both. For the arrows it
    // is a small letter, which means Shift after "ESC [" but Ctrl after "ESC O".
    expect_table({
        {"\x1b[7~", 0x47E0, 0}, {"\x1b[8~", 0x4FE0, 0}, {"\x1b[7$", 0x47E0, S}, {"\x1b[8^", 0x75E0, C},
        {"\x1b[3$", 0x53E0, S}, {"\x1b[3^", 0x93E0, C}, {"\x1b[3@", 0x93E0, C | S},
        {"\x1b[a", 0x48E0, S}, {"\x1b[b", 0x50E0, S}, {"\x1b[c", 0x4DE0, S}, {"\x1b[d", 0x4BE0, S},
        {"\x1bOa", 0x8DE0, C}, {"\x1bOb", 0x91E0, C}, {"\x1bOc", 0x74E0, C}, {"\x1bOd", 0x73E0, C},
        {"\x1b[11^", 0x5E00, C}, {"\x1b[25~", 0x5600, S},
    });
}

TEST(KeyDecoderModifyOtherKeys, BothEncodings) {
    // The two forms order their numbers differently: "27;modifier;character ~" against
    // "character;modifier u". In "27;6;72~" character 72 is H and 6 is Ctrl+Shift, which gives
    // 2308h.
    expect_table({
        {"\x1b[27;2;13~", 0x1C0D, S}, {"\x1b[27;5;13~", 0x1C0A, C}, {"\x1b[27;3;13~", 0x1C00, A},
        {"\x1b[27;2;9~", 0x0F00, S}, {"\x1b[27;3;9~", 0xA500, A}, {"\x1b[27;6;72~", 0x2308, C | S},
        {"\x1b[13;2u", 0x1C0D, S}, {"\x1b[13;5u", 0x1C0A, C}, {"\x1b[9;2u", 0x0F00, S}, {"\x1b[9;5u", 0x9400, C},
        {"\x1b[69;6u", 0x1205, C | S}, {"\x1b[49;5u", 0x0231, C}, {"\x1b[32;2u", 0x3920, S},
        {"\x1b[127;5u", 0x0E7F, C},
    });
}

TEST(KeyDecoderKitty, KeyEvents) {
    // The final byte matters as much as the number: "13;2u" is Shift+Enter, while "13;2~" is
    // Shift+F3. A ":2" after the modifier marks a repeat, which types the key again. Ctrl+Break
    // has the key word 0, so a word of 0 does not mean that no key came.
    expect_table({
        {"\x1b[27u", 0x011B, 0}, {"\x1b[13u", 0x1C0D, 0}, {"\x1b[13;2u", 0x1C0D, S}, {"\x1b[9u", 0x0F09, 0},
        {"\x1b[127u", 0x0E08, 0}, {"\x1b[99;5u", 0x2E03, C}, {"\x1b[97;6u", 0x1E01, C | S},
        {"\x1b[101;5u", 0x1205, C}, {"\x1b[104;3u", 0x2300, A},
        {"\x1b[97u", 0x1E61, 0}, {"\x1b[97;2u", 0x1E41, S}, {"\x1b[97;2;65u", 0x1E41, S}, {"\x1b[97:65;2u", 0x1E41, S},
        {"\x1b[49;2u", 0x0221, S}, {"\x1b[97;1:2u", 0x1E61, 0},
        {"\x1b[1;2A", 0x48E0, S}, {"\x1b[2~", 0x52E0, 0}, {"\x1b[13;2~", 0x5600, S},
        {"\x1b[57362;5u", 0x0000, C},   // Ctrl+Break
        {"\x1b[57399u", 0x0B30, 0}, {"\x1b[57414u", 0x1C0D, 0}, {"\x1b[57419u", 0x48E0, 0},
    });
}

TEST(KeyDecoderKitty, ModifierKeyEventsGiveLiveShiftState) {
    KeyDecoder decoder;
    std::vector<TerminalEvent> events;
    decoder.feed("\x1b[57441;2u", events);
    // The part after the colon is the kind of event: none is a press, 2 a repeat, 3 a release. The
    // repeat changes nothing but still reports the state.
    decoder.feed("\x1b[57441;2:2u", events);
    decoder.feed("\x1b[57447;2u", events);
    // The left Shift is released while the right one is held. The modifier parameter is still 2,
    // since a Shift is down, so the key codes have to be followed to tell which one remains.
    decoder.feed("\x1b[57441;2:3u", events);
    decoder.feed("\x1b[57447;1:3u", events);
    decoder.feed("\x1b[57442;5u", events);
    // The release of an ordinary key types nothing, but its modifier parameter shows that Ctrl is
    // no longer held, so the state goes back to 0.
    decoder.feed("\x1b[97;1:3u", events);
    decoder.feed("\x1b[1;5:3P\x1b[3;1:3~", events);   // releases of F1 and Del
    ASSERT_EQ(events.size(), 9u);
    const uint8_t expected[] = {S, S, S | platform::SHIFT_RIGHT, platform::SHIFT_RIGHT, 0, C, 0, C, 0};
    for (std::size_t i = 0; i < events.size(); ++i) {
        EXPECT_EQ(events[i].kind, TerminalEvent::Kind::ShiftState) << i;
        EXPECT_EQ(events[i].shift, expected[i]) << i;
    }
}

TEST(KeyDecoderReplies, QueriesAreAnsweredNotTyped) {
    KeyDecoder decoder;
    std::vector<TerminalEvent> events;
    // "ESC [ 1 ; 2 R" is both Shift+F3 and a cursor report for row 1, column 2. Without this call
    // the xterm table reads it as the key.
    decoder.expect_cursor_report(true);
    decoder.feed("\x1b[1;2R\x1b[?27u\x1b[?62;22c\x1b[>84;0;0c", events);
    // Four replies give three events: the two that end in c yield one DeviceAttributes event
    // between them.
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[0].kind, TerminalEvent::Kind::CursorReport);
    EXPECT_EQ(events[0].row, 1);
    EXPECT_EQ(events[0].column, 2);
    EXPECT_EQ(events[1].kind, TerminalEvent::Kind::KittyFlags);
    EXPECT_EQ(events[1].value, 27);
    EXPECT_EQ(events[2].kind, TerminalEvent::Kind::DeviceAttributes);
}

TEST(KeyDecoderReplies, LateCursorReportIsNoKey) {
    KeyDecoder decoder;
    // No report is expected here, yet row 24 rules out the F3 form, whose first number is 1. A
    // reply that arrives late is therefore not typed as a key.
    std::vector<TerminalEvent> events = decode(decoder, "\x1b[24;80R");
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].kind, TerminalEvent::Kind::CursorReport);
}

TEST(KeyDecoderStream, SplitSequencesAndRunsOfKeys) {
    KeyDecoder decoder;
    std::vector<TerminalEvent> events;
    decoder.feed("\x1b", events);
    EXPECT_TRUE(decoder.pending());
    // The ESC from the call before is still held, so these bytes continue its sequence. The key
    // comes out when the final A arrives, as Ctrl+Up.
    decoder.feed("[1;", events);
    decoder.feed("5A", events);
    // One call may hold several keys, plain and in sequences, and they come out in the order of
    // their bytes.
    decoder.feed("x\x1b[Bq", events);
    EXPECT_FALSE(decoder.pending());
    ASSERT_EQ(events.size(), 4u);
    EXPECT_EQ(events[0].key, 0x8DE0);
    EXPECT_EQ(events[1].key, 0x2D78);
    EXPECT_EQ(events[2].key, 0x50E0);
    EXPECT_EQ(events[3].key, 0x1071);
}

TEST(KeyDecoderStream, EscThenEscAfterTimeoutsAreTwoEscKeys) {
    KeyDecoder decoder;
    std::vector<TerminalEvent> events;
    decoder.feed("\x1b", events);
    // The timeout closes the first ESC before the second arrives. Without it the two bytes would
    // be read together as Alt+Esc, 0100h.
    decoder.timeout(events);
    decoder.feed("\x1b", events);
    decoder.timeout(events);
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].key, 0x011B);
    EXPECT_EQ(events[1].key, 0x011B);
}

TEST(KeyDecoderStream, UnknownAndOverlongSequencesAreDropped) {
    KeyDecoder decoder;
    std::vector<TerminalEvent> events;
    // Each unknown sequence has to be swallowed up to its final byte. If the decoder gave up part
    // way, the rest would be typed as text; the overlong one alone would leave a run of digits in
    // front of the z.
    decoder.feed("\x1b[99~\x1b[I\x1b[?1049;1$y\x1b[" + std::string(500, '1') + "~z", events);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].key, 0x2C7A);
}

TEST(KeyDecoderText, JapaneseTextBecomesShiftJisBytes) {
    KeyDecoder decoder;
    std::vector<TerminalEvent> events = decode(decoder, "\xe6\x97\xa5\xef\xbd\xb1");   // 日 and half-width ア
    // A two-byte character arrives as two key events, lead byte first, each with scan code 0. The
    // half-width one is a single byte in Shift-JIS and gives one event.
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[0].key, 0x0093);
    EXPECT_EQ(events[1].key, 0x00FA);
    EXPECT_EQ(events[2].key, 0x00B1);
}

TEST(KeyDecoderText, OtherCharactersGiveTheirCodePage437Byte) {
    KeyDecoder decoder;
    // Shift-JIS input is on unless switched off, as the test above relies on. With it off, é gives
    // 82h, a byte that would be a lead byte in Shift-JIS.
    decoder.set_shift_jis_input(false);
    std::vector<TerminalEvent> events = decode(decoder, "\xc3\xa9\xe2\x94\x80");   // é ─
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].key, 0x0082);
    EXPECT_EQ(events[1].key, 0x00C4);
}

// In Shift-JIS input a character that Shift-JIS lacks, whose code page 437 byte is a Shift-JIS
// lead byte (é is 82h, ü 81h), gives no key: a lone lead byte would take the next key as the
// second half of a character (ü then Enter lost the Enter; ü then 'a' typed "∥"). Its byte
// outside the lead ranges is still given (á is A0h).
TEST(KeyDecoderText, CharactersShiftJisLacksNeverGiveALeadByte) {
    KeyDecoder decoder;
    // Five characters give three keys, for é and ü give none. The literal is split before the a
    // because that letter is a hex digit and would be read as part of the escape.
    std::vector<TerminalEvent> events = decode(decoder, "\xc3\xa9\r\xc3\xbc" "a\xc3\xa1");   // é Enter ü a á
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[0].key, 0x1C0D);
    EXPECT_EQ(events[1].key, 0x1E61);
    EXPECT_EQ(events[2].key, 0x00A0);
}

TEST(KeyDecoderText, KittyAssociatedTextAndBrokenUtf8) {
    KeyDecoder decoder;
    // The third field of the sequence is the text the key produced, and it becomes two Shift-JIS
    // bytes. The character after it breaks off after two of its three bytes: those are dropped,
    // but the q that interrupts them is kept. FFh cannot begin a UTF-8 character and passes
    // through as its own value.
    std::vector<TerminalEvent> events = decode(decoder, "\x1b[12354;;12354u\xe6\x97q\xff");   // あ, broken 日
    ASSERT_EQ(events.size(), 4u);
    EXPECT_EQ(events[0].key, 0x0082);
    EXPECT_EQ(events[1].key, 0x00A0);
    EXPECT_EQ(events[2].key, 0x1071);
    EXPECT_EQ(events[3].key, 0x00FF);
}

}  // namespace
