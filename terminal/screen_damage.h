// The screen as the terminal shows it, cell by cell: each cell's glyph and
// final colours, rendered from the console's cells in the terminal's colour
// mode; and which cells of a new rendering differ from what is shown.
#pragma once

#include <array>
#include <cstdint>

#include "console/console_frame.h"

inline constexpr int screen_cell_count = screen_columns * screen_rows;

// A cell as the terminal shows it. Colours are 0xRRGGBB in true colour mode
// and a palette index in every other mode.
struct RenderedCell {
    char32_t glyph = 0;  // 0: what the terminal shows there is not known
    std::uint32_t foreground = 0;
    std::uint32_t background = 0;
    bool blink = false;
    friend bool operator==(const RenderedCell&, const RenderedCell&) = default;
};

using RenderedScreen = std::array<RenderedCell, screen_cell_count>;

struct ColumnRange {
    int first = 0;  // 0-based, inclusive
    int last = -1;  // empty when last < first
};

using ScreenDamage = std::array<ColumnRange, screen_rows>;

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
    return is_blank(wanted.glyph) || (shown.foreground == wanted.foreground && shown.blink == wanted.blink);
}

// The console's cells with the terminal colour each text colour is sent as.
void render_cells(RenderedScreen& rendered, const ScreenImage& cells, const std::array<std::uint32_t, 16>& colours);
// Each row's range of cells that would look different; with nothing shown
// yet (shown_known false) every cell. True when any cell differs.
bool find_damage(ScreenDamage& damage, const RenderedScreen& shown, const RenderedScreen& wanted, bool shown_known);
