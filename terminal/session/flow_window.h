// Flow control by the terminal's own answers. Over ssh the program cannot
// see the link from write(): sshd takes everything at once and keeps what
// the link has not carried yet. So after each frame the device asks the
// terminal for its status, a request every terminal answers once it has
// parsed all before it; an answer says that everything written before its
// request has reached the terminal.
//
// From the answers the window estimates the round trip (smoothed, with its
// variation, as TCP does), the least round trip (the link without
// the program's own bytes in it) and the link's throughput (bytes answered
// over the time they took, while the link was kept busy). It predicts when
// the link will have carried all that was sent, and lets a frame go only
// then: what is in flight stays at about the link's round trip of bytes
// plus the one frame, and the newest frame waits for the link instead of
// joining a backlog behind it.
//
// Before the first answer about one frame is in flight (4 KB: the first
// screen drawn whole); on a link that carries every frame too soon to time
// it by (under 10 ms), up to 16 KB. A terminal asked that says nothing for
// long (2 s, more on a link whose round trip itself is that long) gets no
// window, as one that never answers, until it answers again.
//
// Pure: the device tells it what went and what was answered, and when.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>

using FlowTime = std::chrono::steady_clock::time_point;

// A request sent and not answered yet: how many bytes had gone with it
// (counted from the start), and when it went.
struct FlowRequest {
    std::uint64_t bytes_through = 0;
    FlowTime sent_at{};
};

struct FlowWindow {
    std::array<FlowRequest, 32> requests{};  // unanswered, oldest first from `oldest`
    std::size_t oldest = 0;
    std::size_t unanswered = 0;
    std::uint64_t bytes_sent = 0;
    std::uint64_t bytes_answered = 0;  // up to the last request answered
    std::uint64_t answers = 0;
    FlowTime last_answer_at{};
    // The round trip, in milliseconds.
    double smoothed_rtt_ms = 0;
    double rtt_variation_ms = 0;
    double least_rtt_ms = 0;  // the path's own delay, without the program's bytes queued
    // The throughput; 0 until measured.
    double bytes_per_ms = 0;
    // A spell of answers while the link was busy, from which it is measured.
    FlowTime spell_start_at{};
    std::uint64_t spell_start_bytes = 0;
    bool in_spell = false;
    // A frame was carried too soon to time (under 10 ms): the link is fast.
    bool carries_fast = false;
    // When the link will have carried all that was sent, as predicted.
    FlowTime busy_until{};
};

// Whether a request may go with the next bytes: false while so many are
// unanswered that another could not be told apart (the bytes then go
// without one; a later request answers for them too).
bool flow_takes_request(const FlowWindow& window);
// Bytes went to the terminal, a request last among them when
// `ends_with_request`.
void flow_sent(FlowWindow& window, std::size_t bytes, bool ends_with_request, FlowTime now);
// The terminal answered the oldest request unanswered; an answer to none
// is passed over.
void flow_answered(FlowWindow& window, FlowTime now);
// The requests unanswered are forgotten (the terminal was left meanwhile):
// their answers, should they come, are passed over.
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
