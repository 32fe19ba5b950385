#include "terminal/key_decoder.h"

#include "console/code_page_437.h"

#include <array>
#include <optional>
#include <string_view>

// What the decoder is in the middle of follows from the bytes it keeps:
// nothing, a lead byte of UTF-8 and its continuations, or ESC and what came
// after it. Control strings keep only their introducer (plus an ESC that may
// start their terminator), since their contents never matter.

namespace {

constexpr std::uint8_t esc = 0x1B;
constexpr std::uint8_t bel = 0x07;
constexpr std::uint8_t cancel = 0x18;      // CAN: abandons a sequence
constexpr std::uint8_t substitute = 0x1A;  // SUB: abandons a sequence
constexpr std::uint8_t delete_byte = 0x7F;
constexpr std::uint8_t backspace = 8;
constexpr std::uint8_t enter = 13;
constexpr std::size_t max_pending = 64;
constexpr std::size_t mouse_report_size = 6;  // ESC [ M and three bytes

enum class Pending {
    nothing,
    utf8,            // a lead byte and some continuation bytes
    escape,          // a lone ESC
    csi,             // ESC [ and parameter or intermediate bytes
    linux_function,  // ESC [ [ : the Linux console's F1..F5
    mouse_report,    // ESC [ M and up to two of its three bytes
    ss3,             // ESC O and parameter bytes
    escape_sequence, // ESC and intermediate bytes
    control_string,  // ESC ] , ESC P , ESC _ , ESC ^ or ESC X
};

std::uint8_t byte_at(const std::string& bytes, std::size_t index)
{
    return static_cast<std::uint8_t>(bytes[index]);
}

bool is_string_introducer(std::uint8_t byte)
{
    return byte == ']' || byte == 'P' || byte == '_' || byte == '^' || byte == 'X';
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
        return Pending::control_string;
    if (second != '[')
        return Pending::escape_sequence;
    // '[' and 'M' are final bytes, so a CSI body never holds them.
    if (bytes.size() >= 3 && byte_at(bytes, 2) == '[')
        return Pending::linux_function;
    if (bytes.size() >= 3 && byte_at(bytes, 2) == 'M')
        return Pending::mouse_report;
    return Pending::csi;
}

DecodedKey no_key()
{
    return DecodedKey{};
}

DecodedKey one_code(std::uint8_t code)
{
    DecodedKey key;
    key.count = 1;
    key.codes[0] = code;
    return key;
}

DecodedKey scan_key(std::uint8_t scan_code)
{
    DecodedKey key;
    key.count = 2;
    key.codes[0] = 0;
    key.codes[1] = scan_code;
    return key;
}

// Esc, then whatever the byte after it gave on its own (at most one code).
DecodedKey escape_then(DecodedKey key)
{
    DecodedKey both = one_code(esc);
    if (key.count == 1) {
        both.count = 2;
        both.codes[1] = key.codes[0];
    }
    return both;
}

void reset(KeyDecoder& decoder)
{
    decoder.pending.clear();
    decoder.swallowing = false;
}

// A byte 0x00..0x7F other than ESC, taken as a key of its own.
DecodedKey ascii_key(std::uint8_t byte)
{
    if (byte == 0)
        return no_key();  // NUL (Ctrl-Space) has no key code of its own
    if (byte == delete_byte)
        return one_code(backspace);
    return one_code(byte);
}

// Number of bytes of the UTF-8 character a lead byte starts; 0 for a byte
// that cannot start one (continuations, overlong leads C0 and C1, F5..FF).
std::size_t utf8_length(std::uint8_t lead)
{
    if (lead >= 0xC2 && lead <= 0xDF)
        return 2;
    if (lead >= 0xE0 && lead <= 0xEF)
        return 3;
    if (lead >= 0xF0 && lead <= 0xF4)
        return 4;
    return 0;
}

// Whether a byte may follow the bytes kept so far. The second byte is
// narrowed so that overlong forms, surrogates and code points beyond
// U+10FFFF are refused.
bool continues_utf8(const std::string& bytes, std::uint8_t byte)
{
    std::uint8_t low = 0x80;
    std::uint8_t high = 0xBF;
    if (bytes.size() == 1) {
        const std::uint8_t lead = byte_at(bytes, 0);
        if (lead == 0xE0)
            low = 0xA0;
        else if (lead == 0xED)
            high = 0x9F;
        else if (lead == 0xF0)
            low = 0x90;
        else if (lead == 0xF4)
            high = 0x8F;
    }
    return byte >= low && byte <= high;
}

char32_t utf8_code_point(const std::string& bytes)
{
    const std::size_t length = bytes.size();
    const std::uint8_t lead_bits = length == 2 ? 0x1F : length == 3 ? 0x0F : 0x07;
    char32_t point = byte_at(bytes, 0) & lead_bits;
    for (std::size_t index = 1; index < length; ++index)
        point = (point << 6) | (byte_at(bytes, index) & 0x3Fu);
    return point;
}

// A typed character with a code page 437 glyph. Glyphs whose codes are
// control codes (the smiley is 1, the note 13, the house 127) are dropped:
// typing them must not act as Ctrl-A, Enter or Backspace.
DecodedKey character_key(char32_t point)
{
    const int code = unicode_to_cp437(point);
    if (code < 0x80)
        return no_key();
    return one_code(static_cast<std::uint8_t>(code));
}

// A byte with nothing pending.
DecodedKey decode_fresh(KeyDecoder& decoder, std::uint8_t byte)
{
    if (byte == esc) {
        decoder.pending.assign(1, static_cast<char>(esc));
        return no_key();
    }
    if (byte < 0x80)
        return ascii_key(byte);
    if (utf8_length(byte) > 0)
        decoder.pending.assign(1, static_cast<char>(byte));
    return no_key();  // a lead byte waits; any other high byte is dropped
}

DecodedKey feed_utf8(KeyDecoder& decoder, std::uint8_t byte)
{
    if (!continues_utf8(decoder.pending, byte)) {
        reset(decoder);
        return decode_fresh(decoder, byte);
    }
    decoder.pending.push_back(static_cast<char>(byte));
    if (decoder.pending.size() < utf8_length(byte_at(decoder.pending, 0)))
        return no_key();
    const char32_t point = utf8_code_point(decoder.pending);
    reset(decoder);
    return character_key(point);
}

DecodedKey feed_escape(KeyDecoder& decoder, std::uint8_t byte)
{
    const bool starts_sequence = byte == '[' || byte == 'O' || is_string_introducer(byte) ||
                                 (byte >= 0x20 && byte <= 0x2F);
    if (starts_sequence) {
        decoder.pending.push_back(static_cast<char>(byte));
        return no_key();
    }
    // ESC then an ordinary byte (Alt and a key): Esc, then the byte afresh.
    // A second ESC gives no code now and starts a new sequence.
    reset(decoder);
    return escape_then(decode_fresh(decoder, byte));
}

// Keeps a byte of a sequence's body. Past the bound the sequence can be no
// key: only its introducer is kept and the rest is dropped up to its end.
void keep_body_byte(KeyDecoder& decoder, std::uint8_t byte)
{
    if (decoder.swallowing)
        return;
    if (decoder.pending.size() >= max_pending) {
        decoder.pending.resize(2);
        decoder.swallowing = true;
        return;
    }
    decoder.pending.push_back(static_cast<char>(byte));
}

// Up to two numeric parameters; an empty one is -1. Anything else (private
// markers such as '<' or '?', intermediate bytes, a third parameter) makes
// the sequence no key.
struct Parameters {
    int count = 0;
    std::array<int, 2> values = {-1, -1};
};

std::optional<Parameters> parse_parameters(std::string_view body)
{
    Parameters parameters;
    if (body.empty())
        return parameters;
    parameters.count = 1;
    for (const char byte : body) {
        if (byte == ';') {
            if (parameters.count == 2)
                return std::nullopt;
            ++parameters.count;
            continue;
        }
        if (byte < '0' || byte > '9')
            return std::nullopt;
        int& value = parameters.values[static_cast<std::size_t>(parameters.count - 1)];
        value = value < 0 ? 0 : value;
        value = value > 9999 ? value : value * 10 + (byte - '0');
    }
    return parameters;
}

// Cursor and function keys named by a final letter, in CSI and SS3 forms.
// The lower-case arrows are rxvt's Shift (CSI) and Ctrl (SS3) arrows.
std::uint8_t letter_scan(std::uint8_t final_byte)
{
    switch (final_byte) {
    case 'A': case 'a': return scan::up;
    case 'B': case 'b': return scan::down;
    case 'C': case 'c': return scan::right;
    case 'D': case 'd': return scan::left;
    case 'H': return scan::home;
    case 'F': return scan::end;
    case 'P': return scan::f1;
    case 'Q': return scan::f1 + 1;
    case 'R': return scan::f1 + 2;
    case 'S': return scan::f1 + 3;
    default: return 0;
    }
}

// Editing and function keys of the form CSI number ~.
std::uint8_t numbered_scan(int number)
{
    switch (number) {
    case 1: case 7: return scan::home;
    case 2: return scan::insert;
    case 3: return scan::del;
    case 4: case 8: return scan::end;
    case 5: return scan::page_up;
    case 6: return scan::page_down;
    case 11: case 12: case 13: case 14: case 15:
        return static_cast<std::uint8_t>(scan::f1 + (number - 11));
    case 17: case 18: case 19: case 20: case 21:
        return static_cast<std::uint8_t>(scan::f1 + 5 + (number - 17));
    case 23: return scan::f11;
    case 24: return scan::f12;
    default: return 0;
    }
}

// '~', and rxvt's Shift ('$'), Ctrl ('^') and Ctrl-Shift ('@') forms.
bool is_numbered_final(std::uint8_t final_byte)
{
    return final_byte == '~' || final_byte == '$' || final_byte == '^' || final_byte == '@';
}

DecodedKey csi_key(std::string_view body, std::uint8_t final_byte)
{
    const std::optional<Parameters> parameters = parse_parameters(body);
    if (!parameters)
        return no_key();
    std::uint8_t scan_code = 0;
    if (is_numbered_final(final_byte)) {
        if (parameters->count > 0)
            scan_code = numbered_scan(parameters->values[0]);
    } else if (parameters->count == 0 || parameters->values[0] == 1) {
        // Only 1 before a modifier: CSI 12;40R is a cursor report, not F3.
        scan_code = letter_scan(final_byte);
    }
    return scan_code == 0 ? no_key() : scan_key(scan_code);
}

// SS3 finals of the keypad in application mode: Enter and its characters.
DecodedKey keypad_key(std::uint8_t final_byte)
{
    constexpr std::string_view keypad_characters = "*+,-./0123456789";
    if (final_byte == 'M')
        return one_code(enter);
    if (final_byte == 'X')
        return one_code('=');
    if (final_byte >= 'j' && final_byte <= 'y')
        return one_code(static_cast<std::uint8_t>(keypad_characters[final_byte - 'j']));
    return no_key();
}

DecodedKey ss3_key(std::string_view body, std::uint8_t final_byte)
{
    if (!parse_parameters(body))
        return no_key();
    const std::uint8_t scan_code = letter_scan(final_byte);
    return scan_code == 0 ? keypad_key(final_byte) : scan_key(scan_code);
}

// Ends the sequence kept in pending with its final byte.
DecodedKey finish_sequence(KeyDecoder& decoder, Pending kind, std::uint8_t final_byte)
{
    const bool too_long = decoder.swallowing;
    const std::string body = decoder.pending.substr(2);
    reset(decoder);
    if (too_long)
        return no_key();
    if (kind == Pending::csi)
        return csi_key(body, final_byte);
    if (kind == Pending::ss3)
        return ss3_key(body, final_byte);
    if (kind == Pending::linux_function && final_byte >= 'A' && final_byte <= 'E')
        return scan_key(static_cast<std::uint8_t>(scan::f1 + (final_byte - 'A')));
    return no_key();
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
        return no_key();
    }
    // rxvt's CSI 2$ (Shift-Ins) ends at '$', which elsewhere is an
    // intermediate byte; after a lone number it ends the sequence.
    const std::string_view body = std::string_view(decoder.pending).substr(2);
    if (byte == '$' && !decoder.swallowing && is_all_digits(body))
        return finish_sequence(decoder, Pending::csi, byte);
    if (byte >= 0x40)
        return finish_sequence(decoder, Pending::csi, byte);
    keep_body_byte(decoder, byte);
    return no_key();
}

