// The start-up questions about the terminal's colours, in rounds: waited
// for at start-up as long as the round trip says, the rest taken as the
// answers come.
#include "terminal/session/terminal_session.h"

namespace {

bool awaiting_answers(const TerminalSession& session)
{
    return session.input.answers.attribute_answers < session.questions.rounds_asked;
}

// A round goes after a status request whose answer comes first: the round
// trip, for the wait.
void send_round(TerminalSession& session, std::string_view round, SessionTime now)
{
    session_request_status(session, now);
    session_add(session, round, now);
    session.questions.round_sent_at = now;
    ++session.questions.rounds_asked;
}

// What the terminal said of its palette and cursor, for the writer to give
// back, and palette mode where it takes palette changes.
void take_result(TerminalSession& session, bool at_start, SessionTime now)
{
    QuestionRounds& questions = session.questions;
    const PaletteProbeResult& found = questions.probe.result;
    const AnswerScanner& answers = session.input.answers;
    questions.chosen.palette_reported = answers.entries;
    questions.chosen.palette_changed = found.entries_changed;
    questions.chosen.cursor_shape = cursor_shape_to_give_back(answers.cursor_shape, answers.version_text());
    questions.chosen.cursor_colour_reported = answers.cursor_colour_reported;
    // CTerm says who it is in its attributes answer.
    TerminalDialect dialect = choose_dialect(questions.environment, answers.cterm);
    dialect.code_page_437 = dialect.code_page_437 || questions.code_page_437_asked;
    dialect.wraps_at_last_column = dialect.wraps_at_last_column || questions.code_page_437_asked;
    const bool glyphs_change = (dialect.code_page_437 ? GlyphEncoding::code_page_437 : GlyphEncoding::utf8) !=
                               questions.chosen.glyphs;
    apply_dialect(session, questions.chosen, dialect);
    questions.chosen.osc = found.dialect;
    questions.chosen.osc.colours_as_rgb = questions.chosen.osc.colours_as_rgb || dialect.cterm;
    if (at_start)
        session_choose_colours(session,
                               found.takes_changes ? ColourMode::terminal_palette : questions.mode_without_palette,
                               questions.chosen);
    else if (found.takes_changes)
        session_change_colours(session, ColourMode::terminal_palette, questions.chosen);
    else if (glyphs_change)  // every cell again in the terminal's own code page
        session_change_colours(session, session.writer.run_mode, questions.chosen);
    else
        session_take_options(session, questions.chosen);
    if (!found.takes_changes)  // it may have taken the change after all, too late to say so
        session_add(session, palette_restore(answers.entries, found.entries_changed, found.dialect), now);
}

}  // namespace

void questions_start(TerminalSession& session, ColourMode mode, const WriterOptions& options, SessionTime now)
{
    QuestionRounds& questions = session.questions;
    questions.mode_without_palette = mode;
    questions.chosen = options;
    questions.at_start = true;
    send_round(session, probe_first_round(questions.probe), now);
}

void questions_answered(TerminalSession& session, SessionTime now)
{
    QuestionRounds& questions = session.questions;
    if (!(questions.at_start || questions.rounds_go_on) || session.handing_back || session.ending)
        return;  // nothing more is asked once the terminal is being handed back
    if (awaiting_answers(session))
        return;
    const std::string round = probe_next_round(questions.probe, session.input.answers);
    if (questions.probe.round != PaletteProbe::Round::decided) {
        send_round(session, round, now);
        return;
    }
    const bool at_start = questions.at_start;
    questions.at_start = false;
    questions.rounds_go_on = false;
    take_result(session, at_start, now);
}

bool questions_unanswered(const TerminalSession& session)
{
    return awaiting_answers(session);
}

std::optional<SessionTime> questions_awaited_until(const TerminalSession& session)
{
    const QuestionRounds& questions = session.questions;
    if (!questions.at_start || !awaiting_answers(session))
        return std::nullopt;
    const auto answer_time = flow_answer_time(session.window).value_or(std::chrono::milliseconds(0));
    return questions.round_sent_at + std::max<SessionTime::duration>(least_answer_wait, answer_time);
}

void questions_no_longer_awaited(TerminalSession& session)
{
    QuestionRounds& questions = session.questions;
    if (!questions.at_start)
        return;
    questions.at_start = false;
    questions.rounds_go_on = true;  // its answers may come yet
}

std::string_view questions_restore_meanwhile(const TerminalSession& session)
{
    const QuestionRounds& questions = session.questions;
    return questions.rounds_go_on ? std::string_view(questions.probe.restore_meanwhile) : std::string_view();
}
