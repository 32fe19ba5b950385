// The support library the other tests stand on: the terminals it plays must
// answer as those terminals do and nothing else, its streams must keep to
// what they promise, and its folders must go away.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/colour_names.h"
#include "tests/support/file_content.h"
#include "tests/support/link_model.h"
#include "tests/support/random_streams.h"
#include "tests/support/temporary_folder.h"
#include "tests/support/terminal_responders.h"
#include "tests/terminal_harness.h"

namespace {

namespace fs = std::filesystem;

// The reader is new on each call, so a sequence the bytes leave unfinished is dropped, not carried
// into the next call. The callback runs once for each sequence that is complete, in the order they
// end.
std::vector<ControlSequence> read_sequences(const std::string& bytes)
{
    SequenceReader reader;
    std::vector<ControlSequence> sequences;
    reader.feed(bytes, [&](const ControlSequence& sequence) { sequences.push_back(sequence); });
    return sequences;
}

// A sequence as "CSI ?|1,-1|$|p", "OSC 4;1;?|BEL", "DCS +q|ST".
std::string shown(const ControlSequence& sequence)
{
    // Kinds other than CSI carry their content in text; a kind that is neither CSI nor OSC is
    // shown as DCS, and a terminator other than a lone BEL as ST.
    if (sequence.kind != ControlSequence::Kind::csi)
        return std::string(sequence.kind == ControlSequence::Kind::osc ? "OSC " : "DCS ") + sequence.text + "|" +
               (sequence.terminator == "\a" ? "BEL" : "ST");
    // An argument left out is held as -1 and shown so: 1;;3 gives "1,-1,3". No arguments at all
    // leave the field empty, which is how "CSI |||c" differs from "CSI |0||c".
    std::string arguments;
    for (long argument : sequence.arguments)
        arguments += (arguments.empty() ? "" : ",") + std::to_string(argument);
    return "CSI " + sequence.leader + "|" + arguments + "|" + sequence.intermediates + "|" + sequence.command;
}

// Each sequence is followed by "; ", the last one too, so an empty result means that no sequence
// was completed.
std::string shown_all(const std::string& bytes)
{
    std::string text;
    for (const ControlSequence& sequence : read_sequences(bytes))
        text += shown(sequence) + "; ";
    return text;
}

TEST(SequenceReader, SplitsSequencesAsATerminalsParserDoes)
{
    // The expected text is in the form shown_all gives, empty where nothing is completed. The
    // literal for CAN is split before the 3 because a hex escape takes every hex digit after it:
    // \x183 would be one escape, not CAN and a 3.
    struct Case {
        std::string bytes;
        std::string sequences;
    };
    /* clang-format off */  // one case a row, a split literal on one line
    const std::vector<Case> cases = {
        {"text \x1b[c more", "CSI |||c; "},
        {"\x1b[>0q\x1b[?1;2c", "CSI >|0||q; CSI ?|1,2||c; "},
        {"\x1b[1;;3 q", "CSI |1,-1,3| |q; "},
        {"\x1b[1;", ""},  // not ended yet
        {"\x1b[12\r3H", "CSI |123||H; "},  // a control in the middle is acted on; the sequence goes on
        {"\x1b[12\x18" "3H", ""},          // CAN cancels it
        {"\x1b[12\x1b[4m", "CSI |4||m; "},  // ESC starts another
        {"\x1b]4;1;?\a\x1b]104\x1b\\", "OSC 4;1;?|BEL; OSC 104|ST; "},
        {"\x1b]0;cut\x1b[5n", "CSI |5||n; "},  // ESC without a backslash ends the string unfinished
        {"\x1bP>|name\x1b\\", "DCS >|name|ST; "},
        {"\x1bPno bell\a\x1b\\", "DCS no bell\a|ST; "},  // BEL ends only OSC
        {"\x1b\x1b[A", "CSI |||A; "},
    };
    // clang-format on
    for (const Case& c : cases) {
        // PrintToString escapes the control characters, so a failing case does not send its
        // sequences to the terminal the tests run in.
        SCOPED_TRACE(testing::PrintToString(c.bytes));
        EXPECT_EQ(shown_all(c.bytes), c.sequences);
    }
}

TEST(SequenceReader, ASequenceCanComeInPieces)
{
    // One reader takes all the bytes, one a call, so its state must last between calls: inside the
    // OSC's text, after a lone ESC, and between the digits of 25.
    SequenceReader reader;
    std::vector<std::string> sequences;
    for (char byte : std::string("\x1b]4;2;#102030\a\x1b[?25l"))
        reader.feed(std::string(1, byte),
                    [&](const ControlSequence& sequence) { sequences.push_back(shown(sequence)); });
    EXPECT_EQ(sequences, (std::vector<std::string>{"OSC 4;2;#102030|BEL", "CSI ?|25||l"}));
}

// Kind and intermediates keep the values that value-initialization gives them, so this makes only
// sequences without intermediates. An empty arguments list stands for a sequence with no
// parameters, which the responders must take apart from one that has a 0.
ControlSequence csi(std::string leader, std::vector<long> arguments, char command)
{
    ControlSequence sequence{};
    sequence.leader = std::move(leader);
    sequence.arguments = std::move(arguments);
    sequence.command = command;
    return sequence;
}

// ST is the default end; tests that care how a terminal treats BEL pass "\a". The palette's
// answers end as the question did, so the terminator shows up in the expected strings.
ControlSequence osc(std::string text, std::string terminator = "\x1b\\")
{
    ControlSequence sequence{};
    sequence.kind = ControlSequence::Kind::osc;
    sequence.text = std::move(text);
    sequence.terminator = std::move(terminator);
    return sequence;
}

TEST(TerminalResponders, AttributesStatusAndVersionAnswerTheirOwnQueriesOnly)
{
    AttributesResponder attributes{std::string(xterm_attributes)};
    StatusResponder status;
    VersionResponder version("Konsole 22.12.3");
    // Parameter 5 asks for the status and 6 for the cursor's position; a leader or a missing
    // parameter makes it a different sequence, which must get the empty answer.
    EXPECT_EQ(status.answer(csi("", {5}, 'n')), "\x1b[0n");
    EXPECT_EQ(status.answer(csi("", {6}, 'n')), "") << "the cursor's position is another question";
    EXPECT_EQ(status.answer(csi("?", {5}, 'n')), "");
    EXPECT_EQ(status.answer(csi("", {}, 'n')), "");
    EXPECT_EQ(attributes.answer(csi("", {}, 'c')), xterm_attributes);
    // A parameter left out and an explicit 0 ask the same thing, here and for the version below,
    // so both forms have to be answered alike.
    EXPECT_EQ(attributes.answer(csi("", {0}, 'c')), xterm_attributes);
    EXPECT_EQ(attributes.answer(csi(">", {}, 'c')), "") << "the secondary attributes are another question";
    EXPECT_EQ(attributes.answer(csi("", {1}, 'c')), "");
    EXPECT_EQ(version.answer(csi(">", {}, 'q')), "\x1bP>|Konsole 22.12.3\x1b\\");
    EXPECT_EQ(version.answer(csi(">", {0}, 'q')), "\x1bP>|Konsole 22.12.3\x1b\\");
    EXPECT_EQ(version.answer(csi("", {}, 'q')), "") << "a cursor style, not a question";
    EXPECT_EQ(version.answer(osc("4;1;?")), "");
}

TEST(TerminalResponders, ThePaletteIsAnsweredSetAndDrawnAsEachTerminalDoes)
{
    // Entry 1 of xterm_palette as a 16-bit reply: the byte cd is written twice in each component.
    const std::string own_red = "rgb:cdcd/0000/0000";
    // The last four strings are what entry 1 is answered as at successive points of one run on one
    // responder, so each depends on the steps before it, not on a fresh palette.
    struct Case {
        const char* name;
        PaletteWays ways;
        std::string answered_after_set;
        bool drawn;
        std::string after_bare_reset;   // entry 1 answered after OSC 104
        std::string after_lost_set;     // after OSC 104 and a set of #ffffff
        std::string after_entry_reset;  // after a set of #ffffff and OSC 104 ; 1
    };
    // urxvt reports only the high byte of a component, so 10 comes back as 1000 and ff as ff00,
    // and it keeps its colours through both resets. mlterm ignores a bare reset and also loses the
    // set that follows it, yet takes the reset of a single entry.
    const std::vector<Case> cases = {
        {"xterm", xterm_palette_ways, "rgb:1010/2020/3030", true, own_red, "rgb:ffff/ffff/ffff", own_red},
        {"konsole", konsole_palette_ways, "rgb:1010/2020/3030", false, own_red, "rgb:ffff/ffff/ffff", own_red},
        {"ignoring", ignoring_palette_ways, own_red, false, own_red, own_red, own_red},
        {"urxvt", urxvt_palette_ways, "rgb:1000/2000/3000", true, "rgb:1000/2000/3000", "rgb:ff00/ff00/ff00",
         "rgb:ff00/ff00/ff00"},
        {"mlterm", mlterm_palette_ways, "rgb:1010/2020/3030", true, "rgb:1010/2020/3030", "rgb:1010/2020/3030",
         own_red},
        {"alacritty", alacritty_palette_ways, "rgb:1010/2020/3030", true, own_red, "rgb:ffff/ffff/ffff", own_red},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> draws;
        // Records each redraw as the entry and its colour, "1(16,32,48)" for entry 1 set to
        // #102030, so that both the number of draws and their order can be compared.
        const auto draw = [&](int entry, const Rgb& colour) {
            draws.push_back(std::to_string(entry) + describe(colour));
        };
        const auto entry_1 = [](const std::string& name) { return "\x1b]4;1;" + name + "\x1b\\"; };
        PaletteResponder palette(xterm_palette, c.ways, draw);
        // Asked before anything is set, each terminal gives the palette's own red at 16 bits,
        // whatever its ways; the BEL of the question comes back in the answer.
        EXPECT_EQ(palette.answer(osc("4;1;?", "\a")), "\x1b]4;1;rgb:cdcd/0000/0000\a");
        // Two pairs in one OSC. Entry 17 is set as well but must not show up among the draws
        // checked below: the callback is told of the sixteen basic colours.
        EXPECT_EQ(palette.answer(osc("4;1;#102030;17;#ffffff")), "") << "a change is not answered";
        // Two questions in one OSC get two complete answers, one after the other, in the order
        // asked.
        EXPECT_EQ(palette.answer(osc("4;1;?;15;?")),
                  entry_1(c.answered_after_set) + "\x1b]4;15;rgb:ffff/ffff/ffff\x1b\\");
        EXPECT_EQ(draws, c.drawn ? std::vector<std::string>{"1(16,32,48)"} : std::vector<std::string>{});
        // Cleared so that the count after the reset holds only the draws the reset itself causes.
        draws.clear();
        EXPECT_EQ(palette.answer(osc("104")), "");
        EXPECT_EQ(palette.answer(osc("4;1;?")), entry_1(c.after_bare_reset)) << "its own colours back, or not";
        // A bare reset redraws all sixteen colours, but only where the terminal draws changes,
        // takes resets and is not one that merely loses later sets; otherwise there is no draw at
        // all.
        const bool reset_drawn = c.drawn && c.ways.takes_resets && !c.ways.loses_sets_after_bare_reset;
        EXPECT_EQ(draws.size(), reset_drawn ? 16u : 0u);
        palette.answer(osc("4;1;#ffffff"));
        EXPECT_EQ(palette.answer(osc("4;1;?")), entry_1(c.after_lost_set));
        // Set again first, so that the entry's reset has something to undo; without this, a
        // terminal that had ignored the reset could still answer the right colour.
        palette.answer(osc("4;1;#ffffff"));
        palette.answer(osc("104;1"));
        EXPECT_EQ(palette.answer(osc("4;1;?")), entry_1(c.after_entry_reset)) << "one entry reset";
        // The leading 4 and eight pairs make 1 + 8 * 2 = 17 parameters, one more than a limit of
        // 16. Where that limit holds, the whole OSC is ignored and the seven questions in it go
        // unanswered; elsewhere they get answers.
        const std::string eight_pairs = "4;1;#ffffff;2;?;3;?;4;?;5;?;6;?;7;?;8;?";
        EXPECT_EQ(palette.answer(osc(eight_pairs)).empty(), c.ways.most_osc_parameters == 16)
            << "17 parameters, which alacritty ignores, set and ask or do nothing";
    }
}

// xterm's cursor colour: reported, set and reset; urxvt's: set, neither
// reported nor reset.
TEST(TerminalResponders, TheCursorColourIsAnsweredSetAndResetAsEachTerminalDoes)
{
    for (const bool xterm : {true, false}) {
        SCOPED_TRACE(xterm ? "xterm" : "urxvt");
        std::vector<std::string> changes;
        // One flag serves for both abilities, since xterm has both and urxvt neither. The callback
        // gets no colour when the cursor goes back to the terminal's own, recorded here as "own".
        CursorColourResponder cursor({0, 0, 0}, xterm, xterm, [&](const std::optional<Rgb>& colour) {
            changes.push_back(colour ? describe(*colour) : "own");
        });
        EXPECT_EQ(cursor.answer(osc("12;?", "\a")), xterm ? "\x1b]12;rgb:0000/0000/0000\a" : "");
        EXPECT_EQ(cursor.answer(osc("12;#ffffff")), "");
        EXPECT_EQ(cursor.answer(osc("112")), "");
        EXPECT_EQ(cursor.answer(osc("4;1;?")), "") << "another colour's question";
        // The set reaches both terminals; only xterm acts on OSC 112, so only its list has a
        // second change.
        const std::vector<std::string> expected = xterm ? std::vector<std::string>{"(255,255,255)", "own"}
                                                        : std::vector<std::string>{"(255,255,255)"};
        EXPECT_EQ(changes, expected);
    }
}

TEST(TerminalResponders, StatusReportsAreWithheldAndSizeRequestsTaken)
{
    Responders urxvt;
    urxvt.push_back(std::make_unique<NoStatusReports>());
    // Replies to a status string request are held back whether they report a setting (1$r) or say
    // the request was not valid (0$r).
    EXPECT_EQ(own_answer_through(urxvt, "\x1bP1$r2 q\x1b\\"), "");
    EXPECT_EQ(own_answer_through(urxvt, "\x1bP0$r\x1b\\"), "");
    EXPECT_EQ(own_answer_through(urxvt, "\x1b[?1;2c"), "\x1b[?1;2c") << "the attributes go as they are";

    std::vector<std::pair<int, int>> sizes;
    // The sequence gives rows before columns, the callback takes columns first: CSI 8;25;80 t must
    // arrive as (80, 25).
    SizeRequestResponder window([&](int columns, int rows) { sizes.emplace_back(columns, rows); });
    EXPECT_EQ(window.answer(csi("", {8, 25, 80}, 't')), "");
    window.answer(csi("", {18}, 't'));          // a question for the size, not a request
    window.answer(csi("", {8, 25}, 't'));       // half a request
    window.answer(csi("?", {8, 25, 80}, 't'));  // another command
    EXPECT_EQ(sizes, (std::vector<std::pair<int, int>>{{80, 25}}));
}

TEST(TerminalResponders, ASilentTerminalWithholdsEvenTheEmulatorsAnswers)
{
    Responders libvterm_as_it_is;
    // With no responder in the list, the emulator's own answer passes through unchanged; this is
    // the base the silent case is compared with.
    EXPECT_EQ(own_answer_through(libvterm_as_it_is, "\x1b[?1;2c"), "\x1b[?1;2c");
    Responders silent;
    // Two separate paths are tested: own_answer_through filters what the emulator answers, while
    // answers_to collects what the responders say themselves. Silence on the first must not mute
    // the second.
    silent.push_back(std::make_unique<SilentResponder>());
    silent.push_back(std::make_unique<AttributesResponder>("\x1b[?62c"));
    EXPECT_EQ(own_answer_through(silent, "\x1b[?1;2c"), "");
    EXPECT_EQ(answers_to(silent, csi("", {}, 'c')), "\x1b[?62c") << "each responder answers for itself";
}

// CTerm acts on an OSC only where ST ends it, takes a colour only as rgb:
// (and reads no further after another), and reports 8 bits a component.
TEST(TerminalResponders, CtermsPaletteIsAnsweredAndSetOnlyAsCtermDoes)
{
    // Never cleared in this test: the checks on it see every draw so far, so the empty list below
    // covers the questions as well as the refused sets.
    std::vector<std::string> draws;
    PaletteResponder palette(cterm_palette, cterm_palette_ways, [&](int entry, const Rgb& colour) {
        draws.push_back(std::to_string(entry) + describe(colour));
    });
    EXPECT_EQ(palette.answer(osc("4;1;?")), "\x1b]4;1;rgb:a8/00/00\x1b\\");
    EXPECT_EQ(palette.answer(osc("4;3;?;9;?")), "\x1b]4;3;rgb:a8/54/00\x1b\\\x1b]4;9;rgb:ff/54/54\x1b\\");
    EXPECT_EQ(palette.answer(osc("4;1;?", "\a")), "") << "a BEL ends no question";
    palette.answer(osc("4;1;rgb:ff/ff/ff", "\a"));
    palette.answer(osc("4;1;#ffffff"));
    EXPECT_EQ(draws, std::vector<std::string>{}) << "neither a set a BEL ended nor #rrggbb";
    // Entry 1 is set before the reader meets #ffffff, which stops it; entry 3 has a form CTerm
    // takes but stays as it was, because it comes after.
    palette.answer(osc("4;1;rgb:10/20/30;2;#ffffff;3;rgb:ff/ff/ff"));
    EXPECT_EQ(draws, std::vector<std::string>{"1(16,32,48)"}) << "nothing read after #ffffff";
    EXPECT_EQ(palette.answer(osc("4;1;?")), "\x1b]4;1;rgb:10/20/30\x1b\\");
    // A 16-bit component is cut down to 8 bits: ffff/8080/0000 is kept, and reported, as ff/80/00.
    palette.answer(osc("4;2;rgb:ffff/8080/0000"));
    EXPECT_EQ(palette.answer(osc("4;2;?")), "\x1b]4;2;rgb:ff/80/00\x1b\\") << "16-bit components taken";
    palette.answer(osc("104", "\a"));
    EXPECT_EQ(palette.answer(osc("4;1;?")), "\x1b]4;1;rgb:10/20/30\x1b\\") << "no reset a BEL ended";
    // Both entries changed above come back from one bare reset, this time ended by ST.
    palette.answer(osc("104"));
    EXPECT_EQ(palette.answer(osc("4;1;?;2;?")), "\x1b]4;1;rgb:a8/00/00\x1b\\\x1b]4;2;rgb:00/a8/00\x1b\\");
}

TEST(TerminalResponders, CtermAnswersWhatItKnowsAndNothingElse)
{
    Responders cterm;
    cterm.push_back(std::make_unique<CtermResponder>());
    EXPECT_EQ(own_answer_through(cterm, "\x1b[?1;2c"), cterm_attributes) << "its own device attributes";
    // The emulator's reply names cursor style 2, a steady block; the responder rewrites it to 3.
    // The reply about text attributes next to it must pass untouched, so only the cursor style is
    // replaced.
    EXPECT_EQ(own_answer_through(cterm, "\x1bP1$r2 q\x1b\\"), "\x1bP1$r3 q\x1b\\") << "a blinking underline";
    EXPECT_EQ(own_answer_through(cterm, "\x1bP1$r0m\x1b\\"), "\x1bP1$r0m\x1b\\");
    EXPECT_EQ(own_answer_through(cterm, "\x1b[0n"), "\x1b[0n");
    // CTerm's own question, told by its < leader, is answered by the responder itself; the
    // questions below that it does not know must give an empty string, not an error reply.
    EXPECT_EQ(answers_to(cterm, csi("<", {}, 'c')), "\x1b[<0;1;2;3;4;5;6;7;8c");
    EXPECT_EQ(answers_to(cterm, osc("11;?")), "\x1b]11;rgb:00/00/00\x1b\\");
    EXPECT_EQ(answers_to(cterm, osc("10;?", "\a")), "");
    EXPECT_EQ(answers_to(cterm, csi(">", {}, 'q')), "") << "no XTVERSION";
    EXPECT_EQ(answers_to(cterm, osc("12;?")), "") << "no cursor colour";
    EXPECT_EQ(answers_to(cterm, csi("", {18}, 't')), "") << "no size report";
    EXPECT_EQ(answers_to(cterm, csi("", {8, 25, 80}, 't')), "");
}

// The pieces as "G:é" for a glyph and "S:..." for the rest, printable.
std::string pieces_shown(const std::vector<CtermPiece>& pieces)
{
    // A glyph's bytes are already UTF-8 by now: byte 82 went in and é comes out. Only ESC and BEL
    // are spelled out; CR and LF stay raw, as the expected strings have them.
    std::string text;
    for (const CtermPiece& piece : pieces) {
        std::string bytes;
        for (const char byte : piece.bytes)
            bytes += byte == '\x1b' ? std::string("ESC") : byte == '\a' ? std::string("BEL") : std::string(1, byte);
        text += (piece.glyph ? "G:" : "S:") + bytes + " ";
    }
    return text;
}

TEST(CtermFront, TextIsCodePage437AndAnOscEndsAtABell)
{
    struct Case {
        const char* name;
        std::string bytes;
        std::string pieces;
        int strings_ended_by_bell;
    };
    // Bytes from 80 up are always one glyph each, so the three UTF-8 bytes of ─ become Γ, ö and Ç,
    // and 9b, a CSI among the C1 codes, is ¢. A string is passed on whole or not at all: when BEL
    // or a new sequence ends it, its text is gone and only that BEL or the new sequence is left.
    const std::vector<Case> cases = {
        {"code page 437", "a\x82\xc4\xdb\xff", "G:a G:é G:─ G:█ G:\u00a0 ", 0},
        {"UTF-8 as CTerm shows it", "\xe2\x94\x80", "G:Γ G:ö G:Ç ", 0},
        {"C1 codes are glyphs", "\x9b\x90", "G:¢ G:É ", 0},
        {"controls", "\r\n\a", "S:\r S:\n S:BEL ", 0},
        {"an OSC ended by ST", "\x1b]4;1;?\x1b\\", "S:ESC]4;1;?ESC\\ ", 0},
        {"an OSC ended by BEL is dropped and rung", "\x1b]4;1;?\ax", "S:BEL G:x ", 1},
        {"a DCS goes on past a BEL", "\x1bP$q q\a\x1b\\", "S:ESCP$q qBELESC\\ ", 0},
        {"a string cut off by another sequence", "\x1b]0;t\x1b[m", "S:ESC[m ", 0},
        {"a CSI", "\x1b[1;31mA", "S:ESC[1;31m G:A ", 0},
        {"ESC with an intermediate", "\x1b(B", "S:ESC(B ", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new front for each case, so that the count of strings ended by BEL starts from zero
        // and no half-read string reaches the next case.
        CtermFront front;
        EXPECT_EQ(pieces_shown(front.take(c.bytes)), c.pieces);
        EXPECT_EQ(front.strings_ended_by_bell(), c.strings_ended_by_bell);
    }
    // One front over three calls: nothing comes out while the string is open, not even when the
    // ESC of its ST has arrived, since only the next byte tells whether that ESC ends the string
    // or starts another sequence.
    CtermFront front;
    EXPECT_EQ(pieces_shown(front.take("\x1b]4;1")), "");
    EXPECT_EQ(pieces_shown(front.take(";?\x1b")), "") << "a string waits for its end";
    EXPECT_EQ(pieces_shown(front.take("\\")), "S:ESC]4;1;?ESC\\ ");
}

TEST(CtermFront, FollowsAutowrap)
{
    CtermFront front;
    EXPECT_TRUE(front.autowrap()) << "on as CTerm starts";
    front.take("\x1b[?7l");
    EXPECT_FALSE(front.autowrap());
    // Mode 7 is the second parameter here, so the whole list has to be searched, not just its
    // first number.
    front.take("\x1b[?25;7h");
    EXPECT_TRUE(front.autowrap());
    // Autowrap is turned off by the first sequence and the next two try to bring it back, so the
    // check fails if either 7h or ?17h is taken for ?7h.
    front.take("\x1b[?1;7;25l\x1b[7h\x1b[?17h");
    EXPECT_FALSE(front.autowrap()) << "mode 7 without ?, and ?17, are others";
    // The literal is split because c is a hex digit: "\x1bc" would be read as a single escape and
    // not as ESC followed by c.
    front.take(
        "\x1b"
        "c");
    EXPECT_TRUE(front.autowrap()) << "on again after a reset";
}

// The harness's CTerm: what its screen shows of what it is fed.
TEST(CtermLikeTerminal, ShowsCodePage437RingsAStringsBellAndWrapsAtTheLastColumnAtOnce)
{
    TerminalOptions options{};
    options.answers = TerminalAnswers::cterm_like;
    PtyTerminal terminal(options);
    // 168 is a8, the red CTerm's palette test expects, and not the cd of xterm's.
    EXPECT_EQ(terminal.palette_entry(1), (Rgb{168, 0, 0})) << "its own palette";
    terminal.feed_emulator("\xc4\xdb\x82 \xe2\x94\x80");
    EXPECT_EQ(terminal.text_at(1, 1, 7), "─█é ΓöÇ") << "UTF-8 as CTerm shows it";
    // The same title twice, ended by BEL and then by ST: only the first may count and ring, so
    // both counters stand at 1.
    terminal.feed_emulator("\x1b]0;title\a\x1b]0;title\x1b\\");
    EXPECT_EQ(terminal.strings_ended_by_bell(), 1);
    EXPECT_EQ(terminal.bells(), 1) << "the BEL that ended the string rings";

    // Eighty characters from column 1 fill the bottom row exactly. The row is left full on
    // purpose: the scroll further down is checked by finding these x's one row higher.
    terminal.feed_emulator("\x1b[?7l\x1b[25;1H" + std::string(80, 'x'));
    EXPECT_FALSE(terminal.autowrap());
    EXPECT_EQ(terminal.cursor(), std::make_pair(80, 25));
    EXPECT_EQ(terminal.scrolled_lines(), 0);
    EXPECT_EQ(terminal.last_column_wraps(), 0) << "autowrap off: the last cell is written and the cursor stays";
    // Column 80 of row 24 has a row below it, so the cursor goes to column 1 of row 25 without a
    // scroll. This is the first of the two wraps counted at the end.
    terminal.feed_emulator("\x1b[?7h\x1b[24;80Hy");
    EXPECT_EQ(terminal.cursor(), std::make_pair(1, 25)) << "on to the next row at once";
    EXPECT_EQ(terminal.scrolled_lines(), 0);
    terminal.feed_emulator("\x1b[25;80Hz");
    EXPECT_EQ(terminal.cursor(), std::make_pair(1, 25));
    EXPECT_EQ(terminal.scrolled_lines(), 1) << "the bottom-right cell scrolls the screen";
    // The z replaced the last x of row 25, and the scroll moved that row up to 24: 79 x's and the
    // z. The cursor's row number stays 25.
    EXPECT_EQ(terminal.row_text(24), std::string(79, 'x') + "z");
    EXPECT_EQ(terminal.last_column_wraps(), 2);
}

TEST(ColourNames, ReadAsX11ReadsThemAndReportedAsXtermDoes)
{
    struct Case {
        const char* name;
        std::optional<Rgb> colour;
    };
    // A component is scaled by the largest value its digits can hold: 8 of f is 8 * 255 / 15 =
    // 136, while 80 of ff is 128. One to four digits are taken; none, five, a digit that is not
    // hex, a missing component or a plain name give no colour.
    const std::vector<Case> cases = {
        {"#ff8000", Rgb{255, 128, 0}},   {"#FF8000", Rgb{255, 128, 0}},      {"rgb:ffff/8000/0000", Rgb{255, 128, 0}},
        {"rgb:f/8/0", Rgb{255, 136, 0}}, {"rgb:ff/80/00", Rgb{255, 128, 0}}, {"rgb:fff/800/000", Rgb{255, 128, 0}},
        {"#ff800", std::nullopt},        {"rgb:ff/80", std::nullopt},        {"rgb:fffff/0/0", std::nullopt},
        {"rgb:/0/0", std::nullopt},      {"rgb:gg/0/0", std::nullopt},       {"red", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(read_colour_name(c.name), c.colour);
    }
    // Each byte is written twice to make 16 bits, 80 becoming 8080, and reading that back must
    // give the same byte, small values such as 1 (0101) included.
    EXPECT_EQ(reported_colour_name({255, 128, 0}), "rgb:ffff/8080/0000");
    EXPECT_EQ(read_colour_name(reported_colour_name({1, 2, 3})), (Rgb{1, 2, 3}));
}

TEST(RandomStreams, KeepToWhatTheyPromiseAndAreTheSameEachTime)
{
    const std::string noise = line_noise(20000);
    EXPECT_EQ(noise.size(), 20000u);
    // The same length gives the same bytes, so a test that fails on this noise fails again on the
    // next run.
    EXPECT_EQ(noise, line_noise(20000));
    // The noise has no CR or LF, and none of 03, 1a and 1c, which in a terminal's usual settings
    // are the interrupt, suspend and quit characters.
    EXPECT_EQ(noise.find_first_of(std::string("\r\n\x03\x1a\x1c", 5)), std::string::npos);
    EXPECT_EQ(noise.find("\x1bOM"), std::string::npos) << "the keypad's Enter";
    // Keeps the check before it from passing for nothing: noise with no ESC in it could not
    // contain ESC O M either.
    EXPECT_NE(noise.find('\x1b'), std::string::npos);

    const std::string sequences = sequences_without_characters(2000);
    EXPECT_EQ(sequences, sequences_without_characters(2000));
    for (const ControlSequence& sequence : read_sequences(sequences)) {
        // The checks below are about a CSI's final character and arguments, so the other kinds are
        // passed over.
        if (sequence.kind != ControlSequence::Kind::csi)
            continue;
        // A CSI ending in u carries a character's code as its argument, so it would type a
        // character although the bytes look like a bare key.
        EXPECT_NE(sequence.command, 'u') << "kitty's keys name characters";
        // The empty check has to come before arguments[0]: a CSI ~ without parameters has no first
        // element.
        EXPECT_FALSE(sequence.command == '~' && !sequence.arguments.empty() && sequence.arguments[0] == 27)
            << "modifyOtherKeys names characters";
    }

    // Both start from the default state, so equal output shows that the generator takes nothing
    // from the clock or the system. ASSERT stops at the first difference instead of reporting a
    // hundred.
    XorShift32 random;
    XorShift32 again;
    for (int i = 0; i < 100; ++i)
        ASSERT_EQ(random.next(), again.next());
    // In uniform bytes 1000 draws would hold about 1000 / 256, or 4, ESCs. The generator's start
    // is fixed, so this count is the same in every run and the bound cannot fail now and then.
    int escapes = 0;
    for (int i = 0; i < 1000; ++i)
        escapes += decoder_stress_byte(random) == 0x1b;
    EXPECT_GT(escapes, 15) << "ESC far more often than in uniform bytes (4 in 1000)";
}

TEST(TemporaryFolder, IsFreshAndGoesWithWhatIsInItEvenWithoutRights)
{
    // Declared outside the block because the folder is removed when the object goes out of scope,
    // and the path is needed after that to see that it is gone.
    std::string path;
    {
        const TemporaryFolder folder("support");
        path = folder.path();
        EXPECT_TRUE(fs::is_directory(path));
        EXPECT_TRUE(fs::is_empty(path));
        EXPECT_NE(fs::path(path).filename().string().find("vaqapp-support-"), std::string::npos) << path;
        EXPECT_EQ(folder.application_file(), path + "/vaqapp.app");
        // The folder gets a subfolder with a file in it, so removing it has to go down the tree;
        // removing an empty directory would not be enough.
        fs::create_directory(folder.file("inner"));
        std::ofstream(folder.file("inner/file")) << "x";
        // Taking away all rights must come last, since without them an ordinary user could not
        // create the files above. The destructor then meets a folder it can neither list nor enter
        // as it stands.
        chmod(path.c_str(), 0);
    }
    EXPECT_FALSE(fs::exists(path));
}

TEST(FileContent, IsEveryByteOrNothingForAFileThatIsNot)
{
    const TemporaryFolder folder("support");
    // The length is given because of the NUL: built from the pointer alone, the string would end
    // after "a". The six bytes also hold a CR LF and ff, which text handling or a signed char
    // could spoil.
    const std::string bytes("a\0b\r\n\xff", 6);
    // The temporary stream is destroyed at the end of the statement, which flushes and closes the
    // file before it is read back.
    std::ofstream(folder.file("f"), std::ios::binary) << bytes;
    EXPECT_EQ(file_content(folder.file("f")), bytes);
    // A missing file gives nullopt, not an empty string, so callers can tell it from a file with
    // no bytes.
    EXPECT_EQ(file_content(folder.file("missing")), std::nullopt);
}

}  // namespace

namespace {

// An hour past the clock's zero, so at_ms(0) is never equal to a default-constructed LinkTime.
const LinkTime link_start = LinkTime{} + std::chrono::hours(1);

// The link tests make all their moments here and pass them in, so they neither wait nor depend on
// the real clock.
LinkTime at_ms(long ms)
{
    return link_start + std::chrono::milliseconds(ms);
}

// Bytes handed to one direction of a link at moments, and what has arrived
// by later moments.
struct LinkCase {
    const char* what;
    // The rate in bytes a second, 0 for no bottleneck, then the delay that is added once a byte is
    // through it.
    LinkShape shape;
    std::vector<std::pair<long, std::string>> sent;
    std::vector<std::pair<long, std::string>> arrived;  // all that came by then, since the moment before
};

TEST(LinkModel, BytesArriveAtTheBottlenecksRateADelayLaterInOrder)
{
    // At 1000 bytes a second, byte n of "abcde" is through the bottleneck at n ms and arrives 10
    // ms later: a at 11, c at 13, e at 15. In the second case abc keeps the bottleneck busy until
    // 3, so x, sent at 1, is through at 4 and y at 5, arriving at 14 and 15.
    const LinkCase cases[] = {
        {"one byte a millisecond, 10 ms away",
         {1000, std::chrono::milliseconds(10)},
         {{0, "abcde"}},
         {{10, ""}, {11, "a"}, {13, "bc"}, {100, "de"}}},
        {"what is sent meanwhile waits behind",
         {1000, std::chrono::milliseconds(10)},
         {{0, "abc"}, {1, "xy"}},
         {{12, "ab"}, {15, "cxy"}}},
        {"an idle link carries at once",
         {1000, std::chrono::milliseconds(10)},
         {{0, "ab"}, {50, "c"}},
         {{12, "ab"}, {60, ""}, {61, "c"}}},
        {"no bottleneck: only the delay",
         {0, std::chrono::milliseconds(50)},
         {{0, "abc"}, {10, "d"}},
         {{49, ""}, {50, "abc"}, {60, "d"}}},
        {"7,000 bytes a second: 7 each millisecond",
         {7000, std::chrono::milliseconds(0)},
         {{0, std::string(20, 'x')}},
         {{1, "xxxxxxx"}, {2, "xxxxxxx"}, {3, "xxxxxx"}}},
    };
    for (const LinkCase& c : cases) {
        LinkDirection link(c.shape);
        std::size_t next = 0;
        for (const auto& [moment, expected] : c.arrived) {
            // Hands over everything sent up to this moment before asking what has arrived. Each
            // send carries its own time, so it makes no difference that the call comes later, and
            // next runs on across moments so that nothing is sent twice.
            for (; next < c.sent.size() && c.sent[next].first <= moment; ++next)
                link.send(c.sent[next].second, at_ms(c.sent[next].first));
            EXPECT_EQ(link.take_arrived(at_ms(moment)), expected) << c.what << ", by " << moment << " ms";
        }
        // Taking removes the bytes, so a case must list arrivals until the last byte; one left
        // over fails here.
        EXPECT_TRUE(link.empty()) << c.what;
        EXPECT_FALSE(link.next_arrival()) << c.what;
    }
}

TEST(LinkModel, ItSaysWhenTheNextByteArrivesAndWhatWaitsForTheBottleneck)
{
    LinkDirection link({1000, std::chrono::milliseconds(10)});
    link.send("abcd", at_ms(0));
    EXPECT_EQ(link.queued(at_ms(0)), 4u);
    // Only bytes still waiting for the bottleneck count. By 3 ms a, b and c are through it and d
    // is left, although none has arrived yet.
    EXPECT_EQ(link.queued(at_ms(3)), 1u);
    ASSERT_TRUE(link.next_arrival());
    EXPECT_EQ(*link.next_arrival(), at_ms(11));
    // A byte counts as arrived at the very moment next_arrival names, so a caller that sleeps
    // until then gets it and does not wake for nothing.
    EXPECT_EQ(link.take_arrived(*link.next_arrival()), "a");
    EXPECT_EQ(*link.next_arrival(), at_ms(12));
    EXPECT_EQ(link.take_arrived(at_ms(20)), "bcd");
    EXPECT_EQ(link.queued(at_ms(20)), 0u);
}

// A link that changes as it goes: bytes sent, the link reshaped, and what
// has arrived by a moment, in order.
struct ReshapeStep {
    enum Kind { send, reshape, arrived } kind;
    long ms;
    std::string bytes;  // sent, or all that came by then since the step before
    // Only a reshape step reads this; the others leave it empty.
    LinkShape shape;
};

TEST(LinkModel, WhatItHasNotCarriedGoesAsTheLinkIsNowAndNothingOvertakes)
{
    using std::chrono::milliseconds;
    // When the rate halves at 2 ms, a and b are already through and keep 11 and 12; c then takes 2
    // ms instead of 1, is through at 4 and arrives at 14, and f at 20. When the path grows
    // shorter, b is through at 2 and would arrive at 12, but waits for a at 51. At 250 bytes a
    // second a byte takes 4 ms, so b arrives at 8.
    const struct {
        const char* what;
        LinkShape shape;
        std::vector<ReshapeStep> steps;
    } cases[] = {
        {"the rate halves: what the bottleneck has carried arrives as before, the rest half as fast",
         {1000, milliseconds(10)},
         {{ReshapeStep::send, 0, "abcdef", {}},
          {ReshapeStep::reshape, 2, "", {500, milliseconds(10)}},
          {ReshapeStep::arrived, 12, "ab", {}},
          {ReshapeStep::arrived, 13, "", {}},
          {ReshapeStep::arrived, 14, "c", {}},
          {ReshapeStep::arrived, 20, "def", {}}}},
        {"the path grows longer: bytes carried after take the new delay",
         {1000, milliseconds(10)},
         {{ReshapeStep::send, 0, "ab", {}},
          {ReshapeStep::reshape, 1, "", {1000, milliseconds(50)}},
          {ReshapeStep::arrived, 11, "a", {}},
          {ReshapeStep::arrived, 51, "", {}},
          {ReshapeStep::arrived, 52, "b", {}}}},
        {"the path grows shorter: what is sent after does not overtake what is on its way",
         {1000, milliseconds(50)},
         {{ReshapeStep::send, 0, "a", {}},
          {ReshapeStep::reshape, 1, "", {1000, milliseconds(10)}},
          {ReshapeStep::send, 1, "b", {}},
          {ReshapeStep::arrived, 50, "", {}},
          {ReshapeStep::arrived, 51, "ab", {}}}},
        {"bytes sent after the change go at the new rate",
         {1000, milliseconds(0)},
         {{ReshapeStep::reshape, 0, "", {250, milliseconds(0)}},
          {ReshapeStep::send, 0, "ab", {}},
          {ReshapeStep::arrived, 7, "a", {}},
          {ReshapeStep::arrived, 8, "b", {}}}},
    };
    for (const auto& c : cases) {
        LinkDirection link(c.shape);
        // The steps run in the order listed on one link, so their times must not go backwards. At
        // 0 or 1 ms a send and a reshape share a moment, and the order in the list decides which
        // comes first.
        for (const ReshapeStep& step : c.steps) {
            if (step.kind == ReshapeStep::send)
                link.send(step.bytes, at_ms(step.ms));
            else if (step.kind == ReshapeStep::reshape)
                link.reshape(step.shape, at_ms(step.ms));
            else
                EXPECT_EQ(link.take_arrived(at_ms(step.ms)), step.bytes) << c.what << ", by " << step.ms << " ms";
        }
        EXPECT_TRUE(link.empty()) << c.what;
    }
}

TEST(LinkModel, BothWaysAreLinksOfTheirOwn)
{
    // Each way needs 1 ms for its first byte and 5 for the path, so both f and k arrive at 6. In
    // one shared queue k would be behind the five bytes of "frame" and arrive at 11.
    LinkModel link({1000, std::chrono::milliseconds(5)});
    link.out.send("frame", at_ms(0));
    link.back.send("k", at_ms(0));
    EXPECT_EQ(link.back.take_arrived(at_ms(6)), "k") << "not behind what goes out";
    EXPECT_EQ(link.out.take_arrived(at_ms(6)), "f");
}

}  // namespace
