// What a terminal shows, checked against what the PC screen should show
// there: glyphs and colours cell by cell, as the differences a failing test
// prints. Colours are the PC's 16 text colours at full brightness.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "tests/terminal_harness.h"

// The 16 text colours as the PC's default DAC shows them, 6-bit components
// scaled to 8 bits (42 -> 170, 21 -> 85, 63 -> 255).
Rgb pc_colour(int colour);

// Checks the cells from (column, row) against a text in one colour; a
// blank's foreground does not show, so only its background is checked.
// Empty when all match, else what differs.
std::string cells_difference(const PtyTerminal& terminal, int column, int row, const std::vector<std::string>& glyphs,
                             const std::vector<int>& foregrounds, int background);
std::string plain_difference(const PtyTerminal& terminal, int column, int row, const std::string& text, int foreground,
                             int background);
// A text with caret colour codes ("^15s^09e"), ASCII only, as the cells it
// shows: each character in the colour of the last code before it.
std::string coded_difference(const PtyTerminal& terminal, int column, int row, const std::string& coded,
                             int colour_before, int background);

// Every cell's glyph, row by row; a cell never written is a blank.
using GlyphGrid = std::vector<std::string>;
GlyphGrid glyph_grid(const PtyTerminal& terminal);
// The cells where two grids differ, outside row `row` from `first` to `last`.
std::string grid_difference(const GlyphGrid& before, const GlyphGrid& now, int row, int first, int last);

// What the program sent since `from` that is not plain drawing (modes,
// strings, other controls) nor the status request after a frame, and the
// terminal properties it set besides the cursor's; empty when there is none.
std::string unexpected_sequences(const std::vector<std::string>& sequences, std::size_t from);
std::string unexpected_properties(const std::vector<std::string>& changes, std::size_t from);
