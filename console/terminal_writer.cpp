/*
 * Turns a screen of character and attribute bytes into terminal escape sequences, sending only
 * what differs from what the terminal already shows. writer_draw renders the cells into the back
 * buffer, finds each row's range of changed columns against the front buffer, then writes the
 * changed cells and copies them to the front. The writer also remembers the terminal's pen, cursor
 * and palette, so that these too are sent only on a change. writer_forget_screen drops that
 * knowledge, and the next draw clears and repaints. The sequences collect in writer.output.
 */
#include "console/terminal_writer.h"

#include <vector>

#include "console/code_page_437.h"

namespace {

constexpr std::string_view csi = "\x1b[";
constexpr std::string_view begin_batch = "\x1b[?2026h";  // synchronized output
constexpr std::string_view end_batch = "\x1b[?2026l";

Rgb8 rgb8_of(const DacColour& colour)
{
    return {dac_component_8bit(colour.red), dac_component_8bit(colour.green), dac_component_8bit(colour.blue)};
}

// Gives 0xRRGGBB, which append_colour takes apart again. A DAC colour of 63, 21, 21 becomes 255,
// 85, 85 and so 0xFF5555.
std::uint32_t packed(Rgb8 colour)
{
    return (std::uint32_t{colour.red} << 16) | (std::uint32_t{colour.green} << 8) | colour.blue;
}

// A blank's foreground does not show: only its background counts.
bool is_blank(char32_t glyph)
{
    return glyph == U' ' || glyph == U'\u00A0';
}

bool looks_the_same(const RenderedCell& shown, const RenderedCell& wanted)
{
    if (shown.glyph != wanted.glyph || shown.background != wanted.background)
        return false;
    return is_blank(wanted.glyph) || (shown.foreground == wanted.foreground && shown.blink == wanted.blink);
}

// What each of the 16 text colours is sent as in this mode, this frame.
std::array<std::uint32_t, 16> terminal_colours(ColourMode mode, const TextPalette& palette)
{
    std::array<std::uint32_t, 16> colours{};
    for (int c = 0; c < 16; ++c) {
        const DacColour& current = palette.current[static_cast<std::size_t>(c)];
        const DacColour& start_up = palette.start_up[static_cast<std::size_t>(c)];
        std::uint32_t& colour = colours[static_cast<std::size_t>(c)];
        // What the number means depends on the mode: a packed RGB value, a 256-colour index or an
        // ANSI colour. append_colour must therefore be given the same mode.
        switch (mode) {
        case ColourMode::true_colour:
            colour = packed(rgb8_of(current));
            break;
        case ColourMode::palette_256:
            colour = static_cast<std::uint32_t>(nearest_256_colour(rgb8_of(current)));
            break;
        case ColourMode::linux_console:  // the palette entries themselves follow the DAC
            colour = static_cast<std::uint32_t>(ansi_colour_of(c));
            break;
        // The palette is left alone in this mode, so a fade has only two steps: a colour shows in
        // full or as black, 0.
        case ColourMode::basic_16:
            colour = shown_at_half_brightness(current, start_up) ? static_cast<std::uint32_t>(ansi_colour_of(c)) : 0;
            break;
        }
    }
    return colours;
}

void render_back_buffer(TerminalWriter& writer, const ScreenImage& cells, const TextPalette& palette)
{
    const std::array<std::uint32_t, 16> colours = terminal_colours(writer.mode, palette);
    for (std::size_t i = 0; i < writer.back.size(); ++i) {
        const std::uint8_t code = cells[2 * i];
        // 0x9E, for example, is foreground 14, background (0x9E >> 4) & 7 = 1, and blink.
        const Attribute attribute = cells[2 * i + 1];
        RenderedCell& cell = writer.back[i];
        cell.glyph = code == 0 ? U' ' : cp437_to_unicode(code);
        cell.foreground = colours[attribute & 15];
        cell.background = colours[(attribute >> 4) & 7];
        cell.blink = (attribute & 0x80) != 0;
    }
}

// A row's range runs from its first to its last changed column: changes at 5 and 9 give 5..9, and
// draw_damaged_cells compares again to skip 6 to 8. While the screen is unknown, all cells count
// as damaged.
bool find_damage(TerminalWriter& writer)
{
    bool any = false;
    for (int row = 0; row < screen_rows; ++row) {
        ColumnRange range{};
        for (int column = 0; column < screen_columns; ++column) {
            const auto i = static_cast<std::size_t>(row * screen_columns + column);
            if (writer.screen_known && looks_the_same(writer.front[i], writer.back[i]))
                continue;
            // Relies on a fresh ColumnRange being empty, with last below first. A row left that
            // way is passed over when drawing.
            if (range.last < range.first)
                range.first = column;
            range.last = column;
        }
        writer.damage[static_cast<std::size_t>(row)] = range;
        any = any || range.last >= range.first;
    }
    return any;
}

void append_number(std::string& out, std::uint32_t number)
{
    out += std::to_string(number);
}

// Adds one colour to the SGR parameters gathered so far. Foreground 0xFF5555 in true colour gives
// 38;2;255;85;85; in the 16-colour modes foreground 12 gives 90 + 12 - 8 = 94 and background 1
// gives 41.
void append_colour(std::string& params, ColourMode mode, bool foreground, std::uint32_t colour)
{
    if (!params.empty())
        params += ';';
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
        // Backgrounds are 0..7 only; bright foregrounds are 90..97.
        append_number(params, foreground ? (colour < 8 ? 30 + colour : 90 + colour - 8) : 40 + (colour & 7));
        break;
    }
}

