#include "bench/frame_bytes.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>

#include "console/code_page_437.h"
#include "terminal/output/terminal_writer.h"

namespace {

[[noreturn]] void pipe_failed()
{
    std::perror("bench: pipe");
    std::exit(1);
}

// Asks for no more than is still expected: the write end stays open, so one read too many would
// block instead of reporting the end.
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
    // Keeps this frame's bytes out of the next count, as the same writer may draw again.
    writer.output.clear();
    return bytes;
}

// On an 80 by 25 terminal.
void start_writer(TerminalWriter& writer, ColourMode mode, bool erases_with_pen)
{
    WriterOptions options{};
    options.erases_with_pen = erases_with_pen;
    writer_start(writer, mode, options);
    writer_take_size(writer, screen_columns, screen_rows);
}

// --- the bounds ---

struct ShownCell {
    char32_t glyph = U' ';
    Rgb8 foreground{};
    Rgb8 background{};
};

// A blank, a glyph in its background's colour among them, shows as a space.
ShownCell shown_cell(const ConsoleFrame& frame, std::size_t cell)
{
    const std::uint8_t code = frame.cells[2 * cell];
    const Attribute attribute = frame.cells[2 * cell + 1];
    ShownCell shown{code == 0 ? U' ' : cp437_to_unicode(code), rgb8_of(frame.palette.current[attribute & 15]),
                    rgb8_of(frame.palette.current[(attribute >> 4) & 7])};
    if (is_blank(shown.glyph) || shown.foreground == shown.background)
        shown = {U' ', shown.background, shown.background};
    return shown;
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

// Black takes 10 bytes, white at 255 in each component 16. A background, with 48 in place of 38,
// is just as long.
std::size_t rgb_parameter_bytes(Rgb8 colour)  // "38;2;R;G;B"
{
    return 5 + digits(colour.red) + 1 + digits(colour.green) + 1 + digits(colour.blue);
}

std::size_t utf8_bytes(char32_t glyph)
{
    return glyph < 0x80 ? 1 : glyph < 0x800 ? 2 : glyph < 0x10000 ? 3 : 4;
}

std::uint32_t packed(Rgb8 colour)
{
    return (std::uint32_t{colour.red} << 16) | (std::uint32_t{colour.green} << 8) | colour.blue;
}

Rgb8 unpacked(std::uint32_t colour)
{
    return {static_cast<std::uint8_t>(colour >> 16), static_cast<std::uint8_t>(colour >> 8),
            static_cast<std::uint8_t>(colour)};
}

}  // namespace

