#include "terminal/session/flow_window.h"

#include <algorithm>
#include <cmath>

namespace {

using Milliseconds = std::chrono::duration<double, std::milli>;

// A terminal silent this long has no window (longer where the round trip
// itself takes longer).
constexpr double silent_after_ms = 2000;
// Throughput is measured over answers at least this far apart, so that
// answers that come together (a terminal that reads several frames at
// once) make no rate of their own.
constexpr double shortest_sample_ms = 10;
// The window before the first answer, and while every frame has been
// carried too soon to time the link by.
constexpr double first_window_bytes = 4096;
constexpr double fast_link_window_bytes = 16384;
// A frame this big carried in under 10 ms: the link is fast (100 KB/s or more).
constexpr double fast_frame_bytes = 1024;

double ms_between(FlowTime from, FlowTime to)
{
    return std::chrono::duration_cast<Milliseconds>(to - from).count();
}

FlowTime after_ms(FlowTime from, double ms)
{
    return from + std::chrono::duration_cast<FlowTime::duration>(Milliseconds(ms));
}

const FlowRequest& request_at(const FlowWindow& window, std::size_t k)
{
    return window.requests[(window.oldest + k) % window.requests.size()];
}

// Since when the terminal has been asked and said nothing.
FlowTime silent_since(const FlowWindow& window)
{
    return std::max(request_at(window, 0).sent_at, window.last_answer_at);
}

double silent_limit_ms(const FlowWindow& window)
{
    return std::max(silent_after_ms, window.smoothed_rtt_ms + 4 * window.rtt_variation_ms);
}

// RFC 6298's estimators, and the least round trip. The least stands however
// old it is: a round trip measured later, with frames in the link before
// its request, would take the program's own queue for the path's delay,
// and time the link's throughput by far too short a carrying time.
void take_rtt_sample(FlowWindow& window, double rtt_ms)
{
    if (window.answers == 0) {
        window.smoothed_rtt_ms = rtt_ms;
        window.rtt_variation_ms = rtt_ms / 2;
    } else {
        window.rtt_variation_ms = 0.75 * window.rtt_variation_ms + 0.25 * std::abs(window.smoothed_rtt_ms - rtt_ms);
        window.smoothed_rtt_ms = 0.875 * window.smoothed_rtt_ms + 0.125 * rtt_ms;
    }
    if (window.answers == 0 || rtt_ms <= window.least_rtt_ms)
        window.least_rtt_ms = rtt_ms;
}

void take_rate_sample(FlowWindow& window, double bytes, double ms)
{
    const double sample = bytes / ms;
    window.bytes_per_ms = window.bytes_per_ms == 0 ? sample : 0.75 * window.bytes_per_ms + 0.25 * sample;
}

// The throughput from the answer to `request`: while the link was busy
// with the bytes before it, over the spell of such answers; after it had
// been idle, from the time its own bytes took beyond the least round trip.
void measure_throughput(FlowWindow& window, const FlowRequest& request, double rtt_ms, FlowTime now)
{
    const bool link_was_busy = window.answers > 0 &&
                               after_ms(request.sent_at, window.least_rtt_ms) <= window.last_answer_at;
    if (link_was_busy && window.in_spell) {
        const double spell_ms = ms_between(window.spell_start_at, now);
        if (spell_ms < shortest_sample_ms)
            return;  // the spell goes on from where it started
        take_rate_sample(window, static_cast<double>(request.bytes_through - window.spell_start_bytes), spell_ms);
    } else if (window.answers > 0) {  // the least round trip is an earlier answer's
        const double bytes = static_cast<double>(request.bytes_through - window.bytes_answered);
        const double carrying_ms = rtt_ms - window.least_rtt_ms;
        if (carrying_ms >= shortest_sample_ms)
            take_rate_sample(window, bytes, carrying_ms);
        else if (bytes >= fast_frame_bytes)
            window.carries_fast = true;
    }
    window.spell_start_at = now;
    window.spell_start_bytes = request.bytes_through;
    window.in_spell = true;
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
    for (std::size_t k = 0; k < window.unanswered; ++k) {
        const FlowRequest& request = request_at(window, k);
        until = after_ms(std::max(until, request.sent_at),
                         static_cast<double>(request.bytes_through - through) / window.bytes_per_ms);
        through = request.bytes_through;
    }
    window.busy_until = after_ms(until, static_cast<double>(window.bytes_sent - through) / window.bytes_per_ms);
}

}  // namespace

