#include "bench/frame_bytes.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "console/code_page_437.h"
#include "terminal/terminal_writer.h"

namespace {

[[noreturn]] void pipe_failed()
{
    std::perror("bench: pipe");
    std::exit(1);
}

std::size_t drain(int fd, std::size_t expected)
{
    std::array<char, 65536> buffer{};
    std::size_t got = 0;
    while (got < expected) {
        const ssize_t count = read(fd, buffer.data(), std::min(buffer.size(), expected - got));
        if (count <= 0)
            pipe_failed();
        got += static_cast<std::size_t>(count);
    }
    return got;
}

std::size_t draw_and_count(TerminalWriter& writer, const ConsoleFrame& frame)
{
    writer_draw(writer, frame.cells, frame.palette, frame.cursor);
    const std::size_t bytes = bytes_through_pipe(writer.output);
    writer.output.clear();
    return bytes;
}

// --- the bound ---

struct ShownCell {
    char32_t glyph = U' ';
    Rgb8 foreground{};
    Rgb8 background{};
};

Rgb8 rgb_of(const DacColour& colour)
{
    return {dac_component_8bit(colour.red), dac_component_8bit(colour.green), dac_component_8bit(colour.blue)};
}

ShownCell shown_cell(const ConsoleFrame& frame, std::size_t cell)
{
    const std::uint8_t code = frame.cells[2 * cell];
    const Attribute attribute = frame.cells[2 * cell + 1];
    return {code == 0 ? U' ' : cp437_to_unicode(code), rgb_of(frame.palette.current[attribute & 15]),
            rgb_of(frame.palette.current[(attribute >> 4) & 7])};
}

bool looks_changed(const ShownCell& before, const ShownCell& after)
{
    return before.glyph != after.glyph || !(before.background == after.background) ||
           (!is_blank(after.glyph) && !(before.foreground == after.foreground));
}

std::size_t digits(int number)
{
    return number >= 100 ? 3 : number >= 10 ? 2 : 1;
}

std::size_t rgb_parameter_bytes(Rgb8 colour)  // "38;2;R;G;B"
{
    return 5 + digits(colour.red) + 1 + digits(colour.green) + 1 + digits(colour.blue);
}

std::size_t utf8_bytes(char32_t glyph)
{
    return glyph < 0x80 ? 1 : glyph < 0x800 ? 2 : glyph < 0x10000 ? 3 : 4;
}

// CSI, the number unless it is the default 1, the final byte.
std::size_t relative_move_bytes(int count)
{
    return count == 1 ? 3 : 3 + digits(count);
}

std::size_t absolute_move_bytes(int column, int row)  // CUP
{
    if (column == 1)
        return row == 1 ? 3 : 3 + digits(row);
    return 4 + digits(row) + digits(column);
}

// Along one row: CR, CHA, forward, or back by BS or CUB.
std::size_t horizontal_move_bytes(int from_column, int to_column)
{
    if (from_column == to_column)
        return 0;
    std::size_t best = to_column == 1 ? 1 : 3 + digits(to_column);
    if (to_column > from_column)
        best = std::min(best, relative_move_bytes(to_column - from_column));
    else
        best = std::min({best, static_cast<std::size_t>(from_column - to_column), relative_move_bytes(from_column - to_column)});
    return best;
}

// Down by LF or CUD, up by CUU, or VPA.
std::size_t vertical_move_bytes(int from_row, int to_row)
{
    if (from_row == to_row)
        return 0;
    const std::size_t line_position = 3 + digits(to_row);  // VPA
    if (to_row > from_row)
        return std::min({line_position, static_cast<std::size_t>(to_row - from_row), relative_move_bytes(to_row - from_row)});
    return std::min(line_position, relative_move_bytes(from_row - to_row));
}

// from_column 0: the column is not known (the cursor waits to wrap after
// the last column), so only moves that do not start from it count.
std::size_t shortest_move_bytes(int from_column, int from_row, int to_column, int to_row)
{
    std::size_t best = absolute_move_bytes(to_column, to_row);
    // CR first, then down or up, then along the row.
    best = std::min(best, 1 + vertical_move_bytes(from_row, to_row) + horizontal_move_bytes(1, to_column));
    if (from_column != 0)
        best = std::min(best, vertical_move_bytes(from_row, to_row) + horizontal_move_bytes(from_column, to_column));
    return best;
}

}  // namespace

std::size_t bytes_through_pipe(std::string_view bytes)
{
    int ends[2] = {-1, -1};
    if (pipe(ends) != 0)
        pipe_failed();
    std::size_t counted = 0;
    while (!bytes.empty()) {
        const ssize_t written = write(ends[1], bytes.data(), std::min<std::size_t>(bytes.size(), 32768));
        if (written <= 0)
            pipe_failed();
        counted += drain(ends[0], static_cast<std::size_t>(written));
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    close(ends[0]);
    close(ends[1]);
    return counted;
}

std::vector<std::size_t> ours_bytes_per_frame(const std::vector<ConsoleFrame>& frames, ColourMode mode)
{
    TerminalWriter writer{};
    writer_start(writer, mode);
    std::vector<std::size_t> bytes;
    bytes.reserve(frames.size());
    for (const ConsoleFrame& frame : frames)
        bytes.push_back(draw_and_count(writer, frame));
    return bytes;
}

std::size_t ours_fresh_draw_bytes(const ConsoleFrame& frame, ColourMode mode)
{
    TerminalWriter writer{};
    writer_start(writer, mode);
    return draw_and_count(writer, frame);
}

std::size_t fade_step_bound(const ConsoleFrame& before, const ConsoleFrame& after)
{
    std::size_t bound = 0;
    bool any = false;
    int column = 0;  // after the last changed cell
    int row = 0;
    ShownCell pen{};
    bool foreground_set = false;
    for (std::size_t cell = 0; cell < static_cast<std::size_t>(screen_cell_count); ++cell) {
        const ShownCell was = shown_cell(before, cell);
        const ShownCell now = shown_cell(after, cell);
        if (!looks_changed(was, now))
            continue;
        const int cell_column = static_cast<int>(cell % screen_columns) + 1;
        const int cell_row = static_cast<int>(cell / screen_columns) + 1;
        bound += utf8_bytes(now.glyph);
        const bool set_foreground = !is_blank(now.glyph) && (!foreground_set || !(pen.foreground == now.foreground));
        const bool set_background = !any || !(pen.background == now.background);
        if (set_foreground || set_background)  // CSI, the parameters, 'm'
            bound += 3 + (set_foreground ? rgb_parameter_bytes(now.foreground) : 0) +
                     (set_background ? rgb_parameter_bytes(now.background) : 0) +
                     (set_foreground && set_background ? 1 : 0);
        if (!any)
            bound += absolute_move_bytes(cell_column, cell_row);
        else if (!(cell_row == row && cell_column == column))
            bound += shortest_move_bytes(column, row, cell_column, cell_row);
        if (set_foreground)
            pen.foreground = now.foreground;
        if (set_background)
            pen.background = now.background;
        foreground_set = foreground_set || set_foreground;
        any = true;
        column = cell_column < screen_columns ? cell_column + 1 : 0;
        row = cell_row;
    }
    return bound;
}

std::size_t median(std::vector<std::size_t> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}
