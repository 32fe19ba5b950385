// The questions the device asks the terminal at start-up about its colours
// (palette_probe.h), in rounds. Each round is waited for as long as the
// round trip measured from the terminal's answers says, at least 300 ms;
// answers that come later are still taken, and a round answered late is
// followed by the next without waiting. Palette mode found late takes over
// at the next present: one redraw in palette entries.
#pragma once

#include <string_view>

#include "terminal/output/terminal_writer.h"

// Asks and waits, the colours chosen by the answers: palette mode where the
// terminal takes palette changes, else `mode`; left as they are for answers
// that come later.
void questions_start(ColourMode mode, const WriterOptions& options);
// The last answer of a round has come (terminal_input.h).
void questions_answered();
// What a round still out has changed in the terminal's palette, set back;
// for an end that comes before its answers. Empty while none is out.
std::string_view questions_restore_meanwhile();
