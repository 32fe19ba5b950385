#include "terminal/tty/wait_loop.h"

#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <ctime>

#include "console/console_device.h"
#include "console/delay_timeline.h"
#include "terminal/tty/terminal_signals.h"
#include "terminal/tty/terminal_tty.h"

namespace {

using Clock = std::chrono::steady_clock;

// Most bytes taken from the terminal in one look at it, so that a flood of
// input cannot keep the program from its screen; at the end, far more than
// the terminal's queues hold of what was typed (more is a flood).
constexpr std::size_t max_input_at_once = 4096;
constexpr std::size_t max_input_at_end = 128 * 1024;

// The device's state: the session, and where the last delay ended (each
// delay runs on from there, so the time spent drawing between delays is
// absorbed rather than added).
TerminalSession session{};
DelayTimeline<Clock::time_point> timeline{};

timespec time_left(Clock::time_point deadline)
{
    const auto left = std::max(Clock::duration::zero(), deadline - Clock::now());
    const auto left_ns = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
    timespec timeout{};
    timeout.tv_sec = static_cast<std::time_t>(left_ns / 1'000'000'000);
    timeout.tv_nsec = static_cast<long>(left_ns % 1'000'000'000);
    return timeout;
}

// The session's bytes, as many as the terminal takes now.
void write_pending()
{
    while (session_output_pending(session) && !tty_gone()) {
        const std::size_t taken = tty_write(session_unsent(session));
        if (tty_gone())
            session_terminal_gone(session);
        else if (taken == 0)
            return;  // the next wait watches for room
        else
            session_taken(session, taken, Clock::now());
    }
}

void push_keys()
{
    for (const char code : chain_keys(session.input))
        console_push_key(static_cast<std::uint8_t>(code));
    chain_keys_taken(session.input);
}

// One read of what the terminal has sent; the number of bytes read.
std::size_t read_input()
{
    char buffer[256];
    const std::size_t count = tty_read(buffer, sizeof buffer);
    if (count == 0) {
        end_if_terminal_gone();
        return 0;
    }
    // As soon after the key as the program can: the modifiers held now.
    const std::optional<std::uint8_t> shift_state = tty_console_shift_state();
    session_read(session, std::string_view(buffer, count), shift_state, Clock::now());
    carry_out();
    return count;
}

// What the terminal has sent by now, read without waiting, up to `most`
// bytes, and while the console's queue has room where `mind_room`.
void read_what_waits(std::size_t most, bool mind_room)
{
    for (std::size_t taken = 0;
         taken < most && (!mind_room || chain_has_room(session.input)) && !tty_gone() && tty_input_waiting();) {
        const std::size_t bytes = read_input();
        if (bytes == 0)
            break;
        taken += bytes;
    }
}

// While the session waits (at start-up, on resuming) for answers or for the
// terminal to grow; keys typed meanwhile are kept, answers that come later
// are still picked out.
void wait_while_starting()
{
    while (const std::optional<SessionTime> until = session_starting_until(session, Clock::now())) {
        const bool questions_out = questions_awaited_until(session).has_value();
        const std::optional<SessionTime> cut_short = questions_out ? session_cut_short_deadline(session) : std::nullopt;
        if (wait_round(earlier(until, cut_short), questions_out))
            read_input();
        if (questions_out) {
            session_end_cut_short(session, Clock::now());  // a lone Esc typed meanwhile is an Esc
            carry_out();
        }
    }
}

void resume()
{
    take_continued();
    tty_enter_raw_mode();
    session_resumed(session, tty_size(), Clock::now());
    carry_out();
    wait_while_starting();
    session_draw_everything_again(session, Clock::now());
    carry_out();
    timeline_stop(timeline);  // the time stopped is not caught up
}

void suspend()
{
    hand_back_terminal({});
    tty_leave_raw_mode();
    stop_until_continued();
    resume();
}

}  // namespace

TerminalSession& device_session()
{
    return session;
}

SessionTime time_now()
{
    return Clock::now();
}

void carry_out()
{
    write_pending();
    push_keys();
    if (session.fault_end_changed) {
        set_fault_end(session.fault_end);
        session.fault_end_changed = false;
    }
}

void act_on_signals()
{
    signals_drain_wake_pipe();
    if (tty_ending())
        return;  // already on the way out
    if (const int signal_number = end_signal_noted(); signal_number != 0)
        console_end(128 + signal_number);
    if (session_handing_back(session))
        return;  // the rest waits for the terminal to be the program's again
    if (take_stop_request())
        suspend();
    if (take_continued())  // continued after a stop that was not ours: the screen may be lost
        resume();
    if (take_resize())
        session_resized(session, tty_size(), Clock::now());
    carry_out();
}

bool wait_round(std::optional<SessionTime> deadline, bool watch_input, int room_fd)
{
    deadline = earlier(deadline, session_next_chance(session, Clock::now()));  // a frame waiting for the link
    constexpr short gone = POLLHUP | POLLERR | POLLNVAL;
    pollfd fds[4] = {
        {signals_wake_fd(), POLLIN, 0},
        {tty_input_fd(), static_cast<short>(watch_input ? POLLIN : 0), 0},  // a hang-up shows either way
        {tty_output_fd(), static_cast<short>(session_output_pending(session) ? POLLOUT : 0), 0},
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
        write_pending();
    session_tick(session, Clock::now());
    carry_out();
    end_if_terminal_gone();
    return watch_input && (fds[1].revents & POLLIN) != 0;
}

void start_session(const SessionStart& start, const ConsoleFrame& frame)
{
    session_start(session, start, frame, Clock::now());
    carry_out();
    wait_while_starting();
    session_started(session, Clock::now());
    carry_out();
}

void take_waiting_input()
{
    session_end_cut_short(session, Clock::now());
    read_what_waits(max_input_at_once, true);
    session_end_cut_short(session, Clock::now());
    carry_out();
}

void discard_input()
{
    tty_flush_input();
    chain_discard(session.input);
}

// What the terminal still holds was typed after every key the program
// took: it is taken too, so that the keys go back in the order typed.
void put_back_unread_keys()
{
    read_what_waits(max_input_at_end, false);
    session_end_cut_short(session, Clock::now());
    carry_out();
    tty_put_back(chain_bytes_to_hand_back(session.input, console_waiting_keys().size(), tty_input_queue_size));
}

void delay_on_timeline(int delay_ms)
{
    const Clock::time_point deadline = timeline_deadline(timeline, Clock::now(), delay_ms);
    act_on_signals();
    while (Clock::now() < deadline)
        if (wait_round(deadline, chain_has_room(session.input) && session_screen_shown(session)))
            take_waiting_input();
}

void stop_timeline()
{
    timeline_stop(timeline);
}

void hand_back_terminal(std::string_view message_line)
{
    if (tty_gone())
        return;
    session_hand_back(session, message_line, Clock::now());
    carry_out();
    while (session_handing_back(session)) {
        // A terminal that has stopped reading holds the hand-back in the
        // kernel's queue: it has not drained, and is looked at again soon.
        const std::size_t held = tty_output_queued();
        session_terminal_holds(session, held, Clock::now());
        if (!session_handing_back(session))
            break;
        if (session_wants_output_flushed(session)) {
            tty_flush_output();
            session_output_flushed(session, Clock::now());
            carry_out();
            continue;
        }
        // Keys typed while the last answers are awaited are taken as any others.
        const bool answers = session_awaits_last_answers(session);
        std::optional<SessionTime> until = session_hand_back_until(session);
        if (held > 0)
            until = earlier(until, Clock::now() + std::chrono::milliseconds(10));
        if (wait_round(until, answers && chain_has_room(session.input)))
            take_waiting_input();
    }
}
