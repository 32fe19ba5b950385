#include "terminal/session/flow_window.h"

#include <algorithm>
#include <cmath>

namespace {

using Milliseconds = std::chrono::duration<double, std::milli>;

// A terminal silent this long after its answer was due has no window.
constexpr double silent_after_ms = 2000;
// Throughput is measured over answers at least this far apart, so that
// answers that come together (a terminal that reads several frames at
// once) make no rate of their own.
constexpr double shortest_sample_ms = 10;
// The window before the throughput is known, and while every frame has
// been carried too soon to time the link by.
constexpr double first_window_bytes = 4096;
constexpr double fast_link_window_bytes = 16384;
// A frame this big carried in under 10 ms: the link is fast (100 KB/s or more).
constexpr double fast_frame_bytes = 1024;
constexpr double fast_link_bytes_per_ms = 100;
// Until the throughput is measured, when an answer is due is reckoned at
// this pace (4,800 baud), the slowest a terminal is read over.
constexpr double slowest_bytes_per_ms = 0.48;
// A request going with no more bytes than this is alone: it times the path.
constexpr std::size_t lone_request_bytes = 64;
// The path is probed at most this often.
constexpr double probe_every_ms = 1000;
// Bytes sent this soon after the link would have carried all before them
// still keep it busy (the device's own wake-up).
constexpr double send_slack_ms = 3;
// An answer is late this long after its predicted arrival at the least;
// more where answers have come that far from their predictions.
constexpr double least_lateness_ms = 10;
// A throughput measured rises at most this much an answer.
constexpr double greatest_rise = 2;

double ms_between(FlowTime from, FlowTime to)
{
    return std::chrono::duration_cast<Milliseconds>(to - from).count();
}

FlowTime after_ms(FlowTime from, double ms)
{
    return from + std::chrono::duration_cast<FlowTime::duration>(Milliseconds(ms));
}

const FlowSend& send_at(const FlowWindow& window, std::size_t k)
{
    return window.sends[(window.first_send + k) % window.sends.size()];
}

// Bytes that went; where there is no room for their record, they are taken
// as having gone with the bytes before them.
void note_send(FlowWindow& window, FlowTime now)
{
    if (window.send_count == window.sends.size()) {
        window.sends[(window.first_send + window.send_count - 1) % window.sends.size()].bytes_through =
            window.bytes_sent;
        return;
    }
    window.sends[(window.first_send + window.send_count) % window.sends.size()] = {window.bytes_sent, now};
    ++window.send_count;
}

void drop_sends_through(FlowWindow& window, std::uint64_t bytes_through)
{
    while (window.send_count > 0 && send_at(window, 0).bytes_through <= bytes_through) {
        window.first_send = (window.first_send + 1) % window.sends.size();
        --window.send_count;
    }
}

double in_flight(const FlowWindow& window)
{
    return static_cast<double>(window.bytes_sent - window.bytes_answered);
}

FlowTime silent_at(const FlowWindow& window)
{
    return after_ms(window.request.due_at, silent_after_ms);
}

std::optional<double> answer_time_ms(const FlowWindow& window)
{
    if (window.answers == 0)
        return std::nullopt;
    return window.smoothed_rtt_ms + 4 * window.rtt_variation_ms;
}

// When the link will have carried what went: as predicted where the
// throughput is known; otherwise at a fast link's pace where frames have
// been carried too soon to time, at the slowest's where nothing is known.
FlowTime carried_by(const FlowWindow& window, FlowTime now)
{
    if (window.bytes_per_ms > 0)
        return std::max(window.busy_until, now);
    const double pace = window.carries_fast ? fast_link_bytes_per_ms : slowest_bytes_per_ms;
    return after_ms(now, in_flight(window) / pace);
}

double lateness_margin_ms(const FlowWindow& window)
{
    return std::max(least_lateness_ms, 4 * window.lateness_ms);
}

FlowTime late_at(const FlowWindow& window)
{
    return after_ms(window.request.arrives_at, lateness_margin_ms(window));
}

bool answer_late(const FlowWindow& window, FlowTime now)
{
    return window.unanswered > 0 && window.request.arrival_known && now >= late_at(window);
}

void expire_stale(FlowWindow& window, FlowTime now)
{
    if (window.stale && now >= after_ms(window.stale_due_at, silent_after_ms))
        window.stale = false;
}

// RFC 6298's estimators.
void take_rtt_sample(FlowWindow& window, double rtt_ms)
{
    if (window.answers == 0) {
        window.smoothed_rtt_ms = rtt_ms;
        window.rtt_variation_ms = rtt_ms / 2;
        return;
    }
    window.rtt_variation_ms = 0.75 * window.rtt_variation_ms + 0.25 * std::abs(window.smoothed_rtt_ms - rtt_ms);
    window.smoothed_rtt_ms = 0.875 * window.smoothed_rtt_ms + 0.125 * rtt_ms;
}

// The bytes that went with the request, after those before it.
double request_own_bytes(const FlowWindow& window)
{
    std::uint64_t before = window.bytes_answered;
    for (std::size_t k = 0; k < window.send_count; ++k)
        if (send_at(window, k).bytes_through < window.request.bytes_through)
            before = send_at(window, k).bytes_through;
    return static_cast<double>(window.request.bytes_through - before);
}

// The least round trip: what a lone request sent with nothing in flight
// took, higher or lower (the path may have grown longer). A round trip
// shorter than it, of any request, shows the path has grown shorter: less
// the request's own bytes, at the throughput (which is never above the
// link's), it is an upper bound of the path's delay.
void take_least_rtt(FlowWindow& window, double rtt_ms)
{
    if (window.request.probe || window.answers == 0) {
        window.least_rtt_ms = rtt_ms;
    } else if (rtt_ms < window.least_rtt_ms) {
        const double own_ms = window.bytes_per_ms > 0 ? request_own_bytes(window) / window.bytes_per_ms : 0;
        window.least_rtt_ms = std::max(0.0, rtt_ms - own_ms);
    }
}

// How far answers come from their predictions, as the round trip's
// variation, each taken at most as far as the margin it was judged by: an
// answer far later than that says the link carries less, not that answers
// vary more.
void take_lateness(FlowWindow& window, FlowTime now)
{
    if (!window.request.arrival_known)
        return;
    const double off_ms = std::abs(ms_between(window.request.arrives_at, now));
    window.lateness_ms = 0.75 * window.lateness_ms + 0.25 * std::min(off_ms, lateness_margin_ms(window));
}

// Whether a link carrying `bytes_per_ms` from `from` would have had every
// byte that went after the spell's start before it had carried the ones
// before them: then it was busy all along, and the throughput is as
// measured. A lone request among them went because the link was taken as
// idle.
bool kept_busy(const FlowWindow& window, FlowTime from, double bytes_per_ms)
{
    std::uint64_t through = window.spell_start_bytes;
    for (std::size_t k = 0; k < window.send_count && through < window.request.bytes_through; ++k) {
        const FlowSend& send = send_at(window, k);
        if (send.bytes_through <= window.spell_start_bytes)
            continue;
        const double drained_ms = static_cast<double>(through - window.spell_start_bytes) / bytes_per_ms;
        if (send.sent_at > after_ms(from, drained_ms + send_slack_ms))
            return false;
        if (send.bytes_through - through <= lone_request_bytes && send.sent_at > from)
            return false;
        through = send.bytes_through;
    }
    return true;
}

FlowTime first_sent_after(const FlowWindow& window, std::uint64_t bytes_through, FlowTime otherwise)
{
    for (std::size_t k = 0; k < window.send_count; ++k)
        if (send_at(window, k).bytes_through > bytes_through)
            return send_at(window, k).sent_at;
    return otherwise;
}

double risen_to(const FlowWindow& window, double sample)
{
    return window.bytes_per_ms == 0 ? sample : std::min(sample, greatest_rise * window.bytes_per_ms);
}

// What the link carried at the least: the bytes that went at or after each
// send of the spell, carried between then (or when it had carried those
// before, if later) and this answer, in 10 ms at the least; and whether
// some 1 KB of them were carried too soon to time.
struct LeastCarried {
    double bytes_per_ms = 0;
    bool too_soon_to_time = false;
};

LeastCarried least_carried(const FlowWindow& window, FlowTime previous_done, FlowTime done)
{
    LeastCarried least{};
    std::uint64_t through = window.spell_start_bytes;
    for (std::size_t k = 0; k < window.send_count && through < window.request.bytes_through; ++k) {
        const FlowSend& send = send_at(window, k);
        if (send.bytes_through <= window.spell_start_bytes)
            continue;
        const double bytes = static_cast<double>(window.request.bytes_through - through);
        const double carrying_ms = ms_between(std::max(previous_done, send.sent_at), done);
        through = send.bytes_through;
        if (carrying_ms <= 0)
            continue;  // the path grew meanwhile: nothing to time by
        least.bytes_per_ms = std::max(least.bytes_per_ms, bytes / std::max(carrying_ms, shortest_sample_ms));
        least.too_soon_to_time = least.too_soon_to_time ||
                                 (carrying_ms < shortest_sample_ms && bytes >= fast_frame_bytes);
    }
    return least;
}

// The throughput from the bytes the link carried since the last answer
// timed: it began on them once it had carried those before (a least round
// trip, as it was then, before that answer came), or when they went if
// that was later, and had carried them a least round trip before this
// answer came. Where it was kept busy all along that is the
// throughput; where not, the link carried at least what went after each
// send in the time after it.
void measure_throughput(FlowWindow& window, FlowTime now)
{
    const FlowTime previous_done = window.spell_carried_at;
    const FlowTime done = after_ms(now, -window.least_rtt_ms);
    const FlowTime first_sent = first_sent_after(window, window.spell_start_bytes, previous_done);
    const FlowTime from = std::max(previous_done, first_sent);
    const double carrying_ms = ms_between(from, done);
    if (carrying_ms < shortest_sample_ms && first_sent <= previous_done)
        return;  // answers come together: the spell goes on from where it started
    const double bytes = static_cast<double>(window.request.bytes_through - window.spell_start_bytes);
    const LeastCarried least = least_carried(window, previous_done, done);
    if (carrying_ms >= shortest_sample_ms && kept_busy(window, from, bytes / carrying_ms))
        window.bytes_per_ms = risen_to(window, bytes / carrying_ms);
    else if (least.too_soon_to_time && window.bytes_per_ms == 0)
        window.carries_fast = true;  // too fast to time: no throughput of its own
    else
        window.bytes_per_ms = std::max(window.bytes_per_ms, risen_to(window, least.bytes_per_ms));
    window.spell_carried_at = done;
    window.spell_start_bytes = window.request.bytes_through;
}

// The link finished carrying what the answer was for a least round trip
// ago; what went after it follows at the throughput, none of it before it
// was sent.
void predict_busy_until(FlowWindow& window, FlowTime now)
{
    if (window.bytes_per_ms == 0) {
        window.busy_until = now;
        return;
    }
    FlowTime until = after_ms(now, -window.least_rtt_ms);
    std::uint64_t through = window.bytes_answered;
    for (std::size_t k = 0; k < window.send_count; ++k) {
        const FlowSend& send = send_at(window, k);
        until = after_ms(std::max(until, send.sent_at),
                         static_cast<double>(send.bytes_through - through) / window.bytes_per_ms);
        through = send.bytes_through;
    }
    window.busy_until = until;
}

void take_request(FlowWindow& window, std::size_t bytes, FlowTime now)
{
    FlowRequest& request = window.request;
    request.bytes_through = window.bytes_sent;
    request.sent_at = now;
    request.probe = bytes <= lone_request_bytes && window.bytes_answered + bytes == window.bytes_sent;
    request.arrival_known = window.bytes_per_ms > 0;
    request.arrives_at = after_ms(carried_by(window, now), window.least_rtt_ms);
    const std::optional<double> answer_ms = answer_time_ms(window);
    request.due_at = answer_ms ? after_ms(carried_by(window, now), *answer_ms) : now;
    window.unanswered = 1;
    if (request.probe) {
        window.probed_at = now;
        window.probed_through = window.bytes_sent;
    }
}

}  // namespace

