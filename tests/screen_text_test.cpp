// The screen's text for a screen reader: the cells as Unicode, the runs on a
// coloured background, and what a change from one frame to the next has to
// say; one table of changes.
#include "web/screen_text.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr Attribute light_grey = 0x07;
constexpr Attribute white_on_blue = 0x1F;

// Column and row count from 1, and a cell is two bytes, code then attribute: with 80 columns, (40,
// 5) is cell 359, bytes 718 and 719. The text is taken byte by byte as screen codes, so "\x82"
// fills one cell.
void write(ConsoleFrame& frame, int column, int row, std::string_view text, Attribute attribute = light_grey)
{
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto cell = static_cast<std::size_t>((row - 1) * screen_columns + column - 1) + i;
        frame.cells[cell * 2] = static_cast<std::uint8_t>(text[i]);
        frame.cells[cell * 2 + 1] = attribute;
    }
}

// A menu as the program draws it: a heading and two entries, the first
// chosen; and a question in a frame.
ConsoleFrame menu_frame()
{
    ConsoleFrame frame{};
    for (std::size_t i = 0; i < frame.cells.size(); i += 2) {
        frame.cells[i] = ' ';
        frame.cells[i + 1] = light_grey;
    }
    // The heading fills columns 1 to 35 and the words "select style" end at column 55, so a
    // character typed at column 56 follows them directly.
    write(frame, 1, 5, "$$$  enter your first initials  $$$");
    write(frame, 40, 5, "    select style");
    // The blanks at either end are coloured too, so the marked run is columns 31 to 42, wider than
    // the words in it.
    write(frame, 31, 10, " new school ", white_on_blue);
    write(frame, 31, 11, " old school ");
    return frame;
}

using Change = std::function<void(ConsoleFrame&)>;

struct ChangeCase {
    std::string_view name;
    Change change;
    // What is to be read out, in order from the top row down; empty when the change has nothing to
    // say.
    std::vector<std::string> news;
};

const ChangeCase cases[] = {
    {"nothing", [](ConsoleFrame&) {}, {}},
    {"a fade step",
     [](ConsoleFrame& frame) {
         for (DacEntry& colour : frame.registers)
             colour = {1, 2, 3};
         frame.palette.current[7] = {10, 10, 10};
     },
     {}},
    {"a sweep of colours over the heading",
     [](ConsoleFrame& frame) {
         // Column counts from 0 here and 4 is the fifth row; the + 1 picks the attribute byte.
         // 0x0A keeps the background black, so no marked run appears and no code changes.
         for (int column = 44; column < 56; ++column)
             frame.cells[static_cast<std::size_t>((4 * screen_columns + column) * 2 + 1)] = 0x0A;
     },
     {}},
    {"the cursor moves",
     [](ConsoleFrame& frame) {
         frame.cursor.column = 40;
         frame.cursor.start_line = 0x26;
     },
     {}},
    {"a character typed after others", [](ConsoleFrame& frame) { write(frame, 56, 5, "x"); }, {"x"}},
    {"a glyph above 127 typed", [](ConsoleFrame& frame) { write(frame, 22, 24, "\x82"); }, {"é"}},
    {"a character taken back", [](ConsoleFrame& frame) { write(frame, 41, 10, " ", white_on_blue); }, {}},
    {"the other entry chosen",
     [](ConsoleFrame& frame) {
         // Both entries keep their codes and only the blue background moves, so the news can come
         // only from the marked runs: the entry now marked, without its blanks.
         write(frame, 31, 10, " new school ");
         write(frame, 31, 11, " old school ", white_on_blue);
     },
     {"old school"}},
    {"a row rewritten", [](ConsoleFrame& frame) { write(frame, 21, 22, "enter your handle"); }, {"enter your handle"}},
    {"a question in a frame replaced: the question alone",
     [](ConsoleFrame& frame) { write(frame, 1, 5, "$$$  enter your full handle     $$$"); },
     {"enter your full handle"}},
    {"a line written beside others on a row",
     [](ConsoleFrame& frame) {
         // Two separate pieces of one row come out as one string with two spaces between them; the
         // unchanged entry in columns 31 to 42 is left out.
         write(frame, 1, 10, "$:");
         write(frame, 60, 10, "`$s");
     },
     {"$:  `$s"}},
    {"Ctrl-Break's ^C after an answer", [](ConsoleFrame& frame) { write(frame, 22, 24, "qx^C"); }, {"qx^C"}},
    {"a new screen",
     [](ConsoleFrame& frame) {
         // The new frame's cells hold code 0 rather than blanks, which read as blanks all the
         // same. Each written row gives its own string with the outer blanks trimmed, and the
         // empty third row gives none.
         frame = ConsoleFrame{};
         write(frame, 1, 1, "you have completed the application");
         write(frame, 1, 2, "the file has been saved \xB0\xAB");
         write(frame, 1, 4, "   contact qx.   ");
     },
     {"you have completed the application", "the file has been saved ░½", "contact qx."}},
    {"a row cleared", [](ConsoleFrame& frame) { write(frame, 31, 11, "            "); }, {}},
};

