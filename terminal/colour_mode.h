// How many colours the terminal shows, and how a colour of the emulated
// screen becomes one of them. Pure: the terminal device gathers the
// environment once at start-up and hands it in.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "console/console_frame.h"

enum class ColourMode {
    true_colour,    // 24-bit SGR colours: the fades are smooth
    palette_256,    // the nearest entry of the 6x6x6 cube or the grey ramp
    linux_console,  // the Linux console: its 16 palette entries follow the DAC
    basic_16,       // the 16 SGR colours, shown from half brightness up
    // Palette mode: the 16 SGR colours, the terminal's palette entries set
    // to the DAC's colours (OSC 4), for a terminal that has said it takes them.
    terminal_palette,
};

struct TerminalEnvironment {
    std::string_view term;                 // TERM
    std::string_view colorterm;            // COLORTERM
    bool under_screen = false;             // STY is set: running inside GNU screen
    bool linux_console_confirmed = false;  // the Linux console's own ioctl answered
    bool under_tmux = false;               // TMUX is set: running inside tmux
};

// The colours the environment promises. Palette mode is not among them:
// only the terminal's own answers can say that it takes palette changes.
ColourMode choose_colour_mode(const TerminalEnvironment& environment);
// Whether the terminal may be asked about its palette: not the Linux
// console, which has palette escapes of its own and prints unknown ones,
// nor fbterm, which has the console's, nor GNU screen, which answers for
// itself rather than for the terminal.
bool asks_for_palette(const TerminalEnvironment& environment);
// The direct colours a terminal in palette mode is left in at the end:
// 24-bit where the environment promises them, else the 256-colour palette,
// which every terminal that takes OSC 4 has.
ColourMode direct_colour_mode(const TerminalEnvironment& environment);
// TERM names the Linux console (itself, or reached through a remote login):
// its own cursor-style sequence, and nothing it does not know.
bool speaks_linux_console(const TerminalEnvironment& environment);
// Whether the terminal fills the cells it erases (ED, EL, ECH) with the
// pen's background, so that a run of blanks may be erased rather than
// written (WriterOptions::erases_with_pen). Seen in xterm, VTE
// (gnome-terminal, xfce4-terminal), kitty, alacritty, konsole, urxvt,
// mlterm, tmux and the Linux console; not in GNU screen, which erases to
// the terminal's own background. TERM=screen is either tmux or GNU screen,
// and only TMUX tells tmux; any other terminal is not known to: those get
// their cells written.
bool erases_with_pen(const TerminalEnvironment& environment);

// TERM names fbterm, the framebuffer terminal, as its 256-colour mode asks:
// its own colour sequences, no SGR 90..97 nor xterm's 256-colour SGR.
bool speaks_fbterm(const TerminalEnvironment& environment);

// What the terminal speaks beyond its colours, from TERM and from what it
// said of itself; never from the locale, which is empty under telnetd and
// says nothing of the caller's terminal.
struct TerminalDialect {
    // Code page 437 both ways, glyphs out and keys in: TERM names a BBS
    // terminal (syncterm*, ansi-bbs, pc3 (what BBS doors set), pcansi*,
    // ansi), or CTerm answered.
    bool code_page_437 = false;
    // CTerm, SyncTERM's terminal (TERM syncterm*, or its attributes
    // answer): colours as rgb:, no size request (CSI ... t is a colour there).
    bool cterm = false;
    // It wraps as soon as its last column is written, as the PC's own ANSI
    // driver did and the code page 437 terminals after it do, so that the
    // bottom right cell would scroll the screen: autowrap off for the run.
    // Terminals of UTF-8 hold the wrap until the next character, and need
    // nothing.
    bool wraps_at_last_column = false;
    bool fbterm = false;  // speaks_fbterm
};
TerminalDialect choose_dialect(const TerminalEnvironment& environment, bool cterm_answered);

// A mode of the 16 SGR colours, where bright foregrounds are sent as 90..97.
bool sixteen_colour_mode(ColourMode mode);

struct Rgb8 {
    std::uint8_t red = 0;
    std::uint8_t green = 0;
    std::uint8_t blue = 0;
    friend bool operator==(const Rgb8&, const Rgb8&) = default;
};

// A DAC colour as 8-bit components.
Rgb8 rgb8_of(const DacEntry& colour);

// What each of the 16 text colours is sent as in this mode, with the DAC
// showing them as the palette says: 0xRRGGBB in true colour, a palette
// index in the other modes.
std::array<std::uint32_t, 16> terminal_colours(ColourMode mode, const TextPalette& palette);

// The entry 16..255 of the 256-colour palette closest to the colour (least
// squared distance). Entries 0..15 are left out: users theme them.
int nearest_256_colour(Rgb8 colour);
// The colour of an entry 16..255 of the 256-colour palette.
Rgb8 palette_256_colour(int index);

// The SGR colour number (0..15) of a PC text colour: the PC counts blue as
// bit 0 and red as bit 2, SGR the other way round.
int ansi_colour_of(int pc_colour);

// With only 16 fixed colours a dimmed register shows its colour while it is
// at least half as bright as it started, and black below.
bool shown_at_half_brightness(const DacEntry& current, const DacEntry& start_up);
