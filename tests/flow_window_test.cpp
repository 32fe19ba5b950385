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
        {"a longer one: an eighth of the difference, a quarter into the variation; a lone request with "
         "nothing in flight is the path's delay, grown longer",
         {{0, 4, 100}, {200, 4, 500}},
         125,
         87.5,
         300},
        {"a shorter one becomes the least", {{0, 4, 100}, {200, 4, 260}}, 95, 47.5, 60},
        {"a frame's longer round trip leaves the least", {{0, 4, 50}, {20000, 2400, 20100}}, 56.25, 31.25, 50},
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

// One thing that happens to the window, and what is expected of it then
// (whether a frame may go, or a probe is wanted).
struct Step {
    enum Kind { sent, sent_without_request, answered, forgotten, later } kind;
    long ms;
    std::size_t bytes;
    bool expected;
};

void apply(FlowWindow& window, const Step& step)
{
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
}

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
        {"the first frames go while the lone request is unanswered; the next one's request answers for them",
         {{Step::sent, 0, 4, true},
          {Step::sent_without_request, 1, 3000, true},
          {Step::sent_without_request, 40, 2000, false},
          {Step::answered, 100, 0, true},
          {Step::sent, 101, 2000, false},
          {Step::answered, 1101, 0, true}}},
        {"a terminal silent for 2 s has no window",
         {{Step::sent, 0, 5000, false}, {Step::later, 1999, 0, false}, {Step::later, 2000, 0, true}}},
        {"its answers catching up bring the window back",
         {{Step::sent, 0, 5000, false},
          {Step::sent, 2100, 5000, true},
          {Step::answered, 2200, 0, true},
          {Step::sent, 2201, 100, false}}},
        {"an answer to nothing asked is passed over",
         {{Step::answered, 0, 0, true}, {Step::sent, 10, 5000, false}, {Step::later, 1000, 0, false}}},
        {"a request forgotten is not waited for; none goes until its answer is in, which is passed over",
         {{Step::sent, 0, 5000, false},
          {Step::forgotten, 10, 0, true},
          {Step::sent, 20, 5000, true},
          {Step::answered, 30, 0, true},
          {Step::sent, 40, 5000, false},
          {Step::answered, 50, 0, true}}},
        {"measured (7 B/ms, 100 ms): a frame waits for the link to have carried the one before, and for an "
         "answer later than predicted",
         {{Step::sent, 0, 4, true},
          {Step::sent_without_request, 1, 7000, false},
          {Step::answered, 100, 0, true},
          {Step::sent, 101, 0, false},
          {Step::answered, 1101, 0, true},
          {Step::sent, 1101, 700, false},
          {Step::later, 1200, 0, false},
          {Step::later, 1201, 0, true},
          {Step::sent_without_request, 1201, 700, false},
          {Step::later, 1300, 0, false},
          {Step::later, 1310, 0, true},
          {Step::later, 1311, 0, false}}},
        {"a frame still crossing a slow link (0.5 B/ms) is no silence: that is counted from when its answer is "
         "due",
         {{Step::sent, 0, 4, true},
          {Step::answered, 100, 0, true},
          {Step::sent, 101, 1000, true},
          {Step::answered, 2201, 0, true},
          {Step::sent, 2202, 2400, false},
          {Step::later, 4202, 0, false},
          {Step::later, 7002, 0, true},
          {Step::later, 7112, 0, false},
          {Step::later, 11501, 0, false},
          {Step::later, 11502, 0, true}}},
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
            apply(window, step);
            EXPECT_EQ(flow_frame_may_go(window, at(step.ms)), step.expected) << c.what << ", step " << k + 1;
            const std::optional<FlowTime> chance = flow_next_chance(window, at(step.ms));
            EXPECT_EQ(chance.has_value(), !step.expected) << c.what << ", step " << k + 1;
            if (chance) {
                EXPECT_TRUE(flow_frame_may_go(window, *chance)) << c.what << ", step " << k + 1 << ": its chance";
            }
        }
    }
}

