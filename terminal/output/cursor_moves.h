// The shortest bytes that take a terminal's cursor from one cell to
// another: the absolute move (CUP), or one move a line and a column, each
// relative (CUU, CUD, CUF, CUB, or LF, BS and CR where they are shorter) or
// absolute (VPA, CHA), whichever is fewer bytes. Built on the stack:
// drawing allocates nothing.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

// A few bytes of escape sequence.
struct ShortSequence {
    std::array<char, 32> bytes{};
    std::size_t size = 0;

    void add(std::string_view text);
    void add_number(int number);
    std::string_view view() const { return {bytes.data(), size}; }
};

// To (column, row), 1-based. From a cursor that is not known (column or
// row 0) only the absolute move is safe.
ShortSequence cheapest_move(int from_column, int from_row, int column, int row);
