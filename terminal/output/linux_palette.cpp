/*
 * Brings the Linux console's palette to the wanted colours with ESC ] P sequences, using the
 * caller's LinuxPalette as the record of what was last sent.
 */
#include "terminal/output/linux_palette.h"

#include "console/numbers.h"

std::uint16_t send_linux_palette(LinuxPalette& palette, std::string& out, const TextPalette& colours)
{
    std::uint16_t changed = 0;
    for (int entry = 0; entry < 16; ++entry) {
        const Rgb8 colour = rgb8_of(colours.current[static_cast<std::size_t>(ansi_colour_of(entry))]);
        Rgb8& sent = palette.sent[static_cast<std::size_t>(entry)];
        if (palette.known && sent == colour)
            continue;
        out += "\x1b]P";
        append_hexadecimal(out, static_cast<std::uint64_t>(entry));
        for (std::uint8_t component : {colour.red, colour.green, colour.blue})
            append_hexadecimal(out, component, 2);
        sent = colour;
        changed = static_cast<std::uint16_t>(changed | (1u << entry));
    }
    // Set only after the loop, so that a first call sends all 16 entries.
    palette.known = true;
    return changed;
}