bool flow_takes_request(const FlowWindow& window)
{
    return window.unanswered == 0 && !window.stale;
}

void flow_sent(FlowWindow& window, std::size_t bytes, bool ends_with_request, FlowTime now)
{
    expire_stale(window, now);
    window.bytes_sent += bytes;
    note_send(window, now);
    if (window.bytes_per_ms > 0) {
        const double carrying_ms = static_cast<double>(bytes) / window.bytes_per_ms;
        window.busy_until = after_ms(std::max(window.busy_until, now), carrying_ms);
    }
    if (ends_with_request && flow_takes_request(window))
        take_request(window, bytes, now);
}

void flow_answered(FlowWindow& window, FlowTime now)
{
    expire_stale(window, now);
    if (window.unanswered == 0) {
        window.stale = false;  // a forgotten request's answer, or one to nothing asked
        return;
    }
    if (now < silent_at(window) || window.answers == 0) {  // the first answer times the link, however late
        const double rtt_ms = std::max(0.0, ms_between(window.request.sent_at, now));
        take_rtt_sample(window, rtt_ms);
        take_least_rtt(window, rtt_ms);
        take_lateness(window, now);
        if (window.in_spell) {
            measure_throughput(window, now);
        } else {  // the spell begins with it
            window.spell_carried_at = after_ms(now, -window.least_rtt_ms);
            window.spell_start_bytes = window.request.bytes_through;
        }
        window.in_spell = true;
        ++window.answers;
    } else {
        window.in_spell = false;  // what the link did meanwhile is not known
    }
    window.unanswered = 0;
    window.bytes_answered = window.request.bytes_through;
    window.last_answer_at = now;
    drop_sends_through(window, window.bytes_answered);
    predict_busy_until(window, now);
}

