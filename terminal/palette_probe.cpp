/*
 * Sets one palette entry to a nearby colour and judges the terminal by its second answer, leaving
 * the scanner with the first.
 */
#include "terminal/palette_probe.h"

PaletteProbeResult detect_palette_mode(AnswerScanner& answers, const AskTerminal& ask_terminal)
{
    ask_terminal(palette_queries());
    constexpr int probed_entry = 1;
    const PaletteEntryAnswer original = entry_answer(answers, probed_entry);
    if (!original.given || !draws_palette_changes(answers.version_text()))
        return {};
    const Rgb8 probe = probe_colour_near(original.colour);
    // Without this, the first round's answer would still stand if the second went unanswered.
    forget_entry_answer(answers, probed_entry);
    ask_terminal(palette_probe(probed_entry, probe));
    const PaletteEntryAnswer& reported = entry_answer(answers, probed_entry);
    PaletteProbeResult result{};
    result.takes_changes = reported.given && names_colour_set(reported.colour_text(), probe);
    set_entry_answer(answers, probed_entry, original);
    // Bit 1, mask 2, is noted even when takes_changes is false.
    result.entries_changed = 1u << probed_entry;
    return result;
}
