// The headless front-end: keys from a script, the screen read back by cells.
#include "platform/terminal/headless.h"

#include <deque>
#include <utility>

#include "platform/terminal/cp437.h"
#include "platform/terminal/front_end.h"
#include "platform/terminal/key_decoder.h"
#include "platform/terminal/keyboard.h"
#include "platform/terminal/video.h"

namespace platform::headless {
namespace {

// Runs the program against a queue of scripted keys and reads its screen back from the video
// pages, with no terminal involved. A poll moves one script entry into the key buffer, a wait for
// a key moves entries until the buffer holds one, and an empty script ends in ScriptExhausted. One
// static front-end holds the script, pending actions, counters and captured output for all the
// functions here, so start() comes first in a run to install it and wipe that state. The key
// helpers at the end only build ScriptKey values.
constexpr long DEFAULT_IDLE_POLL_LIMIT = 1'000'000;

class HeadlessFrontEnd final : public FrontEnd {
public:
    std::deque<ScriptKey> script;
    std::vector<std::pair<std::size_t, std::function<void()>>> actions;   // by keys left
    long idle_poll_limit = DEFAULT_IDLE_POLL_LIMIT;
    // Empty polls in a row; a poll that takes a script entry sets it back to 0.
    long idle_polls = 0;
    int beep_count = 0;
    std::string output;

    void full_screen(bool) override {}
    void shutdown() override {}

    void console_output(const uint8_t* bytes, std::size_t count) override {
        output.append(reinterpret_cast<const char*>(bytes), count);
        for (std::size_t i = 0; i < count; ++i)
            if (bytes[i] == 0x07) ++beep_count;
    }

    void poll_keys() override {
        if (script.empty()) {
            // The count goes up before the test, so a limit of 3 lets three empty polls pass and
            // the fourth throws.
            if (++idle_polls > idle_poll_limit)
                throw ScriptExhausted("the program kept polling for a key after the script ran out");
            return;
        }
        idle_polls = 0;
        take_one();
    }

    // The next poll takes the next scripted key or shift state.
    void wait_input() override {
        // Takes nothing from the script: while entries remain it returns at once and leaves the
        // next one to the poll that follows.
        if (key_buffer_size() == 0 && script.empty())
            throw ScriptExhausted("the program waits for a key and the script has run out");
    }

