/*
 * Runs a terminal session against a simulated far terminal, on a clock that stands still except
 * inside run_until. Calls hand the session a frame or an event, and carry_out moves what it wrote
 * into the outward link. run_until then alternates deliver, which moves all that is due at this
 * instant, with a jump to the time next_event gives. The far screen's answers wait in
 * late_answers_ before they enter the link back. A start comes first and end last, after which
 * returning bytes no longer reach the session.
 */
#include "tests/session/session_rig.h"

#include <algorithm>
#include <stdexcept>

namespace {

// Far more steps than any job takes: a rig that goes round without time
// moving is a fault of the session's deadlines.
constexpr long most_steps = 20'000'000;

}  // namespace

// The link is built from plan_, not from far_end, which has been moved from by then; this relies
// on plan_ being declared before link_.
SessionRig::SessionRig(FarEnd far_end) : plan_(std::move(far_end)), link_(plan_.link)
{
    screen_ = std::make_unique<EmulatorScreen>(
        plan_.columns, plan_.rows,
        EmulatorScreen::Listener{[this](std::string_view own) { answer(own_answer_through(responders_, own)); },
                                 [this](const ControlSequence& sequence) {
                                     answer(answers_to(responders_, sequence));
                                 }});
    switch (plan_.answers) {
    case FarEnd::Answers::nothing:
        responders_.push_back(std::make_unique<SilentResponder>());
        break;
    case FarEnd::Answers::attributes:
        break;
    case FarEnd::Answers::palette:
        responders_.push_back(std::make_unique<PaletteResponder>(screen_->own_palette(), xterm_palette_ways,
                                                                 [this](int entry, const Rgb& colour) {
                                                                     screen_->set_palette_entry(entry, colour);
                                                                 }));
        responders_.push_back(std::make_unique<VersionResponder>("XTerm(388)"));
        break;
    }
    // Far from the clock's zero, which the session takes for "never".
    started_ = now_ = SessionTime{} + std::chrono::hours(1);
}

SessionRig::~SessionRig() = default;

void SessionRig::answer(std::string_view bytes)
{
    if (bytes.empty())
        return;
    // The terminal's delay comes on top of the link's: answers 200 ms late over a 50 ms path reach
    // the session 250 ms after the question reached the screen, if no bottleneck holds them. Typed
    // keys skip this wait and can arrive before an older answer.
    late_answers_.emplace_back(now_ + plan_.answers_late, std::string(bytes));
}

// What the session made goes out at once, as sshd drains the terminal;
// its keys are kept.
void SessionRig::carry_out()
{
    while (session_output_pending(session_)) {
        // This is a view that owns nothing, so its bytes are copied to written_ and the link
        // before the session is told they are taken.
        const std::string_view bytes = session_unsent(session_);
        written_ += bytes;
        link_.out.send(bytes, now_);
        session_taken(session_, bytes.size(), now_);
    }
    keys_ += chain_keys(session_.input);
    chain_keys_taken(session_.input);
    session_.fault_end_changed = false;
}

// The order lets a question be answered within one pass: feeding the screen may queue an answer,
// an answer already due enters the link back, and on a link without delay the session reads it at
// the same instant. What the session writes in reply leaves in carry_out and is seen by the next
// pass.
void SessionRig::deliver()
{
    if (far_reading_) {
        const std::string arrived = link_.out.take_arrived(now_);
        if (!arrived.empty())
            screen_->feed(whole_strings_.take(arrived));
    }
    for (auto late = late_answers_.begin(); late != late_answers_.end();) {
        if (late->first > now_) {
            ++late;
            continue;
        }
        link_.back.send(late->second, now_);
        late = late_answers_.erase(late);
    }
    const std::string back = link_.back.take_arrived(now_);
    if (!back.empty()) {
        if (ended_)
            after_end_ += back;
        else
            session_read(session_, back, std::nullopt, now_);
    }
    if (!ended_) {
        session_tick(session_, now_);
        session_end_cut_short(session_, now_);
        if (waiting_for_key_)
            session_probe(session_, now_);
        if (session_wants_output_flushed(session_))
            session_output_flushed(session_, now_);  // the pseudo-terminal held nothing: sshd took it all
    }
    carry_out();
}

std::optional<SessionTime> SessionRig::next_event() const
{
    std::optional<SessionTime> next = link_.back.next_arrival();
    // While the far end does not read, its arrivals are left out: they would stay due, and the
    // clock would stand still until the step limit throws.
    if (far_reading_)
        next = earlier(next, link_.out.next_arrival());
    for (const auto& late : late_answers_)
        next = earlier(next, late.first);
    if (!ended_) {
        next = earlier(next, session_next_chance(session_, now_));
        next = earlier(next, session_cut_short_deadline(session_));
        next = earlier(next, session_hand_back_until(session_));
        next = earlier(next, session_starting_until(session_, now_));
        if (waiting_for_key_)
            next = earlier(next, session_probe_due_at(session_, now_));
    }
    return next;
}

