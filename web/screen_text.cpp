/*
 * Reduces a console frame to character codes and runs of coloured background, then compares two
 * such snapshots to find the lines worth speaking. Codes stay in code page 437 for the comparison
 * and become UTF-8 only when a line is built. A lone changed cell is reported by itself; otherwise
 * each changed row yields its changed fields. Newly marked runs follow, but only on rows whose
 * codes stayed the same, so a row is not spoken twice.
 */
#include "web/screen_text.h"

#include <algorithm>

#include "console/code_page_437.h"

namespace {

// Bits 4 to 6 of the attribute; bit 7 is left out, so on its own it marks nothing.
constexpr std::uint8_t background_bits = 0x70;

bool blank(std::uint8_t code)
{
    return code == ' ' || code == 0 || code == 0xFF;  // 0xFF is the no-break space
}

std::uint8_t code_at(const ScreenText& text, int row, int column)
{
    return text.codes[static_cast<std::size_t>(row * screen_columns + column)];
}

bool cell_changed(const ScreenText& before, const ScreenText& after, int row, int column)
{
    return code_at(before, row, column) != code_at(after, row, column);
}

// The fields of a row that hold a changed cell, joined by two blanks. A
// field is a run of text set apart from the rest by two blanks or more, as
// a text screen sets things side by side (a frame's edges, a question in
// it): a new question says the question, not the frame around it.
std::string changed_fields(const ScreenText& before, const ScreenText& after, int row)
{
    std::string out;
    int column = 0;
    while (column < screen_columns) {
        if (blank(code_at(after, row, column))) {
            ++column;
            continue;
        }
        const int first = column;
        int last = column;
        bool changed = false;
        for (; column < screen_columns; ++column) {
            // One blank between words stays inside the field, so a gap needs two, or one in the
            // last column. The outer loop then skips the blanks, which is why a field erased
            // entirely adds nothing.
            const bool gap = blank(code_at(after, row, column)) &&
                             (column + 1 == screen_columns || blank(code_at(after, row, column + 1)));
            if (gap)
                break;
            changed = changed || cell_changed(before, after, row, column);
            if (!blank(code_at(after, row, column)))
                last = column;
        }
        if (changed)
            out += (out.empty() ? "" : "  ") + trimmed_text(after, row, first, last);
    }
    return out;
}

bool row_changed(const ScreenText& before, const ScreenText& after, int row)
{
    const auto start = static_cast<std::size_t>(row * screen_columns);
    return !std::equal(before.codes.begin() + start, before.codes.begin() + start + screen_columns,
                       after.codes.begin() + start);
}

}  // namespace

ScreenText screen_text_of(const ConsoleFrame& frame)
{
    ScreenText text;
    for (int row = 0; row < screen_rows; ++row) {
        // Reset for each row, so a run reaching the right edge does not carry on into the next
        // row.
        bool in_run = false;
        for (int column = 0; column < screen_columns; ++column) {
            const auto cell = static_cast<std::size_t>(row * screen_columns + column);
            text.codes[cell] = frame.cells[cell * 2];
            const bool coloured = (frame.cells[cell * 2 + 1] & background_bits) != 0;
            // Coloured columns 10 to 12 start as 10..10 and grow to 10..12; neighbouring cells
            // with different background colours share one run.
            if (coloured && in_run)
                text.marked.back().last = column;
            else if (coloured)
                text.marked.push_back({row, column, column});
            in_run = coloured;
        }
    }
    return text;
}

std::string row_text(const ScreenText& text, int row)
{
    std::string out;
    for (int column = 0; column < screen_columns; ++column)
        out += cp437_glyph_utf8(code_at(text, row, column));
    return out;
}

std::string trimmed_text(const ScreenText& text, int row, int first, int last)
{
    // The bounds are tested before the cell is read; an all-blank range leaves first past last and
    // gives an empty string.
    while (first <= last && blank(code_at(text, row, first)))
        ++first;
    while (last >= first && blank(code_at(text, row, last)))
        --last;
    std::string out;
    for (int column = first; column <= last; ++column)
        out += cp437_glyph_utf8(code_at(text, row, column));
    return out;
}

std::vector<std::string> news_of(const ScreenText& before, const ScreenText& after)
{
    std::vector<int> changed_cells;
    // Stops at the second difference, since only a count of exactly one is special; with none, the
    // row loop below finds nothing.
    for (int cell = 0; cell < screen_columns * screen_rows && changed_cells.size() < 2; ++cell)
        if (before.codes[static_cast<std::size_t>(cell)] != after.codes[static_cast<std::size_t>(cell)])
            changed_cells.push_back(cell);
    std::vector<std::string> news;
    auto say = [&news](std::string line) {
        if (!line.empty())
            news.push_back(std::move(line));
    };
    if (changed_cells.size() == 1) {
        const int cell = changed_cells[0];
        say(trimmed_text(after, cell / screen_columns, cell % screen_columns, cell % screen_columns));
    } else {
        for (int row = 0; row < screen_rows; ++row)
            if (row_changed(before, after, row))
                say(changed_fields(before, after, row));
    }
    for (const MarkedRun& run : after.marked) {
        // Runs match by row and both ends, so one that only grew or shrank counts as newly marked.
        const bool was_marked = std::find(before.marked.begin(), before.marked.end(), run) != before.marked.end();
        if (!was_marked && !row_changed(before, after, run.row))
            say(trimmed_text(after, run.row, run.first, run.last));
    }
    return news;
}
