/*
 * Starts the writer, marks what it knows of the terminal as lost, and queues short messages. The
 * functions here draw nothing: they clear flags and remembered state that the next draw compares
 * against, or append to output. writer_start must come first, as it replaces the whole state; of
 * these functions it alone discards the noted changes, the others keep or add to them.
 */
#include "terminal/output/terminal_writer.h"

namespace {

// Every cell moved to, recoloured in full and given a 4-byte glyph, with
// room over for the cursor, the palette and the batch around it.
constexpr std::size_t largest_frame_bytes = screen_cell_count * 64 + 1024;

}  // namespace

void writer_start(TerminalWriter& writer, ColourMode mode, const WriterOptions& options)
{
    // The reset comes before the reserves, since the assignment may drop room the strings already
    // had.
    writer = TerminalWriter{};
    writer.mode = mode;
    writer.run_mode = mode;
    writer.options = options;
    writer.changes.palette_entries = options.palette_changed;
    writer.rows_body.reserve(largest_frame_bytes);
    writer.colours_body.reserve(largest_frame_bytes);
    writer.erasing_body.reserve(largest_frame_bytes);
    writer.plain_body.reserve(largest_frame_bytes);
    writer.palette_tail.reserve(256);
    writer.frame.reserve(largest_frame_bytes);
    writer.output.reserve(largest_frame_bytes);
}

void writer_forget_screen(TerminalWriter& writer)
{
    writer.screen_known = false;
    writer.shown.pen = SgrPen{};
    writer.shown.at_column = writer.shown.at_row = 0;
    writer.cursor_visibility_known = false;
    writer.cursor_shape_set = false;
    writer.cursor_colour_known = false;
    writer.linux_palette.known = false;
    writer.osc_palette.known.fill(false);
}

void writer_take_size(TerminalWriter& writer, int columns, int rows)
{
    writer.terminal_columns = columns;
    writer.terminal_rows = rows;
}

void writer_take_options(TerminalWriter& writer, const WriterOptions& options)
{
    writer.options = options;
    // Added, not assigned: with entry 4 noted before (0x10) and entry 1 in the new options (0x02)
    // the mask becomes 0x12, and both are given back.
    writer.changes.palette_entries |= options.palette_changed;
    writer.leave_changed = true;  // the end gives back what the new options say
    writer.cursor_shape_set = false;
    writer.cursor_colour_known = false;
}

void writer_change_mode(TerminalWriter& writer, ColourMode mode, const WriterOptions& options)
{
    writer.mode = mode;
    writer.run_mode = mode;
    writer_take_options(writer, options);
    // render_cells never yields glyph 0, so every cell compares as different, while screen_known
    // stays as it was and causes no clear.
    for (RenderedCell& cell : writer.shown.front)
        cell.glyph = 0;  // not known: drawn again
    writer.shown.pen.known = false;
    writer.linux_palette.known = false;
    writer.osc_palette.known.fill(false);
}

void writer_bell(TerminalWriter& writer)
{
    writer.output += '\a';
}

void writer_request_status(TerminalWriter& writer)
{
    writer.output += "\x1b[5n";
}

void writer_message_line(TerminalWriter& writer, std::string_view line)
{
    if (line.empty())
        return;
    writer.output += line;
    writer.output += "\r\n";
}
