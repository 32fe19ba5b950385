#include "web/browser_keys.h"

#include <optional>

#include "console/code_page_437.h"
#include "console/pc_keyboard.h"
#include "console/utf8.h"

namespace {

// The keys that type no character, by the name the browser gives them.
struct BrowserNamedKey {
    std::string_view name;
    NamedKey key;
};

/* clang-format off */  // three keys a row
constexpr BrowserNamedKey named_keys[] = {
    {"Enter", NamedKey::enter},          {"Escape", NamedKey::esc},         {"Backspace", NamedKey::backspace},
    {"Tab", NamedKey::tab},              {"ArrowUp", NamedKey::up},         {"ArrowDown", NamedKey::down},
    {"ArrowLeft", NamedKey::left},       {"ArrowRight", NamedKey::right},   {"Home", NamedKey::home},
    {"End", NamedKey::end},              {"PageUp", NamedKey::page_up},     {"PageDown", NamedKey::page_down},
    {"Insert", NamedKey::insert},        {"Delete", NamedKey::del},         {"F1", NamedKey::f1},
    {"F2", NamedKey::f2},                {"F3", NamedKey::f3},              {"F4", NamedKey::f4},
    {"F5", NamedKey::f5},                {"F6", NamedKey::f6},              {"F7", NamedKey::f7},
    {"F8", NamedKey::f8},                {"F9", NamedKey::f9},              {"F10", NamedKey::f10},
    {"F11", NamedKey::f11},              {"F12", NamedKey::f12},
};
// clang-format on

// The keypad's keys that the PC tells from the main block's, by their place.
constexpr BrowserNamedKey keypad_keys[] = {
    {"NumpadEnter", NamedKey::keypad_enter},   {"NumpadDivide", NamedKey::keypad_slash},
    {"NumpadMultiply", NamedKey::keypad_star}, {"NumpadSubtract", NamedKey::keypad_minus},
    {"NumpadAdd", NamedKey::keypad_plus},
};

// The places of the main block's keys other than the letters, by the
// character each types unshifted on the US keyboard the BIOS knows.
struct Place {
    std::string_view code;
    std::uint8_t character;
};

constexpr Place main_block_places[] = {
    {"Backquote", '`'},  {"Digit1", '1'},    {"Digit2", '2'}, {"Digit3", '3'},      {"Digit4", '4'},
    {"Digit5", '5'},     {"Digit6", '6'},    {"Digit7", '7'}, {"Digit8", '8'},      {"Digit9", '9'},
    {"Digit0", '0'},     {"Minus", '-'},     {"Equal", '='},  {"BracketLeft", '['}, {"BracketRight", ']'},
    {"Backslash", '\\'}, {"Semicolon", ';'}, {"Quote", '\''}, {"Comma", ','},       {"Period", '.'},
    {"Slash", '/'},      {"Space", ' '},
};

PcKeyPress press(PcKey key)
{
    PcKeyPress result;
    if (!key.exists())
        return result;
    result.outcome = KeyOutcome::pc_codes;
    if (key.character != 0) {
        result.count = 1;
        result.codes = {key.character, 0};
    } else {
        result.count = 2;
        result.codes = {0, key.scan_code};
    }
    return result;
}

PcKeyPress ctrl_break()
{
    PcKeyPress result;
    result.outcome = KeyOutcome::ctrl_break;
    return result;
}

// The one character a key types, or none when it names a key ("Enter"),
// is a dead key or types more than one character.
std::optional<char32_t> single_character(std::string_view text)
{
    std::size_t end = 0;
    const std::optional<char32_t> character = utf8_next(text, end);
    if (end != text.size())
        return std::nullopt;
    return character;
}

// The character the key at this place types unshifted on the US keyboard.
std::optional<std::uint8_t> us_character_at(std::string_view code)
{
    if (code.size() == 4 && code.substr(0, 3) == "Key" && code[3] >= 'A' && code[3] <= 'Z')
        return static_cast<std::uint8_t>(code[3] - 'A' + 'a');
    for (const Place& place : main_block_places)
        if (place.code == code)
            return place.character;
    return std::nullopt;
}

// The letter a..z of a key held with Ctrl: what it types where that is a
// letter (the user's layout), else the letter of its place.
std::optional<char> ctrl_letter(const BrowserKey& key)
{
    if (key.key.size() == 1) {
        const char typed = key.key[0];
        if (typed >= 'a' && typed <= 'z')
            return typed;
        if (typed >= 'A' && typed <= 'Z')
            return static_cast<char>(typed - 'A' + 'a');
    }
    const std::optional<std::uint8_t> place = us_character_at(key.code);
    if (place && *place >= 'a' && *place <= 'z')
        return static_cast<char>(*place);
    return std::nullopt;
}

template <std::size_t size>
std::optional<NamedKey> named_key(const BrowserNamedKey (&table)[size], std::string_view name)
{
    for (const BrowserNamedKey& named : table)
        if (named.name == name)
            return named.key;
    return std::nullopt;
}

PcKeyPress typed_character(std::string_view typed)
{
    const std::optional<char32_t> character_typed = single_character(typed);
    return character_typed ? typed_character_press(*character_typed) : PcKeyPress{};
}

// The codes a screen acts on (browser_keys.h), all but Ctrl-Break.
bool some_screen_acts_on(const PcKeyPress& press)
{
    if (press.count == 1) {
        const std::uint8_t code = press.codes[0];
        return code == code::backspace || code == code::enter || code == code::esc ||
               (code >= ' ' && code != code::ctrl_backspace);
    }
    return press.count == 2 && (press.codes[1] == scan::up || press.codes[1] == scan::down);
}

}  // namespace

