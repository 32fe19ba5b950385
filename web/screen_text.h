// The screen's text as a screen reader is given it: the words of each row
// as Unicode (code page 437's pictures), each of the program's pictures as
// one short label instead of its cells, the runs of cells on a coloured
// background (how a screen marks its chosen entry), the line being typed,
// and what is new to say when the text changes. Pure: frames in, text out.
//
// Colours other than the background are no part of it, so a fade or a sweep
// of colours over a line changes nothing to say.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "console/console_frame.h"

// Cells first..last of a row on a coloured background, 0-based.
struct MarkedRun {
    int row = 0;
    int first = 0;
    int last = 0;
    friend bool operator==(const MarkedRun&, const MarkedRun&) = default;
};

// A picture on the screen, said as its label on the first row of it that
// shows anything (0-based).
struct PictureLabel {
    Picture picture = Picture::none;
    int row = 0;
    friend bool operator==(const PictureLabel&, const PictureLabel&) = default;
};

struct ScreenText {
    // Code page 437, row after row; a picture's cells are blanks here.
    std::array<std::uint8_t, screen_columns * screen_rows> codes{};
    std::vector<MarkedRun> marked;     // row by row, left to right
    std::vector<PictureLabel> labels;  // a picture's at most once
    // The cells of the line being typed (cell index, row after row, and
    // how many), just before the cursor; none when no line is read.
    int typed_first = 0;
    int typed_count = 0;
    friend bool operator==(const ScreenText&, const ScreenText&) = default;
};

ScreenText screen_text_of(const ConsoleFrame& frame);

// "The VaQ title picture", "The application form's frame".
std::string_view label_of(Picture picture);

// One row's 80 cells as UTF-8, code 0 and a picture's cells as blanks.
std::string row_text(const ScreenText& text, int row);
// Cells first..last of a row as UTF-8, without the blanks at either end.
std::string trimmed_text(const ScreenText& text, int row, int first, int last);
// The line being typed so far, as UTF-8.
std::string typed_text(const ScreenText& text);

// What to say of the change from `before` to `after`, a line each: the
// label of each picture newly shown; each row whose text changed, as it
// reads now; and the text of each run newly marked on a row that did not
// change (the menu's entry as it becomes the chosen one). The line being
// typed is no news, as it is typed or taken back, nor when it is done: it
// is the text field's to echo. Blank lines are left out.
std::vector<std::string> news_of(const ScreenText& before, const ScreenText& after);
