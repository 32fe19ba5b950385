// The hand-back at a stop or the end, as phases the device waits through:
// the bytes drain, the answers still due come, or what the terminal did not
// take in time is thrown away and the reset goes again.
#include "terminal/session/hand_back_grace.h"
#include "terminal/session/terminal_session.h"

namespace {

using Phase = HandBack::Phase;

constexpr std::chrono::milliseconds hand_back_grace{hand_back_grace_ms};
constexpr std::chrono::milliseconds reset_grace{reset_grace_ms};
// The answers still to come are waited for at most this long: a terminal
// that answers later still reaches the shell.
constexpr std::chrono::seconds longest_answer_wait{3};

// The hand-back is over: what the program had changed of the terminal is
// its own again, whatever is still to go thrown away when `drop`.
void handed_back(TerminalSession& session, bool drop)
{
    if (drop)
        queue_drop(session.queue);
    session.hand_back.phase = Phase::none;
    session.handing_back = false;
    writer_given_back(session.writer);
    session.size_request = SizeRequest{};
    session_follow_fault_end(session);
}

// A terminal that has answered nothing yet is given this long from the
// last question or request to answer them, once the end has come: longer
// than start-up's wait, as its answers still reach the shell after that.
constexpr std::chrono::seconds first_answers_wait{1};

// Answers are still to come: to the status requests or to a round of
// questions.
bool answers_outstanding(const TerminalSession& session)
{
    return flow_awaits_answer(session.window) || questions_unanswered(session);
}

// Until when the answers still to come are waited for: twice as long as
// the link's pace says they take (the wait ends as soon as they are in,
// and the pace is an estimate); before the first answer, a second from the
// last question or request.
std::optional<SessionTime> answers_awaited_until(const TerminalSession& session, SessionTime now)
{
    const FlowWindow& window = session.window;
    if (!answers_outstanding(session))
        return std::nullopt;
    if (window.answers == 0) {
        SessionTime last_asked = session.questions.round_sent_at;
        if (window.unanswered > 0)
            last_asked = std::max(last_asked, flow_newest_request_at(window));
        return std::max(now, last_asked + first_answers_wait);
    }
    if (!flow_answering(window, now))
        return std::nullopt;  // silent for long: nothing more is coming
    SessionTime due = flow_answers_due_by(window, now).value_or(now);
    if (questions_unanswered(session))
        due = std::max(due, flow_answer_expected_by(window, now).value_or(now));
    return now + 2 * (due - now);
}

// Its bytes have gone: the answers still to come, as long as the link's
// pace says they take, so that none reaches the shell as if typed.
void await_answers(TerminalSession& session, SessionTime now)
{
    const std::optional<SessionTime> until = answers_awaited_until(session, now);
    if (!until || *until <= now) {
        handed_back(session, false);
        return;
    }
    session.hand_back.phase = Phase::awaiting_answers;
    session.hand_back.until = std::min(*until, now + longest_answer_wait);
}

}  // namespace

void session_hand_back(TerminalSession& session, std::string_view message_line, SessionTime now)
{
    session_add(session, questions_restore_meanwhile(session), now);
    session.handing_back = true;
    const ConsoleFrame& frame = session.shown_frame;
    if (session_screen_shown(session))
        writer_draw_to_leave(session.writer, frame.cells, frame.palette, frame.cursor);
    writer_leave(session.writer);
    writer_message_line(session.writer, message_line);
    // No request goes with the end: its answer could only come after it.
    session_queue_writer_output(session, now);
    queue_forget_frame(session.queue);
    session.frame_held = false;
    session.hand_back.phase = Phase::draining;
    session.hand_back.until = now + hand_back_grace;
    session.hand_back.message_line.assign(message_line);
    session.hand_back.terminal_holds = 0;
    hand_back_moves_on(session, now);
}

void hand_back_moves_on(TerminalSession& session, SessionTime now)
{
    HandBack& hand_back = session.hand_back;
    const bool drained = queue_empty(session.queue) && hand_back.terminal_holds == 0;
    const bool late = now >= hand_back.until;
    switch (hand_back.phase) {
    case Phase::none:
    case Phase::flush_wanted:
        return;
    case Phase::draining:
        if (drained || session.gone)
            await_answers(session, now);
        else if (late)
            hand_back.phase = Phase::flush_wanted;
        return;
    case Phase::resending:
        if (drained || late || session.gone)
            handed_back(session, true);
        return;
    case Phase::awaiting_answers:
        if (late || session.gone || !answers_outstanding(session))
            handed_back(session, false);
        return;
    }
}

bool session_handing_back(const TerminalSession& session)
{
    return session.handing_back;
}

std::optional<SessionTime> session_hand_back_until(const TerminalSession& session)
{
    if (session.hand_back.phase == Phase::none || session.hand_back.phase == Phase::flush_wanted)
        return std::nullopt;
    return session.hand_back.until;
}

bool session_awaits_last_answers(const TerminalSession& session)
{
    return session.hand_back.phase == Phase::awaiting_answers;
}

void session_terminal_holds(TerminalSession& session, std::size_t bytes, SessionTime now)
{
    session.hand_back.terminal_holds = bytes;
    hand_back_moves_on(session, now);
}

bool session_wants_output_flushed(const TerminalSession& session)
{
    return session.hand_back.phase == Phase::flush_wanted;
}

void session_output_flushed(TerminalSession& session, SessionTime now)
{
    queue_drop(session.queue);
    session.hand_back.terminal_holds = 0;
    // The requests thrown away are never answered; those the terminal took
    // before it stopped may be, and are passed over.
    flow_forget(session.window);
    writer_cancel_and_leave(session.writer);
    writer_message_line(session.writer, session.hand_back.message_line);
    session_queue_writer_output(session, now);
    session.hand_back.phase = Phase::resending;
    session.hand_back.until = now + reset_grace;
    hand_back_moves_on(session, now);
}

std::optional<SessionTime> session_answers_due_by(const TerminalSession& session, SessionTime now)
{
    if (session.window.unanswered == 0 || !flow_answering(session.window, now))
        return std::nullopt;
    return flow_answer_expected_by(session.window, now);
}
