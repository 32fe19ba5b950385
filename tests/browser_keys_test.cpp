// Browser keydown events as the PC's keys: one table of what a browser
// reports and what the PC's keyboard BIOS gives for that key.
#include "web/browser_keys.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace {

struct KeyCase {
    std::string_view code;
    std::string_view key;
    std::string_view held;   // S Shift, C Ctrl, A Alt, M Meta, G AltGr
    std::vector<int> codes;  // empty: left to the browser
};

// What a case expects when it is not a list of codes.
const std::vector<int> ctrl_break = {-1};

const KeyCase cases[] = {
    // characters, as the layout types them, in code page 437
    {"KeyA", "a", "", {'a'}},
    {"KeyA", "A", "S", {'A'}},
    {"KeyQ", "a", "", {'a'}},  // the key labelled A of a French keyboard
    {"Digit1", "!", "S", {'!'}},
    {"Space", " ", "", {' '}},
    {"Space", " ", "S", {' '}},
    {"Quote", "é", "", {0x82}},
    {"Digit5", "½", "", {0xAB}},
    {"Numpad7", "7", "", {'7'}},
    {"NumpadAdd", "+", "", {'+'}},
    {"KeyE", "€", "G", {}},           // no such glyph in code page 437
    {"KeyA", "←", "", {}},            // a glyph whose code is Esc's
    {"KeyA", "☺", "", {}},            // and one whose code is Ctrl+A's
    {"KeyQ", "@", "CAG", {'@'}},      // AltGr+Q of a German keyboard, Ctrl and Alt as Windows reports it
    {"BracketLeft", "Dead", "", {}},  // a dead key waits for its letter
    {"KeyA", "ab", "", {}},
    {"KeyA", "\xc1\x81", "", {}},      // 'A' in an overlong form is no character
    {"KeyA", "\xed\xa0\x80", "", {}},  // nor is a lone surrogate
    {"Unidentified", "Unidentified", "", {}},
    // Enter, Esc, Backspace and Tab
    {"Enter", "Enter", "", {13}},
    {"NumpadEnter", "Enter", "", {13}},
    {"Enter", "Enter", "S", {13}},
    {"Enter", "Enter", "C", {10}},
    {"Enter", "Enter", "A", {0, 28}},
    {"Escape", "Escape", "", {27}},
    {"Escape", "Escape", "A", {0, 1}},
    {"Backspace", "Backspace", "", {8}},
    {"Backspace", "Backspace", "C", {127}},
    {"Backspace", "Backspace", "A", {0, 14}},
    {"Tab", "Tab", "", {9}},
    {"Tab", "Tab", "S", {0, 15}},
    {"Tab", "Tab", "C", {0, 148}},
    {"Tab", "Tab", "A", {0, 165}},
    // the cursor and editing keys: Shift as plain
    {"ArrowUp", "ArrowUp", "", {0, 72}},
    {"ArrowUp", "ArrowUp", "S", {0, 72}},
    {"ArrowUp", "ArrowUp", "C", {0, 141}},
    {"ArrowUp", "ArrowUp", "A", {0, 152}},
    {"ArrowUp", "ArrowUp", "CA", {0, 152}},
    {"ArrowDown", "ArrowDown", "", {0, 80}},
    {"ArrowDown", "ArrowDown", "C", {0, 145}},
    {"ArrowDown", "ArrowDown", "A", {0, 160}},
    {"ArrowLeft", "ArrowLeft", "", {0, 75}},
    {"ArrowLeft", "ArrowLeft", "C", {0, 115}},
    {"ArrowLeft", "ArrowLeft", "A", {0, 155}},
    {"ArrowRight", "ArrowRight", "C", {0, 116}},
    {"ArrowRight", "ArrowRight", "A", {0, 157}},
    {"Home", "Home", "", {0, 71}},
    {"Home", "Home", "C", {0, 119}},
    {"Home", "Home", "A", {0, 151}},
    {"End", "End", "", {0, 79}},
    {"End", "End", "C", {0, 117}},
    {"End", "End", "A", {0, 159}},
    {"PageUp", "PageUp", "", {0, 73}},
    {"PageUp", "PageUp", "C", {0, 132}},
    {"PageUp", "PageUp", "A", {0, 153}},
    {"PageDown", "PageDown", "", {0, 81}},
    {"PageDown", "PageDown", "C", {0, 118}},
    {"PageDown", "PageDown", "A", {0, 161}},
    {"Insert", "Insert", "", {0, 82}},
    {"Insert", "Insert", "C", {0, 146}},
    {"Insert", "Insert", "A", {0, 162}},
    {"Delete", "Delete", "", {0, 83}},
    {"Delete", "Delete", "C", {0, 147}},
    {"Delete", "Delete", "A", {0, 163}},
    {"Numpad8", "ArrowUp", "", {0, 72}},  // the keypad without Num Lock
    {"Numpad8", "ArrowUp", "C", {0, 141}},
    // the keypad's Enter and operators, Ctrl and Alt forms of their own
    {"NumpadDivide", "/", "", {'/'}},
    {"NumpadMultiply", "*", "C", {0, 150}},
    {"NumpadSubtract", "-", "A", {0, 74}},
    {"NumpadAdd", "+", "C", {0, 144}},
    {"NumpadEnter", "Enter", "C", {10}},
    {"NumpadEnter", "Enter", "A", {0, 166}},
    // the function keys
    {"F1", "F1", "", {0, 59}},
    {"F10", "F10", "", {0, 68}},
    {"F1", "F1", "S", {0, 84}},
    {"F10", "F10", "S", {0, 93}},
    {"F1", "F1", "C", {0, 94}},
    {"F10", "F10", "C", {0, 103}},
    {"F1", "F1", "A", {0, 104}},
    {"F10", "F10", "A", {0, 113}},
    {"F11", "F11", "", {0, 133}},
    {"F12", "F12", "", {0, 134}},
    {"F11", "F11", "S", {0, 135}},
    {"F12", "F12", "S", {0, 136}},
    {"F11", "F11", "C", {0, 137}},
    {"F12", "F12", "C", {0, 138}},
    {"F11", "F11", "A", {0, 139}},
    {"F12", "F12", "A", {0, 140}},
    {"F13", "F13", "", {}},
    // Alt with a character key: 0 and the scan code of its place
    {"KeyQ", "q", "A", {0, 16}},
    {"KeyP", "p", "A", {0, 25}},
    {"KeyA", "a", "A", {0, 30}},
    {"KeyL", "l", "A", {0, 38}},
    {"KeyZ", "z", "A", {0, 44}},
    {"KeyN", "n", "A", {0, 49}},
    {"KeyM", "m", "A", {0, 50}},
    {"KeyN", "˜", "A", {0, 49}},  // what a Mac types with Option+N
    {"KeyN", "N", "SA", {0, 49}},
    {"Digit1", "1", "A", {0, 120}},
    {"Digit0", "0", "A", {0, 129}},
    {"Minus", "-", "A", {0, 130}},
    {"Equal", "=", "A", {0, 131}},
    {"BracketLeft", "[", "A", {0, 26}},
    {"BracketRight", "]", "A", {0, 27}},
    {"Semicolon", ";", "A", {0, 39}},
    {"Quote", "'", "A", {0, 40}},
    {"Backquote", "`", "A", {0, 41}},
    {"Backslash", "\\", "A", {0, 43}},
    {"Comma", ",", "A", {0, 51}},
    {"Period", ".", "A", {0, 52}},
    {"Slash", "/", "A", {0, 53}},
    {"Space", " ", "A", {' '}},
    {"IntlBackslash", "<", "A", {}},
    {"Numpad5", "5", "A", {}},
    // Ctrl with a character key
    {"KeyA", "a", "C", {1}},
    {"KeyZ", "z", "C", {26}},
    {"KeyA", "A", "CS", {1}},
    {"KeyQ", "a", "C", {1}},  // French layout: the letter typed counts
    {"KeyF", "а", "C", {6}},  // a Cyrillic layout: the letter of the place
    {"BracketLeft", "[", "C", {27}},
    {"Backslash", "\\", "C", {28}},
    {"BracketRight", "]", "C", {29}},
    {"Digit6", "6", "C", {30}},
    {"Minus", "-", "C", {31}},
    {"Digit2", "2", "C", {0, 3}},
    {"Space", " ", "C", {' '}},
    {"Digit1", "1", "C", {}},
    {"Equal", "=", "C", {}},
    // Ctrl-Break
    {"KeyC", "c", "C", ctrl_break},
    {"KeyC", "C", "CS", ctrl_break},
    {"KeyI", "c", "C", ctrl_break},  // Dvorak's C
    {"Pause", "Cancel", "C", ctrl_break},
    {"KeyC", "c", "CA", {0, 46}},
    {"Pause", "Pause", "", {}},
    // Meta is the system's and the browser's
    {"KeyA", "a", "M", {}},
    {"ArrowUp", "ArrowUp", "M", {}},
    {"KeyC", "c", "CM", {}},
    // modifier keys alone are no keys
    {"ShiftLeft", "Shift", "S", {}},
    {"AltLeft", "Alt", "A", {}},
    {"ControlLeft", "Control", "C", {}},
    {"CapsLock", "CapsLock", "", {}},
};

