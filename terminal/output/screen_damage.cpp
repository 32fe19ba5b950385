/*
 * Works out how the console's cells look on the terminal and which of them to draw. The wanted
 * screen is rendered first; find_damage then sets every flag anew, while damage_cells_showing only
 * adds flags, so on one array it has to come second.
 */
#include "terminal/output/screen_damage.h"

#include "console/code_page_437.h"

namespace {

bool in_entries(std::uint32_t colour, std::uint16_t entries)
{
    // The range test comes first, as a true colour value or unknown_colour would be too large a
    // shift.
    return colour < 16 && ((entries >> colour) & 1) != 0;
}

}  // namespace

int cursor_cell(const CursorState& cursor)
{
    if (!cursor.shown() || cursor.column < 1 || cursor.column > screen_columns || cursor.row < 1 ||
        cursor.row > screen_rows)
        return -1;
    // Column and row count from 1: column 3 of row 2 is cell screen_columns + 2.
    return (cursor.row - 1) * screen_columns + cursor.column - 1;
}

void render_cells(RenderedScreen& rendered, const ScreenImage& cells, const std::array<std::uint32_t, 16>& colours,
                  int cursor_at)
{
    for (std::size_t i = 0; i < rendered.size(); ++i) {
        const std::uint8_t code = cells[2 * i];
        const Attribute attribute = cells[2 * i + 1];
        RenderedCell& cell = rendered[i];
        cell.glyph = code == 0 ? U' ' : cp437_to_unicode(code);
        cell.foreground = colours[attribute & 15];
        // Bit 7 is blink, which leaves three bits for the background: 0x9E is foreground 14 on
        // background 1, blinking.
        cell.background = colours[(attribute >> 4) & 7];
        cell.blink = (attribute & 0x80) != 0;
        // A glyph in its background's colour shows as a blank of it, and
        // goes out as one.
        if (cell.foreground == cell.background)
            cell.glyph = U' ';
        // Follows the blanking above, so a hidden glyph counts as a blank. A cursor_at of -1
        // matches no cell.
        cell.foreground_shows = !is_blank(cell.glyph) || static_cast<int>(i) == cursor_at;
    }
}

bool find_damage(ScreenDamage& damage, const RenderedScreen& shown, const RenderedScreen& wanted, bool shown_known)
{
    bool any = false;
    for (std::size_t i = 0; i < damage.size(); ++i) {
        damage[i] = !shown_known || !looks_the_same(shown[i], wanted[i]);
        any = any || damage[i];
    }
    return any;
}

bool damage_cells_showing(ScreenDamage& damage, const RenderedScreen& wanted, std::uint16_t entries)
{
    bool any = false;
    for (std::size_t i = 0; i < damage.size() && entries != 0; ++i) {
        const RenderedCell& cell = wanted[i];
        if (in_entries(cell.background, entries) || (cell.foreground_shows && in_entries(cell.foreground, entries))) {
            damage[i] = true;
            any = true;
        }
    }
    return any;
}