DecodedKey feed_ss3(KeyDecoder& decoder, std::uint8_t byte)
{
    if (byte >= 0x40)
        return finish_sequence(decoder, Pending::ss3, byte);
    keep_body_byte(decoder, byte);
    return no_key();
}

DecodedKey feed_escape_sequence(KeyDecoder& decoder, std::uint8_t byte)
{
    if (byte >= 0x30)
        return finish_sequence(decoder, Pending::escape_sequence, byte);
    keep_body_byte(decoder, byte);
    return no_key();
}

DecodedKey feed_mouse_report(KeyDecoder& decoder, std::uint8_t byte)
{
    decoder.pending.push_back(static_cast<char>(byte));
    if (decoder.pending.size() == mouse_report_size)
        reset(decoder);
    return no_key();
}

// OSC, DCS, APC, PM and SOS: everything up to BEL or ST (ESC \) is dropped.
// An ESC followed by anything but '\' starts a new sequence.
DecodedKey feed_control_string(KeyDecoder& decoder, std::uint8_t byte)
{
    const bool after_escape = decoder.pending.size() == 3;
    if (after_escape) {
        decoder.pending.assign(1, static_cast<char>(esc));
        if (byte == '\\') {
            reset(decoder);
            return no_key();
        }
        return feed_escape(decoder, byte);
    }
    if (byte == esc)
        decoder.pending.push_back(static_cast<char>(esc));
    else if (byte == bel || byte == cancel || byte == substitute)
        reset(decoder);
    return no_key();
}