std::size_t bytes_through_pipe(std::string_view bytes)
{
    int ends[2] = {-1, -1};
    if (pipe(ends) != 0)
        pipe_failed();
    std::size_t counted = 0;
    while (!bytes.empty()) {
        // One thread both writes and reads, so a piece must fit in the pipe's buffer or the write
        // would block for good. 70000 bytes go as 32768, 32768 and 4464 if each write is taken
        // whole.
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

std::vector<std::size_t> ours_bytes_per_frame(const std::vector<ConsoleFrame>& frames, ColourMode mode,
                                              bool erases_with_pen)
{
    TerminalWriter writer{};
    start_writer(writer, mode, erases_with_pen);
    std::vector<std::size_t> bytes;
    bytes.reserve(frames.size());
    for (const ConsoleFrame& frame : frames)
        bytes.push_back(draw_and_count(writer, frame));
    return bytes;
}

std::size_t ours_fresh_draw_bytes(const ConsoleFrame& frame, ColourMode mode, bool erases_with_pen)
{
    TerminalWriter writer{};
    start_writer(writer, mode, erases_with_pen);
    return draw_and_count(writer, frame);
}

namespace {

// What a run of `span` cells that show `look` costs at least: a blank's
// run a byte (erased, or moved over once the screen is erased), a glyph's
// its UTF-8 bytes a cell, or once and then repeated (REP, CSI b).
std::size_t run_bytes(const ShownCell& look, std::size_t span)
{
    if (is_blank(look.glyph))
        return 1;
    const std::size_t glyph = utf8_bytes(look.glyph);
    return std::min(span * glyph, glyph + 3);
}

}  // namespace

std::size_t fade_step_bound(const ConsoleFrame& before, const ConsoleFrame& after)
{
    std::set<std::pair<std::uint32_t, std::uint32_t>> pairs;  // foreground and background of changed glyphs
    std::set<std::uint32_t> blank_backgrounds;                // what changed blanks need: a background alone
    std::size_t runs = 0;                                     // the runs and the moves between them
    ShownCell run_look{};                                     // what the run's cells show
    std::size_t span = 0;                                     // the run's cells so far; 0: none
    std::size_t bridged = 0;  // cells since its last changed one that already show what it writes
    bool after_gap = false;   // cells not to be drawn since the last run
    for (std::size_t cell = 0; cell < static_cast<std::size_t>(screen_cell_count); ++cell) {
        const ShownCell was = shown_cell(before, cell);
        const ShownCell now = shown_cell(after, cell);
        if (!looks_changed(was, now)) {
            if (span > 0 && !looks_changed(now, run_look)) {
                ++bridged;  // may be written again within the run
            } else if (span > 0) {
                runs += run_bytes(run_look, span);
                span = 0;
            }
            after_gap = true;
            continue;
        }
        if (is_blank(now.glyph))
            blank_backgrounds.insert(packed(now.background));
        else
            pairs.insert({packed(now.foreground), packed(now.background)});
        if (span > 0 && !looks_changed(run_look, now) && !looks_changed(now, run_look)) {
            span += bridged + 1;
            bridged = 0;
            after_gap = false;
            continue;
        }
        const bool first = span == 0 && runs == 0;
        if (span > 0)
            runs += run_bytes(run_look, span);
        runs += after_gap && !first ? 1 : 0;  // the move to the new run
        run_look = now;
        span = 1;
        bridged = 0;
        after_gap = false;
    }
    if (span > 0)
        runs += run_bytes(run_look, span);
    // CSI, the parameters of one colour, 'm'. A blank rides on the SGR of
    // any pair with its background.
    std::vector<std::size_t> sgrs;
    std::set<std::uint32_t> pair_backgrounds;
    for (const auto& [foreground, background] : pairs) {
        sgrs.push_back(3 +
                       std::min(rgb_parameter_bytes(unpacked(foreground)), rgb_parameter_bytes(unpacked(background))));
        pair_backgrounds.insert(background);
    }
    for (std::uint32_t background : blank_backgrounds)
        if (pair_backgrounds.count(background) == 0)
            sgrs.push_back(3 + rgb_parameter_bytes(unpacked(background)));
    std::size_t bound = runs;
    for (std::size_t bytes : sgrs)
        bound += bytes;
    if (!sgrs.empty())
        bound -= *std::max_element(sgrs.begin(), sgrs.end());
    return bound;
}

std::size_t palette_fade_step_limit(const ConsoleFrame& before, const ConsoleFrame& after)
{
    std::uint16_t shown = 0;
    for (std::size_t cell = 0; cell < static_cast<std::size_t>(screen_cell_count); ++cell) {
        const std::uint8_t code = after.cells[2 * cell];
        const Attribute attribute = after.cells[2 * cell + 1];
        shown = static_cast<std::uint16_t>(shown | (1u << ((attribute >> 4) & 7)));
        const bool under_cursor = static_cast<int>(cell) == cursor_cell(after.cursor);  // shows its foreground too
        if (under_cursor || (code != 0 && !is_blank(cp437_to_unicode(code))))
            shown = static_cast<std::uint16_t>(shown | (1u << (attribute & 15)));
    }
    std::size_t limit = 0;
    for (int colour = 0; colour < 16; ++colour) {
        const auto c = static_cast<std::size_t>(colour);
        // An entry counts once, however many cells show it: 14 bytes when its number has one
        // digit, 15 with two.
        if (((shown >> colour) & 1) != 0 && !(before.palette.current[c] == after.palette.current[c]))
            limit += 13 + digits(ansi_colour_of(colour));  // ESC ] 4 ; n ; # rrggbb BEL
    }
    return limit;
}

// Takes a copy, so sorting leaves the caller's order alone. With an even count it returns the
// upper of the middle two: for 64 values, the 33rd smallest.
std::size_t median(std::vector<std::size_t> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}
