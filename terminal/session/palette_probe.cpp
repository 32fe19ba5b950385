#include "terminal/session/palette_probe.h"

namespace {

constexpr int probed_entry = 1;

std::string decided(PaletteProbe& probe, PaletteProbeResult result)
{
    probe.round = PaletteProbe::Round::decided;
    probe.result = std::move(result);
    probe.restore_meanwhile.clear();
    return {};
}

}  // namespace

std::string probe_first_round(PaletteProbe& probe)
{
    probe = PaletteProbe{};
    return palette_queries();
}

std::string probe_next_round(PaletteProbe& probe, AnswerScanner& answers)
{
    if (probe.round == PaletteProbe::Round::entries) {
        const PaletteEntryAnswer original = entry_answer(answers, probed_entry);
        if (!original.given || !draws_palette_changes(answers.version_text()))
            return decided(probe, {});
        probe.original = original;
        probe.probe_colour = probe_colour_near(original.colour);
        probe.restore_meanwhile = palette_restore(answers.entries, 1u << probed_entry);
        forget_entry_answer(answers, probed_entry);
        probe.round = PaletteProbe::Round::probe;
        return palette_probe(probed_entry, probe.probe_colour);
    }
    if (probe.round == PaletteProbe::Round::probe) {
        const PaletteEntryAnswer& reported = entry_answer(answers, probed_entry);
        PaletteProbeResult result{};
        result.takes_changes = reported.given && names_colour_set(reported.colour_text(), probe.probe_colour);
        set_entry_answer(answers, probed_entry, probe.original);
        result.entries_changed = 1u << probed_entry;
        return decided(probe, result);
    }
    return {};
}
