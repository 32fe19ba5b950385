// Whether the terminal takes palette changes, so that vaqapp can run in
// palette mode: asked at start-up in at most two rounds of questions
// (terminal_answers.h). First every palette entry, the terminal's name and
// its attributes; where it answers with entry 1, that entry is set a step
// away from what it said and asked for again. A terminal that then answers
// with the new colour, in any of the forms terminals report a colour set in,
// takes palette changes (some answer and ignore them), unless it is one
// known to report a change it does not draw. The first round asks the
// cursor's colour and shape too, for the writer. Pure: the device sends the
// questions and waits for the answers.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "terminal/terminal_answers.h"

struct PaletteProbeResult {
    bool takes_changes = false;
    // The entries the probe changed, a bit per entry: given back at the end
    // in palette mode, else at once (append_palette_restore); 0 when
    // nothing was changed.
    std::uint16_t entries_changed = 0;
};

// Sends a round of questions, the device attributes last, and returns once
// their answer has come or the time for it is up, the answers fed to the
// scanner meanwhile.
using AskTerminal = std::function<void(std::string_view questions)>;

PaletteProbeResult detect_palette_mode(AnswerScanner& answers, const AskTerminal& ask_terminal);
