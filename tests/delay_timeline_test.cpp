// Delays on one deadline timeline, in each kind of time a device keeps: the
// terminal's steady clock and the page's milliseconds.
#include "console/delay_timeline.h"

#include <gtest/gtest.h>

#include <chrono>
#include <vector>

namespace {

using PageTime = std::chrono::duration<double, std::milli>;
using TerminalTime = std::chrono::steady_clock::time_point;

struct Delay {
    double now_ms;  // when the delay is asked for
    int delay_ms;
    double deadline_ms;  // when it must end
    bool after_key_wait = false;
};

struct TimelineCase {
    const char* name;
    std::vector<Delay> delays;
};

const TimelineCase cases[] = {
    {"the first delay runs from now", {{1000, 40, 1040}}},
    // Drawing took 3, then 11 ms after each delay ended: absorbed.
    {"the time between delays is absorbed", {{1000, 40, 1040}, {1043, 40, 1080}, {1091, 40, 1120}}},
    {"a late wake-up is caught up", {{0, 40, 40}, {75, 40, 80}, {80, 10, 90}}},
    {"up to 200 ms behind, still caught up", {{0, 40, 40}, {240, 40, 80}}},
    {"further behind, a delay starts afresh", {{0, 40, 40}, {241, 40, 281}, {290, 40, 321}}},
    {"after a wait for a key, afresh", {{0, 40, 40}, {45, 40, 80}, {5000, 40, 5040, true}, {5041, 40, 5080}}},
    {"a stop only a moment long, afresh too", {{0, 40, 40}, {41, 40, 81, true}}},
    {"a negative delay waits for nothing", {{100, -5, 100}, {101, 10, 110}}},
    {"delays of 0 keep the timeline", {{100, 0, 100}, {130, 0, 100}, {131, 50, 150}}},
};

PageTime page_time(double ms)
{
    return PageTime(ms);
}

// Whole and half milliseconds are whole nanoseconds: exact on either clock.
TerminalTime terminal_time(double ms)
{
    return TerminalTime(std::chrono::duration_cast<TerminalTime::duration>(PageTime(ms)));
}

template <typename Time>
void expect_every_deadline(Time (*time_of)(double))
{
    for (const TimelineCase& test : cases) {
        SCOPED_TRACE(test.name);
        DelayTimeline<Time> timeline;
        for (const Delay& delay : test.delays) {
            if (delay.after_key_wait)
                timeline_stop(timeline);
            EXPECT_TRUE(timeline_deadline(timeline, time_of(delay.now_ms), delay.delay_ms) ==
                        time_of(delay.deadline_ms))
                << "asked at " << delay.now_ms << " for " << delay.delay_ms << " ms, to end at " << delay.deadline_ms;
        }
    }
}

TEST(DelayTimeline, EachDelayEndsWhereTheTimelineSaysOnThePagesClock)
{
    expect_every_deadline<PageTime>(page_time);
}

TEST(DelayTimeline, EachDelayEndsWhereTheTimelineSaysOnTheTerminalsClock)
{
    expect_every_deadline<TerminalTime>(terminal_time);
}

// Sixty-four steps of a fade, each woken late and drawn for a while.
TEST(DelayTimeline, SixtyFourStepsTakeTheirSumHoweverLongEachStepDraws)
{
    DelayTimeline<PageTime> timeline;
    PageTime now{500};
    PageTime deadline{};
    for (int step = 0; step < 64; ++step) {
        deadline = timeline_deadline(timeline, now, 40);
        now = deadline + PageTime(1.5 + step % 7);
    }
    EXPECT_EQ(deadline.count(), 500 + 64 * 40);
}

// Just past the edge on the terminal's clock, by a nanosecond.
TEST(DelayTimeline, FarBehindIsMoreThanTwoHundredMillisecondsToTheNanosecond)
{
    using std::chrono::nanoseconds;
    const TerminalTime start{std::chrono::seconds(7)};
    for (const auto& [late, deadline] :
         {std::pair{nanoseconds(200'000'000), start + std::chrono::milliseconds(80)},
          std::pair{nanoseconds(200'000'001), start + std::chrono::milliseconds(40) + nanoseconds(200'000'001) +
                                                  std::chrono::milliseconds(40)}}) {
        DelayTimeline<TerminalTime> timeline;
        const TerminalTime first = timeline_deadline(timeline, start, 40);
        EXPECT_TRUE(timeline_deadline(timeline, first + late, 40) == deadline) << late.count() << " ns behind";
    }
}

}  // namespace
