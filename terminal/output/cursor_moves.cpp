#include "terminal/output/cursor_moves.h"

#include <cstdlib>

#include "console/numbers.h"

namespace {

constexpr std::string_view csi = "\x1b[";

// CSI, the count unless it is the default 1, the final byte.
ShortSequence relative_move(int count, char final_byte)
{
    ShortSequence move{};
    move.add(csi);
    if (count != 1)
        move.add_number(count);
    move.add({&final_byte, 1});
    return move;
}

ShortSequence absolute_move(int column, int row)
{
    ShortSequence move{};
    move.add(csi);
    if (row != 1 || column != 1)
        move.add_number(row);
    if (column != 1) {
        move.add(";");
        move.add_number(column);
    }
    move.add("H");
    return move;
}

// `count` times the one byte that moves the cursor a cell (LF down, BS
// left), where that is shorter than the sequence.
bool add_repeated(ShortSequence& move, int count, char byte, const ShortSequence& sequence)
{
    if (static_cast<std::size_t>(count) >= sequence.size)
        return false;
    for (int k = 0; k < count; ++k)
        move.add({&byte, 1});
    return true;
}

// Along one axis: the move relative to the cursor or the absolute line
// (VPA) or column (CHA), whichever is shorter; down a few lines LF, left a
// few columns BS, to the first column CR. None of them scrolls or wraps:
// the screen's last row is never moved down from, and a column is moved
// from only where the cursor is known, never from the wait to wrap after
// the last column (where BS differs between terminals).
void add_axis_move(ShortSequence& move, int from, int to, char forward, char backward, char absolute)
{
    if (from == to)
        return;
    const ShortSequence relative = relative_move(std::abs(to - from), to > from ? forward : backward);
    ShortSequence position{};
    position.add(csi);
    if (to != 1)
        position.add_number(to);
    position.add({&absolute, 1});
    const ShortSequence& shorter = relative.size <= position.size ? relative : position;
    if (absolute == 'G' && to == 1) {
        move.add("\r");
        return;
    }
    if (absolute == 'd' && to > from && add_repeated(move, to - from, '\n', shorter))
        return;
    if (absolute == 'G' && to < from && add_repeated(move, from - to, '\b', shorter))
        return;
    move.add(shorter.view());
}

}  // namespace

void ShortSequence::add(std::string_view text)
{
    for (char byte : text)
        bytes[size++] = byte;
}

void ShortSequence::add_number(int number)
{
    add(decimal(static_cast<std::uint64_t>(number)).view());
}

ShortSequence cheapest_move(int from_column, int from_row, int column, int row)
{
    ShortSequence best = absolute_move(column, row);
    if (from_column == 0 || from_row == 0)
        return best;
    ShortSequence relative{};
    add_axis_move(relative, from_row, row, 'B', 'A', 'd');
    add_axis_move(relative, from_column, column, 'C', 'D', 'G');
    return relative.size < best.size ? relative : best;
}
