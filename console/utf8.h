// UTF-8, both ways. The decoder takes UTF-8 as the standard has it: each
// code point in its shortest form only, no surrogates (U+D800 to U+DFFF),
// nothing above U+10FFFF. A byte that makes the character impossible is
// refused the moment it comes, so a decoder fed a byte at a time (keys as
// they arrive) and one fed a whole text refuse exactly the same bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// One character on its way in, a byte at a time.
struct Utf8Decoder {
    char32_t code_point = 0;      // the bits so far; the character, once complete
    std::uint8_t bytes_left = 0;  // continuation bytes still to come
    std::uint8_t low = 0x80;      // the range the next continuation byte must lie in
    std::uint8_t high = 0xBF;
};

enum class Utf8Step {
    more,       // the character goes on
    character,  // decoder.code_point is complete
    refused,    // the byte cannot come here; it is not taken, and the decoder starts afresh
};

// The first byte of a character, into a decoder that starts afresh.
constexpr Utf8Step utf8_start(Utf8Decoder& decoder, std::uint8_t lead)
{
    decoder = Utf8Decoder{};
    if (lead < 0x80) {
        decoder.code_point = lead;
        return Utf8Step::character;
    }
    // C0 and C1 could only start overlong forms; F5 and above only code
    // points beyond U+10FFFF. The second byte narrows the rest: E0 and F0
    // would be overlong below A0 and 90, ED a surrogate from A0, F4 too
    // large from 90.
    if (lead >= 0xC2 && lead <= 0xDF) {
        decoder.code_point = lead & 0x1Fu;
        decoder.bytes_left = 1;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        decoder.code_point = lead & 0x0Fu;
        decoder.bytes_left = 2;
        decoder.low = lead == 0xE0 ? 0xA0 : 0x80;
        decoder.high = lead == 0xED ? 0x9F : 0xBF;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        decoder.code_point = lead & 0x07u;
        decoder.bytes_left = 3;
        decoder.low = lead == 0xF0 ? 0x90 : 0x80;
        decoder.high = lead == 0xF4 ? 0x8F : 0xBF;
    } else {
        return Utf8Step::refused;
    }
    return Utf8Step::more;
}

// Feeds one byte. After `character` the next byte starts a new character.
constexpr Utf8Step utf8_feed(Utf8Decoder& decoder, std::uint8_t byte)
{
    if (decoder.bytes_left == 0)
        return utf8_start(decoder, byte);
    if (byte < decoder.low || byte > decoder.high) {
        decoder = Utf8Decoder{};
        return Utf8Step::refused;
    }
    decoder.code_point = (decoder.code_point << 6) | (byte & 0x3Fu);
    decoder.low = 0x80;
    decoder.high = 0xBF;
    return --decoder.bytes_left > 0 ? Utf8Step::more : Utf8Step::character;
}

// True while a character has begun and not ended.
constexpr bool utf8_busy(const Utf8Decoder& decoder)
{
    return decoder.bytes_left > 0;
}

// The character that starts at `at` in a whole text, `at` moved past it;
// nullopt where the text is not UTF-8 there: a byte refused, or the text
// ending inside the character.
constexpr std::optional<char32_t> utf8_next(std::string_view text, std::size_t& at)
{
    Utf8Decoder decoder;
    while (at < text.size()) {
        switch (utf8_feed(decoder, static_cast<std::uint8_t>(text[at]))) {
        case Utf8Step::more:
            ++at;
            break;
        case Utf8Step::character:
            ++at;
            return decoder.code_point;
        case Utf8Step::refused:
            return std::nullopt;
        }
    }
    return std::nullopt;
}

// Every character of a text; nullopt when any part of it is not UTF-8.
std::optional<std::u32string> utf8_decode(std::string_view text);

// The UTF-8 form of a character, and its size in bytes.
void append_utf8(std::string& out, char32_t character);
constexpr std::size_t utf8_size(char32_t character)
{
    return character < 0x80 ? 1 : character < 0x800 ? 2 : character < 0x10000 ? 3 : 4;
}
