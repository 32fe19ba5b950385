// How a cell's glyph goes out: as UTF-8, or, to a terminal that shows each
// byte as its code page 437 picture (a BBS terminal), as that byte. Pure.
//
// On such a terminal the bytes 0x00-0x1F and 0x7F are control codes (CTerm
// acts on NUL, BEL, BS, HT, LF, CR and ESC, other terminals of its kind on
// more), so the glyphs of those codes (the smiley, the note, the house ...)
// go out as a look-alike glyph of the code page instead: never as the
// control. Bytes 0x80-0x9F are glyphs there (é is 0x82), not C1 controls:
// such a terminal knows no 8-bit controls.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

enum class GlyphEncoding { utf8, code_page_437 };

// The byte a glyph of code page 437 is sent as on a code page 437
// terminal: its own code, or the stand-in for one that is a control code
// there. A character the code page has no glyph for is sent as '?' (the
// sign × as x).
std::uint8_t code_page_437_byte(char32_t glyph);

void append_glyph(std::string& out, char32_t glyph, GlyphEncoding encoding);
std::size_t glyph_size(char32_t glyph, GlyphEncoding encoding);
// Text of the program's own, UTF-8, in the encoding: each character as a
// glyph, broken UTF-8 as '?'.
void append_text(std::string& out, std::string_view text, GlyphEncoding encoding);
