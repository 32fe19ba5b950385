/*
 * Turns what a terminal shows, or what a program sent it, into text naming each mismatch, empty
 * when there is none. The plain and coded text checks expand their text into one glyph and one
 * foreground per cell and leave the comparing to cells_difference. A screen can also be captured
 * as a flat grid and compared with a later capture. The last two functions filter recorded
 * sequences and property changes, starting at an index the caller took earlier.
 */
#include "tests/terminal_screen_checks.h"

#include <cctype>

// Only the low four bits choose the colour, so any int stays inside the table: 23 & 15 is 7, light
// grey.
Rgb pc_colour(int colour)
{
    /* clang-format off */  // four colours a row
    static const Rgb colours[16] = {
        {0, 0, 0},     {0, 0, 170},    {0, 170, 0},    {0, 170, 170},
        {170, 0, 0},   {170, 0, 170},  {170, 85, 0},   {170, 170, 170},
        {85, 85, 85},  {85, 85, 255},  {85, 255, 85},  {85, 255, 255},
        {255, 85, 85}, {255, 85, 255}, {255, 255, 85}, {255, 255, 255},
    };
    // clang-format on
    return colours[colour & 15];
}

// Cells are counted from 1. foregrounds is indexed alongside glyphs, so it needs an entry for
// every glyph that is not a blank.
std::string cells_difference(const PtyTerminal& terminal, int column, int row, const std::vector<std::string>& glyphs,
                             const std::vector<int>& foregrounds, int background)
{
    std::string difference;
    for (std::size_t i = 0; i < glyphs.size(); ++i) {
        const int at = column + static_cast<int>(i);
        const CellView cell = terminal.cell(at, row);
        const std::string where = "(" + std::to_string(at) + "," + std::to_string(row) + ") ";
        const std::string shown = cell.glyph.empty() ? " " : cell.glyph;
        if (shown != glyphs[i])
            difference += where + "glyph '" + shown + "' not '" + glyphs[i] + "'; ";
        if (cell.background != pc_colour(background))
            difference += where + "background " + describe(cell.background) + " not " +
                          describe(pc_colour(background)) + "; ";
        // The expected glyph decides, not the shown one: a letter where a blank belongs is
        // reported as a glyph, without its foreground.
        if (glyphs[i] != " " && cell.foreground != pc_colour(foregrounds[i]))
            difference += where + "foreground " + describe(cell.foreground) + " not " +
                          describe(pc_colour(foregrounds[i])) + "; ";
    }
    return difference;
}

std::string plain_difference(const PtyTerminal& terminal, int column, int row, const std::string& text, int foreground,
                             int background)
{
    std::vector<std::string> glyphs;
    // One byte becomes one cell, so a character of several UTF-8 bytes would be spread over
    // several cells.
    for (char c : text)
        glyphs.emplace_back(1, c);
    return cells_difference(terminal, column, row, glyphs, std::vector<int>(text.size(), foreground), background);
}

std::string coded_difference(const PtyTerminal& terminal, int column, int row, const std::string& coded,
                             int colour_before, int background)
{
    std::vector<std::string> glyphs;
    std::vector<int> foregrounds;
    int colour = colour_before;
    for (std::size_t i = 0; i < coded.size(); ++i) {
        // A code needs both digits; a caret without them is shown as itself. "^15s^09e" gives the
        // glyphs s and e with foregrounds 15 and 9. The casts matter because isdigit is undefined
        // for negative char values.
        if (coded[i] == '^' && i + 2 < coded.size() && std::isdigit(static_cast<unsigned char>(coded[i + 1])) &&
            std::isdigit(static_cast<unsigned char>(coded[i + 2]))) {
            colour = (coded[i + 1] - '0') * 10 + (coded[i + 2] - '0');
            // Steps to the second digit; the loop's own increment then passes it.
            i += 2;
            continue;
        }
        glyphs.emplace_back(1, coded[i]);
        foregrounds.push_back(colour);
    }
    return cells_difference(terminal, column, row, glyphs, foregrounds, background);
}

GlyphGrid glyph_grid(const PtyTerminal& terminal)
{
    GlyphGrid grid;
    for (int row = 1; row <= terminal.rows(); ++row) {
        for (int column = 1; column <= terminal.columns(); ++column) {
            const std::string glyph = terminal.cell(column, row).glyph;
            grid.push_back(glyph.empty() ? " " : glyph);
        }
    }
    return grid;
}

std::string grid_difference(const GlyphGrid& before, const GlyphGrid& now, int row, int first, int last)
{
    std::string difference;
    for (std::size_t i = 0; i < before.size() && i < now.size(); ++i) {
        // Undoes the row-by-row order of glyph_grid for a screen 80 columns wide: index 165 is row
        // 3, column 6. Grids of another width would get wrong positions.
        const int at_row = static_cast<int>(i) / 80 + 1;
        const int at_column = static_cast<int>(i) % 80 + 1;
        if (at_row == row && at_column >= first && at_column <= last)
            continue;
        if (before[i] != now[i])
            difference += "(" + std::to_string(at_column) + "," + std::to_string(at_row) + ") '" + now[i] + "' was '" +
                          before[i] + "'; ";
    }
    return difference;
}

std::string unexpected_sequences(const std::vector<std::string>& sequences, std::size_t from)
{
    std::string unexpected;
    for (std::size_t i = from; i < sequences.size(); ++i) {
        const std::string& sequence = sequences[i];
        // Index 4 is the first character after "CSI ". A private marker there rules the sequence
        // out even when its last letter matches, so "CSI >4;2m" is not taken for a colour change.
        const bool drawing = sequence.rfind("CSI ", 0) == 0 && sequence.size() > 4 && sequence[4] != '?' &&
                             sequence[4] != '>' && sequence[4] != '=' &&
                             std::string_view("mHJKXABCDGd").find(sequence.back()) != std::string_view::npos;
        // The length keeps the prefix's own space from counting: "CSI q" also ends in " q" but has
        // five characters, while "CSI 2 q" passes.
        const bool cursor_style = sequence.rfind("CSI ", 0) == 0 && sequence.size() >= 6 &&
                                  sequence.substr(sequence.size() - 2) == " q";
        // Whole strings are compared, so a sequence that sets another mode along with the cursor's
        // visibility or synchronized output is still reported.
        const bool allowed_mode = sequence == "CSI ?25h" || sequence == "CSI ?25l" || sequence == "CSI ?2026h" ||
                                  sequence == "CSI ?2026l";
        const bool line_control = sequence == "C0 13" || sequence == "C0 10" || sequence == "C0 8";
        const bool status_request = sequence == "CSI 5n";  // after each frame: the link's pace
        if (!drawing && !cursor_style && !allowed_mode && !line_control && !status_request)
            unexpected += sequence + "; ";
    }
    return unexpected;
}

std::string unexpected_properties(const std::vector<std::string>& changes, std::size_t from)
{
    std::string unexpected;
    for (std::size_t i = from; i < changes.size(); ++i) {
        const std::string& change = changes[i];
        // rfind from position 0 tests the start only, so any value after the equals sign is
        // accepted.
        if (change.rfind("cursorvisible=", 0) != 0 && change.rfind("cursorshape=", 0) != 0 &&
            change.rfind("cursorblink=", 0) != 0)
            unexpected += change + "; ";
    }
    return unexpected;
}
