// Turns the emulated screen into the bytes a terminal needs to show it.
// Pure: it appends to its output and never writes anywhere itself.
//
// Front and back buffer of rendered cells (glyph plus final colours): each
// draw renders the back buffer, finds the changed range of each row, and
// sends only the cells and colours that changed, remembering the last SGR
// and the terminal's cursor, each cursor move in its shortest form. A large
// frame goes out as one synchronized-output batch with the cursor hidden
// while it is drawn; a small one (a typed key, a prompt frame) as it is.
// No byte of a glyph is ever a control code: every cell is sent as its code
// page 437 picture, and the only control codes sent are ESC and BEL.
// Once started the writer allocates nothing: its buffers are reserved for
// the largest frame there can be.
#pragma once

#include <string>

#include "console/console_frame.h"
#include "terminal/colour_mode.h"
#include "terminal/linux_palette.h"
#include "terminal/screen_damage.h"
#include "terminal/sgr_encoding.h"

struct TerminalWriter {
    ColourMode mode = ColourMode::basic_16;
    RenderedScreen front{};  // what the terminal shows
    RenderedScreen back{};   // what it is to show
    ScreenDamage damage{};
    bool screen_known = false;  // false: clear the terminal and draw every cell
    SgrPen pen{};
    int at_column = 0;  // the terminal's cursor, 1-based; 0 when not known
    int at_row = 0;
    bool cursor_visibility_known = false;
    bool cursor_visible = false;
    bool cursor_shape_set = false;
    LinuxPalette linux_palette{};  // the Linux console's entries last sent
    std::string frame;   // the frame being drawn, before it joins the output
    std::string output;  // bytes for the terminal, in order
};

void writer_start(TerminalWriter& writer, ColourMode mode);
// The terminal's contents are lost (resized, resumed): the next draw clears
// it and draws everything again.
void writer_forget_screen(TerminalWriter& writer);
void writer_draw(TerminalWriter& writer, const ScreenImage& cells, const TextPalette& palette,
                 const CursorState& cursor);
void writer_bell(TerminalWriter& writer);
// In place of the screen on a terminal too small for it.
void writer_draw_size_notice(TerminalWriter& writer, int columns, int rows);
// Hands the terminal back to the shell: its own palette, colours and cursor
// style, the cursor shown where it is. The next draw starts afresh.
void writer_leave(TerminalWriter& writer);
