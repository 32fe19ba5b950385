// Numbers as text, in decimal and in hexadecimal, through std::to_chars and
// std::from_chars: no locale, no heap, and digits only, both ways.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// A number's digits, kept in place.
struct NumberText {
    std::array<char, 20> digits{};  // enough for any 64-bit number in decimal
    std::size_t size = 0;
    std::string_view view() const { return {digits.data(), size}; }
};

NumberText decimal(std::uint64_t number);
// Lower-case hexadecimal, with zeros in front up to `width` digits.
NumberText hexadecimal(std::uint64_t number, std::size_t width = 1);

void append_decimal(std::string& out, std::uint64_t number);
void append_hexadecimal(std::string& out, std::uint64_t number, std::size_t width = 1);

// A whole text of digits in base 10 or 16 (a..f in either case); nullopt
// when it is empty, holds anything but digits (a sign, a blank, "0x") or
// is beyond 64 bits.
std::optional<std::uint64_t> parse_number(std::string_view digits, int base = 10);
