/*
 * Turns colour names into 8-bit components and back. Reading splits the name into three strings of
 * hex digits, then checks and scales each one, and a single bad part refuses the whole name.
 * Writing gives the four-digit form, which reads back to the same colour.
 */
#include "tests/support/colour_names.h"

#include <cstdio>
#include <vector>

namespace {

int hex_value(char digit)
{
    if (digit >= '0' && digit <= '9')
        return digit - '0';
    if (digit >= 'a' && digit <= 'f')
        return digit - 'a' + 10;
    if (digit >= 'A' && digit <= 'F')
        return digit - 'A' + 10;
    return -1;
}

// A component of 1 to 4 hex digits, scaled to 0..255; -1 when it is none.
int scaled_component(std::string_view digits)
{
    if (digits.empty() || digits.size() > 4)
        return -1;
    long value = 0;
    for (char digit : digits) {
        if (hex_value(digit) < 0)
            return -1;
        value = value * 16 + hex_value(digit);
    }
    // The largest value of that many digits, 15 for one and 65535 for four. Adding half of it
    // rounds to nearest: "8" gives (8 * 255 + 7) / 15 = 136.
    const long largest = (1L << (4 * digits.size())) - 1;
    return static_cast<int>((value * 255 + largest / 2) / largest);
}

}  // namespace

std::string describe(const Rgb& colour)
{
    return "(" + std::to_string(colour.red) + "," + std::to_string(colour.green) + "," + std::to_string(colour.blue) +
           ")";
}

std::optional<Rgb> read_colour_name(std::string_view name)
{
    std::vector<std::string_view> parts;
    if (name.size() == 7 && name[0] == '#') {
        parts = {name.substr(1, 2), name.substr(3, 2), name.substr(5, 2)};
    } else if (name.rfind("rgb:", 0) == 0) {
        std::string_view rest = name.substr(4);
        // Empty parts are kept, so "rgb:1//2" has three parts and is refused for its empty middle
        // one, while "rgb:1/2" is refused by the count.
        for (std::size_t slash; (slash = rest.find('/')) != std::string_view::npos; rest.remove_prefix(slash + 1))
            parts.push_back(rest.substr(0, slash));
        parts.push_back(rest);
    }
    if (parts.size() != 3)
        return std::nullopt;
    int values[3] = {};
    for (std::size_t i = 0; i < 3; ++i) {
        if ((values[i] = scaled_component(parts[i])) < 0)
            return std::nullopt;
    }
    return Rgb{values[0], values[1], values[2]};
}

std::string reported_colour_name(const Rgb& colour)
{
    char name[32] = {};
    // Writing a byte twice multiplies it by 257, which is 65535 / 255, so 80 becomes 8080 and
    // scales back to 80 exactly.
    std::snprintf(name, sizeof name, "rgb:%02x%02x/%02x%02x/%02x%02x", colour.red, colour.red, colour.green,
                  colour.green, colour.blue, colour.blue);
    return name;
}
