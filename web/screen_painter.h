// The text screen as the VGA puts it out in 80x25 text mode: 720x400
// pixels, each cell 9 wide and 16 high, its glyph in its foreground colour
// on its background colour as the DAC shows them, the cursor's lines over
// its cell. Pure: frames in, pixels out.
//
// Only cells whose look changed are painted again: a fade step repaints the
// cells whose colours it changed and leaves blanks on black alone.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "console/console_frame.h"
#include "web/cursor_look.h"
#include "web/pc_font.h"

inline constexpr int cell_width = 9;  // the glyph's 8 pixels, then a ninth
inline constexpr int cell_height = glyph_rows;
inline constexpr int screen_width = screen_columns * cell_width;
inline constexpr int screen_height = screen_rows * cell_height;

// One pixel as a canvas takes it: the bytes red, green, blue, alpha.
using Pixel = std::uint32_t;
Pixel pixel_of(DacEntry colour);

// How one cell looks; what does not show is left out (the foreground of a
// blank, the background of a full block), so cells that look alike compare
// equal.
struct CellLook {
    std::uint8_t glyph = 0;
    Pixel ink = 0;    // the glyph's pixels and the cursor's lines
    Pixel paper = 0;  // the rest
    CursorLines cursor{};
    bool hollow = false;  // the cursor as the outline of its cell
    friend bool operator==(const CellLook&, const CellLook&) = default;
};

// The columns of one row that the last paint changed, 0-based.
struct RowDamage {
    int first = 0;
    int last = -1;
    bool none() const { return last < first; }
};

struct ScreenPainter {
    const PcFont* font = nullptr;
    std::array<bool, 256> inked{};    // the glyph sets a pixel
    std::array<bool, 256> papered{};  // the glyph leaves a pixel unset
    std::uint8_t blank = ' ';         // the glyph every blank one is shown as
    std::vector<Pixel> pixels;        // screen_width x screen_height, row after row
    std::array<CellLook, screen_columns * screen_rows> shown{};
    std::array<RowDamage, screen_rows> damage{};
    bool anything_shown = false;
};

// Nothing is shown yet: the first paint paints every cell.
void painter_start(ScreenPainter& painter, const PcFont& font);
// Paints the cells of `frame` that look different from what the pixels
// show, the cursor lit or dark; `damage` then says which ones. A screen
// without the focus shows a shown cursor steady and hollow, the outline of
// its cell, whatever its shape: the keys go elsewhere.
void painter_paint(ScreenPainter& painter, const ConsoleFrame& frame, bool cursor_lit, bool focused = true);
