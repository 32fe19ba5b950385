/*
 * Assembles the bytes of a frame or of the size notice and appends them to writer.output. A
 * frame's cells are encoded into writer.frame first, because their size helps decide on batching
 * and the batch opening must come before them. writer.shown moves on as bytes are produced, so
 * they must reach the terminal in order; writer.screen_known tells whether the next frame builds
 * on it or clears first.
 */
#include "terminal/output/terminal_writer.h"

#include <vector>

#include "terminal/output/frame_cells.h"
#include "terminal/output/size_notice.h"
#include "terminal/output/terminal_state.h"

void writer_draw(TerminalWriter& writer, const ScreenImage& cells, const TextPalette& palette,
                 const CursorState& cursor)
{
    std::string& body = writer.frame;
    const auto [cursor_at, fresh, damaged] = start_frame(writer, cells, palette, cursor);
    bool cells_changed = damaged;
    // The call stands left of the || so that the palette is sent even when cells are already
    // damaged.
    cells_changed = send_palette(writer, body, palette) || cells_changed;
    if (cells_changed) {
        if (fresh)
            clear_terminal(writer, body);
        draw_damaged_cells(writer, body);
        writer.screen_known = true;
    }
    const bool batched = cells_changed && (fresh || body.size() >= batch_threshold) && !writer.options.linux_dialect;
    std::string& out = writer.output;
    if (cells_changed)
        turn_autowrap_off(writer, out);
    if (batched) {
        out += begin_batch;
        set_cursor_visible(writer, out, false);  // not seen flying over the screen
    }
    out += body;
    // Placed after the body, since drawing leaves the cursor at its last cell, and also done when
    // no cell changed.
    place_cursor(writer, out, cursor, cursor_at >= 0 ? foreground_shown(writer, cells, palette, cursor_at) : Rgb8{});
    if (batched)
        out += end_batch;
}

void writer_draw_size_notice(TerminalWriter& writer, int columns, int rows)
{
    std::string out;
    give_back_palette(writer, out);  // a faded palette would dim the notice too
    // Keeps the fact that entries were changed, as the next line empties their mask.
    writer.leave_changed = writer.leave_changed || writer.changes.palette_entries != 0;
    writer.changes.palette_entries = 0;
    writer_forget_screen(writer);
    clear_terminal(writer, out);
    set_cursor_visible(writer, out, false);
    const std::vector<std::string> lines = size_notice_lines(columns, rows);
    turn_autowrap_off(writer, out);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        move_to(writer.shown, out, 1, static_cast<int>(i) + 1);
        append_text(out, lines[i], writer.options.glyphs);
        // Column 0 marks the cursor as unknown after the text, so the next move_to sends an
        // absolute move.
        writer.shown.at_column = 0;
    }
    // The shell's prompt goes below the notice if the program ends meanwhile.
    if (static_cast<int>(lines.size()) < rows)
        move_to(writer.shown, out, 1, static_cast<int>(lines.size()) + 1);
    const bool batched = !writer.options.linux_dialect;
    if (batched)
        writer.output += begin_batch;
    writer.output += out;
    if (batched)
        writer.output += end_batch;
    // The notice now covers the screen: the next writer_draw starts fresh and clears it.
    writer.screen_known = false;
}

void writer_draw_to_leave(TerminalWriter& writer, const ScreenImage& cells, const TextPalette& palette,
                          const CursorState& cursor)
{
    if (writer.mode == ColourMode::terminal_palette) {
        // Every cell again, in colours of its own rather than entries.
        writer.mode = writer.options.direct_mode;
        for (RenderedCell& cell : writer.shown.front)
            cell.glyph = 0;
        writer.shown.pen.known = false;
    }
    writer_draw(writer, cells, palette, cursor);
}