    void wait_keys() override {
        // One entry may not be enough: a shift-only entry puts no key in the buffer, so the loop
        // goes on to the next.
        while (key_buffer_size() == 0) {
            if (script.empty()) throw ScriptExhausted("the program waits for a key and the script has run out");
            take_one();
        }
    }

private:
    // A key word 0 with shift flags is a poll that finds the shift keys held and no key.
    void take_one() {
        for (std::size_t i = 0; i < actions.size(); ++i) {
            // Compared before the entry is removed: an action set for 3 runs while three entries
            // remain, just before the first of them is taken.
            if (actions[i].first != script.size()) continue;
            // Moved out and erased before the call, because the action may itself add or clear
            // actions, which would destroy the function while it runs.
            const std::function<void()> action = std::move(actions[i].second);
            actions.erase(actions.begin() + static_cast<std::ptrdiff_t>(i));
            action();
            break;
        }
        ScriptKey next = script.front();
        script.pop_front();
        // The entry {0, 0} still goes to the buffer as a key, since key word 0 without flags
        // stands for Ctrl+Break.
        if (next.key == 0 && next.shift != 0) set_held_shift(next.shift);
        else key_buffer_push(next.key, next.shift);
    }
};

HeadlessFrontEnd& front_end() {
    static HeadlessFrontEnd instance;
    return instance;
}

int page_or_shown(int page) { return page < 0 ? video_shown_page() : page; }

}  // namespace

void start(std::vector<ScriptKey> keys) {
    HeadlessFrontEnd& headless = front_end();
    install_front_end(&headless);
    reset_video();
    reset_keyboard();
    headless.script.assign(keys.begin(), keys.end());
    headless.actions.clear();
    headless.idle_poll_limit = DEFAULT_IDLE_POLL_LIMIT;
    headless.idle_polls = 0;
    headless.beep_count = 0;
    headless.output.clear();
}

void push_keys(const std::vector<ScriptKey>& keys) {
    front_end().script.insert(front_end().script.end(), keys.begin(), keys.end());
}

// Counts keys already moved to the buffer but not yet taken by the program, unlike the count that
// triggers actions, which looks at the script alone.
std::size_t keys_left() { return front_end().script.size() + key_buffer_size(); }

void set_idle_poll_limit(long polls) { front_end().idle_poll_limit = polls; }

void run_when_keys_left(std::size_t keys, std::function<void()> action) {
    front_end().actions.emplace_back(keys, std::move(action));
}

std::string text_at(int column, int row, int length, int page) {
    std::string text;
    for (int i = 0; i < length; ++i)
        text.push_back(static_cast<char>(video_cell(page_or_shown(page), column + i, row).character));
    return text;
}

std::string row_text(int row, int page) { return text_at(0, row, SCREEN_COLUMNS, page); }

// length counts cells, not characters, so a joined pair uses up two of it. Reading stops at the
// right edge of the row.
std::string shown_text(int column, int row, int length, int page) {
    std::string text;
    const int shown = page_or_shown(page);
    for (int i = 0; i < length && column + i < SCREEN_COLUMNS; ++i) {
        const Cell cell = video_cell(shown, column + i, row);
        // A joined cell in the last column has no right neighbour to read, so it counts as no
        // pair.
        const uint32_t pair = cell.joined && column + i + 1 < SCREEN_COLUMNS
                                  ? sjis_pair_codepoint(cell.character, video_cell(shown, column + i + 1, row).character)
                                  : 0;
        // When the range ends between the halves of a pair, the first half is shown as a single
        // code page 437 glyph.
        if (pair != 0 && i + 1 < length) {
            append_utf8(text, pair);
            ++i;
        } else {
            text += cp437_glyph(cell.character);
        }
    }
    return text;
}

uint8_t char_at(int column, int row, int page) { return video_cell(page_or_shown(page), column, row).character; }

uint8_t attr_at(int column, int row, int page) { return video_cell(page_or_shown(page), column, row).attribute; }

int shown_page() { return video_shown_page(); }

int beeps() { return front_end().beep_count; }

std::string stdout_bytes() { return front_end().output; }

void clear_stdout() {
    front_end().output.clear();
    front_end().beep_count = 0;
}

ScriptKey ch(char c, uint8_t shift) {
    auto byte = static_cast<uint8_t>(c);
    // Byte 08h is both Backspace and Ctrl+H in ASCII; here it means the Backspace key.
    if (byte == '\b') return {key_word(Key::Backspace, shift), shift};
    KeyStroke stroke = char_stroke(byte, shift);
    return {stroke.key, stroke.shift};
}

ScriptKey text_key(uint8_t byte) { return {byte, 0}; }

std::vector<ScriptKey> type(const std::string& text) {
    std::vector<ScriptKey> keys;
    for (char c : text) keys.push_back(ch(c));
    return keys;
}

ScriptKey fn(int n, uint8_t shift) { return {key_word(function_key(n), shift), shift}; }

namespace {

// The named keys whose key words change with the shift keys.
constexpr Key SHIFTABLE_KEYS[] = {
    Key::Escape, Key::Enter, Key::Tab, Key::Backspace, Key::Up, Key::Down, Key::Left, Key::Right,
    Key::Home, Key::End, Key::PageUp, Key::PageDown, Key::Insert, Key::Delete,
    Key::F1, Key::F2, Key::F3, Key::F4, Key::F5, Key::F6, Key::F7, Key::F8, Key::F9, Key::F10,
    Key::F11, Key::F12,
};

// The key word again with other shift keys, for a named key pressed plainly.
bool rekey(ScriptKey key, uint8_t shift, ScriptKey& out) {
    for (Key named : SHIFTABLE_KEYS) {
        // Matches under the flags the key already carries, so a key that has been through ctrl()
        // is still recognised by shifted(). With no match, out stays untouched.
        if (key_word(named, key.shift) != key.key) continue;
        out = {key_word(named, shift), shift};
        return true;
    }
    return false;
}

}  // namespace

ScriptKey shifted(ScriptKey key) {
    uint8_t shift = static_cast<uint8_t>(key.shift | SHIFT);
    ScriptKey out;
    if (rekey(key, shift, out)) return out;
    // Other keys keep their key word and only gain the flag: shifted(ch('a')) still carries the
    // character 'a', while ch('A') gives the capital.
    return {key.key, shift};
}

ScriptKey ctrl(ScriptKey key) {
    uint8_t shift = static_cast<uint8_t>(key.shift | CTRL);
    ScriptKey out;
    if (rekey(key, shift, out)) return out;
    uint8_t character = static_cast<uint8_t>(key.key & 0xFF);
    // Printable characters get a new key word for Ctrl; any other key that is not in the table
    // keeps its word and only gains the flag.
    if (character >= 0x20 && character < 0x7F) {
        KeyStroke stroke = char_stroke(character, shift);
        return {stroke.key, shift};
    }
    return {key.key, shift};
}

ScriptKey alt_letter(char letter) {
    auto byte = static_cast<uint8_t>(letter);
    // 'A' (41h) becomes 'a' (61h), so both cases give the same key, with Alt as the only flag.
    if (byte >= 'A' && byte <= 'Z') byte = static_cast<uint8_t>(byte + 0x20);
    KeyStroke stroke = char_stroke(byte, ALT);
    return {stroke.key, ALT};
}

}  // namespace platform::headless
