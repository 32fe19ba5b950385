// Colour codes in text: how a code's two characters are read, what each
// value does, and how the text is shown around its codes.
#include <gtest/gtest.h>

#include "console/console_device.h"
#include "console/text_console.h"
#include "effects/coded_text.h"
#include "tests/support/test_device.h"

namespace {

TEST(CodedValue, ReadsTheTwoCharactersAsANumber)
{
    struct Case {
        const char pair[3];
        int value;
    };
    /* clang-format off */  // a row for each kind of pair
    const Case cases[] = {
        // two decimal digits
        {"15", 15}, {"01", 1}, {"00", 0}, {"99", 99}, {"18", 18},
        // a blank and a digit; a digit and a blank is no number
        {" 5", 5}, {"5 ", 0}, {"  ", 0},
        // a sign and a digit
        {"-1", -1}, {"+7", 7}, {"-9", -9}, {"- ", 0}, {"+-", 0}, {"--", 0},
        // "$" and a hexadecimal digit, in either case
        {"$F", 15}, {"$f", 15}, {"$a", 10}, {"$0", 0}, {"$G", 0}, {"$ ", 0}, {" $", 0},
        // letters and other characters are no number
        {"ab", 0}, {"1a", 0}, {"x1", 0}, {"^1", 0}, {"1^", 0},
    };
    // clang-format on
    for (const Case& test : cases)
        EXPECT_EQ(coded_value(test.pair[0], test.pair[1]), test.value) << '"' << test.pair << '"';
}

class CodedText : public ::testing::Test {
protected:
    void SetUp() override { start_test_console(); }
};

TEST_F(CodedText, ShadesTheLettersOfAWord)
{
    write_coded("^15s^09e^01lect");
    EXPECT_EQ(screen_row(1).substr(0, 7), "select ");
    const Attribute expected[] = {0x0F, 0x09, 0x01, 0x01, 0x01, 0x01};
    for (int column = 1; column <= 6; ++column)
        EXPECT_EQ(screen_attribute(column, 1), expected[column - 1]) << column;
    EXPECT_EQ(console_cursor().column, 7);
    EXPECT_EQ(console_attribute(), 0x01);  // the caller inherits the last code
}

TEST_F(CodedText, WhatEachCodeDoesToTheAttribute)
{
    struct Case {
        const char* text;
        Attribute before, after;
    };
    /* clang-format off */  // one case a row, with what it shows
    const Case cases[] = {
        {"^18", 0x07, 0x27},   // background green, foreground kept
        {"^16", 0x17, 0x07},   // background black
        {"^23", 0x0F, 0x7F},
        {"^24", 0x0F, 0x0F},   // beyond the backgrounds: nothing
        {"^99", 0x1E, 0x1E},
        {"^-1", 0x1E, 0x1E},
        {"^ab", 0x1E, 0x10},   // letters read as 0: black
        {"^ 5", 0x07, 0x05},
        {"^5 ", 0x07, 0x00},
        {"^$F", 0x10, 0x1F},
        {"^$f", 0x10, 0x1F},
    };
    // clang-format on
    for (const Case& test : cases) {
        console_set_foreground(test.before & 0x0F);
        console_set_background(test.before >> 4);
        write_coded(test.text);
        EXPECT_EQ(console_attribute(), test.after) << test.text;
        EXPECT_EQ(console_cursor().column, 1) << test.text << " showed something";
    }
}

TEST_F(CodedText, ACaretAfterACaretIsPartOfTheCode)
{
    console_set_foreground(15);
    write_coded("^^5x");  // the code "^5" sets black; "x" is shown
    EXPECT_EQ(screen_row(1).substr(0, 2), "x ");
    EXPECT_EQ(screen_attribute(1, 1), 0x00);
}

TEST_F(CodedText, CharactersBeforeTheFirstCodeTakeTheCurrentAttribute)
{
    console_set_foreground(10);
    write_coded("ab^15c");
    EXPECT_EQ(screen_attribute(1, 1), 0x0A);
    EXPECT_EQ(screen_attribute(2, 1), 0x0A);
    EXPECT_EQ(screen_attribute(3, 1), 0x0F);
}

TEST_F(CodedText, ACodeThatWouldRunPastTheEndShowsNothing)
{
    const char* texts[] = {"ab^", "ab^1"};
    for (const char* text : texts) {
        start_test_console();
        write_coded(text);
        EXPECT_EQ(screen_row(1).substr(0, 4), "ab  ") << text;
        EXPECT_EQ(console_attribute(), 0x07) << text;
    }
}

TEST_F(CodedText, ALineEndFollowsWriteCodedLine)
{
    console_goto(20, 5);
    write_coded_line("^15a^01b");
    EXPECT_EQ(console_cursor().column, 1);
    EXPECT_EQ(console_cursor().row, 6);
    write_coded_line("");
    EXPECT_EQ(console_cursor().row, 7);
    EXPECT_EQ(screen_row(6), std::string(80, ' '));
}

TEST_F(CodedText, EachCharacterIsWrittenByItselfSoABreakActsBetweenThem)
{
    break_during_next_delay();
    console_delay(1);
    try {
        write_coded("^15abc");
        FAIL() << "the break did not end the program";
    } catch (const ProgramEnded& ended) {
        EXPECT_EQ(ended.exit_code, 255);
    }
    EXPECT_EQ(screen_row(1).substr(0, 4), "a^C ");
}

}  // namespace
