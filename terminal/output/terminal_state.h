// The terminal's own state as the writer changes it and gives it back,
// shared only inside terminal/output: the writer's rooms draw through it.
// The cursor's visibility, place, shape and colour; the palette entries
// sent with a frame and given back; autowrap; the synchronized-output
// batch. What the program changed is noted in TerminalWriter::changes, and
// TerminalWriter::leave_changed says when the leave's bytes change with it.
// The public end of it (the leave, the fault's end, the size given back)
// is declared in terminal_writer.h.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "terminal/output/terminal_writer.h"

inline constexpr std::string_view begin_batch = "\x1b[?2026h";  // synchronized output
inline constexpr std::string_view end_batch = "\x1b[?2026l";

void set_cursor_visible(TerminalWriter& writer, std::string& out, bool visible);
// The cursor after a frame: hidden, or at its cell, shown, in the PC's
// shape where the terminal lets it be given back, in `colour`.
void place_cursor(TerminalWriter& writer, std::string& out, const CursorState& cursor, Rgb8 colour);
// The colour the cell at `at` shows its foreground in, as the terminal
// draws it where the writer knows that colour, else as the DAC shows it.
Rgb8 foreground_shown(const TerminalWriter& writer, const ScreenImage& cells, const TextPalette& palette, int at);

// The palette entries cells show: every background, and the foregrounds
// that can be seen.
std::uint16_t entries_shown(const RenderedScreen& screen);
// Palette mode's changes of the frame.
void send_terminal_palette(TerminalWriter& writer, std::string& out, const TextPalette& palette);
// The Linux console's palette changes of the frame: the cells that are to
// show a changed entry are stale until drawn again. (A cell that shows one
// and is to show another colour is damaged anyway.)
void send_console_palette(TerminalWriter& writer, std::string& out, const TextPalette& palette);
// Stale cells are damaged whatever they look like. True when any is.
bool add_stale_cells(TerminalWriter& writer);
// The palette changes of the frame; on the Linux console, the cells that
// show a changed entry join the damage.
bool send_palette(TerminalWriter& writer, std::string& out, const TextPalette& palette);
// The terminal's own palette back: on the Linux console all of it, in
// palette mode the entries the program changed.
void give_back_palette(const TerminalWriter& writer, std::string& out);

// Autowrap off before the first cell where the terminal would wrap at its
// last column at once; the leave turns it on again.
void turn_autowrap_off(TerminalWriter& writer, std::string& out);
