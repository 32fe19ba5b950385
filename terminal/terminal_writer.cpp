#include "terminal/terminal_writer.h"

#include <string_view>
#include <vector>

#include "console/code_page_437.h"
#include "terminal/cursor_moves.h"
#include "terminal/size_notice.h"

namespace {

constexpr std::string_view begin_batch = "\x1b[?2026h";  // synchronized output
constexpr std::string_view end_batch = "\x1b[?2026l";
// Frames smaller than this reach the terminal in one read and are shown
// whole anyway: they need neither the batch nor the hidden cursor.
constexpr std::size_t batch_threshold = 512;
// Every cell moved to, recoloured in full and given a 4-byte glyph, with
// room over for the cursor, the palette and the batch around it.
constexpr std::size_t largest_frame_bytes = screen_cell_count * 64 + 1024;

void move_to(TerminalWriter& writer, std::string& out, int column, int row)
{
    if (writer.at_column == column && writer.at_row == row)
        return;
    out += cheapest_move(writer.at_column, writer.at_row, column, row).view();
    writer.at_column = column;
    writer.at_row = row;
}

std::size_t utf8_size(char32_t glyph)
{
    return glyph < 0x80 ? 1 : glyph < 0x800 ? 2 : glyph < 0x10000 ? 3 : 4;
}

// Cells between the terminal's cursor and the next cell to draw on its row
// that would look no different written again with the pen it holds: when
// they take fewer bytes than the move over them, they are written instead.
bool write_over_gap(TerminalWriter& writer, std::string& out, int column, int row, std::size_t move_bytes)
{
    if (!writer.screen_known || writer.at_row != row || writer.at_column == 0 || writer.at_column >= column)
        return false;
    const auto row_start = static_cast<std::size_t>((row - 1) * screen_columns);
    std::size_t bytes = 0;
    for (int gap = writer.at_column; gap < column && bytes < move_bytes; ++gap) {
        const RenderedCell& shown = writer.front[row_start + static_cast<std::size_t>(gap - 1)];
        if (!shows_the_same_under_pen(writer.pen, shown))
            return false;
        bytes += utf8_size(shown.glyph);
    }
    if (bytes >= move_bytes)
        return false;
    for (int gap = writer.at_column; gap < column; ++gap)
        append_utf8(out, writer.front[row_start + static_cast<std::size_t>(gap - 1)].glyph);
    writer.at_column = column;
    return true;
}

// To the next cell to draw: over a short gap, or by the cheapest move.
void advance_to(TerminalWriter& writer, std::string& out, int column, int row)
{
    if (writer.at_column == column && writer.at_row == row)
        return;
    const ShortSequence move = cheapest_move(writer.at_column, writer.at_row, column, row);
    if (write_over_gap(writer, out, column, row, move.size))
        return;
    out += move.view();
    writer.at_column = column;
    writer.at_row = row;
}

void set_cursor_visible(TerminalWriter& writer, std::string& out, bool visible)
{
    if (writer.cursor_visibility_known && writer.cursor_visible == visible)
        return;
    out += visible ? "\x1b[?25h" : "\x1b[?25l";
    writer.cursor_visibility_known = true;
    writer.cursor_visible = visible;
}

void draw_damaged_cells(TerminalWriter& writer, std::string& out)
{
    for (int row = 0; row < screen_rows; ++row) {
        const ColumnRange range = writer.damage[static_cast<std::size_t>(row)];
        for (int column = range.first; column <= range.last; ++column) {
            const auto i = static_cast<std::size_t>(row * screen_columns + column);
            const RenderedCell& cell = writer.back[i];
            if (writer.screen_known && looks_the_same(writer.front[i], cell))
                continue;
            advance_to(writer, out, column + 1, row + 1);
            pen_to(writer.pen, writer.mode, out, cell);
            append_utf8(out, cell.glyph);
            writer.front[i] = cell;
            // After the last column the terminal waits to wrap: where its
            // cursor is then differs between terminals.
            writer.at_column = column + 1 < screen_columns ? column + 2 : 0;
        }
    }
}

void place_cursor(TerminalWriter& writer, std::string& out, const CursorState& cursor)
{
    if (!cursor.shown()) {
        set_cursor_visible(writer, out, false);
        return;
    }
    move_to(writer, out, cursor.column, cursor.row);
    if (!writer.cursor_shape_set) {
        // A steady underline; the Linux console has its own sequence for it.
        out += writer.mode == ColourMode::linux_console ? "\x1b[?2c" : "\x1b[4 q";
        writer.cursor_shape_set = true;
    }
    set_cursor_visible(writer, out, true);
}

void clear_terminal(TerminalWriter& writer, std::string& out)
{
    out += "\x1b[0m\x1b[H\x1b[2J";
    writer.pen = SgrPen{};
    writer.pen.known = true;
    writer.at_column = 1;
    writer.at_row = 1;
}

}  // namespace

