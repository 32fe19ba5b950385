// OSC 4, the command that sets a terminal's palette entries or asks for
// them, built pair by pair: ESC ] 4 ; then each entry and its colour, the
// pairs apart by ';', then BEL; at most 7 pairs in one, then another
// begins: alacritty takes 16 parameters of an OSC and ignores an OSC 4 with
// more. Every OSC 4 the terminal device sends is built here: palette mode's
// changes, the questions at start-up, and the palette handed back at the
// end; and OSC 104 ; n, which resets one entry.
#pragma once

#include <string>
#include <string_view>

#include "terminal/colour_mode.h"

inline constexpr int most_palette_pairs = 7;

struct PaletteCommand {
    bool open = false;  // the first pair has gone into the output
    int pairs = 0;      // in the OSC 4 open
};

// An entry and a colour as X11 names it (as a terminal reported it), or "?"
// to ask for the entry.
void add_palette_pair(PaletteCommand& command, std::string& out, int entry, std::string_view colour);
// An entry set to a colour, as #rrggbb.
void add_palette_pair(PaletteCommand& command, std::string& out, int entry, Rgb8 colour);
// Ends the command; a command without a pair sends nothing. True when it
// had one.
bool end_palette_command(PaletteCommand& command, std::string& out);

// The entry back to the terminal's own colour for it (OSC 104 ; n).
void add_palette_reset(std::string& out, int entry);
