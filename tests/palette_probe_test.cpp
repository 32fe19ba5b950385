#include "terminal/session/palette_probe.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/printable_bytes.h"

namespace {

// A terminal's answers to each round of questions, as it sends them; a
// round with no answers listed gets none before the time is up.
struct ProbeCase {
    const char* what;
    std::vector<std::string> answers;
    std::string second_questions;  // "" when the terminal is asked once only
    bool takes_changes;
    std::string restore;  // what gives back the entries the probe changed
    // While the second round is out: what goes back should the program end
    // meanwhile, entry 1 as the first round gave it.
    std::string restore_meanwhile = "";
};

const std::string entry_0 = "\x1b]4;0;rgb:0000/0000/0000\x1b\\";
const std::string entry_1 = "\x1b]4;1;rgb:cdcd/0000/0000\x1b\\";
const std::string xterm = "\x1bP>|XTerm(390)\x1b\\";
const std::string attributes = "\x1b[?64;1;2;6;9;15;22c";
// Entry 1 one step off its red of 205.
const std::string probe_of_entry_1 = "\x1b]4;1;#ce0000\a\x1b]4;1;?\a\x1b[c";
const std::string entry_1_back = "\x1b]4;1;rgb:cdcd/0000/0000\a";

TEST(PaletteProbe, PaletteModeOnlyWhereTheTerminalReportsTheColourItWasSet)
{
    const ProbeCase cases[] = {
        {"takes changes, as xterm does",
         {entry_0 + entry_1 + xterm + attributes, "\x1b]4;1;rgb:cece/0000/0000\x1b\\" + attributes},
         probe_of_entry_1,
         true,
         entry_1_back,
         entry_1_back},
        {"takes changes and reports them shifted, as urxvt does",
         {entry_0 + entry_1 + attributes, "\x1b]4;1;rgb:ce00/0000/0000\a" + attributes},
         probe_of_entry_1,
         true,
         entry_1_back,
         entry_1_back},
        {"answers with its own colour again: ignores changes",
         {entry_0 + entry_1 + xterm + attributes, entry_1 + attributes},
         probe_of_entry_1,
         false,
         entry_1_back,
         entry_1_back},
        {"says nothing of entry 1 the second time",
         {entry_0 + entry_1 + attributes, attributes},
         probe_of_entry_1,
         false,
         entry_1_back,
         entry_1_back},
        {"no answer at all the second time",
         {entry_0 + entry_1 + attributes, ""},
         probe_of_entry_1,
         false,
         entry_1_back,
         entry_1_back},
        {"tmux's answer without its entry is not entry 1's",
         {entry_0 + entry_1 + attributes, "\x1b]4;rgb:cece/0000/0000\a" + attributes},
         probe_of_entry_1,
         false,
         entry_1_back,
         entry_1_back},
        {"an entry answered late is no answer to the probe",
         {entry_0 + entry_1 + attributes, "\x1b]4;2;rgb:0000/cdcd/0000\a\x1b]4;1;rgb:cece/0000/0000\a" + attributes},
         probe_of_entry_1,
         true,
         entry_1_back,
         entry_1_back},
        {"a full red is probed one step down",
         {"\x1b]4;1;#ffffff\a" + attributes, "\x1b]4;1;rgb:fefe/ffff/ffff\a" + attributes},
         "\x1b]4;1;#feffff\a\x1b]4;1;?\a\x1b[c",
         true,
         "\x1b]4;1;#ffffff\a",
         "\x1b]4;1;#ffffff\a"},
        // asked once
        {"konsole reports changes it does not draw",
         {entry_0 + entry_1 + "\x1bP>|Konsole 23.08.1\x1b\\" + attributes},
         "",
         false,
         ""},
        {"no entry 1", {entry_0 + attributes}, "", false, ""},
        {"attributes only", {attributes}, "", false, ""},
        {"nothing", {""}, "", false, ""},
    };
    for (const ProbeCase& c : cases) {
        AnswerScanner answers{};
        PaletteProbe probe{};
        std::vector<std::string> questions;
        std::string restore_meanwhile;
        for (std::string round = probe_first_round(probe); probe.round != PaletteProbe::Round::decided;) {
            const std::size_t k = questions.size();
            questions.push_back(round);
            std::string keys;
            if (k < c.answers.size())
                scan_answers(answers, c.answers[k], keys);
            release_held(answers, keys);
            EXPECT_EQ(printable(keys), "") << c.what << ", round " << k + 1;
            ASSERT_LE(questions.size(), 2u) << c.what;
            round = probe_next_round(probe, answers);
            if (k == 0)
                restore_meanwhile = probe.restore_meanwhile;
        }
        const PaletteProbeResult& result = probe.result;
        ASSERT_FALSE(questions.empty()) << c.what;
        EXPECT_EQ(printable(questions[0]), printable(palette_queries())) << c.what;
        const std::string second = questions.size() > 1 ? questions[1] : "";
        EXPECT_EQ(printable(second), printable(c.second_questions)) << c.what;
        EXPECT_EQ(result.takes_changes, c.takes_changes) << c.what;
        EXPECT_EQ(printable(palette_restore(answers.entries, result.entries_changed)), printable(c.restore)) << c.what;
        EXPECT_EQ(printable(restore_meanwhile), printable(c.restore_meanwhile)) << c.what;
        EXPECT_EQ(probe.restore_meanwhile, "") << c.what << ": decided, nothing is out";
    }
}

}  // namespace
