#include "terminal/terminal_writer.h"

#include <array>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "console/code_page_437.h"

namespace {

constexpr std::string_view csi = "\x1b[";
constexpr std::string_view begin_batch = "\x1b[?2026h";  // synchronized output
constexpr std::string_view end_batch = "\x1b[?2026l";
// Frames smaller than this reach the terminal in one read and are shown
// whole anyway: they need neither the batch nor the hidden cursor.
constexpr std::size_t batch_threshold = 512;
// Every cell moved to, recoloured in full and given a 4-byte glyph, with
// room over for the cursor, the palette and the batch around it.
constexpr std::size_t largest_frame_bytes = screen_cell_count * 64 + 1024;

Rgb8 rgb8_of(const DacColour& colour)
{
    return {dac_component_8bit(colour.red), dac_component_8bit(colour.green), dac_component_8bit(colour.blue)};
}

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
        const Attribute attribute = cells[2 * i + 1];
        RenderedCell& cell = writer.back[i];
        cell.glyph = code == 0 ? U' ' : cp437_to_unicode(code);
        cell.foreground = colours[attribute & 15];
        cell.background = colours[(attribute >> 4) & 7];
        cell.blink = (attribute & 0x80) != 0;
    }
}

bool find_damage(TerminalWriter& writer)
{
    bool any = false;
    for (int row = 0; row < screen_rows; ++row) {
        ColumnRange range{};
        for (int column = 0; column < screen_columns; ++column) {
            const auto i = static_cast<std::size_t>(row * screen_columns + column);
            if (writer.screen_known && looks_the_same(writer.front[i], writer.back[i]))
                continue;
            if (range.last < range.first)
                range.first = column;
            range.last = column;
        }
        writer.damage[static_cast<std::size_t>(row)] = range;
        any = any || range.last >= range.first;
    }
    return any;
}

// A number's decimal digits, without going through the heap.
struct Decimal {
    std::array<char, 10> digits{};
    std::size_t first = 10;
    std::string_view view() const { return {digits.data() + first, digits.size() - first}; }
};

Decimal decimal(std::uint32_t number)
{
    Decimal result{};
    do {
        result.digits[--result.first] = static_cast<char>('0' + number % 10);
        number /= 10;
    } while (number != 0);
    return result;
}

void append_number(std::string& out, std::uint32_t number)
{
    out += decimal(number).view();
}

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
        // Backgrounds are 0..7 only; bright foregrounds are 90..97.
        append_number(params, foreground ? (colour < 8 ? 30 + colour : 90 + colour - 8) : 40 + (colour & 7));
        break;
    }
}