template <typename Done>
bool SessionRig::run_until(SessionTime until, Done done)
{
    // Delivery comes before both tests, so an event falling exactly on `until` still counts, and a
    // call with no time to pass still makes one pass.
    for (long step = 0; step < most_steps; ++step) {
        deliver();
        if (done())
            return true;
        if (now_ >= until)
            return false;
        const std::optional<SessionTime> next = next_event();
        // With now at 100 ms and `until` at 150, an event at 180 moves the clock to 150, one at
        // 120 to 120, and an overdue one at 90 leaves it at 100 for another pass. With no event
        // the clock goes straight to `until`.
        now_ = std::clamp(next.value_or(until), now_, until);
    }
    throw std::runtime_error("the session rig went round without time moving");
}

void SessionRig::begin_start(const ConsoleFrame& frame)
{
    SessionStart start{};
    start.environment.term = plan_.term;
    start.environment.colorterm = plan_.colorterm;
    start.size = {plan_.columns, plan_.rows};
    session_start(session_, start, frame, now_);
    carry_out();
}

void SessionRig::start(const ConsoleFrame& frame)
{
    begin_start(frame);
    run_until(now_ + std::chrono::seconds(30), [&] { return !session_starting_until(session_, now_); });
    session_started(session_, now_);
    carry_out();
    // One pass at the same instant, after carry_out has filled the link: without link delay the
    // far screen has the frame on return, otherwise time must pass first.
    deliver();
}

void SessionRig::present(const ConsoleFrame& frame)
{
    session_present(session_, frame, now_);
    carry_out();
    deliver();
}

void SessionRig::bell(const ConsoleFrame& frame)
{
    session_bell(session_, frame, now_);
    carry_out();
    deliver();
}

void SessionRig::pass(Milliseconds time)
{
    run_until(now_ + time, [] { return false; });
}

bool SessionRig::wait_for_key(Milliseconds at_most)
{
    // play types the key before it calls this, but the bytes are still in the link until run_until
    // delivers them, so forgetting earlier keys here cannot lose the new one.
    chain_forget_keys_read(session_.input);
    waiting_for_key_ = true;
    // Keys pushed are counted, not keys still waiting, because carry_out has already moved those
    // into keys_ when this test runs.
    const bool pushed = run_until(now_ + at_most, [&] { return chain_keys_pushed(session_.input) > 0; });
    waiting_for_key_ = false;
    return pushed;
}

void SessionRig::type(std::string_view bytes)
{
    link_.back.send(bytes, now_);
}

void SessionRig::end(const ConsoleFrame& frame, std::string_view message_line)
{
    session_end_begins(session_);
    session_note_frame(session_, frame);
    session_hand_back(session_, message_line, now_);
    carry_out();
    run_until(now_ + std::chrono::seconds(30), [&] { return !session_handing_back(session_); });
    handed_back_at_ = now_;

    // Set only after the wait, since the session must still read the terminal's answers while it
    // hands back. From here deliver collects arriving bytes in after_end_ instead.
    ended_ = true;
}

std::string SessionRig::left_for_the_shell(Milliseconds time)
{
    run_until(now_ + time, [] { return false; });
    return after_end_;
}

void SessionRig::play(const RecordedJob& job)
{
    bool started = false;
    for (const JobStep& step : job.steps) {
        switch (step.kind) {
        case JobStep::Kind::present:
            if (!started)
                start(step.frame);
            else
                present(step.frame);
            started = true;
            break;
        case JobStep::Kind::delay:
            pass(Milliseconds(step.delay_ms));
            break;
        case JobStep::Kind::key_read:
            // A step holds the code alone, so the scan code is 0 here and a step with key 0 throws
            // invalid_argument.
            type(terminal_bytes_of_key(step.key));
            if (!wait_for_key(std::chrono::seconds(60)))
                throw std::runtime_error("a key typed at the far end never reached the session");
            break;
        case JobStep::Kind::bell:
            bell(step.frame);
            break;
        }
    }
    end(job.last_frame, job.message_line);
}

std::string terminal_bytes_of_key(std::uint8_t code, std::uint8_t scan_code)
{
    if (code != 0)
        return std::string(1, static_cast<char>(code));
    switch (scan_code) {
    case 72:
        return "\x1b[A";
    case 80:
        return "\x1b[B";
    default:
        throw std::invalid_argument("no terminal bytes for that scan code");
    }
}
