/*
 * Checks how a terminal's environment is turned into decisions: the colour mode, whether erasing
 * fills with the pen, the dialect, and the conversions from the DAC's colours to the 256-colour
 * palette and to SGR's 16. The environment tests walk a table, build a TerminalEnvironment from
 * each row and compare the chooser's result, naming the row's variables when it fails. The colour
 * tests compare against a fixed table, an exhaustive search or a fade computed in place. No state
 * passes between tests, so a row can be added to a table on its own.
 */
#include "terminal/colour_mode.h"

#include <gtest/gtest.h>

#include <string>

#include "console/vga_dac.h"

namespace {

const char* mode_name(ColourMode mode)
{
    // Has no default label, so a compiler that warns about unhandled enumerators points here when
    // a mode is added. A mode without a case would come out as "?", and two such modes would
    // compare equal below.
    switch (mode) {
    case ColourMode::true_colour:
        return "true_colour";
    case ColourMode::palette_256:
        return "palette_256";
    case ColourMode::linux_console:
        return "linux_console";
    case ColourMode::basic_16:
        return "basic_16";
    case ColourMode::terminal_palette:
        return "terminal_palette";
    }
    return "?";
}

// Rows fill this by position. The two flags sit side by side with the same type, so swapping them
// still compiles and quietly tests another environment.
struct EnvironmentCase {
    const char* term;
    const char* colorterm;
    bool under_screen;
    // Not enough on its own: with TERM "xterm" it still gives basic_16, and under screen even a
    // confirmed "linux" gives palette_256.
    bool linux_console_confirmed;
    ColourMode expected;
};

TEST(ColourMode, ChosenFromTheTerminalsEnvironment)
{
    // The rows also fix which sign wins. STY beats a COLORTERM of "truecolor", and so does a
    // confirmed Linux console. A COLORTERM other than "truecolor" or "24bit", such as "yes",
    // leaves the choice to TERM.
    const EnvironmentCase cases[] = {
        // 24-bit: COLORTERM says so, or a terminfo -direct entry
        {"xterm-256color", "truecolor", false, false, ColourMode::true_colour},
        {"xterm-256color", "24bit", false, false, ColourMode::true_colour},
        {"xterm", "truecolor", false, false, ColourMode::true_colour},
        {"tmux-256color", "truecolor", false, false, ColourMode::true_colour},
        {"xterm-direct", "", false, false, ColourMode::true_colour},
        // 256 colours
        {"xterm-256color", "", false, false, ColourMode::palette_256},
        {"tmux-256color", "", false, false, ColourMode::palette_256},
        {"rxvt-unicode-256color", "rxvt-xpm", false, false, ColourMode::palette_256},
        {"xterm-256color", "yes", false, false, ColourMode::palette_256},
        // GNU screen garbles 24-bit codes, whatever COLORTERM claims
        {"screen", "", true, false, ColourMode::palette_256},
        {"screen.xterm-256color", "truecolor", true, false, ColourMode::palette_256},
        {"screen", "24bit", true, false, ColourMode::palette_256},
        {"linux", "", true, true, ColourMode::palette_256},
        // the Linux console, only when it answers for itself
        {"linux", "", false, true, ColourMode::linux_console},
        {"linux", "truecolor", false, true, ColourMode::linux_console},
        {"linux", "", false, false, ColourMode::basic_16},
        {"xterm", "", false, true, ColourMode::basic_16},
        // fbterm's 256 colours, in sequences of its own
        {"fbterm", "", false, false, ColourMode::palette_256},
        // everything else: 16 colours
        {"xterm", "", false, false, ColourMode::basic_16},
        {"syncterm", "", false, false, ColourMode::basic_16},
        {"pc3", "", false, false, ColourMode::basic_16},
        {"vt100", "", false, false, ColourMode::basic_16},
        {"screen", "", false, false, ColourMode::basic_16},
        {"", "", false, false, ColourMode::basic_16},
        {"dumb", "", false, false, ColourMode::basic_16},
    };
    for (const EnvironmentCase& c : cases) {
        TerminalEnvironment environment{c.term, c.colorterm, c.under_screen, c.linux_console_confirmed};
        // Compares the names as text rather than the enumerators, so that a failure prints
        // readable modes.
        EXPECT_STREQ(mode_name(choose_colour_mode(environment)), mode_name(c.expected))
            << "TERM=" << c.term << " COLORTERM=" << c.colorterm << " STY " << (c.under_screen ? "set" : "unset")
            << ", Linux console " << (c.linux_console_confirmed ? "confirmed" : "not confirmed");
    }
}

TEST(ColourMode, ErasesWithThePenWhereTheTerminalIsKnownTo)
{
    // STY outranks TMUX: "screen" with only TMUX set erases with the pen, with both set it does
    // not. Without either variable, "screen-256color" is not taken for tmux.
    const struct {
        const char* term;
        bool under_screen;
        bool under_tmux;
        bool expected;
    } cases[] = {
        // xterm, and VTE, konsole, alacritty and mlterm as they name themselves
        {"xterm", false, false, true},
        {"xterm-256color", false, false, true},
        {"xterm-kitty", false, false, true},
        {"rxvt-unicode-256color", false, false, true},
        {"alacritty", false, false, true},
        {"konsole-256color", false, false, true},
        {"mlterm", false, false, true},
        {"vte-256color", false, false, true},
        {"linux", false, false, true},
        // tmux, by its name or TMUX
        {"tmux-256color", false, false, true},
        {"screen-256color", false, true, true},
        {"screen", false, true, true},
        // GNU screen erases to the terminal's own background
        {"screen", true, false, false},
        {"xterm-256color", true, false, false},
        {"screen", true, true, false},
        {"screen-256color", false, false, false},
        // not known: the cells are written
        {"vt100", false, false, false},
        {"ansi", false, false, false},
        {"dumb", false, false, false},
        {"", false, false, false},
    };
    for (const auto& c : cases) {
        // COLORTERM stays empty and the console unconfirmed in each row, so "linux" is expected to
        // erase with the pen on its name alone. The TMUX flag is not among the four positional
        // values and is set by name afterwards.
        TerminalEnvironment environment{c.term, "", c.under_screen, false};
        environment.under_tmux = c.under_tmux;
        EXPECT_EQ(erases_with_pen(environment), c.expected)
            << "TERM=" << c.term << " STY " << (c.under_screen ? "set" : "unset") << " TMUX "
            << (c.under_tmux ? "set" : "unset");
    }
}

// Code page 437 where TERM names a BBS terminal or CTerm answered, never
// from anything else; CTerm's own dialect only for CTerm.
TEST(ColourMode, TheDialectFromTermAndTheAttributesAnswer)
{
    // Names are not matched by a bare "ansi" or "pc" prefix: "ansi80x25" and "pc" must stay out,
    // though "pcansi-m" and "syncterm-256color" are in. The term is joined into a std::string
    // below, so a row without one needs "" and not a null pointer.
    const struct {
        const char* term;
        bool cterm_answered;
        bool code_page_437;
        bool cterm;
        bool fbterm;
    } cases[] = {
        {"syncterm", false, true, true, false},
        {"syncterm-256color", false, true, true, false},
        {"ansi-bbs", false, true, false, false},
        {"pc3", false, true, false, false},
        {"pcansi", false, true, false, false},
        {"pcansi-m", false, true, false, false},
        {"ansi", false, true, false, false},
        {"xterm", true, true, true, false},  // CTerm behind a telnetd that set its own TERM
        {"", true, true, true, false},
        {"ansi80x25", false, false, false, false},
        {"ansi.sys", false, false, false, false},
        {"pc", false, false, false, false},
        {"xterm-256color", false, false, false, false},
        {"linux", false, false, false, false},
        {"", false, false, false, false},
        {"fbterm", false, false, false, true},
    };
    for (const auto& c : cases) {
        const TerminalDialect dialect = choose_dialect({c.term, "", false, false}, c.cterm_answered);
        const std::string where = std::string("TERM=") + c.term + (c.cterm_answered ? ", CTerm answered" : "");
        EXPECT_EQ(dialect.code_page_437, c.code_page_437) << where;
        EXPECT_EQ(dialect.cterm, c.cterm) << where;
        // Wrapping has no column of its own in the table: it is expected exactly where code page
        // 437 is.
        EXPECT_EQ(dialect.wraps_at_last_column, c.code_page_437) << where;
        EXPECT_EQ(dialect.fbterm, c.fbterm) << where;
    }
    EXPECT_FALSE(asks_for_palette({"fbterm", "", false, false})) << "it has the Linux console's palette escapes";
    EXPECT_TRUE(asks_for_palette({"pc3", "", false, false})) << "CTerm may be behind it";
}

// The root is left out because only the order of distances matters. With 8-bit components the
// subtraction is done in int, so a negative difference is harmless, and the largest result is 3 *
// 255 * 255 = 195075.
int squared_distance(Rgb8 a, Rgb8 b)
{
    return (a.red - b.red) * (a.red - b.red) + (a.green - b.green) * (a.green - b.green) +
           (a.blue - b.blue) * (a.blue - b.blue);
}

TEST(ColourMode, PaletteOf256ColoursIsTheCubeThenTheGreyRamp)
{
    // Cube entries are 16 + 36 * red + 6 * green + blue, each step 0 to 5 standing for 0, 95, 135,
    // 175, 215 or 255. Entry 59 is 16 + 36 + 6 + 1, so one step of each: 95, 95, 95. The ramp is 8
    // + 10 * (index - 232), so 244 gives 128.
    const struct {
        int index;
        Rgb8 colour;
    } cases[] = {
        {16, {0, 0, 0}},    {21, {0, 0, 255}},      {196, {255, 0, 0}}, {231, {255, 255, 255}}, {17, {0, 0, 95}},
        {59, {95, 95, 95}}, {145, {175, 175, 175}}, {232, {8, 8, 8}},   {244, {128, 128, 128}}, {255, {238, 238, 238}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(palette_256_colour(c.index), c.colour) << "entry " << c.index;
}

// Against a search of all 240 entries, over every colour the DAC can hold
// (6-bit components, as they reach the terminal).
TEST(ColourMode, Nearest256ColourIsTheClosestEntry)
{
    for (int red = 0; red < 64; ++red) {
        for (int green = 0; green < 64; ++green) {
            for (int blue = 0; blue < 64; ++blue) {
                const Rgb8 colour{dac_component_8bit(static_cast<std::uint8_t>(red)),
                                  dac_component_8bit(static_cast<std::uint8_t>(green)),
                                  dac_component_8bit(static_cast<std::uint8_t>(blue))};
                // Larger than any distance between two 8-bit colours, so the first entry tried
                // replaces it.
                int best = 1 << 30;
                for (int index = 16; index < 256; ++index)
                    best = std::min(best, squared_distance(colour, palette_256_colour(index)));
                const int chosen = nearest_256_colour(colour);
                // ASSERT ends the test at the first bad colour instead of reporting up to 262144
                // of them. The range is checked before the chosen index is looked up in the
                // palette.
                ASSERT_GE(chosen, 16);
                ASSERT_LE(chosen, 255);
                // Distances are compared, not indices, because two entries can be equally near: a
                // grey of 4 lies midway between entry 16 (0) and entry 232 (8). Either answer
                // passes.
                ASSERT_EQ(squared_distance(colour, palette_256_colour(chosen)), best)
                    << int(colour.red) << ',' << int(colour.green) << ',' << int(colour.blue) << " gave " << chosen;
            }
        }
    }
}

// The mapping exchanges bit 0 and bit 2 and keeps the others: 3 (011) becomes 6 (110), 5 (101)
// stays 5, and 9 (1001) becomes 12 (1100). It is therefore its own inverse.
TEST(ColourMode, AnsiOrderSwapsBlueAndRed)
{
    // PC: 1 blue, 2 green, 3 cyan, 4 red, 5 magenta, 6 brown; SGR: 1 red, 4 blue.
    const int expected[16] = {0, 4, 2, 6, 1, 5, 3, 7, 8, 12, 10, 14, 9, 13, 11, 15};
    for (int pc = 0; pc < 16; ++pc)
        EXPECT_EQ(ansi_colour_of(pc), expected[pc]) << "PC colour " << pc;
}

// Through a fade's own scaling (component x level div 63), each colour of
// the text palette shows from the first level that leaves its brightest
// component at least half of what it was, and is black below.
TEST(ColourMode, SixteenColoursShowFromHalfBrightnessUp)
{
    // Dark grey's 21 is still 10 at level 32: it turns one step later.
    const int first_level_shown[16] = {64, 32, 32, 32, 32, 32, 32, 32, 33, 32, 32, 32, 32, 32, 32, 32};
    // Black's threshold of 64 is beyond the last level, so it is expected never to show. For a
    // component of 42, level 32 gives 42 * 32 / 63 = 21, exactly half, while level 31 gives 20 and
    // is black.
    for (int c = 0; c < 16; ++c) {
        // Start-up colours are looked up by DAC register, not by text colour number, hence the
        // conversion first.
        const DacEntry start_up = dac_default_colour(dac_register_of_colour(c));
        for (int level = 0; level <= 63; ++level) {
            // The product is formed in int and divided before the cast, so it can't overflow eight
            // bits; the division rounds down, which is what delays dark grey.
            auto scaled = [level](std::uint8_t component) { return static_cast<std::uint8_t>(component * level / 63); };
            const DacEntry current{scaled(start_up.red), scaled(start_up.green), scaled(start_up.blue)};
            EXPECT_EQ(shown_at_half_brightness(current, start_up), level >= first_level_shown[c])
                << "colour " << c << " level " << level;
        }
    }
    // Zero is at least half of zero, so the brightness rule alone would let black through; it has
    // to be excluded separately.
    EXPECT_FALSE(shown_at_half_brightness({}, {})) << "black never shows as a colour";
}

}  // namespace