// Brings the pen to the cell's colours, sending only what differs. A blank
// needs only its background.
void set_pen(TerminalWriter& writer, std::string& out, const RenderedCell& cell)
{
    SgrPen& pen = writer.pen;
    std::string params;
    // Parameter 0 resets the terminal's attributes, so the pen starts empty too, and what this
    // cell needs follows in the same sequence.
    if (!pen.known) {
        params = "0";
        pen = SgrPen{};
        pen.known = true;
    }
    // For a blank the pen keeps its old foreground and blink, because the terminal does. Recording
    // the blank's own would make a later cell skip a colour that was never sent.
    const bool blank = is_blank(cell.glyph);
    if (!blank && (!pen.foreground_set || pen.foreground != cell.foreground)) {
        append_colour(params, writer.mode, true, cell.foreground);
        pen.foreground_set = true;
        pen.foreground = cell.foreground;
    }
    if (!pen.background_set || pen.background != cell.background) {
        append_colour(params, writer.mode, false, cell.background);
        pen.background_set = true;
        pen.background = cell.background;
    }
    if (!blank && pen.blink != cell.blink) {
        params += params.empty() ? "" : ";";
        params += cell.blink ? "5" : "25";
        pen.blink = cell.blink;
    }
    if (!params.empty()) {
        out += csi;
        out += params;
        out += 'm';
    }
}

// Positions count from 1 and the row is sent first: column 80 of row 25 is 25;80. A remembered
// column of 0 means unknown; it equals no real column, so the move is then sent.
void move_to(TerminalWriter& writer, std::string& out, int column, int row)
{
    if (writer.at_column == column && writer.at_row == row)
        return;
    out += csi;
    append_number(out, static_cast<std::uint32_t>(row));
    out += ';';
    append_number(out, static_cast<std::uint32_t>(column));
    out += 'H';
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
            // Writing a cell moves the terminal's cursor on, so a run of neighbouring cells needs
            // one move, and a skipped cell causes another.
            move_to(writer, out, column + 1, row + 1);
            set_pen(writer, out, cell);
            append_utf8(out, cell.glyph);
            writer.front[i] = cell;
            // After the last column the terminal waits to wrap: where its
            // cursor is then differs between terminals.
            writer.at_column = column + 1 < screen_columns ? column + 2 : 0;
        }
    }
}

