// A browser's keyboard events as the PC's keys. Pure: fed what a keydown
// event says, it tells what the PC's keyboard BIOS would hand the program.
//
// A key that types a character gives its code page 437 code, taken from
// what the event types (so the user's layout counts); the named keys (Enter,
// Esc, the cursor, editing and function keys, the keypad's Enter and
// operators) give what the PC's key vocabulary (console/pc_keyboard.h) has
// for them with the modifiers held; with Alt a character key is the key at
// its place on the US keyboard, as scan codes are places, and with Ctrl a
// letter is the layout's letter. Ctrl+C and Ctrl+Pause are Ctrl-Break.
// Whatever the PC gives no code for is left to the browser.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

struct BrowserKey {
    std::string_view code;  // KeyboardEvent.code, the key's place: "KeyN", "ArrowUp"
    std::string_view key;   // KeyboardEvent.key, what it types: "n", "N", "Enter", "Dead"
    bool shift = false;
    bool ctrl = false;
    bool alt = false;
    bool meta = false;
    bool alt_graph = false;  // AltGr held: the key types its third-level character
};

enum class KeyOutcome {
    left_to_browser,  // no PC key: the browser may act on it
    pc_codes,         // the program takes it
    ctrl_break,
};

struct PcKeyPress {
    KeyOutcome outcome = KeyOutcome::left_to_browser;
    std::uint8_t count = 0;  // pc_codes: 1, or 2 for 0 then a scan code
    std::array<std::uint8_t, 2> codes{};
};

PcKeyPress pc_key_press(const BrowserKey& key);

// The key as the page takes it: only a key whose PC code some screen of the
// program acts on, so that the browser keeps its own shortcuts. Those are a
// character (the answers and the title's line take them), Backspace, Enter
// and Esc (a line's editing and end, the menu's choice and way out), Up and
// Down (the menu) and Ctrl-Break; a key prompt ends on any of them. Every
// other key is the browser's, though the PC has a code for it: Tab, the
// function keys, the other cursor and editing keys, a key held with Alt and
// one held with Ctrl (bar Ctrl-Break), where no screen would do more than
// end a key prompt.
PcKeyPress page_key_press(const BrowserKey& key);

// The key one character of committed text gives (what an on-screen keyboard
// or an input method sends, a paste): its code page 437 code, as the PC's
// keyboard types it. A character without a glyph gives none, and so does one
// whose glyph's code is a control code (the arrow ← is 27, Esc).
PcKeyPress typed_character_press(char32_t character);
