/*
 * Picks a colour mode and a dialect from what the terminal's environment says, then turns the
 * DAC's 16 text colours into the numbers that mode sends. choose_colour_mode tests its conditions
 * in order and the first match wins; direct_colour_mode builds on its answer. terminal_colours
 * takes a mode and converts each register through rgb8_of, nearest_256_colour or ansi_colour_of.
 * No state is kept between calls, so the same arguments give the same answer.
 */
#include "terminal/colour_mode.h"

#include <array>

namespace {

// The six levels of each component in the 6x6x6 cube (entries 16..231).
constexpr std::array<int, 6> cube_levels = {0, 95, 135, 175, 215, 255};
constexpr int cube_first = 16;
constexpr int grey_first = 232;  // 24 greys, 8 to 238 in steps of 10

bool contains(std::string_view text, std::string_view part)
{
    return text.find(part) != std::string_view::npos;
}

bool starts_with(std::string_view text, std::string_view head)
{
    return text.substr(0, head.size()) == head;
}

bool ends_with(std::string_view text, std::string_view tail)
{
    return text.size() >= tail.size() && text.substr(text.size() - tail.size()) == tail;
}

// Compares squared distances, so the sign of the difference does not matter. A tie keeps the lower
// level: 115 lies 20 from both 95 and 135 and gives 95.
int nearest_cube_level(int component)
{
    int best = 0;
    for (int i = 1; i < 6; ++i) {
        const int distance = component - cube_levels[static_cast<std::size_t>(i)];
        const int best_distance = component - cube_levels[static_cast<std::size_t>(best)];
        if (distance * distance < best_distance * best_distance)
            best = i;
    }
    return best;
}

int squared_distance(Rgb8 a, Rgb8 b)
{
    const int red = a.red - b.red;
    const int green = a.green - b.green;
    const int blue = a.blue - b.blue;
    return red * red + green * green + blue * blue;
}

int component_of(const DacEntry& colour, int component)
{
    return component == 0 ? colour.red : component == 1 ? colour.green : colour.blue;
}

}  // namespace

ColourMode choose_colour_mode(const TerminalEnvironment& environment)
{
    // GNU screen passes 24-bit codes on garbled whatever COLORTERM claims,
    // but maps 256-colour codes to whatever the outer terminal has.
    if (environment.under_screen)
        return ColourMode::palette_256;
    // TERM=linux is also what a remote login from a Linux console sets;
    // only the console itself takes its palette escapes.
    if (environment.term == "linux" && environment.linux_console_confirmed)
        return ColourMode::linux_console;
    // COLORTERM is asked before TERM, since a terminal with 24-bit colour often calls itself just
    // xterm-256color.
    if (environment.colorterm == "truecolor" || environment.colorterm == "24bit")
        return ColourMode::true_colour;
    if (ends_with(environment.term, "-direct"))  // terminfo's name for 24-bit entries
        return ColourMode::true_colour;
    if (contains(environment.term, "256color") || speaks_fbterm(environment))
        return ColourMode::palette_256;
    // TERM=linux without the console's confirmation also ends here, unless COLORTERM promised
    // 24-bit colour above.
    return ColourMode::basic_16;
}

bool asks_for_palette(const TerminalEnvironment& environment)
{
    // The console is ruled out twice: by its ioctl, whatever TERM says, and by name, which also
    // covers a remote login where the ioctl cannot answer.
    return !environment.under_screen && !environment.linux_console_confirmed && !speaks_linux_console(environment) &&
           !speaks_fbterm(environment);
}

ColourMode direct_colour_mode(const TerminalEnvironment& environment)
{
    return choose_colour_mode(environment) == ColourMode::true_colour ? ColourMode::true_colour
                                                                      : ColourMode::palette_256;
}

bool speaks_linux_console(const TerminalEnvironment& environment)
{
    // The dash keeps out other names that merely begin with "linux"; substr shortens itself on a
    // shorter TERM.
    return environment.term == "linux" || environment.term.substr(0, 6) == "linux-";
}

bool erases_with_pen(const TerminalEnvironment& environment)
{
    // Must come before the tmux test: with both variables set, the cells are written rather than
    // erased.
    if (environment.under_screen)
        return false;
    if (environment.under_tmux)
        return true;
    // Matches by prefix, so variants such as xterm-256color count with their family.
    for (std::string_view family :
         {"xterm", "rxvt", "kitty", "alacritty", "konsole", "mlterm", "vte", "gnome", "tmux", "linux"})
        if (environment.term.substr(0, family.size()) == family)
            return true;
    return false;
}

bool speaks_fbterm(const TerminalEnvironment& environment)
{
    return environment.term == "fbterm";
}

TerminalDialect choose_dialect(const TerminalEnvironment& environment, bool cterm_answered)
{
    const std::string_view term = environment.term;
    TerminalDialect dialect{};
    // Set first, because the code page and then the wrapping are derived from it. A terminal that
    // answered as CTerm gets all three, whatever its TERM.
    dialect.cterm = cterm_answered || starts_with(term, "syncterm");
    dialect.code_page_437 = dialect.cterm || term == "ansi-bbs" || term == "pc3" || starts_with(term, "pcansi") ||
                            term == "ansi";
    dialect.wraps_at_last_column = dialect.code_page_437;
    dialect.fbterm = speaks_fbterm(environment);
    return dialect;
}

