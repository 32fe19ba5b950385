// The key capabilities of the terminfo entries of the terminals vaqapp runs
// in, read from the system's terminfo with infocmp, each decoded to the PC
// key the entry says it is: alone, and followed by a character in the same
// read (the key, then the character: nothing leaks, nothing after it is
// eaten). One decoder serves them all, since vaqapp cannot know which
// terminal sends a sequence.
#include <gtest/gtest.h>

#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "terminal/input/key_decoder.h"
#include "tests/support/key_decoding.h"

namespace {

// How an entry numbers the function keys past F12.
enum class FunctionKeyNumbers {
    // xterm's, which the other entries copy: twelve keys to a modifier, in
    // the order of xterm's modifier parameters 2, 5, 6, 3, 4 (kf13 is
    // CSI 1;2P): F13..F24 are Shift+F1..F12, F25..F36 Ctrl+F1..F12, F37..F48
    // Ctrl+Shift+, F49..F60 Alt+, F61..F63 Alt+Shift+F1..F3.
    xterm,
    // The VT220's F13..F20 (CSI 25~ to CSI 34~), which rxvt, the Linux
    // console and PuTTY send for Shift+F3..Shift+F10; their Shift+F1 and
    // Shift+F2 send F11 and F12, and nothing is numbered past F20.
    vt220,
};

struct Entry {
    const char* name;
    FunctionKeyNumbers numbers;
};

const std::vector<Entry> entries = {
    {"xterm", FunctionKeyNumbers::xterm},
    {"xterm-256color", FunctionKeyNumbers::xterm},
    {"rxvt-unicode-256color", FunctionKeyNumbers::vt220},
    {"linux", FunctionKeyNumbers::vt220},
    {"screen-256color", FunctionKeyNumbers::xterm},  // F1..F12 only
    {"tmux-256color", FunctionKeyNumbers::xterm},
    {"xterm-kitty", FunctionKeyNumbers::xterm},
    {"alacritty", FunctionKeyNumbers::xterm},
    {"foot", FunctionKeyNumbers::xterm},
    {"konsole", FunctionKeyNumbers::xterm},
    {"vte-256color", FunctionKeyNumbers::xterm},
    {"putty", FunctionKeyNumbers::vt220},
    {"st-256color", FunctionKeyNumbers::xterm},
    {"mlterm", FunctionKeyNumbers::xterm},
};

struct Meaning {
    NamedKey key = NamedKey::up;
    Modifiers modifiers{};
};

constexpr Modifiers shift{true, false, false};
constexpr Modifiers ctrl{false, true, false};
constexpr Modifiers alt{false, false, true};

const std::vector<std::pair<std::string_view, Meaning>> unmodified_capabilities = {
    {"kcuu1", {NamedKey::up}},        {"kcud1", {NamedKey::down}},    {"kcuf1", {NamedKey::right}},
    {"kcub1", {NamedKey::left}},      {"khome", {NamedKey::home}},    {"kend", {NamedKey::end}},
    {"kpp", {NamedKey::page_up}},     {"knp", {NamedKey::page_down}}, {"kich1", {NamedKey::insert}},
    {"kdch1", {NamedKey::del}},       {"kbs", {NamedKey::backspace}}, {"kent", {NamedKey::keypad_enter}},
    {"kcbt", {NamedKey::tab, shift}},
};

// ncurses' names of the keys that come with modifiers: the name alone is
// Shift, a digit after it xterm's modifier parameter (3 Alt, 4 Alt+Shift, 5
// Ctrl, 6 Ctrl+Shift, 7 Ctrl+Alt).
const std::vector<std::pair<std::string_view, NamedKey>> modified_capabilities = {
    {"kUP", NamedKey::up},       {"kDN", NamedKey::down},       {"kLFT", NamedKey::left},  {"kRIT", NamedKey::right},
    {"kHOM", NamedKey::home},    {"kEND", NamedKey::end},       {"kIC", NamedKey::insert}, {"kDC", NamedKey::del},
    {"kPRV", NamedKey::page_up}, {"kNXT", NamedKey::page_down},
};

Modifiers xterm_modifiers(int parameter)
{
    const int bits = parameter - 1;
    return Modifiers{(bits & 1) != 0, (bits & 4) != 0, (bits & 2) != 0};
}

std::optional<Meaning> function_key_meaning(int number, FunctionKeyNumbers numbers)
{
    if (number < 1)
        return std::nullopt;  // kf0, which PuTTY's entry has, names no key of the PC
    if (number <= 12)
        return Meaning{function_key(number)};
    if (numbers == FunctionKeyNumbers::vt220) {
        if (number > 20)
            return std::nullopt;
        return Meaning{function_key(number - 10), shift};
    }
    constexpr Modifiers blocks_of_twelve[] = {shift, ctrl, {true, true, false}, alt, {true, false, true}};
    if (number > 63)
        return std::nullopt;
    return Meaning{function_key((number - 13) % 12 + 1), blocks_of_twelve[(number - 13) / 12]};
}

std::optional<Meaning> meaning_of(std::string_view capability, FunctionKeyNumbers numbers)
{
    for (const auto& [name, meaning] : unmodified_capabilities)
        if (capability == name)
            return meaning;
    if (capability.size() > 2 && capability.substr(0, 2) == "kf" &&
        capability.find_first_not_of("0123456789", 2) == std::string_view::npos)
        return function_key_meaning(std::stoi(std::string(capability.substr(2))), numbers);
    for (const auto& [name, key] : modified_capabilities) {
        if (capability == name)
            return Meaning{key, shift};
        const bool with_digit = capability.size() == name.size() + 1 && capability.substr(0, name.size()) == name;
        const char digit = with_digit ? capability.back() : 0;
        if (digit >= '3' && digit <= '7')
            return Meaning{key, xterm_modifiers(digit - '0')};
    }
    return std::nullopt;
}

// A capability's string as terminfo writes it: \E, ^X, \ and octal escapes.
std::string unescaped(std::string_view text)
{
    std::string bytes;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '^' && i + 1 < text.size()) {
            const char next = text[++i];
            bytes += next == '?' ? '\x7F' : static_cast<char>(next & 0x1F);
            continue;
        }
        if (c != '\\' || i + 1 == text.size()) {
            bytes += c;
            continue;
        }
        const char next = text[++i];
        if (next >= '0' && next <= '7') {
            int value = 0;
            for (int digits = 0; digits < 3 && i < text.size() && text[i] >= '0' && text[i] <= '7'; ++digits)
                value = value * 8 + (text[i++] - '0');
            --i;
            bytes += static_cast<char>(value == 0 ? 0x80 : value);  // terminfo's \0 is \200
            continue;
        }
        constexpr std::string_view named = "EeEnlrtbfs";
        constexpr std::string_view meant = "\x1B\x1B\x1B\n\n\r\t\b\f ";
        const std::size_t at = named.find(next);
        bytes += at == std::string_view::npos ? next : meant[at];
    }
    return bytes;
}

