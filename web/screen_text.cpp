/*
 * Turns a console frame into its readable text and finds what is new between two such texts.
 * screen_text_of reads each cell's code, attribute and picture, then adds the labels and the typed
 * cells, which need the codes filled in first. The text functions turn stored codes into UTF-8,
 * and news_of compares two results with their help. Nothing is kept between calls, so the caller
 * holds the earlier text.
 */
#include "web/screen_text.h"

#include <algorithm>

#include "console/code_page_437.h"

namespace {

constexpr std::uint8_t background_bits = 0x70;
constexpr int cell_count = screen_columns * screen_rows;

bool blank(std::uint8_t code)
{
    return code == ' ' || code == 0 || code == 0xFF;  // 0xFF is the no-break space
}

std::uint8_t code_at(const ScreenText& text, int row, int column)
{
    return text.codes[static_cast<std::size_t>(row * screen_columns + column)];
}

bool typed(const ScreenText& text, int cell)
{
    return cell >= text.typed_first && cell < text.typed_first + text.typed_count;
}

// Whether a row's text changed, but for the line being typed, which is the
// text field's before and after.
bool row_changed(const ScreenText& before, const ScreenText& after, int row)
{
    for (int cell = row * screen_columns; cell < (row + 1) * screen_columns; ++cell) {
        const auto at = static_cast<std::size_t>(cell);
        // A cell is skipped if it is typed in either text: one just typed lies only in the later
        // run, one just taken back only in the earlier.
        if (before.codes[at] != after.codes[at] && !typed(before, cell) && !typed(after, cell))
            return true;
    }
    return false;
}

// The row as it reads, without the line being typed.
std::string row_words(const ScreenText& text, int row)
{
    // Works on a copy, so the typed cells stay in the caller's text; blanked ones at either end
    // are then trimmed away.
    ScreenText untyped = text;
    for (int cell = text.typed_first; cell < text.typed_first + text.typed_count; ++cell)
        untyped.codes[static_cast<std::size_t>(cell)] = ' ';
    return trimmed_text(untyped, row, 0, screen_columns - 1);
}

// Cells are scanned row by row, so a picture's first inked cell gives its topmost visible row. Ink
// is read from the frame because the picture's codes are already blanks in the text.
void add_labels(ScreenText& text, const ConsoleFrame& frame)
{
    for (int cell = 0; cell < cell_count; ++cell) {
        const Picture picture = frame.pictures[static_cast<std::size_t>(cell)];
        const bool inked = !blank(frame.cells[static_cast<std::size_t>(cell * 2)]);
        const bool labelled = std::any_of(text.labels.begin(), text.labels.end(),
                                          [picture](const PictureLabel& label) { return label.picture == picture; });
        if (picture != Picture::none && inked && !labelled)
            text.labels.push_back({picture, cell / screen_columns});
    }
    std::sort(text.labels.begin(), text.labels.end(),
              [](const PictureLabel& a, const PictureLabel& b) { return a.row < b.row; });
}

void add_typed_cells(ScreenText& text, const ConsoleFrame& frame)
{
    // The cursor counts from 1: row 3, column 6 is cell 2 * 80 + 5 = 165, and a typed length of 3
    // covers cells 162 to 164. The clamp keeps the run from starting before cell 0. With nothing
    // typed, typed_first still follows the cursor, so moving it makes two texts unequal.
    const int cursor_cell = (frame.cursor.row - 1) * screen_columns + frame.cursor.column - 1;
    text.typed_count = std::clamp(frame.typed_length, 0, cursor_cell);
    text.typed_first = cursor_cell - text.typed_count;
    // Typed, whatever drew the cell before (a $ typed on the picture's $).
    for (int cell = text.typed_first; cell < cursor_cell; ++cell)
        text.codes[static_cast<std::size_t>(cell)] = frame.cells[static_cast<std::size_t>(cell * 2)];
}

}  // namespace

ScreenText screen_text_of(const ConsoleFrame& frame)
{
    ScreenText text;
    for (int row = 0; row < screen_rows; ++row) {
        // Reset for each row, so a run never continues from one row's end into the next.
        bool in_run = false;
        for (int column = 0; column < screen_columns; ++column) {
            const auto cell = static_cast<std::size_t>(row * screen_columns + column);
            const bool pictured = frame.pictures[cell] != Picture::none;
            text.codes[cell] = pictured ? ' ' : frame.cells[cell * 2];
            // Only bits 4 to 6 of the attribute count: 0x1F is coloured, 0x8F is not. Neighbouring
            // cells with different coloured backgrounds join in one run.
            const bool coloured = (frame.cells[cell * 2 + 1] & background_bits) != 0;
            if (coloured && in_run)
                text.marked.back().last = column;
            else if (coloured)
                text.marked.push_back({row, column, column});
            in_run = coloured;
        }
    }
    add_labels(text, frame);
    add_typed_cells(text, frame);
    return text;
}

std::string_view label_of(Picture picture)
{
    switch (picture) {
    case Picture::title:
        return "The VaQ title picture";
    case Picture::form:
        return "The application form's frame";
    case Picture::none:
        break;
    }
    return {};
}

std::string row_text(const ScreenText& text, int row)
{
    std::string out;
    for (int column = 0; column < screen_columns; ++column)
        out += cp437_glyph_utf8(code_at(text, row, column));
    return out;
}

// Both ends are inclusive, and blanks between words stay. If all cells are blank, first passes
// last and the result is empty.
std::string trimmed_text(const ScreenText& text, int row, int first, int last)
{
    while (first <= last && blank(code_at(text, row, first)))
        ++first;
    while (last >= first && blank(code_at(text, row, last)))
        --last;
    std::string out;
    for (int column = first; column <= last; ++column)
        out += cp437_glyph_utf8(code_at(text, row, column));
    return out;
}

// Goes by cell index, so a line that wraps onto the next row reads on without a break, its blanks
// kept.
std::string typed_text(const ScreenText& text)
{
    std::string out;
    for (int cell = text.typed_first; cell < text.typed_first + text.typed_count; ++cell)
        out += cp437_glyph_utf8(text.codes[static_cast<std::size_t>(cell)]);
    return out;
}

std::vector<std::string> news_of(const ScreenText& before, const ScreenText& after)
{
    std::vector<std::string> news;
    // Drops empty lines, so a row that was cleared adds nothing.
    auto say = [&news](std::string line) {
        if (!line.empty())
            news.push_back(std::move(line));
    };
    for (const PictureLabel& label : after.labels) {
        // Compared by picture alone: one that only moved to another row is not said again.
        const bool shown = std::any_of(before.labels.begin(), before.labels.end(),
                                       [&label](const PictureLabel& was) { return was.picture == label.picture; });
        if (!shown)
            say(std::string(label_of(label.picture)));
    }
    for (int row = 0; row < screen_rows; ++row)
        if (row_changed(before, after, row))
            say(row_words(after, row));
    for (const MarkedRun& run : after.marked) {
        // A run is new if its row or either end differs. When the mark moves from row 5 to row 6,
        // row 6's run is said; a changed row is skipped because the loop above has already said
        // it.
        const bool was_marked = std::find(before.marked.begin(), before.marked.end(), run) != before.marked.end();
        if (!was_marked && !row_changed(before, after, run.row))
            say(trimmed_text(after, run.row, run.first, run.last));
    }
    return news;
}
