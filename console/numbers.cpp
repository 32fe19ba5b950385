/*
 * Converts between 64-bit numbers and digits. Formatting goes through in_base, which fills a fixed
 * array of 20 characters; parse_number accepts a text only if all of it is one number.
 */
#include "console/numbers.h"

#include <algorithm>
#include <charconv>

namespace {

NumberText in_base(std::uint64_t number, int base, std::size_t width)
{
    NumberText text{};
    char* const begin = text.digits.data();
    char* const end = begin + text.digits.size();
    const std::size_t size = static_cast<std::size_t>(std::to_chars(begin, end, number, base).ptr - begin);
    // The total is capped at 20 digits. 42 in base 16 at width 4 is "2a", so 4 - 2 = 2 zeros.
    const std::size_t zeros = std::min(width, text.digits.size()) - std::min(width, size);
    // Backward, because the two ranges can overlap.
    std::copy_backward(begin, begin + size, begin + zeros + size);
    std::fill(begin, begin + zeros, '0');
    text.size = zeros + size;
    return text;
}

}  // namespace

NumberText decimal(std::uint64_t number)
{
    return in_base(number, 10, 1);
}

NumberText hexadecimal(std::uint64_t number, std::size_t width)
{
    return in_base(number, 16, width);
}

void append_decimal(std::string& out, std::uint64_t number)
{
    out += decimal(number).view();
}

void append_hexadecimal(std::string& out, std::uint64_t number, std::size_t width)
{
    out += hexadecimal(number, width).view();
}

std::optional<std::uint64_t> parse_number(std::string_view digits, int base)
{
    std::uint64_t number = 0;
    const char* const end = digits.data() + digits.size();
    const auto [stop, status] = std::from_chars(digits.data(), end, number, base);
    // "12x" parses without an error but stops early; a number beyond 64 bits sets status.
    if (digits.empty() || status != std::errc{} || stop != end)
        return std::nullopt;
    return number;
}
