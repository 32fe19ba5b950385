// What drawing recorded frames costs in bytes: our terminal writer's output
// sent through a pipe and counted at the other end, and the least a writer
// could send for one fade step.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

#include "bench/recorded_run.h"
#include "terminal/colour_mode.h"

// Sends the bytes through a pipe and returns how many came out.
std::size_t bytes_through_pipe(std::string_view bytes);

// Every frame drawn in turn by one writer, as the program draws them, onto
// an 80 by 25 terminal; the first onto one it has not drawn on yet. Where
// the terminal erases with the pen (erases_with_pen in colour_mode.h), runs
// of blanks and the whole screen may be erased.
std::vector<std::size_t> ours_bytes_per_frame(const std::vector<ConsoleFrame>& frames, ColourMode mode,
                                              bool erases_with_pen = true);
// One frame drawn whole onto a terminal the writer has not drawn on yet.
std::size_t ours_fresh_draw_bytes(const ConsoleFrame& frame, ColourMode mode, bool erases_with_pen = true);

// The least any writer that colours cells with SGR can send for one step in
// 24-bit colour. Cells are taken in screen order; a run is cells that
// changed and show the same (a glyph in its colours, or a blank of one
// background, a glyph in its background's colour among them), with cells
// between them that already show that. A glyph's run costs its UTF-8 bytes
// a cell, or once and then repeated (REP, at least 3 bytes), whichever is
// less; a blank's run a byte (it may be erased, or moved over once the
// screen is erased); and one byte more to get to a run after cells that
// are not to be drawn (a move, or writing them again). Then for each
// distinct colour the cells need, the shortest SGR that can bring the pen
// to it (one of its two colours, the other held over), except for the
// dearest one, which the pen may already hold from the frame before.
std::size_t fade_step_bound(const ConsoleFrame& before, const ConsoleFrame& after);

// One step in palette mode done by OSC 4 alone: for each palette entry that
// cells show (a glyph's foreground, a background, the foreground of the cell
// under a shown cursor) and whose colour changed, one OSC 4 in its shortest form
// (ESC ] 4 ; entry ; #rrggbb BEL).
std::size_t palette_fade_step_limit(const ConsoleFrame& before, const ConsoleFrame& after);

std::size_t median(std::vector<std::size_t> values);
