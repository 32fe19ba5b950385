#include "terminal/output/terminal_state.h"

#include "console/numbers.h"
#include "terminal/output/frame_cells.h"

namespace {

constexpr char cancel = '\x18';  // CAN: ends any sequence cut short

// A change of the terminal's own: what the leave sends changes with it.
void note_change(TerminalWriter& writer, bool& changed)
{
    writer.leave_changed = writer.leave_changed || !changed;
    changed = true;
}

// The PC's cursor, a steady underline in the colour of the cell under it,
// where the terminal has said what its cursor's shape and colour are, so
// that both can be given back. Without its colour an underline in the
// terminal's own can vanish on the program's cells (mlterm draws it in its
// foreground, black on black), where its own cursor, which most terminals
// draw in the cell's colours reversed, stays in view.
bool draws_pc_cursor(const WriterOptions& options)
{
    return options.cursor_shape >= 0 && options.cursor_colour_reported;
}

void set_cursor_shape(TerminalWriter& writer, std::string& out)
{
    if (writer.options.linux_dialect) {
        out += "\x1b[?2c";  // the Linux console's own sequence for an underline
    } else if (draws_pc_cursor(writer.options)) {
        out += "\x1b[4 q";
        note_change(writer, writer.changes.cursor_shape);
    }
}

// The terminal draws its cursor in the colour the PC draws it in: the
// foreground of the cell under it (OSC 12), where it said its own.
void set_cursor_colour(TerminalWriter& writer, std::string& out, Rgb8 colour)
{
    if (!writer.options.cursor_colour_reported || (writer.cursor_colour_known && writer.cursor_colour == colour))
        return;
    out += "\x1b]12;#";
    for (std::uint8_t component : {colour.red, colour.green, colour.blue})
        append_hexadecimal(out, component, 2);
    out += osc_end;
    writer.cursor_colour_known = true;
    writer.cursor_colour = colour;
    note_change(writer, writer.changes.cursor_colour);
}

// Palette mode's entries sent join those the end gives back.
void note_palette_changes(TerminalWriter& writer)
{
    std::uint16_t changed = writer.changes.palette_entries;
    for (std::size_t entry = 0; entry < writer.osc_palette.known.size(); ++entry)
        if (writer.osc_palette.known[entry])
            changed = static_cast<std::uint16_t>(changed | (1u << entry));
    writer.leave_changed = writer.leave_changed || changed != writer.changes.palette_entries;
    writer.changes.palette_entries = changed;
}

// The cursor's shape and colour as the terminal had them. The Linux
// console's default shape is its own, whatever the program set.
void give_back_cursor(const TerminalWriter& writer, std::string& out)
{
    if (writer.options.linux_dialect) {
        out += "\x1b[?0c";
        return;
    }
    if (writer.changes.cursor_shape) {
        out += "\x1b[";
        append_decimal(out, static_cast<std::uint64_t>(writer.options.cursor_shape));
        out += " q";
    }
    // Its own colour rather than the one it reported: VTE and alacritty
    // report a stand-in where they draw the cursor in the cell's colours.
    if (writer.changes.cursor_colour) {
        out += "\x1b]112";
        out += osc_end;
    }
}

// CSI 8 ; rows ; columns t
void append_size_request(std::string& out, int columns, int rows)
{
    out += "\x1b[8;";
    append_decimal(out, static_cast<std::uint64_t>(rows));
    out += ';';
    append_decimal(out, static_cast<std::uint64_t>(columns));
    out += 't';
}

// The terminal as the shell had it: its own palette, colours, cursor style
// and size, the cursor shown.
void append_leave(const TerminalWriter& writer, std::string& out)
{
    give_back_palette(writer, out);
    out += "\x1b[0m";
    if (writer.changes.autowrap)
        out += "\x1b[?7h";
    give_back_cursor(writer, out);
    if (writer.changes.size_columns > 0)
        append_size_request(out, writer.changes.size_columns, writer.changes.size_rows);
    out += "\x1b[?25h";
}

// Any sequence cut short ended, and the batch it may have been in closed.
void append_cancel(const TerminalWriter& writer, std::string& out)
{
    out += cancel;
    if (!writer.options.linux_dialect)
        out += end_batch;
}

}  // namespace

void set_cursor_visible(TerminalWriter& writer, std::string& out, bool visible)
{
    if (writer.cursor_visibility_known && writer.cursor_visible == visible)
        return;
    out += visible ? "\x1b[?25h" : "\x1b[?25l";
    writer.cursor_visibility_known = true;
    writer.cursor_visible = visible;
}

void place_cursor(TerminalWriter& writer, std::string& out, const CursorState& cursor, Rgb8 colour)
{
    if (!cursor.shown()) {
        set_cursor_visible(writer, out, false);
        return;
    }
    move_to(writer.shown, out, cursor.column, cursor.row);
    if (!writer.cursor_shape_set) {
        set_cursor_shape(writer, out);
        writer.cursor_shape_set = true;
    }
    set_cursor_colour(writer, out, colour);
    set_cursor_visible(writer, out, true);
}

