/*
 * Turns a console frame into 32-bit pixels, redrawing just the cells whose appearance changed.
 * painter_start has to run first: it stores the font and works out which glyphs have ink or paper.
 * Each painter_paint then reduces every cell to a CellLook, compares it with the one last drawn
 * there, and repaints and records damage where they differ. Looks hold final colours rather than
 * palette indices, so a palette fade is noticed without any cell changing.
 */
#include "web/screen_painter.h"

#include <bit>

static_assert(std::endian::native == std::endian::little, "pixels are laid out for a little-endian machine");

namespace {

constexpr std::uint8_t first_line_drawing_code = 0xC0;
constexpr std::uint8_t last_line_drawing_code = 0xDF;

// The glyph's row as 9 pixels, the leftmost in bit 8. For the line-drawing
// codes the VGA repeats the eighth pixel in the ninth, so that lines and
// blocks join up; the other glyphs get the background there.
unsigned nine_pixel_row(const PcFont& font, std::uint8_t glyph, int row)
{
    // Row byte 0x81 becomes 0x103 for code 0xC4, its last pixel doubled, but 0x102 for a letter.
    const unsigned eight = font[static_cast<std::size_t>(glyph * glyph_rows + row)];
    const bool repeated = glyph >= first_line_drawing_code && glyph <= last_line_drawing_code;
    return (eight << 1) | (repeated ? (eight & 1) : 0);
}

bool has_ink(const PcFont& font, std::uint8_t glyph)
{
    for (int row = 0; row < glyph_rows; ++row)
        if (nine_pixel_row(font, glyph, row) != 0)
            return true;
    return false;
}

// Judged on all nine pixels, so a glyph of solid 0xFF rows outside the line-drawing range still
// has paper in its ninth column.
bool has_paper(const PcFont& font, std::uint8_t glyph)
{
    for (int row = 0; row < glyph_rows; ++row)
        if (nine_pixel_row(font, glyph, row) != 0x1FF)
            return true;
    return false;
}

// Fields that cannot affect the pixels keep fixed values, so cells that would paint alike compare
// equal: a blank glyph's ink colour, for instance, counts only under a cursor.
CellLook look_of(const ScreenPainter& painter, const ConsoleFrame& frame, int index, bool cursor_lit, bool focused)
{
    const std::uint8_t glyph = frame.cells[static_cast<std::size_t>(index * 2)];
    const Attribute attribute = frame.cells[static_cast<std::size_t>(index * 2 + 1)];
    CellLook look;
    const int column = index % screen_columns + 1;
    const int row = index / screen_columns + 1;
    if (frame.cursor.column == column && frame.cursor.row == row) {
        const CursorLines lines = cursor_scan_lines(frame.cursor.start_line, frame.cursor.end_line);
        // The unfocused outline ignores cursor_lit, so it does not blink; a hidden cursor shape
        // gets no outline either.
        look.hollow = !focused && !lines.none();
        if (focused && cursor_lit)
            look.cursor = lines;
    }
    const bool inked = painter.inked[glyph];
    look.glyph = inked ? glyph : painter.blank;
    if (inked || !look.cursor.none() || look.hollow)
        look.ink = pixel_of(frame.palette.current[attribute & 0x0F]);
    // Three bits select the background, so attribute bit 7 has no effect here.
    if (painter.papered[glyph])
        look.paper = pixel_of(frame.palette.current[(attribute >> 4) & 0x07]);
    return look;
}

void paint_cell(ScreenPainter& painter, int index, const CellLook& look)
{
    const int left = index % screen_columns * cell_width;
    const int top = index / screen_columns * cell_height;
    for (int line = 0; line < cell_height; ++line) {
        const bool cursor_line = line >= look.cursor.first && line <= look.cursor.last;
        unsigned bits = cursor_line ? 0x1FF : nine_pixel_row(*painter.font, look.glyph, line);
        if (look.hollow)
            bits |= line == 0 || line == cell_height - 1 ? 0x1FF : 0x101;
        Pixel* pixel = &painter.pixels[static_cast<std::size_t>((top + line) * screen_width + left)];
        for (int x = 0; x < cell_width; ++x)
            pixel[x] = (bits >> (cell_width - 1 - x)) & 1 ? look.ink : look.paper;
    }
}

// Relies on columns arriving in ascending order within a row; changes at columns 3 and 70 give the
// span 3..70, unchanged cells between included.
void mark_damage(RowDamage& damage, int column)
{
    if (damage.none())
        damage.first = column;
    damage.last = column;
}

}  // namespace

Pixel pixel_of(DacEntry colour)
{
    return static_cast<Pixel>(dac_component_8bit(colour.red)) |
           static_cast<Pixel>(dac_component_8bit(colour.green)) << 8 |
           static_cast<Pixel>(dac_component_8bit(colour.blue)) << 16 | Pixel{0xFF} << 24;
}

void painter_start(ScreenPainter& painter, const PcFont& font)
{
    // Only the address is kept, so the font must outlive the painter's use of it.
    painter.font = &font;
    for (int glyph = 0; glyph < 256; ++glyph) {
        painter.inked[static_cast<std::size_t>(glyph)] = has_ink(font, static_cast<std::uint8_t>(glyph));
        painter.papered[static_cast<std::size_t>(glyph)] = has_paper(font, static_cast<std::uint8_t>(glyph));
    }
    for (int glyph = 255; glyph >= 0; --glyph)
        if (!painter.inked[static_cast<std::size_t>(glyph)])
            painter.blank = static_cast<std::uint8_t>(glyph);
    painter.pixels.assign(static_cast<std::size_t>(screen_width * screen_height), pixel_of(DacEntry{}));
    // Forces the next paint to draw every cell, whatever looks are still stored.
    painter.anything_shown = false;
}

void painter_paint(ScreenPainter& painter, const ConsoleFrame& frame, bool cursor_lit, bool focused)
{
    for (RowDamage& row : painter.damage)
        row = RowDamage{};
    for (int index = 0; index < screen_columns * screen_rows; ++index) {
        const CellLook look = look_of(painter, frame, index, cursor_lit, focused);
        CellLook& shown = painter.shown[static_cast<std::size_t>(index)];
        if (painter.anything_shown && look == shown)
            continue;
        paint_cell(painter, index, look);
        shown = look;
        mark_damage(painter.damage[static_cast<std::size_t>(index / screen_columns)], index % screen_columns);
    }
    painter.anything_shown = true;
}
