// Flow control by the terminal's own answers. Over ssh the program cannot
// see the link from write(): sshd takes everything at once and keeps what
// the link has not carried yet. So the device asks the terminal for its
// status with a frame, a request every terminal answers once it has parsed
// all before it; an answer says that everything written before its request
// has reached the terminal. One request is unanswered at a time: the
// answers are all alike, and one a round trip times the link well enough;
// frames sent meanwhile go without one, answered for by the next.
//
// From the answers the window estimates the round trip (smoothed, with its
// variation, as TCP does), the least round trip (the path's own delay,
// from a lone request sent with nothing in flight, probed again while the
// link is idle) and the link's throughput (the bytes the link carried
// between two answers over the time it took, taken as it is where the link
// was kept busy all along, and where it was not, only to raise the
// estimate: a link left idle carries less than it could). It predicts when
// the link will have carried all that was sent, and lets a frame go only
// then: what waits in the link is at most the one frame, and the newest
// frame waits for the link instead of joining a backlog behind it. An
// answer that does not come when predicted holds the frames until it does:
// the link carries less than the estimate.
//
// Before the throughput is known about one frame is in flight (4 KB: the
// first screen drawn whole) while a request is unanswered; on a link that
// carries every frame too soon to time it by (under 10 ms), up to 16 KB.
// A terminal asked that says nothing for 2 s after its answer was due (the
// link predicted to have carried the request, the answer time after) is
// taken as silent: frames no longer wait for it, only for the link at the
// pace last measured, until it answers again; that answer times nothing
// (it says how long the terminal did not read, not how the link carries).
//
// Pure: the device tells it what went and what was answered, and when.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>

using FlowTime = std::chrono::steady_clock::time_point;

// Bytes that went together: how many had gone with them (counted from the
// start), and when.
struct FlowSend {
    std::uint64_t bytes_through = 0;
    FlowTime sent_at{};
};

// The request unanswered.
struct FlowRequest {
    std::uint64_t bytes_through = 0;
    FlowTime sent_at{};
    bool probe = false;  // alone, with nothing in flight: it times the path
    // When its answer should come, once the throughput is measured
    // (`arrival_known`): the link has carried it, the least round trip
    // after. It is late some way after that (frames then wait for it) and
    // due by `due_at`; 2 s after that the terminal is taken as silent.
    FlowTime arrives_at{};
    bool arrival_known = false;
    FlowTime due_at{};
};

struct FlowWindow {
    // What went since the last answer, oldest first from `first_send`.
    std::array<FlowSend, 128> sends{};
    std::size_t first_send = 0;
    std::size_t send_count = 0;
    FlowRequest request{};
    std::size_t unanswered = 0;  // 0 or 1
    // A request forgotten whose answer may still come (it was due by
    // `stale_due_at`, and may come until 2 s after): that answer is passed
    // over, and no request goes meanwhile, so that it cannot be taken for
    // another's.
    bool stale = false;
    FlowTime stale_due_at{};
    std::uint64_t bytes_sent = 0;
    std::uint64_t bytes_answered = 0;  // up to the last request answered
    std::uint64_t answers = 0;
    FlowTime last_answer_at{};
    // The round trip, in milliseconds.
    double smoothed_rtt_ms = 0;
    double rtt_variation_ms = 0;
    double least_rtt_ms = 0;  // the path's own delay, without the program's bytes queued
    // How far answers come from when predicted, smoothed as the variation.
    double lateness_ms = 0;
    // The throughput; 0 until measured.
    double bytes_per_ms = 0;
    // The last answer timed, from which the next measures the throughput:
    // what it answered for, and when the link had carried that.
    FlowTime spell_carried_at{};
    std::uint64_t spell_start_bytes = 0;
    bool in_spell = false;
    // A frame was carried too soon to time (under 10 ms): the link is fast.
    bool carries_fast = false;
    // When the link will have carried all that was sent, as predicted.
    FlowTime busy_until{};
    // The last probe of the path: when it went and what had gone before.
    FlowTime probed_at{};
    std::uint64_t probed_through = 0;
};

// Whether a request may go with the next bytes: false while one is
// unanswered or a forgotten one's answer may still come (the bytes then go
// without one; a later request answers for them too).
bool flow_takes_request(const FlowWindow& window);
// Bytes went to the terminal, a request last among them when
// `ends_with_request` (and a request was taken).
void flow_sent(FlowWindow& window, std::size_t bytes, bool ends_with_request, FlowTime now);
// The terminal answered the request unanswered; an answer to none, or to a
// request forgotten, is passed over.
void flow_answered(FlowWindow& window, FlowTime now);
// The request unanswered is forgotten (the terminal was left meanwhile):
// its answer, should it come, is passed over and times nothing.
void flow_forget(FlowWindow& window);

// True when a frame may go now.
bool flow_frame_may_go(const FlowWindow& window, FlowTime now);
// When a frame that may not go now may go without another answer coming
// (the link predicted idle, or the terminal taken as silent); none when it
// waits for an answer, or may go already.
std::optional<FlowTime> flow_next_chance(const FlowWindow& window, FlowTime now);
// The terminal, asked, has said nothing for long: no window is kept.
bool flow_silent(const FlowWindow& window, FlowTime now);
// True once the terminal has answered and is not silent: a window is kept.
bool flow_answering(const FlowWindow& window, FlowTime now);
// Whether a lone request should go now, while nothing else does (the
// device waiting for a key): the link has carried all that went, nothing
// is unanswered, and bytes went since the path was last probed, a second
// ago or more. Where bytes are still unanswered it answers for them, and
// the probe follows once it is answered.
bool flow_wants_probe(const FlowWindow& window, FlowTime now);

// When flow_wants_probe will say so if nothing else goes meanwhile; none
// while it waits for an answer or nothing has gone since the last probe.
std::optional<FlowTime> flow_probe_due_at(const FlowWindow& window, FlowTime now);
// When the newest request unanswered went; only while one is.
FlowTime flow_newest_request_at(const FlowWindow& window);
// How long an answer may take, as TCP's retransmission timeout: the
// smoothed round trip and four times its variation; none before the first
// answer.
std::optional<std::chrono::milliseconds> flow_answer_time(const FlowWindow& window);
// When the answer to a request sent now is to be expected at the latest:
// once the link has carried what is in flight, the answer time after.
// None before the first answer.
std::optional<FlowTime> flow_answer_expected_by(const FlowWindow& window, FlowTime now);
// Whether an answer is still to come: a request unanswered, or a forgotten
// one whose answer may still come.
bool flow_awaits_answer(const FlowWindow& window);
// Until when the answers still to come should be in: the answer time after
// the link has carried what went before their requests, at the throughput
// measured. None before the first answer; where none is to come, `now`.
std::optional<FlowTime> flow_answers_due_by(const FlowWindow& window, FlowTime now);
