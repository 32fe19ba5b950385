#include "terminal/output/palette_command.h"

#include "console/numbers.h"

namespace {

void start_pair(PaletteCommand& command, std::string& out, int entry)
{
    if (command.open && command.pairs == most_palette_pairs)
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
    out += '#';
    for (std::uint8_t component : {colour.red, colour.green, colour.blue})
        append_hexadecimal(out, component, 2);
}

bool end_palette_command(PaletteCommand& command, std::string& out)
{
    if (!command.open)
        return false;
    out += '\a';
    command.open = false;
    command.pairs = 0;
    return true;
}

void add_palette_reset(std::string& out, int entry)
{
    out += "\x1b]104;";
    append_decimal(out, static_cast<std::uint64_t>(entry));
    out += '\a';
}