// Brings the pen to the cell's colours in one SGR, sending only what
// differs. A blank needs only its background.
void set_pen(TerminalWriter& writer, std::string& out, const RenderedCell& cell)
{
    SgrPen& pen = writer.pen;
    const bool reset = !pen.known;
    if (reset) {
        pen = SgrPen{};
        pen.known = true;
    }
    const bool blank = is_blank(cell.glyph);
    const bool foreground = !blank && (!pen.foreground_set || pen.foreground != cell.foreground);
    const bool background = !pen.background_set || pen.background != cell.background;
    const bool blink = !blank && pen.blink != cell.blink;
    if (!reset && !foreground && !background && !blink)
        return;
    out += csi;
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
    if (foreground) {
        next_parameter();
        append_colour(out, writer.mode, true, cell.foreground);
        pen.foreground_set = true;
        pen.foreground = cell.foreground;
    }
    if (background) {
        next_parameter();
        append_colour(out, writer.mode, false, cell.background);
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

// A few bytes of escape sequence, built on the stack.
struct ShortSequence {
    std::array<char, 32> bytes{};
    std::size_t size = 0;

    void add(std::string_view text)
    {
        for (char byte : text)
            bytes[size++] = byte;
    }
    void add_number(int number) { add(decimal(static_cast<std::uint32_t>(number)).view()); }
    // CSI, the count unless it is the default 1, the final byte.
    void add_relative(int count, char final_byte)
    {
        add(csi);
        if (count != 1)
            add_number(count);
        bytes[size++] = final_byte;
    }
    std::string_view view() const { return {bytes.data(), size}; }
};

ShortSequence absolute_move(int column, int row)
{
    ShortSequence move{};
    move.add(csi);
    if (row != 1 || column != 1)
        move.add_number(row);
    if (column != 1) {
        move.add(";");
        move.add_number(column);
    }
    move.add("H");
    return move;
}

// Along one axis: the move relative to the cursor or the absolute line
// (VPA) or column (CHA), whichever is shorter.
void add_axis_move(ShortSequence& move, int from, int to, char forward, char backward, char absolute)
{
    if (from == to)
        return;
    ShortSequence relative{};
    relative.add_relative(std::abs(to - from), to > from ? forward : backward);
    ShortSequence position{};
    position.add(csi);
    if (to != 1)
        position.add_number(to);
    position.bytes[position.size++] = absolute;
    move.add(relative.size <= position.size ? relative.view() : position.view());
}

// The shortest sequence that takes the terminal's cursor there. Moves
// relative to the cursor only where it is known; after the last column,
// where terminals differ, only the absolute move.
ShortSequence cheapest_move(const TerminalWriter& writer, int column, int row)
{
    ShortSequence best = absolute_move(column, row);
    if (writer.at_column == 0 || writer.at_row == 0)
        return best;
    ShortSequence relative{};
    add_axis_move(relative, writer.at_row, row, 'B', 'A', 'd');
    add_axis_move(relative, writer.at_column, column, 'C', 'D', 'G');
    return relative.size < best.size ? relative : best;
}

void move_to(TerminalWriter& writer, std::string& out, int column, int row)
{
    if (writer.at_column == column && writer.at_row == row)
        return;
    out += cheapest_move(writer, column, row).view();
    writer.at_column = column;
    writer.at_row = row;
}

std::size_t utf8_size(char32_t glyph)
{
    return glyph < 0x80 ? 1 : glyph < 0x800 ? 2 : glyph < 0x10000 ? 3 : 4;
}

bool shows_the_same_under_pen(const SgrPen& pen, const RenderedCell& shown)
{
    if (shown.glyph == 0 || !pen.known || !pen.background_set || pen.background != shown.background)
        return false;
    return is_blank(shown.glyph) || (pen.foreground_set && pen.foreground == shown.foreground && pen.blink == shown.blink);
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
    const ShortSequence move = cheapest_move(writer, column, row);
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
        const Rgb8 colour = rgb8_of(palette.current[static_cast<std::size_t>(ansi_colour_of(entry))]);
        Rgb8& sent = writer.palette_sent[static_cast<std::size_t>(entry)];
        if (writer.palette_known && sent == colour)
            continue;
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
    writer.palette_known = false;
}

void writer_draw(TerminalWriter& writer, const ScreenImage& cells, const TextPalette& palette,
                 const CursorState& cursor)
{
    std::string& body = writer.frame;
    body.clear();
    if (writer.mode == ColourMode::linux_console)
        send_linux_palette(writer, body, palette);
    render_back_buffer(writer, cells, palette);
    const bool fresh = !writer.screen_known;
    const bool cells_changed = find_damage(writer);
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

std::string size_notice_text(int columns, int rows)
{
    return "vaqapp needs a terminal of 80\u00D725; this one is " + std::to_string(columns) + "\u00D7" +
           std::to_string(rows) + ".";
}

void writer_draw_size_notice(TerminalWriter& writer, int columns, int rows)
{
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
            if (lead && shown == width)
                break;
            shown += lead;
            fitted += byte;
        }
        out += fitted;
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
        writer.output += "\x1b]R";  // the console's own palette back
    writer.output += "\x1b[0m";
    writer.output += writer.mode == ColourMode::linux_console ? "\x1b[?0c" : "\x1b[0 q";
    writer.output += "\x1b[?25h";
    const int column = writer.at_column;
    const int row = writer.at_row;
    writer_forget_screen(writer);
    writer.at_column = column;
    writer.at_row = row;
}
