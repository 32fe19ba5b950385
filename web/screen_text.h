// The screen's text as a screen reader is given it: the character of each
// cell as Unicode (code page 437's pictures), the runs of cells on a
// coloured background (how a screen marks its chosen entry), and what is new
// to say when the text changes. Pure: frames in, text out.
//
// Colours other than the background are no part of it, so a fade or a sweep
// of colours over a line changes nothing to say.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "console/console_frame.h"

// Cells first..last of a row on a coloured background, 0-based.
struct MarkedRun {
    int row = 0;
    int first = 0;
    int last = 0;
    friend bool operator==(const MarkedRun&, const MarkedRun&) = default;
};

struct ScreenText {
    std::array<std::uint8_t, screen_columns * screen_rows> codes{};  // code page 437, row after row
    std::vector<MarkedRun> marked;                                   // row by row, left to right
    friend bool operator==(const ScreenText&, const ScreenText&) = default;
};

ScreenText screen_text_of(const ConsoleFrame& frame);

// One row's 80 cells as UTF-8, code 0 as a blank.
std::string row_text(const ScreenText& text, int row);
// Cells first..last of a row as UTF-8, without the blanks at either end.
std::string trimmed_text(const ScreenText& text, int row, int first, int last);

// What to say of the change from `before` to `after`, a line each: when one
// cell alone changed, the character typed there (nothing when it became a
// blank: a character taken back); else, for each row that changed, the
// text of its fields that did (runs of text set apart by two blanks or
// more: a question, not the frame around it); and the text of each run
// newly marked on a row that did not change (the menu's entry as it becomes
// the chosen one). Blank lines are left out.
std::vector<std::string> news_of(const ScreenText& before, const ScreenText& after);
