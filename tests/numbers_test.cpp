// Numbers as text: decimal and hexadecimal, written and read.
#include "console/numbers.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>

namespace {

// The top of the range: 20 digits in decimal, 16 in hexadecimal. The reading cases accept it in
// both bases and refuse the number one above it.
constexpr std::uint64_t largest = std::numeric_limits<std::uint64_t>::max();

TEST(Numbers, WrittenInDecimalAndInHexadecimalWithTheirWidth)
{
    struct Case {
        std::uint64_t number;
        std::size_t width;  // of the hexadecimal
        const char* decimal;
        const char* hexadecimal;
    };
    // The width is a least number of digits, filled with leading zeros, and never cuts a number
    // short: 256 at width 2 stays "100", and 7 at width 0 still gives "7". Filling stops at 20
    // digits, so width 30 gives the same text as width 20.
    const Case cases[] = {
        {0, 1, "0", "0"},
        {0, 2, "0", "00"},
        {7, 0, "7", "7"},
        {15, 1, "15", "f"},
        {15, 2, "15", "0f"},
        {171, 2, "171", "ab"},
        {255, 1, "255", "ff"},
        {256, 2, "256", "100"},
        {4'294'967'295, 1, "4294967295", "ffffffff"},
        {largest, 4, "18446744073709551615", "ffffffffffffffff"},
        {1, 20, "1", "00000000000000000001"},
        {1, 30, "1", "00000000000000000001"},  // no more digits than the room for them
    };
    for (const Case& test : cases) {
        EXPECT_EQ(decimal(test.number).view(), test.decimal);
        EXPECT_EQ(hexadecimal(test.number, test.width).view(), test.hexadecimal) << test.number << " " << test.width;
        // The text starts non-empty so that an append that replaced it would fail: 255 at width 1
        // must give "x255ff".
        std::string out = "x";
        append_decimal(out, test.number);
        append_hexadecimal(out, test.number, test.width);
        EXPECT_EQ(out, std::string("x") + test.decimal + test.hexadecimal);
    }
}

TEST(Numbers, ReadOnlyFromATextOfDigitsInItsBase)
{
    struct Case {
        const char* text;
        int base;
        // Empty when the text is refused, which keeps a refusal apart from a real 0.
        std::optional<std::uint64_t> number;
    };
    // The whole text must be digits, so signs, blanks and a 0x prefix are refused. The last two
    // cases are both 2^64, which must be refused and not wrap round to 0.
    const Case cases[] = {
        {"0", 10, 0},
        {"007", 10, 7},
        {"255", 10, 255},
        {"18446744073709551615", 10, largest},
        {"ff", 16, 255},
        {"FF", 16, 255},
        {"aB3", 16, 0xab3},
        {"ffffffffffffffff", 16, largest},
        // not a number of that base, or not only one
        {"", 10, std::nullopt},
        {"", 16, std::nullopt},
        {"a", 10, std::nullopt},
        {"g", 16, std::nullopt},
        {"-1", 10, std::nullopt},
        {"+1", 10, std::nullopt},
        {" 1", 10, std::nullopt},
        {"1 ", 10, std::nullopt},
        {"0x1f", 16, std::nullopt},
        {"12;", 10, std::nullopt},
        {"18446744073709551616", 10, std::nullopt},
        {"10000000000000000", 16, std::nullopt},
    };
    for (const Case& test : cases)
        EXPECT_EQ(parse_number(test.text, test.base), test.number) << "\"" << test.text << "\" in base " << test.base;
}

TEST(Numbers, EveryByteGoesOutAndComesBackInBothBases)
{
    for (std::uint64_t value = 0; value < 256; ++value) {
        // No base is passed, so this also holds the default to ten.
        EXPECT_EQ(parse_number(decimal(value).view()), value);
        EXPECT_EQ(hexadecimal(value, 2).view().size(), 2u) << value;
        EXPECT_EQ(parse_number(hexadecimal(value, 2).view(), 16), value);
    }
}

}  // namespace
