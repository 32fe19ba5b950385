#include "terminal/output/terminal_writer.h"

#include <algorithm>
#include <string_view>
#include <vector>

#include "console/numbers.h"
#include "terminal/output/cursor_moves.h"
#include "terminal/output/size_notice.h"

namespace {

constexpr std::string_view begin_batch = "\x1b[?2026h";  // synchronized output
constexpr std::string_view end_batch = "\x1b[?2026l";
constexpr char cancel = '\x18';  // CAN: ends any sequence cut short
// Frames smaller than this reach the terminal in one read and are shown
// whole anyway: they need neither the batch nor the hidden cursor.
constexpr std::size_t batch_threshold = 512;
// Every cell moved to, recoloured in full and given a 4-byte glyph, with
// room over for the cursor, the palette and the batch around it.
constexpr std::size_t largest_frame_bytes = screen_cell_count * 64 + 1024;
// Beyond this many colours in one frame, ordering by colour cannot win.
constexpr std::size_t most_colour_groups = 64;
// The most one cell or one erased run can take: the move to it (CUP), a
// full SGR (reset, intensity, two 24-bit colours, blink), a 4-byte glyph.
constexpr std::size_t largest_step_bytes = 64;
constexpr std::size_t smallest_piece = 256;
// The most the cursor takes after a frame: its move, shape, colour and
// being shown.
constexpr std::size_t largest_cursor_bytes = 40;

std::size_t cell_index(int column, int row)
{
    return static_cast<std::size_t>((row - 1) * screen_columns + column - 1);
}

void move_to(DrawState& state, std::string& out, int column, int row)
{
    if (state.at_column == column && state.at_row == row)
        return;
    out += cheapest_move(state.at_column, state.at_row, column, row).view();
    state.at_column = column;
    state.at_row = row;
}

// Cells between the terminal's cursor and the next cell to draw on its row
// that are not to be drawn themselves and would look no different written
// again with the pen it holds: when they take fewer bytes than the move
// over them, they are written instead.
bool write_over_gap(const TerminalWriter& writer, DrawState& state, std::string& out, int column, int row,
                    std::size_t move_bytes)
{
    if (!writer.screen_known || state.at_row != row || state.at_column == 0 || state.at_column >= column)
        return false;
    std::size_t bytes = 0;
    for (int gap = state.at_column; gap < column && bytes < move_bytes; ++gap) {
        const std::size_t i = cell_index(gap, row);
        if (writer.damage[i] || !shows_the_same_under_pen(state.pen, state.front[i], writer.back[i]))
            return false;
        bytes += glyph_size(state.front[i].glyph, writer.options.glyphs);
    }
    if (bytes >= move_bytes)
        return false;
    for (int gap = state.at_column; gap < column; ++gap) {
        RenderedCell& shown = state.front[cell_index(gap, row)];
        append_glyph(out, shown.glyph, writer.options.glyphs);
        shown.foreground = foreground_written(state.pen, shown);
    }
    state.at_column = column;
    return true;
}

// To the next cell to draw: over a short gap, or by the cheapest move.
void advance_to(const TerminalWriter& writer, DrawState& state, std::string& out, int column, int row)
{
    if (state.at_column == column && state.at_row == row)
        return;
    const ShortSequence move = cheapest_move(state.at_column, state.at_row, column, row);
    if (write_over_gap(writer, state, out, column, row, move.size))
        return;
    out += move.view();
    state.at_column = column;
    state.at_row = row;
}

// A blank of this background, as an erase in the pen's colours leaves it:
// its foreground is not known.
RenderedCell erased_cell(std::uint32_t background)
{
    RenderedCell cell{};
    cell.glyph = U' ';
    cell.foreground = unknown_colour;
    cell.background = background;
    return cell;
}

bool is_erasable(const RenderedCell& cell, std::uint32_t background)
{
    return cell.glyph == U' ' && !cell.foreground_shows && cell.background == background;
}

bool erases_to_row_end(const TerminalWriter& writer)
{
    return writer.options.erases_with_pen && writer.terminal_columns == screen_columns;
}

// The run of blanks of one background that starts at the k-th cell of
// `order`, as long as its cells to draw come next in `order` (cells between
// them that show such a blank already may join it): erased in the pen's
// background (ECH, or EL where it ends the terminal's row) where that is
// shorter than writing it and moving on past it. The number of cells of
// `order` it drew; 0 when it is written instead.
std::size_t erase_run(const TerminalWriter& writer, DrawState& state, const std::uint16_t* order, std::size_t count,
                      std::size_t k, std::string& out)
{
    const std::size_t first = order[k];
    const std::uint32_t background = writer.back[first].background;
    if (!writer.options.erases_with_pen || !is_erasable(writer.back[first], background))
        return 0;
    const int column = static_cast<int>(first % screen_columns) + 1;
    const int row = static_cast<int>(first / screen_columns) + 1;
    std::size_t drawn = 0;
    int end = column;      // one past the last cell to draw in the run
    int reached = column;  // one past the last cell it may take in
    for (int c = column; c <= screen_columns; ++c, reached = c) {
        const std::size_t i = cell_index(c, row);
        if (!is_erasable(writer.back[i], background))
            break;
        if (writer.damage[i]) {
            if (k + drawn >= count || order[k + drawn] != i)
                break;
            ++drawn;
            end = c + 1;
        } else if (!looks_the_same(state.front[i], writer.back[i])) {
            break;
        }
    }
    const bool to_row_end = reached > screen_columns && erases_to_row_end(writer);
    const int length = end - column;
    const std::size_t erase_bytes = to_row_end ? 3 : length == 1 ? 3 : 3 + decimal(std::uint64_t(length)).size;
    const std::size_t move_past = to_row_end ? 0 : erase_bytes;  // about a CUF over the run
    if (erase_bytes + move_past >= static_cast<std::size_t>(length))
        return 0;
    advance_to(writer, state, out, column, row);
    pen_to(state.pen, writer.mode, out, writer.back[first]);
    if (to_row_end) {
        out += "\x1b[K";
    } else {
        out += "\x1b[";
        if (length != 1)
            append_decimal(out, static_cast<std::uint64_t>(length));
        out += 'X';
    }
    for (int c = column; c < (to_row_end ? reached : end); ++c) {
        state.front[cell_index(c, row)] = erased_cell(background);
        state.stale[cell_index(c, row)] = false;
    }
    return drawn;  // the cursor stays at the run's first cell
}

// The cells in `order`, each after the move and the colours it needs, as
// long as `out` stays within `limit` bytes; how many were drawn.
std::size_t encode_cells(const TerminalWriter& writer, DrawState& state, const std::uint16_t* order, std::size_t count,
                         std::string& out, std::size_t limit = std::string::npos)
{
    std::size_t k = 0;
    for (; k < count && out.size() + largest_step_bytes <= limit; ++k) {
        if (const std::size_t erased = erase_run(writer, state, order, count, k, out); erased > 0) {
            k += erased - 1;
            continue;
        }
        const std::size_t i = order[k];
        const int column = static_cast<int>(i % screen_columns) + 1;
        const int row = static_cast<int>(i / screen_columns) + 1;
        const RenderedCell& cell = writer.back[i];
        advance_to(writer, state, out, column, row);
        pen_to(state.pen, writer.mode, out, cell, writer.options.fbterm_colours);
        append_glyph(out, cell.glyph, writer.options.glyphs);
        state.front[i] = cell;
        state.front[i].foreground = foreground_written(state.pen, cell);
        state.stale[i] = false;
        // After the last column the terminal waits to wrap: where its
        // cursor is then differs between terminals.
        state.at_column = column < screen_columns ? column + 1 : 0;
    }
    return k;
}

// The pen a cell needs: a blank whose foreground does not show goes with
// any pen of its background.
bool same_colours(const RenderedCell& a, const RenderedCell& b)
{
    return a.foreground == b.foreground && a.background == b.background && a.blink == b.blink;
}

bool pen_holds(const SgrPen& pen, const RenderedCell& leader)
{
    return pen.known && pen.background_set && pen.background == leader.background &&
           (!leader.foreground_shows ||
            (pen.foreground_set && pen.foreground == leader.foreground && pen.blink == leader.blink));
}

// Where a cell goes when the frame is drawn colour by colour: cells that
// show their foreground lead the groups; a blank joins the group of its
// background and its own foreground if there is one (so that it carries
// that foreground should the cursor come to it), else any of its
// background, else leads one of its own.
bool joins_group(const RenderedCell& leader, const RenderedCell& cell, bool same_foreground)
{
    if (cell.foreground_shows)
        return leader.foreground_shows && same_colours(leader, cell);
    return leader.background == cell.background && (!same_foreground || leader.foreground == cell.foreground);
}

// The changed cells colour by colour, each colour's cells in screen order:
// first the colour the pen already holds, last the colour of the last
// changed cell, so that the pen is left as drawing in screen order would
// leave it. False when there are too many colours for it to pay.
bool order_by_colour(TerminalWriter& writer, std::size_t count, const SgrPen& pen)
{
    std::array<std::uint16_t, most_colour_groups> leaders{};  // the first cell of each colour
    std::array<std::uint16_t, most_colour_groups + 1> starts{};
    std::array<std::uint8_t, screen_cell_count> group_of{};
    std::size_t groups = 0;
    for (int pass = 0; pass < 2; ++pass) {
        for (std::size_t k = 0; k < count; ++k) {
            const std::uint16_t i = writer.row_order[k];
            const RenderedCell& cell = writer.back[i];
            if (cell.foreground_shows != (pass == 0))
                continue;
            std::size_t g = 0;
            while (g < groups && !joins_group(writer.back[leaders[g]], cell, true))
                ++g;
            if (g == groups && !cell.foreground_shows) {
                g = 0;
                while (g < groups && !joins_group(writer.back[leaders[g]], cell, false))
                    ++g;
            }
            if (g == groups) {
                if (groups == most_colour_groups)
                    return false;
                leaders[groups++] = i;
            }
            group_of[i] = static_cast<std::uint8_t>(g);
        }
    }
    std::array<std::uint8_t, most_colour_groups> rank{};
    std::size_t first = 0;
    while (first < groups && !pen_holds(pen, writer.back[leaders[first]]))
        ++first;
    const std::size_t last = group_of[writer.row_order[count - 1]];
    std::uint8_t next = 0;
    if (first < groups)
        rank[first] = next++;
    for (std::size_t g = 0; g < groups; ++g)
        if (g != first && g != last)
            rank[g] = next++;
    if (last != first)
        rank[last] = next;
    for (std::size_t k = 0; k < count; ++k)
        ++starts[rank[group_of[writer.row_order[k]]] + 1u];
    for (std::size_t g = 0; g < groups; ++g)
        starts[g + 1] = static_cast<std::uint16_t>(starts[g + 1] + starts[g]);
    for (std::size_t k = 0; k < count; ++k) {
        const std::uint16_t i = writer.row_order[k];
        writer.colour_order[starts[rank[group_of[i]]]++] = i;
    }
    return true;
}

// The damaged cells, in screen order; how many.
std::size_t collect_damage(TerminalWriter& writer)
{
    std::size_t count = 0;
    for (std::size_t i = 0; i < writer.damage.size(); ++i)
        if (writer.damage[i])
            writer.row_order[count++] = static_cast<std::uint16_t>(i);
    return count;
}

// The damaged cells drawn from `start` in whichever order takes fewer
// bytes, into `out`; `end` (which may be `start`) is left as they leave
// the terminal.
bool encode_shorter(TerminalWriter& writer, const DrawState& start, std::string& out, DrawState& end)
{
    const std::size_t count = collect_damage(writer);
    writer.by_rows = start;
    writer.rows_body.clear();
    encode_cells(writer, writer.by_rows, writer.row_order.data(), count, writer.rows_body);
    bool colours_shorter = false;
    if (count > 1 && order_by_colour(writer, count, start.pen)) {
        writer.by_colours = start;
        writer.colours_body.clear();
        encode_cells(writer, writer.by_colours, writer.colour_order.data(), count, writer.colours_body);
        colours_shorter = writer.colours_body.size() < writer.rows_body.size();
    }
    out += colours_shorter ? writer.colours_body : writer.rows_body;
    end = colours_shorter ? writer.by_colours : writer.by_rows;
    return colours_shorter;
}

// The whole screen can be erased in the pen's background: the terminal
// fills erased cells with it, and is as wide as the screen, so that an
// erase ends where the screen does.
bool erases_screen(const TerminalWriter& writer)
{
    return erases_to_row_end(writer) && writer.terminal_rows >= screen_rows;
}

// The background of most of the blanks to show; false when none is.
bool commonest_blank_background(const RenderedScreen& screen, std::uint32_t& background)
{
    std::array<std::uint32_t, 16> colours{};
    std::array<int, 16> counts{};
    std::size_t kinds = 0;
    for (const RenderedCell& cell : screen) {
        if (!is_erasable(cell, cell.background))
            continue;
        std::size_t k = 0;
        while (k < kinds && colours[k] != cell.background)
            ++k;
        if (k == kinds) {
            if (kinds == colours.size())
                continue;  // a rare colour: not the commonest
            colours[kinds++] = cell.background;
        }
        ++counts[k];
    }
    if (kinds == 0)
        return false;
    const auto commonest = std::max_element(counts.begin(), counts.begin() + static_cast<std::ptrdiff_t>(kinds));
    background = colours[static_cast<std::size_t>(commonest - counts.begin())];
    return true;
}

// Every cell of the screen erased to a blank of `background`: from the top
// left to the end of the terminal (ED 0) where it has the screen's rows,
// else from its top left to the screen's last cell (ED 1). Neither moves
// the cursor, nor scrolls what the terminal showed into its history, as
// some terminals do with ED 2.
void erase_screen(const TerminalWriter& writer, DrawState& state, std::string& out, std::uint32_t background)
{
    pen_to(state.pen, writer.mode, out, erased_cell(background));
    if (writer.terminal_rows == screen_rows) {
        move_to(state, out, 1, 1);
        out += "\x1b[J";
    } else {
        move_to(state, out, screen_columns, screen_rows);
        out += "\x1b[1J";
    }
    state.front.fill(erased_cell(background));
    state.stale.fill(false);
}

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
DrawWay draw_damaged_cells(TerminalWriter& writer, std::string& out)
{
    DrawWay plain{};
    std::uint32_t background = 0;
    if (!erases_screen(writer) || !commonest_blank_background(writer.back, background)) {
        plain.by_colour = encode_shorter(writer, writer.shown, out, writer.shown);
        return plain;
    }
    DrawWay erasing{true, background, false};
    writer.erasing = writer.shown;
    writer.erasing_body.clear();
    erase_screen(writer, writer.erasing, writer.erasing_body, background);
    writer.damage_kept = writer.damage;
    find_damage(writer.damage, writer.erasing.front, writer.back, true);
    erasing.by_colour = encode_shorter(writer, writer.erasing, writer.erasing_body, writer.erasing);
    writer.damage = writer.damage_kept;
    writer.plain_body.clear();
    plain.by_colour = encode_shorter(writer, writer.shown, writer.plain_body, writer.plain);
    const bool erasing_shorter = writer.erasing_body.size() < writer.plain_body.size();
    out += erasing_shorter ? writer.erasing_body : writer.plain_body;
    writer.shown = erasing_shorter ? writer.erasing : writer.plain;
    return erasing_shorter ? erasing : plain;
}

// As many of the damaged cells as fit in `limit` bytes of `out`, drawn the
// way that takes fewest for all of them; true when all were drawn. The
// cells not drawn keep what the terminal shows, and stay damaged.
bool draw_damaged_cells_within(TerminalWriter& writer, std::string& out, std::size_t limit)
{
    const std::size_t start = out.size();
    writer.piece_start = writer.shown;
    writer.damage_kept = writer.damage;
    const DrawWay way = draw_damaged_cells(writer, out);
    if (out.size() <= limit)
        return true;
    out.resize(start);
    writer.shown = writer.piece_start;
    if (way.erased) {
        erase_screen(writer, writer.shown, out, way.background);
        find_damage(writer.damage, writer.shown.front, writer.back, true);
    }
    const std::size_t count = collect_damage(writer);
    const bool by_colour = way.by_colour && order_by_colour(writer, count, writer.shown.pen);
    const std::uint16_t* order = by_colour ? writer.colour_order.data() : writer.row_order.data();
    const std::size_t drawn = encode_cells(writer, writer.shown, order, count, out, limit);
    writer.damage = writer.damage_kept;
    return drawn == count;
}

void set_cursor_visible(TerminalWriter& writer, std::string& out, bool visible)
{
    if (writer.cursor_visibility_known && writer.cursor_visible == visible)
        return;
    out += visible ? "\x1b[?25h" : "\x1b[?25l";
    writer.cursor_visibility_known = true;
    writer.cursor_visible = visible;
}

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

// The colour the cell at `at` shows its foreground in, as the terminal
// draws it where the writer knows that colour, else as the DAC shows it.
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

void clear_terminal(TerminalWriter& writer, std::string& out)
{
    out += "\x1b[0m\x1b[H\x1b[2J";
    for (RenderedCell& cell : writer.shown.front)
        cell.glyph = 0;  // blanks of the terminal's own colours: none of the screen's
    writer.shown.stale.fill(false);
    writer.shown.pen = SgrPen{};
    writer.shown.pen.known = true;
    writer.shown.at_column = 1;
    writer.shown.at_row = 1;
}

// The palette entries cells show: every background, and the foregrounds
// that can be seen.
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

// Palette mode's changes of the frame.
void send_terminal_palette(TerminalWriter& writer, std::string& out, const TextPalette& palette)
{
    if (writer.mode != ColourMode::terminal_palette)
        return;
    send_osc_palette(writer.osc_palette, out, palette, entries_shown(writer.back), writer.options.osc);
    note_palette_changes(writer);
}

// The Linux console's palette changes of the frame: the cells that are to
// show a changed entry are stale until drawn again. (A cell that shows one
// and is to show another colour is damaged anyway.)
void send_console_palette(TerminalWriter& writer, std::string& out, const TextPalette& palette)
{
    if (writer.mode != ColourMode::linux_console)
        return;
    const std::uint16_t changed = send_linux_palette(writer.linux_palette, out, palette);
    if (writer.screen_known)
        damage_cells_showing(writer.shown.stale, writer.back, changed);
}

// Stale cells are damaged whatever they look like. True when any is.
bool add_stale_cells(TerminalWriter& writer)
{
    bool any = false;
    for (std::size_t i = 0; i < writer.damage.size(); ++i) {
        writer.damage[i] = writer.damage[i] || writer.shown.stale[i];
        any = any || writer.shown.stale[i];
    }
    return any;
}

// The palette changes of the frame; on the Linux console, the cells that
// show a changed entry join the damage.
bool send_palette(TerminalWriter& writer, std::string& out, const TextPalette& palette)
{
    send_terminal_palette(writer, out, palette);
    send_console_palette(writer, out, palette);
    return add_stale_cells(writer);
}

// The terminal's own palette back: on the Linux console all of it, in
// palette mode the entries the program changed.
void give_back_palette(const TerminalWriter& writer, std::string& out)
{
    if (writer.run_mode == ColourMode::linux_console)
        out += linux_palette_reset;
    if (writer.run_mode == ColourMode::terminal_palette)
        append_palette_restore(out, writer.options.palette_reported, writer.changes.palette_entries,
                               writer.options.osc);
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

// Autowrap off before the first cell where the terminal would wrap at its
// last column at once; the leave turns it on again.
void turn_autowrap_off(TerminalWriter& writer, std::string& out)
{
    if (!writer.options.autowrap_off || writer.autowrap_shown_off)
        return;
    out += "\x1b[?7l";
    writer.autowrap_shown_off = true;
    note_change(writer, writer.changes.autowrap);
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

void writer_start(TerminalWriter& writer, ColourMode mode, const WriterOptions& options)
{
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
    for (RenderedCell& cell : writer.shown.front)
        cell.glyph = 0;  // not known: drawn again
    writer.shown.pen.known = false;
    writer.linux_palette.known = false;
    writer.osc_palette.known.fill(false);
}

void writer_draw(TerminalWriter& writer, const ScreenImage& cells, const TextPalette& palette,
                 const CursorState& cursor)
{
    std::string& body = writer.frame;
    body.clear();
    const int cursor_at = cursor_cell(cursor);
    render_cells(writer.back, cells, terminal_colours(writer.mode, palette), cursor_at);
    const bool fresh = !writer.screen_known;
    bool cells_changed = find_damage(writer.damage, writer.shown.front, writer.back, writer.screen_known);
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
    place_cursor(writer, out, cursor, cursor_at >= 0 ? foreground_shown(writer, cells, palette, cursor_at) : Rgb8{});
    if (batched)
        out += end_batch;
}

bool writer_draw_piece(TerminalWriter& writer, const ScreenImage& cells, const TextPalette& palette,
                       const CursorState& cursor, std::size_t most_bytes)
{
    const std::size_t budget = std::max(most_bytes, smallest_piece);
    const std::size_t limit = budget - begin_batch.size() - end_batch.size() - 6;  // and the cursor hidden
    std::string& body = writer.frame;
    body.clear();
    const int cursor_at = cursor_cell(cursor);
    render_cells(writer.back, cells, terminal_colours(writer.mode, palette), cursor_at);
    const bool fresh = !writer.screen_known;
    bool cells_changed = find_damage(writer.damage, writer.shown.front, writer.back, writer.screen_known);
    send_console_palette(writer, body, palette);
    cells_changed = add_stale_cells(writer) || cells_changed;
    bool cells_done = true;
    if (cells_changed) {
        if (fresh)
            clear_terminal(writer, body);
        cells_done = draw_damaged_cells_within(writer, body, limit);
        writer.screen_known = true;
    }
    // Palette mode's change, then the cursor, once every cell is drawn and
    // where they fit; else in the piece after.
    OscPalette palette_after = writer.osc_palette;
    writer.palette_tail.clear();
    if (writer.mode == ColourMode::terminal_palette)
        send_osc_palette(palette_after, writer.palette_tail, palette, entries_shown(writer.back), writer.options.osc);
    const bool finished = cells_done && body.size() + writer.palette_tail.size() + largest_cursor_bytes <= limit;
    if (finished)
        send_terminal_palette(writer, body, palette);
    const bool batched = !writer.options.linux_dialect &&
                         (writer.piece_due ||
                          (cells_changed && (fresh || !finished || body.size() >= batch_threshold)));
    std::string& out = writer.output;
    if (cells_changed)
        turn_autowrap_off(writer, out);  // 5 bytes, once a run: before the piece's batch
    if (batched) {
        out += begin_batch;
        set_cursor_visible(writer, out, false);
    }
    out += body;
    if (finished)
        place_cursor(writer, out, cursor,
                     cursor_at >= 0 ? foreground_shown(writer, cells, palette, cursor_at) : Rgb8{});
    if (batched)
        out += end_batch;
    writer.piece_due = !finished;
    return finished;
}

void writer_bell(TerminalWriter& writer)
{
    writer.output += '\a';
}

void writer_request_status(TerminalWriter& writer)
{
    writer.output += "\x1b[5n";
}

void writer_draw_size_notice(TerminalWriter& writer, int columns, int rows)
{
    std::string out;
    give_back_palette(writer, out);  // a faded palette would dim the notice too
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

void writer_message_line(TerminalWriter& writer, std::string_view line)
{
    if (line.empty())
        return;
    writer.output += line;
    writer.output += "\r\n";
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
