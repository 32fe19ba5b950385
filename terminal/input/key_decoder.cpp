#include "terminal/input/key_decoder.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <string_view>

#include "terminal/input/key_names.h"

// What the decoder is in the middle of follows from the bytes it keeps:
// nothing, a lead byte of UTF-8 and its continuations, or ESC and what came
// after it. Control strings keep only their introducer and first byte (plus
// an ESC that may start their terminator), since their contents never
// matter. An ESC before all that (Alt held) is the decoder's alt flag.
// bytes_not_kept counts what it stands for beyond that, so that the
// bytes of each key are known.
//
// A key is found in two steps: here, where a key's bytes begin and end;
// then what they name (key_names.h): a key and its modifiers as the
// terminal means them, and the PC's vocabulary gives its codes.

namespace {

constexpr std::uint8_t esc = 0x1B;
constexpr std::uint8_t bel = 0x07;
constexpr std::uint8_t cancel = 0x18;      // CAN: abandons a sequence
constexpr std::uint8_t substitute = 0x1A;  // SUB: abandons a sequence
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