// The Linux console's 16 palette entries, in its own (ANSI) order, to the
// colours of the DAC registers the PC colours show through.
void send_linux_palette(TerminalWriter& writer, std::string& out, const TextPalette& palette)
{
    constexpr std::string_view hex = "0123456789abcdef";
    for (int entry = 0; entry < 16; ++entry) {
        // terminal_colours uses ansi_colour_of from PC colour to ANSI, and here it goes from ANSI
        // entry to PC colour. Both are right only because the mapping is its own inverse.
        const Rgb8 colour = rgb8_of(palette.current[static_cast<std::size_t>(ansi_colour_of(entry))]);
        Rgb8& sent = writer.palette_sent[static_cast<std::size_t>(entry)];
        if (writer.palette_known && sent == colour)
            continue;
        // One digit for the entry and six for the colour, with no terminator: entry 9 at 255, 85,
        // 85 is sent as 9ff5555.
        out += "\x1b]P";
        out += hex[static_cast<std::size_t>(entry)];
        for (std::uint8_t component : {colour.red, colour.green, colour.blue}) {
            out += hex[component >> 4];
            out += hex[component & 15];
        }
        sent = colour;
    }
    writer.palette_known = true;
}

void place_cursor(TerminalWriter& writer, std::string& out, const CursorState& cursor)
{
    if (!cursor.shown()) {
        set_cursor_visible(writer, out, false);
        return;
    }
    // Moved before it is shown, so that it does not appear at its old place first.
    move_to(writer, out, cursor.column, cursor.row);
    if (!writer.cursor_shape_set) {
        // A steady underline; the Linux console has its own sequence for it.
        out += writer.mode == ColourMode::linux_console ? "\x1b[?2c" : "\x1b[4 q";
        writer.cursor_shape_set = true;
    }
    set_cursor_visible(writer, out, true);
}

// Attributes are reset before the erase, since many terminals fill the cleared screen with the
// current background. The front buffer is not touched, so it does not match the screen until the
// cells are drawn again.
void clear_terminal(TerminalWriter& writer, std::string& out)
{
    out += "\x1b[0m\x1b[H\x1b[2J";
    writer.pen = SgrPen{};
    writer.pen.known = true;
    writer.at_column = 1;
    writer.at_row = 1;
}

}  // namespace

TextPalette text_palette_now()
{
    TextPalette palette{};
    for (int c = 0; c < 16; ++c) {
        // The DAC is indexed by register, not by text colour, so each colour number is mapped
        // first.
        palette.current[static_cast<std::size_t>(c)] = dac_register(dac_register_of_colour(c));
        palette.start_up[static_cast<std::size_t>(c)] = dac_default_colour(dac_register_of_colour(c));
    }
    return palette;
}

void writer_start(TerminalWriter& writer, ColourMode mode)
{
    writer = TerminalWriter{};
    writer.mode = mode;
}

// Keeps the mode and the pending output. The front buffer and palette_sent also keep their old
// values, but the cleared flags stop them from being compared.
void writer_forget_screen(TerminalWriter& writer)
{
    writer.screen_known = false;
    writer.pen = SgrPen{};
    writer.at_column = writer.at_row = 0;
    writer.cursor_visibility_known = false;
    writer.cursor_shape_set = false;
    writer.palette_known = false;
}

void writer_draw(TerminalWriter& writer, const ScreenImage& cells, const TextPalette& palette,
                 const CursorState& cursor)
{
    std::string out;
    // In this mode cells hold palette numbers, so a fade changes only the palette entries and
    // causes no damage in the cells.
    if (writer.mode == ColourMode::linux_console)
        send_linux_palette(writer, out, palette);
    render_back_buffer(writer, cells, palette);
    if (find_damage(writer)) {
        set_cursor_visible(writer, out, false);  // not seen flying over the screen
        if (!writer.screen_known)
            clear_terminal(writer, out);
        draw_damaged_cells(writer, out);
        // Set only after the drawing: until then the front buffer is stale, and draw_damaged_cells
        // must not skip cells by it.
        writer.screen_known = true;
    }
    place_cursor(writer, out, cursor);
    // With nothing changed, not even an empty batch is added.
    if (out.empty())
        return;
    writer.output += begin_batch;
    writer.output += out;
    writer.output += end_batch;
}