// A byte after ESC [, ESC O, ESC [ [, ESC [ M or ESC and an intermediate.
// ESC starts a new sequence; CAN and SUB abandon it; other control bytes
// (and DEL) act as their keys at once and the sequence goes on, as
// terminals execute C0 controls inside a sequence. A mouse report takes any
// other three bytes. Elsewhere a byte above 0x7F cannot belong to a
// sequence, so the sequence is dropped and the byte decoded afresh.
DecodedKey feed_sequence(KeyDecoder& decoder, Pending kind, std::uint8_t byte)
{
    if (byte == esc) {
        reset(decoder);
        return decode_fresh(decoder, byte);
    }
    if (byte == cancel || byte == substitute) {
        reset(decoder);
        return no_key();
    }
    if (kind == Pending::mouse_report && byte >= 0x20)
        return feed_mouse_report(decoder, byte);
    if (byte < 0x20 || byte == delete_byte)
        return ascii_key(byte);
    if (byte > delete_byte) {
        reset(decoder);
        return decode_fresh(decoder, byte);
    }
    switch (kind) {
    case Pending::csi: return feed_csi(decoder, byte);
    case Pending::ss3: return feed_ss3(decoder, byte);
    case Pending::escape_sequence: return feed_escape_sequence(decoder, byte);
    default: return finish_sequence(decoder, kind, byte);  // ESC [ [ and one byte
    }
}

}  // namespace

DecodedKey decoder_feed(KeyDecoder& decoder, std::uint8_t byte)
{
    const Pending kind = pending_kind(decoder);
    switch (kind) {
    case Pending::nothing: return decode_fresh(decoder, byte);
    case Pending::utf8: return feed_utf8(decoder, byte);
    case Pending::escape: return feed_escape(decoder, byte);
    case Pending::control_string: return feed_control_string(decoder, byte);
    default: return feed_sequence(decoder, kind, byte);
    }
}

DecodedKey decoder_timeout(KeyDecoder& decoder)
{
    const bool lone_escape = pending_kind(decoder) == Pending::escape;
    reset(decoder);
    return lone_escape ? one_code(esc) : no_key();
}

bool decoder_busy(const KeyDecoder& decoder)
{
    return !decoder.pending.empty();
}