BrowserKey browser_key(const KeyCase& test)
{
    BrowserKey key;
    key.code = test.code;
    key.key = test.key;
    key.shift = test.held.find('S') != std::string_view::npos;
    key.ctrl = test.held.find('C') != std::string_view::npos;
    key.alt = test.held.find('A') != std::string_view::npos;
    key.meta = test.held.find('M') != std::string_view::npos;
    key.alt_graph = test.held.find('G') != std::string_view::npos;
    return key;
}

std::vector<int> outcome(const PcKeyPress& press)
{
    if (press.outcome == KeyOutcome::ctrl_break)
        return ctrl_break;
    std::vector<int> codes;
    for (int i = 0; i < press.count; ++i)
        codes.push_back(press.codes[static_cast<std::size_t>(i)]);
    if (press.outcome == KeyOutcome::left_to_browser && !codes.empty())
        return {-2};  // codes for a key left to the browser: never right
    return codes;
}

TEST(BrowserKeys, EachKeyGivesWhatThePcGivesForIt)
{
    for (const KeyCase& test : cases) {
        const PcKeyPress press = pc_key_press(browser_key(test));
        EXPECT_EQ(outcome(press), test.codes)
            << "code " << test.code << ", key " << test.key << ", held \"" << test.held << "\"";
        EXPECT_EQ(press.outcome == KeyOutcome::left_to_browser, test.codes.empty()) << test.code << " " << test.held;
    }
}

