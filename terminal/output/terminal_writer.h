// Turns the emulated screen into the bytes a terminal needs to show it.
// Pure: it appends to its output and never writes anywhere itself.
//
// Front and back buffer of rendered cells (glyph plus final colours): each
// draw renders the back buffer, finds the cells that changed, and sends only
// those and the colours that changed, remembering the last SGR and the
// terminal's cursor, each cursor move in its shortest form. A glyph in its
// background's colour is a blank of it; where the terminal fills erased
// cells with the pen's background, runs of blanks are erased, and the
// screen erased whole first where that is shorter. The changed cells go
// out in screen order or colour by colour, whichever is fewer bytes. A
// large frame goes out as one synchronized-output batch with the cursor
// hidden while it is drawn; a small one (a typed key, a prompt frame) as
// it is; over a slow link, in pieces (writer_draw_piece). In palette mode and on the Linux console a colour is a
// palette entry, and a fade changes the entries.
// The terminal's own settings the program changes (palette entries, the
// cursor's shape and colour, the window's size) it changes only where the
// terminal has said what they were, and gives back at every end exactly as
// they were, only those it changed.
// No byte of a glyph is ever a control code: every cell is sent as its code
// page 437 picture, in UTF-8 or, to a code page 437 terminal, as its byte
// (glyph_encoding.h), and the only control codes sent are ESC, BEL, NUL
// after a palette change (see osc_palette.h), and CR, LF and BS as cursor
// moves (cursor_moves.h); CAN only where the device cuts its output short
// (writer_cancel_and_leave) or a fault ends the program (writer_fault_end);
// CR LF at the end of those and of the message line.
// Once started the writer allocates nothing: its buffers are reserved for
// the largest frame there can be.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "console/console_frame.h"
#include "terminal/colour_mode.h"
#include "terminal/input/terminal_answers.h"
#include "terminal/output/glyph_encoding.h"
#include "terminal/output/linux_palette.h"
#include "terminal/output/osc_palette.h"
#include "terminal/output/screen_damage.h"
#include "terminal/output/sgr_encoding.h"

struct WriterOptions {
    // Palette mode: the direct colours the screen is drawn in once more when
    // the terminal is handed back, the entries as the terminal reported them
    // (each the program changed is set back to that colour), and those
    // changed before the writer started (the probe's).
    ColourMode direct_mode = ColourMode::palette_256;
    std::array<PaletteEntryAnswer, 16> palette_reported{};
    std::uint16_t palette_changed = 0;
    // The cursor as the terminal reported it at start-up: the shape that
    // gives it back (DECSCUSR's number; -1 where it did not say), and
    // whether it said its colour (OSC 12), which it then lets a program set
    // and reset (OSC 112).
    int cursor_shape = -1;
    bool cursor_colour_reported = false;
    // TERM names the Linux console: its own cursor-style sequence and no
    // synchronized output, which it does not know.
    bool linux_dialect = false;
    // The terminal fills the cells it erases (ED, EL, ECH) with the pen's
    // background (erases_with_pen in colour_mode.h): a run of blanks of one
    // colour is erased rather than written, and where the terminal is as
    // large as the screen, the screen erased whole.
    bool erases_with_pen = false;
    // How glyphs go out: UTF-8, or code page 437 bytes to a terminal that
    // shows those.
    GlyphEncoding glyphs = GlyphEncoding::utf8;
    // How the terminal takes palette commands: colours as rgb: (CTerm), one
    // entry a command (st).
    OscDialect osc{};
    // The terminal wraps as soon as its last column is written (CTerm), so
    // that the bottom right cell would scroll the screen: autowrap is off
    // (CSI ? 7 l) from the first draw, and on again (CSI ? 7 h) at every end.
    bool autowrap_off = false;
    // The terminal has no size request: CTerm takes CSI ... t as a colour.
    bool no_size_request = false;
    // fbterm: bright foregrounds and the 256 colours in its own sequences
    // (sgr_encoding.h), as it ignores SGR 90-97 and xterm's 38;5 and 48;5.
    bool fbterm_colours = false;
};

// What the program has changed of the terminal's own settings since they
// were last given back: what the next end gives back.
struct TerminalChanges {
    std::uint16_t palette_entries = 0;  // palette mode's, a bit per entry
    bool cursor_shape = false;
    bool cursor_colour = false;
    bool autowrap = false;  // turned off (WriterOptions::autowrap_off)
    int size_columns = 0;   // the size to give back; 0 by 0 for none
    int size_rows = 0;
};

// What the terminal shows, the pen it holds and where its cursor is.
struct DrawState {
    RenderedScreen front{};
    // Cells the Linux console shows in a palette entry's colour from before
    // the entry changed: it keeps the colour a cell was drawn in.
    ScreenDamage stale{};
    SgrPen pen{};
    int at_column = 0;  // 1-based; 0 when not known
    int at_row = 0;
};

