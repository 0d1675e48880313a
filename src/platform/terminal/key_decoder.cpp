// Terminal input to BIOS key words: xterm, VT220, Linux console and rxvt sequences,
// xterm modifyOtherKeys, the kitty keyboard protocol and UTF-8 text.
#include "platform/terminal/key_decoder.h"

#include "platform/terminal/cp437.h"
#include "platform/terminal/keyboard.h"
#include "platform/terminal/sjis.h"

namespace platform {
namespace {

// Turns the bytes a terminal sends into key, shift-state and reply events. feed() passes each byte
// to the handler of the current state: plain bytes become keys at once, while ESC leads into a CSI
// or SS3 sequence whose final byte picks the finish function that emits the event. The state, the
// collected parameters and a pending Alt live in members, so a sequence may be split over several
// calls. A lone ESC looks like the start of a sequence, so timeout() has to be called when input
// pauses to settle it. The finish functions copy what they need before reset() clears it.
constexpr uint8_t ESC = 0x1B;
// Further parameter bytes of a CSI sequence are dropped, but the sequence still runs to its final
// byte, so its tail is not taken for typed text.
constexpr std::size_t LONGEST_SEQUENCE = 64;
// Parsed numbers are never negative, so -1 cannot be mistaken for a value that was sent.
constexpr int ABSENT = -1;

// Modifier parameter m = 1 + bits: Shift 1, Alt 2, Ctrl 4 (Super and the lock bits are
// no shift keys of the PC keyboard).
uint8_t modifier_flags(int parameter) {
    // ABSENT, 0 and 1 all mean no modifier. A parameter of 6 gives bits 5, which is Shift with
    // Ctrl.
    if (parameter < 2) return 0;
    int bits = parameter - 1;
    uint8_t flags = 0;
    if (bits & 1) flags |= SHIFT_LEFT;
    if (bits & 2) flags |= SHIFT_ALT;
    if (bits & 4) flags |= SHIFT_CTRL;
    return flags;
}

// "1;5:3;97" -> {{1}, {5, 3}, {97}}; empty fields stay ABSENT.
std::vector<std::vector<int>> parse_fields(std::string_view parameters) {
    // Starts with one field holding ABSENT, so even an empty string gives a result with a first
    // field.
    std::vector<std::vector<int>> fields(1, std::vector<int>(1, ABSENT));
    for (char c : parameters) {
        if (c == ';') {
            fields.emplace_back(1, ABSENT);
        } else if (c == ':') {
            fields.back().push_back(ABSENT);
        } else if (c >= '0' && c <= '9') {
            int& value = fields.back().back();
            // The first digit replaces ABSENT; otherwise the number would be built on -1.
            if (value == ABSENT) value = 0;
            // Digits after the value reaches 10,000,000 are ignored. The largest result is
            // 99,999,999, which fits an int however long the input is.
            if (value < 10'000'000) value = value * 10 + (c - '0');
        }
    }
    return fields;
}

// Lets callers ask for any field or subfield without checking sizes: a missing one and an empty
// one both give otherwise, while a 0 that was sent comes back as 0.
int field(const std::vector<std::vector<int>>& fields, std::size_t index, std::size_t sub = 0, int otherwise = ABSENT) {
    if (index >= fields.size() || sub >= fields[index].size() || fields[index][sub] == ABSENT) return otherwise;
    return fields[index][sub];
}

bool private_marker(char c) { return c == '?' || c == '<' || c == '>' || c == '='; }

// Key codes of the kitty protocol for keys off the main block.
constexpr int KITTY_FIRST_MODIFIER = 57441;   // LEFT_SHIFT
constexpr int KITTY_LAST_MODIFIER = 57454;    // ISO_LEVEL5_SHIFT
constexpr int KITTY_LEFT_SHIFT = 57441;
constexpr int KITTY_RIGHT_SHIFT = 57447;
constexpr int KITTY_KEYPAD_ZERO = 57399;
constexpr int KITTY_KEYPAD_BEGIN = 57427;
constexpr int KITTY_RELEASE = 3;
constexpr int KITTY_PAUSE = 57362;

// Sets either character or key for a keypad code. A character of 0 tells the caller to use key;
// when a character is given, key is left as it was.
bool kitty_keypad_key(int code, Key& key, uint8_t& character) {
    if (code < KITTY_KEYPAD_ZERO || code > KITTY_KEYPAD_BEGIN) return false;
    static constexpr char KEYPAD_CHARACTERS[] = "0123456789./*-+\r=,";
    static constexpr Key KEYPAD_KEYS[] = {Key::Left, Key::Right, Key::Up, Key::Down, Key::PageUp,
                                          Key::PageDown, Key::Home, Key::End, Key::Insert, Key::Delete,
                                          Key::Centre};
    int index = code - KITTY_KEYPAD_ZERO;
    // The first 18 codes type characters, the remaining 11 are navigation keys: 57413 has index 14
    // and gives '+', 57417 has index 18 and gives Left.
    if (index < 18) {
        character = static_cast<uint8_t>(KEYPAD_CHARACTERS[index]);
        return true;
    }
    character = 0;
    key = KEYPAD_KEYS[index - 18];
    return true;
}

// Code page 437 bytes by glyph, for typed characters Shift-JIS does not have.
uint8_t cp437_byte_of(uint32_t codepoint) {
    // Only the upper half is searched, because callers handle ASCII before this. That also leaves
    // 0 free to mean that no byte has this glyph.
    for (int byte = 0x80; byte < 0x100; ++byte)
        if (cp437_codepoint(static_cast<uint8_t>(byte)) == codepoint) return static_cast<uint8_t>(byte);
    return 0;
}

}  // namespace

// Ends the current sequence only. Which Shift keys are down is kept, because that outlasts a
// single sequence.
void KeyDecoder::reset() {
    state_ = State::Ground;
    alt_ = false;
    sequence_.clear();
    utf8_left_ = 0;
}

void KeyDecoder::emit_key(uint16_t key, uint8_t shift, std::vector<TerminalEvent>& out) {
    TerminalEvent event;
    event.kind = TerminalEvent::Kind::Key;
    event.key = key;
    event.shift = shift;
    out.push_back(event);
}

void KeyDecoder::feed(std::string_view bytes, std::vector<TerminalEvent>& out) {
    for (char c : bytes) {
        auto byte = static_cast<uint8_t>(c);
        switch (state_) {
        case State::Ground: ground_byte(byte, out); break;
        case State::Escape: escape_byte(byte, out); break;
        case State::Csi: csi_byte(byte, out); break;
        case State::Ss3: ss3_byte(byte, out); break;
        // The Linux console sends ESC [ [ A to E for F1 to F5. This one byte ends the sequence
        // whether it matches or not.
        case State::LinuxFunction: {
            uint8_t shift = alt_ ? SHIFT_ALT : 0;
            if (byte >= 'A' && byte <= 'E') emit_key(key_word(function_key(byte - 'A' + 1), shift), shift, out);
            reset();
            break;
        }
        case State::Utf8: utf8_byte(byte, out); break;
        }
    }
}

// A byte that cannot continue the sequence: the sequence is dropped and the byte starts afresh.
void KeyDecoder::restart(uint8_t byte, std::vector<TerminalEvent>& out) {
    // This also drops a pending Alt, so an ESC arriving here opens a new sequence of its own.
    reset();
    ground_byte(byte, out);
}

void KeyDecoder::escape_byte(uint8_t byte, std::vector<TerminalEvent>& out) {
    if (byte == '[' || byte == 'O') {
        state_ = byte == '[' ? State::Csi : State::Ss3;
        sequence_.clear();
    } else if (byte == ESC) {
        // ESC ESC [ A is Alt+Up: the second ESC sets alt_ and the state stays Escape. A third ESC
        // shows that the first two were Alt+Esc, so that key is emitted and the third counts as a
        // new start.
        if (alt_) emit_key(key_word(Key::Escape, SHIFT_ALT), SHIFT_ALT, out);
        alt_ = !alt_;
    } else {
        // Set before the call because ground_byte reads it. For the first byte of a UTF-8
        // character it stays set until the character is complete.
        alt_ = true;
        state_ = State::Ground;
        ground_byte(byte, out);
    }
}

void KeyDecoder::csi_byte(uint8_t byte, std::vector<TerminalEvent>& out) {
    if (sequence_.empty() && byte == '[') {
        state_ = State::LinuxFunction;
    } else if (byte == '$' && (sequence_.empty() || !private_marker(sequence_[0]))) {
        finish_csi(byte, out);   // rxvt: Shift as the final byte
    } else if (byte >= 0x20 && byte <= 0x3F) {
        if (sequence_.size() < LONGEST_SEQUENCE) sequence_.push_back(static_cast<char>(byte));
    } else if (byte >= 0x40 && byte <= 0x7E) {
        finish_csi(byte, out);
    } else {
        restart(byte, out);
    }
}

void KeyDecoder::ss3_byte(uint8_t byte, std::vector<TerminalEvent>& out) {
    if (byte >= '0' && byte <= '9' && sequence_.size() < LONGEST_SEQUENCE) {
        sequence_.push_back(static_cast<char>(byte));
    } else if (byte >= 0x40 && byte <= 0x7E) {
        finish_ss3(byte, out);
    } else {
        restart(byte, out);
    }
}

void KeyDecoder::utf8_byte(uint8_t byte, std::vector<TerminalEvent>& out) {
    // The character was cut short: what came so far is dropped, and this byte is read as new
    // input.
    if ((byte & 0xC0) != 0x80) {
        restart(byte, out);
        return;
    }
    utf8_codepoint_ = utf8_codepoint_ << 6 | (byte & 0x3F);
    if (--utf8_left_ > 0) return;
    uint32_t codepoint = utf8_codepoint_;
    // Read before reset(), which clears alt_.
    uint8_t shift = alt_ ? SHIFT_ALT : 0;
    reset();
    text_codepoint(codepoint, shift, out);
}

void KeyDecoder::ground_byte(uint8_t byte, std::vector<TerminalEvent>& out) {
    uint8_t alt = alt_ ? SHIFT_ALT : 0;
    if (byte == ESC && !alt_) {
        state_ = State::Escape;
        return;
    }
    if (byte < 0x80) {
        KeyStroke stroke = char_stroke(byte, alt);
        emit_key(stroke.key, stroke.shift, out);
        // A pending Alt applies to one key only.
        alt_ = false;
        return;
    }
    // Number of bytes still to come. Lone continuation bytes, C0h, C1h and F5h to FFh cannot start
    // a UTF-8 character and give 0.
    int continuation = byte >= 0xF0 && byte <= 0xF4 ? 3 : byte >= 0xE0 && byte <= 0xEF ? 2 : byte >= 0xC2 && byte <= 0xDF ? 1 : 0;
    if (continuation == 0) {
        emit_key(byte, alt, out);   // not UTF-8: the byte as typed text
        alt_ = false;
        return;
    }
    state_ = State::Utf8;
    utf8_left_ = continuation;
    // Keeps the payload bits of the lead byte. For E3h 81h 82h the mask is 0Fh and leaves 3; the
    // next two bytes add six bits each, giving C1h and then 3042h.
    utf8_codepoint_ = byte & (0x3F >> continuation);
}

void KeyDecoder::text_codepoint(uint32_t codepoint, uint8_t shift, std::vector<TerminalEvent>& out) {
    if (codepoint < 0x80) {
        KeyStroke stroke = char_stroke(static_cast<uint8_t>(codepoint), shift);
        emit_key(stroke.key, stroke.shift, out);
        return;
    }
    // A full-width character becomes two key events, lead byte first, each with scan code 0 and
    // the same shift flags. A character with neither a Shift-JIS code nor a code page 437 byte
    // gives no event.
    uint8_t bytes[2] = {0, 0};
    int count = shift_jis_input_ ? codepoint_to_sjis(codepoint, bytes) : 0;
    if (count == 0) {
        bytes[0] = cp437_byte_of(codepoint);
        count = bytes[0] != 0 ? 1 : 0;
        // Among Shift-JIS bytes that byte would be a lead byte, and the next key would become
        // the second half of its character: the character gives no key at all.
        if (shift_jis_input_ && sjis_lead_byte(bytes[0])) count = 0;
    }
    for (int i = 0; i < count; ++i) emit_key(bytes[i], shift, out);
}

void KeyDecoder::timeout(std::vector<TerminalEvent>& out) {
    // Nothing followed the ESC, so it was the Esc key, or Alt+Esc when a second ESC had come.
    if (state_ == State::Escape) {
        uint8_t shift = alt_ ? SHIFT_ALT : 0;
        emit_key(key_word(Key::Escape, shift), shift, out);
    } else if ((state_ == State::Csi || state_ == State::Ss3) && sequence_.empty()) {
        KeyStroke stroke = char_stroke(state_ == State::Csi ? '[' : 'O', SHIFT_ALT);
        emit_key(stroke.key, stroke.shift, out);
    }
    reset();
}

void KeyDecoder::finish_ss3(uint8_t final_byte, std::vector<TerminalEvent>& out) {
    std::vector<std::vector<int>> fields = parse_fields(sequence_);
    // Here the modifier is the first field, so ESC O 5 A is Ctrl+Up. In a CSI sequence it is the
    // second.
    uint8_t shift = static_cast<uint8_t>(modifier_flags(field(fields, 0)) | (alt_ ? SHIFT_ALT : 0));
    reset();
    switch (final_byte) {
    case 'A': emit_key(key_word(Key::Up, shift), shift, out); return;
    case 'B': emit_key(key_word(Key::Down, shift), shift, out); return;
    case 'C': emit_key(key_word(Key::Right, shift), shift, out); return;
    case 'D': emit_key(key_word(Key::Left, shift), shift, out); return;
    case 'H': emit_key(key_word(Key::Home, shift), shift, out); return;
    case 'F': emit_key(key_word(Key::End, shift), shift, out); return;
    case 'E': emit_key(key_word(Key::Centre, shift), shift, out); return;
    case 'P': case 'Q': case 'R': case 'S':
        emit_key(key_word(function_key(final_byte - 'P' + 1), shift), shift, out);
        return;
    case 'M': emit_key(key_word(Key::Enter, shift), shift, out); return;
    // rxvt: Ctrl with the arrows
    case 'a': case 'b': case 'c': case 'd': {
        // Same order as the final bytes A to D above: up, down, right, left.
        static constexpr Key ARROWS[] = {Key::Up, Key::Down, Key::Right, Key::Left};
        uint8_t ctrl = shift | SHIFT_CTRL;
        emit_key(key_word(ARROWS[final_byte - 'a'], ctrl), ctrl, out);
        return;
    }
    default:
        // The application keypad: SS3 j..y are * + , - . / 0..9, SS3 X is =.
        if (final_byte >= 'j' && final_byte <= 'y') {
            // The string follows the order of the final bytes: 'j' is index 0 and gives '*', 'p'
            // is index 6 and gives '0', 'y' is index 15 and gives '9'.
            KeyStroke stroke = char_stroke(static_cast<uint8_t>("*+,-./0123456789"[final_byte - 'j']), shift);
            emit_key(stroke.key, stroke.shift, out);
        } else if (final_byte == 'X') {
            KeyStroke stroke = char_stroke('=', shift);
            emit_key(stroke.key, stroke.shift, out);
        }
        return;
    }
}

// Answers to CSI ? u (kitty flags), DA1 and DECXCPR.
void KeyDecoder::finish_reply(uint8_t final_byte, const std::vector<std::vector<int>>& fields, std::vector<TerminalEvent>& out) {
    TerminalEvent event;
    if (final_byte == 'u') {
        event.kind = TerminalEvent::Kind::KittyFlags;
        event.value = field(fields, 0, 0, 0);
    } else if (final_byte == 'c') {
        event.kind = TerminalEvent::Kind::DeviceAttributes;
    } else if (final_byte == 'R') {
        event.kind = TerminalEvent::Kind::CursorReport;
        // Positions count from 1, so a field left out means row or column 1.
        event.row = field(fields, 0, 0, 1);
        event.column = field(fields, 1, 0, 1);
    } else {
        return;
    }
    out.push_back(event);
}

void KeyDecoder::finish_csi(uint8_t final_byte, std::vector<TerminalEvent>& out) {
    // Copied because reset() clears sequence_. Resetting this early leaves the decoder ready for
    // new input on each return path below.
    std::string parameters = sequence_;
    bool alt = alt_;
    reset();
    char marker = parameters.empty() ? 0 : parameters[0];
    // The marker is cut off first, so the parser sees only numbers and separators.
    std::vector<std::vector<int>> fields = parse_fields(private_marker(marker) ? std::string_view(parameters).substr(1) : parameters);
    if (marker == '?') {
        finish_reply(final_byte, fields, out);
        return;
    }
    if (private_marker(marker)) return;   // DA2, XTQMODKEYS and other answers we did not ask for

    // CSI 1;5A has 5 in the second field, which is Ctrl, so it gives Ctrl+Up. An ESC in front of
    // the sequence adds Alt.
    uint8_t shift = static_cast<uint8_t>(modifier_flags(field(fields, 1)) | (alt ? SHIFT_ALT : 0));
    TerminalEvent event;
    // The kitty protocol reports releases (flag 2) of these keys in their legacy form too.
    if (field(fields, 1, 1) == KITTY_RELEASE && final_byte != 'u') {
        event.kind = TerminalEvent::Kind::ShiftState;
        event.shift = shift;
        out.push_back(event);
        return;
    }
    auto key = [&](Key named, uint8_t flags) { emit_key(key_word(named, flags), flags, out); };
    switch (final_byte) {
    case 'A': key(Key::Up, shift); return;
    case 'B': key(Key::Down, shift); return;
    case 'C': key(Key::Right, shift); return;
    case 'D': key(Key::Left, shift); return;
    case 'H': key(Key::Home, shift); return;
    case 'F': key(Key::End, shift); return;
    case 'E': case 'G': key(Key::Centre, shift); return;
    case 'P': key(Key::F1, shift); return;
    case 'Q': key(Key::F2, shift); return;
    case 'S': key(Key::F4, shift); return;
    case 'R':
        // S-F3 is CSI 1;2R, the same bytes as the cursor at row 1, column 2.
        if (expect_cursor_report_ || (fields.size() == 2 && field(fields, 0) != 1)) {
            event.kind = TerminalEvent::Kind::CursorReport;
            event.row = field(fields, 0, 0, 1);
            event.column = field(fields, 1, 0, 1);
            out.push_back(event);
        } else {
            key(Key::F3, shift);
        }
        return;
    // The back-tab sequence is Shift+Tab even when it carries no modifier parameter.
    case 'Z': key(Key::Tab, static_cast<uint8_t>(shift | SHIFT_LEFT)); return;
    // rxvt: Shift with the arrows
    case 'a': key(Key::Up, static_cast<uint8_t>(shift | SHIFT_LEFT)); return;
    case 'b': key(Key::Down, static_cast<uint8_t>(shift | SHIFT_LEFT)); return;
    case 'c': key(Key::Right, static_cast<uint8_t>(shift | SHIFT_LEFT)); return;
    case 'd': key(Key::Left, static_cast<uint8_t>(shift | SHIFT_LEFT)); return;
    case '~': case '$': case '^': case '@': {
        std::vector<int> numbers;
        // Keeps the first number of each field; fields left empty stay ABSENT.
        for (std::size_t i = 0; i < fields.size(); ++i) numbers.push_back(field(fields, i));
        // rxvt puts the modifier in the final byte: CSI 3^ is Ctrl+Delete, CSI 3$ is Shift+Delete
        // and CSI 3@ is both.
        uint8_t rxvt = final_byte == '$' ? SHIFT_LEFT : final_byte == '^' ? SHIFT_CTRL
                     : final_byte == '@' ? static_cast<uint8_t>(SHIFT_CTRL | SHIFT_LEFT) : 0;
        finish_tilde(numbers, static_cast<uint8_t>(rxvt | (alt ? SHIFT_ALT : 0)), out);
        return;
    }
    case 'u':
        // finish_csi_u reads its input from the members, so the copies taken before the reset are
        // put back.
        sequence_ = parameters;
        alt_ = alt;
        finish_csi_u(out);
        return;
    default:
        return;
    }
}

// extra holds the flags that came from the final byte or a leading ESC; a modifier in the second
// number is added to them.
void KeyDecoder::finish_tilde(const std::vector<int>& numbers, uint8_t extra, std::vector<TerminalEvent>& out) {
    int code = numbers.empty() ? ABSENT : numbers[0];
    uint8_t shift = static_cast<uint8_t>(extra | modifier_flags(numbers.size() > 1 ? numbers[1] : ABSENT));
    auto key = [&](Key named, uint8_t flags) { emit_key(key_word(named, flags), flags, out); };
    switch (code) {
    case 1: case 7: key(Key::Home, shift); return;
    case 2: key(Key::Insert, shift); return;
    case 3: key(Key::Delete, shift); return;
    case 4: case 8: key(Key::End, shift); return;
    case 5: key(Key::PageUp, shift); return;
    case 6: key(Key::PageDown, shift); return;
    // The codes skip 16 and 22, so the offset changes at each gap: 15 - 10 is F5, 17 - 11 is F6,
    // 23 - 12 is F11.
    case 11: case 12: case 13: case 14: case 15: key(function_key(code - 10), shift); return;
    case 17: case 18: case 19: case 20: case 21: key(function_key(code - 11), shift); return;
    case 23: case 24:
        // Code 23 means different keys: Shift+F1 on the Linux console (23 - 22), F11 elsewhere.
        if (family_ == TerminalFamily::LinuxConsole) key(function_key(code - 22), static_cast<uint8_t>(shift | SHIFT_LEFT));
        else key(function_key(code - 12), shift);
        return;
    // Shift+F3..F10 of the Linux console and rxvt: the strings of F13..F20
    case 25: case 26: key(function_key(code - 22), static_cast<uint8_t>(shift | SHIFT_LEFT)); return;
    case 28: case 29: key(function_key(code - 23), static_cast<uint8_t>(shift | SHIFT_LEFT)); return;
    case 31: case 32: case 33: case 34: key(function_key(code - 24), static_cast<uint8_t>(shift | SHIFT_LEFT)); return;
    case 27:
        // xterm modifyOtherKeys: CSI 27 ; m ; code ~
        if (numbers.size() >= 3 && numbers[2] != ABSENT) {
            // Rewritten in the order of the 'u' form so that one function handles both: CSI
            // 27;5;97~ becomes "97;5", which is Ctrl with 'a'.
            sequence_ = std::to_string(numbers[2]) + ";" + std::to_string(numbers[1] == ABSENT ? 1 : numbers[1]);
            alt_ = (extra & SHIFT_ALT) != 0;
            finish_csi_u(out);
        }
        return;
    default:
        return;
    }
}

// The modifier bits cannot tell the two Shift keys apart; the modifier key events can.
uint8_t KeyDecoder::track_shift_keys(int code, int event_type, uint8_t shift) {
    bool down = event_type != KITTY_RELEASE;
    if (code == KITTY_LEFT_SHIFT) left_shift_down_ = down;
    if (code == KITTY_RIGHT_SHIFT) right_shift_down_ = down;
    // No Shift in the modifiers means neither key is held, which also corrects the state after a
    // release that never arrived.
    if (!(shift & SHIFT_LEFT)) {
        left_shift_down_ = right_shift_down_ = false;
        return shift;
    }
    uint8_t held = static_cast<uint8_t>((left_shift_down_ ? SHIFT_LEFT : 0) | (right_shift_down_ ? SHIFT_RIGHT : 0));
    // If Shift is held but no modifier key event told which one, as when the terminal sends none,
    // it counts as the left one.
    return static_cast<uint8_t>((shift & ~SHIFT_LEFT) | (held != 0 ? held : SHIFT_LEFT));
}

// CSI code[:shifted[:base]] ; mods[:event] ; text u -- the kitty protocol, and the same
// form that xterm (formatOtherKeys=1) and tmux use for modifyOtherKeys.
void KeyDecoder::finish_csi_u(std::vector<TerminalEvent>& out) {
    std::vector<std::vector<int>> fields = parse_fields(sequence_);
    bool alt = alt_;
    reset();
    int code = field(fields, 0);
    int shifted_code = field(fields, 0, 1);
    // The defaults are no modifier and a key press, so the short form CSI 97u is a plain 'a'.
    int modifiers = field(fields, 1, 0, 1);
    int event_type = field(fields, 1, 1, 1);
    uint8_t shift = static_cast<uint8_t>(modifier_flags(modifiers) | (alt ? SHIFT_ALT : 0));
    if (code == ABSENT) return;

    // Must run before the return below, since the modifier keys and releases handled there are
    // what it learns from.
    shift = track_shift_keys(code, event_type, shift);
    // Neither a modifier key nor a release types anything; they only report the new shift flags.
    if ((code >= KITTY_FIRST_MODIFIER && code <= KITTY_LAST_MODIFIER) || event_type == KITTY_RELEASE) {
        TerminalEvent event;
        event.kind = TerminalEvent::Kind::ShiftState;
        event.shift = shift;
        out.push_back(event);
        return;
    }

    auto key = [&](Key named) { emit_key(key_word(named, shift), shift, out); };
    // These codes are named keys, not text, so that key_word can take the shift flags into
    // account.
    switch (code) {
    case 27: key(Key::Escape); return;
    case 13: key(Key::Enter); return;
    case 9: key(Key::Tab); return;
    case 8: case 127: key(Key::Backspace); return;
    default: break;
    }
    Key keypad_key = Key::Centre;
    uint8_t keypad_character = 0;
    // Has to come before the range check below: the keypad codes lie between E000h and F8FFh and
    // would be thrown away there. The same holds for Pause.
    if (kitty_keypad_key(code, keypad_key, keypad_character)) {
        if (keypad_character == '\r') key(Key::Enter);
        else if (keypad_character != 0) text_codepoint(keypad_character, shift, out);
        else key(keypad_key);
        return;
    }
    // Ctrl with Pause is Break: the BIOS stores the key word 0000h for it.
    if (code == KITTY_PAUSE && (shift & SHIFT_CTRL)) {
        emit_key(0, shift, out);
        return;
    }
    if (code >= 0xE000 && code <= 0xF8FF) return;   // locks, F13 and up: no PC key
    // Associated text (flag 16) is what the key types; take it where no Ctrl or Alt
    // turns the key into a control code.
    if (fields.size() > 2 && field(fields, 2) != ABSENT && !(shift & (SHIFT_CTRL | SHIFT_ALT))) {
        // One key press may carry several code points separated by colons; each is typed in turn.
        for (std::size_t i = 0; i < fields[2].size(); ++i)
            if (fields[2][i] != ABSENT) text_codepoint(static_cast<uint32_t>(fields[2][i]), shift, out);
        return;
    }
    uint32_t character = static_cast<uint32_t>(code);
    // Reached when there is no usable text field. The shifted code from the terminal wins, as in
    // CSI 97:65;2u, which gives 'A'; without one, the US layout decides. Codes from 80h up are
    // used as sent.
    if ((shift & (SHIFT_LEFT | SHIFT_RIGHT)) && character < 0x80) {
        character = shifted_code != ABSENT ? static_cast<uint32_t>(shifted_code) : us_shifted(static_cast<uint8_t>(character));
    }
    text_codepoint(character, shift, out);
}

}  // namespace platform
