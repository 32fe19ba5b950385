/*
 * Feeds a program's output to libvterm and lets a test ask what the screen then holds. Bytes given
 * to feed run through the emulator, which calls the static callbacks here. Each of those gets the
 * EmulatorScreen back from its user pointer and either records something on it (a property, a
 * bell, a scrolled line) or passes answers and unknown sequences to the Listener. The query
 * methods read cells, cursor, pen and palette straight from libvterm, turning 1-based positions
 * into its 0-based ones. WholeStrings stands apart: it holds back an unfinished OSC or DCS, so its
 * output is what should be fed.
 */
#include "tests/harness/emulator_screen.h"

#include <vterm.h>

#include <string>

namespace {

// The lead byte carries the length mark and the top bits, each later byte six more bits under
// 0x80. For example 0x20AC takes the three-byte branch and gives E2 82 AC.
void append_utf8(std::string& out, std::uint32_t point)
{
    if (point < 0x80) {
        out += static_cast<char>(point);
    } else if (point < 0x800) {
        out += static_cast<char>(0xC0 | (point >> 6));
        out += static_cast<char>(0x80 | (point & 0x3F));
    } else if (point < 0x10000) {
        out += static_cast<char>(0xE0 | (point >> 12));
        out += static_cast<char>(0x80 | ((point >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (point & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (point >> 18));
        out += static_cast<char>(0x80 | ((point >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((point >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (point & 0x3F));
    }
}

std::string property_name(int property)
{
    switch (property) {
    case VTERM_PROP_CURSORVISIBLE:
        return "cursorvisible";
    case VTERM_PROP_CURSORBLINK:
        return "cursorblink";
    case VTERM_PROP_ALTSCREEN:
        return "altscreen";
    case VTERM_PROP_TITLE:
        return "title";
    case VTERM_PROP_ICONNAME:
        return "iconname";
    case VTERM_PROP_REVERSE:
        return "reverse";
    case VTERM_PROP_CURSORSHAPE:
        return "cursorshape";
    case VTERM_PROP_MOUSE:
        return "mouse";
    default:
        // A property without a name here still gets a distinct entry in the log: 42 becomes
        // "property42".
        return "property" + std::to_string(property);
    }
}

// Reads the RGB member of the colour union as it stands, so an indexed colour has to be converted
// before it comes here.
Rgb rgb_of(const VTermColor& colour)
{
    return {colour.rgb.red, colour.rgb.green, colour.rgb.blue};
}

// --- the emulator's callbacks ---

EmulatorScreen& screen_of(void* user)
{
    return *static_cast<EmulatorScreen*>(user);
}

// Flattens the value to text, the one form note_property takes: booleans as "1" or "0", numbers in
// decimal. note_property parses these back, so the two must change together.
int on_settermprop(VTermProp property, VTermValue* value, void* user)
{
    std::string text;
    switch (vterm_get_prop_type(property)) {
    case VTERM_VALUETYPE_BOOL:
        text = value->boolean ? "1" : "0";
        break;
    case VTERM_VALUETYPE_INT:
        text = std::to_string(value->number);
        break;
    case VTERM_VALUETYPE_STRING:
        text = value->string ? value->string : "";
        break;
    default:
        text = "?";
        break;
    }
    screen_of(user).note_property(property, text);
    return 1;
}

int on_bell(void* user)
{
    screen_of(user).note_bell();
    return 1;
}

// The line's content is ignored; only the fact that one left the top of the screen is counted.
int on_scrollback_push(int, const VTermScreenCell*, void* user)
{
    screen_of(user).note_scroll();
    return 1;
}

// The entries are positional, and a null one means the event is not wanted. libvterm keeps the
// pointer and not a copy, so the table needs static lifetime.
const VTermScreenCallbacks screen_callbacks = {
    nullptr,             // damage
    nullptr,             // moverect
    nullptr,             // movecursor
    on_settermprop,      // settermprop
    on_bell,             // bell
    nullptr,             // resize
    on_scrollback_push,  // sb_pushline
    nullptr,             // sb_popline
};

void on_emulator_output(const char* bytes, size_t length, void* user)
{
    screen_of(user).own_answer(std::string_view(bytes, length));
}

int on_unknown_csi(const char* leader, const long args[], int count, const char* intermediates, char command,
                   void* user)
{
    ControlSequence sequence{};
    sequence.leader = leader ? leader : "";
    // libvterm packs flags into each argument: CSI_ARG strips them, and an omitted argument
    // becomes -1 so that it differs from an explicit 0. The arguments "4;;7" arrive as 4, -1, 7.
    for (int i = 0; i < count; ++i)
        sequence.arguments.push_back(CSI_ARG_IS_MISSING(args[i]) ? -1 : CSI_ARG(args[i]));
    sequence.intermediates = intermediates ? intermediates : "";
    sequence.command = command;
    screen_of(user).unknown_sequence(sequence);
    return 1;
}

int on_unknown_string(ControlSequence::Kind kind, const char* text, size_t length, void* user)
{
    ControlSequence sequence{};
    sequence.kind = kind;
    // The text comes with a length, not a terminator, and is copied because the sequence outlives
    // libvterm's own buffer position.
    sequence.text.assign(text, length);
    screen_of(user).unknown_sequence(sequence);
    return 1;
}

int on_unknown_osc(const char* text, size_t length, void* user)
{
    return on_unknown_string(ControlSequence::Kind::osc, text, length, user);
}

int on_unknown_dcs(const char* text, size_t length, void* user)
{
    return on_unknown_string(ControlSequence::Kind::dcs, text, length, user);
}

// Positional as well: only the CSI, OSC and DCS slots are filled, so other unrecognised input is
// not reported.
const VTermParserCallbacks state_fallbacks = {
    nullptr, nullptr, nullptr, on_unknown_csi, on_unknown_osc, on_unknown_dcs, nullptr,
};

}  // namespace

// The emulator holds `this` as the user pointer of its callbacks, which is why the object can't be
// copied or moved to another address.
EmulatorScreen::EmulatorScreen(int columns, int rows, Listener listener)
    : columns_(columns), rows_(rows), listener_(std::move(listener))
{
    terminal_ = vterm_new(rows, columns);
    vterm_set_utf8(terminal_, 1);
    vterm_output_set_callback(terminal_, on_emulator_output, this);
    screen_ = vterm_obtain_screen(terminal_);
    vterm_screen_enable_altscreen(screen_, 1);
    // The callbacks are set before the reset, so whatever properties the reset reports already
    // pass through note_property and can stand in property_changes() before the first feed.
    vterm_screen_set_callbacks(screen_, &screen_callbacks, this);
    vterm_screen_reset(screen_, 1);
    state_ = vterm_obtain_state(terminal_);
    vterm_state_set_unrecognised_fallbacks(state_, &state_fallbacks, this);
    // Needs state_, since palette_entry reads from it. This keeps the starting colours apart from
    // later changes.
    for (int entry = 0; entry < 16; ++entry)
        own_palette_[static_cast<std::size_t>(entry)] = palette_entry(entry);
}

EmulatorScreen::~EmulatorScreen()
{
    vterm_free(terminal_);
}

// The callbacks run inside this call, so the listener may be invoked before it returns.
void EmulatorScreen::feed(std::string_view bytes)
{
    vterm_input_write(terminal_, bytes.data(), bytes.size());
}

void EmulatorScreen::resize(int columns, int rows)
{
    columns_ = columns;
    rows_ = rows;
    // libvterm takes rows first, the reverse of this class's order. columns_ has to follow too, as
    // text_at and row_text stop at it.
    vterm_set_size(terminal_, rows, columns);
}

void EmulatorScreen::own_answer(std::string_view bytes) const
{
    if (listener_.own_answer && !bytes.empty())
        listener_.own_answer(bytes);
}

void EmulatorScreen::unknown_sequence(const ControlSequence& sequence) const
{
    if (listener_.unknown_sequence)
        listener_.unknown_sequence(sequence);
}

void EmulatorScreen::note_property(int property, const std::string& value)
{
    if (property == VTERM_PROP_CURSORVISIBLE)
        cursor_visible_ = value == "1";
    // std::stoi relies on the shape arriving as a decimal number, which on_settermprop ensures for
    // integer properties.
    if (property == VTERM_PROP_CURSORSHAPE)
        cursor_shape_ = std::stoi(value);
    if (property == VTERM_PROP_CURSORBLINK)
        cursor_blinks_ = value == "1";
    // Every report is appended, repeats included, so the list is a history and not the current
    // state.
    property_changes_.push_back(property_name(property) + "=" + value);
}

CellView EmulatorScreen::cell(int column, int row) const
{
    VTermScreenCell screen_cell = {};
    CellView view{};
    const VTermPos position = {row - 1, column - 1};
    // A position outside the screen yields the empty view: no glyph, index -1, both default flags
    // false.
    if (!vterm_screen_get_cell(screen_, position, &screen_cell))
        return view;
    // A cell may hold a base character followed by combining ones; the list ends at the first zero
    // or when the array is full.
    for (int i = 0; i < VTERM_MAX_CHARS_PER_CELL && screen_cell.chars[i] != 0; ++i)
        append_utf8(view.glyph, screen_cell.chars[i]);
    // The default flags and the palette index must be read before the conversion below, which
    // rewrites both colours in place as plain RGB.
    view.default_foreground = VTERM_COLOR_IS_DEFAULT_FG(&screen_cell.fg);
    if (VTERM_COLOR_IS_INDEXED(&screen_cell.fg))
        view.foreground_index = screen_cell.fg.indexed.idx;
    view.default_background = VTERM_COLOR_IS_DEFAULT_BG(&screen_cell.bg);
    vterm_screen_convert_color_to_rgb(screen_, &screen_cell.fg);
    vterm_screen_convert_color_to_rgb(screen_, &screen_cell.bg);
    view.foreground = rgb_of(screen_cell.fg);
    view.background = rgb_of(screen_cell.bg);
    return view;
}

std::string EmulatorScreen::text_at(int column, int row, int length) const
{
    std::string text;
    // Cells past the right edge are left out, not padded: on 80 columns, column 78 with length 5
    // gives three cells.
    for (int c = column; c < column + length && c <= columns_; ++c) {
        const std::string glyph = cell(c, row).glyph;
        text += glyph.empty() ? " " : glyph;
    }
    return text;
}

std::string EmulatorScreen::row_text(int row) const
{
    return text_at(1, row, columns_);
}

std::pair<int, int> EmulatorScreen::cursor() const
{
    VTermPos position = {};
    vterm_state_get_cursorpos(state_, &position);
    return {position.col + 1, position.row + 1};
}

bool EmulatorScreen::pen_colours_default() const
{
    VTermValue foreground = {};
    VTermValue background = {};
    vterm_state_get_penattr(state_, VTERM_ATTR_FOREGROUND, &foreground);
    vterm_state_get_penattr(state_, VTERM_ATTR_BACKGROUND, &background);
    return VTERM_COLOR_IS_DEFAULT_FG(&foreground.color) && VTERM_COLOR_IS_DEFAULT_BG(&background.color);
}

// Only the low four bits of the entry count, so 17 reads entry 1.
Rgb EmulatorScreen::palette_entry(int entry) const
{
    VTermColor colour = {};
    vterm_state_get_palette_color(state_, entry & 15, &colour);
    return rgb_of(colour);
}

// Leaves own_palette_ alone, so the starting colours stay available for comparison. Cells that
// name this entry show the new colour at the next cell() call, because indices are resolved there.
void EmulatorScreen::set_palette_entry(int entry, const Rgb& colour)
{
    VTermColor value = {};
    vterm_color_rgb(&value, static_cast<uint8_t>(colour.red), static_cast<uint8_t>(colour.green),
                    static_cast<uint8_t>(colour.blue));
    vterm_state_set_palette_color(state_, entry & 15, &value);
}

void EmulatorScreen::set_own_palette(const std::array<Rgb, 16>& own)
{
    own_palette_ = own;
    for (int entry = 0; entry < 16; ++entry)
        set_palette_entry(entry, own[static_cast<std::size_t>(entry)]);
}

// Rescans the held bytes from the start on each call, so no parser state needs to survive between
// calls. "abc" ESC "]0;ti" returns "abc" and keeps the rest; a following "tle" BEL then releases
// the whole title sequence.
std::string WholeStrings::take(std::string_view bytes)
{
    held_ += bytes;
    enum class State { ground, escape, string, string_escape } state = State::ground;
    bool osc = false;
    std::size_t cut = held_.size();  // where an unended string (or what may start one) begins
    for (std::size_t i = 0; i < held_.size(); ++i) {
        const char byte = held_[i];
        switch (state) {
        case State::ground:
            if (byte == '\x1b') {
                state = State::escape;
                cut = i;
            }
            break;
        case State::escape:
            osc = byte == ']';
            // Only ESC ] and ESC P open a string. Any other byte, such as the [ of a CSI, returns
            // to ground, so a CSI cut after that byte is passed on at once. A second ESC restarts
            // the wait and moves the cut to itself.
            state = byte == ']' || byte == 'P' ? State::string : byte == '\x1b' ? State::escape : State::ground;
            cut = byte == '\x1b' ? i : cut;
            break;
        case State::string:
            if (byte == '\x1b')
                state = State::string_escape;
            else if ((byte == '\a' && osc) || byte == '\x18' || byte == '\x1a')
                state = State::ground;
            break;
        case State::string_escape:
            state = byte == '\\' ? State::ground : State::string;
            break;
        }
    }
    // Ending in ground means nothing is pending, so the cut left by an earlier finished sequence
    // is dropped and everything goes out.
    if (state == State::ground)
        cut = held_.size();
    std::string whole = held_.substr(0, cut);
    held_.erase(0, cut);
    return whole;
}
