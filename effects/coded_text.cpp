#include "effects/coded_text.h"

#include <optional>
#include <string_view>

#include "console/numbers.h"
#include "console/text_console.h"

namespace {

void apply_code(int value)
{
    if (value >= 0 && value <= 15)
        console_set_foreground(static_cast<Colour>(value));
    else if (value >= 16 && value <= 23)
        console_set_background(static_cast<Colour>(value - 16));
}

}  // namespace

// Blanks first are skipped, then a sign may stand, then decimal digits or
// "$" and hexadecimal digits; at least one digit and nothing after them.
int coded_value(char first, char second)
{
    const char pair[2] = {first, second};
    std::size_t at = 0;
    while (at < 2 && pair[at] == ' ')
        ++at;
    int sign = 1;
    if (at < 2 && (pair[at] == '+' || pair[at] == '-'))
        sign = pair[at++] == '-' ? -1 : 1;
    int base = 10;
    if (at < 2 && pair[at] == '$') {
        base = 16;
        ++at;
    }
    const std::optional<std::uint64_t> value = parse_number(std::string_view(pair + at, 2 - at), base);
    return value ? sign * static_cast<int>(*value) : 0;
}

void write_coded(CodedText text)
{
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '^') {
            console_write(text.substr(i, 1));
            continue;
        }
        // A code that would run past the end of the text ends it.
        if (text.size() - i < 3)
            return;
        apply_code(coded_value(text[i + 1], text[i + 2]));
        i += 2;
    }
}

void write_coded_line(CodedText text)
{
    write_coded(text);
    console_write_line();
}
