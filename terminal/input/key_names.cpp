#include "terminal/input/key_names.h"

#include <array>
#include <optional>

#include "console/code_page_437.h"

namespace {

Modifiers combined(Modifiers first, Modifiers second)
{
    return Modifiers{first.shift || second.shift, first.ctrl || second.ctrl, first.alt || second.alt};
}

// The key whose Ctrl form a control byte 1..31 is: Ctrl+A..Ctrl+Z, then
// Ctrl+\ ] ^ _ for 28..31.
std::uint8_t control_byte_character(std::uint8_t byte)
{
    constexpr std::string_view after_z = "\\]^_";
    if (byte <= 26)
        return static_cast<std::uint8_t>('a' + byte - 1);
    return static_cast<std::uint8_t>(after_z[byte - 28]);
}

// --- sequence parameters ---

// A parameter and its sub-parameters (separated by ':'); -1 where empty.
struct Parameter {
    std::array<int, 3> parts = {-1, -1, -1};
    int part_count = 1;
};

struct Parameters {
    int count = 0;
    std::array<Parameter, 4> list{};
    int value(int index) const { return index < count ? list[static_cast<std::size_t>(index)].parts[0] : -1; }
};

// Up to four parameters of up to three parts. Anything else (private
// markers such as '<' or '?', intermediate bytes) makes the sequence no key.
std::optional<Parameters> parse_parameters(std::string_view body)
{
    Parameters parameters;
    if (body.empty())
        return parameters;
    parameters.count = 1;
    for (const char byte : body) {
        Parameter& current = parameters.list[static_cast<std::size_t>(parameters.count - 1)];
        if (byte == ';' && parameters.count < 4) {
            ++parameters.count;
            continue;
        }
        if (byte == ':' && current.part_count < 3) {
            ++current.part_count;
            continue;
        }
        if (byte < '0' || byte > '9')
            return std::nullopt;
        int& value = current.parts[static_cast<std::size_t>(current.part_count - 1)];
        value = value < 0 ? 0 : value;
        value = value >= 1'000'000 ? value : value * 10 + (byte - '0');
    }
    return parameters;
}

const Parameter no_parameter{};

// xterm's modifier parameter: 1 plus a bit field, Shift 1, Alt 2, Ctrl 4,
// then Meta (xterm) or Super (kitty) 8 and kitty's Hyper, Meta, Caps Lock
// and Num Lock. The PC has only the first three; the others are let go.
// An empty parameter is 1. A release (kitty's event type 3) is no key.
std::optional<Modifiers> modifiers_of(const Parameter& parameter)
{
    const int value = parameter.parts[0] < 0 ? 1 : parameter.parts[0];
    if (value < 1 || value > 256 || parameter.parts[1] == 3)
        return std::nullopt;
    const int bits = value - 1;
    return Modifiers{(bits & 1) != 0, (bits & 4) != 0, (bits & 2) != 0};
}

PcKey held_key(NamedKey key, const Parameter& modifier_parameter, Modifiers also_held)
{
    const std::optional<Modifiers> modifiers = modifiers_of(modifier_parameter);
    return modifiers ? pc_key(key, combined(*modifiers, also_held)) : no_pc_key;
}

// --- CSI and SS3 keys ---

NamedKey arrow(std::uint8_t letter)  // 'A'..'D' or 'a'..'d'
{
    constexpr std::array<NamedKey, 4> arrows = {NamedKey::up, NamedKey::down, NamedKey::right, NamedKey::left};
    return arrows[static_cast<std::size_t>((letter | 0x20) - 'a')];
}

// Keys named by the final byte of CSI 1 ; modifiers X and SS3 X.
std::optional<NamedKey> letter_key(std::uint8_t final_byte)
{
    /* clang-format off */  // a table of final bytes and their keys
    switch (final_byte) {
    case 'A': case 'B': case 'C': case 'D': return arrow(final_byte);
    case 'H': return NamedKey::home;
    case 'F': return NamedKey::end;
    case 'P': return NamedKey::f1;
    case 'Q': return NamedKey::f2;
    case 'R': return NamedKey::f3;
    case 'S': return NamedKey::f4;
    case 'Z': return NamedKey::tab;  // CSI Z is Shift+Tab
    default: return std::nullopt;
    }
    // clang-format on
}

// The keys of the form CSI number ~.
struct NumberedKey {
    int number = 0;
    NamedKey key = NamedKey::home;
    bool shifted = false;
};

/* clang-format off */  // the numbers in the groups of their keys
constexpr std::array<NumberedKey, 28> numbered_keys = {{
    {1, NamedKey::home}, {2, NamedKey::insert}, {3, NamedKey::del}, {4, NamedKey::end},
    {5, NamedKey::page_up}, {6, NamedKey::page_down}, {7, NamedKey::home}, {8, NamedKey::end},
    {11, NamedKey::f1}, {12, NamedKey::f2}, {13, NamedKey::f3}, {14, NamedKey::f4}, {15, NamedKey::f5},
    {17, NamedKey::f6}, {18, NamedKey::f7}, {19, NamedKey::f8}, {20, NamedKey::f9}, {21, NamedKey::f10},
    {23, NamedKey::f11}, {24, NamedKey::f12},
    // rxvt, the Linux console and PuTTY send Shift+F3..F10 as the VT220's
    // F13..F20 (their Shift+F1 and Shift+F2 are the sequences of F11, F12).
    {25, NamedKey::f3, true}, {26, NamedKey::f4, true}, {28, NamedKey::f5, true}, {29, NamedKey::f6, true},
    {31, NamedKey::f7, true}, {32, NamedKey::f8, true}, {33, NamedKey::f9, true}, {34, NamedKey::f10, true},
}};
// clang-format on

const NumberedKey* numbered_key(int number)
{
    for (const NumberedKey& key : numbered_keys)
        if (key.number == number)
            return &key;
    return nullptr;
}

// rxvt's finals after the number: '$' Shift, '^' Ctrl, '@' Ctrl+Shift.
bool is_numbered_final(std::uint8_t final_byte)
{
    return final_byte == '~' || final_byte == '$' || final_byte == '^' || final_byte == '@';
}

Modifiers final_modifiers(std::uint8_t final_byte)
{
    return Modifiers{final_byte == '$' || final_byte == '@', final_byte == '^' || final_byte == '@', false};
}

// Keys the kitty protocol numbers by themselves, its keypad among them.
struct FunctionalKey {
    int number = 0;
    NamedKey key = NamedKey::enter;
};

/* clang-format off */  // several keys a row
constexpr std::array<FunctionalKey, 20> functional_keys = {{
    {13, NamedKey::enter}, {9, NamedKey::tab}, {127, NamedKey::backspace}, {8, NamedKey::backspace},
    {27, NamedKey::esc}, {57410, NamedKey::keypad_slash}, {57411, NamedKey::keypad_star},
    {57412, NamedKey::keypad_minus}, {57413, NamedKey::keypad_plus}, {57414, NamedKey::keypad_enter},
    {57417, NamedKey::left}, {57418, NamedKey::right}, {57419, NamedKey::up}, {57420, NamedKey::down},
    {57421, NamedKey::page_up}, {57422, NamedKey::page_down}, {57423, NamedKey::home}, {57424, NamedKey::end},
    {57425, NamedKey::insert}, {57426, NamedKey::del},
}};
// clang-format on

std::optional<NamedKey> functional_key(int number)
{
    for (const FunctionalKey& key : functional_keys)
        if (key.number == number)
            return key.key;
    return std::nullopt;
}

// The keypad's characters in the kitty protocol: 0..9, '.', then '=' and
// ','. With Ctrl or Alt they have no PC code (Alt and keypad digits enter a
// character by its number instead).
std::optional<std::uint8_t> keypad_character(int number)
{
    if (number >= 57399 && number <= 57408)
        return static_cast<std::uint8_t>('0' + (number - 57399));
    if (number == 57409)
        return '.';
    if (number == 57415)
        return '=';
    if (number == 57416)
        return ',';
    return std::nullopt;
}

PcKey keypad_character_key(std::uint8_t character, Modifiers modifiers)
{
    return modifiers.ctrl || modifiers.alt ? no_pc_key : character_key(character);
}

// A key the kitty protocol or modifyOtherKeys names by a number: a
// functional key, or the Unicode character of the key (the unshifted one).
// What it types comes from the terminal where it says (the text, or the
// shifted key with Shift), else from the US layout.
PcKey numbered_character_key(int number, int shifted, int text, const Parameter& modifier_parameter,
                             Modifiers also_held)
{
    const std::optional<Modifiers> modifiers = modifiers_of(modifier_parameter);
    if (!modifiers)
        return no_pc_key;
    const Modifiers held = combined(*modifiers, also_held);
    if (const std::optional<NamedKey> key = functional_key(number))
        return pc_key(*key, held);
    if (const std::optional<std::uint8_t> character = keypad_character(number))
        return keypad_character_key(*character, held);
    if (!held.ctrl && !held.alt) {
        const int given = text > 0 ? text : held.shift ? shifted : -1;
        if (given > 0)
            return unicode_character_key(static_cast<char32_t>(given), {});
    }
    return number > 0 ? unicode_character_key(static_cast<char32_t>(number), held) : no_pc_key;
}

// CSI number ; modifiers ~, rxvt's CSI number $ ^ @, and modifyOtherKeys'
// CSI 27 ; modifiers ; character ~.
PcKey tilde_key(const Parameters& parameters, std::uint8_t final_byte, Modifiers also_held)
{
    if (final_byte == '~' && parameters.count == 3 && parameters.value(0) == 27)
        return numbered_character_key(parameters.value(2), -1, -1, parameters.list[1], also_held);
    if (parameters.count < 1 || parameters.count > 2 || parameters.list[0].part_count != 1)
        return no_pc_key;
    if (final_byte != '~' && parameters.count != 1)
        return no_pc_key;
    const NumberedKey* key = numbered_key(parameters.value(0));
    if (key == nullptr)
        return no_pc_key;
    Modifiers held = combined(final_modifiers(final_byte), also_held);
    held.shift = held.shift || key->shifted;
    return held_key(key->key, parameters.count == 2 ? parameters.list[1] : no_parameter, held);
}

// The kitty protocol's CSI code[:shifted[:base]] ; modifiers[:event] ;
// text u, which is also xterm's CSI code ; modifiers u.
PcKey unicode_key(const Parameters& parameters, Modifiers also_held)
{
    if (parameters.count < 1 || parameters.count > 3)
        return no_pc_key;
    const Parameter& key = parameters.list[0];
    const Parameter& modifiers = parameters.count >= 2 ? parameters.list[1] : no_parameter;
    return numbered_character_key(key.parts[0], key.parts[1], parameters.value(2), modifiers, also_held);
}

// A cursor position report (CSI row ; column R) looks like F3 with
// modifiers on row 1. Terminals send F3 with Shift, Alt and Ctrl as
// CSI 1;2R to CSI 1;8R; any other column is a report.
bool is_cursor_report(const Parameters& parameters, std::uint8_t final_byte)
{
    return final_byte == 'R' && parameters.count == 2 && (parameters.value(1) < 2 || parameters.value(1) > 8);
}

// CSI letter and CSI 1 ; modifiers letter. Only 1 before a modifier: CSI
// 12;40R is a cursor report, CSI 2A no key.
PcKey csi_letter_key(const Parameters& parameters, std::uint8_t final_byte, Modifiers also_held)
{
    const std::optional<NamedKey> key = letter_key(final_byte);
    if (!key || parameters.count > 2 || is_cursor_report(parameters, final_byte))
        return no_pc_key;
    if (parameters.count > 0 && (parameters.value(0) != 1 || parameters.list[0].part_count != 1))
        return no_pc_key;
    Modifiers held = also_held;
    held.shift = held.shift || final_byte == 'Z';
    return held_key(*key, parameters.count == 2 ? parameters.list[1] : no_parameter, held);
}

// SS3 finals of the keypad in application mode: 'M' Enter, 'X' '=', and
// 'j'..'y' the characters "*+,-./0123456789".
PcKey keypad_key(std::uint8_t final_byte, Modifiers held)
{
    constexpr std::string_view keypad_characters = "*+,-./0123456789";
    /* clang-format off */  // a table of final bytes and their keys
    switch (final_byte) {
    case 'M': return pc_key(NamedKey::keypad_enter, held);
    case 'j': return pc_key(NamedKey::keypad_star, held);
    case 'k': return pc_key(NamedKey::keypad_plus, held);
    case 'm': return pc_key(NamedKey::keypad_minus, held);
    case 'o': return pc_key(NamedKey::keypad_slash, held);
    case 'X': return keypad_character_key('=', held);
    default: break;
    }
    // clang-format on
    if (final_byte >= 'j' && final_byte <= 'y')
        return keypad_character_key(static_cast<std::uint8_t>(keypad_characters[final_byte - 'j']), held);
    return no_pc_key;
}

}  // namespace

