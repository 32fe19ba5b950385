// OSC 4 as the terminal device builds it, byte for byte.
#include "terminal/output/palette_command.h"

#include <gtest/gtest.h>

#include <string>
#include <variant>
#include <vector>

namespace {

// A pair's colour: a name as a terminal gave it, or one to send as #rrggbb.
using PairColour = std::variant<std::string, Rgb8>;

// The type held in the colour picks the overload of add_palette_pair: a string is sent as it
// stands, so "?" asks for the entry's colour, and an Rgb8 is written out in hex.
struct Pair {
    int entry;
    PairColour colour;
};

// One run of pairs through a single PaletteCommand. The bytes are what the run must append, and a
// case that leaves the dialect out gets the value-initialised one: # colours and up to seven pairs
// a command.
struct CommandCase {
    const char* name;
    std::vector<Pair> pairs;
    std::string bytes;
    OscDialect dialect = {};
};

// Both dialects are filled by position: the first flag writes colours as rgb:, the second gives
// each pair a command of its own. Swapping the members of OscDialect would swap the two without a
// compile error.
const OscDialect rgb_colours{true, false};
const OscDialect one_a_command{false, true};

TEST(PaletteCommand, PairsGoOutAfterOneIntroducerAndEndWithSt)
{
    /* clang-format off */  // a case a block, its pairs eight a row
    const CommandCase cases[] = {
        {"nothing to send sends nothing", {}, ""},
        {"a question", {{0, "?"}}, "\x1b]4;0;?\x1b\\"},
        {"a colour, two hex digits a component", {{1, Rgb8{0, 0x0a, 0xff}}}, "\x1b]4;1;#000aff\x1b\\"},
        {"several entries in one command",
         {{3, Rgb8{1, 2, 3}}, {15, Rgb8{255, 255, 255}}, {10, Rgb8{0x80, 0x7f, 0x10}}},
         "\x1b]4;3;#010203;15;#ffffff;10;#807f10\x1b\\"},
        {"names as a terminal gave them, unchanged",
         {{0, "rgb:0000/0000/0000"}, {7, "#c0c0c0"}, {12, "rgb:5c/5c/ff"}},
         "\x1b]4;0;rgb:0000/0000/0000;7;#c0c0c0;12;rgb:5c/5c/ff\x1b\\"},
        {"a set and a question mixed", {{1, Rgb8{205, 0, 1}}, {1, "?"}}, "\x1b]4;1;#cd0001;1;?\x1b\\"},
        // alacritty takes 16 parameters of an OSC: the number and 7 pairs
        {"seven pairs in one command",
         {{0, "?"}, {1, "?"}, {2, "?"}, {3, "?"}, {4, "?"}, {5, "?"}, {6, "?"}},
         "\x1b]4;0;?;1;?;2;?;3;?;4;?;5;?;6;?\x1b\\"},
        {"the eighth begins another",
         {{0, "?"}, {1, "?"}, {2, "?"}, {3, "?"}, {4, "?"}, {5, "?"}, {6, "?"}, {7, Rgb8{1, 2, 3}}},
         "\x1b]4;0;?;1;?;2;?;3;?;4;?;5;?;6;?\x1b\\\x1b]4;7;#010203\x1b\\"},
        {"all sixteen in three",
         {{0, "?"}, {1, "?"}, {2, "?"}, {3, "?"}, {4, "?"}, {5, "?"}, {6, "?"}, {7, "?"},
          {8, "?"}, {9, "?"}, {10, "?"}, {11, "?"}, {12, "?"}, {13, "?"}, {14, "?"}, {15, "?"}},
         "\x1b]4;0;?;1;?;2;?;3;?;4;?;5;?;6;?\x1b\\\x1b]4;7;?;8;?;9;?;10;?;11;?;12;?;13;?\x1b\\\x1b]4;14;?;15;?\x1b\\"},
        // the dialects
        {"colours as rgb:, as CTerm takes them",
         {{1, Rgb8{0, 0x0a, 0xff}}, {2, "?"}, {3, Rgb8{255, 1, 0x10}}},
         "\x1b]4;1;rgb:00/0a/ff;2;?;3;rgb:ff/01/10\x1b\\", rgb_colours},
        {"one pair a command, as st takes them",
         {{1, Rgb8{1, 2, 3}}, {2, "?"}, {3, "rgb:5c/5c/ff"}},
         "\x1b]4;1;#010203\x1b\\\x1b]4;2;?\x1b\\\x1b]4;3;rgb:5c/5c/ff\x1b\\", one_a_command},
    };
    // clang-format on
    for (const CommandCase& test : cases) {
        SCOPED_TRACE(test.name);
        // Starting with text already in the string shows that the calls append and leave earlier
        // output alone.
        std::string out = "before";
        PaletteCommand command{test.dialect};
        for (const Pair& pair : test.pairs) {
            // The test must branch here because the overload is chosen at compile time while the
            // variant's type is known only at run time. Rgb8{0, 0x0a, 0xff} comes out as #000aff,
            // with leading zeros kept.
            if (const auto* name = std::get_if<std::string>(&pair.colour))
                add_palette_pair(command, out, pair.entry, *name);
            else
                add_palette_pair(command, out, pair.entry, std::get<Rgb8>(pair.colour));
        }
        // With no pairs, ending must return false and add nothing, not even an introducer. In the
        // eight-pair case the first command's terminator comes from adding the eighth pair, and
        // this call ends only the second command.
        EXPECT_EQ(end_palette_command(command, out), !test.pairs.empty());
        EXPECT_EQ(out, "before" + test.bytes);
    }
}

// Uses one PaletteCommand twice. Ending has to clear its state, or entry 3 would follow as a
// further ;3;? with no introducer before it.
TEST(PaletteCommand, AnEndedCommandStartsAnewWithItsNextPair)
{
    std::string out;
    PaletteCommand command{};
    add_palette_pair(command, out, 2, "?");
    end_palette_command(command, out);
    add_palette_pair(command, out, 3, "?");
    end_palette_command(command, out);
    EXPECT_EQ(out, "\x1b]4;2;?\x1b\\\x1b]4;3;?\x1b\\");
}

// A reset takes no PaletteCommand, so nothing is carried from one call to the next: entries 3 and
// 15 each get a complete OSC 104 and are not joined as pairs are.
TEST(PaletteCommand, AnEntryIsResetAlone)
{
    std::string out = "before";
    add_palette_reset(out, 3);
    add_palette_reset(out, 15);
    EXPECT_EQ(out, "before\x1b]104;3\x1b\\\x1b]104;15\x1b\\");
}

}  // namespace
