// The cells of a frame, shared only inside terminal/output: the writer's
// rooms draw through it. Which cells go out, in which order (screen order
// or colour by colour, whichever is fewer bytes), and as which bytes: a
// short gap written over rather than moved past, a run of blanks of one
// background erased, the screen erased whole first where that is shorter.
// What the terminal shows (TerminalWriter::shown) moves on with each byte.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "terminal/output/terminal_writer.h"

// Frames smaller than this reach the terminal in one read and are shown
// whole anyway: they need neither the batch nor the hidden cursor.
inline constexpr std::size_t batch_threshold = 512;

// A frame begun, whole or in pieces: its body emptied, the screen rendered
// into the back buffer, its damage against what the terminal shows found.
struct FrameStart {
    int cursor_at = -1;  // the cell under the cursor; -1 where it is hidden
    bool fresh = false;  // the terminal's screen not known: cleared first
    bool cells_changed = false;
};
FrameStart start_frame(TerminalWriter& writer, const ScreenImage& cells, const TextPalette& palette,
                       const CursorState& cursor);

// The cursor to (column, row), 1-based, by the cheapest move.
void move_to(DrawState& state, std::string& out, int column, int row);

// How a frame's damaged cells were drawn.
struct DrawWay {
    bool erased = false;  // onto the screen erased whole first
    std::uint32_t background = 0;
    bool by_colour = false;
};

// The damaged cells into `out` by whichever way takes fewer bytes: onto
// the terminal as it is, or, where it can, onto its screen erased whole in
// the background of most blanks first; the terminal's state moved on to
// match. The damage is left as it was.
DrawWay draw_damaged_cells(TerminalWriter& writer, std::string& out);
// As many of the damaged cells as fit in `limit` bytes of `out`, drawn the
// way that takes fewest for all of them; true when all were drawn. The
// cells not drawn keep what the terminal shows, and stay damaged.
bool draw_damaged_cells_within(TerminalWriter& writer, std::string& out, std::size_t limit);
// The terminal cleared in its own colours, the cursor at the top left:
// every cell of the screen is then to be drawn.
void clear_terminal(TerminalWriter& writer, std::string& out);
