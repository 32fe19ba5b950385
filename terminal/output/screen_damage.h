// The screen as the terminal shows it, cell by cell: each cell's glyph and
// final colours, rendered from the console's cells in the terminal's colour
// mode; and which cells of a new rendering differ from what is shown.
#pragma once

#include <array>
#include <cstdint>

#include "console/console_frame.h"

inline constexpr int screen_cell_count = screen_columns * screen_rows;

// A colour the terminal holds that is not known: a blank written with
// whatever foreground the pen had.
inline constexpr std::uint32_t unknown_colour = 0xFFFFFFFF;

// A cell as the terminal shows it. Colours are 0xRRGGBB in true colour mode
// and a palette index in every other mode.
struct RenderedCell {
    char32_t glyph = 0;  // 0: what the terminal shows there is not known
    std::uint32_t foreground = 0;
    std::uint32_t background = 0;
    bool blink = false;
    // Whether the foreground can be seen: a glyph's, or a blank's under a
    // shown cursor, which terminals draw in the colour of the cell under it.
    bool foreground_shows = false;
    friend bool operator==(const RenderedCell&, const RenderedCell&) = default;
};

using RenderedScreen = std::array<RenderedCell, screen_cell_count>;

// The cells that are to be drawn, in screen order.
using ScreenDamage = std::array<bool, screen_cell_count>;

// A blank's foreground does not show: only its background counts.
inline bool is_blank(char32_t glyph)
{
    return glyph == U' ' || glyph == U'\u00A0';
}

// True when the cell shown looks no different from the cell wanted.
inline bool looks_the_same(const RenderedCell& shown, const RenderedCell& wanted)
{
    if (shown.glyph != wanted.glyph || shown.background != wanted.background)
        return false;
    if (!wanted.foreground_shows)
        return true;
    return shown.foreground == wanted.foreground && (is_blank(wanted.glyph) || shown.blink == wanted.blink);
}

// The cell index of a shown cursor, or -1 for a hidden one.
int cursor_cell(const CursorState& cursor);

// The console's cells with the terminal colour each text colour is sent as;
// the cell under a shown cursor shows its foreground even when blank.
void render_cells(RenderedScreen& rendered, const ScreenImage& cells, const std::array<std::uint32_t, 16>& colours,
                  int cursor_at);
// The cells that would look different; with nothing shown yet (shown_known
// false) every cell. True when any cell differs.
bool find_damage(ScreenDamage& damage, const RenderedScreen& shown, const RenderedScreen& wanted, bool shown_known);
// Adds the cells that show a colour of `entries` (a bit per palette index
// 0..15): a terminal that does not recolour its cells when the palette
// changes needs them drawn again. True when any cell was added.
bool damage_cells_showing(ScreenDamage& damage, const RenderedScreen& wanted, std::uint16_t entries);
