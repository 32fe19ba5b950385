#include "terminal/tty/wait_loop.h"

#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <ctime>

#include "console/console_device.h"
#include "console/delay_timeline.h"
#include "terminal/session/colour_questions.h"
#include "terminal/session/terminal_input.h"
#include "terminal/session/terminal_output.h"
#include "terminal/tty/terminal_signals.h"
#include "terminal/tty/terminal_tty.h"

namespace {

using Clock = std::chrono::steady_clock;

// How long the terminal has at least to answer each round of questions at
// start-up; more where the round trip measured takes longer.
constexpr Clock::duration least_answer_wait = std::chrono::milliseconds(300);

// Where the last delay ended; each delay runs on from there, so the time
// spent drawing between delays is absorbed rather than added.
DelayTimeline<Clock::time_point> timeline{};
Clock::time_point room_asked_at{};

timespec time_left(Clock::time_point deadline)
{
    const auto left = std::max(Clock::duration::zero(), deadline - Clock::now());
    const auto left_ns = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
    timespec timeout{};
    timeout.tv_sec = static_cast<std::time_t>(left_ns / 1'000'000'000);
    timeout.tv_nsec = static_cast<long>(left_ns % 1'000'000'000);
    return timeout;
}

// Sends what is pending until it has gone or the deadline has passed.
bool drain_until(Clock::time_point deadline)
{
    output_send_pending_bytes();
    while (output_pending() && !tty_gone() && Clock::now() < deadline)
        wait_round(deadline, false);
    return !output_pending();
}

void resume()
{
    take_continued();
    output_forget_answers();  // the shell may have read them meanwhile
    tty_enter_raw_mode();
    output_take_size(tty_size());
    ask_for_room();  // given back its size at the stop, it is asked again
    wait_for_room();
    output_draw_everything_again();
    timeline_stop(timeline);  // the time stopped is not caught up
}

void suspend()
{
    hand_back_terminal({});
    tty_leave_raw_mode();
    stop_until_continued();
    resume();
}

// The answers still to come are read before the terminal is the shell's
// again, so that none reaches the shell as if typed; keys typed meanwhile
// are taken as any others. As long as the link's pace says they take, at
// most a second.
void await_last_answers()
{
    const std::optional<Clock::time_point> expected = output_answered_by();
    if (!expected)
        return;
    const Clock::time_point deadline = std::min(*expected, Clock::now() + std::chrono::seconds(1));
    while (output_answered_by() && Clock::now() < deadline)
        if (wait_round(deadline, input_has_room()))
            input_take_waiting();
}

}  // namespace

void act_on_signals()
{
    signals_drain_wake_pipe();
    if (tty_ending())
        return;  // already on the way out
    if (const int signal_number = end_signal_noted(); signal_number != 0)
        console_end(128 + signal_number);
    if (output_handing_back())
        return;  // the rest waits for the terminal to be the program's again
    if (take_stop_request())
        suspend();
    if (take_continued())  // continued after a stop that was not ours: the screen may be lost
        resume();
    if (take_resize() && output_take_size(tty_size()))
        output_draw_everything_again();
}

// The earlier of two moments; none stands for never.
std::optional<Clock::time_point> earlier(std::optional<Clock::time_point> a, std::optional<Clock::time_point> b)
{
    if (!a || !b)
        return a ? a : b;
    return std::min(*a, *b);
}

bool wait_round(std::optional<Clock::time_point> deadline, bool watch_input, int room_fd)
{
    deadline = earlier(deadline, output_next_chance());  // a frame waiting for the link
    constexpr short gone = POLLHUP | POLLERR | POLLNVAL;
    pollfd fds[4] = {
        {signals_wake_fd(), POLLIN, 0},
        {tty_input_fd(), static_cast<short>(watch_input ? POLLIN : 0), 0},  // a hang-up shows either way
        {tty_output_fd(), static_cast<short>(output_pending() ? POLLOUT : 0), 0},
        {room_fd, POLLOUT, 0},  // poll passes over a negative fd
    };
    const timespec timeout = deadline ? time_left(*deadline) : timespec{};
    int ready = ppoll(fds, 4, deadline ? &timeout : nullptr, nullptr);
    if (ready < 0 && errno == EINTR)  // a signal came: what else is ready counts in this round too
        ready = poll(fds, 4, 0);
    if (ready <= 0)
        for (pollfd& fd : fds)
            fd.revents = 0;
    act_on_signals();
    if (((fds[1].revents | fds[2].revents) & gone) != 0)
        tty_note_gone();
    if ((fds[2].revents & POLLOUT) != 0)
        output_send_pending();
    output_send_when_due();
    end_if_terminal_gone();
    return watch_input && (fds[1].revents & POLLIN) != 0;
}

void send_questions(std::string_view questions)
{
    output_request_status();  // its answer comes first: the round trip, for the wait
    output_add(questions);
    output_send_pending_bytes();
    input_await_answers();
}

bool ask_terminal(std::string_view questions)
{
    const Clock::time_point sent_at = Clock::now();
    send_questions(questions);
    for (;;) {
        const Clock::duration answer_time = output_answer_time().value_or(std::chrono::milliseconds(0));
        const Clock::time_point deadline = sent_at + std::max(least_answer_wait, answer_time);
        if (!input_awaiting_answers() || Clock::now() >= deadline)
            break;
        const auto cut_short = input_cut_short_deadline();
        if (wait_round(cut_short ? std::min(*cut_short, deadline) : deadline, true))
            input_read();
        input_end_key_cut_short();  // a lone Esc typed meanwhile is an Esc
    }
    return !input_awaiting_answers();
}

void ask_for_room()
{
    if (output_ask_for_room())
        room_asked_at = Clock::now();
}

void wait_for_room()
{
    // A terminal that grows says so with a new size, a round trip away.
    const Clock::duration answer_time = output_answer_time().value_or(std::chrono::milliseconds(0));
    const Clock::time_point deadline = room_asked_at + std::max(least_answer_wait, answer_time);
    while (output_awaits_room() && Clock::now() < deadline)
        wait_round(deadline, false);
}

void delay_on_timeline(int delay_ms)
{
    const Clock::time_point deadline = timeline_deadline(timeline, Clock::now(), delay_ms);
    act_on_signals();
    while (Clock::now() < deadline)
        if (wait_round(deadline, input_has_room() && output_screen_shown()))
            input_take_waiting();
}

void stop_timeline()
{
    timeline_stop(timeline);
}

void hand_back_terminal(std::string_view message_line)
{
    if (tty_gone())
        return;
    output_add(questions_restore_meanwhile());
    output_hand_back(message_line);
    if (drain_until(Clock::now() + std::chrono::milliseconds(hand_back_grace_ms)) || tty_gone()) {
        await_last_answers();
        output_handed_back(false);
        return;
    }
    output_cut_short(message_line);
    drain_until(Clock::now() + std::chrono::milliseconds(reset_grace_ms));
    output_handed_back(true);
}
