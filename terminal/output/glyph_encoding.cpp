#include "terminal/output/glyph_encoding.h"

#include <algorithm>
#include <array>
#include <optional>

#include "console/code_page_437.h"
#include "console/utf8.h"

namespace {

// The glyphs of codes 0x00-0x1F, then 0x7F, as the code page's nearest
// picture that is no control code.
/* clang-format off */  // the stand-ins, a row of them a line
constexpr std::array<std::uint8_t, 33> stand_ins = {
    ' ',  0x94, 0x99, 'v',  0xFE, '*', '*', 0xF9,  // blank ☺ ☻ ♥ ♦ ♣ ♠ •: ö Ö v ■ * * ∙
    0xDB, 'o',  0xDB, 0xE5, '+',  'd',  'd',  '*',               // ◘ ○ ◙ ♂ ♀ ♪ ♫ ☼: █ o █ σ + d d *
    0xAF, 0xAE, 0xBA, '!',  'P',  'S',  0xDC, 0xBA,              // ► ◄ ↕ ‼ ¶ § ▬ ↨: » « ║ ! P S ▄ ║
    '^',  'v',  '>',  '<',  0xC0, 0xC4, '^',  'v',               // ↑ ↓ → ← ∟ ↔ ▲ ▼: ^ v > < └ ─ ^ v
    0xEF,                                                        // ⌂: ∩
};
// clang-format on

constexpr std::uint8_t delete_code = 0x7F;
constexpr char32_t multiplication_sign = 0x00D7;

// Every glyph above 0x7F and its code, sorted by glyph, for a lookup per
// cell that does not walk the whole code page.
struct GlyphCode {
    char32_t glyph;
    std::uint8_t code;
};

std::array<GlyphCode, 256> sorted_glyphs()
{
    std::array<GlyphCode, 256> table{};
    for (int code = 0; code < 256; ++code)
        table[static_cast<std::size_t>(code)] = {cp437_to_unicode(static_cast<std::uint8_t>(code)),
                                                 static_cast<std::uint8_t>(code)};
    std::sort(table.begin(), table.end(), [](GlyphCode a, GlyphCode b) { return a.glyph < b.glyph; });
    return table;
}

int code_of(char32_t glyph)
{
    if (glyph < 0x7F)
        return glyph == 0 ? ' ' : static_cast<int>(glyph);
    static const std::array<GlyphCode, 256> table = sorted_glyphs();
    const auto found = std::lower_bound(table.begin(), table.end(), glyph,
                                        [](GlyphCode entry, char32_t wanted) { return entry.glyph < wanted; });
    if (found != table.end() && found->glyph == glyph)
        return found->code;
    return unicode_to_cp437(glyph);  // a look-alike the code page takes as one of its own
}

}  // namespace

std::uint8_t code_page_437_byte(char32_t glyph)
{
    const int code = code_of(glyph);
    if (code < 0)
        return glyph == multiplication_sign ? 'x' : '?';
    if (code < 0x20)
        return stand_ins[static_cast<std::size_t>(code)];
    if (code == delete_code)
        return stand_ins.back();
    return static_cast<std::uint8_t>(code);
}

void append_glyph(std::string& out, char32_t glyph, GlyphEncoding encoding)
{
    if (encoding == GlyphEncoding::code_page_437)
        out += static_cast<char>(code_page_437_byte(glyph));
    else
        append_utf8(out, glyph);
}

std::size_t glyph_size(char32_t glyph, GlyphEncoding encoding)
{
    return encoding == GlyphEncoding::code_page_437 ? 1 : utf8_size(glyph);
}

void append_text(std::string& out, std::string_view text, GlyphEncoding encoding)
{
    if (encoding == GlyphEncoding::utf8) {
        out += text;
        return;
    }
    for (std::size_t at = 0; at < text.size();) {
        const std::optional<char32_t> character = utf8_next(text, at);
        if (!character)
            ++at;
        append_glyph(out, character.value_or(U'?'), encoding);
    }
}
