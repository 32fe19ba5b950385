#include "web/cursor_look.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr int cell_last_line = 15;
constexpr int old_cell_last_line = 7;  // the 8-line cell shapes are meant for
constexpr int old_cell_top_half_end = 3;
constexpr int thin_cursor_lines = 3;  // up to this many lines, a cursor is an underline
constexpr int cell_middle_line = 8;

CursorLines fitted_to_tall_cell(int start, int end)
{
    if (end <= old_cell_top_half_end)
        return {start, end};
    if (end - start + 1 <= thin_cursor_lines) {
        // At the foot, its own height, over the cell's last line.
        const int last = cell_last_line - 1;
        return {last - (end - start), last};
    }
    return {start <= 2 ? start : cell_middle_line, cell_last_line};
}

}  // namespace

CursorLines cursor_scan_lines(std::uint8_t start_line, std::uint8_t end_line)
{
    if ((start_line & 0x60) != 0)
        return {};
    const int start = start_line & 0x1F;
    const int end = end_line & 0x1F;
    if (start > end)
        return {};  // the VGA draws no cursor whose start lies below its end
    if (end <= old_cell_last_line)
        return fitted_to_tall_cell(start, end);
    if (start > cell_last_line)
        return {};
    return {start, std::min(end, cell_last_line)};
}

namespace {

// The phases begun by elapsed_ms. A time a hair before a change, as adding
// up the time until it gives, counts as at the change, so that waiting for
// a change always gets past it.
double phases_begun(double elapsed_ms)
{
    constexpr double hair_ms = 1e-6;
    return std::floor((std::max(elapsed_ms, 0.0) + hair_ms) / cursor_blink_phase_ms);
}

}  // namespace

bool cursor_blink_lit(double elapsed_ms)
{
    return std::fmod(phases_begun(elapsed_ms), 2.0) == 0.0;
}

double ms_until_blink_change(double elapsed_ms)
{
    return (phases_begun(elapsed_ms) + 1) * cursor_blink_phase_ms - std::max(elapsed_ms, 0.0);
}