void writer_start(TerminalWriter& writer, ColourMode mode)
{
    writer = TerminalWriter{};
    writer.mode = mode;
    writer.frame.reserve(largest_frame_bytes);
    writer.output.reserve(largest_frame_bytes);
}

void writer_forget_screen(TerminalWriter& writer)
{
    writer.screen_known = false;
    writer.pen = SgrPen{};
    writer.at_column = writer.at_row = 0;
    writer.cursor_visibility_known = false;
    writer.cursor_shape_set = false;
    writer.linux_palette.known = false;
}

void writer_draw(TerminalWriter& writer, const ScreenImage& cells, const TextPalette& palette,
                 const CursorState& cursor)
{
    std::string& body = writer.frame;
    body.clear();
    if (writer.mode == ColourMode::linux_console)
        send_linux_palette(writer.linux_palette, body, palette);
    render_cells(writer.back, cells, terminal_colours(writer.mode, palette));
    const bool fresh = !writer.screen_known;
    const bool cells_changed = find_damage(writer.damage, writer.front, writer.back, writer.screen_known);
    if (cells_changed) {
        if (fresh)
            clear_terminal(writer, body);
        draw_damaged_cells(writer, body);
        writer.screen_known = true;
    }
    const bool batched = cells_changed && (fresh || body.size() >= batch_threshold);
    std::string& out = writer.output;
    if (batched) {
        out += begin_batch;
        set_cursor_visible(writer, out, false);  // not seen flying over the screen
    }
    out += body;
    place_cursor(writer, out, cursor);
    if (batched)
        out += end_batch;
}

void writer_bell(TerminalWriter& writer)
{
    writer.output += '\a';
}

void writer_draw_size_notice(TerminalWriter& writer, int columns, int rows)
{
    writer_forget_screen(writer);
    std::string out;
    if (writer.mode == ColourMode::linux_console)
        out += linux_palette_reset;  // a faded palette would dim the notice too
    clear_terminal(writer, out);
    set_cursor_visible(writer, out, false);
    const std::vector<std::string> lines = size_notice_lines(columns, rows);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        move_to(writer, out, 1, static_cast<int>(i) + 1);
        out += lines[i];
        writer.at_column = 0;
    }
    // The shell's prompt goes below the notice if the program ends meanwhile.
    if (static_cast<int>(lines.size()) < rows)
        move_to(writer, out, 1, static_cast<int>(lines.size()) + 1);
    writer.output += begin_batch;
    writer.output += out;
    writer.output += end_batch;
    writer.screen_known = false;
}

void writer_leave(TerminalWriter& writer)
{
    if (writer.mode == ColourMode::linux_console)
        writer.output += linux_palette_reset;  // the console's own palette back
    writer.output += "\x1b[0m";
    writer.output += writer.mode == ColourMode::linux_console ? "\x1b[?0c" : "\x1b[0 q";
    writer.output += "\x1b[?25h";
    const int column = writer.at_column;
    const int row = writer.at_row;
    writer_forget_screen(writer);
    writer.at_column = column;
    writer.at_row = row;
}
