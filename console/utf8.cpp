/*
 * Turns whole texts from UTF-8 into code points and single code points into UTF-8, leaving the
 * decoding rules to utf8_next.
 */
#include "console/utf8.h"

std::optional<std::u32string> utf8_decode(std::string_view text)
{
    std::u32string characters;
    for (std::size_t at = 0; at < text.size();) {
        // utf8_next moves `at` past the character, so the loop has no step of its own; an empty
        // text gives an empty string, not nullopt.
        const std::optional<char32_t> character = utf8_next(text, at);
        if (!character)
            return std::nullopt;
        characters += *character;
    }
    return characters;
}

void append_utf8(std::string& out, char32_t character)
{
    auto byte = [&out](char32_t value) { out.push_back(static_cast<char>(value)); };
    if (character < 0x80) {
        byte(character);
    } else if (character < 0x800) {
        // U+00BD: BDh >> 6 is 2, giving C2h, and the low six bits, 3Dh, give BDh.
        byte(0xC0 | (character >> 6));
        byte(0x80 | (character & 0x3F));
    } else if (character < 0x10000) {
        byte(0xE0 | (character >> 12));
        byte(0x80 | ((character >> 6) & 0x3F));
        byte(0x80 | (character & 0x3F));
    } else {
        byte(0xF0 | (character >> 18));
        byte(0x80 | ((character >> 12) & 0x3F));
        byte(0x80 | ((character >> 6) & 0x3F));
        byte(0x80 | (character & 0x3F));
    }
}
