// The glyphs of code page 437, the PC's character set: every one of the 256
// codes is a picture, 0 to 31 and 127 included.
#pragma once

#include <cstdint>
#include <string>

char32_t cp437_to_unicode(std::uint8_t code);
// The code of a character, or -1 where code page 437 has no such glyph.
int unicode_to_cp437(char32_t character);

// The UTF-8 form of a code's glyph; code 0 shows as a blank.
std::string cp437_glyph_utf8(std::uint8_t code);
