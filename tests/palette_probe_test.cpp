/*
 * Plays a terminal's side of the palette probe: each round of questions is met with canned
 * answers, which a scanner collects and the probe reads to choose its next step. The first round
 * asks for colours. If entry 1 is reported, the second may set entries 1 and 2 one step off and
 * ask them back, and the outcome says whether changes take and in which OSC dialect. The scanner
 * and the probe both live through all rounds of a case, since the restore sequence is built from
 * what they gathered. The tests also check what would undo the changes while the second round is
 * still out.
 */
#include "terminal/session/palette_probe.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/printable_bytes.h"

namespace {

// A terminal's answers to each round of questions, as it sends them; a
// round with no answers listed gets none before the time is up.
struct ProbeCase {
    // Covers one terminal from first question to verdict. The restore text is expected even where
    // changes turn out to be ignored, because the second round has already sent them by then.
    const char* what;
    std::vector<std::string> answers;
    std::string second_questions;  // "" when the terminal is asked once only
    bool takes_changes;
    // Built once the dialect is settled, so it may differ from the one kept meanwhile: a terminal
    // that takes one pair a command gets two OSC 4 here, but a single one while the second round
    // is out.
    std::string restore;  // what gives back the entries the probe changed
    // While the second round is out: what goes back should the program end
    // meanwhile, the entries as the first round gave them.
    std::string restore_meanwhile = "";
    // Expected when entry 1 shows its new colour but entry 2 does not, or when there was no entry
    // 2 to try. If entry 1 did not change, it stays false whatever entry 2 did.
    bool one_entry_a_command = false;
    bool colours_as_rgb = false;
};

const std::string st = "\x1b\\";
const std::string entry_0 = "\x1b]4;0;rgb:0000/0000/0000" + st;
const std::string entry_1 = "\x1b]4;1;rgb:cdcd/0000/0000" + st;
const std::string entry_2 = "\x1b]4;2;rgb:0000/cdcd/0000" + st;
// The answers to the changed colours. Red 205 is cd and goes one up to ce, reported in four digits
// as cece; entry 2's red goes from 00 to 01, reported as 0101.
const std::string entry_1_set = "\x1b]4;1;rgb:cece/0000/0000" + st;
const std::string entry_2_set = "\x1b]4;2;rgb:0101/cdcd/0000" + st;
const std::string xterm = "\x1bP>|XTerm(390)\x1b\\";
// The answer to the closing \x1b[c. It comes last in the canned rounds, so a terminal that skips a
// colour question can still be seen to have finished.
const std::string attributes = "\x1b[?64;1;2;6;9;15;22c";
const std::string first_round = entry_0 + entry_1 + entry_2 + attributes;
// Entries 1 and 2 one step off in red (205 and 0), in one OSC 4, and asked back.
const std::string probe_of_both = "\x1b]4;1;#ce0000;2;#01cd00" + st + "\x1b]4;1;?" + st + "\x1b]4;2;?" + st + "\x1b[c";
const std::string probe_of_entry_1 = "\x1b]4;1;#ce0000" + st + "\x1b]4;1;?" + st + "\x1b[c";
// Colours go back in the terminal's own words, four digits a component, and not cut down to
// #rrggbb.
const std::string both_back = "\x1b]4;1;rgb:cdcd/0000/0000;2;rgb:0000/cdcd/0000" + st;
const std::string both_back_apart = "\x1b]4;1;rgb:cdcd/0000/0000" + st + "\x1b]4;2;rgb:0000/cdcd/0000" + st;
const std::string entry_1_back = "\x1b]4;1;rgb:cdcd/0000/0000" + st;
const std::string cterm_attributes = "\x1b[=67;84;101;114;109;1;332c";

// Entry 1 alone decides whether changes are taken; entry 2 only tells whether a second pair in one
// command arrives. An answer of cece, ce00 or ce must count as the ce that was sent. A red of ff
// has no step up, so it is probed with fe.
TEST(PaletteProbe, PaletteModeOnlyWhereTheTerminalReportsTheColourItWasSet)
{
    const ProbeCase cases[] = {
        {"takes changes, as xterm does",
         {entry_0 + entry_1 + entry_2 + xterm + attributes, entry_1_set + entry_2_set + attributes},
         probe_of_both,
         true,
         both_back,
         both_back},
        {"takes changes and reports them shifted, as urxvt does",
         {first_round, "\x1b]4;1;rgb:ce00/0000/0000\a\x1b]4;2;rgb:0100/cd00/0000\a" + attributes},
         probe_of_both,
         true,
         both_back,
         both_back},
        {"takes only the first entry of the OSC 4, as st does",
         {first_round, entry_1_set + entry_2 + attributes},
         probe_of_both,
         true,
         both_back_apart,
         both_back,
         true},
        {"says nothing of entry 2 the second time: one entry a command",
         {first_round, entry_1_set + attributes},
         probe_of_both,
         true,
         both_back_apart,
         both_back,
         true},
        {"CTerm: colours as rgb:, its attributes after =",
         {"\x1b]4;1;rgb:aa/00/00\x1b\\\x1b]4;2;rgb:00/aa/00\x1b\\" + cterm_attributes,
          "\x1b]4;1;rgb:ab/00/00\x1b\\\x1b]4;2;rgb:01/aa/00\x1b\\" + cterm_attributes},
         "\x1b]4;1;rgb:ab/00/00;2;rgb:01/aa/00" + st + "\x1b]4;1;?" + st + "\x1b]4;2;?" + st + "\x1b[c",
         true,
         "\x1b]4;1;rgb:aa/00/00;2;rgb:00/aa/00" + st,
         "\x1b]4;1;rgb:aa/00/00;2;rgb:00/aa/00" + st,
         false,
         true},
        {"answers with its own colours again: ignores changes",
         {entry_0 + entry_1 + entry_2 + xterm + attributes, entry_1 + entry_2 + attributes},
         probe_of_both,
         false,
         both_back,
         both_back},
        {"entry 2 changed but not entry 1: ignores changes",
         {first_round, entry_1 + entry_2_set + attributes},
         probe_of_both,
         false,
         both_back,
         both_back},
        {"says nothing of entry 1 the second time",
         {first_round, attributes},
         probe_of_both,
         false,
         both_back,
         both_back},
        {"no answer at all the second time", {first_round, ""}, probe_of_both, false, both_back, both_back},
        {"tmux's answer without its entry is not entry 1's",
         {first_round, "\x1b]4;rgb:cece/0000/0000\a" + attributes},
         probe_of_both,
         false,
         both_back,
         both_back},
        {"no entry 2: entry 1 alone is probed, and sent one a command",
         {entry_0 + entry_1 + attributes, entry_1_set + attributes},
         probe_of_entry_1,
         true,
         entry_1_back,
         entry_1_back,
         true},
        {"a full red is probed one step down",
         {"\x1b]4;1;#ffffff\a" + attributes, "\x1b]4;1;rgb:fefe/ffff/ffff\a" + attributes},
         "\x1b]4;1;#feffff" + st + "\x1b]4;1;?" + st + "\x1b[c",
         true,
         "\x1b]4;1;#ffffff" + st,
         "\x1b]4;1;#ffffff" + st,
         true},
        // asked once
        {"konsole reports changes it does not draw",
         {entry_0 + entry_1 + entry_2 + "\x1bP>|Konsole 23.08.1\x1b\\" + attributes},
         "",
         false,
         ""},
        {"no entry 1", {entry_0 + entry_2 + attributes}, "", false, ""},
        {"attributes only", {attributes}, "", false, ""},
        {"CTerm's attributes only", {cterm_attributes}, "", false, "", "", false, true},
        {"nothing", {""}, "", false, ""},
    };
    for (const ProbeCase& c : cases) {
        AnswerScanner answers{};
        PaletteProbe probe{};
        std::vector<std::string> questions;
        std::string restore_meanwhile;
        // There is no step in the loop header: the body replaces the round with what
        // probe_next_round returns and leaves once the probe has decided.
        for (std::string round = probe_first_round(probe); probe.round != PaletteProbe::Round::decided;) {
            // Taken before the push, so it is the index of this round's answers: 0 for the first,
            // 1 for the second.
            const std::size_t k = questions.size();
            questions.push_back(round);
            std::string keys;
            if (k < c.answers.size())
                scan_answers(answers, c.answers[k], keys);
            // Both calls may put bytes in keys, and whatever lands there was not taken as an
            // answer. It must be empty, or part of a reply would pass for typing.
            release_held(answers, keys);
            EXPECT_EQ(printable(keys), "") << c.what << ", round " << k + 1;
            // Also bounds the loop: a probe that never decided would otherwise keep it running for
            // ever.
            ASSERT_LE(questions.size(), 2u) << c.what;
            round = probe_next_round(probe, answers);
            // Copied after the first round is read, as the probe empties its own string on
            // deciding.
            if (k == 0)
                restore_meanwhile = probe.restore_meanwhile;
        }
        const PaletteProbeResult& result = probe.result;
        ASSERT_FALSE(questions.empty()) << c.what;
        EXPECT_EQ(printable(questions[0]), printable(palette_queries())) << c.what;
        const std::string second = questions.size() > 1 ? questions[1] : "";
        EXPECT_EQ(printable(second), printable(c.second_questions)) << c.what;
        EXPECT_EQ(result.takes_changes, c.takes_changes) << c.what;
        EXPECT_EQ(result.dialect.one_entry_a_command, c.one_entry_a_command) << c.what;
        EXPECT_EQ(result.dialect.colours_as_rgb, c.colours_as_rgb) << c.what;
        // The entries must still hold the first round's colours here, although the same scanner
        // has since read the second round: the xterm case expects cdcd back after an answer of
        // cece.
        EXPECT_EQ(printable(palette_restore(answers.entries, result.entries_changed, result.dialect)),
                  printable(c.restore))
            << c.what;
        EXPECT_EQ(printable(restore_meanwhile), printable(c.restore_meanwhile)) << c.what;
        EXPECT_EQ(probe.restore_meanwhile, "") << c.what << ": decided, nothing is out";
    }
}

}  // namespace