void flow_forget(FlowWindow& window)
{
    if (window.unanswered > 0) {
        window.stale = true;
        window.stale_due_at = window.request.due_at;
    }
    window.unanswered = 0;
    window.bytes_answered = window.bytes_sent;
    drop_sends_through(window, window.bytes_sent);
    window.in_spell = false;
}

bool flow_silent(const FlowWindow& window, FlowTime now)
{
    return window.unanswered > 0 && now >= silent_at(window);
}

bool flow_answering(const FlowWindow& window, FlowTime now)
{
    return window.answers > 0 && !flow_silent(window, now);
}

namespace {

// Before the throughput is known, the bytes that may be in flight when a
// frame goes: a few of the largest where frames are carried too soon to
// time, about one frame (the first screen drawn whole) otherwise.
double first_window(const FlowWindow& window)
{
    return window.carries_fast ? fast_link_window_bytes : first_window_bytes;
}

}  // namespace

bool flow_frame_may_go(const FlowWindow& window, FlowTime now)
{
    if (flow_silent(window, now))  // paced as the link was, at least
        return window.bytes_per_ms == 0 || now >= window.busy_until;
    if (window.bytes_per_ms > 0)
        return now >= window.busy_until && !answer_late(window, now);
    return window.unanswered == 0 || in_flight(window) <= first_window(window);
}

