// Palette mode: the terminal's 16 palette entries set to the colours of the
// DAC registers the PC colours show through (OSC 4), so that a fade step is
// a change of a few entries instead of a recoloured screen. Entries are in
// the terminal's (ANSI) order.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "console/console_frame.h"
#include "terminal/colour_mode.h"
#include "terminal/output/palette_command.h"

struct OscPalette {
    std::array<bool, 16> known{};  // false: what the terminal has there is not known
    std::array<Rgb8, 16> sent{};
};

// Sends, as one OSC 4 (one an entry where the dialect says), the entries among `used` (a bit per entry) whose
// colour differs from what the terminal has, followed by a NUL: xterm
// repaints after a palette change only once it parses something more, and
// NUL, the fill character, is what every terminal parses and ignores.
// Entries not used wait until a cell shows them. True when any was sent.
bool send_osc_palette(OscPalette& palette, std::string& out, const TextPalette& colours, std::uint16_t used,
                      OscDialect dialect = {});
