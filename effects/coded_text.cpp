#include "effects/coded_text.h"

#include <cctype>

#include "console/text_console.h"

namespace {

int digit_value(char character, int base)
{
    const int c = static_cast<unsigned char>(character);
    int value = base;  // not a digit of that base
    if (std::isdigit(c))
        value = c - '0';
    else if (c >= 'A' && c <= 'F')
        value = c - 'A' + 10;
    else if (c >= 'a' && c <= 'f')
        value = c - 'a' + 10;
    return value < base ? value : -1;
}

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
    if (at == 2)
        return 0;
    int value = 0;
    for (; at < 2; ++at) {
        const int digit = digit_value(pair[at], base);
        if (digit < 0)
            return 0;
        value = value * base + digit;
    }
    return sign * value;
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
