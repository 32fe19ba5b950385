/*
 * Steps the probe from its entries round through its probe round to decided, one call for each
 * answered round, returning the bytes to send next. The scanner is shared state: first-round
 * answers are saved in the probe, forgotten before the second round, and put back once that is
 * judged, so that later readers find the terminal's own colours.
 */
#include "terminal/session/palette_probe.h"

#include <span>

namespace {

constexpr std::array<int, 2> probed_entries = {1, 2};

std::string decided(PaletteProbe& probe, PaletteProbeResult result)
{
    probe.round = PaletteProbe::Round::decided;
    probe.result = result;
    probe.restore_meanwhile.clear();
    return {};
}

// CTerm takes and reports colours only as rgb:.
OscDialect answers_dialect(const AnswerScanner& answers)
{
    OscDialect dialect{};
    dialect.colours_as_rgb = answers.cterm;
    return dialect;
}

bool reported_as_set(const AnswerScanner& answers, const PaletteSet& set)
{
    const PaletteEntryAnswer& reported = entry_answer(answers, set.entry);
    return reported.given && names_colour_set(reported.colour_text(), set.colour);
}

std::string first_probe_round(PaletteProbe& probe, AnswerScanner& answers)
{
    // Deciding here leaves entries_changed 0, so there is nothing to restore.
    if (!entry_answer(answers, probed_entries[0]).given || !draws_palette_changes(answers.version_text())) {
        PaletteProbeResult result{};
        result.dialect = answers_dialect(answers);
        return decided(probe, result);
    }
    std::uint16_t entries = 0;
    for (const int entry : probed_entries) {
        const PaletteEntryAnswer& original = entry_answer(answers, entry);
        // Stopping at the first gap keeps sets[0] entry 1, which the next round relies on.
        if (!original.given)
            break;
        probe.originals[probe.set_count] = original;
        probe.sets[probe.set_count++] = {entry, probe_colour_near(original.colour)};
        // Entries 1 and 2 give 2 | 4 = 6.
        entries = static_cast<std::uint16_t>(entries | (1u << entry));
    }
    // Built before the answers it reads are forgotten below.
    probe.restore_meanwhile = palette_restore(answers.entries, entries, answers_dialect(answers));
    // An answer given next round is then a fresh one, not the original left over.
    for (std::size_t i = 0; i < probe.set_count; ++i)
        forget_entry_answer(answers, probe.sets[i].entry);
    probe.round = PaletteProbe::Round::probe;
    return palette_probe(std::span(probe.sets.data(), probe.set_count), answers_dialect(answers));
}

}  // namespace

std::string probe_first_round(PaletteProbe& probe)
{
    probe = PaletteProbe{};
    return palette_queries();
}

std::string probe_next_round(PaletteProbe& probe, AnswerScanner& answers)
{
    if (probe.round == PaletteProbe::Round::entries)
        return first_probe_round(probe, answers);
    if (probe.round == PaletteProbe::Round::probe) {
        PaletteProbeResult result{};
        result.dialect = answers_dialect(answers);
        result.takes_changes = reported_as_set(answers, probe.sets[0]);
        // Several entries an OSC 4 only where the second came back changed too.
        const bool takes_several = probe.set_count == 2 && reported_as_set(answers, probe.sets[1]);
        // Also true where only entry 1 was set, as set_count 1 leaves takes_several false.
        result.dialect.one_entry_a_command = result.takes_changes && !takes_several;
        for (std::size_t i = 0; i < probe.set_count; ++i) {
            set_entry_answer(answers, probe.sets[i].entry, probe.originals[i]);
            // Marked even where no change was seen, since the terminal may have taken it
            // unreported.
            result.entries_changed = static_cast<std::uint16_t>(result.entries_changed | (1u << probe.sets[i].entry));
        }
        return decided(probe, result);
    }
    return {};
}
