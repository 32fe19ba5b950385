// The flow window: its estimators as TCP's, when a frame may go before and
// after anything is measured, a terminal gone silent, and the window over
// modelled links (tests/support/link_model.h), where the newest frame must
// never wait behind a backlog and the link must still be kept busy.
#include "terminal/session/flow_window.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/support/link_model.h"

namespace {

using std::chrono::milliseconds;

const FlowTime start = FlowTime{} + std::chrono::hours(1);

FlowTime at(long ms)
{
    return start + milliseconds(ms);
}

// One request: sent with so many bytes at a moment, answered at another.
struct Exchange {
    long sent_ms;
    std::size_t bytes;
    long answered_ms;
};

struct EstimateCase {
    const char* what;
    std::vector<Exchange> exchanges;  // each answered before the next is sent
    double smoothed_rtt_ms;
    double rtt_variation_ms;
    double least_rtt_ms;
};

TEST(FlowWindow, RoundTripsAreSmoothedAsTcpDoes)
{
    const EstimateCase cases[] = {
        {"the first answer sets the estimate, its variation half of it", {{0, 100, 100}}, 100, 50, 100},
        {"a steady round trip: the variation shrinks by a quarter", {{0, 4, 100}, {200, 4, 300}}, 100, 37.5, 100},
        {"a longer one: an eighth of the difference, a quarter into the variation",
         {{0, 4, 100}, {200, 4, 500}},
         125,
         87.5,
         100},
        {"a shorter one becomes the least", {{0, 4, 100}, {200, 4, 260}}, 95, 47.5, 60},
        {"the least stands however long ago it came", {{0, 4, 50}, {20000, 4, 20100}}, 56.25, 31.25, 50},
    };
    for (const EstimateCase& c : cases) {
        FlowWindow window{};
        for (const Exchange& exchange : c.exchanges) {
            flow_sent(window, exchange.bytes, true, at(exchange.sent_ms));
            flow_answered(window, at(exchange.answered_ms));
        }
        EXPECT_DOUBLE_EQ(window.smoothed_rtt_ms, c.smoothed_rtt_ms) << c.what;
        EXPECT_DOUBLE_EQ(window.rtt_variation_ms, c.rtt_variation_ms) << c.what;
        EXPECT_DOUBLE_EQ(window.least_rtt_ms, c.least_rtt_ms) << c.what;
        EXPECT_EQ(window.unanswered, 0u) << c.what;
        ASSERT_TRUE(flow_answer_time(window)) << c.what;
        EXPECT_EQ(flow_answer_time(window)->count(), static_cast<long>(c.smoothed_rtt_ms + 4 * c.rtt_variation_ms) + 1)
            << c.what;
    }
    EXPECT_FALSE(flow_answer_time(FlowWindow{})) << "nothing answered, nothing known";
}

// One thing that happens to the window, and whether a frame may go after it.
struct Step {
    enum Kind { sent, sent_without_request, answered, forgotten, later } kind;
    long ms;
    std::size_t bytes;
    bool may_go;
};

struct GateCase {
    const char* what;
    std::vector<Step> steps;
};

TEST(FlowWindow, WhenAFrameMayGo)
{
    const GateCase cases[] = {
        {"nothing sent: at once", {{Step::later, 0, 0, true}}},
        {"before the first answer, about one frame is in flight",
         {{Step::sent, 0, 3000, true}, {Step::sent, 40, 2000, false}}},
        {"a lone request before the first frame holds nothing back", {{Step::sent, 0, 4, true}}},
        {"the first frame timed from a lone request's round trip",
         {{Step::sent, 0, 4, true},
          {Step::sent, 1, 3000, true},
          {Step::sent, 40, 2000, false},
          {Step::answered, 100, 0, false},
          {Step::answered, 530, 0, false},
          {Step::answered, 816, 0, true}}},
        {"a terminal silent for 2 s has no window",
         {{Step::sent, 0, 5000, false}, {Step::later, 1999, 0, false}, {Step::later, 2000, 0, true}}},
        {"its answers catching up bring the window back",
         {{Step::sent, 0, 5000, false}, {Step::sent, 2100, 5000, true}, {Step::answered, 2200, 0, false}}},
        {"an answer to nothing asked is passed over",
         {{Step::answered, 0, 0, true}, {Step::sent, 10, 5000, false}, {Step::later, 1000, 0, false}}},
        {"requests forgotten are not waited for, nor their answers counted",
         {{Step::sent, 0, 5000, false},
          {Step::forgotten, 10, 0, true},
          {Step::sent, 20, 5000, false},
          {Step::answered, 30, 0, true},
          {Step::sent, 40, 5000, false},
          {Step::answered, 50, 0, true}}},
        {"a frame carried too soon to time: a fast link, some frames in flight",
         {{Step::sent, 0, 4, true},
          {Step::answered, 1, 0, true},
          {Step::sent, 2, 2400, true},
          {Step::answered, 4, 0, true},
          {Step::sent, 40, 2400, true},
          {Step::sent, 80, 2400, true},
          {Step::sent, 120, 2400, true},
          {Step::sent, 160, 9000, true},
          {Step::sent, 200, 2400, false}}},
        {"the first frame's own answer cannot time it",
         {{Step::sent, 0, 2400, true}, {Step::answered, 2, 0, true}, {Step::sent, 40, 5000, false}}},
    };
    for (const GateCase& c : cases) {
        FlowWindow window{};
        for (std::size_t k = 0; k < c.steps.size(); ++k) {
            const Step& step = c.steps[k];
            switch (step.kind) {
            case Step::sent:
                flow_sent(window, step.bytes, true, at(step.ms));
                break;
            case Step::sent_without_request:
                flow_sent(window, step.bytes, false, at(step.ms));
                break;
            case Step::answered:
                flow_answered(window, at(step.ms));
                break;
            case Step::forgotten:
                flow_forget(window);
                break;
            case Step::later:
                break;
            }
            EXPECT_EQ(flow_frame_may_go(window, at(step.ms)), step.may_go) << c.what << ", step " << k + 1;
            const std::optional<FlowTime> chance = flow_next_chance(window, at(step.ms));
            EXPECT_EQ(chance.has_value(), !step.may_go) << c.what << ", step " << k + 1;
            if (chance) {
                EXPECT_TRUE(flow_frame_may_go(window, *chance)) << c.what << ", step " << k + 1 << ": its chance";
            }
        }
    }
}

TEST(FlowWindow, BytesBeyondTheRequestsItCanTellApartAreAnsweredByALaterOne)
{
    FlowWindow window{};
    std::size_t requests = 0;
    for (; flow_takes_request(window); ++requests)
        flow_sent(window, 10, true, at(0));
    EXPECT_EQ(requests, window.requests.size());
    flow_sent(window, 500, true, at(1));  // no room: counted, not asked for
    EXPECT_EQ(window.unanswered, window.requests.size());
    for (std::size_t k = 0; k < requests; ++k)
        flow_answered(window, at(100));
    EXPECT_EQ(window.bytes_answered, 10 * requests) << "the bytes without a request are still in flight";
    flow_sent(window, 10, true, at(101));
    flow_answered(window, at(200));
    EXPECT_EQ(window.bytes_answered, window.bytes_sent);
}

// A program that draws a frame every 40 ms, each as big as a step of a
// fade in 24-bit colour, through the window onto a modelled link whose far
// end answers each request when it has read it.
struct LinkCase {
    const char* what;
    LinkShape shape;
};

struct SentFrame {
    long presented_ms;
    std::size_t ends_at;  // bytes into the stream
    bool link_known;      // sent once the link's throughput was measured
};

constexpr std::string_view request = "req!";
constexpr std::string_view answer = "ans!";
constexpr long frame_ms = 40;
constexpr long run_ms = 25000;  // beyond any estimate's time to stand

std::size_t frame_size(long frame)
{
    return frame % 3 == 2 ? 769 : 2424;
}

struct LinkRun {
    std::vector<SentFrame> sent;
    long frames_presented = 0;
    // The far end's newest frame against the newest presented, once the far
    // end shows a frame sent after the link was measured.
    long worst_lag_ms = 0;
    long worst_lag_from_start_ms = 0;  // from the first frame shown
    std::size_t worst_queued = 0;      // bytes in the link ahead of a frame as it went
    std::size_t bytes_carried = 0;
    double estimated_bytes_per_ms = 0;
    double smoothed_rtt_ms = 0;
};

LinkRun run_frames_over(const LinkShape& shape)
{
    LinkModel link(shape);
    FlowWindow window{};
    LinkRun run{};
    std::size_t stream_bytes = 0;
    std::size_t arrived = 0;
    bool held = false;
    long newest = -1;  // the frame presented last
    // As the device does: a lone request first, whose answer is the least
    // round trip the first frame is timed against.
    link.out.send(request, at(0));
    flow_sent(window, request.size(), true, at(0));
    stream_bytes += request.size();
    auto send_newest = [&](long now_ms) {
        const std::size_t size = frame_size(newest);
        run.worst_queued = std::max(run.worst_queued, link.out.queued(at(now_ms)));
        link.out.send(std::string(size, '.') + std::string(request), at(now_ms));
        flow_sent(window, size + request.size(), true, at(now_ms));
        stream_bytes += size + request.size();
        run.sent.push_back({newest * frame_ms, stream_bytes, window.bytes_per_ms > 0});
        held = false;
    };
    for (long now_ms = 0; now_ms <= run_ms; ++now_ms) {
        const std::string far = link.out.take_arrived(at(now_ms));
        arrived += far.size();
        for (char byte : far)
            if (byte == '!')
                link.back.send(answer, at(now_ms));
        for (char byte : link.back.take_arrived(at(now_ms)))
            if (byte == '!')
                flow_answered(window, at(now_ms));
        if (now_ms % frame_ms == 0 && now_ms < run_ms) {
            newest = now_ms / frame_ms;
            ++run.frames_presented;
            held = true;
        }
        if (held && flow_frame_may_go(window, at(now_ms)))
            send_newest(now_ms);
        // What the far end shows: the newest frame wholly arrived.
        long shown_ms = -1;
        bool settled = false;
        for (const SentFrame& frame : run.sent)
            if (frame.ends_at <= arrived) {
                shown_ms = frame.presented_ms;
                settled = settled || frame.link_known;
            }
        if (shown_ms >= 0)
            run.worst_lag_from_start_ms = std::max(run.worst_lag_from_start_ms, newest * frame_ms - shown_ms);
        if (settled)
            run.worst_lag_ms = std::max(run.worst_lag_ms, newest * frame_ms - shown_ms);
    }
    run.bytes_carried = arrived;
    run.estimated_bytes_per_ms = window.bytes_per_ms;
    run.smoothed_rtt_ms = window.smoothed_rtt_ms;
    return run;
}

TEST(FlowWindow, OverALinkTheNewestFrameIsLateByARoundTripAndAFrameNotByABacklog)
{
    const LinkCase cases[] = {
        {"7,000 B/s, 50 ms each way", {7000, milliseconds(50)}},
        {"7,000 B/s, 300 ms each way", {7000, milliseconds(300)}},
        {"2,000 B/s, 100 ms each way", {2000, milliseconds(100)}},
        {"30,000 B/s, 20 ms each way", {30000, milliseconds(20)}},
    };
    for (const LinkCase& c : cases) {
        const LinkRun run = run_frames_over(c.shape);
        const double rate = c.shape.bytes_per_second / 1000;
        const long round_trip_ms = 2 * c.shape.one_way_delay.count();
        const long frame_carried_ms = static_cast<long>(2424 / rate);
        // Late by the round trip, the frame on its way and the one after it
        // that was newer, and a present's time: never by more.
        EXPECT_LE(run.worst_lag_ms, round_trip_ms + 2 * frame_carried_ms + 2 * frame_ms) << c.what;
        EXPECT_LE(run.worst_queued, 2424u + request.size()) << c.what << ": at most the frame before it ahead";
        // The link kept busy: what it could carry after the first frames.
        EXPECT_GE(static_cast<double>(run.bytes_carried), 0.7 * rate * static_cast<double>(run_ms - 2000)) << c.what;
        EXPECT_NEAR(run.estimated_bytes_per_ms, rate, 0.15 * rate) << c.what;
        EXPECT_GE(run.smoothed_rtt_ms, static_cast<double>(round_trip_ms)) << c.what;
        EXPECT_LT(run.sent.size(), static_cast<std::size_t>(run.frames_presented)) << c.what << ": frames skipped";
    }
}

TEST(FlowWindow, ALinkThatKeepsUpGetsEveryFrame)
{
    const LinkCase cases[] = {
        {"a local terminal", {0, milliseconds(0)}},
        {"1 MB/s, 50 ms each way", {1e6, milliseconds(50)}},
        {"200,000 B/s, 5 ms each way", {200000, milliseconds(5)}},
    };
    for (const LinkCase& c : cases) {
        const LinkRun run = run_frames_over(c.shape);
        EXPECT_EQ(run.sent.size(), static_cast<std::size_t>(run.frames_presented)) << c.what;
        EXPECT_LE(run.worst_lag_from_start_ms, 2 * c.shape.one_way_delay.count() + frame_ms) << c.what;
    }
}

}  // namespace
