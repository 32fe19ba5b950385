// The screen's text for a screen reader: the words of the cells as Unicode,
// a picture as its label, the runs on a coloured background, the line being
// typed, and what a change from one frame to the next has to say; one table
// of changes on a menu and one on a form.
#include "web/screen_text.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace {

// Builds screens cell by cell, turns them into text with screen_text_of and checks what a screen
// reader would get. menu_frame and form_frame are the two starting screens; a ChangeCase alters a
// copy of one, and news_of compares the text before with the text after. Further tests look into a
// ScreenText itself. Columns and rows count from 1 when a frame is written but from 0 when its
// text is read, so row 24 is read as 23.
constexpr Attribute light_grey = 0x07;
constexpr Attribute white = 0x0F;
constexpr Attribute white_on_blue = 0x1F;

// Takes a column and row counted from 1 and gives an index from 0: (22, 24) is 23 * 80 + 21 =
// 1861. That index fits pictures as it is; for cells it is doubled, the glyph first and its
// attribute after it.
std::size_t cell_of(int column, int row)
{
    return static_cast<std::size_t>((row - 1) * screen_columns + column - 1);
}

// Text as the console writes it: its cells are text, no picture's.
void write(ConsoleFrame& frame, int column, int row, std::string_view text, Attribute attribute = light_grey)
{
    for (std::size_t i = 0; i < text.size(); ++i) {
        const std::size_t cell = cell_of(column, row) + i;
        frame.cells[cell * 2] = static_cast<std::uint8_t>(text[i]);
        frame.cells[cell * 2 + 1] = attribute;
        // Takes the cell away from any picture, so a picture has to be filled in before the text
        // that goes on it, not after.
        frame.pictures[cell] = Picture::none;
    }
}

ConsoleFrame blank_frame()
{
    ConsoleFrame frame{};
    for (std::size_t i = 0; i < frame.cells.size(); i += 2) {
        frame.cells[i] = ' ';
        frame.cells[i + 1] = light_grey;
    }
    return frame;
}

// A menu as the program draws it: a heading and two entries, the first
// chosen.
ConsoleFrame menu_frame()
{
    ConsoleFrame frame = blank_frame();
    write(frame, 20, 5, "    select style");
    write(frame, 31, 10, " new school ", white_on_blue);
    write(frame, 31, 11, " old school ");
    return frame;
}

// A picture drawn whole: its art, a logo and a frame's edges, then a
// question written into the frame and one character of the answer typed.
ConsoleFrame form_frame()
{
    ConsoleFrame frame = blank_frame();
    write(frame, 30, 6, ",sS$$Ss,");
    write(frame, 18, 22, "$$$", white);
    write(frame, 61, 22, "$$$", white);
    write(frame, 18, 24, "$$$");
    write(frame, 61, 24, "$$$");
    // Comes between the art and the question: the fill marks the whole screen as the picture's,
    // and the writes below take back the cells they cover. With the fill last, the question would
    // belong to the picture too.
    frame.pictures.fill(Picture::form);
    write(frame, 21, 22, "   enter your initials  ", white);
    write(frame, 22, 24, "q", white);
    frame.cursor.column = 23;
    frame.cursor.row = 24;
    // The typed line is the one cell before the cursor: column 23 less 1 is column 22, the q.
    frame.typed_length = 1;
    return frame;
}

using Change = std::function<void(ConsoleFrame&)>;

// One row of a table: news is what news_of must return, in that order, and an empty list means
// that nothing is said.
struct ChangeCase {
    std::string_view name;
    Change change;
    std::vector<std::string> news;
};

const ChangeCase menu_cases[] = {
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
         for (int column = 24; column < 36; ++column)
             frame.cells[cell_of(column, 5) * 2 + 1] = 0x0A;
     },
     {}},
    {"the cursor moves",
     [](ConsoleFrame& frame) {
         frame.cursor.column = 40;
         frame.cursor.start_line = 0x26;
     },
     {}},
    {"the other entry chosen",
     [](ConsoleFrame& frame) {
         // The words of both rows stay the same. Only the blue background moves, from row 10 to
         // row 11, and the entry that gains it is the news.
         write(frame, 31, 10, " new school ");
         write(frame, 31, 11, " old school ", white_on_blue);
     },
     {"old school"}},
    {"a row rewritten", [](ConsoleFrame& frame) { write(frame, 24, 5, "enter your handle"); }, {"enter your handle"}},
    {"a character written beside others: the row as it reads",
     [](ConsoleFrame& frame) { write(frame, 36, 5, "s"); },
     {"select styles"}},
    {"a new screen",
     [](ConsoleFrame& frame) {
         frame = blank_frame();
         write(frame, 1, 1, "you have completed the application");
         write(frame, 1, 2, "the file has been saved \xB0\xAB");
         write(frame, 1, 4, "   contact qx.   ");
     },
     {"you have completed the application", "the file has been saved ░½", "contact qx."}},
    {"a row cleared", [](ConsoleFrame& frame) { write(frame, 31, 11, "            "); }, {}},
};

