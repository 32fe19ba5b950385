/*
 * Turns console cells into glyphs and final colours, then narrows two such screens to one range of
 * differing columns per row.
 */
#include "terminal/screen_damage.h"

#include "console/code_page_437.h"

void render_cells(RenderedScreen& rendered, const ScreenImage& cells, const std::array<std::uint32_t, 16>& colours)
{
    for (std::size_t i = 0; i < rendered.size(); ++i) {
        const std::uint8_t code = cells[2 * i];
        const Attribute attribute = cells[2 * i + 1];
        RenderedCell& cell = rendered[i];
        // Code 0 becomes a space, as glyph 0 is kept for cells whose content is not known.
        cell.glyph = code == 0 ? U' ' : cp437_to_unicode(code);
        cell.foreground = colours[attribute & 15];
        // Bit 7 is blink, so the background has three bits: 0x9E gives foreground 14, background
        // 1, blinking.
        cell.background = colours[(attribute >> 4) & 7];
        cell.blink = (attribute & 0x80) != 0;
    }
}

bool find_damage(ScreenDamage& damage, const RenderedScreen& shown, const RenderedScreen& wanted, bool shown_known)
{
    bool any = false;
    for (int row = 0; row < screen_rows; ++row) {
        ColumnRange range{};
        for (int column = 0; column < screen_columns; ++column) {
            const auto i = static_cast<std::size_t>(row * screen_columns + column);
            if (shown_known && looks_the_same(shown[i], wanted[i]))
                continue;
            // True only before the row's first difference; differences at columns 3 and 9 give 3
            // to 9, unchanged cells between included.
            if (range.last < range.first)
                range.first = column;
            range.last = column;
        }
        damage[static_cast<std::size_t>(row)] = range;
        any = any || range.last >= range.first;
    }
    return any;
}
