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

// Every frame drawn in turn by one writer, as the program draws them; the
// first onto a terminal it has not drawn on yet.
std::vector<std::size_t> ours_bytes_per_frame(const std::vector<ConsoleFrame>& frames, ColourMode mode);
// One frame drawn whole onto a terminal the writer has not drawn on yet.
std::size_t ours_fresh_draw_bytes(const ConsoleFrame& frame, ColourMode mode);

// The lower bound of one step in 24-bit colour: the UTF-8 bytes of the
// glyphs of the cells whose shown colour changed; for each run of equal
// colours among them the shortest SGR that sets what differs from the run
// before; and the shortest cursor move wherever a changed cell does not
// follow on from the one before.
std::size_t fade_step_bound(const ConsoleFrame& before, const ConsoleFrame& after);

std::size_t median(std::vector<std::size_t> values);