const ChangeCase form_cases[] = {
    {"a character typed",
     [](ConsoleFrame& frame) {
         write(frame, 23, 24, "x", white);
         frame.cursor.column = 24;
         frame.typed_length = 2;
     },
     {}},
    {"a character taken back",
     [](ConsoleFrame& frame) {
         write(frame, 22, 24, " ", white);
         frame.cursor.column = 22;
         frame.typed_length = 0;
     },
     {}},
    {"the answer done and the next question asked",
     [](ConsoleFrame& frame) {
         write(frame, 21, 22, "    enter your full handle  ", white);
         write(frame, 22, 24, " ", white);
         frame.cursor.column = 22;
         frame.typed_length = 0;
     },
     {"enter your full handle"}},
    {"the answer done, nothing else yet",
     [](ConsoleFrame& frame) {
         // With typed_length 0 the q is no typed line any more but plain text on row 24. It was
         // there before, so it still is not news.
         frame.cursor.column = 1;
         frame.cursor.row = 25;
         frame.typed_length = 0;
     },
     {}},
    {"Ctrl-Break's ^C after the answer",
     [](ConsoleFrame& frame) {
         // The ^C lands right after the q, and with typed_length 0 nothing on the row counts as
         // typing, so the row is said whole, the q included.
         write(frame, 23, 24, "^C", white);
         frame.cursor.column = 1;
         frame.cursor.row = 25;
         frame.typed_length = 0;
     },
     {"q^C"}},
    {"a question beside the frame's edges: the question alone",
     [](ConsoleFrame& frame) { write(frame, 21, 22, "   how much work?       ", white); },
     {"how much work?"}},
    {"the other picture", [](ConsoleFrame& frame) { frame.pictures.fill(Picture::title); }, {"The VaQ title picture"}},
};

TEST(ScreenText, EachChangeSaysWhatIsNewInItsText)
{
    // The two arrays differ in length and so in type; copied into vectors, they give both pairs
    // the one type that the braced list needs.
    for (const auto& [before, cases] :
         {std::pair{menu_frame(), std::vector(std::begin(menu_cases), std::end(menu_cases))},
          std::pair{form_frame(), std::vector(std::begin(form_cases), std::end(form_cases))}}) {
        for (const ChangeCase& test : cases) {
            ConsoleFrame after = before;
            test.change(after);
            EXPECT_EQ(news_of(screen_text_of(before), screen_text_of(after)), test.news) << test.name;
        }
    }
}

TEST(ScreenText, ALineTypedRightAfterWordsOnItsRowSaysNothingOfThem)
{
    ConsoleFrame before = blank_frame();
    write(before, 16, 24, "destroy");
    // The cursor stands right behind "destroy", which fills columns 16 to 22, with nothing typed
    // yet. The a then changes the row to "destroya", but the whole difference lies in the typed
    // cell.
    before.cursor.column = 23;
    before.cursor.row = 24;
    ConsoleFrame after = before;
    write(after, 23, 24, "a");
    after.cursor.column = 24;
    after.typed_length = 1;
    EXPECT_EQ(news_of(screen_text_of(before), screen_text_of(after)), std::vector<std::string>{});
    EXPECT_EQ(trimmed_text(screen_text_of(after), 23, 0, 79), "destroya");
}

TEST(ScreenText, APictureShownIsSaidAsItsLabelOnce)
{
    // The q is on the form as well, but as its typed line, so the news ends with the question.
    EXPECT_EQ(news_of(screen_text_of(menu_frame()), screen_text_of(form_frame())),
              (std::vector<std::string>{"The application form's frame", "enter your initials"}));
    EXPECT_EQ(news_of(screen_text_of(form_frame()), screen_text_of(form_frame())), std::vector<std::string>{});
}