void writer_bell(TerminalWriter& writer)
{
    writer.output += '\a';
}

std::string size_notice_text(int columns, int rows)
{
    return "vaqapp needs a terminal of 80\u00D725; this one is " + std::to_string(columns) + "\u00D7" +
           std::to_string(rows) + ".";
}

void writer_draw_size_notice(TerminalWriter& writer, int columns, int rows)
{
    // Also clears palette_known, so after the palette reset below the next writer_draw sends all
    // 16 entries again.
    writer_forget_screen(writer);
    std::string out;
    if (writer.mode == ColourMode::linux_console)
        out += "\x1b]R";  // a faded palette would dim the notice too
    clear_terminal(writer, out);
    set_cursor_visible(writer, out, false);
    // Word by word into lines that fit; a word wider than the terminal is cut.
    const std::string text = size_notice_text(columns, rows);
    const int width = columns > 0 ? columns : 1;
    std::vector<std::string> lines(1);
    int line_width = 0;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find(' ', start);
        end = end == std::string::npos ? text.size() : end;
        const std::string word = text.substr(start, end - start);
        int word_width = 0;
        for (char byte : word)
            word_width += (static_cast<unsigned char>(byte) & 0xC0) != 0x80;  // UTF-8 lead bytes
        // The 1 is the joining space. At width 10, "needs a" takes 7 and "terminal" 8, and 7 + 1 +
        // 8 = 16 starts a new line. The first word of a line is taken whatever its width.
        if (line_width > 0 && line_width + 1 + word_width > width) {
            lines.emplace_back();
            line_width = 0;
        }
        if (line_width > 0) {
            lines.back() += ' ';
            ++line_width;
        }
        lines.back() += word;
        line_width += word_width;
        start = end + 1;
    }
    for (std::size_t i = 0; i < lines.size() && static_cast<int>(i) < (rows > 0 ? rows : 1); ++i) {
        move_to(writer, out, 1, static_cast<int>(i) + 1);
        std::string fitted;
        int shown = 0;
        for (char byte : lines[i]) {
            const bool lead = (static_cast<unsigned char>(byte) & 0xC0) != 0x80;
            // Stops only before the first byte of a character, so a multi-byte character that fits
            // is kept whole.
            if (lead && shown == width)
                break;
            shown += lead;
            fitted += byte;
        }
        out += fitted;
        // The line may have ended in the last column, so the position counts as unknown and the
        // next move is sent.
        writer.at_column = 0;
    }
    // The shell's prompt goes below the notice if the program ends meanwhile.
    if (static_cast<int>(lines.size()) < rows)
        move_to(writer, out, 1, static_cast<int>(lines.size()) + 1);
    writer.output += begin_batch;
    writer.output += out;
    writer.output += end_batch;
    // The front buffer does not hold the notice, so the next writer_draw has to clear it and
    // repaint the whole screen.
    writer.screen_known = false;
}

void writer_leave(TerminalWriter& writer)
{
    if (writer.mode == ColourMode::linux_console)
        writer.output += "\x1b]R";  // the console's own palette back
    writer.output += "\x1b[0m";
    writer.output += writer.mode == ColourMode::linux_console ? "\x1b[?0c" : "\x1b[0 q";
    writer.output += "\x1b[?25h";
    // None of the sequences above moves the cursor, so its position still holds and is carried
    // over writer_forget_screen, which would set it to 0.
    const int column = writer.at_column;
    const int row = writer.at_row;
    writer_forget_screen(writer);
    writer.at_column = column;
    writer.at_row = row;
}
