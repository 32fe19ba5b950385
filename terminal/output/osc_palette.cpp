/*
 * Compares the wanted colours with the record kept per entry in OscPalette and sends the
 * differences through one PaletteCommand.
 */
#include "terminal/output/osc_palette.h"

#include "terminal/output/palette_command.h"

bool send_osc_palette(OscPalette& palette, std::string& out, const TextPalette& colours, std::uint16_t used,
                      OscDialect dialect)
{
    PaletteCommand command{dialect};
    for (int entry = 0; entry < 16; ++entry) {
        if (((used >> entry) & 1) == 0)
            continue;
        const auto at = static_cast<std::size_t>(entry);
        const Rgb8 colour = rgb8_of(colours.current[static_cast<std::size_t>(ansi_colour_of(entry))]);
        // Known is kept per entry, since a skipped entry stays unsent while others go out.
        if (palette.known[at] && palette.sent[at] == colour)
            continue;
        add_palette_pair(command, out, entry, colour);
        palette.known[at] = true;
        palette.sent[at] = colour;
    }
    const bool any = end_palette_command(command, out);
    if (any)
        out += '\0';
    return any;
}