PcKeyPress pc_key_press(const BrowserKey& key)
{
    if (key.meta)
        return {};  // the system's and the browser's own shortcuts
    if (key.alt_graph)
        return typed_character(key.key);
    if (key.ctrl && !key.alt && (ctrl_letter(key) == 'c' || key.key == "Cancel" || key.code == "Pause"))
        return ctrl_break();
    const Modifiers held{key.shift, key.ctrl, key.alt};
    if (const std::optional<NamedKey> keypad = named_key(keypad_keys, key.code))
        return press(pc_key(*keypad, held));
    if (const std::optional<NamedKey> named = named_key(named_keys, key.key))
        return press(pc_key(*named, held));
    if (key.ctrl && !key.alt) {
        // A letter as the layout types it; any other key by its place.
        if (const std::optional<char> letter = ctrl_letter(key))
            return press(pc_character_key(static_cast<std::uint8_t>(*letter), held));
    }
    if (key.ctrl || key.alt) {
        // Alt takes the key's place, as its scan code does.
        const std::optional<std::uint8_t> place = us_character_at(key.code);
        return place ? press(pc_character_key(*place, held)) : PcKeyPress{};
    }
    return typed_character(key.key);
}

PcKeyPress page_key_press(const BrowserKey& key)
{
    const PcKeyPress press = pc_key_press(key);
    if (press.outcome == KeyOutcome::ctrl_break)
        return press;
    // Ctrl+H, Ctrl+M and Ctrl+[ give Backspace's, Enter's and Esc's codes
    // on the PC, but are shortcuts of the browser (its history among them).
    const bool ctrl_only = key.ctrl && !key.alt_graph;
    if (ctrl_only || !some_screen_acts_on(press))
        return {};
    return press;
}

PcKeyPress typed_character_press(char32_t character)
{
    if (character >= ' ' && character < 0x7F)
        return press(character_key(static_cast<std::uint8_t>(character)));
    const int code = character < 0x80 ? -1 : unicode_to_cp437(character);
    if (code < 0x80)
        return {};
    return press(character_key(static_cast<std::uint8_t>(code)));
}