bool flow_takes_request(const FlowWindow& window)
{
    return window.unanswered < window.requests.size();
}

void flow_sent(FlowWindow& window, std::size_t bytes, bool ends_with_request, FlowTime now)
{
    window.bytes_sent += bytes;
    if (window.bytes_per_ms > 0) {
        const double carrying_ms = static_cast<double>(bytes) / window.bytes_per_ms;
        window.busy_until = after_ms(std::max(window.busy_until, now), carrying_ms);
    }
    if (!ends_with_request || !flow_takes_request(window))
        return;
    window.requests[(window.oldest + window.unanswered) % window.requests.size()] = {window.bytes_sent, now};
    ++window.unanswered;
}

void flow_answered(FlowWindow& window, FlowTime now)
{
    if (window.unanswered == 0)
        return;
    const FlowRequest request = request_at(window, 0);
    window.oldest = (window.oldest + 1) % window.requests.size();
    --window.unanswered;
    const double rtt_ms = std::max(0.0, ms_between(request.sent_at, now));
    take_rtt_sample(window, rtt_ms);
    measure_throughput(window, request, rtt_ms, now);
    window.bytes_answered = request.bytes_through;
    window.last_answer_at = now;
    ++window.answers;
    predict_busy_until(window, now);
}

void flow_forget(FlowWindow& window)
{
    window.unanswered = 0;
    window.bytes_answered = window.bytes_sent;
    window.in_spell = false;
}

bool flow_silent(const FlowWindow& window, FlowTime now)
{
    return window.unanswered > 0 && ms_between(silent_since(window), now) >= silent_limit_ms(window);
}

bool flow_answering(const FlowWindow& window, FlowTime now)
{
    return window.answers > 0 && !flow_silent(window, now);
}

namespace {

double in_flight(const FlowWindow& window)
{
    return static_cast<double>(window.bytes_sent - window.bytes_answered);
}

// The largest frame in flight, with its request.
double largest_in_flight(const FlowWindow& window)
{
    std::uint64_t largest = 0;
    std::uint64_t through = window.bytes_answered;
    for (std::size_t k = 0; k < window.unanswered; ++k) {
        largest = std::max(largest, request_at(window, k).bytes_through - through);
        through = request_at(window, k).bytes_through;
    }
    return static_cast<double>(std::max(largest, window.bytes_sent - through));
}

// The bytes that may be in flight when a frame goes: once the link's
// throughput is known, its least round trip's worth and the frame before,
// whose answer is on its way when the link has carried it; where frames are
// carried too soon to time, a few of the largest; before either is known,
// about one frame (the first screen drawn whole).
double window_bytes(const FlowWindow& window)
{
    if (window.bytes_per_ms > 0)
        return window.bytes_per_ms * window.least_rtt_ms + largest_in_flight(window);
    return window.carries_fast ? fast_link_window_bytes : first_window_bytes;
}

}  // namespace

bool flow_frame_may_go(const FlowWindow& window, FlowTime now)
{
    if (window.unanswered == 0 || flow_silent(window, now))
        return true;
    if (in_flight(window) > window_bytes(window))
        return false;
    return window.bytes_per_ms == 0 || now >= window.busy_until;
}

std::optional<FlowTime> flow_next_chance(const FlowWindow& window, FlowTime now)
{
    if (flow_frame_may_go(window, now))
        return std::nullopt;
    const FlowTime silent_at = after_ms(silent_since(window), silent_limit_ms(window));
    if (in_flight(window) > window_bytes(window))
        return silent_at;  // an answer makes room
    return std::min(silent_at, window.busy_until);
}

FlowTime flow_newest_request_at(const FlowWindow& window)
{
    return request_at(window, window.unanswered - 1).sent_at;
}

std::optional<std::chrono::milliseconds> flow_answer_time(const FlowWindow& window)
{
    if (window.answers == 0)
        return std::nullopt;
    const double ms = window.smoothed_rtt_ms + 4 * window.rtt_variation_ms;
    return std::chrono::milliseconds(static_cast<long long>(ms) + 1);
}

std::optional<FlowTime> flow_answer_expected_by(const FlowWindow& window, FlowTime now)
{
    const std::optional<std::chrono::milliseconds> answer_time = flow_answer_time(window);
    if (!answer_time)
        return std::nullopt;
    return std::max(window.busy_until, now) + *answer_time;
}
