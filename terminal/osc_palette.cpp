/*
 * Appends one OSC 4 sequence with the entries flagged in `used` whose colour differs from the one
 * last sent, and records them in `palette`; when none differs it appends nothing and returns
 * false.
 */
#include "terminal/osc_palette.h"

#include "console/numbers.h"

bool send_osc_palette(OscPalette& palette, std::string& out, const TextPalette& colours, std::uint16_t used)
{
    bool any = false;
    for (int entry = 0; entry < 16; ++entry) {
        if (((used >> entry) & 1) == 0)
            continue;
        const auto at = static_cast<std::size_t>(entry);
        const Rgb8 colour = rgb8_of(colours.current[static_cast<std::size_t>(ansi_colour_of(entry))]);
        if (palette.known[at] && palette.sent[at] == colour)
            continue;
        // Entries share the sequence: 3 as (16, 32, 48) gives ESC ]4;3;#102030, the next follows a
        // semicolon.
        out += any ? ";" : "\x1b]4;";
        out += decimal(static_cast<std::uint64_t>(entry)).view();
        out += ";#";
        for (std::uint8_t component : {colour.red, colour.green, colour.blue})
            append_hexadecimal(out, component, 2);
        palette.known[at] = true;
        palette.sent[at] = colour;
        any = true;
    }
    if (any) {
        out += '\a';
        out += '\0';
    }
    return any;
}