// What the page takes of a keydown, and what it leaves to the browser.
struct PageKeyCase {
    std::string_view code;
    std::string_view key;
    std::string_view held;
    std::vector<int> codes;  // empty: the browser's
};

const PageKeyCase page_cases[] = {
    // what the screens act on
    {"KeyQ", "q", "", {'q'}},
    {"KeyQ", "Q", "S", {'Q'}},
    {"Quote", "é", "", {0x82}},
    {"KeyQ", "@", "CAG", {'@'}},  // AltGr, as Windows reports it
    {"Space", " ", "", {' '}},
    {"Space", " ", "A", {' '}},  // types a space, as on the PC
    {"Backspace", "Backspace", "", {8}},
    {"Backspace", "Backspace", "S", {8}},
    {"Enter", "Enter", "", {13}},
    {"NumpadEnter", "Enter", "", {13}},
    {"Enter", "Enter", "S", {13}},
    {"Escape", "Escape", "", {27}},
    {"ArrowUp", "ArrowUp", "", {0, 72}},
    {"ArrowUp", "ArrowUp", "S", {0, 72}},
    {"ArrowDown", "ArrowDown", "", {0, 80}},
    {"Numpad2", "ArrowDown", "", {0, 80}},
    {"KeyC", "c", "C", ctrl_break},
    {"Pause", "Cancel", "C", ctrl_break},
    // the browser's shortcuts: reload, location, tabs, windows, find, the
    // developer tools, history, back, full screen
    {"KeyR", "r", "C", {}},
    {"F5", "F5", "", {}},
    {"KeyL", "l", "C", {}},
    {"KeyD", "d", "A", {}},
    {"F6", "F6", "", {}},
    {"KeyT", "t", "C", {}},
    {"KeyW", "w", "C", {}},
    {"KeyN", "n", "C", {}},
    {"Tab", "Tab", "C", {}},
    {"KeyF", "f", "C", {}},
    {"KeyI", "I", "CS", {}},
    {"F12", "F12", "", {}},
    {"KeyH", "h", "C", {}},         // Backspace's code on the PC
    {"KeyM", "m", "C", {}},         // Enter's
    {"BracketLeft", "[", "C", {}},  // Esc's
    {"ArrowLeft", "ArrowLeft", "A", {}},
    {"F11", "F11", "", {}},
    {"PageDown", "PageDown", "C", {}},
    // keys no screen does more with than end a key prompt
    {"Tab", "Tab", "", {}},
    {"Tab", "Tab", "S", {}},
    {"F1", "F1", "", {}},
    {"ArrowLeft", "ArrowLeft", "", {}},
    {"Home", "Home", "", {}},
    {"Delete", "Delete", "", {}},
    {"ArrowUp", "ArrowUp", "C", {}},
    {"ArrowUp", "ArrowUp", "A", {}},
    {"KeyN", "n", "A", {}},
    {"Enter", "Enter", "C", {}},
    {"Enter", "Enter", "A", {}},
    {"Escape", "Escape", "A", {}},
    {"Backspace", "Backspace", "C", {}},
    {"KeyA", "a", "C", {}},
    {"Digit2", "2", "C", {}},
    {"KeyA", "a", "M", {}},
};

