// The writer's output is fed to libvterm, a terminal emulator, and checked
// as the cells, colours and cursor it shows; only the Linux console's palette
// escapes, which libvterm does not know, are picked out of the bytes.
#include "terminal/output/terminal_writer.h"

#include <gtest/gtest.h>
#include <vterm.h>

#include <algorithm>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "console/code_page_437.h"
#include "console/vga_dac.h"
#include "terminal/output/cursor_moves.h"
#include "terminal/output/size_notice.h"
#include "tests/support/printable_bytes.h"
#include "tests/support/random_streams.h"

namespace {

// --- a terminal to show the output on ---

struct Terminal {
    // Columns and rows count from 1 in cell(), glyph(), row_text() and was_damaged(), as in the
    // writer's cursor and the cell helpers below; libvterm counts from 0, and the conversion
    // happens inside these methods.
    int rows = screen_rows;
    int columns = screen_columns;
    VTerm* vt = nullptr;
    VTermScreen* screen = nullptr;
    // One flag per cell, row after row. on_damage sets the flags and clear_damage drops them, so
    // they add up over several feeds: a test that asks what one draw touched clears them just
    // before feeding it.
    std::vector<bool> damaged;
    // This and the next two fields are filled by on_termprop; the values here hold until libvterm
    // reports the property.
    bool cursor_visible = true;
    int cursor_shape = 0;
    bool cursor_blinks = true;
    int bells = 0;
    std::u32string first_row_at_bell;  // what the top row showed when the bell rang

    // The flags are sized from the parameters before the callbacks are attached, since on_damage
    // writes into them as soon as libvterm reports anything.
    Terminal(int rows_, int columns_) : rows(rows_), columns(columns_), damaged(std::size_t(rows_ * columns_))
    {
        vt = vterm_new(rows, columns);
        // The writer sends the glyphs as UTF-8; without this mode libvterm would take the bytes of
        // one glyph as separate characters.
        vterm_set_utf8(vt, 1);
        screen = vterm_obtain_screen(vt);
        // libvterm keeps the pointer to this table and does not copy it, so the table must outlive
        // each Terminal. One static table serves them all, because the object itself reaches the
        // callbacks through the user pointer.
        static VTermScreenCallbacks callbacks = [] {
            VTermScreenCallbacks c{};
            c.damage = on_damage;
            c.settermprop = on_termprop;
            c.bell = on_bell;
            return c;
        }();
        vterm_screen_set_callbacks(screen, &callbacks, this);
        // Damage is reported cell by cell. Merged into rows or the whole screen, it would mark
        // cells the writer left alone, and the tests that expect untouched cells would fail.
        vterm_screen_set_damage_merge(screen, VTERM_DAMAGE_CELL);
        // libvterm wants a reset before the screen is used. The reset touches the screen too, so
        // the flags are cleared after it and not before.
        vterm_screen_reset(screen, 1);
        clear_damage();
    }
    Terminal() : Terminal(screen_rows, screen_columns) {}
    // Frees the screen as well, which belongs to the VTerm it was obtained from.
    ~Terminal() { vterm_free(vt); }
    // A copy would free the same VTerm twice, and the callbacks would still point at the first
    // object.
    Terminal(const Terminal&) = delete;
    Terminal& operator=(const Terminal&) = delete;

    // Takes bytes already rid of OSC sequences, as in OutputScan::for_vterm, or plain sequences a
    // test writes itself. The flush hands over damage still held back, so that was_damaged is up
    // to date on return.
    void feed(const std::string& bytes)
    {
        vterm_input_write(vt, bytes.data(), bytes.size());
        vterm_screen_flush_damage(screen);
    }
    void clear_damage() { std::fill(damaged.begin(), damaged.end(), false); }
    // Turns a position counted from 1 into the index on_damage uses: column 5 of row 3 on 80
    // columns is 2 * 80 + 4 = 164.
    bool was_damaged(int column, int row) const { return damaged[std::size_t((row - 1) * columns + column - 1)]; }

    // Mind the order: VTermPos takes the row first, the parameters here the column first.
    VTermScreenCell cell(int column, int row) const
    {
        VTermScreenCell c{};
        vterm_screen_get_cell(screen, VTermPos{row - 1, column - 1}, &c);
        return c;
    }
    // The raw character: 0 for a cell in which nothing was written. A test that expects U' ' from
    // here therefore asks for a blank that was really sent, which row_text would not tell from an
    // empty cell.
    char32_t glyph(int column, int row) const { return cell(column, row).chars[0]; }
    // Cells without a character come out as spaces, so the text has one character per column and
    // can be compared with a padded string.
    std::u32string row_text(int row) const
    {
        std::u32string text;
        for (int column = 1; column <= columns; ++column)
            text += glyph(column, row) == 0 ? U' ' : glyph(column, row);
        return text;
    }
    // Unlike the cell methods this keeps libvterm's count from 0: the writer's cursor at column
    // 17, row 9 is col 16, row 8 here.
    VTermPos cursor() const
    {
        VTermPos position{};
        vterm_state_get_cursorpos(vterm_obtain_state(vt), &position);
        return position;
    }

