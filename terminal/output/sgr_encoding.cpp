/*
 * Writes the sequences that take the terminal from the pen it holds to a cell's colours. pen_to
 * sends the change and records it in SgrPen; the other two public functions only read that record,
 * to tell whether a cell can be written again without a colour change and which foreground it is
 * left with. The record has to match what was sent, or later differences come out wrong.
 */
#include "terminal/output/sgr_encoding.h"

#include "console/numbers.h"

namespace {

void append_number(std::string& out, std::uint32_t number)
{
    append_decimal(out, number);
}

// In true colour 0x102030 becomes 38;2;16;32;48. In the sixteen-colour modes foreground 12 becomes
// 94 and background 4 becomes 44.
void append_colour(std::string& params, ColourMode mode, bool foreground, std::uint32_t colour)
{
    switch (mode) {
    case ColourMode::true_colour:
        params += foreground ? "38;2;" : "48;2;";
        append_number(params, colour >> 16);
        params += ';';
        append_number(params, (colour >> 8) & 0xFF);
        params += ';';
        append_number(params, colour & 0xFF);
        break;
    case ColourMode::palette_256:
        params += foreground ? "38;5;" : "48;5;";
        append_number(params, colour);
        break;
    case ColourMode::linux_console:
    case ColourMode::basic_16:
    case ColourMode::terminal_palette:
        // Backgrounds are 0..7 only; bright foregrounds are 90..97.
        append_number(params, foreground ? (colour < 8 ? 30 + colour : 90 + colour - 8) : 40 + (colour & 7));
        break;
    }
}

// fbterm ignores SGR 90-97 and takes xterm's 256-colour SGR for the Linux
// console's sequences: those colours go in its own ESC [ 1 ; n } (the
// foreground) and ESC [ 2 ; n } (the background).
bool in_fbterm_sequence(ColourMode mode, bool foreground, std::uint32_t colour)
{
    if (mode == ColourMode::palette_256)
        return true;
    return sixteen_colour_mode(mode) && foreground && colour >= 8;
}

void append_fbterm_colour(std::string& out, bool foreground, std::uint32_t colour)
{
    out += foreground ? "\x1b[1;" : "\x1b[2;";
    append_number(out, colour);
    out += '}';
}

}  // namespace

void pen_to(SgrPen& pen, ColourMode mode, std::string& out, const RenderedCell& cell, bool fbterm_colours)
{
    const bool reset = !pen.known;
    if (reset) {
        // The cleared record has neither colour set, so the background is sent even if it is 0,
        // and so is a foreground that shows.
        pen = SgrPen{};
        pen.known = true;
    }
    const bool shows = cell.foreground_shows;
    // A foreground that does not show is left out, so a blank between two words of one colour does
    // not make the pen change and change back.
    const bool foreground = shows && (!pen.foreground_set || pen.foreground != cell.foreground);
    const bool background = !pen.background_set || pen.background != cell.background;
    const bool blink = shows && !is_blank(cell.glyph) && pen.blink != cell.blink;
    const bool sixteen = sixteen_colour_mode(mode);
    if (!reset && !foreground && !background && !blink)
        return;
    const bool foreground_own = fbterm_colours && foreground && in_fbterm_sequence(mode, true, cell.foreground);
    const bool background_own = fbterm_colours && background && in_fbterm_sequence(mode, false, cell.background);
    const bool foreground_sgr = foreground && !foreground_own;
    // The intensity goes back ahead of the new colour: after foreground 12, foreground 4 is sent
    // as 22;34.
    const bool normal_intensity = foreground_sgr && sixteen && pen.bold_intensity && cell.foreground < 8;
    // Skipped when only fbterm's own sequences are needed, because an SGR without parameters would
    // reset the pen.
    if (reset || normal_intensity || foreground_sgr || (background && !background_own) || blink) {
        out += "\x1b[";
        bool first = true;
        auto next_parameter = [&out, &first] {
            if (!first)
                out += ';';
            first = false;
        };
        if (reset) {
            next_parameter();
            out += '0';
        }
        if (normal_intensity) {
            next_parameter();
            out += "22";
            pen.bold_intensity = false;
        }
        if (foreground_sgr) {
            next_parameter();
            append_colour(out, mode, true, cell.foreground);
            pen.bold_intensity = pen.bold_intensity || (sixteen && cell.foreground >= 8);
        }
        if (background && !background_own) {
            next_parameter();
            append_colour(out, mode, false, cell.background);
        }
        if (blink) {
            next_parameter();
            out += cell.blink ? "5" : "25";
        }
        out += 'm';
    }
    // These follow the SGR, as a reset in it would undo colours set before it.
    if (foreground_own)
        append_fbterm_colour(out, true, cell.foreground);
    if (background_own)
        append_fbterm_colour(out, false, cell.background);
    // Recorded whichever kind of sequence carried the colour.
    if (foreground) {
        pen.foreground_set = true;
        pen.foreground = cell.foreground;
    }
    if (background) {
        pen.background_set = true;
        pen.background = cell.background;
    }
    if (blink)
        pen.blink = cell.blink;
}

bool shows_the_same_under_pen(const SgrPen& pen, const RenderedCell& shown, const RenderedCell& wanted)
{
    // A glyph of 0 is a cell whose content is not known, so there is nothing to write again.
    if (shown.glyph == 0 || !pen.known || !pen.background_set || pen.background != shown.background)
        return false;
    if (!wanted.foreground_shows)
        return true;
    // Blink is left out for a blank, as in pen_to.
    return pen.foreground_set && pen.foreground == shown.foreground &&
           (is_blank(shown.glyph) || pen.blink == shown.blink);
}

std::uint32_t foreground_written(const SgrPen& pen, const RenderedCell& cell)
{
    if (cell.foreground_shows)
        return cell.foreground;
    // A blank takes whatever foreground the pen has, and that matters once a cursor lands on it.
    // unknown_colour equals no palette index or 0xRRGGBB value, so the cell then counts as
    // different and is drawn again.
    return pen.foreground_set ? pen.foreground : unknown_colour;
}
