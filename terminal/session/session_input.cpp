// What comes from the terminal, through the input chain: the answers pace
// the output and move the questions on; the rest are keys.
#include "terminal/session/terminal_session.h"

void session_read(TerminalSession& session, std::string_view bytes, std::optional<std::uint8_t> shift_state,
                  SessionTime now)
{
    const AnswersCame came = chain_feed(session.input, bytes, shift_state, now);
    for (int k = 0; k < came.status_answers; ++k)
        flow_answered(session.window, now);
    if (came.status_answers > 0)
        session_tick(session, now);
    if (came.attributes_came)
        questions_answered(session, now);
}

void session_end_cut_short(TerminalSession& session, SessionTime now)
{
    chain_end_cut_short(session.input, now);
}

std::optional<SessionTime> session_cut_short_deadline(const TerminalSession& session)
{
    return chain_cut_short_deadline(session.input);
}
