// The Linux console's 16 palette entries, set to the colours of the DAC
// registers the PC colours show through, so that a fade dims the console's
// own palette. Entries are in the console's (ANSI) order.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "console/console_frame.h"
#include "terminal/colour_mode.h"

struct LinuxPalette {
    bool known = false;  // false: the console's entries are not known
    std::array<Rgb8, 16> sent{};
};

// The console's own palette back.
inline constexpr std::string_view linux_palette_reset = "\x1b]R";

// Sends the entries whose colour differs from what was last sent, and
// returns them, a bit per entry: on a true-colour framebuffer the console
// keeps the colour a cell was drawn in, so its cells in those entries need
// drawing again.
std::uint16_t send_linux_palette(LinuxPalette& palette, std::string& out, const TextPalette& colours);
