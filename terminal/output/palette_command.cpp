/*
 * Builds OSC palette strings pair by pair in the caller's output, with PaletteCommand holding the
 * state between calls. The caller has to end the command after its last pair, or the string stays
 * open.
 */
#include "terminal/output/palette_command.h"

#include "console/numbers.h"

namespace {

void start_pair(PaletteCommand& command, std::string& out, int entry)
{
    const int most_pairs = command.dialect.one_entry_a_command ? 1 : most_palette_pairs;
    // A full command is ended before the pair is added, which sets open to false and pairs to 0:
    // the eighth pair begins a second command.
    if (command.open && command.pairs == most_pairs)
        end_palette_command(command, out);
    out += command.open ? ";" : "\x1b]4;";
    command.open = true;
    ++command.pairs;
    append_decimal(out, static_cast<std::uint64_t>(entry));
    out += ';';
}

}  // namespace

void add_palette_pair(PaletteCommand& command, std::string& out, int entry, std::string_view colour)
{
    start_pair(command, out, entry);
    out += colour;
}

void add_palette_pair(PaletteCommand& command, std::string& out, int entry, Rgb8 colour)
{
    start_pair(command, out, entry);
    const bool rgb = command.dialect.colours_as_rgb;
    out += rgb ? "rgb:" : "#";
    bool first = true;
    for (std::uint8_t component : {colour.red, colour.green, colour.blue}) {
        // Components 16, 32, 48 go out as rgb:10/20/30 or #102030.
        if (rgb && !first)
            out += '/';
        append_hexadecimal(out, component, 2);
        first = false;
    }
}

bool end_palette_command(PaletteCommand& command, std::string& out)
{
    if (!command.open)
        return false;
    out += osc_end;
    command.open = false;
    command.pairs = 0;
    return true;
}

void add_palette_reset(std::string& out, int entry)
{
    out += "\x1b]104;";
    append_decimal(out, static_cast<std::uint64_t>(entry));
    out += osc_end;
}