// The link measured at 7 B/ms, 100 ms: a lone request, 7,000 bytes without
// one, a request that answers for them.
const std::vector<Step> measured = {{Step::sent, 0, 4, false},
                                    {Step::sent_without_request, 1, 7000, false},
                                    {Step::answered, 100, 0, true},
                                    {Step::sent, 101, 0, false},
                                    {Step::answered, 1101, 0, true}};

std::vector<Step> after_measured(std::vector<Step> steps)
{
    steps.insert(steps.begin(), measured.begin(), measured.end());
    return steps;
}

TEST(FlowWindow, WhileTheLinkIsIdleALoneRequestProbesThePath)
{
    const GateCase cases[] = {
        {"nothing answered yet: nothing to probe", {{Step::sent, 0, 4, false}, {Step::later, 5000, 0, false}}},
        {"once carried, a request answers for the bytes that went without one; then the path is probed, once",
         after_measured({{Step::sent_without_request, 1101, 700, false},
                         {Step::later, 1150, 0, false},
                         {Step::later, 1201, 0, true},
                         {Step::sent, 1201, 4, false},
                         {Step::answered, 1302, 0, true},
                         {Step::sent, 1302, 4, false},
                         {Step::answered, 1402, 0, false},
                         {Step::later, 60000, 0, false}})},
        {"probed again a second after the last, once bytes have gone since",
         after_measured({{Step::sent, 1101, 4, false},
                         {Step::answered, 1201, 0, false},
                         {Step::sent, 1300, 100, false},
                         {Step::answered, 1400, 0, false},
                         {Step::later, 2100, 0, false},
                         {Step::later, 2101, 0, true}})},
        {"not while a request forgotten may still be answered",
         after_measured(
             {{Step::sent, 1101, 700, false}, {Step::forgotten, 1150, 0, false}, {Step::later, 3000, 0, false}})},
    };
    for (const GateCase& c : cases) {
        FlowWindow window{};
        for (std::size_t k = 0; k < c.steps.size(); ++k) {
            apply(window, c.steps[k]);
            EXPECT_EQ(flow_wants_probe(window, at(c.steps[k].ms)), c.steps[k].expected) << c.what << ", step " << k + 1;
        }
    }
}

// Until when the answers still to come should be in, from a moment.
struct DueCase {
    const char* what;
    std::vector<Step> steps;
    long now_ms;
    std::optional<double> due_ms;
    bool awaited;
};

TEST(FlowWindow, TheAnswersStillToComeAreDueOnceTheLinkHasCarriedTheirRequests)
{
    // Measured: round trips of 100 and 1,000 ms, smoothed to 212.5 with a
    // variation of 262.5: 1,262.5 ms an answer at the most.
    const double answer_ms = 212.5 + 4 * 262.5;
    const DueCase cases[] = {
        {"nothing asked: none to wait for", {}, 10, 10, false},
        {"before the first answer, no time is known", {{Step::sent, 0, 4, false}}, 10, std::nullopt, true},
        {"the answer time after the link has carried the request (700 B at 7 B/ms)",
         after_measured({{Step::sent, 1101, 700, false}}), 1150, 1201 + answer_ms, true},
        {"behind bytes that went before it",
         after_measured({{Step::sent_without_request, 1101, 700, false}, {Step::sent, 1101, 700, false}}), 1150,
         1301 + answer_ms, true},
        {"bytes after it make it no later",
         after_measured({{Step::sent, 1101, 700, false}, {Step::sent_without_request, 1101, 7000, false}}), 1150,
         1201 + answer_ms, true},
        {"a request forgotten may still be answered",
         after_measured({{Step::sent, 1101, 700, false}, {Step::forgotten, 1150, 0, false}}), 1150, 1201 + answer_ms,
         true},
        {"answered: none to wait for",
         after_measured({{Step::sent, 1101, 700, false}, {Step::answered, 1301, 0, false}}), 1400, 1400, false},
        {"past its time, now", after_measured({{Step::sent, 1101, 700, false}}), 3000, 3000, true},
    };
    for (const DueCase& c : cases) {
        FlowWindow window{};
        for (const Step& step : c.steps)
            apply(window, step);
        EXPECT_EQ(flow_awaits_answer(window), c.awaited) << c.what;
        const std::optional<FlowTime> due = flow_answers_due_by(window, at(c.now_ms));
        ASSERT_EQ(due.has_value(), c.due_ms.has_value()) << c.what;
        if (due) {
            const double due_ms = std::chrono::duration<double, std::milli>(*due - start).count();
            EXPECT_NEAR(due_ms, *c.due_ms, 0.01) << c.what;
        }
    }
}