Rgb8 foreground_shown(const TerminalWriter& writer, const ScreenImage& cells, const TextPalette& palette, int at)
{
    const std::uint32_t sent = writer.back[static_cast<std::size_t>(at)].foreground;
    if (writer.mode == ColourMode::true_colour)
        return {static_cast<std::uint8_t>(sent >> 16), static_cast<std::uint8_t>(sent >> 8),
                static_cast<std::uint8_t>(sent)};
    if (writer.mode == ColourMode::palette_256 && sent >= 16)
        return palette_256_colour(static_cast<int>(sent));
    const std::uint8_t attribute = cells[static_cast<std::size_t>(at) * 2 + 1];
    return rgb8_of(palette.current[attribute & 15u]);
}

std::uint16_t entries_shown(const RenderedScreen& screen)
{
    std::uint16_t used = 0;
    for (const RenderedCell& cell : screen) {
        used = static_cast<std::uint16_t>(used | (1u << (cell.background & 15)));
        if (cell.foreground_shows)
            used = static_cast<std::uint16_t>(used | (1u << (cell.foreground & 15)));
    }
    return used;
}

void send_terminal_palette(TerminalWriter& writer, std::string& out, const TextPalette& palette)
{
    if (writer.mode != ColourMode::terminal_palette)
        return;
    send_osc_palette(writer.osc_palette, out, palette, entries_shown(writer.back), writer.options.osc);
    note_palette_changes(writer);
}

void send_console_palette(TerminalWriter& writer, std::string& out, const TextPalette& palette)
{
    if (writer.mode != ColourMode::linux_console)
        return;
    const std::uint16_t changed = send_linux_palette(writer.linux_palette, out, palette);
    if (writer.screen_known)
        damage_cells_showing(writer.shown.stale, writer.back, changed);
}

bool add_stale_cells(TerminalWriter& writer)
{
    bool any = false;
    for (std::size_t i = 0; i < writer.damage.size(); ++i) {
        writer.damage[i] = writer.damage[i] || writer.shown.stale[i];
        any = any || writer.shown.stale[i];
    }
    return any;
}

bool send_palette(TerminalWriter& writer, std::string& out, const TextPalette& palette)
{
    send_terminal_palette(writer, out, palette);
    send_console_palette(writer, out, palette);
    return add_stale_cells(writer);
}

void give_back_palette(const TerminalWriter& writer, std::string& out)
{
    if (writer.run_mode == ColourMode::linux_console)
        out += linux_palette_reset;
    if (writer.run_mode == ColourMode::terminal_palette)
        append_palette_restore(out, writer.options.palette_reported, writer.changes.palette_entries,
                               writer.options.osc);
}

void turn_autowrap_off(TerminalWriter& writer, std::string& out)
{
    if (!writer.options.autowrap_off || writer.autowrap_shown_off)
        return;
    out += "\x1b[?7l";
    writer.autowrap_shown_off = true;
    note_change(writer, writer.changes.autowrap);
}

void writer_leave(TerminalWriter& writer)
{
    append_leave(writer, writer.output);
    writer.autowrap_shown_off = false;
    const int column = writer.shown.at_column;
    const int row = writer.shown.at_row;
    writer_forget_screen(writer);
    writer.mode = writer.run_mode;
    writer.shown.at_column = column;
    writer.shown.at_row = row;
}

void writer_cancel_and_leave(TerminalWriter& writer)
{
    append_cancel(writer, writer.output);
    writer_leave(writer);
    writer.shown.at_column = writer.shown.at_row = 0;
}

void writer_given_back(TerminalWriter& writer)
{
    writer.changes = TerminalChanges{};
    writer.leave_changed = true;
}

bool writer_ask_for_size(TerminalWriter& writer, int columns, int rows)
{
    if (writer.options.linux_dialect || writer.options.no_size_request)
        return false;
    append_size_request(writer.output, columns, rows);
    return true;
}

void writer_give_back_size(TerminalWriter& writer, int columns, int rows)
{
    if (writer.changes.size_columns == columns && writer.changes.size_rows == rows)
        return;
    writer.changes.size_columns = columns;
    writer.changes.size_rows = rows;
    writer.leave_changed = true;
}

std::string writer_fault_end(const TerminalWriter& writer)
{
    std::string end;
    writer_append_fault_end(writer, end);
    return end;
}

void writer_append_fault_end(const TerminalWriter& writer, std::string& out)
{
    append_cancel(writer, out);
    append_leave(writer, out);
    out += "\r\n";
}

bool writer_take_leave_changed(TerminalWriter& writer)
{
    const bool changed = writer.leave_changed;
    writer.leave_changed = false;
    return changed;
}