Modifiers alt_only(bool alt)
{
    return Modifiers{false, false, alt};
}

PcKey byte_key(std::uint8_t byte, bool alt)
{
    /* clang-format off */  // a table of bytes and their keys
    switch (byte) {
    case 0: return pc_character_key('2', Modifiers{false, true, alt});
    case '\b':
    case delete_byte: return pc_key(NamedKey::backspace, alt_only(alt));
    case '\t': return pc_key(NamedKey::tab, Modifiers{alt, false, false});
    case '\n':
    case '\r': return pc_key(NamedKey::enter, alt_only(alt));
    default: break;
    }
    // clang-format on
    if (byte < 0x20)
        return pc_character_key(control_byte_character(byte), Modifiers{false, true, alt});
    return pc_character_key(byte, alt_only(alt));
}

PcKey unicode_character_key(char32_t point, Modifiers modifiers)
{
    if (point >= 0x20 && point < 0x7F)
        return pc_character_key(static_cast<std::uint8_t>(point), modifiers);
    const int code = point < 0x80 ? -1 : unicode_to_cp437(point);
    if (code < 0x80)
        return no_pc_key;
    return pc_character_key(static_cast<std::uint8_t>(code), modifiers);
}

PcKey csi_key(std::string_view body, std::uint8_t final_byte, bool alt)
{
    const std::optional<Parameters> parameters = parse_parameters(body);
    if (!parameters)
        return no_pc_key;
    if (is_numbered_final(final_byte))
        return tilde_key(*parameters, final_byte, alt_only(alt));
    if (final_byte == 'u')
        return unicode_key(*parameters, alt_only(alt));
    if (final_byte >= 'a' && final_byte <= 'd')  // rxvt's Shift+arrows
        return parameters->count == 0 ? pc_key(arrow(final_byte), alt_only(alt)) : no_pc_key;
    return csi_letter_key(*parameters, final_byte, alt_only(alt));
}

