// The same recorded frames drawn by the system's ncursesw into a
// pseudo-terminal of 80x25 with TERM=xterm-256color, each cell in the
// 256-colour entry our writer picks for it (or with TERM=xterm-direct in its
// 24-bit colours), and the bytes counted frame by frame on the other side.
#pragma once

#include <cstddef>
#include <vector>

#include "bench/recorded_run.h"

struct NcursesBytes {
    std::size_t title_draw = 0;          // the title frame onto a fresh screen
    std::vector<std::size_t> per_frame;  // every frame in turn on one screen
};

NcursesBytes ncurses_bytes(const std::vector<ConsoleFrame>& frames, std::size_t title_frame);

// Frames first .. first + count - 1 drawn by ncurses with TERM=xterm-direct,
// each cell in its 24-bit colours, after frame first - 1: the bytes of each.
std::vector<std::size_t> ncurses_direct_step_bytes(const std::vector<ConsoleFrame>& frames, std::size_t first,
                                                   std::size_t count);
