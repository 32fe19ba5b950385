// Colours as SGR sequences, each sending only what differs from the pen the
// terminal holds after the last one.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "terminal/colour_mode.h"
#include "terminal/output/screen_damage.h"

// The pen the terminal holds after the last SGR.
struct SgrPen {
    bool known = false;  // false: nothing sent yet, or the terminal was reset
    bool foreground_set = false;
    bool background_set = false;
    std::uint32_t foreground = 0;
    std::uint32_t background = 0;
    bool blink = false;
    // A bright foreground went out as 90..97, which the Linux console takes
    // as bold as well: a dark one after it needs the intensity put back (22).
    bool bold_intensity = false;
};

// Brings the pen to the cell's colours in one SGR, sending only what
// differs. A cell whose foreground does not show needs only its background.
// With `fbterm_colours`, a colour fbterm takes only in a sequence of its
// own (a bright foreground, any of the 256) goes in that instead.
void pen_to(SgrPen& pen, ColourMode mode, std::string& out, const RenderedCell& cell, bool fbterm_colours = false);
// True when `shown`, written again with the pen as it is, would still look
// like `wanted` (which shows the same glyph).
bool shows_the_same_under_pen(const SgrPen& pen, const RenderedCell& shown, const RenderedCell& wanted);
// The foreground a cell holds once written with the pen.
std::uint32_t foreground_written(const SgrPen& pen, const RenderedCell& cell);
