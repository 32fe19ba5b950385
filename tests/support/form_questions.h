// The ten questions of the form as its screen shows them, in caret colour
// codes, written out apart from the program for tests to compare the screen
// with: each sits at column 21 of row 22 (the scripted program's and the
// terminal's tests alike).
#pragma once

#include <array>
#include <string_view>

inline constexpr std::array<std::string_view, 10> form_questions = {
    "      ^15e^09n^01ter your first 2 initia^09l^15s",
    "       ^15e^09n^01ter your full hand^09l^15e     ",
    "   ^15h^09o^01w long have you been doing asci^09i^15? ",
    "   ^15w^09h^01at are your current affiliation^09s^15?  ",
    "  ^15w^09h^01at were your previous affiliation^09s^15? ",
    "    ^15h^09o^01w much work can you do a mont^09h^15?   ^15$",
    "      ^15d^09o ^01you have internet acces^09s^15?     ",
    "           ^15d^09o^01 you run a bb^09s^15?          ",
    "     ^15e^09m^01ail address (if you have ax^09s^15)   ",
    "   ^15h^09o^01w can we get in contact with yo^09u^15? ",
};
