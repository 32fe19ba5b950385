/*
 * Turns a script's text into the list of timed events that the device plays back in order. Each
 * line that is neither blank nor a comment is split into a time, a word and an argument, and the
 * word decides whether the argument becomes key codes, a break or a snap. The parsers return false
 * and leave a message in `error`; the outermost one puts the line number before it and stops at
 * the first bad line. Key names pass through their modifiers first, then the name table, then the
 * single-character case.
 */
#include "script/script_events.h"

#include <array>
#include <optional>

#include "console/code_page_437.h"
#include "console/numbers.h"
#include "console/pc_keyboard.h"
#include "console/utf8.h"

namespace {

// The names of keys in scripts; each may follow modifiers such as "Ctrl+"
// or "Alt+Shift+", and so may a single printable character ("Alt+n").
struct KeyName {
    std::string_view name;
    NamedKey key;
};

// The count must match the entries: a spare slot would have an empty name, and an empty key name
// would then match it.
constexpr std::array<KeyName, 26> key_names = {{
    {"Enter", NamedKey::enter}, {"Esc", NamedKey::esc},      {"Backspace", NamedKey::backspace},
    {"Tab", NamedKey::tab},     {"Up", NamedKey::up},        {"Down", NamedKey::down},
    {"Left", NamedKey::left},   {"Right", NamedKey::right},  {"Home", NamedKey::home},
    {"End", NamedKey::end},     {"PgUp", NamedKey::page_up}, {"PgDn", NamedKey::page_down},
    {"Ins", NamedKey::insert},  {"Del", NamedKey::del},      {"F1", NamedKey::f1},
    {"F2", NamedKey::f2},       {"F3", NamedKey::f3},        {"F4", NamedKey::f4},
    {"F5", NamedKey::f5},       {"F6", NamedKey::f6},        {"F7", NamedKey::f7},
    {"F8", NamedKey::f8},       {"F9", NamedKey::f9},        {"F10", NamedKey::f10},
    {"F11", NamedKey::f11},     {"F12", NamedKey::f12},
}};

// Takes the modifier prefixes off a key name.
Modifiers take_modifiers(std::string_view& name)
{
    Modifiers modifiers;
    for (;;) {
        // Prefixes come in any order and may repeat. Each size test asks for more than the prefix
        // itself, so something is left to name the key: "Ctrl++" becomes "+" with ctrl, while
        // "Ctrl+" alone stays whole and is later an unknown key.
        if (name.size() > 6 && name.substr(0, 6) == "Shift+")
            modifiers.shift = true;
        else if (name.size() > 5 && name.substr(0, 5) == "Ctrl+")
            modifiers.ctrl = true;
        else if (name.size() > 4 && name.substr(0, 4) == "Alt+")
            modifiers.alt = true;
        else
            return modifiers;
        name.remove_prefix(name.find('+') + 1);
    }
}

// The script's own text in quotes for a message on the terminal: a control
// byte, and any byte of text that is not UTF-8, as \xnn, so that no part
// of a bad script acts on the terminal.
std::string quoted(std::string_view text)
{
    // Judged over the whole text: one malformed byte makes every byte from 0x80 up appear as \xnn,
    // even those of well-formed characters beside it.
    const bool utf8 = utf8_decode(text).has_value();
    std::string shown = "\"";
    for (const char byte : text) {
        // Where char is signed, bytes from 0x80 up would be negative and fail the comparisons
        // below.
        const auto value = static_cast<unsigned char>(byte);
        if (value >= 0x20 && value != 0x7F && (value < 0x80 || utf8)) {
            shown += byte;
            continue;
        }
        shown += "\\x";
        append_hexadecimal(shown, value, 2);
    }
    return shown + "\"";
}

std::optional<PcKey> key_of_name(std::string_view name)
{
    const Modifiers modifiers = take_modifiers(name);
    for (const KeyName& key : key_names)
        if (key.name == name)
            return pc_key(key.key, modifiers);
    // A blank is no key name here; a script types it with "text" or "code".
    if (name.size() == 1 && name[0] > ' ' && name[0] < 0x7F)
        return pc_character_key(static_cast<std::uint8_t>(name[0]), modifiers);
    return std::nullopt;
}

// Milliseconds, digits only, up to what the virtual clock holds.
bool parse_time(std::string_view text, long long& time_ms, std::string& error)
{
    // An indented line fails here too, as its time is the empty text before the first blank.
    if (text.empty() || text.find_first_not_of("0123456789") != std::string_view::npos) {
        error = "a line must start with its time in milliseconds";
        return false;
    }
    const std::optional<std::uint64_t> time = parse_number(text);
    // Compared while still unsigned, so the cast below cannot change the value.
    if (!time || *time > static_cast<std::uint64_t>(script_time_limit_ms)) {
        error = "a time beyond " + std::to_string(script_time_limit_ms) + " ms is more than the virtual clock holds";
        return false;
    }
    time_ms = static_cast<long long>(*time);
    return true;
}

bool parse_key(std::string_view name, ScriptEvent& event, std::string& error)
{
    const std::optional<PcKey> key = key_of_name(name);
    if (!key) {
        error = "unknown key " + quoted(name);
        return false;
    }
    if (!key->exists()) {
        error = "the PC has no key " + quoted(name);
        return false;
    }
    // A character of 0 announces a scan code, so the two must stay together and in this order; any
    // other key is one code.
    event.codes.push_back(key->character);
    if (key->character == 0)
        event.codes.push_back(key->scan_code);
    return true;
}

// Decodes UTF-8, one key per character, as its code page 437 code.
bool parse_text(std::string_view text, ScriptEvent& event, std::string& error)
{
    const std::optional<std::u32string> characters = utf8_decode(text);
    if (!characters) {
        error = "text is not valid UTF-8";
        return false;
    }
    for (const char32_t character : *characters) {
        const int code = unicode_to_cp437(character);
        // Codes of earlier characters are already in the event, but the caller drops an event
        // whose parse failed.
        if (code < 0) {
            error = "text has a character that code page 437 lacks";
            return false;
        }
        event.codes.push_back(static_cast<std::uint8_t>(code));
    }
    return true;
}

// "1500 key Alt+n" gives time 1500, word "key" and argument "Alt+n". Only one blank separates the
// parts: a second one after "text" is typed, and a second one after the time leaves the word
// empty, an unknown event.
bool parse_event(std::string_view line, ScriptEvent& event, std::string& error)
{
    const std::size_t blank = line.find(' ');
    long long time_ms = 0;
    if (!parse_time(line.substr(0, blank), time_ms, error))
        return false;
    event.time_ms = time_ms;
    const std::string_view rest = blank == std::string_view::npos ? std::string_view{} : line.substr(blank + 1);
    const std::size_t word_end = rest.find(' ');
    const std::string_view word = rest.substr(0, word_end);
    const std::string_view argument = word_end == std::string_view::npos ? std::string_view{}
                                                                         : rest.substr(word_end + 1);
    if (word == "key")
        return parse_key(argument, event, error);
    if (word == "text")
        return parse_text(argument, event, error);
    // The key, text and code branches leave the kind as the caller initialised it.
    if (word == "code") {
        const std::optional<std::uint64_t> code = parse_number(argument);
        if (!code || *code > 255) {
            error = "code needs a number from 0 to 255";
            return false;
        }
        event.codes.push_back(static_cast<std::uint8_t>(*code));
        return true;
    }
    // A break with an argument, or a snap without a name, falls through to the unknown event
    // message.
    if (word == "break" && argument.empty()) {
        event.kind = ScriptEventKind::ctrl_break;
        return true;
    }
    if (word == "snap" && !argument.empty()) {
        event.kind = ScriptEventKind::snap;
        event.snap_name = std::string(argument);
        return true;
    }
    error = "unknown event " + quoted(rest);
    return false;
}

}  // namespace

// On failure, `events` still holds the events of the lines before the bad one.
bool parse_script(std::string_view text, std::vector<ScriptEvent>& events, std::string& error)
{
    events.clear();
    int line_number = 0;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
        // Blank and comment lines count too, so the number in a message is the line's place in the
        // script.
        ++line_number;
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        // The blank test comes first because front() needs a line that is not empty. A comment's #
        // must be the first character.
        if (line.find_first_not_of(" \t") == std::string_view::npos || line.front() == '#')
            continue;
        ScriptEvent event{};
        std::string problem;
        if (!parse_event(line, event, problem)) {
            error = "line " + std::to_string(line_number) + ": " + problem;
            return false;
        }
        // Equal times are allowed and keep their order in the script. The device walks the list
        // from front to back by time, so an earlier time after a later one would happen late.
        if (!events.empty() && event.time_ms < events.back().time_ms) {
            error = "line " + std::to_string(line_number) + ": time goes back";
            return false;
        }
        events.push_back(std::move(event));
    }
    return true;
}
