// OSC 4, the command that sets a terminal's palette entries or asks for
// them, built pair by pair: ESC ] 4 ; then each entry and its colour, the
// pairs apart by ';', then ST; at most 7 pairs in one, then another
// begins: alacritty takes 16 parameters of an OSC and ignores an OSC 4 with
// more. Every OSC 4 the terminal device sends is built here: palette mode's
// changes, the questions at start-up, and the palette handed back at the
// end; and OSC 104 ; n, which resets one entry.
//
// Every OSC string ends with ST (ESC \\), never BEL: CTerm ends the string
// at BEL, then rings it, and answers only what ends with ST; every other
// terminal takes ST as it takes BEL.
#pragma once

#include <string>
#include <string_view>

#include "terminal/colour_mode.h"

inline constexpr int most_palette_pairs = 7;

// The end of every OSC string the device sends.
inline constexpr std::string_view osc_end = "\x1b\\";

// How a terminal takes its palette commands.
struct OscDialect {
    // A colour as rgb:rr/gg/bb rather than #rrggbb: CTerm takes no other
    // form (konsole takes no rgb: in OSC 4, so it is not the rule).
    bool colours_as_rgb = false;
    // One pair an OSC 4: st takes only the first entry of one that sets
    // several.
    bool one_entry_a_command = false;
    friend bool operator==(const OscDialect&, const OscDialect&) = default;
};

struct PaletteCommand {
    OscDialect dialect{};
    bool open = false;  // the first pair has gone into the output
    int pairs = 0;      // in the OSC 4 open
};

// An entry and a colour as X11 names it (as a terminal reported it), or "?"
// to ask for the entry.
void add_palette_pair(PaletteCommand& command, std::string& out, int entry, std::string_view colour);
// An entry set to a colour, as #rrggbb or rgb:rr/gg/bb as the dialect takes it.
void add_palette_pair(PaletteCommand& command, std::string& out, int entry, Rgb8 colour);
// Ends the command; a command without a pair sends nothing. True when it
// had one.
bool end_palette_command(PaletteCommand& command, std::string& out);

// The entry back to the terminal's own colour for it (OSC 104 ; n).
void add_palette_reset(std::string& out, int entry);
