// Colours as a terminal names them in its palette sequences (OSC 4), read
// and written apart from the program, for the stand-ins of a terminal.
#pragma once

#include <optional>
#include <string>
#include <string_view>

struct Rgb {
    int red = 0;
    int green = 0;
    int blue = 0;
    friend bool operator==(const Rgb&, const Rgb&) = default;
};

// "(r,g,b)", for failure messages.
std::string describe(const Rgb& colour);

// #rrggbb, or rgb:r/g/b with 1 to 4 hex digits a component scaled to 8
// bits, as X11 reads them; nullopt for anything else.
std::optional<Rgb> read_colour_name(std::string_view name);

// The colour as xterm reports a palette entry: rgb:rrrr/gggg/bbbb.
std::string reported_colour_name(const Rgb& colour);
