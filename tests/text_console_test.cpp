// The console's operations: output with wrap, scroll and control codes,
// attribute arithmetic, line input, key polling, Ctrl-Break and the ends.
#include <gtest/gtest.h>

#include <functional>

#include "console/console_device.h"
#include "console/text_console.h"
#include "console/vga_dac.h"
#include "tests/support/test_device.h"

namespace {

// Drives the console through its free functions and reads the result back from the screen cells,
// the cursor, the presented frames and the test device's counters. The console's state is global,
// so the fixture starts it afresh before each test; several table-driven tests start it again for
// each row, because SetUp runs once per test and not once per case. Keys are queued first and then
// consumed by the reads under test. Operations that finish the program throw ProgramEnded, which
// end_of catches so that a test can look at the exit code and at the screen left behind.
class TextConsole : public ::testing::Test {
protected:
    void SetUp() override { start_test_console(); }
};

TEST_F(TextConsole, StartsAsADosPromptLeavesIt)
{
    // ASSERT stops at the first wrong cell; EXPECT could report up to 80 * 25 = 2000 failures for
    // one fault.
    for (int row = 1; row <= 25; ++row)
        for (int column = 1; column <= 80; ++column) {
            ASSERT_EQ(screen_character(column, row), ' ');
            ASSERT_EQ(screen_attribute(column, row), 0x07);
        }
    EXPECT_EQ(console_attribute(), 0x07);
    const CursorState cursor = console_cursor();
    EXPECT_EQ(cursor.column, 1);
    EXPECT_EQ(cursor.row, 1);
    EXPECT_EQ(cursor.start_line, 6);
    EXPECT_EQ(cursor.end_line, 7);
    EXPECT_TRUE(cursor.shown());
}

// A text written from a start position, the cursor position it must leave, and whether the screen
// moved up by one row. Columns and rows count from 1.
struct WriteCase {
    const char* what;
    int column, row;
    std::string text;
    int end_column, end_row;
    bool scrolled;  // row 1 now holds what was on row 2
};

TEST_F(TextConsole, WriteMovesTheCursorWrapsAndScrolls)
{
    // The wrap happens as column 80 is filled, not when the next character comes. "abcd" from
    // column 79 of row 10 puts a in 79 and b in 80, which moves the cursor to column 1 of row 11;
    // c and d then fill columns 1 and 2 and leave it in column 3.
    const WriteCase cases[] = {
        {"plain text", 1, 3, "abc", 4, 3, false},
        {"up to column 79", 78, 3, "ab", 80, 3, false},
        {"column 80 wraps at once", 80, 3, "a", 1, 4, false},
        {"column 80 of row 25 scrolls at once", 80, 25, "a", 1, 25, true},
        {"wrap in the middle of a text", 79, 10, "abcd", 3, 11, false},
        {"line feed keeps the column", 5, 7, "\n", 5, 8, false},
        {"line feed on row 25 scrolls", 5, 25, "\n", 5, 25, true},
        {"carriage return", 40, 7, "\r", 1, 7, false},
        {"backspace", 40, 7, "\b", 39, 7, false},
        {"backspace stops at column 1", 1, 7, "\b\b", 1, 7, false},
        {"bell does not move", 40, 7, "\a", 40, 7, false},
        {"line end", 40, 12, "\r\n", 1, 13, false},
        {"line end on row 25 scrolls", 40, 25, "x\r\n", 1, 25, true},
    };
    for (const WriteCase& test : cases) {
        SCOPED_TRACE(test.what);
        start_test_console();
        // Row 2 gets a marker and row 1 stays blank, so one scroll shows as the marker in row 1.
        // The cases start on row 3 or below and so cannot overwrite it.
        console_goto(1, 2);
        console_write("second row");
        console_goto(test.column, test.row);
        console_write(test.text);
        EXPECT_EQ(console_cursor().column, test.end_column);
        EXPECT_EQ(console_cursor().row, test.end_row);
        EXPECT_EQ(screen_row(1).substr(0, 10), test.scrolled ? "second row" : std::string(10, ' '));
    }
}

TEST_F(TextConsole, ControlCodesActAndDoNotShow)
{
    console_goto(10, 5);
    // Traced from column 10: a lands in 10, the bell moves nothing, b lands in 11, the backspace
    // returns to 11 and c overwrites b. The carriage return puts d in column 1, and the line feed
    // keeps column 2, so e lands there on row 6.
    console_write("a\ab\bc\rd\ne");
    EXPECT_EQ(test_bell_count(), 1);
    EXPECT_EQ(screen_row(5).substr(0, 12), "d        ac ");
    EXPECT_EQ(screen_row(6).substr(0, 3), " e ");
}

TEST_F(TextConsole, ScrollBlanksTheNewRowInTheCurrentAttribute)
{
    console_goto(1, 25);
    console_write("bottom");
    // The colours change after "bottom" is written, so the new row can be told from the old ones:
    // background 1 and foreground 14 give 0x1E, where the default would give 0x07.
    console_set_background(1);
    console_set_foreground(14);
    console_write("\n");
    EXPECT_EQ(screen_row(24).substr(0, 6), "bottom");
    for (int column = 1; column <= 80; ++column) {
        EXPECT_EQ(screen_character(column, 25), ' ');
        EXPECT_EQ(screen_attribute(column, 25), 0x1E);
    }
}

TEST_F(TextConsole, CharactersTakeTheCurrentAttribute)
{
    console_set_foreground(9);
    console_set_background(1);
    console_write("x");
    EXPECT_EQ(screen_attribute(1, 1), 0x19);
    // The neighbour keeps 0x07: setting a colour affects later writes and does not recolour cells
    // already on the screen.
    EXPECT_EQ(screen_attribute(2, 1), 0x07);
}

TEST_F(TextConsole, GotoIgnoresPositionsOffTheScreen)
{
    // Each position is off the screen in at least one coordinate. A bad one rejects the whole
    // move: {0, 5} must leave row 9 as it was, not take over the valid 5.
    const int positions[][2] = {{0, 5}, {81, 5}, {5, 0}, {5, 26}, {-1, -1}};
    for (const auto& position : positions) {
        console_goto(7, 9);
        console_goto(position[0], position[1]);
        EXPECT_EQ(console_cursor().column, 7) << position[0] << "," << position[1];
        EXPECT_EQ(console_cursor().row, 9);
    }
    console_goto(80, 25);
    EXPECT_EQ(console_cursor().column, 80);
    EXPECT_EQ(console_cursor().row, 25);
}

TEST_F(TextConsole, ColourArithmetic)
{
    // Both colours are set to the before values, then set_foreground picks which of the two is set
    // again to colour. The other half of the attribute must survive: 15 on 7 with foreground 0
    // gives 0x70.
    struct Case {
        Colour foreground_before, background_before;
        bool set_foreground;
        Colour colour;
        Attribute after;
    };
    /* clang-format off */  // three cases a row, the commented ones alone
    const Case cases[] = {
        {7, 0, true, 15, 0x0F}, {12, 1, true, 1, 0x11}, {15, 7, true, 0, 0x70},
        {15, 0, false, 1, 0x1F}, {15, 1, false, 0, 0x0F}, {5, 4, false, 2, 0x25},
        {7, 0, true, 0x1F, 0x0F},   // only the low four bits are a foreground
        {7, 0, false, 0x0A, 0x27},  // only the low three bits are a background
    };
    // clang-format on
    for (const Case& test : cases) {
        // Unmasked, foreground 0x1F would spill into the background bits, and background 0x0A
        // would set the attribute's top bit. Masked, they become 15 and 2, hence 0x0F and 0x27.
        console_set_foreground(test.foreground_before);
        console_set_background(test.background_before);
        if (test.set_foreground)
            console_set_foreground(test.colour);
        else
            console_set_background(test.colour);
        EXPECT_EQ(console_attribute(), test.after)
            << int(test.foreground_before) << "/" << int(test.background_before) << " " << int(test.colour);
    }
}

TEST_F(TextConsole, ClearFillsInTheCurrentAttributeAndHomesTheCursor)
{
    console_goto(30, 20);
    console_write("text");
    // The foreground stays at its default 7, so the cleared cells must hold 0x17.
    console_set_background(1);
    console_clear();
    EXPECT_EQ(console_cursor().column, 1);
    EXPECT_EQ(console_cursor().row, 1);
    for (int row = 1; row <= 25; ++row) {
        ASSERT_EQ(screen_row(row), std::string(80, ' '));
        ASSERT_EQ(screen_attribute(80, row), 0x17);
    }
}

// The codes typed, the line returned and what the screen shows of it. A key without a character is
// two codes, 0 and then a scan code; that second code must be swallowed with the first, or 72
// would enter the line as 'H'.
struct ReadLineCase {
    const char* what;
    std::vector<std::uint8_t> keys;  // ended by Enter
    std::string line;
    // The blanks at the end matter: they prove that erased characters are gone from the screen and
    // that ignored keys left nothing behind.
    std::string echo;  // row 3 from column 1
};

TEST_F(TextConsole, ReadLineEditsAndEchoes)
{
    const ReadLineCase cases[] = {
        {"plain", {'a', 'b', 'c', 13}, "abc", "abc "},
        {"empty", {13}, "", "    "},
        {"backspace", {'a', 'b', 8, 'c', 13}, "ac", "ac  "},
        {"backspace on an empty line", {8, 8, 'x', 13}, "x", "x   "},
        {"esc takes back the whole line", {'a', 'b', 27, 'c', 13}, "c", "c   "},
        {"two-code keys are ignored", {'a', 0, 72, 0, 59, 'b', 13}, "ab", "ab  "},
        {"a two-code key's scan code is not a character", {0, 'K', 13}, "", "    "},
        {"control codes are neither kept nor echoed", {'a', 1, 9, 10, 12, 26, 127, 'b', 13}, "ab", "ab  "},
        {"code page 437 characters are kept", {130, 171, 255, 13}, "\x82\xAB\xFF", "\x82\xAB\xFF "},
    };
    for (const ReadLineCase& test : cases) {
        SCOPED_TRACE(test.what);
        start_test_console();
        console_goto(1, 3);
        type_keys(test.keys);
        EXPECT_EQ(console_read_line(), test.line);
        EXPECT_EQ(screen_row(3).substr(0, test.echo.size()), test.echo);
        // Enter is not part of the line, but it does move the cursor to the start of the next row,
        // from row 3 to row 4.
        EXPECT_EQ(console_cursor().column, 1);
        EXPECT_EQ(console_cursor().row, 4);
    }
}

// Which cells a picture drew, as writes, clears and scrolls leave them:
// each case starts from a screen the title picture drew whole.
struct PictureMarkCase {
    const char* what;
    std::function<void()> act;
    std::function<void(PictureMarks&)> expect;  // changes the all-title marks into those expected
};

// Maps a position counted from 1 to its place in the row by row array: column 7 of row 2 is 1 * 80
// + 6 = 86. It returns a reference so that the cases can assign through it, and it does not check
// the range, so the position must be on the screen.
Picture& mark_at(PictureMarks& marks, int column, int row)
{
    return marks[static_cast<std::size_t>((row - 1) * screen_columns + column - 1)];
}

TEST_F(TextConsole, PictureMarksSayWhichCellsAPictureDrew)
{
    // A mark is lost when the cell's character or attribute changes, not merely because it was
    // written to. A blank in attribute 0x0F therefore turns the cell into text, while a blank in
    // 0x07 over the same blank leaves the mark. In the scroll case, the x written on row 2 takes
    // its lost mark up to row 1, and the new row 25 has no marks.
    const PictureMarkCase cases[] = {
        {"a character written is text",
         [] {
             console_goto(5, 3);
             console_write("xy");
         },
         [](PictureMarks& marks) { mark_at(marks, 5, 3) = mark_at(marks, 6, 3) = Picture::none; }},
        {"a blank in another attribute is text",
         [] {
             console_set_foreground(15);
             console_goto(80, 1);
             console_write(" ");
         },
         [](PictureMarks& marks) { mark_at(marks, 80, 1) = Picture::none; }},
        {"a write that leaves the cell as it was leaves it the picture's",
         [] {
             console_goto(5, 3);
             console_write(" ");
         },
         [](PictureMarks&) {}},
        {"control codes write nothing", [] { console_write("\r\n\b\a"); }, [](PictureMarks&) {}},
        {"a scroll moves the marks up with the cells",
         [] {
             console_goto(7, 2);
             console_write("x");
             console_goto(1, 25);
             console_write("\n");
         },
         [](PictureMarks& marks) {
             mark_at(marks, 7, 1) = Picture::none;
             for (int column = 1; column <= screen_columns; ++column)
                 mark_at(marks, column, 25) = Picture::none;
         }},
        {"a clear", [] { console_clear(); }, [](PictureMarks& marks) { marks.fill(Picture::none); }},
    };
    for (const PictureMarkCase& test : cases) {
        SCOPED_TRACE(test.what);
        start_test_console();
        // Restarting must also drop the marks of the case before, or the cases would depend on
        // their order.
        EXPECT_EQ(console_frame().pictures, PictureMarks{});
        console_mark_picture(Picture::title);
        test.act();
        PictureMarks expected{};
        expected.fill(Picture::title);
        test.expect(expected);
        // The whole array is compared, so a mark changed in some cell the case did not touch fails
        // too.
        EXPECT_EQ(console_frame().pictures, expected);
    }
}

TEST_F(TextConsole, ReadLineSaysAtEachKeyHowManyCharactersItHolds)
{
    console_goto(22, 24);
    type_keys({'a', 'b', 8, 'c', 27, 'd', 13});
    EXPECT_EQ(console_read_line(), "d");
    std::vector<int> lengths;
    // One frame is presented for each key read, showing the length before that key acts. The seven
    // keys a, b, 8, c, 27, d, 13 give 0, 1, 2, 1, 2, 0, 1: the 0 follows Esc, and the last 1 is
    // the d held when Enter is read.
    for (const ConsoleFrame& frame : test_presented_frames())
        lengths.push_back(frame.typed_length);
    EXPECT_EQ(lengths, (std::vector<int>{0, 1, 2, 1, 2, 0, 1}));
    EXPECT_EQ(console_frame().typed_length, 0);
}

TEST_F(TextConsole, ReadLineKeepsAtMost126Characters)
{
    console_goto(1, 1);
    // Four characters more than fit. The surplus must be neither kept nor echoed: 126 characters
    // fill row 1 and 46 columns of row 2, and Enter still ends the line.
    type_text(std::string(130, 'q'));
    type_keys({13});
    EXPECT_EQ(console_read_line(), std::string(126, 'q'));
    EXPECT_EQ(screen_row(1), std::string(80, 'q'));
    EXPECT_EQ(screen_row(2), std::string(46, 'q') + std::string(34, ' '));
}

TEST_F(TextConsole, BackspaceAfterAWrapStaysInColumnOne)
{
    // Two columns are left on the row, so the second character fills it and wraps. The returned
    // line and the screen then differ: the b is gone from the line but stays visible in column 80.
    console_goto(79, 1);
    type_keys({'a', 'b', 8, 13});
    EXPECT_EQ(console_read_line(), "a");
    // "b" filled column 80, so the cursor stood in column 1 of row 2; the
    // echo 8, 32, 8 cannot go back past it.
    EXPECT_EQ(screen_row(1).substr(78), "ab");
}

TEST_F(TextConsole, KeyWaitingConsumesNothing)
{
    EXPECT_FALSE(console_key_waiting());
    // One key press of two codes, which take two reads to collect.
    type_keys({0, 72});
    EXPECT_TRUE(console_key_waiting());
    EXPECT_TRUE(console_key_waiting());
    EXPECT_EQ(console_read_key(), 0);
    EXPECT_TRUE(console_key_waiting());  // the scan code still waits
    EXPECT_EQ(console_read_key(), 72);
    EXPECT_FALSE(console_key_waiting());
}

TEST_F(TextConsole, DelayIsPassedOn)
{
    console_delay(40);
    console_delay(10);
    EXPECT_EQ(test_delay_total_ms(), 50);
}

// Runs an action that must end the program and returns a copy of what it threw. The parameter is a
// plain function pointer, so a lambda passed here cannot capture anything. Exceptions of other
// types pass through.
ProgramEnded end_of(void (*action)())
{
    try {
        action();
    } catch (const ProgramEnded& ended) {
        return ended;
    }
    // ADD_FAILURE records the failure and carries on; gtest's fatal assertions cannot be used in a
    // function that returns a value. The caller then goes on with a default ProgramEnded.
    ADD_FAILURE() << "the program did not end";
    return {};
}

TEST_F(TextConsole, BreakActsAtTheNextWrite)
{
    console_goto(5, 10);
    type_keys({'a', 'b'});
    // Arranged beforehand, because the break has to arrive while console_delay is running. The
    // delay itself must return normally.
    break_during_next_delay();
    console_delay(40);
    EXPECT_EQ(screen_row(10).substr(0, 8), std::string(8, ' '));  // only noted so far
    console_goto(5, 10);
    const ProgramEnded ended = end_of([] { console_write("x"); });
    EXPECT_EQ(ended.exit_code, 255);
    // The x comes before ^C, so the pending break is acted on after the character is written. The
    // cursor then goes to the start of the next row.
    EXPECT_EQ(screen_row(10).substr(0, 9), "    x^C  ");
    EXPECT_EQ(console_cursor().column, 1);
    EXPECT_EQ(console_cursor().row, 11);
    // Typed keys can wait in two places, the console's own queue and the device, and the break
    // must empty both.
    EXPECT_TRUE(console_waiting_keys().empty());
    EXPECT_FALSE(device_key_available());  // the typed keys are gone too
}

TEST_F(TextConsole, BreakActsAtTheNextKeyRead)
{
    // A key is already waiting, yet the read must end the program instead of returning it: the
    // break goes first.
    type_keys({'k'});
    console_note_break();
    const ProgramEnded ended = end_of([] { console_read_key(); });
    EXPECT_EQ(ended.exit_code, 255);
    EXPECT_EQ(screen_row(1).substr(0, 3), "^C ");
    EXPECT_EQ(console_cursor().row, 2);
}

TEST_F(TextConsole, EveryEndRestoresTheColoursAndShowsAHiddenCursor)
{
    // Blackens all 64 registers, so that the comparison below cannot pass on colours left from the
    // start. Each register takes its index first, then three data writes, one for each colour
    // component.
    for (int i = 0; i < 64; ++i) {
        port_write(dac_write_index_port, static_cast<std::uint8_t>(i));
        for (int component = 0; component < 3; ++component)
            port_write(dac_data_port, 0);
    }
    console_set_cursor_shape(0x26, 7);
    const ProgramEnded ended = end_of([] { console_end(0); });
    EXPECT_EQ(ended.exit_code, 0);
    for (int i = 0; i < 64; ++i)
        EXPECT_EQ(dac_register(i), dac_default_colour(i)) << i;
    EXPECT_TRUE(console_cursor().shown());
    EXPECT_EQ(console_cursor().start_line, 5);
    EXPECT_EQ(console_cursor().end_line, 6);
}

TEST_F(TextConsole, AShownCursorKeepsItsShapeAtTheEnd)
{
    // A full block that is visible, unlike the hidden shape above, so the end must leave it alone.
    // The returned ProgramEnded is of no interest here.
    console_set_cursor_shape(0, 7);
    end_of([] { console_end(0); });
    EXPECT_EQ(console_cursor().start_line, 0);
    EXPECT_EQ(console_cursor().end_line, 7);
}

TEST_F(TextConsole, FatalErrorLine)
{
    // The error number serves as the exit code too, and the message pads it to three digits: 5
    // becomes 005, while 160 stays as it is.
    const ProgramEnded ended = end_of([] { fatal_io_error(5, "create vaqapp.app"); });
    EXPECT_EQ(ended.exit_code, 5);
    EXPECT_EQ(ended.message_line, "Runtime error 005 at create vaqapp.app.");
    EXPECT_EQ(end_of([] { fatal_io_error(160, "close f"); }).message_line, "Runtime error 160 at close f.");
}

}  // namespace