bool continues_ss3(std::uint8_t byte)
{
    constexpr std::string_view followers = "0123456789;ABCDEFHMPQRSXabcdjklmnopqrstuvwxy";
    return followers.find(static_cast<char>(byte)) != std::string_view::npos;
}

PcKey ss3_key(std::string_view body, std::uint8_t final_byte, bool alt)
{
    const std::optional<Parameters> parameters = parse_parameters(body);
    if (!parameters || parameters->count > 2 || (parameters->count == 2 && parameters->value(0) != 1))
        return no_pc_key;
    const Parameter& modifier_parameter = parameters->count == 0
                                              ? no_parameter
                                              : parameters->list[static_cast<std::size_t>(parameters->count - 1)];
    const std::optional<Modifiers> modifiers = modifiers_of(modifier_parameter);
    if (!modifiers)
        return no_pc_key;
    Modifiers held = combined(*modifiers, alt_only(alt));
    if (final_byte >= 'a' && final_byte <= 'd') {  // rxvt's Ctrl+arrows
        held.ctrl = true;
        return pc_key(arrow(final_byte), held);
    }
    const std::optional<NamedKey> key = letter_key(final_byte);
    if (key && final_byte != 'Z')
        return pc_key(*key, held);
    return keypad_key(final_byte, held);
}