TEST(ScreenText, EachChangeSaysWhatIsNewInItsText)
{
    const ConsoleFrame before = menu_frame();
    for (const ChangeCase& test : cases) {
        // Each case starts from its own copy of the menu, so the cases do not build on one
        // another.
        ConsoleFrame after = before;
        test.change(after);
        EXPECT_EQ(news_of(screen_text_of(before), screen_text_of(after)), test.news) << test.name;
    }
}

TEST(ScreenText, AChangeOfColourAloneIsNoChangeOfText)
{
    ConsoleFrame faded = menu_frame();
    faded.registers.fill({0, 0, 0});
    // Starts at 1 and steps by 2 to touch attributes only. The high four bits stay, so white on
    // blue 0x1F becomes 0x1E and the chosen entry is still a marked run.
    for (std::size_t i = 1; i < faded.cells.size(); i += 2)
        faded.cells[i] = static_cast<std::uint8_t>((faded.cells[i] & 0xF0) | 0x0E);  // foregrounds only
    EXPECT_EQ(screen_text_of(faded), screen_text_of(menu_frame()));
}

TEST(ScreenText, RowsAreTheirCellsAsUnicodeAndMarkedRunsTheirColouredCells)
{
    ConsoleFrame frame = menu_frame();
    write(frame, 1, 1, "\x01\x1B\x7F\xDB");
    // Byte 8 is the code of the fifth cell, just after the four glyphs written above; it counts
    // among the 76 blanks expected below.
    frame.cells[2 * 4] = 0;  // code 0 shows as a blank
    // These two cells end row 3 and the next write starts row 4 in the same colour. They are
    // neighbours in memory, yet must give two runs, since a run stops at the end of its row.
    write(frame, 79, 3, "ab", 0x40);
    write(frame, 1, 4, "c", 0x40);
    // Column 2 stays black between "c" and "d", which splits them into two runs although their
    // colours match.
    write(frame, 3, 4, "d", 0x40);
    write(frame, 9, 12, "e", 0x80 | 0x07);  // blinking, on black
    const ScreenText text = screen_text_of(frame);
    EXPECT_EQ(row_text(text, 0), "☺←⌂█" + std::string(76, ' '));
    EXPECT_EQ(row_text(text, 9), std::string(30, ' ') + " new school " + std::string(38, ' '));
    // Row, first and last column, all from 0 with the last included, in screen order. The blinking
    // "e" is missing because bit 7 is no part of the background.
    const std::vector<MarkedRun> marked = {{2, 78, 79}, {3, 0, 0}, {3, 2, 2}, {9, 30, 41}};
    EXPECT_EQ(text.marked, marked);
    EXPECT_EQ(trimmed_text(text, 9, 30, 41), "new school");
    EXPECT_EQ(trimmed_text(text, 11, 0, 79), "e");
    EXPECT_EQ(trimmed_text(text, 20, 0, 79), "");
}

}  // namespace