TEST(ScreenText, APictureReadsAsItsLabelAndTheWordsWrittenOnIt)
{
    const ScreenText text = screen_text_of(form_frame());
    EXPECT_EQ(text.labels, (std::vector<PictureLabel>{{Picture::form, 5}}));  // its first row of ink
    EXPECT_EQ(label_of(Picture::form), "The application form's frame");
    EXPECT_EQ(label_of(Picture::title), "The VaQ title picture");
    EXPECT_EQ(row_text(text, 5), std::string(80, ' '));
    EXPECT_EQ(trimmed_text(text, 21, 0, 79), "enter your initials");
    EXPECT_EQ(trimmed_text(text, 23, 0, 79), "q");
    EXPECT_EQ(typed_text(text), "q");
    // Blank cells of a picture show nothing to label.
    ConsoleFrame blank = blank_frame();
    blank.pictures.fill(Picture::title);
    EXPECT_EQ(screen_text_of(blank).labels, std::vector<PictureLabel>{});
}

TEST(ScreenText, TheLineTypedIsTheCellsBeforeTheCursorWhateverDrewThem)
{
    ConsoleFrame frame = form_frame();
    // Typed on, wrapped onto the last row; its $ just like the picture's.
    frame.cells[cell_of(80, 24) * 2] = '$';
    // The cell keeps the picture's mark and must count as typed all the same. The cursor at (2,
    // 25) is index 1921, and the two cells before it are 1919, the $, and 1920, the é.
    frame.pictures[cell_of(80, 24)] = Picture::form;
    write(frame, 1, 25, "\x82");
    frame.cursor.column = 2;
    frame.cursor.row = 25;
    frame.typed_length = 2;
    EXPECT_EQ(typed_text(screen_text_of(frame)), "$é");
    frame.typed_length = 0;
    EXPECT_EQ(typed_text(screen_text_of(frame)), "");
}

TEST(ScreenText, AChangeOfColourAloneIsNoChangeOfText)
{
    ConsoleFrame faded = menu_frame();
    faded.registers.fill({0, 0, 0});
    // Attributes are the odd bytes. The upper half stays, 0x1F becoming 0x1E, because a changed
    // background would change the marked runs and with them the text.
    for (std::size_t i = 1; i < faded.cells.size(); i += 2)
        faded.cells[i] = static_cast<std::uint8_t>((faded.cells[i] & 0xF0) | 0x0E);  // foregrounds only
    EXPECT_EQ(screen_text_of(faded), screen_text_of(menu_frame()));
}

TEST(ScreenText, RowsAreTheirCellsAsUnicodeAndMarkedRunsTheirColouredCells)
{
    ConsoleFrame frame = menu_frame();
    write(frame, 1, 1, "\x01\x1B\x7F\xDB");
    frame.cells[2 * 4] = 0;  // code 0 shows as a blank
    write(frame, 79, 3, "ab", 0x40);
    // In memory this cell follows column 80 of row 3 directly and has the same attribute, yet a
    // run ends with its row: {2, 78, 79}, then {3, 0, 0}. The untouched column 2 parts the c from
    // the d.
    write(frame, 1, 4, "c", 0x40);
    write(frame, 3, 4, "d", 0x40);
    write(frame, 9, 12, "e", 0x80 | 0x07);  // blinking, on black
    const ScreenText text = screen_text_of(frame);
    EXPECT_EQ(row_text(text, 0), "☺←⌂█" + std::string(76, ' '));
    EXPECT_EQ(row_text(text, 9), std::string(30, ' ') + " new school " + std::string(38, ' '));
    // The last run is the chosen entry with the blanks around its words, 12 cells from index 30 to
    // 41; trimmed_text drops those blanks.
    const std::vector<MarkedRun> marked = {{2, 78, 79}, {3, 0, 0}, {3, 2, 2}, {9, 30, 41}};
    EXPECT_EQ(text.marked, marked);
    EXPECT_EQ(trimmed_text(text, 9, 30, 41), "new school");
    EXPECT_EQ(trimmed_text(text, 11, 0, 79), "e");
    EXPECT_EQ(trimmed_text(text, 20, 0, 79), "");
}

}  // namespace
