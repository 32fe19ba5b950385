// Whether the terminal takes palette changes, so that vaqapp can run in
// palette mode: asked at start-up in at most two rounds of questions
// (terminal_answers.h). First every palette entry, the terminal's name and
// its attributes; where it answers with entry 1, that entry and entry 2
// (where it answered with that too) are set a step away from what it said,
// in one OSC 4, and asked for again. A terminal that then answers with entry
// 1's new colour, in any of the forms terminals report a colour set in,
// takes palette changes (some answer and ignore them), unless it is one
// known to report a change it does not draw; one that answers with entry
// 1's new colour and entry 2's old one takes only the first entry of an
// OSC 4 (st), and is sent one entry a command. The first round asks the
// cursor's colour and shape too, for the writer. Pure: the device sends each
// round's questions and tells the probe when the round's answers have come
// (its attributes last), however late.
#pragma once

#include <cstdint>
#include <string>

#include "terminal/input/terminal_answers.h"

struct PaletteProbeResult {
    bool takes_changes = false;
    // The entries the probe changed, a bit per entry: given back at the end
    // in palette mode, else at once (append_palette_restore); 0 when
    // nothing was changed.
    std::uint16_t entries_changed = 0;
    // How the terminal takes palette commands: the writer's, and the
    // restore's (WriterOptions::osc).
    OscDialect dialect{};
};

struct PaletteProbe {
    enum class Round { entries, probe, decided };
    Round round = Round::entries;
    // The entries set, and as the terminal first gave them.
    std::array<PaletteSet, 2> sets{};
    std::size_t set_count = 0;
    std::array<PaletteEntryAnswer, 2> originals{};
    // While the probe's round is out: the entries set back as they were,
    // should the program end before its answers come.
    std::string restore_meanwhile;
    PaletteProbeResult result{};
};

// The first round's questions.
std::string probe_first_round(PaletteProbe& probe);
// The round's answers have come, fed to the scanner: the next round's
// questions, or "" once the probe has decided (round decided, result set).
std::string probe_next_round(PaletteProbe& probe, AnswerScanner& answers);
