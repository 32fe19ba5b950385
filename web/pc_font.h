// The PC's character shapes: 256 glyphs of 16 rows, one byte a row, the
// leftmost pixel in the top bit, in code page 437 order.
#pragma once

#include <array>
#include <cstdint>

inline constexpr int glyph_rows = 16;
using PcFont = std::array<std::uint8_t, 256 * glyph_rows>;

// Read at build time from the console font the system installs.
extern const PcFont pc_font;
