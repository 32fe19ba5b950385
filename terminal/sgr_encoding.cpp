/*
 * Turns a cell's colours and blinking into SGR sequences, sending only what differs from the pen,
 * the record of what the terminal was last told. pen_to compares, appends one sequence and updates
 * the pen with it, so its output must reach the terminal whole and in order.
 * shows_the_same_under_pen changes nothing: it tells whether a cell already shown would look alike
 * if written again with the pen as it stands.
 */
#include "terminal/sgr_encoding.h"

namespace {

void append_number(std::string& out, std::uint32_t number)
{
    out += decimal(number).view();
}

void append_colour(std::string& params, ColourMode mode, bool foreground, std::uint32_t colour)
{
    switch (mode) {
    case ColourMode::true_colour:
        params += foreground ? "38;2;" : "48;2;";
        // Red is the top byte and is not masked, so the colour must stay below 0x1000000: 0x0A141E
        // gives 10;20;30.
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
        // Backgrounds are 0..7 only; bright foregrounds are 90..97.
        append_number(params, foreground ? (colour < 8 ? 30 + colour : 90 + colour - 8) : 40 + (colour & 7));
        break;
    }
}

}  // namespace

Decimal decimal(std::uint32_t number)
{
    Decimal result{};
    do {
        // Digits come lowest first, so they fill the buffer from its end and `first` stops at the
        // leading one; 0 still gets its one digit.
        result.digits[--result.first] = static_cast<char>('0' + number % 10);
        number /= 10;
    } while (number != 0);
    return result;
}

void pen_to(SgrPen& pen, ColourMode mode, std::string& out, const RenderedCell& cell)
{
    const bool reset = !pen.known;
    if (reset) {
        pen = SgrPen{};
        pen.known = true;
    }
    // A blank shows neither foreground nor blinking: a difference in them is left in the pen until
    // a glyph needs it.
    const bool blank = is_blank(cell.glyph);
    const bool foreground = !blank && (!pen.foreground_set || pen.foreground != cell.foreground);
    const bool background = !pen.background_set || pen.background != cell.background;
    const bool blink = !blank && pen.blink != cell.blink;
    // An SGR sequence without parameters means a full reset, so with nothing to change none may be
    // sent.
    if (!reset && !foreground && !background && !blink)
        return;
    out += "\x1b[";
    bool first = true;
    auto next_parameter = [&out, &first] {
        if (!first)
            out += ';';
        first = false;
    };
    // The 0 must lead, as it would undo any parameter before it.
    if (reset) {
        next_parameter();
        out += '0';
    }
    if (foreground) {
        next_parameter();
        append_colour(out, mode, true, cell.foreground);
        pen.foreground_set = true;
        pen.foreground = cell.foreground;
    }
    if (background) {
        next_parameter();
        append_colour(out, mode, false, cell.background);
        pen.background_set = true;
        pen.background = cell.background;
    }
    if (blink) {
        next_parameter();
        out += cell.blink ? "5" : "25";
        pen.blink = cell.blink;
    }
    out += 'm';
}

bool shows_the_same_under_pen(const SgrPen& pen, const RenderedCell& shown)
{
    if (shown.glyph == 0 || !pen.known || !pen.background_set || pen.background != shown.background)
        return false;
    return is_blank(shown.glyph) || (pen.foreground_set && pen.foreground == shown.foreground && pen.blink == shown.blink);
}
