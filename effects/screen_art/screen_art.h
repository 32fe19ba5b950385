// Pictures drawn as text: the picture in UTF-8 with the real glyphs, and beside
// it a mask of the same shape giving each cell's colour. Both are turned into a
// ScreenImage while compiling, so a picture that is the wrong size or uses a
// character the screen must not show stops the build.
//
// Picture and mask are raw string literals of 25 rows. Each row is 80 cells and
// then the row end mark "¶", so that blanks at the end of a row survive an
// editor that strips trailing whitespace. Mask cells: '.' light grey (07h),
// '#' white (0Fh).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "console/text_console.h"
#include "console/utf8.h"

namespace screen_art {

inline constexpr char32_t row_end_mark = U'¶';
inline constexpr std::uint8_t grey_attribute = 0x07;
inline constexpr std::uint8_t white_attribute = 0x0F;

struct HighGlyph {
    char32_t unicode;
    std::uint8_t code;  // code page 437
};

// The characters above 127 that a picture may hold.
inline constexpr std::array<HighGlyph, 6> high_glyphs{{
    {U'½', 0xAB},
    {U'¼', 0xAC},
    {U'░', 0xB0},
    {U'▒', 0xB1},
    {U'─', 0xC4},
    {U'²', 0xFD},
}};

// Never defined: reaching one of these while compiling a picture fails the
// build, and the compiler names the function in its message.
void picture_is_not_valid_utf8();
void picture_row_is_not_80_cells();
void picture_is_not_25_rows();
void picture_uses_a_character_it_may_not();
void mask_uses_a_character_other_than_dot_or_hash();

class ArtReader {
public:
    consteval explicit ArtReader(std::u8string_view text) : text_(text)
    {
        if (!text_.empty() && text_.front() == u8'\n')
            at_ = 1;  // the line after R"(
    }

    consteval bool at_end() const { return at_ == text_.size(); }

    consteval char32_t next()
    {
        if (at_end())
            picture_is_not_25_rows();
        Utf8Decoder decoder;
        for (;;) {
            if (at_end())
                picture_is_not_valid_utf8();
            const Utf8Step step = utf8_feed(decoder, static_cast<std::uint8_t>(text_[at_++]));
            if (step == Utf8Step::character)
                return decoder.code_point;
            if (step == Utf8Step::refused)
                picture_is_not_valid_utf8();
        }
    }

    // Each row closes with the row end mark and a line break.
    consteval void end_row()
    {
        if (at_end() || next() != row_end_mark)
            picture_row_is_not_80_cells();
        if (at_end() || next() != U'\n')
            picture_row_is_not_80_cells();
    }

private:
    std::u8string_view text_;
    std::size_t at_ = 0;
};

// The code page 437 code of a picture cell: printable ASCII as itself, the
// high glyphs from the table when the picture allows them.
consteval std::uint8_t cell_code(char32_t character, std::u32string_view allowed_high)
{
    if (character >= U' ' && character <= U'~')
        return static_cast<std::uint8_t>(character);
    if (allowed_high.find(character) != std::u32string_view::npos) {
        for (const HighGlyph& glyph : high_glyphs) {
            if (glyph.unicode == character)
                return glyph.code;
        }
    }
    picture_uses_a_character_it_may_not();
    return 0;
}

consteval std::uint8_t cell_attribute(char32_t mask_character)
{
    if (mask_character == U'.')
        return grey_attribute;
    if (mask_character == U'#')
        return white_attribute;
    mask_uses_a_character_other_than_dot_or_hash();
    return 0;
}

// allowed_high: those of the high glyphs this picture may use.
consteval ScreenImage make_screen_image(std::u8string_view picture, std::u8string_view mask,
                                        std::u32string_view allowed_high)
{
    ScreenImage image{};
    ArtReader cells(picture);
    ArtReader colours(mask);
    std::size_t index = 0;
    for (int row = 0; row < screen_rows; ++row) {
        for (int column = 0; column < screen_columns; ++column) {
            const char32_t character = cells.next();
            if (character == row_end_mark || character == U'\n')
                picture_row_is_not_80_cells();
            const char32_t colour = colours.next();
            if (colour == row_end_mark || colour == U'\n')
                picture_row_is_not_80_cells();
            image[index++] = cell_code(character, allowed_high);
            image[index++] = cell_attribute(colour);
        }
        cells.end_row();
        colours.end_row();
    }
    if (!cells.at_end() || !colours.at_end())
        picture_is_not_25_rows();
    return image;
}

}  // namespace screen_art
