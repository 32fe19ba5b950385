#include "terminal/session/colour_questions.h"

#include "terminal/session/palette_probe.h"
#include "terminal/session/terminal_input.h"
#include "terminal/session/terminal_output.h"
#include "terminal/tty/terminal_tty.h"
#include "terminal/tty/wait_loop.h"

namespace {

PaletteProbe probe{};
ColourMode mode_without_palette = ColourMode::true_colour;  // as the environment says
WriterOptions chosen{};     // the writer's options at start, what the answers said added
bool rounds_go_on = false;  // a round was not answered in time: the rest follow its answers

// What the terminal said of its palette and cursor, for the writer to give
// back, and palette mode where it takes palette changes.
void take_result(bool at_start)
{
    const PaletteProbeResult& found = probe.result;
    const AnswerScanner& answers = input_answers();
    chosen.palette_reported = answers.entries;
    chosen.palette_changed = found.entries_changed;
    chosen.cursor_shape = cursor_shape_to_give_back(answers.cursor_shape, answers.version_text());
    chosen.cursor_colour_reported = answers.cursor_colour_reported;
    if (at_start)
        output_choose_colours(found.takes_changes ? ColourMode::terminal_palette : mode_without_palette, chosen);
    else if (found.takes_changes)
        output_change_colours(ColourMode::terminal_palette, chosen);
    else
        output_take_options(chosen);
    if (!found.takes_changes)  // it may have taken the change after all, too late to say so
        output_add(palette_restore(answers.entries, found.entries_changed));
}

}  // namespace

void questions_start(ColourMode mode, const WriterOptions& options)
{
    mode_without_palette = mode;
    chosen = options;
    std::string round = probe_first_round(probe);
    while (probe.round != PaletteProbe::Round::decided) {
        if (!ask_terminal(round)) {
            rounds_go_on = true;  // its answers may come yet
            return;
        }
        round = probe_next_round(probe, input_answers());
    }
    take_result(true);
}

void questions_answered()
{
    if (!rounds_go_on || output_handing_back() || tty_ending())
        return;  // nothing more is asked once the terminal is being handed back
    const std::string round = probe_next_round(probe, input_answers());
    if (probe.round != PaletteProbe::Round::decided) {
        send_questions(round);
        return;
    }
    rounds_go_on = false;
    take_result(false);
}

std::string_view questions_restore_meanwhile()
{
    return rounds_go_on ? std::string_view(probe.restore_meanwhile) : std::string_view();
}
