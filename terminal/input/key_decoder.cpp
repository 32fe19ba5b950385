#include "terminal/input/key_decoder.h"

#include "console/code_page_437.h"

#include <array>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <optional>
#include <string_view>

// What the decoder is in the middle of follows from the bytes it keeps:
// nothing, a lead byte of UTF-8 and its continuations, or ESC and what came
// after it. Control strings keep only their introducer and first byte (plus
// an ESC that may start their terminator), since their contents never
// matter. An ESC before all that (Alt held) is the decoder's alt flag.
// bytes_not_kept counts what it stands for beyond that, so that the
// bytes of each key are known.
//
// A key is found in two steps: the bytes name a key and its modifiers as
// the terminal means them, and the PC's vocabulary gives its codes.

namespace {

constexpr std::uint8_t esc = 0x1B;
constexpr std::uint8_t bel = 0x07;
constexpr std::uint8_t cancel = 0x18;      // CAN: abandons a sequence
constexpr std::uint8_t substitute = 0x1A;  // SUB: abandons a sequence
constexpr std::uint8_t delete_byte = 0x7F;
constexpr std::size_t max_pending = 64;
constexpr std::size_t mouse_report_size = 6;  // ESC [ M and three bytes

enum class Pending {
    nothing,
    utf8,               // a lead byte and some continuation bytes
    escape,             // a lone ESC
    csi,                // ESC [ and parameter or intermediate bytes
    linux_function,     // ESC [ [ : the Linux console's F1..F5
    mouse_report,       // ESC [ M and up to two of its three bytes
    ss3,                // ESC O and parameter bytes
    string_introducer,  // ESC ] , ESC P or ESC _ : a string, or Alt and the key
    control_string,     // the body of such a string, up to BEL or ST
};

std::uint8_t byte_at(const std::string& bytes, std::size_t index)
{
    return static_cast<std::uint8_t>(bytes[index]);
}

// OSC, DCS and APC: terminals send them only as answers to queries.
bool is_string_introducer(std::uint8_t byte)
{
    return byte == ']' || byte == 'P' || byte == '_';
}

// Whether a byte after a string introducer begins an answer the way
// terminals begin them (OSC 11;rgb:..., OSC l title, DCS 1$r..., DCS >|...,
// APC G... of kitty's graphics), rather than being a key typed after Alt+],
// Alt+P or Alt+_.
bool starts_answer(std::uint8_t introducer, std::uint8_t byte)
{
    const bool digit = byte >= '0' && byte <= '9';
    switch (introducer) {
    case ']':
        return digit || byte == 'l' || byte == 'L';
    case 'P':
        return digit || byte == '>' || byte == '!';
    default:
        return byte == 'G';
    }
}

Pending pending_kind(const KeyDecoder& decoder)
{
    const std::string& bytes = decoder.pending;
    if (bytes.empty())
        return Pending::nothing;
    if (byte_at(bytes, 0) != esc)
        return Pending::utf8;
    if (bytes.size() == 1)
        return Pending::escape;
    const std::uint8_t second = byte_at(bytes, 1);
    if (second == 'O')
        return Pending::ss3;
    if (is_string_introducer(second))
        return bytes.size() == 2 ? Pending::string_introducer : Pending::control_string;
    // '[' and 'M' are final bytes, so a CSI body never holds them.
    if (bytes.size() >= 3 && byte_at(bytes, 2) == '[')
        return Pending::linux_function;
    if (bytes.size() >= 3 && byte_at(bytes, 2) == 'M')
        return Pending::mouse_report;
    return Pending::csi;
}

void reset(KeyDecoder& decoder)
{
    decoder.after_carriage_return = false;
    decoder.pending.clear();
    decoder.utf8 = Utf8Decoder{};
    decoder.swallowing = false;
    decoder.alt = false;
    decoder.bytes_not_kept = 0;
}

std::size_t held_bytes(const KeyDecoder& decoder)
{
    return decoder.pending.size() + decoder.bytes_not_kept;
}

// The keys, made of `byte_count` bytes (see DecodedKey).
DecodedKey made_of(DecodedKey keys, std::size_t byte_count, bool before_last_byte = false)
{
    keys.byte_count = static_cast<std::uint8_t>(byte_count < 255 ? byte_count : 255);
    keys.before_last_byte = before_last_byte;
    return keys;
}

void append(DecodedKey& keys, PcKey key)
{
    if (!key.exists() || keys.count > 2)
        return;
    if (key.character != 0) {
        keys.codes[keys.count++] = key.character;
        return;
    }
    keys.codes[keys.count++] = 0;
    keys.codes[keys.count++] = key.scan_code;
}

DecodedKey codes_of(PcKey key)
{
    DecodedKey keys;
    append(keys, key);
    return keys;
}

// A key that turned out to be one of its own, then what the next byte gave.
DecodedKey joined(PcKey first, DecodedKey second)
{
    DecodedKey keys = codes_of(first);
    for (std::uint8_t index = 0; index < second.count && keys.count < 4; ++index)
        keys.codes[keys.count++] = second.codes[index];
    return keys;
}

Modifiers alt_only(bool alt)
{
    return Modifiers{false, false, alt};
}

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

// A byte 0x00..0x7F other than ESC, as the key that sends it, Alt held
// when an ESC came before it. NUL is Ctrl+2 (Ctrl+@ and Ctrl+Space send it
// too). The Linux console sends Shift+Tab as ESC TAB, so that is Shift+Tab:
// Alt+Tab seldom reaches a terminal, window systems keep it.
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

// A typed character. ASCII is its key of the main block; anything else
// needs a code page 437 glyph. Glyphs whose codes are control codes (the
// smiley is 1, the note 13, the house 127) are dropped: typing them must
// not act as Ctrl-A, Enter or Backspace.
PcKey unicode_character_key(char32_t point, Modifiers modifiers)
{
    if (point >= 0x20 && point < 0x7F)
        return pc_character_key(static_cast<std::uint8_t>(point), modifiers);
    const int code = point < 0x80 ? -1 : unicode_to_cp437(point);
    if (code < 0x80)
        return no_pc_key;
    return pc_character_key(static_cast<std::uint8_t>(code), modifiers);
}

// A byte with nothing pending; Alt held when an ESC came before it, the
// key's `bytes_before` (the ESCs of Alt).
DecodedKey decode_fresh(KeyDecoder& decoder, std::uint8_t byte, bool alt = false, std::size_t bytes_before = 0)
{
    if (byte < 0x80 && byte != esc) {
        decoder.after_carriage_return = byte == '\r';
        return made_of(codes_of(byte_key(byte, alt)), bytes_before + 1);
    }
    if (byte != esc && decoder.code_page_437)
        return made_of(codes_of(pc_character_key(byte, alt_only(alt))), bytes_before + 1);
    // ESC and the first byte of a character wait for the bytes after them.
    if (byte != esc && utf8_start(decoder.utf8, byte) == Utf8Step::refused)
        return {};  // a high byte that leads nothing is dropped
    decoder.pending.assign(1, static_cast<char>(byte));
    decoder.alt = alt;
    decoder.bytes_not_kept = bytes_before;
    return {};
}

DecodedKey feed_utf8(KeyDecoder& decoder, std::uint8_t byte)
{
    const Utf8Step step = utf8_feed(decoder.utf8, byte);
    if (step == Utf8Step::refused) {
        reset(decoder);
        return decode_fresh(decoder, byte);
    }
    decoder.pending.push_back(static_cast<char>(byte));
    if (step == Utf8Step::more)
        return {};
    const char32_t point = decoder.utf8.code_point;
    const bool alt = decoder.alt;
    const std::size_t bytes = held_bytes(decoder);
    reset(decoder);
    return made_of(codes_of(unicode_character_key(point, alt_only(alt))), bytes);
}

// After a lone ESC: a sequence begins, or the next key is held with Alt.
// ESC ESC is Alt and whatever the second ESC begins; a third ESC makes the
// first two Alt+Esc.
DecodedKey feed_escape(KeyDecoder& decoder, std::uint8_t byte)
{
    if (byte == '[' || byte == 'O' || is_string_introducer(byte)) {
        decoder.pending.push_back(static_cast<char>(byte));
        return {};
    }
    if (byte == esc && !decoder.alt) {
        decoder.alt = true;
        decoder.bytes_not_kept = 1;  // the first ESC; pending holds the second
        return {};
    }
    const std::size_t bytes_before = held_bytes(decoder);
    reset(decoder);
    if (byte == esc)
        return made_of(joined(pc_key(NamedKey::esc, alt_only(true)), decode_fresh(decoder, byte)), bytes_before, true);
    return decode_fresh(decoder, byte, true, bytes_before);
}

// The byte after ESC and the introducer of what may be a sequence showed
// that it is none: the introducer was a key typed with Alt, and the byte
// is decoded afresh.
DecodedKey introducer_was_a_key(KeyDecoder& decoder, std::uint8_t byte)
{
    const std::uint8_t introducer = byte_at(decoder.pending, 1);
    const std::size_t bytes_before = held_bytes(decoder);
    reset(decoder);
    const DecodedKey after = decode_fresh(decoder, byte);
    const DecodedKey keys = joined(pc_character_key(introducer, alt_only(true)), after);
    return after.count > 0 ? made_of(keys, bytes_before + 1) : made_of(keys, bytes_before, true);
}

DecodedKey feed_string_introducer(KeyDecoder& decoder, std::uint8_t byte)
{
    if (!starts_answer(byte_at(decoder.pending, 1), byte))
        return introducer_was_a_key(decoder, byte);
    decoder.pending.push_back(static_cast<char>(byte));
    return {};
}

// A control byte that no report has in its body: only typing puts it
// there.
bool is_typed_control(std::uint8_t byte)
{
    const bool ends_or_abandons = byte == esc || byte == bel || byte == cancel || byte == substitute;
    return (byte < 0x20 && !ends_or_abandons) || byte == delete_byte;
}

// Everything up to BEL or ST (ESC \) is dropped. An ESC followed by
// anything but '\' starts a new sequence; a control byte that shows it
// was typed ends it, and is decoded afresh.
DecodedKey feed_control_string(KeyDecoder& decoder, std::uint8_t byte)
{
    const bool after_escape = decoder.pending.size() == 4;
    if (after_escape) {
        reset(decoder);
        if (byte == '\\')
            return {};
        decoder.pending.assign(1, static_cast<char>(esc));
        return feed_escape(decoder, byte);
    }
    if (is_typed_control(byte)) {
        reset(decoder);
        return decode_fresh(decoder, byte);
    }
    if (byte == esc)
        decoder.pending.push_back(static_cast<char>(esc));
    else if (byte == bel || byte == cancel || byte == substitute)
        reset(decoder);
    else
        ++decoder.bytes_not_kept;
    return {};
}

// Keeps a byte of a sequence's body. Past the bound the sequence can be no
// key: only its introducer is kept and the rest is dropped up to its end.
void keep_body_byte(KeyDecoder& decoder, std::uint8_t byte)
{
    if (decoder.swallowing) {
        ++decoder.bytes_not_kept;
        return;
    }
    if (decoder.pending.size() >= max_pending) {
        decoder.bytes_not_kept += decoder.pending.size() - 2 + 1;
        decoder.pending.resize(2);
        decoder.swallowing = true;
        return;
    }
    decoder.pending.push_back(static_cast<char>(byte));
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

// The finals SS3 is followed by: keys, the keypad in application mode,
// rxvt's Ctrl+arrows a..d; and the digits and ';' of a modifier.
bool continues_ss3(std::uint8_t byte)
{
    constexpr std::string_view followers = "0123456789;ABCDEFHMPQRSXabcdjklmnopqrstuvwxy";
    return followers.find(static_cast<char>(byte)) != std::string_view::npos;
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

// SS3 letter, SS3 modifiers letter (konsole) and SS3 1 ; modifiers letter.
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

// Ends the sequence kept in pending with its final byte.
DecodedKey finish_sequence(KeyDecoder& decoder, Pending kind, std::uint8_t final_byte)
{
    const bool too_long = decoder.swallowing;
    const bool alt = decoder.alt;
    const std::string body = decoder.pending.substr(2);
    const std::size_t bytes = held_bytes(decoder) + 1;
    reset(decoder);
    if (too_long)
        return {};
    if (kind == Pending::csi)
        return made_of(codes_of(csi_key(body, final_byte, alt)), bytes);
    if (kind == Pending::ss3)
        return made_of(codes_of(ss3_key(body, final_byte, alt)), bytes);
    if (kind == Pending::linux_function && final_byte >= 'A' && final_byte <= 'E')
        return made_of(codes_of(pc_key(function_key(final_byte - 'A' + 1), alt_only(alt))), bytes);
    return {};
}

bool is_all_digits(std::string_view text)
{
    if (text.empty())
        return false;
    for (const char byte : text)
        if (byte < '0' || byte > '9')
            return false;
    return true;
}

DecodedKey feed_csi(KeyDecoder& decoder, std::uint8_t byte)
{
    const bool just_begun = decoder.pending.size() == 2 && !decoder.swallowing;
    if (just_begun && (byte == '[' || byte == 'M')) {
        decoder.pending.push_back(static_cast<char>(byte));
        return {};
    }
    // rxvt's CSI 2$ (Shift-Ins) ends at '$', which elsewhere is an
    // intermediate byte; after a lone number it ends the sequence.
    const std::string_view body = std::string_view(decoder.pending).substr(2);
    if (byte == '$' && !decoder.swallowing && is_all_digits(body))
        return finish_sequence(decoder, Pending::csi, byte);
    if (byte >= 0x40)
        return finish_sequence(decoder, Pending::csi, byte);
    keep_body_byte(decoder, byte);
    return {};
}

DecodedKey feed_ss3(KeyDecoder& decoder, std::uint8_t byte)
{
    if (byte >= 0x40)
        return finish_sequence(decoder, Pending::ss3, byte);
    keep_body_byte(decoder, byte);
    return {};
}

DecodedKey feed_mouse_report(KeyDecoder& decoder, std::uint8_t byte)
{
    decoder.pending.push_back(static_cast<char>(byte));
    if (decoder.pending.size() == mouse_report_size)
        reset(decoder);
    return {};
}

// Whether a byte right after ESC [ or ESC O can begin what follows them.
bool continues_bare_introducer(Pending kind, std::uint8_t byte)
{
    if (kind == Pending::ss3)
        return continues_ss3(byte);
    return byte >= 0x20 && byte < delete_byte;
}

// A byte after ESC [, ESC O, ESC [ [ or ESC [ M. Right after ESC [ or ESC O,
// a byte that cannot go on shows them to be Alt+[ or Alt+O. Further in, ESC
// starts a new sequence; CAN and SUB abandon it; other control bytes (and
// DEL) act as their keys at once and the sequence goes on, as terminals
// execute C0 controls inside a sequence. A mouse report takes any other
// three bytes. Elsewhere a byte above 0x7F cannot belong to a sequence, so
// the sequence is dropped and the byte decoded afresh.
DecodedKey feed_sequence(KeyDecoder& decoder, Pending kind, std::uint8_t byte)
{
    const bool bare = decoder.pending.size() == 2 && !decoder.swallowing;
    if (bare && !continues_bare_introducer(kind, byte))
        return introducer_was_a_key(decoder, byte);
    if (byte == esc) {
        reset(decoder);
        return decode_fresh(decoder, byte);
    }
    if (byte == cancel || byte == substitute) {
        reset(decoder);
        return {};
    }
    if (kind == Pending::mouse_report && byte >= 0x20)
        return feed_mouse_report(decoder, byte);
    if (byte < 0x20 || byte == delete_byte)
        return made_of(codes_of(byte_key(byte, false)), 1);
    if (byte > delete_byte) {
        reset(decoder);
        return decode_fresh(decoder, byte);
    }
    switch (kind) {
    case Pending::csi:
        return feed_csi(decoder, byte);
    case Pending::ss3:
        return feed_ss3(decoder, byte);
    default:
        return finish_sequence(decoder, kind, byte);  // ESC [ [ and one byte
    }
}

}  // namespace

DecodedKey decoder_feed(KeyDecoder& decoder, std::uint8_t byte)
{
    if (decoder.after_carriage_return) {
        decoder.after_carriage_return = false;
        if (byte == '\n' || byte == 0) {
            DecodedKey swallowed = made_of({}, 1);
            swallowed.joins_last_key = true;
            return swallowed;
        }
    }
    const Pending kind = pending_kind(decoder);
    switch (kind) {
    case Pending::nothing:
        return decode_fresh(decoder, byte);
    case Pending::utf8:
        return feed_utf8(decoder, byte);
    case Pending::escape:
        return feed_escape(decoder, byte);
    case Pending::string_introducer:
        return feed_string_introducer(decoder, byte);
    case Pending::control_string:
        return feed_control_string(decoder, byte);
    default:
        return feed_sequence(decoder, kind, byte);
    }
}

DecodedKey decoder_timeout(KeyDecoder& decoder)
{
    const Pending kind = pending_kind(decoder);
    const bool alt = decoder.alt;
    const bool bare = decoder.pending.size() == 2 && !decoder.swallowing;
    const std::uint8_t introducer = bare ? byte_at(decoder.pending, 1) : 0;
    const std::size_t bytes = held_bytes(decoder);
    reset(decoder);
    if (kind == Pending::escape)
        return made_of(codes_of(pc_key(NamedKey::esc, alt_only(alt))), bytes);
    if (bare && (kind == Pending::csi || kind == Pending::ss3 || kind == Pending::string_introducer))
        return made_of(codes_of(pc_character_key(introducer, alt_only(true))), bytes);
    return {};
}

bool decoder_busy(const KeyDecoder& decoder)
{
    return !decoder.pending.empty() || decoder.after_carriage_return;
}

std::size_t decoder_held_bytes(const KeyDecoder& decoder)
{
    return held_bytes(decoder);
}

int escape_timeout_ms(const char* escdelay)
{
    if (escdelay == nullptr)
        return default_escape_timeout_ms;
    char* end = nullptr;
    errno = 0;
    const long value = std::strtol(escdelay, &end, 0);
    if (end == escdelay || *end != '\0' || errno == ERANGE || value < 0 || value > INT_MAX)
        return default_escape_timeout_ms;
    return static_cast<int>(value);
}