struct TerminalWriter {
    ColourMode mode = ColourMode::basic_16;      // the colours cells are sent in now
    ColourMode run_mode = ColourMode::basic_16;  // the mode chosen at start
    WriterOptions options{};
    DrawState shown{};
    RenderedScreen back{};  // what the terminal is to show
    ScreenDamage damage{};
    int terminal_columns = 0;  // the terminal's size; 0 by 0 when not known
    int terminal_rows = 0;
    bool screen_known = false;  // false: clear the terminal and draw every cell
    bool cursor_visibility_known = false;
    bool cursor_visible = false;
    bool cursor_shape_set = false;
    bool cursor_colour_known = false;
    Rgb8 cursor_colour{};  // the cursor's colour last sent
    TerminalChanges changes{};
    bool autowrap_shown_off = false;  // CSI ? 7 l sent, and no leave since
    bool leave_changed = true;        // what a leave sends differs from when it was last asked
    LinuxPalette linux_palette{};     // the Linux console's entries last sent
    OscPalette osc_palette{};         // palette mode's entries last sent
    // Scratch for drawing a frame both ways and keeping the shorter.
    DrawState by_rows{};
    DrawState by_colours{};
    std::array<std::uint16_t, screen_cell_count> row_order{};
    std::array<std::uint16_t, screen_cell_count> colour_order{};
    std::string rows_body;
    std::string colours_body;
    // Scratch for drawing a frame onto the terminal as it is and onto its
    // screen erased whole, and keeping the shorter.
    DrawState plain{};
    DrawState erasing{};
    ScreenDamage damage_kept{};
    std::string plain_body;
    std::string erasing_body;
    DrawState piece_start{};   // the state a piece that does not fit is drawn again from
    bool piece_due = false;    // a frame is under way: pieces of it have gone, not the last
    std::string palette_tail;  // scratch: palette mode's change that goes with a frame's last piece
    std::string frame;         // the frame being drawn, before it joins the output
    std::string output;        // bytes for the terminal, in order
};

void writer_start(TerminalWriter& writer, ColourMode mode, const WriterOptions& options = {});
// The terminal's contents are lost (resized, resumed): the next draw clears
// it and draws everything again.
void writer_forget_screen(TerminalWriter& writer);
// The terminal's size (from the start, and after every change): whether an
// erase to the end of a row or of the screen ends where the screen does.
void writer_take_size(TerminalWriter& writer, int columns, int rows);
// What the terminal said of itself, come while the program runs: the next
// draw sets the cursor as they say, and the end gives back what they say.
void writer_take_options(TerminalWriter& writer, const WriterOptions& options);
// The colours cells are sent in change while the program runs (the
// terminal's answers came late): the next draw sends every cell again in
// them, over what the terminal shows, without clearing it.
void writer_change_mode(TerminalWriter& writer, ColourMode mode, const WriterOptions& options);
void writer_draw(TerminalWriter& writer, const ScreenImage& cells, const TextPalette& palette,
                 const CursorState& cursor);
// The screen drawn a piece at a time, for a link that carries only so much
// in a step's time: the next piece of at most `most_bytes` (256 at
// least) that brings the terminal towards the screen given, whole
// sequences and whole characters, each piece in a synchronized-output batch
// of its own where frames are batched. True once the terminal shows all of
// it: the palette (palette mode's) and the cursor go with that last piece.
// After each piece the writer knows exactly what the terminal shows, cell
// by cell; a newer screen given before the last piece is drawn as what
// differs from that, and the rest of the older one is never sent. The
// Linux console's palette changes go with the first piece, before the cells
// drawn again in them.
bool writer_draw_piece(TerminalWriter& writer, const ScreenImage& cells, const TextPalette& palette,
                       const CursorState& cursor, std::size_t most_bytes);
void writer_bell(TerminalWriter& writer);
// The request the device sends after each frame: the device status report
// (DSR, CSI 5 n), which every terminal answers (CSI 0 n, terminal_answers.h)
// once it has parsed all before it; the Linux console, tmux and GNU screen
// too, and none shows anything for it. 4 bytes, and 4 back: fewer than the
// device attributes, whose answer takes up to some 40.
void writer_request_status(TerminalWriter& writer);
// In place of the screen on a terminal too small for it, in the terminal's
// own palette.
void writer_draw_size_notice(TerminalWriter& writer, int columns, int rows);
// The last screen as it is to stay on the terminal: drawn like any other,
// but in palette mode once more in direct colours, so that it keeps its
// colours when the terminal gets its own palette back.
void writer_draw_to_leave(TerminalWriter& writer, const ScreenImage& cells, const TextPalette& palette,
                          const CursorState& cursor);
// Hands the terminal back to the shell: its own palette, colours and cursor
// style, the cursor shown where it is. The next draw starts afresh.
void writer_leave(TerminalWriter& writer);
// The bytes to send when what was still to go has been thrown away and the
// terminal may have stopped inside a sequence: CAN ends it, then the batch
// is closed and the terminal handed back as by writer_leave.
void writer_cancel_and_leave(TerminalWriter& writer);
// The line the program ends with (a runtime error), after the leave; none
// when empty.
void writer_message_line(TerminalWriter& writer, std::string_view line);
// The hand-back is over: what the program had changed of the terminal is
// its own again, and the next end gives back only what is changed after.
void writer_given_back(TerminalWriter& writer);

// Asks a terminal too small for the screen to become this size (CSI 8 ;
// rows ; columns t); false where it is not asked (the Linux console and
// CTerm have no such request).
bool writer_ask_for_size(TerminalWriter& writer, int columns, int rows);
// The size the terminal is given back at the end; 0 by 0 for none.
void writer_give_back_size(TerminalWriter& writer, int columns, int rows);

// What a fault sends, where nothing can be drawn any more: the same end as
// writer_cancel_and_leave's, then a line end, so that the shell's report
// starts a line of its own. It changes only as what the program has
// changed of the terminal does: writer_take_leave_changed says when.
std::string writer_fault_end(const TerminalWriter& writer);
void writer_append_fault_end(const TerminalWriter& writer, std::string& out);
// True once after the leave, and so the fault's end, has changed.
bool writer_take_leave_changed(TerminalWriter& writer);