std::optional<FlowTime> flow_next_chance(const FlowWindow& window, FlowTime now)
{
    if (flow_frame_may_go(window, now))
        return std::nullopt;
    if (window.unanswered == 0 || flow_silent(window, now))
        return window.busy_until;
    const bool late_first = window.bytes_per_ms == 0 || answer_late(window, now) ||
                            (window.request.arrival_known && late_at(window) <= window.busy_until);
    return late_first ? silent_at(window) : window.busy_until;  // an answer makes room before
}

bool flow_wants_probe(const FlowWindow& window, FlowTime now)
{
    if (window.answers == 0 || window.unanswered > 0 || window.stale)
        return false;
    if (window.bytes_per_ms > 0 && now < window.busy_until)
        return false;
    if (in_flight(window) > 0)
        return true;
    return window.bytes_sent != window.probed_through && ms_between(window.probed_at, now) >= probe_every_ms;
}

std::optional<FlowTime> flow_probe_due_at(const FlowWindow& window, FlowTime now)
{
    if (window.answers == 0 || window.unanswered > 0 || window.stale)
        return std::nullopt;  // an answer comes first
    FlowTime due = now;
    if (window.bytes_per_ms > 0 && now < window.busy_until)
        due = window.busy_until;
    if (in_flight(window) > 0)
        return due;
    if (window.bytes_sent == window.probed_through)
        return std::nullopt;
    return std::max(due, after_ms(window.probed_at, probe_every_ms));
}

FlowTime flow_newest_request_at(const FlowWindow& window)
{
    return window.request.sent_at;
}

std::optional<std::chrono::milliseconds> flow_answer_time(const FlowWindow& window)
{
    const std::optional<double> ms = answer_time_ms(window);
    if (!ms)
        return std::nullopt;
    return std::chrono::milliseconds(static_cast<long long>(*ms) + 1);
}

std::optional<FlowTime> flow_answer_expected_by(const FlowWindow& window, FlowTime now)
{
    const std::optional<double> ms = answer_time_ms(window);
    if (!ms)
        return std::nullopt;
    return after_ms(carried_by(window, now), *ms);
}

bool flow_awaits_answer(const FlowWindow& window)
{
    return window.unanswered > 0 || window.stale;
}

std::optional<FlowTime> flow_answers_due_by(const FlowWindow& window, FlowTime now)
{
    if (!flow_awaits_answer(window))
        return now;
    if (window.answers == 0)
        return std::nullopt;
    FlowTime due = now;
    if (window.unanswered > 0)
        due = std::max(due, window.request.due_at);
    if (window.stale)
        due = std::max(due, window.stale_due_at);
    return due;
}