TEST(FlowWindow, OneRequestIsUnansweredAtATimeAndTheNextAnswersForTheBytesBetween)
{
    FlowWindow window{};
    EXPECT_TRUE(flow_takes_request(window));
    flow_sent(window, 10, true, at(0));
    EXPECT_FALSE(flow_takes_request(window)) << "one is unanswered";
    flow_sent(window, 500, false, at(1));
    flow_sent(window, 500, true, at(2));  // none taken: counted as bytes only
    EXPECT_EQ(window.unanswered, 1u);
    flow_answered(window, at(100));
    EXPECT_EQ(window.bytes_answered, 10u) << "the bytes after its request are still in flight";
    EXPECT_TRUE(flow_takes_request(window));
    flow_sent(window, 10, true, at(101));
    flow_answered(window, at(200));
    EXPECT_EQ(window.bytes_answered, window.bytes_sent);
    flow_answered(window, at(201));
    EXPECT_EQ(window.answers, 2u) << "an answer to nothing asked is passed over";
}

// A program that draws a frame every 40 ms, each as big as a step of a
// fade in 24-bit colour, through the window onto a modelled link whose far
// end answers each request when it has read it. As the device does, a
// frame takes a request where the window takes one; while the program
// waits for a key, a lone request goes when the window wants one.
struct LinkScript {
    LinkShape shape;
    std::vector<std::pair<long, LinkShape>> changes{};   // the link is so from then on
    std::vector<std::pair<long, long>> waits_for_key{};  // no frame meanwhile
    std::vector<std::pair<long, long>> frozen{};         // the far end reads nothing meanwhile
    long answers_late_ms = 0;                            // after the far end has read the request
    long stopped_at_ms = -1;  // stopped and continued 30 ms later; answers meanwhile go to the shell
    std::size_t first_frame_bytes = 2424;
    long settled_from_ms = 0;                              // the lag after the link's changes is measured from then
    std::vector<std::pair<long, long>> answers_late_in{};  // where given, answers are late only meanwhile
};

struct SentFrame {
    long presented_ms;
    long sent_ms;
    std::size_t ends_at;  // bytes into the stream
    bool link_known;      // sent once the link's throughput was measured
};

constexpr std::string_view request = "req!";
constexpr std::string_view answer = "ans!";
constexpr long frame_ms = 40;
constexpr long run_ms = 25000;  // beyond any estimate's time to stand
constexpr long stop_ms = 30;

bool within(const std::vector<std::pair<long, long>>& spells, long ms)
{
    return std::any_of(spells.begin(), spells.end(),
                       [&](const auto& spell) { return ms >= spell.first && ms < spell.second; });
}

struct LinkRun {
    std::vector<SentFrame> sent;
    long frames_presented = 0;
    // The far end's newest frame against the newest presented, while frames
    // are presented, once the far end shows a frame sent after the link was
    // measured; and from the first frame shown.
    long worst_lag_ms = 0;
    long worst_lag_from_start_ms = 0;
    long worst_lag_settled_ms = 0;  // from the script's `settled_from_ms`
    std::size_t worst_queued = 0;   // bytes in the link ahead of a frame as it went, once measured
    std::size_t bytes_carried = 0;
    std::size_t bytes_carried_last_10_s = 0;
    bool ever_silent = false;  // while the far end read
    // Answers after the link's last change until the throughput estimated
    // stays within 15 % of its rate; the estimates at the end.
    long answers_to_follow = 0;
    double estimated_bytes_per_ms = 0;
    double smoothed_rtt_ms = 0;
    double least_rtt_ms = 0;
};

