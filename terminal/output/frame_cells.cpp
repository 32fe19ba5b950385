#include "terminal/output/frame_cells.h"

#include <algorithm>

#include "console/numbers.h"
#include "terminal/output/cursor_moves.h"

namespace {

// Beyond this many colours in one frame, ordering by colour cannot win.
constexpr std::size_t most_colour_groups = 64;
// The most one cell or one erased run can take: the move to it (CUP), a
// full SGR (reset, intensity, two 24-bit colours, blink), a 4-byte glyph.
constexpr std::size_t largest_step_bytes = 64;

std::size_t cell_index(int column, int row)
{
    return static_cast<std::size_t>((row - 1) * screen_columns + column - 1);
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

}  // namespace

void move_to(DrawState& state, std::string& out, int column, int row)
{
    if (state.at_column == column && state.at_row == row)
        return;
    out += cheapest_move(state.at_column, state.at_row, column, row).view();
    state.at_column = column;
    state.at_row = row;
}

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

FrameStart start_frame(TerminalWriter& writer, const ScreenImage& cells, const TextPalette& palette,
                       const CursorState& cursor)
{
    writer.frame.clear();
    FrameStart start{};
    start.cursor_at = cursor_cell(cursor);
    render_cells(writer.back, cells, terminal_colours(writer.mode, palette), start.cursor_at);
    start.fresh = !writer.screen_known;
    start.cells_changed = find_damage(writer.damage, writer.shown.front, writer.back, writer.screen_known);
    return start;
}