struct Capability {
    std::string name;
    std::string bytes;
};

// The string capabilities of an entry, through infocmp; nullopt when the
// system has no such entry.
std::optional<std::vector<Capability>> read_entry(const std::string& name)
{
    const std::string command = "infocmp -1 -x " + name + " 2>/dev/null";
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr)
        return std::nullopt;
    std::vector<Capability> capabilities;
    char line[4096] = {};
    while (std::fgets(line, sizeof line, pipe) != nullptr) {
        std::string_view text(line);
        if (text.empty() || (text[0] != '\t' && text[0] != ' '))
            continue;  // comments and the names line
        text.remove_prefix(text.find_first_not_of(" \t"));
        while (!text.empty() && (text.back() == '\n' || text.back() == ','))
            text.remove_suffix(1);
        const std::size_t equals = text.find('=');
        if (equals != std::string_view::npos)
            capabilities.push_back({std::string(text.substr(0, equals)), unescaped(text.substr(equals + 1))});
    }
    if (pclose(pipe) != 0)
        return std::nullopt;
    return capabilities;
}

std::vector<int> codes_of(PcKey key)
{
    if (key.character != 0)
        return {key.character};
    return {0, key.scan_code};
}

// What goes wrong when the bytes are decoded alone and with a character
// after them; empty when they give exactly the key.
std::string decoding_problems(const std::string& bytes, const std::vector<int>& expected)
{
    std::string problems;
    auto show = [](const std::vector<int>& codes) {
        std::string text;
        for (const int code : codes)
            text += std::to_string(code) + " ";
        return text;
    };
    KeyDecoder alone;
    std::vector<int> codes;
    decode_into(codes, bytes, alone);
    if (codes != expected || decoder_busy(alone))
        problems += " alone gave " + show(codes) + (decoder_busy(alone) ? "and waits" : "");
    KeyDecoder followed;
    std::vector<int> with_character;
    decode_into(with_character, bytes + "x", followed);
    std::vector<int> expected_with_character = expected;
    expected_with_character.push_back('x');
    if (with_character != expected_with_character)
        problems += " then x gave " + show(with_character);
    return problems;
}

// Terminals in normal cursor mode send CSI where their entry, written for
// application mode, has SS3.
bool has_normal_cursor_mode_form(std::string_view capability, const std::string& bytes)
{
    const bool cursor_key = capability == "kcuu1" || capability == "kcud1" || capability == "kcuf1" ||
                            capability == "kcub1" || capability == "khome" || capability == "kend";
    return cursor_key && bytes.size() == 3 && bytes.compare(0, 2, "\x1BO") == 0;
}

TEST(TerminfoKeys, EveryKeyOfEachEntryDecodesToThePcKeyItMeans)
{
    std::string failures;
    for (const Entry& entry : entries) {
        SCOPED_TRACE(entry.name);
        const std::optional<std::vector<Capability>> capabilities = read_entry(entry.name);
        if (!capabilities) {
            ADD_FAILURE() << "no terminfo entry " << entry.name << " (ncurses-term, kitty-terminfo, foot-terminfo)";
            continue;
        }
        int keys_checked = 0;
        for (const Capability& capability : *capabilities) {
            const std::optional<Meaning> meaning = meaning_of(capability.name, entry.numbers);
            if (!meaning)
                continue;
            ++keys_checked;
            const std::vector<int> expected = codes_of(pc_key(meaning->key, meaning->modifiers));
            std::vector<std::string> forms = {capability.bytes};
            if (has_normal_cursor_mode_form(capability.name, capability.bytes))
                forms.push_back("\x1B[" + capability.bytes.substr(2));
            for (const std::string& bytes : forms) {
                const std::string problems = decoding_problems(bytes, expected);
                if (!problems.empty())
                    failures += std::string(entry.name) + " " + capability.name + "=" + shown_bytes(bytes) + problems +
                                "\n";
            }
        }
        // Every entry has the cursor keys, Backspace and F1..F10 at least.
        EXPECT_GE(keys_checked, 15) << "the entry's key capabilities were not read";
    }
    EXPECT_EQ(failures, "");
}

}  // namespace