    // The rectangle's end row and column lie just outside it, and its numbers count from 0, so
    // they index the flags without the shift was_damaged needs. Returning 1 tells libvterm that
    // the event was handled.
    static int on_damage(VTermRect rect, void* user)
    {
        auto* self = static_cast<Terminal*>(user);
        for (int row = rect.start_row; row < rect.end_row; ++row)
            for (int column = rect.start_col; column < rect.end_col; ++column)
                self->damaged[std::size_t(row * self->columns + column)] = true;
        return 1;
    }
    // Which member of the value is valid depends on the property, so it is read only after the
    // property is known. Other properties are accepted and dropped.
    static int on_termprop(VTermProp prop, VTermValue* value, void* user)
    {
        auto* self = static_cast<Terminal*>(user);
        if (prop == VTERM_PROP_CURSORVISIBLE)
            self->cursor_visible = value->boolean != 0;
        if (prop == VTERM_PROP_CURSORSHAPE)
            self->cursor_shape = value->number;
        if (prop == VTERM_PROP_CURSORBLINK)
            self->cursor_blinks = value->boolean != 0;
        return 1;
    }
    // Runs in the middle of feed, at the moment the BEL is parsed. The row is copied here because
    // bytes after the bell in the same feed may overwrite it before the test can look.
    static int on_bell(void* user)
    {
        auto* self = static_cast<Terminal*>(user);
        ++self->bells;
        self->first_row_at_bell = self->row_text(1);
        return 1;
    }
};

// --- what the bytes hold ---

struct OutputScan {
    // Empty means the output was well formed. The scan stops at the first fault, so the other
    // fields then cover only the bytes before it and perhaps the broken sequence itself.
    std::string problem;  // the first byte that is neither a glyph nor part of an escape sequence
    int bells = 0;
    std::vector<std::pair<int, Rgb8>> palette_sets;  // Linux console ESC ] P n rrggbb, in order
    int palette_resets = 0;                          // ESC ] R
    std::vector<std::pair<int, Rgb8>> osc4_sets;     // ESC ] 4 ; n ; #rrggbb ... BEL, in order
    int osc4_restores = 0;                           // ESC ] 4 with rgb: names, the terminal's own entries
    std::vector<int> osc_entry_resets;               // ESC ] 104 ; n BEL, in order
    std::vector<Rgb8> cursor_colours;                // ESC ] 12 ; #rrggbb BEL, in order
    int cursor_colour_resets = 0;                    // ESC ] 112 BEL
    // Text, bells and CSI sequences in their order. The Linux console's palette escapes and the
    // NUL after a palette change are left out too.
    std::string for_vterm;                           // the output without the OSC sequences
};

// Gives -1 for anything else, capital A to F included, so a colour sent in capitals counts as
// broken.
int hex_value(char digit)
{
    if (digit >= '0' && digit <= '9')
        return digit - '0';
    if (digit >= 'a' && digit <= 'f')
        return digit - 'a' + 10;
    return -1;
}

// Reads rrggbb from six characters, which the caller has to make sure are there: "ff5500" gives
// 255, 85, 0. A bad digit is reported through the second parameter, and the colour returned then
// means nothing.
Rgb8 hex_colour(const std::string& digits, std::string& problem)
{
    int values[6] = {};
    for (int d = 0; d < 6; ++d)
        if ((values[d] = hex_value(digits[std::size_t(d)])) < 0)
            problem = "a broken colour";
    return Rgb8{std::uint8_t(values[0] * 16 + values[1]), std::uint8_t(values[2] * 16 + values[3]),
                std::uint8_t(values[4] * 16 + values[5])};
}

const std::string st = "\x1b\\";

// Whether the OSC string at `at` is ended by BEL rather than ST.
bool osc_bell(const std::string& out, std::size_t at)
{
    const std::size_t bell = out.find('\a', at);
    return bell != std::string::npos && bell < out.find(st, at);
}

// Walks the output: UTF-8 text without C0 or C1 controls, BEL, CR, LF
// and BS (the shortest moves), CSI sequences, OSC 4, 104 ; n, 12 and 112 ended by ST, and the Linux
// console's two palette escapes, nothing else: a bare OSC 104 is a fault
// (mlterm loses the sets after it).
OutputScan scan_output(const std::string& out)
{
    OutputScan scan{};
    std::size_t i = 0;
    auto fail = [&](const std::string& what) {
        if (scan.problem.empty())
            scan.problem = what + " at byte " + std::to_string(i);
    };
    while (i < out.size() && scan.problem.empty()) {
        const auto byte = static_cast<unsigned char>(out[i]);
        if (byte == 0x1b && i + 1 < out.size() && out[i + 1] == '[') {
            std::size_t end = i + 2;
            while (end < out.size() && out[end] >= 0x30 && out[end] <= 0x3f)
                ++end;
            while (end < out.size() && out[end] >= 0x20 && out[end] <= 0x2f)
                ++end;
            if (end >= out.size() || out[end] < 0x40 || out[end] > 0x7e)
                fail("an unfinished CSI sequence");
            scan.for_vterm += out.substr(i, end + 1 - i);
            i = end + 1;
        } else if (byte == 0x1b && out.compare(i, 3, "\x1b]R") == 0) {
            ++scan.palette_resets;
            i += 3;
        } else if (byte == 0x1b && out.compare(i, 3, "\x1b]P") == 0 && i + 10 <= out.size()) {
            int digits[7] = {};
            for (int d = 0; d < 7; ++d)
                if ((digits[d] = hex_value(out[i + 3 + std::size_t(d)])) < 0)
                    fail("a broken palette escape");
            scan.palette_sets.push_back(
                {digits[0], Rgb8{std::uint8_t(digits[1] * 16 + digits[2]), std::uint8_t(digits[3] * 16 + digits[4]),
                                 std::uint8_t(digits[5] * 16 + digits[6])}});
            i += 10;
        } else if (byte == 0x1b && out.compare(i, 2, "\x1b]") == 0 && osc_bell(out, i)) {
            fail("an OSC ended by BEL, which CTerm rings");
        } else if (byte == 0x1b && out.compare(i, 6, "\x1b]104;") == 0 && out.find(st, i) != std::string::npos) {
            const std::size_t end = out.find(st, i);
            scan.osc_entry_resets.push_back(std::stoi(out.substr(i + 6, end - i - 6)));
            i = end + 2;
        } else if (byte == 0x1b && out.compare(i, 6, "\x1b]12;#") == 0 && out.compare(i + 12, 2, st) == 0) {
            scan.cursor_colours.push_back(hex_colour(out.substr(i + 6, 6), scan.problem));
            i += 14;
        } else if (byte == 0x1b && out.compare(i, 7, "\x1b]112\x1b\\") == 0) {
            ++scan.cursor_colour_resets;
            i += 7;
        } else if (byte == 0x1b && out.compare(i, 4, "\x1b]4;") == 0) {
            // Pairs of an entry and a colour, ended by ST, at most 7 (as
            // alacritty takes them); a change of entries is followed by NUL,
            // which makes xterm repaint.
            const std::size_t end = out.find(st, i);
            if (end == std::string::npos) {
                fail("an unfinished OSC 4");
                break;
            }
            const std::string pairs = out.substr(i + 4, end - i - 4);
            if (std::count(pairs.begin(), pairs.end(), ';') + 2 > 16)
                fail("more than alacritty's 16 parameters in one OSC 4");
            bool restore = false;
            for (std::size_t at = 0; at < pairs.size();) {
                const std::size_t split = pairs.find(';', at);
                const std::size_t next = pairs.find(';', split + 1);
                const int entry = std::stoi(pairs.substr(at, split - at));
                const std::string name = pairs.substr(split + 1,
                                                      next == std::string::npos ? std::string::npos : next - split - 1);
                if (name.size() == 7 && name[0] == '#') {
                    int digits[6] = {};
                    for (int d = 0; d < 6; ++d)
                        if ((digits[d] = hex_value(name[std::size_t(d) + 1])) < 0)
                            fail("a broken colour in OSC 4");
                    scan.osc4_sets.push_back(
                        {entry, Rgb8{std::uint8_t(digits[0] * 16 + digits[1]), std::uint8_t(digits[2] * 16 + digits[3]),
                                     std::uint8_t(digits[4] * 16 + digits[5])}});
                } else {
                    restore = true;  // handed back as the terminal gave it
                }
                at = next == std::string::npos ? pairs.size() : next + 1;
            }
            i = end + 2;
            if (restore)
                ++scan.osc4_restores;
            else if (i < out.size() && out[i] == '\0')
                ++i;
            else if (out.compare(i, 4, "\x1b]4;") != 0)  // one change may take several OSC 4, the NUL after the last
                fail("a palette change without the NUL after it");
        } else if (byte == 0x07) {
            ++scan.bells;
            scan.for_vterm += out[i++];
        } else if (byte == '\r' || byte == '\n' || byte == '\b') {
            scan.for_vterm += out[i++];  // a cursor move
        } else if (byte < 0x20 || byte == 0x7f) {
            fail("control byte " + std::to_string(byte));
        } else if (byte < 0x80) {
            scan.for_vterm += out[i++];
        } else {
            const int length = byte >= 0xf0 ? 4 : byte >= 0xe0 ? 3 : byte >= 0xc0 ? 2 : 0;
            if (length == 0 || i + std::size_t(length) > out.size()) {
                fail("broken UTF-8");
                break;
            }
            char32_t character = byte & (0x7f >> length);
            for (int k = 1; k < length; ++k)
                character = (character << 6) | (static_cast<unsigned char>(out[i + std::size_t(k)]) & 0x3f);
            if (character >= 0x80 && character <= 0x9f)
                fail("a C1 control");
            scan.for_vterm += out.substr(i, std::size_t(length));
            i += std::size_t(length);
        }
    }
    return scan;
}

// Counts CSI sequences of nothing but digits and semicolons that end in m. ESC [ ? 2 5 l stops at
// the question mark and adds nothing. One sequence with several parameters counts once.
int sgr_count(const std::string& out)
{
    int count = 0;
    for (std::size_t at = out.find("\x1b["); at != std::string::npos; at = out.find("\x1b[", at + 2)) {
        std::size_t end = at + 2;
        while (end < out.size() && ((out[end] >= '0' && out[end] <= '9') || out[end] == ';'))
            ++end;
        count += end < out.size() && out[end] == 'm';
    }
    return count;
}

// The final byte of every CSI sequence, in order.
std::string csi_finals(const std::string& out)
{
    std::string finals;
    for (std::size_t at = out.find("\x1b["); at != std::string::npos; at = out.find("\x1b[", at + 2)) {
        std::size_t end = at + 2;
        while (end < out.size() && out[end] >= 0x20 && out[end] <= 0x3f)
            ++end;
        if (end < out.size())
            finals += out[end];
    }
    return finals;
}

bool has_erase(const std::string& out)
{
    return csi_finals(out).find_first_of("JKX") != std::string::npos;
}

// --- screens and palettes ---

ScreenImage blank_screen(Attribute attribute = 0x07)
{
    // Two bytes per cell, the character code and then its attribute, which is why the loop goes in
    // steps of two.
    ScreenImage cells{};
    for (std::size_t i = 0; i < cells.size(); i += 2) {
        cells[i] = ' ';
        cells[i + 1] = attribute;
    }
    return cells;
}

// Column and row count from 1 and must lie on the screen. Column 3 of row 2 is cell 80 + 2 = 82,
// so its code goes to byte 164 and its attribute to byte 165.
void put(ScreenImage& cells, int column, int row, std::uint8_t code, Attribute attribute)
{
    const auto at = std::size_t(((row - 1) * screen_columns + column - 1) * 2);
    cells[at] = code;
    cells[at + 1] = attribute;
}

// Each char is stored as a code page 437 code, with no conversion. There is no wrapping: the text
// has to fit between its column and the right edge.
void put_text(ScreenImage& cells, int column, int row, const std::string& text, Attribute attribute)
{
    for (char character : text)
        put(cells, column++, row, static_cast<std::uint8_t>(character), attribute);
}

// The start-up palette scaled as a fade scales it.
TextPalette palette_at(int level)
{
    // Level runs from 0, black, to 63, the full start-up colour. Only current is scaled; start_up
    // keeps its full values, so the two together tell how far the fade has gone. The register is
    // looked up, because a colour's number need not be its register's.
    TextPalette palette{};
    for (int c = 0; c < 16; ++c) {
        const DacEntry start_up = dac_default_colour(dac_register_of_colour(c));
        // Whole-number division rounds down, as the expectations rely on: a component of 42 at
        // level 40 is 1680 / 63 = 26. At level 1 it is already 0, while a component of 63 is still
        // 1.
        auto scaled = [level](std::uint8_t component) { return static_cast<std::uint8_t>(component * level / 63); };
        palette.start_up[std::size_t(c)] = start_up;
        palette.current[std::size_t(c)] = {scaled(start_up.red), scaled(start_up.green), scaled(start_up.blue)};
    }
    return palette;
}

CursorState cursor_at(int column, int row, bool shown = true)
{
    CursorState cursor{};
    cursor.column = column;
    cursor.row = row;
    cursor.start_line = shown ? 6 : 0x26;
    return cursor;
}

// Meaningful for direct colours only; for an indexed colour the same storage holds an index, so
// tests check the kind first where it can differ.
Rgb8 rgb_of(const VTermColor& colour)
{
    return {colour.rgb.red, colour.rgb.green, colour.rgb.blue};
}

// The colour as the DAC holds it now, after the fade, not the start-up one. The number is the PC's
// colour, where 1 is blue and 4 is red, not the ANSI entry.
Rgb8 expected_rgb(const TextPalette& palette, int colour)
{
    const DacEntry dac = palette.current[std::size_t(colour)];
    return {dac_component_8bit(dac.red), dac_component_8bit(dac.green), dac_component_8bit(dac.blue)};
}

// Colours are compared as text, so that a failure prints readable numbers and a missing colour can
// be given as words, as palette_difference does.
std::string show(Rgb8 colour)
{
    return std::to_string(colour.red) + "," + std::to_string(colour.green) + "," + std::to_string(colour.blue);
}

// The writer's output so far onto the terminal, after checking its bytes.
void show_output(TerminalWriter& writer, Terminal& terminal)
{
    // ASSERT leaves this function and not the test that called it. After a fault the terminal is
    // not fed and the output is kept.
    const OutputScan scan = scan_output(writer.output);
    ASSERT_EQ(scan.problem, "");
    terminal.feed(scan.for_vterm);
    // Emptied so that the next scan covers the next draw alone. A test that needs the bytes
    // afterwards has to copy them first.
    writer.output.clear();
}

// Tests of what holds in all modes loop over this list, so a mode left out of it goes unchecked
// there.
const ColourMode all_modes[] = {ColourMode::true_colour, ColourMode::palette_256, ColourMode::linux_console,
                                ColourMode::basic_16, ColourMode::terminal_palette};

// --- glyphs and bytes ---

TEST(TerminalWriter, EveryCodeShowsAsItsCodePage437Glyph)
{
    // The codes stand in four rows of 64: code 200 is at column 9 of row 4. Codes below 32 are
    // among them and must come out as glyphs, not as control bytes.
    ScreenImage cells = blank_screen();
    for (int code = 0; code < 256; ++code)
        put(cells, 1 + code % 64, 1 + code / 64, static_cast<std::uint8_t>(code), 0x07);
    for (ColourMode mode : all_modes) {
        TerminalWriter writer{};
        writer_start(writer, mode);
        writer_draw(writer, cells, palette_at(63), cursor_at(1, 1));
        Terminal terminal;
        show_output(writer, terminal);
        for (int code = 0; code < 256; ++code) {
            // Code 0 is expected as a plain space and not looked up in the table.
            const char32_t expected = code == 0 ? U' ' : cp437_to_unicode(static_cast<std::uint8_t>(code));
            EXPECT_EQ(terminal.glyph(1 + code % 64, 1 + code / 64), expected) << "code " << code;
        }
        // A cell nothing was written in would give 0, so this asks that the blanks are drawn out
        // to the last corner.
        EXPECT_EQ(terminal.glyph(80, 25), U' ');
    }
}

TEST(TerminalWriter, OnlyEscapeSequencesTheBellAndMovesAreControlBytes)
{
    ScreenImage cells = blank_screen();
    for (int i = 0; i < screen_cell_count; ++i)
        put(cells, 1 + i % 80, 1 + i / 80, static_cast<std::uint8_t>(i), static_cast<Attribute>(i * 7));
    for (ColourMode mode : all_modes) {
        TerminalWriter writer{};
        writer_start(writer, mode);
        for (int level : {63, 40, 20, 0}) {
            writer_draw(writer, cells, palette_at(level), cursor_at(level % 80 + 1, 3, level != 20));
            writer_bell(writer);
        }
        writer_draw_size_notice(writer, 40, 10);
        writer_leave(writer);
        const OutputScan scan = scan_output(writer.output);
        EXPECT_EQ(scan.problem, "") << "mode " << int(mode);
        EXPECT_EQ(scan.bells, 4) << "mode " << int(mode);
    }
}

// --- a code page 437 terminal ---

// The output as a code page 437 terminal shows it, for libvterm, which
// takes UTF-8: escape sequences as they are, every other byte its glyph.
// A byte that such a terminal would take as a control code (any C0 but
// ESC and BEL, or DEL) is a problem, and so is the UTF-8 of anything.
std::string as_code_page_437_terminal_shows(const std::string& out, std::string& problem)
{
    std::string shown;
    for (std::size_t i = 0; i < out.size(); ++i) {
        const auto byte = static_cast<unsigned char>(out[i]);
        if (out.compare(i, 3, "\x1b]R") == 0 || out.compare(i, 3, "\x1b]P") == 0) {
            const std::size_t size = out[i + 2] == 'R' ? 3 : 10;  // the Linux console's palette escapes
            shown += out.substr(i, size);
            i += size - 1;
        } else if (byte == 0x1b && i + 1 < out.size() && (out[i + 1] == '[' || out[i + 1] == ']')) {
            const bool csi = out[i + 1] == '[';
            std::size_t end = csi ? i + 2 : out.find(st, i);
            while (csi && end < out.size() && (out[end] < 0x40 || out[end] > 0x7e))
                ++end;
            if (end >= out.size()) {
                problem = "an unfinished sequence";
                break;
            }
            end += csi ? 1 : 2;
            if (!csi && end < out.size() && out[end] == '\0')
                ++end;  // the NUL after a palette change, which terminals ignore
            shown += out.substr(i, end - i);
            i = end - 1;
        } else if (byte == 0x07) {
            shown += out[i];
        } else if (byte < 0x20 || byte == 0x7f) {
            problem = "control byte " + std::to_string(byte) + " at byte " + std::to_string(i);
            break;
        } else {
            shown += cp437_glyph_utf8(byte);
        }
    }
    return shown;
}

TEST(TerminalWriter, ACodePage437TerminalGetsEveryGlyphAsItsByte)
{
    ScreenImage cells = blank_screen();
    for (int code = 0; code < 256; ++code)
        put(cells, 1 + code % 64, 1 + code / 64, static_cast<std::uint8_t>(code), 0x07);
    WriterOptions options{};
    options.glyphs = GlyphEncoding::code_page_437;
    for (ColourMode mode : all_modes) {
        TerminalWriter writer{};
        writer_start(writer, mode, options);
        writer_draw(writer, cells, palette_at(63), cursor_at(1, 1));
        std::string problem;
        const std::string shown = as_code_page_437_terminal_shows(writer.output, problem);
        ASSERT_EQ(problem, "") << "mode " << int(mode);
        Terminal terminal;
        terminal.feed(shown);
        for (int code = 0; code < 256; ++code) {
            const char32_t glyph = terminal.glyph(1 + code % 64, 1 + code / 64);
            // The codes that are controls there show a stand-in of the
            // code page; every other code, 0x80-0x9F too, its own glyph.
            if (code < 0x20 || code == 0x7f)
                EXPECT_EQ(glyph, cp437_to_unicode(code_page_437_byte(cp437_to_unicode(std::uint8_t(code)))));
            else
                EXPECT_EQ(glyph, cp437_to_unicode(static_cast<std::uint8_t>(code))) << "code " << code;
        }
        EXPECT_NE(writer.output.find("\x82"), std::string::npos) << "e acute as its byte";
    }
}

// The stand-ins for the codes that are controls on a code page 437
// terminal: each a glyph of the code page that is no control, blank for
// blank, and the same on every draw.
TEST(TerminalWriter, TheCodesThatAreControlsThereGoOutAsLookAlikes)
{
    const struct {
        std::uint8_t code;
        std::uint8_t sent;
    } cases[] = {
        {0x00, ' '},  {0x07, 0xF9}, {0x08, 0xDB}, {0x0A, 0xDB}, {0x0D, 'd'}, {0x10, 0xAF}, {0x11, 0xAE},
        {0x18, '^'},  {0x19, 'v'},  {0x1A, '>'},  {0x1B, '<'},  {0x1E, '^'}, {0x1F, 'v'},  {0x7F, 0xEF},
        {0x82, 0x82}, {0x9B, 0x9B}, {0xC4, 0xC4}, {0xFF, 0xFF}, {' ', ' '},  {'A', 'A'},
    };
    for (const auto& c : cases)
        EXPECT_EQ(int(code_page_437_byte(cp437_to_unicode(c.code))), int(c.sent)) << "code " << int(c.code);
    for (int code = 0; code < 256; ++code) {
        const std::uint8_t sent = code_page_437_byte(cp437_to_unicode(std::uint8_t(code)));
        EXPECT_TRUE(sent >= 0x20 && sent != 0x7f) << "code " << code;
    }
    EXPECT_EQ(code_page_437_byte(U'\u00D7'), 'x') << "the size notice's sign";
    EXPECT_EQ(code_page_437_byte(U'\u20AC'), '?') << "no glyph in the code page";
    EXPECT_EQ(code_page_437_byte(U'\u03B2'), 0xE1) << "beta is the code page's sharp s";
}

// CTerm wraps as soon as the last column is written, so that the bottom
// right cell would scroll the screen: with autowrap_off the run turns
// autowrap off before its first cell, and every end turns it on again.
TEST(TerminalWriter, AutowrapIsOffForTheRunWhereTheTerminalWrapsAtOnce)
{
    ScreenImage cells = blank_screen(0x17);
    put_text(cells, 75, 25, "corner", 0x1f);
    for (bool autowrap_off : {false, true}) {
        SCOPED_TRACE(autowrap_off ? "autowrap off" : "as ever");
        WriterOptions options{};
        options.autowrap_off = autowrap_off;
        TerminalWriter writer{};
        writer_start(writer, ColourMode::basic_16, options);
        writer_take_leave_changed(writer);
        writer_draw(writer, cells, palette_at(63), cursor_at(1, 1));
        const std::size_t off = writer.output.find("\x1b[?7l");
        EXPECT_EQ(off != std::string::npos, autowrap_off);
        if (autowrap_off) {
            EXPECT_LT(off, writer.output.find("corner")) << "before any cell";
        }
        EXPECT_EQ(writer_take_leave_changed(writer), autowrap_off) << "the fault's end changes with it";
        EXPECT_EQ(writer_fault_end(writer).find("\x1b[?7h") != std::string::npos, autowrap_off);
        writer.output.clear();
        put_text(cells, 75, 25, "CORNER", 0x1f);
        writer_draw(writer, cells, palette_at(63), cursor_at(1, 1));
        EXPECT_EQ(writer.output.find("\x1b[?7"), std::string::npos) << "once a run";
        writer_leave(writer);
        EXPECT_EQ(writer.output.find("\x1b[?7h") != std::string::npos, autowrap_off);
        EXPECT_EQ(writer_fault_end(writer).find("\x1b[?7h") != std::string::npos, autowrap_off)
            << "a leave may be thrown away: the fault's end turns it on too";
        writer_given_back(writer);
        EXPECT_EQ(writer_fault_end(writer).find("\x1b[?7h"), std::string::npos) << "given back";
        writer.output.clear();
        writer_draw(writer, cells, palette_at(63), cursor_at(1, 1));
        EXPECT_EQ(writer.output.find("\x1b[?7l") != std::string::npos, autowrap_off) << "off again after a leave";
        writer.output.clear();
        writer_draw_size_notice(writer, 40, 10);
        writer_cancel_and_leave(writer);
        EXPECT_EQ(writer.output.find("\x1b[?7h") != std::string::npos, autowrap_off) << "the cut-short end";
    }
}

// Drawn in pieces over a slow link, the first piece turns autowrap off
// before any cell, and none after it does again.
TEST(TerminalWriter, AutowrapIsOffBeforeTheFirstPiece)
{
    ScreenImage cells = blank_screen(0x17);
    for (int row = 1; row <= screen_rows; ++row)
        put_text(cells, 75, row, "corner", 0x1f);
    WriterOptions options{};
    options.autowrap_off = true;
    TerminalWriter writer{};
    writer_start(writer, ColourMode::true_colour, options);
    bool finished = false;
    for (int piece = 0; piece < 100 && !finished; ++piece) {
        writer.output.clear();
        finished = writer_draw_piece(writer, cells, palette_at(63), cursor_at(1, 1), 256);
        const std::size_t off = writer.output.find("\x1b[?7l");
        if (piece == 0) {
            EXPECT_NE(off, std::string::npos) << "the first piece with autowrap on";
            EXPECT_LT(off, writer.output.find("corner")) << "before any cell";
        } else {
            EXPECT_EQ(off, std::string::npos) << "piece " << piece << ": once a run";
        }
    }
    EXPECT_TRUE(finished);
}

// What is not the screen goes to a code page 437 terminal in its bytes too.
TEST(TerminalWriter, TheSizeNoticeGoesInTheTerminalsEncoding)
{
    WriterOptions options{};
    options.glyphs = GlyphEncoding::code_page_437;
    options.autowrap_off = true;
    TerminalWriter writer{};
    writer_start(writer, ColourMode::basic_16, options);
    writer_draw_size_notice(writer, 80, 24);
    std::string problem;
    const std::string shown = as_code_page_437_terminal_shows(writer.output, problem);
    ASSERT_EQ(problem, "");
    Terminal terminal(24, 80);
    terminal.feed(shown);
    EXPECT_EQ(terminal.row_text(1).substr(0, 48), U"vaqapp needs a terminal of 80x25; this one is 80");
    EXPECT_LT(writer.output.find("\x1b[?7l"), writer.output.find("vaqapp"));
}

// --- colours ---

TEST(TerminalWriter, CellsTakeTheColoursOfTheirRegistersInTrueColour)
{
    ScreenImage cells = blank_screen();
    for (int attribute = 0; attribute < 128; ++attribute)
        put(cells, 1 + attribute % 64, 1 + attribute / 64, 'x', static_cast<Attribute>(attribute));
    for (int level : {63, 47, 1}) {
        TerminalWriter writer{};
        writer_start(writer, ColourMode::true_colour);
        const TextPalette palette = palette_at(level);
        writer_draw(writer, cells, palette, cursor_at(1, 1));
        Terminal terminal;
        show_output(writer, terminal);
        for (int attribute = 0; attribute < 128; ++attribute) {
            const VTermScreenCell cell = terminal.cell(1 + attribute % 64, 1 + attribute / 64);
            ASSERT_TRUE(VTERM_COLOR_IS_RGB(&cell.fg) && VTERM_COLOR_IS_RGB(&cell.bg));
            // A glyph in its background's colour shows as a blank.
            const bool hidden = expected_rgb(palette, attribute & 15) == expected_rgb(palette, attribute >> 4);
            EXPECT_EQ(cell.chars[0], hidden ? U' ' : U'x') << "attribute " << attribute << " level " << level;
            if (!hidden) {
                EXPECT_EQ(show(rgb_of(cell.fg)), show(expected_rgb(palette, attribute & 15)))
                    << "attribute " << attribute << " level " << level;
            }
            EXPECT_EQ(show(rgb_of(cell.bg)), show(expected_rgb(palette, attribute >> 4)))
                << "attribute " << attribute << " level " << level;
        }
    }
}

TEST(TerminalWriter, TwoHundredFiftySixColoursTakeTheNearestEntryAboveTheThemableSixteen)
{
    const struct {
        int colour;
        int entry;
    } cases[] = {
        {0, 16},    // black: the cube's, not the themable 0
        {1, 19},    // blue 0,0,170 -> 0,0,175
        {4, 124},   // red
        {6, 130},   // brown 170,85,0 -> 175,95,0
        {7, 248},   // light grey 170 -> grey 168
        {8, 240},   // dark grey 85 -> grey 88
        {9, 63},    // light blue 85,85,255 -> 95,95,255
        {15, 231},  // white
    };
    ScreenImage cells = blank_screen();
    for (const auto& c : cases) {
        put(cells, 1 + c.colour, 1, 'x', static_cast<Attribute>(c.colour | (c.colour == 0 ? 0x70 : 0x00)));
        put(cells, 1 + c.colour, 2, 'x', static_cast<Attribute>((c.colour & 7) << 4 | 0x0F));
    }
    TerminalWriter writer{};
    writer_start(writer, ColourMode::palette_256);
    writer_draw(writer, cells, palette_at(63), cursor_at(1, 1));
    Terminal terminal;
    show_output(writer, terminal);
    for (const auto& c : cases) {
        const VTermScreenCell cell = terminal.cell(1 + c.colour, 1);
        ASSERT_TRUE(VTERM_COLOR_IS_INDEXED(&cell.fg));
        EXPECT_EQ(cell.fg.indexed.idx, c.entry) << "foreground colour " << c.colour;
        if (c.colour < 8) {
            const VTermScreenCell below = terminal.cell(1 + c.colour, 2);
            ASSERT_TRUE(VTERM_COLOR_IS_INDEXED(&below.bg));
            EXPECT_EQ(below.bg.indexed.idx, c.entry) << "background colour " << c.colour;
        }
    }
}

TEST(TerminalWriter, SixteenColoursShowFromHalfBrightnessAndBlackBelow)
{
    // The PC's colours have blue in bit 0 and red in bit 2, the ANSI ones the other way round, so
    // the expected entries have these bits swapped: 9 becomes 12, 1 becomes 4, 6 becomes 3.
    ScreenImage cells = blank_screen();
    put(cells, 1, 1, 'x', 0x19);  // light blue on blue
    put(cells, 2, 1, 'x', 0x64);  // red on brown
    put(cells, 3, 1, 'x', 0x0F);  // white on black
    // The edge lies between 31 and 32: twice 32 is above 63, twice 31 is not. Below it even white
    // becomes black, since sixteen fixed colours offer no dimmer shade of each.
    const struct {
        int level;
        int foreground[3];
        int background[3];
    } cases[] = {
        {63, {12, 1, 15}, {4, 3, 0}},
        {32, {12, 1, 15}, {4, 3, 0}},
        {31, {0, 0, 0}, {0, 0, 0}},
        {0, {0, 0, 0}, {0, 0, 0}},
    };
    for (const auto& c : cases) {
        TerminalWriter writer{};
        writer_start(writer, ColourMode::basic_16);
        writer_draw(writer, cells, palette_at(c.level), cursor_at(1, 1));
        Terminal terminal;
        show_output(writer, terminal);
        for (int column = 1; column <= 3; ++column) {
            const VTermScreenCell cell = terminal.cell(column, 1);
            ASSERT_TRUE(VTERM_COLOR_IS_INDEXED(&cell.fg) && VTERM_COLOR_IS_INDEXED(&cell.bg));
            EXPECT_EQ(cell.fg.indexed.idx, c.foreground[column - 1]) << "level " << c.level << " column " << column;
            EXPECT_EQ(cell.bg.indexed.idx, c.background[column - 1]) << "level " << c.level << " column " << column;
        }
    }
}

TEST(TerminalWriter, LinuxConsolePaletteFollowsTheDacInAnsiOrder)
{
    // Light red is 12 and blue 1 on the PC, entries 9 and 4 in the console's order.
    ScreenImage cells = blank_screen();
    put(cells, 1, 1, 'x', 0x1C);  // light red on blue
    TerminalWriter writer{};
    writer_start(writer, ColourMode::linux_console);
    writer_draw(writer, cells, palette_at(63), cursor_at(1, 1));
    OutputScan scan = scan_output(writer.output);
    ASSERT_EQ(scan.problem, "");

    // The first draw has to set all sixteen entries, whether or not the cells show them, because
    // the writer cannot know what the console had in them.
    std::map<int, Rgb8> entries(scan.palette_sets.begin(), scan.palette_sets.end());
    ASSERT_EQ(entries.size(), 16u);
    const Rgb8 expected[16] = {
        {0, 0, 0},     {170, 0, 0},    {0, 170, 0},    {170, 85, 0},     // black, red, green, brown
        {0, 0, 170},   {170, 0, 170},  {0, 170, 170},  {170, 170, 170},  // blue, magenta, cyan, grey
        {85, 85, 85},  {255, 85, 85},  {85, 255, 85},  {255, 255, 85},
        {85, 85, 255}, {255, 85, 255}, {85, 255, 255}, {255, 255, 255},
    };
    for (int entry = 0; entry < 16; ++entry)
        EXPECT_EQ(show(entries[entry]), show(expected[entry])) << "palette entry " << entry;

    // The cells name the console's colours in its own order.
    Terminal terminal;
    terminal.feed(scan.for_vterm);
    const VTermScreenCell cell = terminal.cell(1, 1);
    ASSERT_TRUE(VTERM_COLOR_IS_INDEXED(&cell.fg) && VTERM_COLOR_IS_INDEXED(&cell.bg));
    EXPECT_EQ(cell.fg.indexed.idx, 9);
    EXPECT_EQ(cell.bg.indexed.idx, 4);

    // A fade step sends only the entries that changed, and draws again the
    // cells that show them (a true-colour framebuffer keeps the colour a
    // cell was drawn in); blanks on black, whose entry stays, are left be.
    writer.output.clear();
    // The flags from the first draw go, so that what is checked below is the fade step's work
    // alone.
    terminal.clear_damage();
    writer_draw(writer, cells, palette_at(0), cursor_at(1, 1));
    scan = scan_output(writer.output);
    EXPECT_EQ(scan.palette_sets.size(), 15u) << "black stays black";
    for (const auto& [entry, colour] : scan.palette_sets)
        EXPECT_EQ(show(colour), show({0, 0, 0})) << "palette entry " << entry;
    terminal.feed(scan.for_vterm);
    // The blanks have a grey foreground whose entry did change, but a blank shows only its
    // background. The x is therefore the one cell drawn again.
    for (int row = 1; row <= screen_rows; ++row)
        for (int column = 1; column <= screen_columns; ++column)
            ASSERT_EQ(terminal.was_damaged(column, row), column == 1 && row == 1) << column << ',' << row;
    EXPECT_EQ(terminal.glyph(1, 1), U'x');
    // The cell still names entry 9; what turned black is the entry, not the choice of it.
    EXPECT_EQ(terminal.cell(1, 1).fg.indexed.idx, 9);

    // The console's own palette comes back when the program lets go.
    writer.output.clear();
    writer_leave(writer);
    EXPECT_EQ(scan_output(writer.output).palette_resets, 1);
}

TEST(TerminalWriter, PaletteIsResetOnLeavingOnlyWhereItWasChanged)
{
    for (ColourMode mode : all_modes) {
        TerminalWriter writer{};
        writer_start(writer, mode);
        // No options are given, so no palette entry counts as reported. In palette mode the blanks
        // show just their background, entry 0; entry 7 comes in through the cursor, whose cell
        // carries its grey foreground. Those two are what the leave has to reset.
        writer_draw(writer, blank_screen(), palette_at(63), cursor_at(1, 1));
        writer_leave(writer);
        const OutputScan scan = scan_output(writer.output);
        EXPECT_EQ(scan.problem, "") << "mode " << int(mode);
        EXPECT_EQ(scan.palette_resets, mode == ColourMode::linux_console ? 1 : 0) << "mode " << int(mode);
        const bool palette_mode = mode == ColourMode::terminal_palette;
        const std::vector<int> reset = palette_mode ? std::vector<int>{0, 7} : std::vector<int>{};
        EXPECT_EQ(scan.osc_entry_resets, reset)
            << "mode " << int(mode) << ": the entries set, which the terminal did not report";
    }
}

// --- palette mode ---

// A terminal's palette as the writer's OSC 4 sets it, and the colours of
// its cells through it.
struct PaletteModel {
    // libvterm is fed without the OSC 4 sequences, so the palette is kept here. An entry missing
    // from the map was not set by the writer; a later set replaces an earlier one.
    std::map<int, Rgb8> entries;
    void apply(const OutputScan& scan)
    {
        for (const auto& [entry, colour] : scan.osc4_sets)
            entries[entry] = colour;
    }
};

// The first cell whose colours through the palette are not the DAC's, or "".
std::string palette_difference(const Terminal& terminal, const PaletteModel& model, const ScreenImage& cells,
                               const TextPalette& palette)
{
    for (int row = 1; row <= screen_rows; ++row) {
        for (int column = 1; column <= screen_columns; ++column) {
            const auto at = std::size_t(((row - 1) * screen_columns + column - 1) * 2);
            const VTermScreenCell cell = terminal.cell(column, row);
            const std::string where = "cell " + std::to_string(column) + ',' + std::to_string(row);
            // The three codes that show no ink. Their foreground cannot be seen, so the writer is
            // free to leave any there and it is not compared.
            const bool blank = cells[at] == ' ' || cells[at] == 0 || cells[at] == 255;
            // The attribute has three bits of background, so only entries 0 to 7 may serve for it,
            // while a foreground may use all sixteen.
            if (!VTERM_COLOR_IS_INDEXED(&cell.bg) || cell.bg.indexed.idx > 7 ||
                (!blank && (!VTERM_COLOR_IS_INDEXED(&cell.fg) || cell.fg.indexed.idx > 15)))
                return where + " is not in palette entries 0..15";
            // An entry without a colour gives words that equal no colour, so a cell shown through
            // an entry the writer did not set counts as a difference.
            auto entry_colour = [&](int entry) {
                const auto found = model.entries.find(entry);
                return found == model.entries.end() ? std::string("never set") : show(found->second);
            };
            // The mask drops the blink bit, which shifting by 4 would leave as a background above
            // 7.
            if (entry_colour(cell.bg.indexed.idx) != show(expected_rgb(palette, (cells[at + 1] >> 4) & 7)))
                return where + " background entry " + std::to_string(cell.bg.indexed.idx) + " is " +
                       entry_colour(cell.bg.indexed.idx);
            if (!blank && entry_colour(cell.fg.indexed.idx) != show(expected_rgb(palette, cells[at + 1] & 15)))
                return where + " foreground entry " + std::to_string(cell.fg.indexed.idx) + " is " +
                       entry_colour(cell.fg.indexed.idx);
        }
    }
    return "";
}

// A fade in palette mode: the cells are drawn once in entries 0..15, each
// step after sends nothing but the entries the cells show whose colour
// changed, and through them every cell shows its DAC colour.
TEST(TerminalWriter, PaletteFadeStepsChangeOnlyTheEntriesTheCellsShow)
{
    // Black on black, so that the blanks bring no further entry into play. For the same reason the
    // cursor is hidden below: shown, it would need its cell's foreground.
    ScreenImage cells = blank_screen(0x00);
    put_text(cells, 3, 2, "white and grey", 0x0F);
    put_text(cells, 3, 3, "grey", 0x07);
    put_text(cells, 3, 4, "yellow on blue", 0x1E);
    TerminalWriter writer{};
    writer_start(writer, ColourMode::terminal_palette);
    Terminal terminal;
    PaletteModel model;
    for (int level = 63; level >= 0; --level) {
        const TextPalette palette = palette_at(level);
        writer_draw(writer, cells, palette, cursor_at(1, 1, false));
        const OutputScan scan = scan_output(writer.output);
        ASSERT_EQ(scan.problem, "") << "level " << level;
        // The sets are taken over before show_output, which empties the output. The flags are
        // cleared in between, so the damage checked further down is this step's own.
        model.apply(scan);
        terminal.clear_damage();
        show_output(writer, terminal);
        ASSERT_EQ(palette_difference(terminal, model, cells, palette), "") << "level " << level;
        std::set<int> sent;
        for (const auto& [entry, colour] : scan.osc4_sets)
            sent.insert(entry);
        // black (0), grey (7), blue (4), yellow (11), white (15); black never changes
        const std::set<int> expected = level == 63 ? std::set<int>{0, 4, 7, 11, 15} : std::set<int>{4, 7, 11, 15};
        // Grey falls by about two thirds of a unit per level: 42 gives 40 at level 61 and again at
        // level 60. Grey is then not sent while white still is, so the full set cannot be expected
        // and the step's remaining checks are passed over.
        if (level < 63 && palette_at(level).current[7] == palette_at(level + 1).current[7])
            continue;  // a step the DAC's truncation leaves the same
        EXPECT_EQ(sent, expected) << "level " << level;
        // After the first draw a fade step must leave all cells untouched, since the change of the
        // entries alone recolours them.
        for (int row = 1; row <= screen_rows && level < 63; ++row) {
            for (int column = 1; column <= screen_columns; ++column) {
                ASSERT_FALSE(terminal.was_damaged(column, row))
                    << "level " << level << " cell " << column << ',' << row;
            }
        }
    }

    // A colour that comes on screen later is set before it shows; forgotten,
    // the palette is set again.
    put_text(cells, 3, 5, "red", 0x0C);
    // At level 0 light red is black like everything else, yet its entry must be set: until then it
    // holds the terminal's own colour. The other five entries are up to date and not sent again.
    writer_draw(writer, cells, palette_at(0), cursor_at(1, 1, false));
    OutputScan scan = scan_output(writer.output);
    ASSERT_EQ(scan.osc4_sets.size(), 1u);
    EXPECT_EQ(scan.osc4_sets[0].first, 9) << "light red is entry 9";
    writer.output.clear();
    writer_forget_screen(writer);
    writer_draw(writer, cells, palette_at(0), cursor_at(1, 1, false));
    // Black, blue, grey, yellow and white as before, and light red.
    EXPECT_EQ(scan_output(writer.output).osc4_sets.size(), 6u);
}

// The entries as a terminal reported them, xterm's colours in xterm's way.
std::array<PaletteEntryAnswer, 16> reported_entries(std::initializer_list<int> entries)
{
    // Colours by ANSI entry, four hex digits per component. The answers go through scan_answers,
    // so the tests start from the same form the writer gets from a real reply. Entries not listed
    // stay as in a fresh scanner, not reported.
    const char* names[16] = {"0000/0000/0000", "cdcd/0000/0000", "0000/cdcd/0000", "cdcd/cdcd/0000",
                             "0000/0000/eeee", "cdcd/0000/cdcd", "0000/cdcd/cdcd", "e5e5/e5e5/e5e5",
                             "7f7f/7f7f/7f7f", "ffff/0000/0000", "0000/ffff/0000", "ffff/ffff/0000",
                             "5c5c/5c5c/ffff", "ffff/0000/ffff", "0000/ffff/ffff", "ffff/ffff/ffff"};
    AnswerScanner scanner{};
    std::string keys;
    for (int entry : entries)
        scan_answers(scanner, "\x1b]4;" + std::to_string(entry) + ";rgb:" + names[entry] + "\a", keys);
    return scanner.entries;
}

// Handed back, the screen is drawn once more in colours of its own, and only
// then does the terminal get its palette back: the entries the program
// changed (the probe's entry 1 and those the screen showed), each set to
// the colour the terminal reported, or reset where it reported none; the
// next draw sets the palette again.
TEST(TerminalWriter, PaletteModeHandsBackTheScreenInDirectColours)
{
    ScreenImage cells = blank_screen(0x00);
    put_text(cells, 3, 2, "colours", 0x1E);
    const struct {
        const char* what;
        std::array<PaletteEntryAnswer, 16> reported;
        std::string give_back;
    } cases[] = {
        // black (0) the background and under the cursor, blue (4), yellow (11)
        {"every entry reported", reported_entries({0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}),
         "\x1b]4;0;rgb:0000/0000/0000;1;rgb:cdcd/0000/0000;4;rgb:0000/0000/eeee;11;rgb:ffff/ffff/0000\x1b\\"},
        {"some not reported", reported_entries({1, 4}),
         "\x1b]4;1;rgb:cdcd/0000/0000;4;rgb:0000/0000/eeee\x1b\\\x1b]104;0\x1b\\\x1b]104;11\x1b\\"},
    };
    for (const auto& c : cases) {
        for (ColourMode direct : {ColourMode::true_colour, ColourMode::palette_256}) {
            WriterOptions options{};
            options.direct_mode = direct;
            options.palette_reported = c.reported;
            options.palette_changed = 1u << 1;
            TerminalWriter writer{};
            writer_start(writer, ColourMode::terminal_palette, options);
            Terminal terminal;
            writer_draw(writer, cells, palette_at(63), cursor_at(10, 2));
            show_output(writer, terminal);

            writer_draw_to_leave(writer, cells, palette_at(63), cursor_at(10, 2));
            writer_leave(writer);
            const std::string out = writer.output;
            EXPECT_EQ(scan_output(out).problem, "") << c.what;
            const std::size_t give_back = out.find(c.give_back);
            EXPECT_NE(give_back, std::string::npos) << c.what << ": " << out.substr(out.rfind("colours"));
            EXPECT_GT(give_back, out.rfind("colours")) << c.what << ": the palette back after the last cell";
            EXPECT_EQ(out.find("\x1b]4;", give_back + 1), std::string::npos) << c.what << ": given back once";
            show_output(writer, terminal);
            for (int column = 1; column <= screen_columns; ++column) {
                const VTermScreenCell cell = terminal.cell(column, 2);
                if (direct == ColourMode::true_colour) {
                    ASSERT_TRUE(VTERM_COLOR_IS_RGB(&cell.bg)) << column;
                } else {
                    ASSERT_TRUE(VTERM_COLOR_IS_INDEXED(&cell.bg) && cell.bg.indexed.idx >= 16) << column;
                }
            }
            const VTermScreenCell yellow = terminal.cell(3, 2);
            if (direct == ColourMode::true_colour)
                EXPECT_EQ(show(rgb_of(yellow.fg)), "255,255,85");
            else
                EXPECT_EQ(yellow.fg.indexed.idx, 227) << "255,255,95";
            EXPECT_TRUE(terminal.cursor_visible);

            writer.output.clear();
            writer_draw(writer, cells, palette_at(63), cursor_at(10, 2));
            EXPECT_EQ(scan_output(writer.output).osc4_sets.size(), 3u) << "black, blue and yellow again";
        }
    }
}

// --- the cursor ---

// konsole and VTE draw the cursor in the foreground of the cell under it: a
// blank there is sent with its own foreground, in every mode, wherever the
// cursor goes, though blanks elsewhere need only their background.
TEST(TerminalWriter, TheCellUnderTheCursorCarriesItsForeground)
{
    ScreenImage cells = blank_screen(0x00);               // black on black
    put_text(cells, 22, 24, std::string(39, ' '), 0x0F);  // white blanks: the answer line
    put_text(cells, 1, 10, std::string(20, ' '), 0x1E);   // yellow blanks on blue
    put_text(cells, 1, 1, "text", 0x0C);                  // leaves the pen light red
    // The stops go along one run of white blanks, to a run on another background, to a black blank
    // and back. A move inside one run, from 22 to 30, changes no character and no attribute, so
    // the foreground is right only if the writer minds the cursor and not just changed cells.
    const CursorState stops[] = {cursor_at(22, 24), cursor_at(30, 24), cursor_at(5, 10),
                                 cursor_at(60, 24), cursor_at(40, 5),  cursor_at(23, 24)};
    for (ColourMode mode : all_modes) {
        TerminalWriter writer{};
        writer_start(writer, mode);
        Terminal terminal;
        for (const CursorState& cursor : stops) {
            writer_draw(writer, cells, palette_at(63), cursor);
            show_output(writer, terminal);
            const auto at = std::size_t(((cursor.row - 1) * screen_columns + cursor.column - 1) * 2);
            const int colour = cells[at + 1] & 15;
            const VTermScreenCell cell = terminal.cell(cursor.column, cursor.row);
            const std::string where = "mode " + std::to_string(int(mode)) + " cursor at " +
                                      std::to_string(cursor.column) + "," + std::to_string(cursor.row);
            if (mode == ColourMode::true_colour) {
                EXPECT_EQ(show(rgb_of(cell.fg)), show(expected_rgb(palette_at(63), colour))) << where;
            } else if (mode == ColourMode::palette_256) {
                EXPECT_EQ(cell.fg.indexed.idx, nearest_256_colour(expected_rgb(palette_at(63), colour))) << where;
            } else {
                // The three modes of 16 colours name the foreground in ANSI order, whatever its
                // entry is set to.
                EXPECT_EQ(cell.fg.indexed.idx, ansi_colour_of(colour)) << where;
            }
        }
    }
}

// --- the Linux console ---

// The Linux console takes SGR 90..97 for bold as well as bright, and bold
// stays until SGR 22 or 0: after a bright foreground no dark one may go
// out with bold still on. Checked over a fade of a screen of every colour in
// every mode of 16 colours, by the console's rule.
TEST(TerminalWriter, SixteenColourModesLeaveNoBrightnessOver)
{
    // The remainder keeps the blink bit out and still reaches all 128 pairs of foreground and
    // background. Letters only, so there is ink everywhere.
    ScreenImage cells = blank_screen();
    for (int i = 0; i < screen_cell_count; ++i)
        put(cells, 1 + i % 80, 1 + i / 80, static_cast<std::uint8_t>('a' + i % 26),
            static_cast<Attribute>((i * 7) % 128));
    for (ColourMode mode : {ColourMode::basic_16, ColourMode::linux_console, ColourMode::terminal_palette}) {
        TerminalWriter writer{};
        writer_start(writer, mode);
        // The levels close in on half brightness from both sides and end at full again, so that
        // bright foregrounds are followed by dark ones, by black, and come back.
        for (int level : {63, 40, 33, 32, 31, 10, 0, 63})
            writer_draw(writer, cells, palette_at(level), cursor_at(1, 1));
        writer_leave(writer);
        // The console's state as it stands after a reset, carried from one SGR to the next over
        // the whole output, since bold left on in one draw would show in a later one.
        bool bold = false;
        int foreground = 7;
        std::string problem;
        const std::string& out = writer.output;
        for (std::size_t at = out.find("\x1b["); at != std::string::npos && problem.empty();
             at = out.find("\x1b[", at + 2)) {
            std::size_t end = at + 2;
            while (end < out.size() && ((out[end] >= '0' && out[end] <= '9') || out[end] == ';'))
                ++end;
            // Cursor moves and private modes do not touch the colours.
            if (end >= out.size() || out[end] != 'm')
                continue;
            std::stringstream parameters(out.substr(at + 2, end - at - 2));
            for (std::string parameter; std::getline(parameters, parameter, ';');) {
                // An empty parameter counts as 0, a reset, as in ESC [ m.
                const int p = parameter.empty() ? 0 : std::stoi(parameter);
                if (p == 0 || p == 22)
                    bold = false;
                if (p == 0)
                    foreground = 7;
                if (p == 1 || (p >= 90 && p <= 97))
                    bold = true;
                if (p >= 30 && p <= 37)
                    foreground = p - 30;
                if (p >= 90 && p <= 97)
                    foreground = p - 90 + 8;
            }
            // Judged after the whole sequence, so the order of its parameters decides: after 91, a
            // plain 31 leaves bold on and fails, while 22;31 passes.
            if (bold && foreground < 8)
                problem = "dark foreground " + std::to_string(foreground) + " shown bright at byte " +
                          std::to_string(at);
        }
        EXPECT_EQ(problem, "") << "mode " << int(mode);
    }
}

// fbterm's colour sequences as the SGR that libvterm knows: ESC [ 1 ; n }
// as 38;5;n, ESC [ 2 ; n } as 48;5;n.
std::string fbterm_as_sgr(const std::string& out)
{
    std::string sgr;
    for (std::size_t i = 0; i < out.size(); ++i) {
        const std::size_t end = out.find('}', i);
        const bool own = out.compare(i, 4, "\x1b[1;") == 0 || out.compare(i, 4, "\x1b[2;") == 0;
        if (own && end != std::string::npos && end - i <= 7) {
            sgr += (out[i + 2] == '1' ? "\x1b[38;5;" : "\x1b[48;5;") + out.substr(i + 4, end - i - 4) + "m";
            i = end;
        } else {
            sgr += out[i];
        }
    }
    return sgr;
}

// fbterm ignores SGR 90-97 and xterm's 256-colour SGR: with fbterm_colours
// those colours go in its own sequences, and every cell shows the colours
// it shows elsewhere.
TEST(TerminalWriter, FbtermGetsItsOwnColourSequences)
{
    ScreenImage cells = blank_screen();
    for (int i = 0; i < screen_cell_count; ++i)
        put(cells, 1 + i % 80, 1 + i / 80, static_cast<std::uint8_t>('a' + i % 26), static_cast<Attribute>(i % 256));
    for (ColourMode mode : {ColourMode::basic_16, ColourMode::palette_256}) {
        Terminal as_ever;
        Terminal fbterm;
        for (bool own : {false, true}) {
            WriterOptions options{};
            options.fbterm_colours = own;
            TerminalWriter writer{};
            writer_start(writer, mode, options);
            writer_draw(writer, cells, palette_at(50), cursor_at(1, 1, false));
            if (own) {
                const std::string& out = writer.output;
                for (std::size_t at = out.find("\x1b["); at != std::string::npos; at = out.find("\x1b[", at + 2)) {
                    std::size_t end = at + 2;
                    while (end < out.size() && ((out[end] >= '0' && out[end] <= '9') || out[end] == ';'))
                        ++end;
                    if (end >= out.size() || out[end] != 'm')
                        continue;  // no SGR
                    std::stringstream parameters(out.substr(at + 2, end - at - 2));
                    for (std::string parameter; std::getline(parameters, parameter, ';');) {
                        const int p = parameter.empty() ? 0 : std::stoi(parameter);
                        EXPECT_FALSE((p >= 90 && p <= 97) || p == 38 || p == 48)
                            << "mode " << int(mode) << ": SGR " << p;
                    }
                }
                EXPECT_NE(writer.output.find("\x1b[1;"), std::string::npos) << "mode " << int(mode);
            }
            (own ? fbterm : as_ever).feed(own ? fbterm_as_sgr(writer.output) : writer.output);
        }
        for (int row = 1; row <= screen_rows; ++row)
            for (int column = 1; column <= screen_columns; ++column) {
                VTermScreenCell expected = as_ever.cell(column, row);
                VTermScreenCell shown = fbterm.cell(column, row);
                vterm_screen_convert_color_to_rgb(as_ever.screen, &expected.fg);
                vterm_screen_convert_color_to_rgb(fbterm.screen, &shown.fg);
                vterm_screen_convert_color_to_rgb(as_ever.screen, &expected.bg);
                vterm_screen_convert_color_to_rgb(fbterm.screen, &shown.bg);
                ASSERT_EQ(show(rgb_of(shown.fg)), show(rgb_of(expected.fg)))
                    << "mode " << int(mode) << " at " << column << "," << row;
                ASSERT_EQ(show(rgb_of(shown.bg)), show(rgb_of(expected.bg)))
                    << "mode " << int(mode) << " at " << column << "," << row;
                ASSERT_EQ(shown.attrs.bold, expected.attrs.bold);
            }
    }
}

// TERM=linux, on the console itself or reached through a remote login: the
// console's own cursor style, and no sequence it does not know (it shows
// some of them as text or takes them for others).
TEST(TerminalWriter, TheLinuxConsoleGetsOnlyWhatItKnows)
{
    ScreenImage cells = blank_screen();
    put_text(cells, 1, 1, "console", 0x1F);
    for (ColourMode mode : {ColourMode::linux_console, ColourMode::basic_16}) {
        WriterOptions options{};
        // Given as an option apart from the mode, so basic_16 has to keep to the console's
        // sequences too.
        options.linux_dialect = true;
        TerminalWriter writer{};
        writer_start(writer, mode, options);
        writer_draw(writer, cells, palette_at(63), cursor_at(5, 5));
        // Nine fade steps, from 62 down to 6. With the notice and the leave after them, most of
        // what the writer can send is in the output when it is searched.
        for (int level = 62; level >= 0; level -= 7)
            writer_draw(writer, cells, palette_at(level), cursor_at(5, 5));
        writer_draw_size_notice(writer, 40, 20);
        writer_draw_to_leave(writer, cells, palette_at(63), cursor_at(5, 5));
        writer_leave(writer);
        const std::string& out = writer.output;
        std::string unknown;
        for (std::size_t at = out.find('\x1b'); at != std::string::npos; at = out.find('\x1b', at + 1)) {
            // The palette escapes are no CSI sequences and have no final byte to look for, so they
            // are passed over before the search below.
            if (out.compare(at, 3, "\x1b]P") == 0 || out.compare(at, 3, "\x1b]R") == 0)
                continue;
            std::size_t end = at + 2;
            while (end < out.size() && static_cast<unsigned char>(out[end]) >= 0x20 &&
                   static_cast<unsigned char>(out[end]) <= 0x3f)
                ++end;
            // From the byte after ESC to the final byte: ESC [ 5 ; 1 0 H gives "[5;10H". An OSC
            // begins with another bracket, so it is listed as unknown.
            const std::string sequence = out.substr(at + 1, end - at);
            const bool known = out[at + 1] == '[' &&
                               (std::string_view("mHABCDGdJK").find(out[end]) != std::string_view::npos ||
                                sequence == "[?25h" || sequence == "[?25l" || sequence == "[?2c" || sequence == "[?0c");
            if (!known)
                unknown += "ESC" + sequence + "; ";
        }
        EXPECT_EQ(unknown, "") << "mode " << int(mode);
        // The console's own request for an underline cursor. It must be there, not merely be
        // allowed.
        EXPECT_NE(out.find("\x1b[?2c"), std::string::npos) << "mode " << int(mode);
    }
}

TEST(TerminalWriter, BlinkBitIsSgrBlink)
{
    ScreenImage cells = blank_screen();
    // The two attributes differ in bit 7 alone. The y follows the x directly, so the test also
    // sees that blinking is turned off again.
    put(cells, 1, 1, 'x', 0x8E);
    put(cells, 2, 1, 'y', 0x0E);
    TerminalWriter writer{};
    writer_start(writer, ColourMode::true_colour);
    writer_draw(writer, cells, palette_at(63), cursor_at(1, 1));
    Terminal terminal;
    show_output(writer, terminal);
    EXPECT_TRUE(terminal.cell(1, 1).attrs.blink);
    EXPECT_FALSE(terminal.cell(2, 1).attrs.blink);
}

// --- what goes out, and what does not ---

// A blank on black lying in a short gap between two recoloured cells of its
// row may be written again, unchanged, where that is cheaper than moving
// over it.
bool in_short_gap(const ScreenImage& cells, int column, int row)
{
    // Columns off either edge are asked for as well, so the range is tested before cells[at] is
    // read.
    auto recoloured = [&](int c) {
        const auto at = std::size_t(((row - 1) * screen_columns + c - 1) * 2);
        return c >= 1 && c <= screen_columns && cells[at] != ' ' && cells[at] != 0 && cells[at] != 255;
    };
    // A gap is at most three cells: with glyphs at columns 10 and 14, columns 11 to 13 qualify,
    // and with the right one at 15 none does.
    for (int left = column - 1; left >= column - 3; --left)
        for (int right = column + 1; right <= left + 4; ++right)
            if (recoloured(left) && recoloured(right))
                return true;
    return false;
}

TEST(TerminalWriter, FadeStepRecoloursEveryVisibleCellAndLeavesBlanksOnUnchangedBackgrounds)
{
    ScreenImage cells = blank_screen(0x07);   // blanks on black
    put_text(cells, 5, 3, "on black", 0x0F);  // text on black
    put_text(cells, 5, 4, "        ", 0x10);  // blanks on blue
    put_text(cells, 5, 5, "on blue", 0x1E);   // text on blue
    put(cells, 30, 6, 0, 0x0A);               // code 0 is a blank too
    put(cells, 31, 6, 255, 0x0A);             // and 255
    for (ColourMode mode : {ColourMode::true_colour, ColourMode::palette_256}) {
        TerminalWriter writer{};
        writer_start(writer, mode);
        Terminal terminal;
        writer_draw(writer, cells, palette_at(63), cursor_at(1, 1, false));
        show_output(writer, terminal);
        terminal.clear_damage();

        // Black stays black at any level, so a blank on black looks the same after the step; blue
        // and the foregrounds change.
        const TextPalette dimmed = palette_at(13);
        writer_draw(writer, cells, dimmed, cursor_at(1, 1, false));
        show_output(writer, terminal);
        for (int row = 1; row <= screen_rows; ++row) {
            for (int column = 1; column <= screen_columns; ++column) {
                const std::size_t at = std::size_t(((row - 1) * screen_columns + column - 1) * 2);
                const std::uint8_t code = cells[at];
                const bool blank = code == ' ' || code == 0 || code == 255;
                const bool black_background = (cells[at + 1] & 0x70) == 0;
                // Three cases. Ink or a coloured background must be sent; a blank on black must
                // not be; in a short gap both are allowed as long as a space remains. The gap case
                // occurs in "on black", whose space at column 7 lies between two letters.
                if (!(blank && black_background))
                    EXPECT_TRUE(terminal.was_damaged(column, row))
                        << "mode " << int(mode) << " cell " << column << ',' << row;
                else if (!in_short_gap(cells, column, row))
                    EXPECT_FALSE(terminal.was_damaged(column, row))
                        << "mode " << int(mode) << " cell " << column << ',' << row;
                else
                    EXPECT_EQ(terminal.glyph(column, row), U' ') << column << ',' << row;
            }
        }
        if (mode == ColourMode::true_colour) {
            EXPECT_EQ(show(rgb_of(terminal.cell(5, 3).fg)), show(expected_rgb(dimmed, 15)));
            EXPECT_EQ(show(rgb_of(terminal.cell(5, 4).bg)), show(expected_rgb(dimmed, 1)));
            EXPECT_EQ(show(rgb_of(terminal.cell(5, 5).fg)), show(expected_rgb(dimmed, 14)));
        }
    }
}

TEST(TerminalWriter, NothingChangedSendsNothing)
{
    ScreenImage cells = blank_screen();
    put_text(cells, 1, 1, "still", 0x1F);
    for (ColourMode mode : all_modes) {
        TerminalWriter writer{};
        writer_start(writer, mode);
        writer_draw(writer, cells, palette_at(63), cursor_at(3, 4));
        writer.output.clear();
        // The second draw has the same cells, palette and cursor. Not even a cursor move or the
        // marks of a batch may go out.
        writer_draw(writer, cells, palette_at(63), cursor_at(3, 4));
        EXPECT_EQ(writer.output, "") << "mode " << int(mode);
    }
}

TEST(TerminalWriter, LastSgrIsRememberedAcrossCellsAndDraws)
{
    ScreenImage cells = blank_screen(0x00);
    put_text(cells, 1, 2, std::string(80, 'a'), 0x1F);
    put_text(cells, 1, 3, std::string(80, 'b'), 0x1F);
    TerminalWriter writer{};
    writer_start(writer, ColourMode::true_colour);
    writer_draw(writer, cells, palette_at(63), cursor_at(1, 1, false));
    // The reset that goes with clearing the terminal, then one SGR for each
    // colour: the blanks on black above and below go out together.
    EXPECT_EQ(sgr_count(writer.output), 3);

    // The blanks went last, the pen keeps white from the letters before.
    writer.output.clear();
    put_text(cells, 10, 5, "cc", 0x0F);
    writer_draw(writer, cells, palette_at(63), cursor_at(1, 1, false));
    EXPECT_EQ(writer.output, "\x1b[5;10Hcc");

    writer.output.clear();
    put_text(cells, 10, 6, "dd", 0x0E);  // a new foreground on the same background
    writer_draw(writer, cells, palette_at(63), cursor_at(1, 1, false));
    EXPECT_EQ(writer.output, "\n\b\b\x1b[38;2;255;255;85mdd") << "a line down, two columns back";
    Terminal terminal;
    writer_forget_screen(writer);
    writer.output.clear();
    writer_draw(writer, cells, palette_at(63), cursor_at(1, 1));
    show_output(writer, terminal);
    EXPECT_EQ(terminal.glyph(10, 5), U'c');
    EXPECT_EQ(terminal.glyph(11, 6), U'd');
    EXPECT_EQ(terminal.glyph(12, 3), U'b');
}

TEST(TerminalWriter, OnlyChangedCellsAreSent)
{
    ScreenImage cells = blank_screen();
    put_text(cells, 1, 10, "before", 0x0A);
    TerminalWriter writer{};
    writer_start(writer, ColourMode::palette_256);
    Terminal terminal;
    writer_draw(writer, cells, palette_at(63), cursor_at(1, 1));
    show_output(writer, terminal);
    terminal.clear_damage();

    // A single letter in the middle of a word, and one far away on another background. The
    // neighbours of the X must stay untouched, so sending the word or the row again would fail.
    put_text(cells, 3, 10, "X", 0x0A);
    put_text(cells, 70, 20, "Y", 0x4E);
    writer_draw(writer, cells, palette_at(63), cursor_at(1, 1));
    show_output(writer, terminal);
    for (int row = 1; row <= screen_rows; ++row)
        for (int column = 1; column <= screen_columns; ++column)
            EXPECT_EQ(terminal.was_damaged(column, row), (column == 3 && row == 10) || (column == 70 && row == 20))
                << column << ',' << row;
    EXPECT_EQ(terminal.row_text(10).substr(0, 6), U"beXore");
    EXPECT_EQ(terminal.glyph(70, 20), U'Y');
}

// The first cell where the terminal does not show the screen in the mode's
// colours (checked only in true colour), or "". A glyph in the colour of its
// background may show as a blank.
std::string first_difference(const Terminal& terminal, const ScreenImage& cells, ColourMode mode,
                             const TextPalette& palette = palette_at(63))
{
    const bool check_colours = mode == ColourMode::true_colour;
    const std::array<std::uint32_t, 16> colours = terminal_colours(mode, palette);
    for (int row = 1; row <= screen_rows; ++row) {
        for (int column = 1; column <= screen_columns; ++column) {
            const auto at = std::size_t(((row - 1) * screen_columns + column - 1) * 2);
            char32_t expected = cells[at] == 0 ? U' ' : cp437_to_unicode(cells[at]);
            const char32_t glyph = terminal.glyph(column, row) == 0 ? U' ' : terminal.glyph(column, row);  // erased
            if (colours[cells[at + 1] & 15] == colours[(cells[at + 1] >> 4) & 7] && glyph == U' ')
                expected = U' ';
            const std::string where = "cell " + std::to_string(column) + ',' + std::to_string(row);
            if (glyph != expected)
                return where + " shows the wrong glyph";
            const VTermScreenCell shown = terminal.cell(column, row);
            const int attribute = cells[at + 1];
            if (check_colours && rgb_of(shown.bg) != expected_rgb(palette, (attribute >> 4) & 7))
                return where + " has the wrong background";
            const bool blank = expected == U' ' || expected == U'\u00A0';
            if (check_colours && !blank && rgb_of(shown.fg) != expected_rgb(palette, attribute & 15))
                return where + " has the wrong foreground";
        }
    }
    return "";
}

// Whether the terminal shows its own background beyond the screen.
std::string first_touched_beyond(const Terminal& terminal)
{
    for (int row = 1; row <= terminal.rows; ++row)
        for (int column = 1; column <= terminal.columns; ++column) {
            const VTermScreenCell cell = terminal.cell(column, row);
            if ((row > screen_rows || column > screen_columns) &&
                (!VTERM_COLOR_IS_DEFAULT_BG(&cell.bg) || (cell.chars[0] != 0 && cell.chars[0] != U' ')))
                return "cell " + std::to_string(column) + ',' + std::to_string(row) + " beyond the screen";
        }
    return "";
}

// Many draws of random changes, in runs, single cells, whole rows and the
// last column, now and then the whole screen in one colour, with the
// cursor shown, hidden and moved, and now and then a step of a fade that
// recolours every cell: after every draw the terminal shows exactly the
// screen, whatever order, moves, gaps and erases the writer chose to get
// there, and nothing beyond it where the terminal is larger. libvterm, as
// the terminals that erase in the pen's background, fills erased cells with it.
TEST(TerminalWriter, EveryDrawLeavesTheTerminalShowingTheScreen)
{
    const struct {
        int columns;
        int rows;
        bool erases_with_pen;
    } terminals[] = {{80, 25, false}, {80, 25, true}, {80, 30, true}, {100, 30, true}, {100, 25, true}};
    XorShift32 random{20261222u};
    auto below = [&random](int limit) { return static_cast<int>(random.below(static_cast<std::uint32_t>(limit))); };
    const std::uint8_t codes[] = {' ', 'a', 'Z', '$', 176, 196, 219, 0, 255, 1};
    const Attribute attributes[] = {0x07, 0x0F, 0x17, 0x1E, 0x70, 0x4A, 0x87, 0x00, 0x11};
    for (const auto& far : terminals) {
        for (ColourMode mode : {ColourMode::true_colour, ColourMode::palette_256, ColourMode::basic_16}) {
            const std::string what = "mode " + std::to_string(int(mode)) + " on " + std::to_string(far.columns) + 'x' +
                                     std::to_string(far.rows) + (far.erases_with_pen ? " erasing" : "");
            ScreenImage cells = blank_screen();
            TerminalWriter writer{};
            WriterOptions options{};
            options.erases_with_pen = far.erases_with_pen;
            writer_start(writer, mode, options);
            writer_take_size(writer, far.columns, far.rows);
            Terminal terminal(far.rows, far.columns);
            for (int draw = 0; draw < 300; ++draw) {
                if (below(25) == 0)
                    cells = blank_screen(attributes[below(std::size(attributes))]);
                const int changes = 1 + below(6);
                for (int change = 0; change < changes; ++change) {
                    const int row = 1 + below(screen_rows);
                    const int column = below(4) == 0 ? screen_columns - below(2) : 1 + below(screen_columns);
                    const int length = below(3) == 0 ? 1 + below(screen_columns) : 1 + below(4);
                    const Attribute attribute = attributes[below(std::size(attributes))];
                    const bool blanks = below(3) == 0;
                    for (int c = column; c < column + length && c <= screen_columns; ++c)
                        put(cells, c, row, blanks ? ' ' : codes[below(std::size(codes))],
                            below(3) == 0 ? attributes[below(std::size(attributes))] : attribute);
                }
                const CursorState cursor = cursor_at(1 + below(screen_columns), 1 + below(screen_rows), below(2) == 0);
                const TextPalette palette = palette_at(below(5) == 0 ? below(64) : 63);
                writer_draw(writer, cells, palette, cursor);
                show_output(writer, terminal);
                ASSERT_EQ(first_difference(terminal, cells, mode, palette), "") << what << " draw " << draw;
                ASSERT_EQ(first_touched_beyond(terminal), "") << what << " draw " << draw;
                ASSERT_EQ(terminal.cursor_visible, cursor.shown()) << what << " draw " << draw;
                if (cursor.shown()) {
                    ASSERT_EQ(terminal.cursor().col, cursor.column - 1) << what << " draw " << draw;
                    ASSERT_EQ(terminal.cursor().row, cursor.row - 1) << what << " draw " << draw;
                }
            }
        }
    }
}

// A typed key or a prompt frame is a few bytes and goes out as it is; a
// frame that redraws much goes out as one synchronized batch with the
// cursor hidden while it is drawn.
TEST(TerminalWriter, SmallFramesGoOutAsTheyAreAndLargeOnesInOneBatch)
{
    ScreenImage cells = blank_screen();
    put_text(cells, 5, 22, "question", 0x0F);
    put_text(cells, 22, 24, std::string(39, ' '), 0x0F);  // the answer line, blanks in white
    TerminalWriter writer{};
    writer_start(writer, ColourMode::true_colour);
    Terminal terminal;
    writer_draw(writer, cells, palette_at(63), cursor_at(22, 24));
    // rfind with position 0 looks at the start alone, so this means "begins with". Mode 2026 is
    // synchronized output: the terminal holds its picture until the batch ends.
    EXPECT_EQ(writer.output.rfind("\x1b[?2026h", 0), 0u) << "the first drawing is a batch";
    show_output(writer, terminal);

    put_text(cells, 22, 24, "a", 0x0F);  // answers echo in the white the question ends in
    writer_draw(writer, cells, palette_at(63), cursor_at(23, 24));
    // It takes three things for one byte to do: the cursor already stands on column 22, the pen is
    // still white on black from the blank under it, and printing moves the cursor on to 23 by
    // itself.
    EXPECT_EQ(writer.output, "a") << "the echo is the character and nothing else";
    show_output(writer, terminal);

    put_text(cells, 5, 22, "Qu", 0x0A);
    writer_draw(writer, cells, palette_at(63), cursor_at(23, 24));
    EXPECT_EQ(writer.output.find("\x1b[?2026"), std::string::npos);
    EXPECT_EQ(writer.output.find("\x1b[?25"), std::string::npos) << "the cursor is not hidden for a few bytes";
    show_output(writer, terminal);
    EXPECT_EQ(terminal.row_text(22).substr(4, 8), U"Question");

    for (int row = 1; row <= 20; ++row)
        put_text(cells, 1, row, std::string(80, 'x'), 0x1E);
    writer_draw(writer, cells, palette_at(63), cursor_at(23, 24));
    // Taken before show_output, which empties the output; the checks must be done by then.
    const std::string& out = writer.output;
    EXPECT_EQ(out.rfind("\x1b[?2026h\x1b[?25l", 0), 0u) << "begins the batch and hides the cursor";
    // Compares the distance from the end with the length of the tail, which means "ends with". The
    // cursor is shown again inside the batch, so it appears together with the finished picture.
    EXPECT_EQ(out.size() - out.rfind("\x1b[?25h\x1b[?2026l"), std::string_view("\x1b[?25h\x1b[?2026l").size())
        << "shows the cursor again and ends the batch";
    show_output(writer, terminal);
    EXPECT_TRUE(terminal.cursor_visible);
    EXPECT_EQ(terminal.row_text(20), std::u32string(80, U'x'));
}

TEST(TerminalWriter, ForgottenScreenIsClearedAndDrawnWhole)
{
    ScreenImage cells = blank_screen();
    put_text(cells, 1, 1, "kept", 0x07);
    TerminalWriter writer{};
    writer_start(writer, ColourMode::true_colour);
    Terminal terminal;
    writer_draw(writer, cells, palette_at(63), cursor_at(1, 1));
    show_output(writer, terminal);
    // Fed past the writer, which goes on believing that the screen is intact. Without
    // writer_forget_screen the draw below would find nothing to do and the junk would stay.
    terminal.feed("\x1b[1;1Hjunk\x1b[25;80H#");  // the terminal lost its contents
    writer_forget_screen(writer);
    writer_draw(writer, cells, palette_at(63), cursor_at(1, 1));
    show_output(writer, terminal);
    EXPECT_EQ(terminal.row_text(1).substr(0, 5), U"kept ");
    EXPECT_EQ(terminal.glyph(80, 25), U' ');
}

TEST(TerminalWriter, LargerTerminalShowsTheScreenTopLeftAndNothingBeyond)
{
    // Blanks on blue, so that a drawn cell can be told from an untouched one by its background
    // alone.
    ScreenImage cells = blank_screen(0x17);
    TerminalWriter writer{};
    writer_start(writer, ColourMode::true_colour);
    // Rows first, then columns. At 100 columns the cursor does not wrap after column 80, so a
    // writer that counted on the wrap would put the second row to the right of the first.
    Terminal terminal(30, 100);
    writer_draw(writer, cells, palette_at(63), cursor_at(80, 25));
    show_output(writer, terminal);
    for (int row = 1; row <= 30; ++row) {
        for (int column = 1; column <= 100; ++column) {
            const VTermScreenCell cell = terminal.cell(column, row);
            const bool inside = row <= screen_rows && column <= screen_columns;
            EXPECT_EQ(VTERM_COLOR_IS_RGB(&cell.bg) && !VTERM_COLOR_IS_DEFAULT_BG(&cell.bg), inside)
                << column << ',' << row;
        }
    }
    EXPECT_EQ(terminal.cursor().row, 24);
    EXPECT_EQ(terminal.cursor().col, 79);
}

// --- erasing in the pen's background ---

// The last step of a fade to black turns every cell into a blank on black:
// where the terminal erases in the pen's background and is as wide as the
// screen, the screen is erased whole in a few bytes; where it is wider,
// rows are erased without touching what lies beyond; where it does not
// erase so, nothing is erased at all. Each time the terminal shows the
// screen all black.
TEST(TerminalWriter, AScreenOfOneColourIsErasedWholeWhereTheTerminalFillsWithThePen)
{
    const struct {
        int columns;
        int rows;
        bool erases_with_pen;
        std::size_t most_bytes;  // of the last step
        bool erases;
    } cases[] = {
        {80, 25, true, 19, true},      // ED 0 from the top left
        {80, 30, true, 25, true},      // ED 1 up to the screen's last cell
        {100, 25, true, 400, true},    // a row at a time (ECH)
        {80, 25, false, 4000, false},  // every cell written
    };
    ScreenImage cells = blank_screen(0x07);
    put_text(cells, 3, 2, "a picture on black", 0x0F);
    for (int row = 5; row <= 20; ++row)
        put_text(cells, 10, row, std::string(50, '\xb1'), 0x1E);
    for (const auto& c : cases) {
        const std::string what = std::to_string(c.columns) + 'x' + std::to_string(c.rows) +
                                 (c.erases_with_pen ? " erasing" : " writing");
        TerminalWriter writer{};
        WriterOptions options{};
        options.erases_with_pen = c.erases_with_pen;
        writer_start(writer, ColourMode::true_colour, options);
        writer_take_size(writer, c.columns, c.rows);
        Terminal terminal(c.rows, c.columns);
        for (int level : {63, 1}) {
            writer_draw(writer, cells, palette_at(level), cursor_at(1, 1, false));
            show_output(writer, terminal);
        }
        writer_draw(writer, cells, palette_at(0), cursor_at(1, 1, false));
        const std::string last = writer.output;
        show_output(writer, terminal);
        EXPECT_LE(last.size(), c.most_bytes) << what << ": " << printable(last);
        EXPECT_EQ(has_erase(last), c.erases) << what << ": " << printable(last);
        EXPECT_EQ(first_difference(terminal, cells, ColourMode::true_colour, palette_at(0)), "") << what;
        EXPECT_EQ(first_touched_beyond(terminal), "") << what;
    }
}

// A glyph in its background's colour looks like a blank of that colour, and
// goes out as one: it may be erased, and is not drawn again while it stays
// hidden.
TEST(TerminalWriter, AGlyphInItsBackgroundsColourIsABlank)
{
    ScreenImage cells = blank_screen(0x11);             // blanks on blue
    put_text(cells, 1, 3, std::string(80, 'h'), 0x11);  // hidden letters
    TerminalWriter writer{};
    WriterOptions options{};
    options.erases_with_pen = true;
    writer_start(writer, ColourMode::palette_256, options);
    writer_take_size(writer, 80, 25);
    Terminal terminal;
    writer_draw(writer, cells, palette_at(63), cursor_at(1, 1, false));
    EXPECT_EQ(writer.output.find("hh"), std::string::npos) << printable(writer.output);
    EXPECT_LT(writer.output.size(), 64u) << "one erase of the screen: " << printable(writer.output);
    show_output(writer, terminal);
    EXPECT_EQ(terminal.row_text(3), std::u32string(80, U' '));
    EXPECT_EQ(first_difference(terminal, cells, ColourMode::palette_256), "");

    put_text(cells, 1, 3, std::string(80, 'g'), 0x11);  // other hidden letters: nothing to show
    writer_draw(writer, cells, palette_at(63), cursor_at(1, 1, false));
    EXPECT_EQ(writer.output, "");
    put_text(cells, 5, 3, "g", 0x1F);  // one shows
    writer_draw(writer, cells, palette_at(63), cursor_at(1, 1, false));
    show_output(writer, terminal);
    EXPECT_EQ(terminal.row_text(3).substr(0, 6), U"    g ");
}

// The cursor's moves, each the fewest bytes: LF down, BS left and CR to the
// first column where they are shorter than a sequence, never from a cursor
// not known (after the last column, where terminals differ).
TEST(TerminalWriter, CursorMovesAreTheShortest)
{
    const struct {
        int from_column, from_row, column, row;
        const char* expected;
    } cases[] = {
        {5, 3, 1, 3, "\r"},      {5, 3, 5, 4, "\n"},         {5, 3, 5, 6, "\n\n\n"},  {5, 3, 5, 7, "\x1b[4B"},
        {5, 3, 3, 4, "\n\b\b"},  {5, 3, 1, 5, "\n\n\r"},     {9, 3, 6, 3, "\b\b\b"},  {10, 3, 6, 3, "\x1b[4D"},
        {5, 5, 5, 4, "\x1b[A"},  {5, 12, 1, 11, "\x1b[A\r"}, {5, 3, 9, 3, "\x1b[4C"}, {5, 3, 40, 20, "\x1b[20;40H"},
        {0, 3, 1, 3, "\x1b[3H"},  // after the last column
        {0, 0, 1, 1, "\x1b[H"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(printable(std::string(cheapest_move(c.from_column, c.from_row, c.column, c.row).view())),
                  printable(c.expected))
            << c.from_column << ',' << c.from_row << " to " << c.column << ',' << c.row;
}

// --- frames in pieces ---

// The first cell the writer believes the terminal shows (glyph, background,
// a glyph's foreground) and it does not, or "". Cells it does not know are
// left out.
std::string first_misbelief(const TerminalWriter& writer, const Terminal& terminal)
{
    auto same = [&writer](const VTermColor& shown, std::uint32_t believed) {
        if (writer.mode == ColourMode::true_colour)
            return VTERM_COLOR_IS_RGB(&shown) &&
                   rgb_of(shown) ==
                       Rgb8{std::uint8_t(believed >> 16), std::uint8_t(believed >> 8), std::uint8_t(believed)};
        return VTERM_COLOR_IS_INDEXED(&shown) && shown.indexed.idx == believed;
    };
    for (int row = 1; row <= screen_rows; ++row) {
        for (int column = 1; column <= screen_columns; ++column) {
            const RenderedCell& believed = writer.shown.front[std::size_t((row - 1) * screen_columns + column - 1)];
            if (believed.glyph == 0)
                continue;
            const VTermScreenCell shown = terminal.cell(column, row);
            const char32_t glyph = shown.chars[0] == 0 ? U' ' : shown.chars[0];
            const std::string where = "cell " + std::to_string(column) + ',' + std::to_string(row);
            if (glyph != believed.glyph)
                return where + ": believed glyph " + std::to_string(believed.glyph) + ", shown " +
                       std::to_string(glyph);
            if (!same(shown.bg, believed.background))
                return where + ": another background";
            if (!is_blank(believed.glyph) && !same(shown.fg, believed.foreground))
                return where + ": another foreground";
        }
    }
    return "";
}

// A piece as the terminal gets it: within the most bytes, whole sequences
// and characters (it parses alone), a synchronized batch begun in it ended
// in it; then shown, and what the writer believes checked against it.
std::string take_piece(TerminalWriter& writer, Terminal& terminal, std::size_t most_bytes)
{
    const std::string piece = writer.output;
    writer.output.clear();
    if (piece.size() > std::max<std::size_t>(most_bytes, 256))
        return "a piece of " + std::to_string(piece.size()) + " bytes";
    const OutputScan scan = scan_output(piece);
    if (!scan.problem.empty())
        return scan.problem + " in " + printable(piece);
    const bool begins = piece.rfind("\x1b[?2026h", 0) == 0;
    const bool ends = piece.size() >= 8 && piece.compare(piece.size() - 8, 8, "\x1b[?2026l") == 0;
    if (begins != ends || (!begins && piece.find("\x1b[?2026") != std::string::npos))
        return "a batch not whole in " + printable(piece);
    terminal.feed(scan.for_vterm);
    return first_misbelief(writer, terminal);
}

// Random changes as above, each frame drawn in a few pieces at most before
// a newer one comes (never, some, or all of it sent): after every piece the
// writer's idea of the terminal is exactly what it shows, and once the
// newest frame is finished the terminal shows it, the cursor in place.
TEST(TerminalWriter, PiecesBringTheTerminalToTheNewestScreen)
{
    XorShift32 random{20270105u};
    auto below = [&random](int limit) { return static_cast<int>(random.below(static_cast<std::uint32_t>(limit))); };
    const std::uint8_t codes[] = {' ', 'a', 'Z', 176, 196, 219, 0, 255};
    const Attribute attributes[] = {0x07, 0x0F, 0x17, 0x1E, 0x70, 0x4A, 0x87, 0x00, 0x11};
    const std::size_t budgets[] = {0, 256, 300, 700, 2000};
    for (const bool erasing : {false, true}) {
        for (ColourMode mode : all_modes) {
            const std::string what = "mode " + std::to_string(int(mode)) + (erasing ? " erasing" : "");
            ScreenImage cells = blank_screen();
            TerminalWriter writer{};
            WriterOptions options{};
            options.erases_with_pen = erasing;
            writer_start(writer, mode, options);
            writer_take_size(writer, screen_columns, screen_rows);
            Terminal terminal;
            for (int frame = 0; frame < 150; ++frame) {
                if (below(6) == 0)
                    cells = blank_screen(attributes[below(std::size(attributes))]);
                for (int change = 0; change < 1 + below(12); ++change) {
                    const int row = 1 + below(screen_rows);
                    int length = below(2) == 0 ? screen_columns : 1 + below(8);
                    const Attribute attribute = attributes[below(std::size(attributes))];
                    for (int c = 1 + below(screen_columns); length-- > 0 && c <= screen_columns; ++c)
                        put(cells, c, row, codes[below(std::size(codes))], attribute);
                }
                const CursorState cursor = cursor_at(1 + below(screen_columns), 1 + below(screen_rows), below(2) == 0);
                const TextPalette palette = palette_at(below(4) == 0 ? below(64) : 63);
                const std::size_t budget = budgets[below(std::size(budgets))];
                const bool last_of_all = frame == 149;
                bool finished = false;
                for (int piece = 0; !finished && (last_of_all || piece < below(4)); ++piece) {
                    ASSERT_LT(piece, 200) << what << " frame " << frame << ": pieces without end";
                    finished = writer_draw_piece(writer, cells, palette, cursor, budget);
                    ASSERT_EQ(take_piece(writer, terminal, budget), "")
                        << what << " frame " << frame << " piece " << piece;
                }
                if (!finished)
                    continue;
                ASSERT_EQ(first_difference(terminal, cells, mode, palette), "") << what << " frame " << frame;
                ASSERT_EQ(terminal.cursor_visible, cursor.shown()) << what << " frame " << frame;
                if (cursor.shown()) {
                    ASSERT_EQ(terminal.cursor().col, cursor.column - 1) << what << " frame " << frame;
                    ASSERT_EQ(terminal.cursor().row, cursor.row - 1) << what << " frame " << frame;
                }
            }
        }
    }
}

// A frame cut short by a newer one: the rest of the older is never sent,
// and the newer goes as the difference from what the terminal shows; the
// cursor and palette mode's change go with the last piece alone.
TEST(TerminalWriter, ANewerFrameIsTheDifferenceFromWhatTheTerminalShows)
{
    const ScreenImage empty = blank_screen(0x07);
    ScreenImage full = empty;
    for (int row = 1; row <= screen_rows; ++row)
        put_text(full, 1, row, std::string(80, 'a'), 0x0E);
    for (ColourMode mode : {ColourMode::true_colour, ColourMode::terminal_palette}) {
        TerminalWriter writer{};
        writer_start(writer, mode);
        Terminal terminal;
        writer_draw(writer, empty, palette_at(63), cursor_at(1, 1));
        show_output(writer, terminal);

        ASSERT_FALSE(writer_draw_piece(writer, full, palette_at(40), cursor_at(5, 5), 256));
        const std::string first = writer.output;
        EXPECT_EQ(first.find("\x1b]4;"), std::string::npos) << "no palette before the last piece";
        EXPECT_EQ(first.find("\x1b[?25h"), std::string::npos) << "the cursor shown only with the last piece";
        ASSERT_EQ(take_piece(writer, terminal, 256), "");
        int drawn = 0;
        for (int row = 1; row <= screen_rows; ++row)
            for (int column = 1; column <= screen_columns; ++column)
                drawn += terminal.glyph(column, row) == U'a';
        EXPECT_GT(drawn, 0);

        bool finished = false;
        std::string rest;
        for (int piece = 0; piece < 20 && !finished; ++piece) {
            finished = writer_draw_piece(writer, empty, palette_at(63), cursor_at(1, 1), 256);
            rest += writer.output;
            ASSERT_EQ(take_piece(writer, terminal, 256), "");
        }
        ASSERT_TRUE(finished);
        EXPECT_EQ(rest.find('a'), std::string::npos) << "none of the older frame's rest";
        EXPECT_LE(rest.size(), std::size_t(drawn) * 2 + 64) << "only the cells drawn are put back";
        EXPECT_EQ(first_difference(terminal, empty, mode), "");
        EXPECT_EQ(terminal.cursor().col, 0);
        EXPECT_EQ(terminal.cursor().row, 0);
    }
}

// The Linux console keeps the colour a cell was drawn in: after a palette
// change every cell in a changed entry is drawn again, over as many pieces
// as it takes, even where a newer frame comes meanwhile.
TEST(TerminalWriter, TheLinuxConsolesCellsInAChangedEntryAreDrawnAgainOverPieces)
{
    ScreenImage cells = blank_screen(0x17);
    for (int row = 1; row <= screen_rows; row += 2)
        put_text(cells, 1, row, std::string(80, 'x'), 0x1E);
    TerminalWriter writer{};
    writer_start(writer, ColourMode::linux_console);
    Terminal terminal;
    writer_draw(writer, cells, palette_at(63), cursor_at(1, 1, false));
    show_output(writer, terminal);
    terminal.clear_damage();
    bool finished = false;
    for (int piece = 0; piece < 100 && !finished; ++piece) {
        finished = writer_draw_piece(writer, cells, palette_at(piece < 3 ? 40 : 30), cursor_at(1, 1, false), 256);
        ASSERT_EQ(take_piece(writer, terminal, 256), "") << "piece " << piece;
    }
    ASSERT_TRUE(finished);
    for (int row = 1; row <= screen_rows; ++row)
        for (int column = 1; column <= screen_columns; ++column)
            ASSERT_TRUE(terminal.was_damaged(column, row)) << column << ',' << row;
}

// --- cursor and bell ---

TEST(TerminalWriter, CursorFollowsTheConsoles)
{
    TerminalWriter writer{};
    writer_start(writer, ColourMode::true_colour);
    Terminal terminal;
    writer_draw(writer, blank_screen(), palette_at(63), cursor_at(17, 9));
    show_output(writer, terminal);
    EXPECT_EQ(terminal.cursor().col, 16);
    EXPECT_EQ(terminal.cursor().row, 8);
    EXPECT_TRUE(terminal.cursor_visible);

    // Same place and same cells, only hidden: the change of the cursor alone has to be sent.
    writer_draw(writer, blank_screen(), palette_at(63), cursor_at(17, 9, false));
    show_output(writer, terminal);
    EXPECT_FALSE(terminal.cursor_visible);

    // Drawing the text leaves the terminal's cursor behind it in row 1, so the writer has to move
    // it to the corner and show it again.
    ScreenImage cells = blank_screen();
    put_text(cells, 1, 1, "moved", 0x07);
    writer_draw(writer, cells, palette_at(63), cursor_at(80, 25));
    show_output(writer, terminal);
    EXPECT_TRUE(terminal.cursor_visible);
    EXPECT_EQ(terminal.cursor().col, 79);
    EXPECT_EQ(terminal.cursor().row, 24);

    writer_leave(writer);
    show_output(writer, terminal);
    EXPECT_TRUE(terminal.cursor_visible);
    EXPECT_EQ(terminal.cursor().col, 79) << "left where the console had it";
}

// The PC's cursor, a steady underline in the foreground of the cell under
// it, only where the terminal said what its cursor's shape and colour were:
// the end gives back the shape it reported and its own colour, and nothing
// the program did not change. Elsewhere the cursor stays the terminal's.
TEST(TerminalWriter, CursorShapeAndColourChangeOnlyWhereTheyCanBeGivenBack)
{
    ScreenImage cells = blank_screen(0x00);
    put_text(cells, 22, 24, std::string(39, ' '), 0x0F);  // the answer line: white blanks
    put_text(cells, 1, 10, std::string(20, ' '), 0x1E);   // yellow blanks on blue
    const struct {
        const char* what;
        int shape;  // as reported, -1 for none
        bool colour;
        bool underline;
        std::string shape_back;  // "" for none
    } cases[] = {
        {"both reported, a steady block (xterm, mlterm)", 2, true, true, "\x1b[2 q"},
        {"both reported, the default (VTE)", 0, true, true, "\x1b[0 q"},
        {"the shape alone (mlterm): its own cursor stays in view", 2, false, false, ""},
        {"the colour alone (alacritty)", -1, true, false, ""},
        {"nothing (urxvt, konsole)", -1, false, false, ""},
    };
    for (ColourMode mode : {ColourMode::true_colour, ColourMode::palette_256, ColourMode::terminal_palette}) {
        for (const auto& c : cases) {
            const std::string where = std::string(c.what) + ", mode " + std::to_string(int(mode));
            WriterOptions options{};
            options.cursor_shape = c.shape;
            options.cursor_colour_reported = c.colour;
            TerminalWriter writer{};
            writer_start(writer, mode, options);
            Terminal terminal;
            // libvterm starts with a cursor of its own. This sets the one the cases speak of, so
            // that an unchanged cursor can be recognized as the steady block.
            terminal.feed("\x1b[2 q");  // the terminal's own: a steady block
            writer_draw(writer, cells, palette_at(63), cursor_at(1, 1, false));
            // Kept from show_output, which empties it, to be scanned together with the draws that
            // follow: the hidden cursor must have sent no colour.
            const std::string hidden = writer.output;
            show_output(writer, terminal);
            // Two stops on white, one on yellow, then the same place in a fade. The second white
            // stop needs no new colour; the fade does, because the cell under the cursor was
            // dimmed.
            writer_draw(writer, cells, palette_at(63), cursor_at(22, 24));
            writer_draw(writer, cells, palette_at(63), cursor_at(23, 24));
            writer_draw(writer, cells, palette_at(63), cursor_at(5, 10));
            writer_draw(writer, cells, palette_at(40), cursor_at(5, 10));
            const OutputScan scan = scan_output(hidden + writer.output);
            ASSERT_EQ(scan.problem, "") << where;
            show_output(writer, terminal);
            EXPECT_EQ(terminal.cursor_shape,
                      c.underline ? VTERM_PROP_CURSORSHAPE_UNDERLINE : VTERM_PROP_CURSORSHAPE_BLOCK)
                << where;
            EXPECT_FALSE(terminal.cursor_blinks) << where;
            std::vector<Rgb8> colours;
            if (c.colour) {
                const Rgb8 white = expected_rgb(palette_at(63), 15);
                const Rgb8 yellow = expected_rgb(palette_at(63), 14);
                const Rgb8 dim_yellow = expected_rgb(palette_at(40), 14);
                // With 256 colours the cell shows the nearest entry, not the DAC's colour, and the
                // cursor has to match what the cell shows.
                const auto shown = [&](Rgb8 dac) {
                    return mode == ColourMode::palette_256 ? palette_256_colour(nearest_256_colour(dac)) : dac;
                };
                colours = {shown(white), shown(yellow), shown(dim_yellow)};  // each once, hidden none
            }
            const auto text = [](const std::vector<Rgb8>& list) {
                std::string all;
                for (const Rgb8 colour : list)
                    all += show(colour) + "; ";
                return all;
            };
            EXPECT_EQ(text(scan.cursor_colours), text(colours)) << where;

            writer_leave(writer);
            const std::string leave = writer.output;
            const OutputScan left = scan_output(leave);
            show_output(writer, terminal);
            EXPECT_EQ(left.cursor_colour_resets, c.colour ? 1 : 0) << where;
            EXPECT_EQ(leave.find("\x1b[4 q"), std::string::npos) << where;
            // A space and q end any request for a cursor shape. One must be in the leave exactly
            // where there is a shape to give back.
            EXPECT_EQ(leave.find(" q") != std::string::npos, !c.shape_back.empty()) << where;
            if (!c.shape_back.empty()) {
                EXPECT_NE(leave.find(c.shape_back), std::string::npos) << where;
            }
            // Shape 0 means the terminal's default, which is its own affair, so the steady block
            // is not expected there.
            if (c.shape != 0) {
                EXPECT_EQ(terminal.cursor_shape, VTERM_PROP_CURSORSHAPE_BLOCK) << where;
            }
            EXPECT_TRUE(terminal.cursor_visible) << where;
        }
    }
}

// What a fault sends is what a leave would give back at that moment: what
// the program has changed of the terminal so far, no more; it says when it
// changes, and after a hand-back nothing is left to give back.
TEST(TerminalWriter, TheFaultsEndFollowsWhatTheProgramChanged)
{
    WriterOptions options{};
    options.palette_reported = reported_entries({0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15});
    options.palette_changed = 1u << 1;  // the probe's
    options.cursor_shape = 2;
    options.cursor_colour_reported = true;
    TerminalWriter writer{};
    writer_start(writer, ColourMode::terminal_palette, options);
    const auto end_changed = [&](const std::string& expected_end) {
        const bool changed = writer_take_leave_changed(writer);
        EXPECT_EQ(printable(writer_fault_end(writer)), printable(expected_end));
        return changed;
    };
    const std::string start = "\x18\x1b[?2026l";
    EXPECT_TRUE(end_changed(start + "\x1b]4;1;rgb:cdcd/0000/0000\x1b\\\x1b[0m\x1b[?25h\r\n"));

    ScreenImage cells = blank_screen(0x07);
    writer_draw(writer, cells, palette_at(63), cursor_at(1, 1, false));
    EXPECT_TRUE(end_changed(start + "\x1b]4;0;rgb:0000/0000/0000;1;rgb:cdcd/0000/0000\x1b\\\x1b[0m\x1b[?25h\r\n"))
        << "black, the background";
    writer_draw(writer, cells, palette_at(40), cursor_at(1, 1, false));
    EXPECT_FALSE(end_changed(start + "\x1b]4;0;rgb:0000/0000/0000;1;rgb:cdcd/0000/0000\x1b\\\x1b[0m\x1b[?25h\r\n"));

    writer_draw(writer, cells, palette_at(40), cursor_at(3, 3));
    writer_give_back_size(writer, 80, 24);
    const std::string everything = start +
                                   "\x1b]4;0;rgb:0000/0000/0000;1;rgb:cdcd/0000/0000;7;rgb:e5e5/e5e5/e5e5\x1b\\"
                                   "\x1b[0m\x1b[2 q\x1b]112\x1b\\\x1b[8;24;80t\x1b[?25h\r\n";
    EXPECT_TRUE(end_changed(everything)) << "grey under the cursor, its shape and colour, the size";
    writer_leave(writer);
    EXPECT_FALSE(end_changed(everything)) << "a leave may be thrown away: the fault gives back all again";

    writer_given_back(writer);
    EXPECT_TRUE(end_changed(start + "\x1b[0m\x1b[?25h\r\n"));
}

// Palette mode's entries as the terminal takes them: rgb: to CTerm, one
// entry a command to st, and given back the same way.
TEST(TerminalWriter, PaletteCommandsFollowTheTerminalsDialect)
{
    ScreenImage cells = blank_screen(0x1f);
    put_text(cells, 1, 1, "colours", 0x4e);
    const struct {
        const char* what;
        OscDialect dialect;
        bool rgb;
        bool one_entry;
    } cases[] = {
        {"as ever", {}, false, false},
        {"CTerm", {true, false}, true, false},
        {"st", {false, true}, false, true},
    };
    for (const auto& c : cases) {
        WriterOptions options{};
        options.palette_reported = reported_entries({0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15});
        options.osc = c.dialect;
        TerminalWriter writer{};
        writer_start(writer, ColourMode::terminal_palette, options);
        writer_draw(writer, cells, palette_at(63), cursor_at(1, 1, false));
        writer_draw(writer, cells, palette_at(30), cursor_at(1, 1, false));
        writer_leave(writer);
        int commands = 0;
        int most_pairs = 0;
        bool hash = false;
        bool rgb = false;
        for (std::size_t at = writer.output.find("\x1b]4;"); at != std::string::npos;
             at = writer.output.find("\x1b]4;", at + 1)) {
            const std::string body = writer.output.substr(at + 4, writer.output.find(st, at) - at - 4);
            ++commands;
            most_pairs = std::max(most_pairs, int(std::count(body.begin(), body.end(), ';') + 1) / 2);
            hash = hash || body.find('#') != std::string::npos;
            rgb = rgb || body.find(";rgb:") != std::string::npos;
        }
        EXPECT_GE(commands, 3) << c.what << ": two fade steps and the restore";
        EXPECT_EQ(most_pairs == 1, c.one_entry) << c.what;
        EXPECT_EQ(hash, !c.rgb) << c.what;
        EXPECT_TRUE(rgb) << c.what << ": the restore, as the terminal reported";
        EXPECT_EQ(writer.output.find('\a'), std::string::npos) << c.what;
        if (!c.rgb) {  // the scan takes rgb: names as the terminal's own
            EXPECT_EQ(scan_output(writer.output).problem, "") << c.what;
        }
    }
}

// A terminal too small is asked for the screen's size; the Linux console
// and CTerm (to which CSI ... t is a colour), which have no such request,
// are not.
TEST(TerminalWriter, SizeIsAskedForWhereTheTerminalHasTheRequest)
{
    for (int dialect = 0; dialect < 3; ++dialect) {
        WriterOptions options{};
        options.linux_dialect = dialect == 1;
        options.no_size_request = dialect == 2;
        TerminalWriter writer{};
        writer_start(writer, ColourMode::basic_16, options);
        EXPECT_EQ(writer_ask_for_size(writer, 100, 25), dialect == 0);
        EXPECT_EQ(printable(writer.output), dialect == 0 ? "\\e[8;25;100t" : "");
    }
}

TEST(TerminalWriter, BellRingsInOrderWithTheDrawing)
{
    ScreenImage cells = blank_screen();
    put_text(cells, 1, 1, "first", 0x07);
    TerminalWriter writer{};
    writer_start(writer, ColourMode::true_colour);
    writer_draw(writer, cells, palette_at(63), cursor_at(1, 1));
    // The bell goes into the same output as the drawings, between them. All is fed at once at the
    // end, so the row seen at the bell shows its place among the bytes.
    writer_bell(writer);
    put_text(cells, 1, 1, "later", 0x07);
    writer_draw(writer, cells, palette_at(63), cursor_at(1, 1));
    Terminal terminal;
    show_output(writer, terminal);
    EXPECT_EQ(terminal.bells, 1);
    EXPECT_EQ(terminal.first_row_at_bell.substr(0, 5), U"first");
    EXPECT_EQ(terminal.row_text(1).substr(0, 5), U"later");
}

// --- a terminal too small ---

TEST(TerminalWriter, SizeNoticeSaysWhatIsNeededAndWhatThereIs)
{
    EXPECT_EQ(size_notice_text(60, 20), "vaqapp needs a terminal of 80\u00D725; this one is 60\u00D720.");
    // a row short: how to give the terminal its 25th row
    EXPECT_EQ(size_notice_text(80, 24),
              "vaqapp needs a terminal of 80\u00D725; this one is 80\u00D724. To give it a "
              "25th row, make its window one row taller; in SyncTERM, turn its status "
              "line off.");
    EXPECT_EQ(size_notice_text(100, 25).find("25th"), std::string::npos);
    EXPECT_EQ(size_notice_text(60, 23).find("25th"), std::string::npos);
    const struct {
        int columns;
        int rows;
        std::u32string lines[4];
    } cases[] = {
        {60, 20, {U"vaqapp needs a terminal of 80\u00D725; this one is 60\u00D720."}},
        {20, 10, {U"vaqapp needs a", U"terminal of 80\u00D725;", U"this one is 20\u00D710."}},
        {10, 2, {U"vaqapp", U"needs a"}},
        {80,
         24,
         {U"vaqapp needs a terminal of 80\u00D725; this one is 80\u00D724. To give it a 25th row, make",
          U"its window one row taller; in SyncTERM, turn its status line off."}},
    };
    for (const auto& c : cases) {
        TerminalWriter writer{};
        writer_start(writer, ColourMode::true_colour);
        Terminal terminal(c.rows, c.columns);
        terminal.feed("\x1b[2;2Hold picture");
        writer_draw_size_notice(writer, c.columns, c.rows);
        show_output(writer, terminal);
        for (int row = 1; row <= c.rows && row <= 4; ++row) {
            std::u32string expected = c.lines[row - 1];
            expected.resize(std::size_t(c.columns), U' ');
            EXPECT_EQ(terminal.row_text(row), expected) << c.columns << "x" << c.rows << " row " << row;
        }
        EXPECT_FALSE(terminal.cursor_visible);
    }
}

TEST(TerminalWriter, ScreenComesBackWholeAfterTheNotice)
{
    ScreenImage cells = blank_screen();
    put_text(cells, 1, 1, "back again", 0x0F);
    TerminalWriter writer{};
    writer_start(writer, ColourMode::true_colour);
    Terminal terminal;
    writer_draw(writer, cells, palette_at(63), cursor_at(5, 5));
    writer_draw_size_notice(writer, 80, 24);
    // The same cells as in the first draw. The notice must have made the writer drop its record of
    // the screen, or this would send nothing and leave the notice standing.
    writer_draw(writer, cells, palette_at(63), cursor_at(5, 5));
    show_output(writer, terminal);
    // The two spaces after the text lie where letters of the notice stood, so they show that it
    // was wiped.
    EXPECT_EQ(terminal.row_text(1).substr(0, 12), U"back again  ");
    EXPECT_EQ(terminal.row_text(2), std::u32string(80, U' '));
    EXPECT_TRUE(terminal.cursor_visible);
    EXPECT_EQ(show(rgb_of(terminal.cell(1, 1).fg)), show({255, 255, 255}));
}

}  // namespace