std::size_t frame_size(const LinkScript& script, long frame)
{
    if (frame == 0)
        return script.first_frame_bytes;
    return frame % 3 == 2 ? 769 : 2424;
}

LinkRun run_frames_over(const LinkScript& script)
{
    LinkModel link(script.shape);
    FlowWindow window{};
    LinkRun run{};
    std::size_t stream_bytes = 0;
    std::size_t arrived = 0;
    std::vector<long> answers_at;  // the far end's answers still to go
    bool held = false;
    long newest = -1;  // the frame presented last
    LinkShape shape = script.shape;
    long answers = 0;
    long answers_at_change = 0;
    // The far end answers in order, each as late as it is then.
    auto late_ms = [&](long now_ms) {
        return script.answers_late_in.empty() || within(script.answers_late_in, now_ms) ? script.answers_late_ms : 0;
    };
    auto send = [&](std::size_t bytes, long now_ms) {
        const bool with_request = flow_takes_request(window);
        link.out.send(std::string(bytes, '.') + std::string(with_request ? request : ""), at(now_ms));
        const std::size_t sent = bytes + (with_request ? request.size() : 0);
        flow_sent(window, sent, with_request, at(now_ms));
        stream_bytes += sent;
    };
    // As the device does: a lone request first, whose answer is the least
    // round trip the first frame is timed against.
    send(0, 0);
    for (long now_ms = 0; now_ms <= run_ms; ++now_ms) {
        for (const auto& [change_ms, changed] : script.changes)
            if (change_ms == now_ms) {
                link.reshape(changed, at(now_ms));
                shape = changed;
                answers_at_change = answers;
            }
        const bool stopped = script.stopped_at_ms >= 0 && now_ms >= script.stopped_at_ms &&
                             now_ms < script.stopped_at_ms + stop_ms;
        if (script.stopped_at_ms >= 0 && now_ms == script.stopped_at_ms + stop_ms) {
            flow_forget(window);  // continued: the shell may have read the answers
            held = true;          // drawn again whole
        }
        if (!within(script.frozen, now_ms)) {
            const std::string far = link.out.take_arrived(at(now_ms));
            arrived += far.size();
            for (char byte : far)
                if (byte == '!')
                    answers_at.push_back(
                        std::max(answers_at.empty() ? 0 : answers_at.back(), now_ms + late_ms(now_ms)));
        }
        while (!answers_at.empty() && answers_at.front() <= now_ms) {
            link.back.send(answer, at(now_ms));
            answers_at.erase(answers_at.begin());
        }
        for (char byte : link.back.take_arrived(at(now_ms)))
            if (byte == '!' && !stopped) {
                flow_answered(window, at(now_ms));
                ++answers;
            }
        const bool presenting = !within(script.waits_for_key, now_ms) && !stopped;
        if (now_ms % frame_ms == 0 && now_ms < run_ms && presenting) {
            newest = now_ms / frame_ms;
            ++run.frames_presented;
            held = true;
        }
        if (!within(script.frozen, now_ms) && flow_silent(window, at(now_ms)))
            run.ever_silent = true;
        if (held && !stopped && flow_frame_may_go(window, at(now_ms))) {
            if (window.bytes_per_ms > 0)
                run.worst_queued = std::max(run.worst_queued, link.out.queued(at(now_ms)));
            send(frame_size(script, newest), now_ms);
            run.sent.push_back({newest * frame_ms, now_ms, stream_bytes, window.bytes_per_ms > 0});
            held = false;
        } else if (!held && !presenting && !stopped && flow_wants_probe(window, at(now_ms))) {
            send(0, now_ms);
        }
        // What the far end shows: the newest frame wholly arrived.
        long shown_ms = -1;
        bool settled = false;
        for (const SentFrame& frame : run.sent)
            if (frame.ends_at <= arrived) {
                shown_ms = frame.presented_ms;
                settled = settled || frame.link_known;
            }
        const long lag_ms = newest * frame_ms - shown_ms;
        if (shown_ms >= 0 && presenting)
            run.worst_lag_from_start_ms = std::max(run.worst_lag_from_start_ms, lag_ms);
        if (settled && presenting)
            run.worst_lag_ms = std::max(run.worst_lag_ms, lag_ms);
        if (settled && presenting && now_ms >= script.settled_from_ms)
            run.worst_lag_settled_ms = std::max(run.worst_lag_settled_ms, lag_ms);
        const double rate = shape.bytes_per_second / 1000;
        if (std::abs(window.bytes_per_ms - rate) > 0.15 * rate)
            run.answers_to_follow = answers + 1 - answers_at_change;
        if (now_ms == run_ms - 10000)
            run.bytes_carried_last_10_s = arrived;
    }
    run.bytes_carried = arrived;
    run.bytes_carried_last_10_s = arrived - run.bytes_carried_last_10_s;
    run.estimated_bytes_per_ms = window.bytes_per_ms;
    run.smoothed_rtt_ms = window.smoothed_rtt_ms;
    run.least_rtt_ms = window.least_rtt_ms;
    return run;
}