TEST(BrowserKeys, ThePageTakesOnlyWhatAScreenActsOn)
{
    for (const PageKeyCase& test : page_cases) {
        const KeyCase as_key{test.code, test.key, test.held, {}};
        const PcKeyPress press = page_key_press(browser_key(as_key));
        EXPECT_EQ(outcome(press), test.codes)
            << "code " << test.code << ", key " << test.key << ", held \"" << test.held << "\"";
        EXPECT_EQ(press.outcome == KeyOutcome::left_to_browser, test.codes.empty()) << test.code << " " << test.held;
    }
}

// Committed text, a character at a time, as the PC's keyboard types it.
struct TypedCase {
    char32_t character;
    std::vector<int> codes;  // empty: dropped
};

/* clang-format off */  // five characters a row
const TypedCase typed_cases[] = {
    {U'a', {'a'}},     {U' ', {' '}},      {U'~', {'~'}},       {U'é', {0x82}},  {U'½', {0xAB}},
    {U'░', {0xB0}},    {U'β', {0xE1}},     {U'\u00A0', {0xFF}}, {U'€', {}},      {U'你', {}},
    {U'😀', {}},        {U'\n', {}},        {U'\r', {}},         {U'\t', {}},     {U'\x7F', {}},
    {U'⌂', {}},        {U'←', {}},         {U'☺', {}},          {U'♪', {}},      {U'\u0301', {}},
};
// clang-format on

TEST(BrowserKeys, EachCharacterOfCommittedTextGivesItsCodeOrNone)
{
    for (const TypedCase& test : typed_cases) {
        const PcKeyPress press = typed_character_press(test.character);
        EXPECT_EQ(outcome(press), test.codes) << "U+" << std::hex << static_cast<unsigned>(test.character);
        EXPECT_EQ(press.outcome == KeyOutcome::left_to_browser, test.codes.empty());
    }
}

}  // namespace