bool sixteen_colour_mode(ColourMode mode)
{
    return mode == ColourMode::basic_16 || mode == ColourMode::linux_console || mode == ColourMode::terminal_palette;
}

Rgb8 palette_256_colour(int index)
{
    if (index >= grey_first) {
        const auto grey = static_cast<std::uint8_t>(8 + (index - grey_first) * 10);
        return {grey, grey, grey};
    }
    // Undoes 16 + 36 * red + 6 * green + blue. Entry 110 gives 94, which splits into levels 2, 3
    // and 4: the colour 135, 175, 215.
    const int cube = index - cube_first;
    auto level = [](int i) { return static_cast<std::uint8_t>(cube_levels[static_cast<std::size_t>(i)]); };
    return {level(cube / 36), level(cube / 6 % 6), level(cube % 6)};
}

int nearest_256_colour(Rgb8 colour)
{
    // The cube's nearest point is the nearest level of each component; the
    // nearest grey is the one nearest the components' mean.
    const int cube_index = cube_first + 36 * nearest_cube_level(colour.red) + 6 * nearest_cube_level(colour.green) +
                           nearest_cube_level(colour.blue);
    const int sum = colour.red + colour.green + colour.blue;
    // Works on the sum to stay in integers: three times the mean, so the offset is 3 * 8, the step
    // 30 and the rounding half 15. For 100, 100, 100 it is 291 / 30 = 9, entry 241, a grey of 98.
    int grey_step = (sum - 3 * 8 + 15) / 30;  // round((mean - 8) / 10)
    // The ramp stops at 238, so the clamp is needed near white: 255, 255, 255 would give step 25.
    grey_step = grey_step < 0 ? 0 : grey_step > 23 ? 23 : grey_step;
    const int grey_index = grey_first + grey_step;
    // The comparison is strict, so the cube wins a tie. Pure black and white come from the cube,
    // as the greys only reach 8 and 238.
    const bool grey_closer = squared_distance(colour, palette_256_colour(grey_index)) <
                             squared_distance(colour, palette_256_colour(cube_index));
    return grey_closer ? grey_index : cube_index;
}

int ansi_colour_of(int pc_colour)
{
    const int c = pc_colour & 15;
    // Bits 1 (green) and 3 (bright) stay, bits 0 and 2 change places: PC 1 becomes 4, and PC 6
    // becomes 3.
    return (c & 0b1010) | ((c & 1) << 2) | ((c >> 2) & 1);
}

bool shown_at_half_brightness(const DacEntry& current, const DacEntry& start_up)
{
    // Judged on the brightest component, the one truncation distorts least,
    // so that every colour of a fade turns at the same step.
    int brightest = 0;
    for (int component = 1; component < 3; ++component)
        if (component_of(start_up, component) > component_of(start_up, brightest))
            brightest = component;
    const int start_up_value = component_of(start_up, brightest);
    // Doubling the current value avoids a rounded half: from a start of 21, 11 still shows and 10
    // does not. A register that started black is never shown, which also yields black.
    return start_up_value > 0 && 2 * component_of(current, brightest) >= start_up_value;
}

Rgb8 rgb8_of(const DacEntry& colour)
{
    return {dac_component_8bit(colour.red), dac_component_8bit(colour.green), dac_component_8bit(colour.blue)};
}

std::array<std::uint32_t, 16> terminal_colours(ColourMode mode, const TextPalette& palette)
{
    // The array is indexed by PC colour number, also in the modes whose values are SGR numbers.
    std::array<std::uint32_t, 16> colours{};
    for (int c = 0; c < 16; ++c) {
        const DacEntry& current = palette.current[static_cast<std::size_t>(c)];
        const DacEntry& start_up = palette.start_up[static_cast<std::size_t>(c)];
        std::uint32_t& colour = colours[static_cast<std::size_t>(c)];
        switch (mode) {
        case ColourMode::true_colour: {
            const Rgb8 rgb = rgb8_of(current);
            colour = (std::uint32_t{rgb.red} << 16) | (std::uint32_t{rgb.green} << 8) | rgb.blue;
            break;
        }
        case ColourMode::palette_256:
            colour = static_cast<std::uint32_t>(nearest_256_colour(rgb8_of(current)));
            break;
        case ColourMode::linux_console:  // the palette entries themselves follow the DAC
        case ColourMode::terminal_palette:
            colour = static_cast<std::uint32_t>(ansi_colour_of(c));
            break;
        case ColourMode::basic_16:
            // Below half brightness the value is 0, SGR black, so a fade on fixed colours ends in
            // a black screen.
            colour = shown_at_half_brightness(current, start_up) ? static_cast<std::uint32_t>(ansi_colour_of(c)) : 0;
            break;
        }
    }
    return colours;
}