struct LinkCase {
    const char* what;
    LinkShape shape;
};

TEST(FlowWindow, OverALinkTheNewestFrameIsLateByARoundTripAndAFrameNotByABacklog)
{
    const LinkCase cases[] = {
        {"7,000 B/s, 50 ms each way", {7000, milliseconds(50)}},
        {"7,000 B/s, 300 ms each way", {7000, milliseconds(300)}},
        {"2,000 B/s, 100 ms each way", {2000, milliseconds(100)}},
        {"30,000 B/s, 20 ms each way", {30000, milliseconds(20)}},
    };
    for (const LinkCase& c : cases) {
        const LinkRun run = run_frames_over({c.shape});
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

// The first frames go before their round trip is known, without a request
// of their own (the lone one is unanswered): a frame may wait for one round
// trip once, then none is held.
TEST(FlowWindow, ALinkThatKeepsUpGetsEveryFrame)
{
    const LinkCase cases[] = {
        {"a local terminal", {0, milliseconds(0)}},
        {"1 MB/s, 50 ms each way", {1e6, milliseconds(50)}},
        {"200,000 B/s, 5 ms each way", {200000, milliseconds(5)}},
    };
    for (const LinkCase& c : cases) {
        const LinkRun run = run_frames_over({c.shape});
        const long round_trip_ms = 2 * c.shape.one_way_delay.count();
        EXPECT_LE(static_cast<std::size_t>(run.frames_presented) - run.sent.size(),
                  static_cast<std::size_t>(round_trip_ms / frame_ms))
            << c.what;
        EXPECT_LE(run.worst_lag_from_start_ms, 2 * round_trip_ms + frame_ms) << c.what;
        EXPECT_LE(run.worst_lag_ms, round_trip_ms + frame_ms) << c.what << ": once measured";
        EXPECT_TRUE(std::all_of(run.sent.end() - 100, run.sent.end(),
                                [](const SentFrame& frame) { return frame.sent_ms == frame.presented_ms; }))
            << c.what << ": each as it is presented";
    }
}

// The link's edges: it changes as it goes, the program is stopped, the far
// end stops reading or answers late. Each is late by no more than the link
// as it is makes it, keeps its window (never taken as silent while a frame
// is still crossing a slow link), and ends with estimates of the link as it
// is.
struct EdgeCase {
    const char* what;
    LinkScript script;
    long lag_ms;             // the worst lag at the far end from `settled_from_ms`
    std::size_t queued;      // at most this ahead of a frame as it goes, once measured
    double least_rtt_ms[2];  // the least round trip at the end, from and to
    long answers_to_follow;  // after the change, to the new rate
    bool may_fall_silent;    // the far end stopped reading for long
};

TEST(FlowWindow, AtTheLinksEdgesTheWindowFollowsTheLinkAsItIs)
{
    const LinkShape near{7000, milliseconds(50)};
    const LinkShape far{7000, milliseconds(300)};
    const long near_frames_ms = 100 + 2 * 346 + 2 * frame_ms;  // a round trip, two frames, two presents
    const long far_frames_ms = 600 + 2 * 346 + 2 * frame_ms;
    const EdgeCase cases[] = {
        {"the path grows from 50 to 300 ms mid-fade; the wait for a key after probes it",
         {near, {{8500, far}}, {{10000, 13000}}, {}, 0, -1, 2424, 15000},
         far_frames_ms,
         2428,
         {600, 620},
         99,
         false},
        {"the path shrinks from 300 to 50 ms mid-fade",
         {far, {{8500, near}}, {}, {}, 0, -1, 2424, 9500},
         near_frames_ms,
         2428,
         {100, 110},
         99,
         false},
        {"the link falls from 7,000 to 2,000 B/s mid-fade: followed within two answers",
         {near, {{8500, {2000, milliseconds(50)}}}, {}, {}, 0, -1, 2424, 11500},
         100 + 2 * 1212 + 2 * frame_ms,
         2 * 2428,
         {100, 110},
         2,
         false},
        {"1,000 B/s, 50 ms: a frame crosses for 2.4 s",
         {{1000, milliseconds(50)}},
         100 + 2 * 2424 + 2 * frame_ms,
         2428,
         {100, 110},
         99,
         false},
        {"2,000 B/s, 50 ms, a first frame of 5.5 KB",
         {{2000, milliseconds(50)}, {}, {}, {}, 0, -1, 5500},
         100 + 2 * 1212 + 2 * frame_ms,
         2428,
         {100, 110},
         99,
         false},
        {"stopped and continued with an answer on its way, 300 ms: it is passed over",
         {far, {}, {}, {}, 0, 8000, 2424, 9000},
         far_frames_ms,
         2428,
         {600, 620},
         99,
         false},
        {"the far end reads nothing for 4 s, then reads again",
         {near, {}, {}, {{8000, 12000}}, 0, -1, 2424, 12000},
         2500,
         2428,
         {100, 110},
         99,
         true},
        {"the far end answers 1.5 s after it has read",
         {near, {}, {}, {}, 1500, -1, 2424, 0},
         1500 + near_frames_ms,
         2428,
         {1600, 1610},
         99,
         false},
        {"2,000 B/s, 50 ms, the far end busy from 8 to 12 s, answering 1.5 s late: taken for a slower link "
         "until its answers come as they should again",
         {{2000, milliseconds(50)}, {}, {}, {}, 1500, -1, 2424, 19000, {{8000, 12000}}},
         100 + 2 * 1212 + 2 * frame_ms,
         2428,
         {100, 110},
         99,
         false},
    };
    for (const EdgeCase& c : cases) {
        const LinkRun run = run_frames_over(c.script);
        const LinkShape& last = c.script.changes.empty() ? c.script.shape : c.script.changes.back().second;
        const double rate = last.bytes_per_second / 1000;
        EXPECT_LE(run.worst_lag_settled_ms, c.lag_ms) << c.what;
        EXPECT_LE(run.worst_queued, c.queued) << c.what;
        EXPECT_NEAR(run.estimated_bytes_per_ms, rate, 0.15 * rate) << c.what;
        EXPECT_GE(run.least_rtt_ms, c.least_rtt_ms[0]) << c.what;
        EXPECT_LE(run.least_rtt_ms, c.least_rtt_ms[1]) << c.what;
        EXPECT_LE(run.answers_to_follow, c.answers_to_follow) << c.what;
        EXPECT_GE(static_cast<double>(run.bytes_carried_last_10_s), 0.7 * rate * 10000)
            << c.what << ": the link kept busy";
        if (!c.may_fall_silent) {
            EXPECT_FALSE(run.ever_silent) << c.what << ": the window dropped";
        }
    }
}

}  // namespace
